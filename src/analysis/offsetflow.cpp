// The offset flow: program offsets in both shells' code, tables of offsets,
// and the code that computed jumps reach through them.
#include "analysis/offsetflow.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "analysis/analysis.h"
#include "analysis/codewalk.h"
#include "base/format.h"
#include "disassembly/disassembly.h"
#include "instructions/decode.h"

namespace tolvane {

namespace {

// Rounds of the flow: each round after the first runs because a procedure
// summary or the state at a backward jump target grew. A chain deeper than
// this leaves its innermost offsets written as numbers.
constexpr int MAX_ROUNDS = 16;
// States kept at jump targets; beyond this a jump passes nothing on (the
// target starts from unknowns, as code behind a return does).
constexpr std::size_t MAX_PENDING = 1024;
// Word constants a value may hold, and values the stack keeps.
constexpr std::size_t MAX_SITES = 3;
constexpr std::size_t MAX_STACK = 8;
constexpr word NONE = 0xFFFF;
// What the bytes a table of handlers points at must look like: up to this
// many instructions are checked, and fewer printable bytes in a row than
// TEXT_RUN (those read as text).
constexpr int HANDLER_RUN = 16;
constexpr std::size_t TEXT_RUN = 8;

enum : int { PAIR_BC, PAIR_DE, PAIR_HL, PAIR_IX, PAIR_IY, PAIRS };
// 8-bit registers: 2 * pair for the high half, 2 * pair + 1 for the low one.
constexpr byte REG_H = 4, REG_L = 5, REG_A = 10, REG_NONE = 0xFF, SRC_MEM_HL = 0xFE;

int pairNamed(std::string_view s) {
    static constexpr std::array<std::string_view, PAIRS> names = {"BC", "DE", "HL", "IX", "IY"};
    for (int k = 0; k < PAIRS; ++k)
        if (s == names[std::size_t(k)]) return k;
    return -1;
}

byte regNamed(std::string_view s) {
    static constexpr std::array<std::string_view, 11> names = {"B",   "C",   "D",   "E",   "H", "L",
                                                               "IXH", "IXL", "IYH", "IYL", "A"};
    for (std::size_t k = 0; k < names.size(); ++k)
        if (s == names[k]) return byte(k);
    return REG_NONE;
}
bool isHalf(byte r) { return r < REG_A; }
int pairOf(byte r) { return r / 2; }
bool highHalf(byte r) { return r % 2 == 0; }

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

// What an instruction does to the flow.
enum : byte {
    K_NONE,      // nothing the flow follows
    K_FORGET,    // an unmatched byte: everything is unknown
    K_LDIMM,     // LD rr,nn: the pair holds the word constant
    K_LDMEM,     // LD rr,(nn): the base, when nn is the base word
    K_STMEM,     // LD (nn),r: the base switched, when nn is the base word
    K_COPY,      // LD rr,rr'
    K_ADD,       // ADD/ADC rr,rr': the two values meet
    K_SETPAIR,   // any other write of a pair
    K_EX,        // EX DE,HL
    K_EXSP,      // EX (SP),rr
    K_PUSH,      // PUSH rr (b: the pair, or REG_NONE)
    K_POP,       // POP rr
    K_INCPAIR,   // INC/DEC rr: the same offset, moved
    K_CLOBBER,   // block instructions and EXX: BC, DE and HL unknown
    K_HALF,      // an 8-bit register written (a: it, b: its source register, SRC_MEM_HL or REG_NONE)
    K_CALL,      // CALL nn
    K_RST,       // RST: a call into the calculator
    K_SHELL,     // a shell form with a target word
    K_SHELLROM,  // a shell form with a ROM call number
    K_JPIND,     // JP (rr): a computed jump
    K_RET,       // RET: a computed jump when the stack holds a pushed value
    K_JUMP,      // JP nn, JP cc,nn
    K_REL,       // JR, JR cc, DJNZ (b: 1 for DJNZ)
    K_UNCLASSIFIED = 0xFF,
};

struct opClass {
    byte kind = K_NONE, a = REG_NONE, b = REG_NONE;
};

bool is(const char* m, const char* name) { return !std::strcmp(m, name); }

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
        if (ops.first == "(*)") return {K_STMEM, 0, 0};
        if (r != REG_NONE) return half(r, ops.second == "(HL)" ? SRC_MEM_HL : regNamed(ops.second));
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
    if ((is(m, "INC") || is(m, "DEC")) && dst >= 0) return {K_INCPAIR, 0, 0};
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

enum : byte {
    F_NEWRUN = 1,    // control does not fall in from the instruction before
    F_ENTRY = 2,     // the target of a call: a procedure with a summary
    F_SWITCHED = 4,  // a shell form while another program's base is in force
    F_BASE = 8,      // the memory operand is the base word
    F_LOADHL = 16,   // CALL of the ROM routine that loads HL with the word at HL
    F_CALLFORM = 32, // a shell form that calls (comes back)
    F_TARGET = 64,   // `target` holds a target in the program
    F_PENDING = 128, // a jump has left a state for it
};

// One traced instruction, eight bytes: the flow keeps one for each.
struct flowOp {
    word off = 0;
    word target = NONE;  // the target instruction's index, or NONE
    byte kind = K_NONE;
    byte a = 0, b = 0;   // pairs or registers; K_LDIMM: the pair, and where its operand starts
    byte flags = 0;
    word site() const { return word(off + b); }
};

// The value of a register pair or stack entry: the base `base` times (2:
// twice or more), plus one of the word constants at `site` (the offsets of
// their operands; none when no constant is known), plus the values of the
// entry registers in `params`, plus unknowns. With `elem` the value is
// instead a word read from a table that the constants point into.
struct val {
    std::array<word, MAX_SITES> site{};
    byte sites : 2 = 0, base : 2 = 0, elem : 1 = 0;
    byte params = 0;
    bool operator==(const val&) const = default;
    bool known() const { return sites || base || elem; }
};

val join(const val& a, const val& b) {
    val r = a;
    r.base = std::max(a.base, b.base);
    r.params = byte(a.params | b.params);
    if (!a.sites) {
        r.site = b.site;
        r.sites = b.sites;
        r.elem = b.elem;
    } else if (b.elem == a.elem) {
        for (byte k = 0; k < b.sites; ++k)
            if (std::find(r.site.begin(), r.site.begin() + r.sites, b.site[k]) == r.site.begin() + r.sites &&
                r.sites < MAX_SITES)
                r.site[r.sites++] = b.site[k];
    }
    return r;
}

// The sum of two values. Of two constants only one can be the offset, and
// nothing shows which: the sum keeps neither.
val sum(const val& a, const val& b) {
    val r;
    r.base = byte(std::min(2, a.base + b.base));
    r.params = byte(a.params | b.params);
    if (!(a.sites && b.sites)) {
        const val& c = a.sites ? a : b;
        r.site = c.site;
        r.sites = c.sites;
        r.elem = c.elem;
    }
    return r;
}

struct flowState {
    std::array<val, PAIRS> pair{};
    std::array<val, MAX_STACK> stack{};
    byte depth = 0;
    // A byte read through (HL) into `lowReg`, waiting for its other half;
    // `highHL` once H is read too while the low byte waits in A.
    byte lowReg = REG_NONE;
    bool highHL = false;
    val lowVal{};
    // A half copy (LD H,D) waiting for its other half (LD L,E).
    int copyTo = -1, copyFrom = -1;
    bool copyHigh = false;
    bool switched = false;  // another program's address is in the base word
    long proc = -1;         // summary of the procedure being walked, or -1
    bool operator==(const flowState&) const = default;

