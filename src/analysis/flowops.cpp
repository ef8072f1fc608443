// The kinds of instructions to the offset flow, read from the mnemonic and
// the operand templates of the instruction table.
#include "analysis/flowops.h"

#include <cstring>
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

bool is(const char* m, const char* name) { return !std::strcmp(m, name); }

}  // namespace

opClass classify(const instDef& inst) {
    const operands ops(inst.args);
    const char* m = inst.mnem;
    const int dst = pairNamed(ops.first), src = pairNamed(ops.second);
    const byte r = regNamed(ops.first);
    auto half = [&](byte reg, byte from) { return opClass{K_HALF, reg, from}; };
    if (is(m, "LD")) {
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
    if ((is(m, "ADD") || is(m, "ADC")) && dst >= PAIR_HL && src >= 0) return {K_ADD, byte(dst), byte(src)};
    if (is(m, "EX")) {
        if (dst >= 0 && src >= 0) return {K_EX, byte(dst), byte(src)};
        if (ops.first == "(SP)" && src >= 0) return {K_EXSP, 0, byte(src)};
        return {};
    }
    if (is(m, "PUSH")) return {K_PUSH, 0, dst >= 0 ? byte(dst) : REG_NONE};
    if (is(m, "POP")) return {K_POP, dst >= 0 ? byte(dst) : REG_NONE, 0};
    if ((is(m, "INC") || is(m, "DEC")) && dst >= 0) return {K_INCPAIR, byte(dst), byte(is(m, "DEC") ? 1 : 0)};
    static constexpr const char* blockOps[] = {"LDIR", "LDDR", "LDI",  "LDD",  "CPIR", "CPDR", "CPI",  "CPD",  "INIR",
                                               "INDR", "INI",  "IND",  "OTIR", "OTDR", "OUTI", "OUTD", "EXX"};
    for (const char* b : blockOps)
        if (is(m, b)) return {K_CLOBBER, 0, 0};
    if (is(m, "DJNZ")) return {K_REL, 0, 1};
    if (is(m, "JR")) return {K_REL, 0, 0};
    if (is(m, "JP")) {
        if (inst.args[0] == '(') {
            const std::string_view in = ops.first.size() > 2 ? ops.first.substr(1, ops.first.size() - 2) : "";
            const int p = pairNamed(in);
            return p >= 0 ? opClass{K_JPIND, 0, byte(p)} : opClass{};
        }
        return {K_JUMP, 0, 0};
    }
    if (is(m, "CALL")) return {K_CALL, 0, 0};
    if (is(m, "RST")) return {K_RST, 0, 0};
    if (is(m, "RET")) return inst.args[0] == '"' ? opClass{K_RET, 0, 0} : opClass{};
    static constexpr const char* readOnly[] = {"CP", "BIT", "OUT", "NOP", "HALT", "DI",   "EI",
                                               "IM", "SCF", "CCF", "RETI", "RETN"};
    for (const char* b : readOnly)
        if (is(m, b)) return {};
    // SET and RES write their second operand, the others their first.
    const bool setOrRes = is(m, "SET") || is(m, "RES");
    const byte written = setOrRes ? regNamed(ops.second) : r;
    if (written != REG_NONE) return half(written, REG_NONE);
    if (dst >= 0) return {K_SETPAIR, byte(dst), 0};
    return {};
}

}  // namespace tolvane::flow
