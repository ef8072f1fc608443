// The listing walk.
#include "listing.h"

#include "decode.h"
#include "output.h"
#include "writers.h"

namespace tolvane {

namespace {

// In the default format a data item is the would-be instruction at `off`, cut
// short in front of code and in front of a label that is no inner label.
// It is cut short in front of a relocated data word too (--infer).
std::size_t dataLength(const image& im, const inference& inf, std::size_t off, std::size_t length) {
    std::size_t end = off + 1;
    while (end < off + length && !isCode(im, end) && !(kindAt(im, end) != LABEL_NONE && !im.labels[end].dist) &&
           !dataWordAt(inf, end))
        ++end;
    return end - off;
}

// The relocated data words that share one item from `off` on: up to the
// writer's count per line, up to the next label or break in the addresses.
std::size_t wordCount(const disassembly& d, std::size_t off, std::size_t perLine) {
    const image& im = d.img;
    std::size_t count = 1;
    for (std::size_t p = off + 2; count < perLine && dataWordAt(d.inf, p) && im.labels[p].kind == LABEL_NONE &&
                                  unsigned(im.labels[p].addr) == unsigned(im.labels[p - 1].addr) + 1;
         p += 2)
        ++count;
    return count;
}

template <class writer>
void walk(const disassembly& d, writer& w) {
    const image& im = d.img;
    const std::size_t n = im.programSize;
    w.begin(d.opt.hfile);
    bool afterCode = false;  // the last item was an instruction of code
    for (std::size_t a = 0; a < n;) {
        const label& l = im.labels[a];
        const byte kind = l.kind;
        const bool code = im.codeMark[a] != 0;
        if (kind == LABEL_PROC || kind == LABEL_MAIN || (code && !afterCode) ||
            (!code && (kind != LABEL_NONE || afterCode)))
            w.blankLine();
        // An origin line where the address sequence breaks.
        if (a == 0 || unsigned(l.addr) != unsigned(im.labels[a - 1].addr) + 1) w.originLine(l.addr);
        if (kind == LABEL_PROC) w.procSeparator();
        if (kind != LABEL_NONE) w.labelLine(labelName(im, a), l.addr);
        if (code) {
            const decoded di = decode(d.tab, im, a);
            w.instruction(di, l.addr);
            afterCode = true;
            a += di.length;
            continue;
        }
        afterCode = false;
        if (dataWordAt(d.inf, a)) {
            const std::size_t count = wordCount(d, a, writer::WORDS_PER_LINE);
            w.dataWords(a, count, l.addr);
            a += 2 * count;
            continue;
        }
        if constexpr (writer::BYTEWISE_DATA) {
            w.dataByte(a, kind != LABEL_NONE);
            a += 1;
        } else {
            const decoded di = decode(d.tab, im, a);
            const std::size_t count = dataLength(im, d.inf, a, di.length);
            w.data(di, count, l.addr);
            a += count;
        }
    }
    w.end();
}

}  // namespace

void writeListing(const disassembly& d, std::ostream& os) {
    outBuffer out(os);
    const textContext text{d.img, d.sym, d.opt.symbolspan, d.opt.lowercase, d.opt.infer ? &d.inf : nullptr};
    if (d.opt.final) {
        finalWriter w(out, text, d.opt.labeladdr);
        walk(d, w);
    } else {
        defaultWriter w(out, text, d.opt.labeladdr);
        walk(d, w);
    }
    out.flush();
}

}  // namespace tolvane
