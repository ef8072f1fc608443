// Inference of program addresses: relocated data words, the code they reach,
// and program offsets in ZShell code.
#include "analysis/infer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "analysis/analysis.h"
#include "analysis/codewalk.h"
#include "instructions/decode.h"
#include "disassembly/disassembly.h"
#include "base/format.h"

namespace tolvane {

namespace {

// Rounds of "trace what the evidence shows, look again". Each round that
// goes on has traced new code; the bound keeps a chain of tables found one
// through another linear, and what lies beyond it stays data.
constexpr int MAX_TRACE_ROUNDS = 64;
// Rounds of the procedure summaries in ZShell mode: a chain of calls deeper
// than this leaves its innermost offsets written as numbers.
constexpr int MAX_SUMMARY_ROUNDS = 16;
// A run of instructions taken as code by its bytes alone is at most this long,
// and holds fewer printable bytes in a row than this (those read as text).
constexpr int MAX_CLEAN_RUN = 64;
constexpr std::size_t TEXT_RUN = 8;


bool mnemIs(const instDef* inst, const char* m) { return inst && !std::strcmp(inst->mnem, m); }

// What the analysis asks of a decoded instruction.

// The word operand of the instruction text's plain walk: the one that carries
// a relocation mark (no shell form, relative jump or indexed form).
bool plainWord(const decoded& di) {
    return di.inst && di.operandBytes == 2 && !di.shell && di.cls != CLASS_ZIX && di.cls != CLASS_ZBIT &&
           di.cls != CLASS_R1;
}
std::size_t operandOffset(const decoded& di) { return di.offset + di.operandAt; }
bool relocatedWord(const image& im, const decoded& di) { return plainWord(di) && isRelocated(im, operandOffset(di)); }
// JP (HL), JP (IX), JP (IY).
bool indirectJump(const decoded& di) { return di.inst && (di.inst->traits & INST_JP) && di.inst->args[0] == '('; }
// A shell call or jump form with an inline target word.
bool shellTarget(const decoded& di) { return di.from == targetFrom::INLINE; }

word wordAtOffset(const image& im, std::size_t off) { return im.program().wordAt(off); }
byte byteAt(const image& im, std::size_t off) { return im.program().at(off); }

// ---- Relocation mode: data words, tables, and the code behind them --------

struct wordTables {
    std::vector<word> words;           // first offsets of the data words, ascending
    std::vector<int> tableOf;          // table number of each word
    std::vector<std::uint32_t> first;  // first word index of each table
    std::vector<std::uint8_t> inWord;  // per offset: 1 on both bytes of a data word

    // Index of the word starting at `off`, or -1.
    long find(std::size_t off) const {
        const auto it = std::lower_bound(words.begin(), words.end(), off);
        return it != words.end() && *it == off ? long(it - words.begin()) : -1;
    }
};

// The data words under the current code marks: every relocation entry whose
// two bytes are data inside the program, clear of the word before it (a label
// on the second byte, declared or found, becomes an inner label of the word).
// Adjacent words form one table; a label starts a new one (code refers to each
// table by its first word).
wordTables collectWords(const image& im) {
    wordTables t;
    const std::size_t n = im.programSize;
    t.inWord.assign(n + 1, 0);
    std::size_t end = 0;  // the first offset behind the last word taken
    for (std::size_t w = 0; w < im.relocBits.size(); ++w) {
        for (std::uint64_t bits = im.relocBits[w]; bits; bits &= bits - 1) {
            const std::size_t p = (w << 6) | std::size_t(__builtin_ctzll(bits));
            if (p + 1 >= n || p < end || im.codeMark[p] || im.codeMark[p + 1]) continue;
            if (t.words.empty() || std::size_t(t.words.back()) + 2 != p || im.labels[p].kind != LABEL_NONE)
                t.first.push_back(std::uint32_t(t.words.size()));
            t.tableOf.push_back(int(t.first.size() - 1));
            t.words.push_back(word(p));
            t.inWord[p] = t.inWord[p + 1] = 1;
            end = p + 2;
        }
    }
    return t;
}

struct relocInference {
    disassembly& d;
    image& im;
    wordTables t;
    // Per offset: the first offset at or behind it that is no printable data
    // byte clear of relocation (worked out once a round, so that a string test
    // costs no walk).
    std::vector<word> textEnd;
    // Tables (by their first word) whose targets did not all decode as clean
    // runs: their bytes do not change, so they are not decoded again.
    std::vector<std::uint8_t> notClean;