    void forgetRegisters() {
        pair.fill(val{});
        copyTo = -1;
        lowReg = REG_NONE;
        highHL = false;
    }
    void forget() {
        forgetRegisters();
        depth = 0;
        switched = false;
        proc = -1;
    }
    void enter(long entry) {
        forget();
        for (int k = 0; k < PAIRS; ++k) pair[std::size_t(k)].params = byte(1u << k);
        proc = entry;
    }
    void push(const val& v) {
        if (depth == MAX_STACK) {
            std::copy(stack.begin() + 1, stack.end(), stack.begin());
            --depth;
        }
        stack[depth++] = v;
    }
    val pop() { return depth ? stack[--depth] : val{}; }
    // Whether a jump from here passes on anything beyond the entry values.
    bool worthKeeping() const {
        for (const val& v : pair)
            if (v.known()) return true;
        for (byte k = 0; k < depth; ++k)
            if (stack[k].known()) return true;
        return false;
    }
    void joinFrom(const flowState& o) {
        for (std::size_t k = 0; k < PAIRS; ++k) pair[k] = join(pair[k], o.pair[k]);
        if (depth == o.depth)
            for (byte k = 0; k < depth; ++k) stack[k] = join(stack[k], o.stack[k]);
        switched = switched || o.switched;
        if (proc < 0) proc = o.proc;
        copyTo = -1;
        lowReg = REG_NONE;
        highHL = false;
    }
};

// What a procedure does with its entry registers.
struct summary {
    byte toBase = 0;              // entry pairs added to the base
    std::array<byte, PAIRS> with{};  // with[p]: entry pairs added to entry pair p
};

struct offsetFlow {
    disassembly& d;
    image& im;
    const std::size_t n;
    std::vector<opClass> classes;  // by instruction table line
    std::vector<flowOp> ops;       // the traced instructions in ascending order
    std::unordered_map<word, std::uint32_t> pending;  // instruction (F_PENDING) -> its state in `pool`
    std::vector<flowState> pool;
    std::vector<word> entries;       // the entry instructions, ascending
    std::vector<word> entryNo;       // per instruction: its entry's number
    std::vector<summary> summaries;  // by entry number
    std::vector<std::uint8_t> tables;  // per offset: 1 a table of offsets starts, 2 its sum is jumped to
    std::vector<word> vectors;         // offsets that computed jumps land on
    std::vector<std::uint8_t> vectorWalked;  // entries the vector walks of this run took
    std::vector<std::uint32_t> textEnd;      // per offset: the end of the printable bytes from there
    bool changed = false;
    // Whether the code ever loads the base, and whether it has a computed
    // jump (JP (rr), or a RET behind a PUSH of the same run): without
    // either the flow has nothing to find.
    bool loadsBase = false, jumpsComputed = false;
    bool marked = false;  // an offset operand is marked
    bool tabled = false;  // a table of offsets is marked
    std::size_t at = 0;  // index of the instruction being walked

