// The evidence of runs in the analysis.
#include "analysis/evidence.h"

#include <algorithm>

#include "analysis/analysis.h"
#include "analysis/codewalk.h"
#include "disassembly/disassembly.h"
#include "instructions/decode.h"

namespace tolvane {

namespace {

constexpr word NONE = 0xFFFF;  // no program offset reaches it

// Per offset, the first byte of the declared data it lies in, or NONE: a
// shape of a control file, or the block at a data label: the instructions
// that tracing would have gone through from there, up to the first that
// ends a run, to code, or to a label that tracing starts from.
// Empty when nothing is declared data.
std::vector<word> declaredStretches(const disassembly& d) {
    const image& im = d.img;
    const std::size_t n = im.programSize;
    const bool declared = !d.ann.marks.empty() || std::any_of(im.labels.begin(), im.labels.begin() + long(n),
                                                              [](const label& l) { return l.kind == LABEL_DATA; });
    if (!declared) return {};
    std::vector<word> from(n, NONE);
    for (std::size_t k = 0; k < n;) {
        if (im.labels[k].kind != LABEL_DATA) {
            ++k;
            continue;
        }
        std::size_t pos = k;
        for (;;) {
            const decoded s = decode(d.tab, im, pos);
            for (std::size_t b = pos; b < pos + s.length && b < n; ++b) from[b] = word(k);
            pos += s.length;
            if (s.endsRun || pos >= n || im.codeMark[pos] || isStartKind(im.labels[pos].kind) ||
                im.labels[pos].kind == LABEL_DATA || d.ann.has(pos, annotations::SHAPES))
                break;
        }
        k = pos;
    }
    word shape = NONE;
    for (std::size_t k = 0; k < n; ++k) {
        if (!d.ann.has(k, annotations::SHAPES)) {
            shape = NONE;
            continue;
        }
        if (shape == NONE || d.ann.has(k, annotations::SHAPE_START)) shape = word(k);
        from[k] = shape;
    }
    return from;
}

}  // namespace

void traceExecuted(disassembly& d) {
    const runTrace& t = d.trace;
    image& im = d.img;
    const std::size_t n = im.programSize;
    const std::vector<word> declared = declaredStretches(d);
    // The seeds: every byte that executed as an instruction's first byte,
    // and every landing, that no code holds yet and no declaration stops.
    std::vector<std::uint8_t> seeds(n + 1, 0);
    for (std::size_t k = 0; k < n && k < t.flags.size(); ++k) seeds[k] = (t.flags[k] & TRACE_EXECUTED) != 0;
    for (const traceFact& f : t.targets)
        if (f.with < n) seeds[f.with] = 1;
    bool any = false;
    for (std::size_t k = 0; k < n; ++k) {
        if (!seeds[k]) continue;
        if (im.codeMark[k]) {
            seeds[k] = 0;
            continue;
        }
        if (!declared.empty() && declared[k] != NONE) {
            // The declaration stands; the first byte a run executed in it is
            // kept for the warning.
            const word from = declared[k];
            if (d.ev.overruled.empty() || d.ev.overruled.back().declared != from)
                d.ev.overruled.push_back({from, word(k)});
            seeds[k] = 0;
            continue;
        }
        any = true;
    }
    // By their declarations: a shape inside a data block comes first.
    std::stable_sort(d.ev.overruled.begin(), d.ev.overruled.end(),
              [](const overruledRun& a, const overruledRun& b) { return a.declared < b.declared; });
    d.ev.overruled.erase(std::unique(d.ev.overruled.begin(), d.ev.overruled.end(),
                                     [](const overruledRun& a, const overruledRun& b) { return a.declared == b.declared; }),
                         d.ev.overruled.end());
    if (!any) return;
    traceCodeFrom(d, seeds, d.ev.codeStarts);
    for (word o : d.ev.codeStarts)
        if (im.labels[o].kind < LABEL_JUMP) im.labels[o].kind = LABEL_JUMP;
}

void markRunOffsets(disassembly& d) {
    const runTrace& t = d.trace;
    if (t.offsets.empty()) return;
    image& im = d.img;
    inference& inf = d.inf;
    const std::size_t n = im.programSize;
    if (inf.offsetOperand.size() != n + 1) inf.offsetOperand.assign(n + 1, 0);
    if (inf.wordStart.size() != n + 1) inf.wordStart.assign(n + 1, 0);
    // The first bytes of the word operands that the listing writes as a
    // label or a number: no shell form, relative jump, or indexed or bit form.
    std::vector<std::uint8_t> operand(n + 1, 0);
    walkCode(d, [&](const decoded& s, bool) {
        if (s.inst && s.operandBytes == 2 && !s.shell && s.cls != CLASS_ZIX && s.cls != CLASS_ZBIT &&
            s.cls != CLASS_R1 && s.offset + s.operandAt + 1 < n)
            operand[s.offset + s.operandAt] = 1;
    });
    const word endAddress = word(addrAt(im, long(n) - 1) + 1);
    const auto relocated = [&](std::size_t k) { return d.opt.reloc && isRelocated(im, k); };
    for (std::size_t k = 0; k < t.offsets.size(); ++k) {
        const std::size_t at = t.offsets[k].at;
        if ((k && t.offsets[k - 1].at == at) || at + 1 >= n || relocated(at)) continue;
        const word value = im.program().wordAt(at);
        const long target = findOffset(im, value);
        if (target < 0 && value != endAddress) continue;  // no program address: a number
        if (im.codeMark[at]) {
            // An instruction's word operand.
            if (!operand[at] || inf.offsetOperand[at]) continue;
            inf.offsetOperand[at] = 1;
        } else {
            // A data word, clear of code, of the other data words and of
            // the shapes of a control file other than a word of a words shape.
            if (im.codeMark[at + 1] || inf.wordStart[at] || inf.wordStart[at + 1] || (at && inf.wordStart[at - 1]))
                continue;
            if (relocated(at + 1) || (at && relocated(at - 1))) continue;
            const std::uint8_t shape = d.ann.at(at) & annotations::SHAPES;
            if ((shape && !(shape == annotations::SHAPE_WORDS && d.ann.has(at, annotations::WORD_START))) ||
                (!shape && d.ann.has(at + 1, annotations::SHAPES)))
                continue;
            inf.wordStart[at] = DATAWORD_OFFSET;
            inf.offsetWords = true;
        }
        if (target >= 0) {
            raiseLabel(im, value, LABEL_REF);
        } else {
            inf.endLabel = true;
            inf.endAddress = endAddress;
        }
        d.ev.offsetWords.push_back(word(at));
    }
}

}  // namespace tolvane