    explicit relocInference(disassembly& dis) : d(dis), im(dis.img) {}

    std::size_t size() const { return im.programSize; }

    bool textByte(std::size_t k) const {
        return !im.codeMark[k] && !isRelocated(im, k) && isPrintable(byteAt(im, k));
    }
    void findText() {
        const std::size_t n = size();
        textEnd.assign(n + 1, word(n));
        for (std::size_t k = n; k-- > 0;) textEnd[k] = textByte(k) ? textEnd[k + 1] : word(k);
    }

    // The bytes at `off` up to the first zero are all printable data bytes, at
    // least `least` of them, and the zero follows: a string. A relocated word
    // among them shows an instruction's operand instead (LD HL,&x with a small
    // x looks like "!x" and a zero).
    bool looksLikeString(std::size_t off, std::size_t least) const {
        const std::size_t e = textEnd[off];
        return e < size() && !im.codeMark[e] && !isRelocated(im, e) && byteAt(im, e) == 0 && e - off >= least;
    }

    long targetOf(std::size_t wordIndex) { return findOffset(im, wordAtOffset(im, t.words[wordIndex])); }

    std::size_t tableEnd(int table) const {
        return std::size_t(table) + 1 < t.first.size() ? t.first[std::size_t(table) + 1] : t.words.size();
    }

    // A table of which some word points at a string is a table of strings:
    // none of its targets is ever traced.
    bool holdsStrings(int table) {
        for (std::size_t k = t.first[std::size_t(table)]; k < tableEnd(table); ++k) {
            const long o = targetOf(k);
            if (o >= 0 && looksLikeString(std::size_t(o), 2)) return true;
        }
        return false;
    }

    // Tables whose address code loads and then leaves through JP (HL),
    // JP (IX), JP (IY), or through a PUSH that is still on the stack at a RET.
    std::vector<std::uint8_t> dispatchedTables() {
        std::vector<std::uint8_t> used(t.first.size(), 0);
        std::vector<int> pending;
        int depth = 0;  // pushes not popped since the table was loaded
        walkCode(d, [&](const decoded& s, bool newRun) {
            if (newRun) {
                pending.clear();
                depth = 0;
            }
            if (relocatedWord(im, s)) {
                const long o = findOffset(im, s.operand);
                const long k = o >= 0 ? t.find(std::size_t(o)) : -1;
                if (k >= 0 && pending.size() < 8) pending.push_back(t.tableOf[std::size_t(k)]);
            }
            if (!pending.empty()) {
                if (mnemIs(s.inst, "PUSH")) ++depth;
                if (mnemIs(s.inst, "POP") && depth > 0) --depth;
                const bool ret = mnemIs(s.inst, "RET") && s.inst->args[0] == '"';
                if (indirectJump(s) || (ret && depth > 0))
                    for (int table : pending) used[std::size_t(table)] = 1;
            }
            if (s.endsRun) {
                pending.clear();
                depth = 0;
            }
        });
        return used;
    }