    const word endAddress;  // the address just past the last byte

    explicit offsetFlow(disassembly& dis)
        : d(dis), im(dis.img), n(dis.img.programSize), endAddress(word(addrAt(dis.img, long(n) - 1) + 1)) {}

    word wordAtOffset(std::size_t off) const { return im.program().wordAt(off); }
    bool relocated(word site) const { return d.opt.reloc && isRelocated(im, site); }

    // ---- building the instruction list ----

    void build(codeVisitor* also) {
        ops.reserve(n / 2 + 16);
        bool pushed = false;  // a PUSH in this run
        // Each table line is classified when an instruction first uses it.
        classes.assign(d.tab.instructions.size(), opClass{K_UNCLASSIFIED, 0, 0});
        walkCode(d, [&](const decoded& s, bool newRun) {
            if (newRun) pushed = false;
            flowOp op;
            op.off = word(s.offset);
            op.flags = newRun ? F_NEWRUN : 0;
            auto targetAt = [&](word addr) {
                if (const long o = findOffset(im, addr); o >= 0) {
                    op.target = word(o);
                    op.flags |= F_TARGET;
                }
            };
            const bool relocatedOperand = s.operandBytes == 2 && s.relocated && !s.shell;
            if (!s.inst) {
                op.kind = K_FORGET;
            } else if (s.shell) {
                op.kind = s.shell->form == inlineForm::TARGET_WORD ? K_SHELL : K_SHELLROM;
                if (op.kind == K_SHELL) {
                    if (switchedCallAt(d.inf, s.offset))
                        op.flags |= F_SWITCHED;
                    else
                        targetAt(s.target);
                    if (s.targetKind == LABEL_PROC) op.flags |= F_CALLFORM;
                }
            } else {
                opClass& c = classes[std::size_t(s.inst - d.tab.instructions.data())];
                if (c.kind == K_UNCLASSIFIED) c = classify(*s.inst);
                op.kind = c.kind;
                op.a = c.a;
                op.b = c.b;
                switch (c.kind) {
                case K_LDIMM:
                    // A word that runs past the last byte is no offset.
                    if (s.offset + s.operandAt + 1 < n)
                        op.b = s.operandAt;
                    else
                        op.kind = K_SETPAIR;
                    break;
                case K_LDMEM:
                case K_STMEM:
                    if (s.operandBytes == 2 && s.operand == im.plat->programAddress) op.flags |= F_BASE;
                    break;
                case K_CALL:
                    if (relocatedOperand)
                        targetAt(s.operand);
                    else if (s.operandBytes == 2 && s.operand == im.plat->loadWordAtHL)
                        op.flags |= F_LOADHL;
                    break;
                case K_JUMP:
                    if (relocatedOperand) targetAt(s.operand);
                    break;
                case K_REL:
                    targetAt(s.target);
                    break;
                default:
                    break;
                }
                // Every relocated operand of an instruction names its target.
                if (relocatedOperand && s.cls != CLASS_ZIX && s.cls != CLASS_ZBIT && s.cls != CLASS_R1) {
                    raiseLabel(im, s.operand, LABEL_REF);
                    if (s.operand == endAddress) markEnd();
                }
            }
            if (also) {
                // JP (rr) with a register the flow does not follow (JP (SP)
                // is none) still leaves through a computed address.
                const bool jpInd = s.inst && !s.shell && (s.inst->traits & INST_JP) && s.inst->args[0] == '(';
                const codeRole role = op.kind == K_PUSH  ? codeRole::push
                                      : op.kind == K_POP ? codeRole::pop
                                      : op.kind == K_RET ? codeRole::ret
                                      : jpInd            ? codeRole::computedJump
                                                         : codeRole::other;
                also->visit(s, newRun, role);
            }
            loadsBase = loadsBase || (op.kind == K_LDMEM && (op.flags & F_BASE));
            jumpsComputed = jumpsComputed || op.kind == K_JPIND || (op.kind == K_RET && pushed);
            pushed = pushed || op.kind == K_PUSH;
            ops.push_back(op);
        });
        // Targets become instruction indexes; call targets are entries.
        for (flowOp& op : ops) {
            if (!(op.flags & F_TARGET)) continue;
            const long k = indexOf(op.target);
            op.target = k >= 0 ? word(k) : NONE;
            if (k >= 0 && (op.kind == K_CALL || op.kind == K_SHELL)) ops[std::size_t(k)].flags |= F_ENTRY;
        }
        for (std::size_t k = 0; k < ops.size(); ++k)
            if (ops[k].flags & F_ENTRY) entries.push_back(word(k));
        if (!entries.empty()) {
            entryNo.assign(ops.size(), 0);
            for (std::size_t k = 0; k < entries.size(); ++k) entryNo[entries[k]] = word(k);
        }
        summaries.resize(entries.size());
    }

