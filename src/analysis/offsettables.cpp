// The tables of offsets and the jump-vector tables that the offset flow
// points at.
#include "analysis/offsettables.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "instructions/decode.h"

namespace tolvane::flow {

namespace {

// What the bytes a table of handlers points at must look like: up to this
// many instructions are checked, and fewer printable bytes in a row than
// TEXT_RUN (those read as text).
constexpr int HANDLER_RUN = 16;
constexpr std::size_t TEXT_RUN = 8;

struct tableReader {
    disassembly& d;
    image& im;
    const std::size_t n;
    const std::vector<flowOp>& ops;
    std::vector<std::uint8_t> vectorWalked;  // entries the vector walks of this run took
    std::vector<std::uint32_t> textEnd;      // per offset: the end of the printable bytes from there

    tableReader(disassembly& dis, const std::vector<flowOp>& traced)
        : d(dis), im(dis.img), n(dis.img.programSize), ops(traced) {}

    word wordAtOffset(std::size_t off) const { return im.program().wordAt(off); }

    bool instructionStart(std::size_t off) const {
        const auto it = std::lower_bound(ops.begin(), ops.end(), off, [](const flowOp& o, std::size_t v) { return o.off < v; });
        return it != ops.end() && it->off == off;
    }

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
    // A table of records (`shape`) holds one such word in each record, at
    // its field, and ends at the same marks inside a record.
    void tableWords(std::size_t t, bool jumpedTo, tableShape shape, std::vector<std::size_t>& code) {
        const std::size_t step = shape.stride ? shape.stride : 2;
        if (shape.stride && shape.field + 2u > shape.stride) return;  // no word fits the record there
        for (std::size_t rec = t; rec + shape.field + 1 < n; rec += step) {
            const std::size_t p = rec + shape.field;
            bool other = false;  // a label, or code, on a byte of the record that is no word's
            for (std::size_t q = shape.stride ? rec : p; q < (shape.stride ? rec + step : p) && q < n; ++q)
                other = other || (q != t && q != p && q != p + 1 && (im.labels[q].kind != LABEL_NONE || im.codeMark[q]));
            if (other) break;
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

    // The records of `shape` from `t` whose relocated word at the field a
    // search jumps to (a keyed table of handler addresses): each word's
    // target is code. The table ends as a table of records of offsets does,
    // and at the first record whose word carries no relocation entry.
    void relocatedRecords(std::size_t t, tableShape shape, std::vector<std::size_t>& code) {
        const std::size_t step = shape.stride;
        if (step < 2 || shape.field + 2u > step) return;
        for (std::size_t rec = t; rec + shape.field + 1 < n; rec += step) {
            const std::size_t p = rec + shape.field;
            bool other = false;
            for (std::size_t q = rec; q < rec + step && q < n; ++q)
                other = other || (q != t && q != p && q != p + 1 && (im.labels[q].kind != LABEL_NONE || im.codeMark[q]));
            if (other || (p != t && im.labels[p].kind != LABEL_NONE) || im.labels[p + 1].kind != LABEL_NONE) break;
            if (im.codeMark[p] || im.codeMark[p + 1] || !isRelocated(im, p)) break;
            const long o = findOffset(im, wordAtOffset(p));
            if (o < 0) break;
            const std::size_t to = std::size_t(o);
            if (im.codeMark[to] ? !instructionStart(to) : !couldBeCode(to)) break;
            if (!im.codeMark[to]) code.push_back(to);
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
};

}  // namespace

void readTables(disassembly& d, const std::vector<flowOp>& ops, const std::vector<std::uint8_t>& tables, bool tabled,
                const std::unordered_map<word, tableShape>& shapes, std::vector<word>& vectors,
                std::vector<std::size_t>& code) {
    tableReader r(d, ops);
    const std::size_t n = r.n;
    if (tabled) {
        // Where each run of printable bytes ends, found once: many words
        // may point into one long run.
        const programBytes program = d.img.program();
        r.textEnd.assign(n + 1, std::uint32_t(n));
        for (std::size_t p = n; p-- > 0;)
            r.textEnd[p] = isPrintable(program.at(p)) ? r.textEnd[p + 1] : std::uint32_t(p);
        for (std::size_t t = 0; t < n; ++t)
            if (tables[t]) {
                const auto it = shapes.find(word(t));
                const tableShape shape = it != shapes.end() ? it->second : tableShape{};
                if (tables[t] & 3) r.tableWords(t, tables[t] & 2, shape, code);
                if (tables[t] & 4) r.relocatedRecords(t, shape, code);
            }
    }
    std::sort(vectors.begin(), vectors.end());
    vectors.erase(std::unique(vectors.begin(), vectors.end()), vectors.end());
    if (!vectors.empty() && d.inf.vectorEntry.size() != n + 1) d.inf.vectorEntry.assign(n + 1, 0);
    if (!vectors.empty()) r.vectorWalked.assign(n + 1, 0);
    for (word t : vectors) r.vectorEntries(t, code);
}

}  // namespace tolvane::flow