    // Bytes from `o` on that decode as a complete run of instructions: every
    // byte matched, no NOP, no text, nothing traced, declared or labelled as
    // data inside, every relocation entry inside on an instruction's word
    // operand, and a return or jump at the end after at least two instructions.
    bool decodesAsCode(std::size_t o) {
        const std::size_t n = size();
        if (o >= n || im.codeMark[o] || im.labels[o].kind == LABEL_DATA || byteAt(im, o) == 0 ||
            looksLikeString(o, 1))
            return false;
        std::size_t pos = o;
        std::size_t text = 0;  // printable bytes in a row
        for (int count = 1; count <= MAX_CLEAN_RUN; ++count) {
            const decoded s = decode(d.tab, d.img, pos);
            if (!s.inst || mnemIs(s.inst, "NOP")) return false;
            const std::size_t operand = plainWord(s) ? operandOffset(s) : std::size_t(-1);
            for (std::size_t k = pos; k < pos + s.length; ++k) {
                if (k >= n || im.codeMark[k] || im.labels[k].kind == LABEL_DATA) return false;
                if (k != o && im.labels[k].kind == LABEL_REF) return false;
                const bool onOperand = operand != std::size_t(-1) && (k == operand || k == operand + 1);
                if ((isRelocated(im, k) && k != operand) || (t.inWord[k] && !onOperand)) return false;
                text = isPrintable(byteAt(im, k)) ? text + 1 : 0;
                if (text >= TEXT_RUN) return false;
            }
            pos += s.length;
            if (s.endsRun) return count >= 2;
        }
        return false;
    }

    // Relocation entries that the listing cannot mark: neither the word
    // operand of a traced instruction nor a data word. Traced code must
    // never add to them (an entry on an opcode byte shows bytes that are no
    // code).
    std::size_t unmarkable() {
        std::size_t entries = 0, operands = 0;
        for (std::size_t w = 0; w < im.relocBits.size(); ++w)
            for (std::uint64_t bits = im.relocBits[w]; bits; bits &= bits - 1)
                entries += ((w << 6) | std::size_t(__builtin_ctzll(bits))) + 1 < size();
        walkCode(d, [&](const decoded& s, bool) {
            operands += relocatedWord(im, s) && operandOffset(s) + 1 < size();
        });
        return entries - std::min(entries, operands + collectWords(im).words.size());
    }

    // One round: raises the targets that have evidence of code to
    // procedures (those of one table only when `oneTable` is set, skipping
    // `refused` ones), records them in `raised` and says whether there were any.
    bool raiseCodeTargets(const std::vector<std::uint8_t>& refused, bool oneTable, std::vector<std::size_t>& raised) {
        raised.clear();
        t = collectWords(im);
        if (t.words.empty()) return false;
        findText();
        const std::vector<std::uint8_t> dispatched = dispatchedTables();
        for (std::size_t table = 0; table < t.first.size(); ++table) {
            if (holdsStrings(int(table))) continue;
            const bool evidence = dispatched[table];
            const std::size_t firstWord = t.words[t.first[table]];
            if (!evidence && notClean[firstWord]) continue;
            std::vector<std::size_t> targets;
            for (std::size_t k = t.first[table]; k < tableEnd(int(table)); ++k) {
                const long o = targetOf(k);
                if (o < 0 || im.codeMark[std::size_t(o)]) continue;  // outside, or code already
                const bool clean = evidence || decodesAsCode(std::size_t(o));
                if (!clean) notClean[firstWord] = 1;
                if (refused[std::size_t(o)] || !clean) {
                    // A table is code only when all its targets are.
                    targets.clear();
                    break;
                }
                targets.push_back(std::size_t(o));
            }
            for (std::size_t o : targets) {
                label& l = im.labels[o];
                if (im.codeMark[o] || l.kind == LABEL_DATA || l.kind >= LABEL_PROC) continue;
                l.kind = LABEL_PROC;
                raised.push_back(o);
            }
            if (oneTable && !raised.empty()) break;
        }
        return !raised.empty();
    }