    // The summary number of the entry instruction `k`.
    std::size_t entryNumber(word k) const { return entryNo[k]; }

    // Index of the instruction that starts at `off`, or -1.
    long indexOf(std::size_t off) const {
        const auto it = std::lower_bound(ops.begin(), ops.end(), off, [](const flowOp& o, std::size_t v) { return o.off < v; });
        return it != ops.end() && it->off == off ? long(it - ops.begin()) : -1;
    }

    void markEnd() {
        d.inf.endLabel = true;
        d.inf.endAddress = endAddress;
    }

    // ---- what values meeting in an addition show ----

    summary* summaryOf(long entry) { return entry < 0 ? nullptr : &summaries[std::size_t(entry)]; }
    const summary& summaryAt(word k) const { return summaries[entryNumber(k)]; }

    void addedToBase(const flowState& st, byte params) {
        summary* s = params ? summaryOf(st.proc) : nullptr;
        if (!s || (s->toBase | params) == s->toBase) return;
        s->toBase = byte(s->toBase | params);
        changed = true;
    }
    void addedTogether(const flowState& st, byte a, byte b) {
        summary* s = a && b && loadsBase ? summaryOf(st.proc) : nullptr;
        if (!s) return;
        for (int p = 0; p < PAIRS; ++p)
            for (int q = 0; q < PAIRS; ++q) {
                if (p == q || !(a & (1u << p)) || !(b & (1u << q))) continue;
                if (s->with[std::size_t(p)] & (1u << q)) continue;
                s->with[std::size_t(p)] = byte(s->with[std::size_t(p)] | (1u << q));
                s->with[std::size_t(q)] = byte(s->with[std::size_t(q)] | (1u << p));
                changed = true;
            }
    }
    // The table that the constant at `site` points into.
    long tableAt(word site) const { return findOffset(im, wordAtOffset(site)); }
    // `v` is added to the base: its constants are offsets, or, for a word
    // read from a table, the table holds offsets.
    void offsetsOf(const val& v) {
        for (byte k = 0; k < v.sites; ++k) {
            const word s = v.site[k];
            if (v.elem) {
                if (const long t = tableAt(s); t >= 0) {
                    tables[std::size_t(t)] |= 1;
                    tabled = true;
                }
            } else if (!relocated(s)) {
                d.inf.offsetOperand[s] = 1;
                marked = true;
                if (wordAtOffset(s) == endAddress) markEnd();
            }
        }
    }
    void meet(const flowState& st, const val& a, const val& b) {
        if (a.base) {
            offsetsOf(b);
            addedToBase(st, b.params);
        }
        if (b.base) {
            offsetsOf(a);
            addedToBase(st, a.params);
        }
        addedTogether(st, a.params, b.params);
    }
    // The word that a pointer value points at, read from memory: a table's
    // element, when the pointer holds a program address (a relocated
    // constant) or an offset with the base.
    static val elementOf(const val& p, const offsetFlow& f) {
        if (!p.sites || p.elem) return {};
        for (byte k = 0; k < p.sites; ++k)
            if (f.relocated(p.site[k]) != (p.base == 0)) return {};
        val e;
        e.site = p.site;
        e.sites = p.sites;
        e.elem = 1;
        return e;
    }
    // Control leaves through a computed jump to the value `v`.
    void computedJump(const val& v) {
        for (byte k = 0; k < v.sites; ++k) {
            const word s = v.site[k];
            if (v.elem) {
                if (v.base)
                    if (const long t = tableAt(s); t >= 0) {
                        tables[std::size_t(t)] |= 3;
                        tabled = true;
                    }
            } else if ((v.base != 0) != relocated(s)) {
                if (const long t = tableAt(s); t >= 0) vectors.push_back(word(t));
            }
        }
    }
    // Control passes to the entry at instruction `k`.
    void passTo(const flowState& st, word k) {
        if (!(ops[k].flags & F_ENTRY)) return;
        const summary s = summaryAt(k);
        if (!s.toBase && !s.with[0] && !s.with[1] && !s.with[2] && !s.with[3]) return;
        val base;
        base.base = 1;
        for (int p = 0; p < PAIRS; ++p) {
            if (s.toBase & (1u << p)) meet(st, base, st.pair[std::size_t(p)]);
            for (int q = p + 1; q < PAIRS; ++q)
                if (s.with[std::size_t(p)] & (1u << q)) meet(st, st.pair[std::size_t(p)], st.pair[std::size_t(q)]);
        }
    }
    // A jump to instruction `k` passes the state on.
    void jumpTo(const flowState& st, word k) {
        if (ops[k].flags & F_ENTRY) {
            passTo(st, k);
            return;
        }
        if (!(ops[k].flags & F_PENDING)) {
            if (!st.worthKeeping() || pool.size() >= MAX_PENDING) return;
            ops[k].flags |= F_PENDING;
            pending.emplace(k, std::uint32_t(pool.size()));
            pool.push_back(st);
            pool.back().joinFrom(st);  // drops the half-register state
            changed = changed || walked(k);
            return;
        }
        flowState& there = pool[pending.find(k)->second];
        if (!walked(k)) {
            there.joinFrom(st);
            return;
        }
        const flowState before = there;
        there.joinFrom(st);
        if (!(there == before)) changed = true;
    }

