// A control file applied to one disassembly.
#include "annotate.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "image.h"
#include "symtab.h"

namespace tolvane {

namespace {

std::string hex4(unsigned v) {
    char buf[4];
    putHex(buf, v, 4);
    return std::string(buf, 4);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = toLowerAscii(c);
    return out;
}

void warning(std::ostream& warn, const control& ctl, const controlLine& l, const std::string& what) {
    warn << "tolvane: warning: " << ctl.file << ":" << l.line << ": " << what << "\n";
}

std::uint8_t shapeMark(directive what) {
    switch (what) {
    case directive::words:
        return annotations::SHAPE_WORDS;
    case directive::bytes:
        return annotations::SHAPE_BYTES;
    default:
        return annotations::SHAPE_TEXT;
    }
}

}  // namespace

void applyDeclarations(disassembly& d, const control& ctl, std::ostream& warn) {
    image& im = d.img;
    for (const controlLine& l : ctl.lines) {
        switch (l.what) {
        case directive::origin:
            remapAddresses(im, l.addr, l.offset);
            d.opt.declarations.push_back({'o', l.addr, l.offset, 0});
            if (l.offset >= im.programSize)
                warning(warn, ctl, l, "offset " + hex4(l.offset) + " lies behind the program part; the origin does nothing");
            break;
        case directive::code:
        case directive::data:
            // Stored directly, as -c and -d store it: the last declaration wins.
            if (label* lb = findLabel(im, l.addr))
                lb->type = l.what == directive::code ? LABEL_JUMP : LABEL_DATA;
            else
                warning(warn, ctl, l, "no program byte has address " + hex4(l.addr) + "; the line does nothing");
            d.opt.declarations.push_back({l.what == directive::code ? 'c' : 'd', l.addr, 0, 0});
            break;
        case directive::words:
        case directive::bytes:
        case directive::text: {
            d.opt.declarations.push_back({l.what == directive::words ? 'w' : l.what == directive::bytes ? 'b' : 't',
                                          l.addr, 0, l.count});
            const long o = findOffset(im, l.addr);
            if (o < 0) {
                warning(warn, ctl, l, "no program byte has address " + hex4(l.addr) + "; the line does nothing");
                break;
            }
            const std::size_t width = itemWidth(l.what);
            std::size_t end = std::size_t(o) + std::size_t(l.count) * width;
            if (end > im.mapSize) {
                warning(warn, ctl, l, std::string(directiveName(l.what)) + " " + hex4(l.addr) + " " +
                                          std::to_string(l.count) + " runs past the end of the program part");
                end = im.mapSize;
            }
            auto& marks = d.ann.marks;
            if (marks.empty()) marks.assign(im.mapSize, 0);
            const std::uint8_t kind = shapeMark(l.what);
            for (std::size_t k = std::size_t(o); k < end; ++k) {
                marks[k] = std::uint8_t((marks[k] & ~(annotations::SHAPES | annotations::SHAPE_START |
                                                      annotations::WORD_START)) |
                                        kind);
                if (width == 2 && (k - std::size_t(o)) % 2 == 0 && k + 1 < end) marks[k] |= annotations::WORD_START;
            }
            if (std::size_t(o) < end) marks[std::size_t(o)] |= annotations::SHAPE_START;
            break;
        }
        default:
            break;
        }
    }
}

void placeComments(disassembly& d, const control& ctl, std::ostream& warn) {
    image& im = d.img;
    annotations& ann = d.ann;
    for (const controlLine& l : ctl.lines) {
        if (l.what != directive::comment && l.what != directive::note) continue;
        const long o = findOffset(im, l.addr);
        if (o < 0) {
            warning(warn, ctl, l, "no program byte has address " + hex4(l.addr) + "; the line does nothing");
            continue;
        }
        if (ann.marks.empty()) ann.marks.assign(im.mapSize, 0);
        const bool comment = l.what == directive::comment;
        ann.marks[std::size_t(o)] |= comment ? annotations::COMMENT : annotations::NOTE;
        (comment ? ann.comments : ann.notes).emplace_back(std::uint32_t(o), l.text);
    }
    // Offset order; the lines of one offset keep their file order.
    const auto byOffset = [](const annotations::text& a, const annotations::text& b) { return a.first < b.first; };
    std::stable_sort(ann.comments.begin(), ann.comments.end(), byOffset);
    std::stable_sort(ann.notes.begin(), ann.notes.end(), byOffset);
    // Two addresses of one offset (possible after an origin) may each bring a
    // note; the first in file order is kept.
    ann.notes.erase(std::unique(ann.notes.begin(), ann.notes.end(),
                                [](const annotations::text& a, const annotations::text& b) { return a.first == b.first; }),
                    ann.notes.end());
}

bool isRelocatedWord(const image& im, std::size_t off) {
    return im.relCnt != 0 && off <= 0xFFFF && ((im.relocBits[off >> 6] >> (off & 63)) & 1);
}

bool wordIsAddress(disassembly& d, std::size_t off) {
    image& im = d.img;
    if (d.opt.reloc) return isRelocatedWord(im, off);
    const word value = word(im.src.at(im.header85s + off) | (im.src.at(im.header85s + off + 1) << 8));
    return !isSymbol(d.sym, value, d.opt.symbolspan) && findOffset(im, value) >= 0;
}

bool formsWord(const disassembly& d, std::size_t a) {
    const image& im = d.img;
    const annotations& ann = d.ann;
    return ann.has(a, annotations::WORD_START) && a + 1 < im.programSize && !isCode(im, a) && !isCode(im, a + 1) &&
           kindAt(im, a + 1) == LABEL_NONE && !ann.breaksBefore(a + 1) &&
           unsigned(im.labels[a + 1].addr) == unsigned(im.labels[a].addr) + 1;
}

void labelWordTargets(disassembly& d) {
    image& im = d.img;
    for (std::size_t off = 0; off + 1 < im.programSize; ++off) {
        if (!d.ann.has(off, annotations::WORD_START) || isCode(im, off) || isCode(im, off + 1)) continue;
        if (!wordIsAddress(d, off)) continue;
        const word value = word(im.src.at(im.header85s + off) | (im.src.at(im.header85s + off + 1) << 8));
        addLabel(im, value, LABEL_REF);
    }
}

void applyNames(disassembly& d, const control& ctl, std::ostream& warn) {
    image& im = d.img;
    const std::size_t n = im.programSize;
    // The given names by offset.
    std::unordered_map<std::size_t, const controlLine*> given;
    std::unordered_set<std::string> taken;  // given names, lower-cased
    for (const controlLine& l : ctl.lines) {
        if (l.what != directive::name) continue;
        const long o = findOffset(im, l.addr);
        if (o < 0) {
            warning(warn, ctl, l, "no program byte has address " + hex4(l.addr) + "; the name is not used");
            continue;
        }
        const label& lb = im.labels[std::size_t(o)];
        if (lb.type == LABEL_NONE) {
            warning(warn, ctl, l, "no label at " + hex4(l.addr) + "; declare it with code or data to name it");
            continue;
        }
        if (lb.dist) {
            warning(warn, ctl, l, hex4(l.addr) + " lies inside the instruction at " +
                                      hex4(im.labels[std::size_t(o) - lb.dist].addr) + " and is written " +
                                      std::string(labelName(im, std::size_t(o))) + "; the name is not used");
            continue;
        }
        if (given.emplace(std::size_t(o), &l).second) taken.insert(lower(l.text));
    }
    if (given.empty()) return;
    // Generated names, to keep the renamed ones apart from them.
    std::unordered_set<std::string> generated;
    for (std::size_t i = 0; i < n; ++i)
        if (im.labels[i].type != LABEL_NONE && !im.labels[i].dist) generated.insert(lower(labelName(im, i)));
    for (std::size_t i = 0; i < n; ++i) {
        const label& lb = im.labels[i];
        if (lb.type == LABEL_NONE || lb.dist) continue;
        if (const auto it = given.find(i); it != given.end()) {
            setLabelName(im, i, it->second->text);
            continue;
        }
        const std::string name(labelName(im, i));
        if (!taken.count(lower(name))) continue;
        // The given name wins; this label takes the first free suffix.
        std::string fresh;
        for (unsigned k = 1;; ++k) {
            fresh = name + "_" + std::to_string(k);
            if (!taken.count(lower(fresh)) && !generated.count(lower(fresh))) break;
        }
        taken.insert(lower(fresh));
        warn << "tolvane: warning: " << ctl.file << ": the name " << name << " is given to another label, so the label at "
             << hex4(lb.addr) << " is called " << fresh << "\n";
        setLabelName(im, i, fresh);
    }
    // Inner labels are named after their instructions.
    for (std::size_t i = 0; i < n; ++i) {
        const label& lb = im.labels[i];
        if (lb.type == LABEL_NONE || !lb.dist) continue;
        setLabelName(im, i, std::string(labelName(im, i - lb.dist)) + "+" + std::to_string(lb.dist));
    }
}

}  // namespace tolvane