    void run() {
        // Each round traces the new targets. A round whose code would leave a
        // relocation entry unmarkable is taken back; then the tables are
        // tried one at a time, and a table whose code does so is refused.
        const std::size_t lost = unmarkable();
        std::vector<std::uint8_t> refused(size() + 1, 0);
        notClean.assign(size() + 1, 0);
        std::vector<std::size_t> raised;
        bool oneTable = false;
        for (int round = 0; round < MAX_TRACE_ROUNDS; ++round) {
            // Tracing changes code marks and label kinds only.
            const std::vector<byte> marks = im.codeMark;
            std::vector<byte> kinds(size());
            for (std::size_t k = 0; k < kinds.size(); ++k) kinds[k] = im.labels[k].kind;
            if (!raiseCodeTargets(refused, oneTable, raised)) break;
            traceCode(d);
            if (unmarkable() <= lost) continue;
            im.codeMark = marks;
            for (std::size_t k = 0; k < kinds.size(); ++k) im.labels[k].kind = kinds[k];
            if (oneTable)
                for (std::size_t o : raised) refused[o] = 1;
            oneTable = true;
        }
        // The words under the final code marks, and a label on every target.
        t = collectWords(im);
        d.inf.wordStart.assign(size() + 1, 0);
        for (std::size_t k = 0; k < t.words.size(); ++k) {
            d.inf.wordStart[t.words[k]] = 1;
            raiseLabel(im, wordAtOffset(im, t.words[k]), LABEL_REF);
        }
        // Every relocated operand of an instruction names its target.
        walkCode(d, [&](const decoded& s, bool) {
            if (relocatedWord(im, s)) raiseLabel(im, s.operand, LABEL_REF);
        });
    }
};

// ---- ZShell mode: offsets that flow into an addition with the base --------

enum : int { PAIR_BC, PAIR_DE, PAIR_HL, PAIR_IX, PAIR_IY, PAIRS };

// Abstract value of a register pair: unknown, the base address, the value a
// procedure was entered with, or a word operand (its first operand offset).
constexpr long UNKNOWN = -1;
constexpr long BASE = -2;
constexpr long paramOf(int pair) { return -10 - pair; }
constexpr bool isParam(long v) { return v <= -10 && v > -10 - PAIRS; }
constexpr int paramPair(long v) { return int(-10 - v); }

int pairNamed(std::string_view s) {
    static constexpr std::array<std::string_view, PAIRS> names = {"BC", "DE", "HL", "IX", "IY"};
    for (int k = 0; k < PAIRS; ++k)
        if (s == names[std::size_t(k)]) return k;
    return -1;
}

// The pair that holds the 8-bit register `s`, and whether it is the high half.
int halfNamed(std::string_view s, bool& high) {
    static constexpr std::array<std::string_view, 10> names = {"B",   "C",   "D",   "E",   "H",
                                                               "L",   "IXH", "IXL", "IYH", "IYL"};
    static constexpr int pairs[] = {PAIR_BC, PAIR_BC, PAIR_DE, PAIR_DE, PAIR_HL,
                                    PAIR_HL, PAIR_IX, PAIR_IX, PAIR_IY, PAIR_IY};
    for (std::size_t k = 0; k < names.size(); ++k)
        if (s == names[k]) {
            high = k % 2 == 0;
            return pairs[k];
        }
    return -1;
}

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

struct flowState {
    std::array<long, PAIRS> pair{};
    std::vector<long> stack;
    // A half copy (LD H,D) waiting for its other half (LD L,E).
    int copyTo = -1, copyFrom = -1;
    bool copyHigh = false;

    void forget() {
        forgetRegisters();
        stack.clear();
    }
    // A call: the callee may change every register, and leaves the stack as
    // it found it.
    void forgetRegisters() {
        pair.fill(UNKNOWN);
        copyTo = -1;
    }
    void enter() {
        for (int k = 0; k < PAIRS; ++k) pair[std::size_t(k)] = paramOf(k);
        stack.clear();
        copyTo = -1;
    }
};

struct zshellInference {
    disassembly& d;
    image& im;
    std::vector<std::uint8_t> entry;    // per offset: target of a shell call or jump form
    std::vector<std::uint8_t> summary;  // per entry: pairs whose entry value is added to the base
    bool changed = false;
    long current = -1;  // entry offset of the code being walked, or -1

