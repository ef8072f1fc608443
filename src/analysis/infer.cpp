// Inference of program addresses: relocated data words and the code they
// reach, and the rounds with the offset flow (offsetflow.h).
#include "analysis/infer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "analysis/analysis.h"
#include "analysis/codewalk.h"
#include "analysis/offsetflow.h"
#include "base/format.h"
#include "disassembly/disassembly.h"
#include "instructions/decode.h"

namespace tolvane {

namespace {

// Rounds of "trace what the evidence shows, look again". Each round that
// goes on has traced new code; the bound keeps a chain of tables found one
// through another linear, and what lies beyond it stays data.
constexpr int MAX_TRACE_ROUNDS = 64;
// Rounds of "find offsets, trace what computed jumps reach through them":
// a chain of dispatches deeper than this stays data.
constexpr int MAX_FLOW_ROUNDS = 8;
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

struct relocInference final : codeVisitor {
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
    relocInference(const relocInference&) = delete;

    std::size_t size() const { return im.programSize; }

    bool textByte(std::size_t k) const {
        return !im.codeMark[k] && !isRelocated(im, k) && isPrintable(byteAt(im, k));
    }
    void findText() {
        const std::size_t n = size();
        textEnd.assign(n + 1, word(n));
        // As textByte says, through pointers held here: this runs over every byte.
        // Every offset lies inside the program bytes and the relocation set.
        const byte* const marks = im.codeMark.data();
        const byte* const bytes = im.program().data;
        const std::uint64_t* const reloc = im.relocBits.data();
        word* const ends = textEnd.data();
        for (std::size_t k = n; k-- > 0;) {
            const bool text = !marks[k] && isPrintable(bytes[k]) && !((reloc[k >> 6] >> (k & 63)) & 1);
            ends[k] = text ? ends[k + 1] : word(k);
        }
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
    // JP (IX), JP (IY), or through a PUSH that is still on the stack at a RET:
    // worked out in the walk that the offset flow makes.
    std::vector<std::uint8_t> used;
    std::vector<int> pending;
    int depth = 0;  // pushes not popped since the table was loaded

    void visit(const decoded& s, bool newRun, codeRole role) override {
        // Nothing pending and no relocated word: nothing to do (the depth is
        // 0 whenever nothing is pending). Most instructions leave here.
        if (pending.empty() && !s.relocated) return;
        visitTables(s, newRun, role);
    }

    [[gnu::noinline]] void visitTables(const decoded& s, bool newRun, codeRole role) {
        if (newRun) {
            pending.clear();
            depth = 0;
        }
        // decode marked the word at the operand position relocated: the
        // cheap test first (this runs for every instruction of every round).
        if (s.relocated && relocatedWord(im, s)) {
            const long o = findOffset(im, s.operand);
            const long k = o >= 0 && d.inf.wordStart[std::size_t(o)] == DATAWORD_RELOCATED ? t.find(std::size_t(o)) : -1;
            if (k >= 0 && pending.size() < 8) pending.push_back(t.tableOf[std::size_t(k)]);
        }
        if (!pending.empty()) {
            if (role == codeRole::push) ++depth;
            if (role == codeRole::pop && depth > 0) --depth;
            if (role == codeRole::computedJump || (role == codeRole::ret && depth > 0))
                for (int table : pending) used[std::size_t(table)] = 1;
        }
        if (s.endsRun) {
            pending.clear();
            depth = 0;
        }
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

    // The targets that have evidence of code (those of one table only when
    // `oneTable` is set, skipping `refused` ones), in `raised`.
    void codeTargets(std::vector<std::size_t>& raised) {
        raised.clear();
        for (std::size_t table = 0; table < t.first.size(); ++table) {
            if (holdsStrings(int(table))) continue;
            const bool evidence = used[table];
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
            const std::size_t before = raised.size();
            for (std::size_t o : targets) {
                const label& l = im.labels[o];
                if (im.codeMark[o] || l.kind == LABEL_DATA || l.kind >= LABEL_PROC) continue;
                raised.push_back(o);
            }
            if (oneTable && raised.size() > before) break;
        }
        std::sort(raised.begin(), raised.end());
        raised.erase(std::unique(raised.begin(), raised.end()), raised.end());
    }

    // Rounds: each traces the new targets. A round whose code would leave a
    // relocation entry unmarkable is taken back; then the tables are tried
    // one at a time, and a table whose code does so is refused.
    int round = 0;
    std::size_t lost = 0;
    bool measured = false;  // `lost` is known (worked out before the first trace)
    std::vector<std::uint8_t> refused;
    bool oneTable = false;

    // The words under the current code marks, marked in the inference; the
    // walk that follows finds the tables that are dispatched through.
    void prepare() {
        if (refused.empty()) {
            refused.assign(size() + 1, 0);
            notClean.assign(size() + 1, 0);
        }
        t = collectWords(im);
        for (std::uint8_t& w : d.inf.wordStart) w = w == DATAWORD_RELOCATED ? 0 : w;
        for (word w : t.words) d.inf.wordStart[w] = DATAWORD_RELOCATED;
        if (!t.words.empty()) findText();
        used.assign(t.first.size(), 0);
        pending.clear();
        depth = 0;
    }

    // One round after the walk; says whether the code marks changed.
    bool step() {
        if (t.words.empty() || round >= MAX_TRACE_ROUNDS) return false;
        ++round;
        std::vector<std::size_t> raised;
        codeTargets(raised);
        if (raised.empty()) return false;
        if (!measured) {
            lost = unmarkable();
            measured = true;
        }
        // Tracing changes code marks and label kinds only.
        const std::vector<byte> marks = im.codeMark;
        std::vector<byte> kinds(size());
        for (std::size_t k = 0; k < kinds.size(); ++k) kinds[k] = im.labels[k].kind;
        for (std::size_t o : raised) im.labels[o].kind = LABEL_PROC;
        traceCode(d);
        if (unmarkable() <= lost) return true;
        im.codeMark = marks;
        for (std::size_t k = 0; k < kinds.size(); ++k) im.labels[k].kind = kinds[k];
        if (oneTable)
            for (std::size_t o : raised) refused[o] = 1;
        oneTable = true;
        return true;
    }

    // A label on every target of a data word; a word that points just past
    // the last byte names the end.
    void finish() {
        const word end = word(addrAt(im, long(size()) - 1) + 1);
        for (word w : t.words) {
            const word v = wordAtOffset(im, w);
            raiseLabel(im, v, LABEL_REF);
            if (v == end) {
                d.inf.endLabel = true;
                d.inf.endAddress = end;
            }
        }
    }
};

}  // namespace

void inferAddresses(disassembly& d) {
    if (!d.opt.infer) return;
    image& im = d.img;
    const std::size_t n = im.programSize;
    d.inf.offsetOperand.assign(n + 1, 0);
    d.inf.wordStart.assign(n + 1, 0);
    // Each round walks the code traced so far once, for the relocated data
    // words that are dispatched through and for the offset flow. New code
    // from the words' tables comes first; then the code that computed jumps
    // reach through jump-vector tables and tables of offsets. In relocation
    // mode code that would leave a relocation entry unmarkable is taken back.
    relocInference r(d);
    std::vector<std::uint8_t> refused;
    int flowRounds = 0;
    for (;;) {
        if (d.opt.reloc) r.prepare();
        const std::vector<std::size_t> targets = flowOffsets(d, d.opt.reloc && !r.t.words.empty() ? &r : nullptr);
        if (d.opt.reloc && r.step()) continue;
        if (++flowRounds >= MAX_FLOW_ROUNDS) break;
        if (refused.empty()) refused.assign(n + 1, 0);
        std::vector<std::size_t> raised;
        for (std::size_t o : targets) {
            label& l = im.labels[o];
            if (refused[o] || im.codeMark[o] || l.kind == LABEL_DATA || l.kind >= LABEL_JUMP) continue;
            l.kind = d.inf.vectorEntry.size() > o && d.inf.vectorEntry[o] ? LABEL_JUMP : LABEL_PROC;
            raised.push_back(o);
        }
        if (raised.empty()) break;
        if (!d.opt.reloc) {
            traceCode(d);
            continue;
        }
        const std::vector<byte> marks = im.codeMark;
        std::vector<byte> kinds(n);
        for (std::size_t k = 0; k < n; ++k) kinds[k] = im.labels[k].kind;
        const std::size_t lost = r.unmarkable();
        traceCode(d);
        if (r.unmarkable() <= lost) continue;
        im.codeMark = marks;
        for (std::size_t k = 0; k < n; ++k) im.labels[k].kind = kinds[k];
        for (std::size_t o : raised) refused[o] = 1;
    }
    if (d.opt.reloc) r.finish();
}

void endAtProgramEnd(disassembly& d) {
    image& im = d.img;
    const std::size_t n = im.programSize;
    // Only an instruction of the stretch of code that reaches the last byte
    // can run past the end; it is decoded from the stretch's start, as the
    // walk over all code would decode it.
    if (n == 0 || !im.codeMark[n - 1]) return;
    std::size_t k = n - 1;
    while (k > 0 && im.codeMark[k - 1]) --k;
    std::size_t cut = n;
    while (k < n) {
        const decoded s = decode(d.tab, im, k);
        if (s.offset + s.length > n) {
            cut = s.offset;
            break;
        }
        k += s.length;
    }
    if (cut == n) return;
    for (std::size_t k = cut; k < n; ++k) im.codeMark[k] = 0;
    d.inf.cutAtEnd = true;
    d.inf.cutOffset = cut;
}

void tieWordLabels(disassembly& d) {
    if (!d.opt.infer || d.inf.wordStart.empty()) return;
    image& im = d.img;
    const std::size_t n = im.programSize;
    const std::uint8_t* const starts = d.inf.wordStart.data();
    for (std::size_t p = 0; p + 1 < n; ++p) {
        // Eight offsets at a time past the stretches without a word.
        if (std::uint64_t eight; p + 9 < n && (std::memcpy(&eight, starts + p, 8), eight == 0)) {
            p += 7;
            continue;
        }
        if (!starts[p]) continue;
        label& second = im.labels[p + 1];
        if (second.kind == LABEL_NONE || second.dist) continue;
        second.dist = 1;
        if (im.labels[p].kind == LABEL_NONE) im.labels[p].kind = LABEL_REF;
    }
}

}  // namespace tolvane
