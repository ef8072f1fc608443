// The control file of a run.
#include "annotations/ctlwrite.h"

#include <algorithm>
#include <unordered_set>

#include "base/format.h"
#include "program/image.h"

namespace tolvane {

namespace {

std::string modesLine(const disassembly& d) {
    const std::string m = modesText(modesOf(d.opt));
    return "# the mode options of the run (-n, --infer, -j, -s); a run with other modes warns\n" +
           std::string(m.empty() ? "modes" : "modes   " + m) + "\n";
}

std::string declarationLine(const declaration& dc) {
    switch (dc.kind) {
    case 'o':
        return "origin  " + hex4(dc.addr) + "/" + hex4(dc.offset) + "\n";
    case 'c':
        return "code    " + hex4(dc.addr) + "\n";
    case 'd':
        return "data    " + hex4(dc.addr) + "\n";
    default:
        return std::string(dc.kind == 'w' ? "words   " : dc.kind == 'b' ? "bytes   " : "text    ") + hex4(dc.addr) +
               " " + std::to_string(dc.count) + "\n";
    }
}

// The data words that --infer found, as words shapes, where no shape of the
// control file covers them. A run of words of which any byte lies under a
// shape of the file is left out whole: a words line there would overlap that
// shape, and one for a part of the run would break its line in two. The run
// is found again by --infer when the file is read back.
std::string inferredWords(const disassembly& d) {
    const image& im = d.img;
    std::string out;
    const auto shaped = [&](std::size_t k) {
        return (d.ann.at(k) & annotations::SHAPES) || (k + 1 < im.programSize && d.ann.at(k + 1) & annotations::SHAPES);
    };
    for (std::size_t i = 0; i + 1 < im.programSize;) {
        if (!dataWordAt(d.inf, i) || findOffset(im, im.labels[i].addr) != long(i)) {
            ++i;
            continue;
        }
        std::size_t count = 1;
        bool free = !shaped(i);
        while (dataWordAt(d.inf, i + 2 * count) &&
               unsigned(im.labels[i + 2 * count].addr) == unsigned(im.labels[i].addr) + 2 * count) {
            free = free && !shaped(i + 2 * count);
            ++count;
        }
        if (free) {
            out += out.empty() ? "# data words that --infer found\n" : "";
            out += "words   " + hex4(im.labels[i].addr) + " " + std::to_string(count) + "\n";
        }
        i += 2 * count;
    }
    return out;
}

// What the runs of --trace found: the code they executed that nothing else
// reaches, and the words they added to the base, as code and offset lines.
// A line that `ctl` has already is left out (a word may not be settled twice).
std::string evidenceLines(const disassembly& d, const control* ctl) {
    const image& im = d.img;
    std::unordered_set<unsigned> code, settled;
    if (ctl)
        for (const controlLine& l : ctl->lines) {
            if (l.what == directive::code) code.insert(l.addr);
            if (l.what == directive::offset || l.what == directive::number) settled.insert(l.addr);
        }
    std::string out;
    const auto add = [&](directive what, word off) {
        const word addr = im.labels[off].addr;
        if (findOffset(im, addr) != long(off) || (what == directive::code ? code : settled).count(addr)) return;
        out += out.empty() ? "# what the runs of --trace found: code they executed, words they added to the base\n" : "";
        out += std::string(what == directive::code ? "code    " : "offset  ") + hex4(addr) + "\n";
    };
    for (word o : d.ev.codeStarts) add(directive::code, o);
    for (word o : d.ev.offsetWords) add(directive::offset, o);
    return out;
}

// The equ, offset and number lines of the file, in its order.
std::string wordLines(const control& ctl) {
    std::string out;
    for (const controlLine& l : ctl.lines) {
        if (l.what == directive::equ)
            out += "equ     " + hex4(l.addr) + " " + l.text + "\n";
        else if (l.what == directive::offset)
            out += "offset  " + hex4(l.addr) + "\n";
        else if (l.what == directive::number)
            out += "number  " + hex4(l.addr) + "\n";
    }
    return out;
}

// Every label that its address reaches (after an origin two offsets may
// carry one address; the lower one has it), inner labels aside: they are
// named after their instructions. `skip` leaves out a label.
template <class Skip>
std::string nameLines(const disassembly& d, Skip&& skip) {
    const image& im = d.img;
    std::string out;
    for (std::size_t i = 0; i < im.programSize; ++i) {
        const label& l = im.labels[i];
        if (l.kind == LABEL_NONE || l.dist) continue;
        if (findOffset(im, l.addr) != long(i)) continue;
        const std::string name(labelName(im, i));
        if (skip(l.addr, name)) continue;
        out += "name    " + hex4(l.addr) + " " + name + "\n";
    }
    return out;
}

// Blocks joined by one blank line each, the empty ones left out.
void addBlock(std::string& out, const std::string& block) {
    if (!block.empty()) out += "\n" + block;
}

}  // namespace

std::string writeControl(const disassembly& d, const control* ctl) {
    std::string out = "# tolvane control file of " + d.opt.sfile + "\n";
    out += "# Read it back with --ctl=FILE; rename labels, add comments, notes and shapes.\n";
    addBlock(out, modesLine(d));
    // Declarations in the order they acted: each uses the address map in force
    // when it is read, so the order is kept.
    std::string declarations;
    for (const declaration& dc : d.opt.declarations) declarations += declarationLine(dc);
    addBlock(out, declarations);
    addBlock(out, inferredWords(d));
    addBlock(out, evidenceLines(d, ctl));
    if (ctl) addBlock(out, wordLines(*ctl));
    addBlock(out, nameLines(d, [](word, const std::string&) { return false; }));
    if (ctl) {
        std::string texts;
        for (const controlLine& l : ctl->lines) {
            if (l.what != directive::comment && l.what != directive::note) continue;
            texts += std::string(l.what == directive::comment ? "comment " : "note    ") + hex4(l.addr);
            if (!l.text.empty()) texts += " " + l.text;
            texts += "\n";
        }
        addBlock(out, texts);
    }
    return out;
}

std::string rewriteControl(const disassembly& d, const control& ctl) {
    // The declarations of the command line: those in front of the file's.
    const std::size_t fromFile = std::size_t(
        std::count_if(ctl.lines.begin(), ctl.lines.end(), [](const controlLine& l) { return isDeclaration(l.what); }));
    const std::vector<declaration>& all = d.opt.declarations;
    const std::size_t fromCommand = all.size() - std::min(all.size(), fromFile);
    // Without an origin anywhere, a code or data declaration of the command
    // line at an address that the file declares too is overridden by the
    // file's (the last one wins), so it is left out.
    bool origins = std::any_of(ctl.lines.begin(), ctl.lines.end(),
                               [](const controlLine& l) { return l.what == directive::origin; });
    for (std::size_t k = 0; k < fromCommand; ++k) origins = origins || all[k].kind == 'o';
    std::unordered_set<unsigned> declared;
    for (const controlLine& l : ctl.lines)
        if (l.what == directive::code || l.what == directive::data) declared.insert(l.addr);
    std::string front;
    for (std::size_t k = 0; k < fromCommand; ++k) {
        const declaration& dc = all[k];
        if (!origins && (dc.kind == 'c' || dc.kind == 'd') && declared.count(dc.addr)) continue;
        front += declarationLine(dc);
    }
    // The file's lines as they are, the command line's declarations in front
    // of its first directive, the modes line brought up to date.
    const modeSet modes = modesOf(d.opt);
    std::string out;
    bool placed = false;
    std::size_t n = 0;
    for (std::size_t p = 0; p < ctl.source.size();) {
        const std::size_t e = std::min(ctl.source.find('\n', p), ctl.source.size());
        const std::string line = ctl.source.substr(p, e - p);
        p = e + 1;
        ++n;
        const std::size_t hash = line.find('#');
        const std::string body = line.substr(0, hash);
        const bool directive = body.find_first_not_of(" \t\v\f\r") != std::string::npos;
        if (directive && !placed) {
            out += front;
            placed = true;
        }
        if (ctl.hasModes && n == ctl.modesLine && ctl.modes != modes) {
            const std::string m = modesText(modes);
            out += m.empty() ? "modes" : "modes   " + m;
            if (hash != std::string::npos) out += "   " + line.substr(hash);
            out += "\n";
            continue;
        }
        out += line + "\n";
    }
    if (!placed) out += front;
    // What the file lacks.
    std::unordered_set<unsigned> namedAt;
    std::unordered_set<std::string> names;
    for (const controlLine& l : ctl.lines)
        if (l.what == directive::name || l.what == directive::equ) {
            if (l.what == directive::name) namedAt.insert(l.addr);
            names.insert(lowerAscii(l.text));
        }
    std::string added;
    if (!ctl.hasModes) addBlock(added, modesLine(d));
    addBlock(added, inferredWords(d));
    addBlock(added, evidenceLines(d, &ctl));
    addBlock(added, nameLines(d, [&](word addr, const std::string& name) {
                 return namedAt.count(addr) || names.count(lowerAscii(name));
             }));
    return out + added;
}

}  // namespace tolvane