    explicit zshellInference(disassembly& dis) : d(dis), im(dis.img) {}

    void markOffset(long v) {
        if (v >= 0) d.inf.offsetOperand[std::size_t(v)] = 1;
    }
    void addToSummary(int pair) {
        if (current < 0) return;
        std::uint8_t& s = summary[std::size_t(current)];
        if (!(s & (1u << pair))) {
            s = std::uint8_t(s | (1u << pair));
            changed = true;
        }
    }
    // The value `v` meets the base address in an addition.
    void addedToBase(long v) {
        if (v >= 0)
            markOffset(v);
        else if (isParam(v))
            addToSummary(paramPair(v));
    }
    // Control passes to entry `o` with the registers of `st`.
    void passTo(const flowState& st, long o) {
        if (o < 0 || !entry[std::size_t(o)]) return;
        const std::uint8_t mask = summary[std::size_t(o)];
        for (int k = 0; k < PAIRS; ++k)
            if (mask & (1u << k)) addedToBase(st.pair[std::size_t(k)]);
    }

    void effect(flowState& st, const decoded& s) {
        const instDef* inst = s.inst;
        if (!inst) {
            st.forget();
            return;
        }
        const operands ops(inst->args);
        const int copyTo = st.copyTo;
        st.copyTo = -1;
        if (shellTarget(s)) {
            passTo(st, findOffset(im, s.target));
            if (s.targetKind == LABEL_PROC) st.forgetRegisters();
            return;
        }
        if (s.shell || inst->cls == CLASS_CALL || mnemIs(inst, "RST")) {
            st.forgetRegisters();
            return;
        }
        const int dst = pairNamed(ops.first);
        const int src = pairNamed(ops.second);
        if (mnemIs(inst, "LD") && dst >= 0) {
            if (ops.second == "*" && s.operandBytes == 2)
                st.pair[std::size_t(dst)] = long(operandOffset(s));
            else if (ops.second == "(*)" && s.operandBytes == 2)
                st.pair[std::size_t(dst)] = s.operand == im.plat->programAddress ? BASE : UNKNOWN;
            else
                st.pair[std::size_t(dst)] = src >= 0 ? st.pair[std::size_t(src)] : UNKNOWN;
            return;
        }
        if ((mnemIs(inst, "ADD") || mnemIs(inst, "ADC")) && dst >= PAIR_HL && src >= 0) {
            const long a = st.pair[std::size_t(dst)], b = st.pair[std::size_t(src)];
            if (a == BASE) addedToBase(b);
            if (b == BASE) addedToBase(a);
            st.pair[std::size_t(dst)] = UNKNOWN;
            return;
        }
        if (mnemIs(inst, "EX")) {
            if (dst >= 0 && src >= 0) {
                std::swap(st.pair[std::size_t(dst)], st.pair[std::size_t(src)]);
            } else if (ops.first == "(SP)" && src >= 0) {
                if (st.stack.empty()) {
                    st.pair[std::size_t(src)] = UNKNOWN;
                } else {
                    std::swap(st.stack.back(), st.pair[std::size_t(src)]);
                }
            }
            return;
        }
        if (mnemIs(inst, "PUSH")) {
            if (st.stack.size() >= 32) st.stack.erase(st.stack.begin());
            st.stack.push_back(dst >= 0 ? st.pair[std::size_t(dst)] : UNKNOWN);
            return;
        }
        if (mnemIs(inst, "POP")) {
            long v = UNKNOWN;
            if (!st.stack.empty()) {
                v = st.stack.back();
                st.stack.pop_back();
            }
            if (dst >= 0) st.pair[std::size_t(dst)] = v;
            return;
        }
        if ((mnemIs(inst, "INC") || mnemIs(inst, "DEC")) && dst >= 0) return;  // still the same offset, moved
        static constexpr const char* blockOps[] = {"LDIR", "LDDR", "LDI",  "LDD",  "CPIR", "CPDR",
                                                   "CPI",  "CPD",  "INIR", "INDR", "INI",  "IND",
                                                   "OTIR", "OTDR", "OUTI", "OUTD", "EXX"};
        for (const char* m : blockOps)
            if (mnemIs(inst, m)) {
                st.pair[PAIR_BC] = st.pair[PAIR_DE] = st.pair[PAIR_HL] = UNKNOWN;
                return;
            }
        if (mnemIs(inst, "DJNZ")) {
            st.pair[PAIR_BC] = UNKNOWN;
            return;
        }
        static constexpr const char* readOnly[] = {"CP", "BIT", "OUT", "JP", "JR", "RET", "NOP", "HALT",
                                                   "DI", "EI",  "IM",  "SCF", "CCF", "RETI", "RETN"};
        for (const char* m : readOnly)
            if (mnemIs(inst, m)) return;
        // An 8-bit register written: its pair is lost, unless this completes
        // a copy of a whole pair in two halves (LD H,D then LD L,E).
        const bool setOrRes = mnemIs(inst, "SET") || mnemIs(inst, "RES");
        const std::string_view written = setOrRes ? ops.second : ops.first;
        bool high = false;
        const int half = halfNamed(written, high);
        if (half >= 0) {
            bool fromHigh = false;
            const int from = mnemIs(inst, "LD") ? halfNamed(ops.second, fromHigh) : -1;
            if (from >= 0 && from != half && fromHigh == high) {
                if (copyTo == half && st.copyFrom == from && st.copyHigh != high) {
                    st.pair[std::size_t(half)] = st.pair[std::size_t(from)];
                    return;
                }
                st.copyTo = half;
                st.copyFrom = from;
                st.copyHigh = high;
            }
            st.pair[std::size_t(half)] = UNKNOWN;
            return;
        }
        if (dst >= 0) st.pair[std::size_t(dst)] = UNKNOWN;
    }