    // ---- the effect of one instruction ----

    void half(flowState& st, const flowOp& op, int copyTo) {
        const byte r = op.a, from = op.b;
        if (from == SRC_MEM_HL) {
            // LD E,(HL) / INC HL / LD D,(HL), and LD A,(HL) / INC HL / LD H,(HL) / LD L,A.
            if (isHalf(r) && highHalf(r) && st.lowReg != REG_NONE && isHalf(st.lowReg) && !highHalf(st.lowReg) &&
                pairOf(st.lowReg) == pairOf(r)) {
                st.pair[std::size_t(pairOf(r))] = elementOf(st.lowVal, *this);
                st.lowReg = REG_NONE;
                return;
            }
            if (r == REG_H && st.lowReg == REG_A) {
                st.pair[PAIR_HL] = val{};
                st.highHL = true;
                return;
            }
            st.lowVal = st.pair[PAIR_HL];
            st.lowReg = r;
            st.highHL = false;
            if (isHalf(r)) st.pair[std::size_t(pairOf(r))] = val{};
            return;
        }
        if (r == REG_L && from == REG_A && st.highHL && st.lowReg == REG_A) {
            st.pair[PAIR_HL] = elementOf(st.lowVal, *this);
            st.lowReg = REG_NONE;
            st.highHL = false;
            return;
        }
        if (r == st.lowReg || (st.highHL && (r == REG_H || r == REG_L))) {
            st.lowReg = REG_NONE;
            st.highHL = false;
        }
        if (!isHalf(r)) return;
        const int p = pairOf(r);
        // A whole pair copied in two halves (LD H,D then LD L,E).
        if (from != REG_NONE && isHalf(from) && pairOf(from) != p && highHalf(from) == highHalf(r)) {
            if (copyTo == p && st.copyFrom == pairOf(from) && st.copyHigh != highHalf(r)) {
                st.pair[std::size_t(p)] = st.pair[std::size_t(pairOf(from))];
                return;
            }
            st.copyTo = p;
            st.copyFrom = pairOf(from);
            st.copyHigh = highHalf(r);
        }
        st.pair[std::size_t(p)] = val{};
    }

