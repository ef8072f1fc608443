// The listing walk.
#include "listing.h"

#include "decode.h"
#include "output.h"
#include "writers.h"

namespace tolvane {

namespace {

// In the default format a data item is the would-be instruction at `off`, cut
// short in front of code and in front of a label that is no inner label.
std::size_t dataLength(const image& im, std::size_t off, std::size_t length) {
    std::size_t end = off + 1;
    while (end < off + length && !isCode(im, end) && !(kindAt(im, end) != LABEL_NONE && !im.labels[end].dist)) ++end;
    return end - off;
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
        if constexpr (writer::BYTEWISE_DATA) {
            w.dataByte(a, kind != LABEL_NONE);
            a += 1;
        } else {
            const decoded di = decode(d.tab, im, a);
            const std::size_t count = dataLength(im, a, di.length);
            w.data(di, count, l.addr);
            a += count;
        }
    }
    w.end();
}

}  // namespace

void writeListing(const disassembly& d, std::ostream& os) {
    outBuffer out(os);
    const textContext text{d.img, d.sym, d.opt.symbolspan, d.opt.lowercase};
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
