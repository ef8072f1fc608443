// The control file of a run.
#include "annotations/ctlwrite.h"

#include "base/format.h"
#include "program/image.h"

namespace tolvane {

std::string writeControl(const disassembly& d, const control* ctl) {
    const image& im = d.img;
    std::string out = "# tolvane control file of " + d.opt.sfile + "\n";
    out += "# Read it back with --ctl=FILE; rename labels, add comments, notes and shapes.\n";
    // Declarations in the order they acted: each uses the address map in force
    // when it is read, so the order is kept.
    if (!d.opt.declarations.empty()) out += "\n";
    for (const declaration& dc : d.opt.declarations) {
        switch (dc.kind) {
        case 'o':
            out += "origin  " + hex4(dc.addr) + "/" + hex4(dc.offset) + "\n";
            break;
        case 'c':
            out += "code    " + hex4(dc.addr) + "\n";
            break;
        case 'd':
            out += "data    " + hex4(dc.addr) + "\n";
            break;
        default:
            out += std::string(dc.kind == 'w' ? "words   " : dc.kind == 'b' ? "bytes   " : "text    ") +
                   hex4(dc.addr) + " " + std::to_string(dc.count) + "\n";
            break;
        }
    }
    // The data words that --infer found, as words shapes, where no shape of
    // the control file covers them.
    bool first = true;
    for (std::size_t i = 0; i + 1 < im.programSize;) {
        if (!dataWordAt(d.inf, i) || d.ann.at(i) & annotations::SHAPES || findOffset(im, im.labels[i].addr) != long(i)) {
            ++i;
            continue;
        }
        std::size_t count = 1;
        while (dataWordAt(d.inf, i + 2 * count) && !(d.ann.at(i + 2 * count) & annotations::SHAPES) &&
               unsigned(im.labels[i + 2 * count].addr) == unsigned(im.labels[i].addr) + 2 * count)
            ++count;
        out += first ? "\n# data words that --infer found\n" : "";
        first = false;
        out += "words   " + hex4(im.labels[i].addr) + " " + std::to_string(count) + "\n";
        i += 2 * count;
    }
    // Every label that its address reaches (after an origin two offsets may
    // carry one address; the lower one has it), inner labels aside: they are
    // named after their instructions.
    first = true;
    for (std::size_t i = 0; i < im.programSize; ++i) {
        const label& l = im.labels[i];
        if (l.kind == LABEL_NONE || l.dist) continue;
        if (findOffset(im, l.addr) != long(i)) continue;
        if (first) out += "\n";
        first = false;
        out += "name    " + hex4(l.addr) + " " + std::string(labelName(im, i)) + "\n";
    }
    if (ctl) {
        first = true;
        for (const controlLine& l : ctl->lines) {
            if (l.what != directive::comment && l.what != directive::note) continue;
            if (first) out += "\n";
            first = false;
            out += std::string(l.what == directive::comment ? "comment " : "note    ") + hex4(l.addr);
            if (!l.text.empty()) out += " " + l.text;
            out += "\n";
        }
    }
    return out;
}

}  // namespace tolvane