    void effect(flowState& st, const flowOp& op) {
        const int copyTo = st.copyTo;
        st.copyTo = -1;
        if (op.kind != K_HALF && op.kind != K_INCPAIR) {
            st.lowReg = REG_NONE;
            st.highHL = false;
        }
        auto& pr = st.pair;
        switch (op.kind) {
        case K_FORGET:
            st.forgetRegisters();
            st.depth = 0;
            break;
        case K_LDIMM:
            pr[op.a] = val{};
            pr[op.a].site[0] = op.site();
            pr[op.a].sites = 1;
            break;
        case K_LDMEM:
            pr[op.a] = val{};
            pr[op.a].base = (op.flags & F_BASE) && !st.switched ? 1 : 0;
            break;
        case K_STMEM:
            if (op.flags & F_BASE) st.switched = !st.switched;
            break;
        case K_COPY:
            pr[op.a] = pr[op.b];
            break;
        case K_ADD:
            meet(st, pr[op.a], pr[op.b]);
            pr[op.a] = sum(pr[op.a], pr[op.b]);
            break;
        case K_SETPAIR:
            pr[op.a] = val{};
            break;
        case K_EX:
            std::swap(pr[op.a], pr[op.b]);
            break;
        case K_EXSP:
            if (st.depth)
                std::swap(st.stack[st.depth - 1u], pr[op.b]);
            else
                pr[op.b] = val{};
            break;
        case K_PUSH:
            st.push(op.b != REG_NONE ? pr[op.b] : val{});
            break;
        case K_POP: {
            const val v = st.pop();
            if (op.a != REG_NONE) pr[op.a] = v;
            break;
        }
        case K_CLOBBER:
            pr[PAIR_BC] = pr[PAIR_DE] = pr[PAIR_HL] = val{};
            break;
        case K_HALF:
            half(st, op, copyTo);
            break;
        case K_CALL:
            if (op.flags & F_LOADHL) {
                pr[PAIR_HL] = elementOf(pr[PAIR_HL], *this);
                break;
            }
            if (op.target != NONE) passTo(st, op.target);
            st.forgetRegisters();
            break;
        case K_RST:
        case K_SHELLROM:
            st.forgetRegisters();
            break;
        case K_SHELL:
            if (op.flags & F_SWITCHED) {
                st.forgetRegisters();
                break;
            }
            if (op.target != NONE) passTo(st, op.target);
            if (op.flags & F_CALLFORM) st.forgetRegisters();
            break;
        case K_JPIND:
            computedJump(pr[op.b]);
            break;
        case K_RET:
            if (st.depth) computedJump(st.stack[st.depth - 1u]);
            break;
        case K_REL:
            if (op.b) pr[PAIR_BC] = val{};
            [[fallthrough]];
        case K_JUMP:
            if (op.target != NONE) jumpTo(st, op.target);
            break;
        default:
            break;
        }
    }

