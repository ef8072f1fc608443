// The kinds of instructions to the offset flow, read from the mnemonic and
// the operand templates of the instruction table.
#include "analysis/flowops.h"

#include <cstdint>
#include <string_view>

#include "instructions/instset.h"

namespace tolvane::flow {

namespace {

// Operands of a template, upper-cased: the text before the first ',' and
// the text behind it.
struct operands {
    char buf[2][12] = {};
    std::string_view first, second;
    explicit operands(const char* args) {
        int which = 0;
        std::size_t len[2] = {0, 0};
        for (const char* p = args; *p && *p != '"'; ++p) {
            if (*p == ',' && which == 0) {
                which = 1;
                continue;
            }
            if (len[which] < sizeof buf[0] - 1) buf[which][len[which]++] = char(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
        }
        first = std::string_view(buf[0], len[0]);
        second = std::string_view(buf[1], len[1]);
    }
};

// A mnemonic as a number, its letters packed into eight bytes, so that each
// comparison with a name is one comparison of numbers (a table line is
// classified when an instruction first uses it: hundreds in every run of
// --infer). Letters are never 0, so equal numbers are equal names.
constexpr std::uint64_t packed(std::string_view s) {
    std::uint64_t k = 0;
    for (const char c : s) k = k << 8 | std::uint8_t(c);
    return k;
}
// A table line's mnemonic fits: at most four letters and its terminator.
static_assert(sizeof(instDef::mnem) <= 9);

consteval std::uint64_t name(const char* s) { return packed(s); }

}  // namespace

opClass classify(const instDef& inst) {
    const operands ops(inst.args);
    const std::uint64_t m = packed(inst.mnem);
    auto is = [m](std::uint64_t n) { return m == n; };
    const int dst = pairNamed(ops.first), src = pairNamed(ops.second);
    const byte r = regNamed(ops.first);
    auto half = [&](byte reg, byte from) { return opClass{K_HALF, reg, from}; };
    if (is(name("LD"))) {
        if (dst >= 0) {
            if (ops.second == "*" && inst.bytes - inst.opbytes == 2) return {K_LDIMM, byte(dst), 0};
            if (ops.second == "(*)") return {K_LDMEM, byte(dst), 0};
            if (src >= 0) return {K_COPY, byte(dst), byte(src)};
            return {K_SETPAIR, byte(dst), 0};
        }
        if (ops.first == "(*)") return {K_STMEM, 0, src >= 0 ? byte(src) : REG_NONE};
        if (r != REG_NONE)
            return half(r, ops.second == "(HL)"    ? SRC_MEM_HL
                           : ops.second == "(IX*)" ? SRC_MEM_IX
                           : ops.second == "(IY*)" ? SRC_MEM_IY
                                                   : regNamed(ops.second));
        return {};
    }
    if ((is(name("ADD")) || is(name("ADC"))) && dst >= PAIR_HL && src >= 0) return {K_ADD, byte(dst), byte(src)};
    if (is(name("EX"))) {
        if (dst >= 0 && src >= 0) return {K_EX, byte(dst), byte(src)};
        if (ops.first == "(SP)" && src >= 0) return {K_EXSP, 0, byte(src)};
        return {};
    }
    if (is(name("PUSH"))) return {K_PUSH, 0, dst >= 0 ? byte(dst) : REG_NONE};
    if (is(name("POP"))) return {K_POP, dst >= 0 ? byte(dst) : REG_NONE, 0};
    if ((is(name("INC")) || is(name("DEC"))) && dst >= 0) return {K_INCPAIR, byte(dst), byte(is(name("DEC")) ? 1 : 0)};
    if (is(name("LDIR"))) return {K_LDIR, 0, 0};
    static constexpr std::uint64_t blockOps[] = {
        name("LDIR"), name("LDDR"), name("LDI"),  name("LDD"),  name("CPIR"), name("CPDR"),
        name("CPI"),  name("CPD"),  name("INIR"), name("INDR"), name("INI"),  name("IND"),
        name("OTIR"), name("OTDR"), name("OUTI"), name("OUTD"), name("EXX")};
    for (const std::uint64_t b : blockOps)
        if (is(b)) return {K_CLOBBER, 0, 0};
    if (is(name("DJNZ"))) return {K_REL, 0, 1};
    if (is(name("JR"))) return {K_REL, 0, 0};
    if (is(name("JP"))) {
        if (inst.args[0] == '(') {
            const std::string_view in = ops.first.size() > 2 ? ops.first.substr(1, ops.first.size() - 2) : "";
            const int p = pairNamed(in);
            return p >= 0 ? opClass{K_JPIND, 0, byte(p)} : opClass{};
        }
        return {K_JUMP, 0, 0};
    }
    if (is(name("CALL"))) return {K_CALL, 0, 0};
    if (is(name("RST"))) return {K_RST, 0, 0};
    if (is(name("RET"))) return inst.args[0] == '"' ? opClass{K_RET, 0, 0} : opClass{};
    static constexpr std::uint64_t readOnly[] = {name("CP"),  name("BIT"), name("OUT"), name("NOP"),
                                                 name("HALT"), name("DI"), name("EI"),  name("IM"),
                                                 name("SCF"), name("CCF"), name("RETI"), name("RETN")};
    for (const std::uint64_t b : readOnly)
        if (is(b)) return {};
    // SET and RES write their second operand, the others their first.
    const bool setOrRes = is(name("SET")) || is(name("RES"));
    const byte written = setOrRes ? regNamed(ops.second) : r;
    if (written != REG_NONE) return half(written, REG_NONE);
    if (dst >= 0) return {K_SETPAIR, byte(dst), 0};
    return {};
}

}  // namespace tolvane::flow