    void walk() {
        flowState st;
        st.forget();
        walkCode(d, [&](const decoded& s, bool newRun) {
            if (entry[s.offset]) {
                // Falling into an entry passes the registers on, as a jump would.
                if (!newRun) passTo(st, long(s.offset));
                current = long(s.offset);
                st.enter();
            } else if (newRun) {
                current = -1;
                st.forget();
            }
            effect(st, s);
        });
    }

    void run() {
        const std::size_t n = im.programSize;
        d.inf.offsetOperand.assign(n + 1, 0);
        entry.assign(n + 1, 0);
        summary.assign(n + 1, 0);
        walkCode(d, [&](const decoded& s, bool) {
            if (!shellTarget(s)) return;
            if (const long o = findOffset(im, s.target); o >= 0 && im.codeMark[std::size_t(o)]) entry[std::size_t(o)] = 1;
        });
        for (int round = 0; round < MAX_SUMMARY_ROUNDS; ++round) {
            changed = false;
            walk();
            if (!changed) break;
        }
        // Every program offset found names its target.
        for (std::size_t p = 0; p < n; ++p)
            if (d.inf.offsetOperand[p]) raiseLabel(im, wordAtOffset(im, p), LABEL_REF);
    }
};

}  // namespace

void inferAddresses(disassembly& d) {
    if (!d.opt.infer) return;
    if (d.opt.reloc) {
        relocInference r(d);
        r.run();
    } else {
        zshellInference z(d);
        z.run();
    }
}

void tieWordLabels(disassembly& d) {
    if (!d.opt.infer || d.inf.wordStart.empty()) return;
    image& im = d.img;
    const std::size_t n = im.programSize;
    for (std::size_t p = 0; p + 1 < n; ++p) {
        if (!d.inf.wordStart[p]) continue;
        label& second = im.labels[p + 1];
        if (second.kind == LABEL_NONE || second.dist) continue;
        second.dist = 1;
        if (im.labels[p].kind == LABEL_NONE) im.labels[p].kind = LABEL_REF;
    }
}

}  // namespace tolvane