    // The procedures are walked from the last to the first, each from its
    // entry on: a called procedure usually lies behind its callers, so its
    // summary is ready when they are walked.
    std::vector<word> segments;  // first instruction of each stretch: 0 and every entry
    std::size_t segment = 0;     // the stretch being walked

    std::size_t segmentOf(word k) const {
        return std::size_t(std::upper_bound(segments.begin(), segments.end(), k) - segments.begin()) - 1;
    }
    // Whether this round has walked instruction `k` already.
    bool walked(word k) const {
        const std::size_t s = segmentOf(k);
        return s > segment || (s == segment && k <= at);
    }

    void walk() {
        if (segments.empty()) {
            segments.push_back(0);
            for (word e : entries)
                if (e) segments.push_back(e);
        }
        for (segment = segments.size(); segment-- > 0;) {
            const std::size_t end = segment + 1 < segments.size() ? segments[segment + 1] : ops.size();
            flowState st;
            for (at = segments[segment]; at < end; ++at) {
                const flowOp& op = ops[at];
                const bool newRun = op.flags & F_NEWRUN;
                if (op.flags & F_ENTRY) {
                    st.enter(long(entryNumber(word(at))));
                } else if (op.flags & F_PENDING) {
                    const flowState& there = pool[pending.find(word(at))->second];
                    if (newRun)
                        st = there;
                    else
                        st.joinFrom(there);
                } else if (newRun) {
                    st.forget();
                }
                effect(st, op);
            }
            // Falling into an entry passes the registers on, as a jump would.
            if (end < ops.size() && !(ops[end].flags & F_NEWRUN)) passTo(st, word(end));
        }
    }

    // ---- what the flow found ----

    bool instructionStart(std::size_t off) const { return indexOf(off) >= 0; }

    // The bytes at `o` could start a handler: no string (two printable
    // bytes or more and a zero), and up to the first return or jump, or for
    // HANDLER_RUN instructions, matched instructions that are no NOP, with
    // fewer than TEXT_RUN printable bytes in a row, on bytes that no code,
    // data word, relocation entry on an opcode or declared data holds.
    bool couldBeCode(std::size_t o) const {
        const programBytes program = im.program();
        if (o >= n || program.at(o) == 0) return false;
        const std::size_t e = textEnd[o];
        if (e - o >= 2 && e < n && program.at(e) == 0) return false;
        std::size_t pos = o, text = 0;
        for (int count = 0; count < HANDLER_RUN; ++count) {
            const decoded s = decode(d.tab, im, pos);
            if (!s.inst || !std::strcmp(s.inst->mnem, "NOP") || pos + s.length > n) return false;
            for (std::size_t k = pos; k < pos + s.length; ++k) {
                if (im.codeMark[k] || d.inf.wordStart[k] || im.labels[k].kind == LABEL_DATA) return false;
                if (isRelocated(im, k) && (k < pos + s.operandAt || s.operandBytes != 2)) return false;
                text = isPrintable(program.at(k)) ? text + 1 : 0;
                if (text >= TEXT_RUN) return false;
            }
            if (s.endsRun) break;
            pos += s.length;
        }
        return true;
    }

    // The words of the table of offsets at `t`, up to the next label, code,
    // relocated word, or the first word that is no plausible offset: one
    // past the program, or inside an instruction, or, for a table whose sum
    // is jumped to, at bytes that cannot start code.
    void tableWords(std::size_t t, bool jumpedTo, std::vector<std::size_t>& code) {
        for (std::size_t p = t; p + 1 < n; p += 2) {
            if ((p != t && im.labels[p].kind != LABEL_NONE) || im.labels[p + 1].kind != LABEL_NONE) break;
            if (im.codeMark[p] || im.codeMark[p + 1] || d.inf.wordStart[p] || d.inf.wordStart[p + 1]) break;
            if (isRelocated(im, p) || isRelocated(im, p + 1) || (p > 0 && isRelocated(im, p - 1))) break;
            const word v = wordAtOffset(p);
            const long o = findOffset(im, v);
            if (o < 0) break;
            const std::size_t to = std::size_t(o);
            if (im.codeMark[to] && !instructionStart(to)) break;
            if (jumpedTo && !im.codeMark[to] && !couldBeCode(to)) break;
            d.inf.wordStart[p] = DATAWORD_OFFSET;
            d.inf.offsetWords = true;
            raiseLabel(im, v, LABEL_REF);
            if (jumpedTo && !im.codeMark[to]) code.push_back(to);
        }
    }

    // The entries of the jump-vector table that a computed jump lands on at
    // `t`: the jumps of the same form from `t` on, up to the first that is
    // not one, or that carries a label code reaches by other means. The
    // tables are walked in ascending order, and a walk that meets an entry
    // an earlier one of this run took would go on as that one did: it stops
    // there, so that many jumps into one long table cost its length once.
    void vectorEntries(std::size_t t, std::vector<std::size_t>& code) {
        const decoded first = decode(d.tab, im, t);
        const bool jp = first.inst && !first.shell && (first.inst->traits & INST_JP) && first.cls == CLASS_END &&
                        first.inst->args[0] != '(' && first.operandBytes == 2 && first.relocated;
        const bool shellJump = first.shell && first.from == targetFrom::INLINE && first.endsRun;
        if (!jp && !shellJump) return;
        for (std::size_t p = t; p < n;) {
            const decoded e = p == t ? first : decode(d.tab, im, p);
            if (e.inst != first.inst || e.shell != first.shell || (jp && !e.relocated) || p + e.length > n) break;
            if (p != t && im.labels[p].kind != LABEL_NONE && !d.inf.vectorEntry[p]) break;
            if (im.codeMark[p] && !instructionStart(p)) break;
            if (vectorWalked[p]) break;
            vectorWalked[p] = 1;
            d.inf.vectorEntry[p] = 1;  // sized by the caller
            if (!im.codeMark[p]) code.push_back(p);
            p += e.length;
        }
    }

    std::vector<std::size_t> run(codeVisitor* also) {
        build(also);
        std::vector<std::size_t> code;
        if (!loadsBase && !jumpsComputed) return code;
        tables.assign(n + 1, 0);
        // Without the base only computed jumps are looked for, in one round.
        for (int round = 0; round < (loadsBase ? MAX_ROUNDS : 1); ++round) {
            changed = false;
            walk();
            if (!changed) break;
        }
        // Every program offset found names its target.
        if (marked)
            for (std::size_t p = 0; p < n; ++p)
                if (d.inf.offsetOperand[p]) raiseLabel(im, wordAtOffset(p), LABEL_REF);
        if (tabled) {
            // Where each run of printable bytes ends, found once: many words
            // may point into one long run.
            const programBytes program = im.program();
            textEnd.assign(n + 1, std::uint32_t(n));
            for (std::size_t p = n; p-- > 0;)
                textEnd[p] = isPrintable(program.at(p)) ? textEnd[p + 1] : std::uint32_t(p);
            for (std::size_t t = 0; t < n; ++t)
                if (tables[t]) tableWords(t, tables[t] & 2, code);
        }
        std::sort(vectors.begin(), vectors.end());
        vectors.erase(std::unique(vectors.begin(), vectors.end()), vectors.end());
        if (!vectors.empty() && d.inf.vectorEntry.size() != n + 1) d.inf.vectorEntry.assign(n + 1, 0);
        if (!vectors.empty()) vectorWalked.assign(n + 1, 0);
        for (word t : vectors) vectorEntries(t, code);
        std::sort(code.begin(), code.end());
        code.erase(std::unique(code.begin(), code.end()), code.end());
        return code;
    }
};

}  // namespace

std::vector<std::size_t> flowOffsets(disassembly& d, codeVisitor* also) {
    const std::size_t n = d.img.programSize;
    inference& inf = d.inf;
    if (inf.offsetOperand.size() != n + 1) inf.offsetOperand.assign(n + 1, 0);
    if (inf.wordStart.size() != n + 1) inf.wordStart.assign(n + 1, 0);
    if (inf.offsetWords)
        for (std::uint8_t& w : inf.wordStart)
            if (w == DATAWORD_OFFSET) w = 0;
    inf.offsetWords = false;
    offsetFlow f(d);
    return f.run(also);
}

}  // namespace tolvane
