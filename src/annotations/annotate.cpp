// A control file applied to one disassembly.
#include "annotations/annotate.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/codewalk.h"
#include "base/format.h"
#include "program/image.h"
#include "instructions/symtab.h"

namespace tolvane {

namespace {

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

void applyDeclarations(disassembly& d, const control& ctl, const relocTable& rt, std::ostream& warn) {
    image& im = d.img;
    // The program part as the listing shows it: an offset in the relocation
    // trailer of a Usgard program carries no listed byte either.
    const std::size_t programPart = d.opt.reloc ? programPartSize(im, rt) : im.programSize;
    for (const controlLine& l : ctl.lines) {
        switch (l.what) {
        case directive::origin:
            remapAddresses(im, l.addr, l.offset);
            d.opt.declarations.push_back({'o', l.addr, l.offset, 0});
            if (l.offset >= programPart)
                warning(warn, ctl, l, "offset " + hex4(l.offset) + " lies behind the program part; the origin does nothing");
            break;
        case directive::code:
        case directive::data:
            // Stored directly, as -c and -d store it: the last declaration wins.
            if (const long o = findOffset(im, word(l.addr)); o >= 0 && std::size_t(o) < programPart)
                im.labels[std::size_t(o)].kind = l.what == directive::code ? LABEL_JUMP : LABEL_DATA;
            else
                warning(warn, ctl, l, "no program byte has address " + hex4(l.addr) + "; the line does nothing");
            d.opt.declarations.push_back({l.what == directive::code ? 'c' : 'd', l.addr, 0, 0});
            break;
        case directive::words:
        case directive::bytes:
        case directive::text: {
            d.opt.declarations.push_back({l.what == directive::words ? 'w' : l.what == directive::bytes ? 'b' : 't',
                                          l.addr, 0, l.count});
            // The lowest offset of an address: one in the trailer means that
            // no byte of the program part carries it.
            const long o = findOffset(im, word(l.addr));
            if (o < 0 || std::size_t(o) >= programPart) {
                warning(warn, ctl, l, "no program byte has address " + hex4(l.addr) + "; the line does nothing");
                break;
            }
            const std::size_t width = itemWidth(l.what);
            std::size_t end = std::size_t(o) + std::size_t(l.count) * width;
            if (end > programPart) {
                warning(warn, ctl, l, std::string(directiveName(l.what)) + " " + hex4(l.addr) + " " +
                                          std::to_string(l.count) + " runs past the end of the program part");
                end = programPart;
            }
            auto& marks = d.ann.marks;
            if (marks.empty()) marks.assign(im.labels.size(), 0);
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
        const long o = findOffset(im, word(l.addr));
        if (o < 0) {
            warning(warn, ctl, l, "no program byte has address " + hex4(l.addr) + "; the line does nothing");
            continue;
        }
        if (ann.marks.empty()) ann.marks.assign(im.labels.size(), 0);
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

void defineEquates(disassembly& d, const control& ctl, std::ostream& warn) {
    std::vector<symbol> equates;
    for (const controlLine& l : ctl.lines) {
        if (l.what != directive::equ) continue;
        if (findOffset(d.img, l.addr) >= 0) {
            warning(warn, ctl, l, "a program byte has address " + hex4(l.addr) +
                                      "; equ names addresses outside the program, so the line does nothing");
            continue;
        }
        equates.push_back({l.addr, l.text});
        d.ann.equates.emplace_back(l.addr, l.text);
    }
    if (equates.empty()) return;
    // Greatest value first; of one value the control file's names come first.
    std::vector<symbol>& symbols = d.sym.symbols;
    symbols.insert(symbols.begin(), equates.begin(), equates.end());
    std::stable_sort(symbols.begin(), symbols.end(), [](const symbol& a, const symbol& b) { return a.value > b.value; });
}

namespace {

// The word operand that the instruction text writes as a label or a number:
// no shell form, relative jump, or indexed or bit form.
bool plainWordOperand(const decoded& di) {
    return di.inst && di.operandBytes == 2 && !di.shell && di.cls != CLASS_ZIX && di.cls != CLASS_ZBIT &&
           di.cls != CLASS_R1;
}

bool settlesWords(directive what) { return what == directive::offset || what == directive::number; }

}  // namespace

void applyWordForms(disassembly& d, const control& ctl, std::ostream& warn) {
    image& im = d.img;
    const std::size_t n = im.programSize;
    std::vector<const controlLine*> lines;
    for (const controlLine& l : ctl.lines)
        if (settlesWords(l.what)) lines.push_back(&l);
    if (lines.empty()) return;
    // The offset of each line, and per offset the last line that names it.
    constexpr std::size_t NONE = std::size_t(-1);
    std::vector<std::size_t> at(lines.size(), NONE);
    std::vector<std::uint32_t> last(n, std::uint32_t(-1));
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const long o = findOffset(im, word(lines[k]->addr));
        if (o < 0) {
            warning(warn, ctl, *lines[k], "no program byte has address " + hex4(lines[k]->addr) + "; the line does nothing");
            continue;
        }
        at[k] = std::size_t(o);
        last[std::size_t(o)] = std::uint32_t(k);
    }
    // The instruction that holds each named code byte.
    std::vector<std::size_t> start(lines.size(), NONE), operand(lines.size(), NONE);
    walkCode(d, [&](const decoded& s, bool) {
        for (std::size_t o = s.offset; o < s.offset + s.length && o < n; ++o) {
            const std::uint32_t k = last[o];
            if (k == std::uint32_t(-1)) continue;
            start[k] = s.offset;
            if (plainWordOperand(s) && (o == s.offset || o == s.offset + s.operandAt)) operand[k] = s.offset + s.operandAt;
        }
    });
    annotations& ann = d.ann;
    if (ann.wordForms.empty()) ann.wordForms.assign(n, annotations::WORD_AS_FOUND);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const controlLine& l = *lines[k];
        const std::size_t o = at[k];
        if (o == NONE || last[o] != k) continue;  // no byte there, or a later line names the byte
        std::size_t w = o;
        const bool data = start[k] == NONE;
        if (!data) {
            if (operand[k] == NONE) {
                warning(warn, ctl, l, "the instruction at " + hex4(im.labels[start[k]].addr) + " has no word operand at " +
                                          hex4(l.addr) + "; the line does nothing");
                continue;
            }
            w = operand[k];
        } else {
            // A data word: one that --infer found, one of a words shape, or
            // a new one-word words shape on plain data bytes.
            const std::uint8_t shape = ann.at(o) & annotations::SHAPES;
            std::string trouble;
            if (o + 1 >= n || isCode(im, o + 1))
                trouble = "the word at " + hex4(l.addr) + " runs into code or past the end of the program part";
            else if (shape == annotations::SHAPE_BYTES || shape == annotations::SHAPE_TEXT)
                trouble = hex4(l.addr) + " lies in a bytes or text shape";
            else if ((o && dataWordAt(d.inf, o - 1)) || (shape && !ann.has(o, annotations::WORD_START)))
                trouble = hex4(l.addr) + " is the second byte of a data word";
            else if (!shape && !dataWordAt(d.inf, o) &&
                     (dataWordAt(d.inf, o + 1) || (ann.at(o + 1) & annotations::SHAPES)))
                trouble = "the word at " + hex4(l.addr) + " runs into a shape or a data word";
            if (!trouble.empty()) {
                warning(warn, ctl, l, trouble + "; the line does nothing");
                continue;
            }
            if (!shape && !dataWordAt(d.inf, o)) {
                auto& marks = ann.marks;
                if (marks.empty()) marks.assign(im.labels.size(), 0);
                marks[o] |= annotations::SHAPE_WORDS | annotations::SHAPE_START | annotations::WORD_START;
                marks[o + 1] |= annotations::SHAPE_WORDS;
            }
        }
        if (l.what == directive::number) {
            ann.wordForms[w] = annotations::WORD_NUMBER;
            continue;
        }
        const word value = im.program().wordAt(w);
        if (findOffset(im, value) < 0) {
            warning(warn, ctl, l, "the word at " + hex4(im.labels[w].addr) + " holds $" + hex4(value) +
                                      ", which no program byte carries; it stays a number");
            ann.wordForms[w] = annotations::WORD_AS_FOUND;
            continue;
        }
        ann.wordForms[w] = annotations::WORD_OFFSET;
        if (data) ann.marks[w] |= annotations::WORD_ADDRESS;
        raiseLabel(im, value, LABEL_REF);
    }
}

void checkWordForms(const disassembly& d, const control& ctl, std::ostream& warn) {
    if (d.ann.wordForms.empty()) return;
    for (const controlLine& l : ctl.lines) {
        if (!settlesWords(l.what)) continue;
        const long o = findOffset(d.img, word(l.addr));
        if (o < 0 || isCode(d.img, std::size_t(o)) || d.ann.wordFormAt(std::size_t(o)) == annotations::WORD_AS_FOUND)
            continue;
        if (!isDataWord(d, std::size_t(o)))
            warning(warn, ctl, l, "a label stands on the second byte of the word at " + hex4(l.addr) +
                                      ", so it is written as bytes; the line does nothing");
    }
}

void checkRelocatedShapes(const disassembly& d, const control& ctl, std::ostream& warn) {
    const image& im = d.img;
    if (!d.opt.infer || !d.opt.reloc || d.ann.marks.empty()) return;
    // The shape lines by the offset where they start, the last one winning.
    std::unordered_map<std::size_t, const controlLine*> starts;
    for (const controlLine& l : ctl.lines)
        if (l.what == directive::words || l.what == directive::bytes || l.what == directive::text)
            if (const long o = findOffset(im, word(l.addr)); o >= 0) starts[std::size_t(o)] = &l;
    const auto shape = [&](std::size_t k) { return std::uint8_t(d.ann.at(k) & annotations::SHAPES); };
    // The shape of each byte, from its start; the data as the listing walks
    // it: a word where one is written, else a byte.
    std::vector<std::size_t> shapeStart(im.programSize, 0);
    for (std::size_t k = 0; k < im.programSize; ++k)
        shapeStart[k] = shape(k) && k > 0 && !(d.ann.at(k) & annotations::SHAPE_START) && shape(k) == shape(k - 1)
                            ? shapeStart[k - 1]
                            : k;
    for (std::size_t a = 0; a < im.programSize;) {
        const bool wordHere = !isCode(im, a) && isDataWord(d, a);
        const std::size_t step = wordHere ? 2 : 1;
        for (std::size_t r = a; r < a + step && r + 1 < im.programSize; ++r) {
            if (!isRelocated(im, r) || isCode(im, r) || (wordHere && r == a)) continue;
            const std::size_t at = shape(r) ? r : r + 1;
            if (!shape(at)) continue;
            const std::size_t start = shapeStart[at];
            const std::uint8_t kind = shape(at);
            const std::string what = "the relocated word at " + hex4(im.labels[r].addr) + " lies under the " +
                                     (kind == annotations::SHAPE_WORDS ? "words" :
                                      kind == annotations::SHAPE_BYTES ? "bytes" : "text") +
                                     " shape at " + hex4(im.labels[start].addr) +
                                     ", which writes it without &: a rebuild would not relocate it";
            if (const auto it = starts.find(start); it != starts.end())
                warning(warn, ctl, *it->second, what);
            else
                warn << "tolvane: warning: " << ctl.file << ": " << what << "\n";
        }
        a += step;
    }
}

bool wordIsAddress(const disassembly& d, std::size_t off) {
    const image& im = d.img;
    if (d.opt.reloc) return isRelocated(im, off);
    const word value = im.program().wordAt(off);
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
        if (d.ann.wordFormAt(off) == annotations::WORD_NUMBER || !wordIsAddress(d, off)) continue;
        d.ann.marks[off] |= annotations::WORD_ADDRESS;
        raiseLabel(im, im.program().wordAt(off), LABEL_REF);
    }
}

namespace {

// What a name says of its label: the names the tool gives (PROC_3, MAIN,
// P2_loop_0, DATA_4, P1_ins_0) name code or data; a name of the user's says
// nothing, unless the control file declares its address code or data.
enum class nameKind { any, code, data };

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool generatedCodeName(const std::string& n) {
    auto digitsFrom = [&](std::size_t p) {
        if (p >= n.size()) return false;
        for (std::size_t k = p; k < n.size(); ++k)
            if (!isDigit(n[k])) return false;
        return true;
    };
    if (n == "MAIN" || (n.rfind("PROC_", 0) == 0 && digitsFrom(5))) return true;
    // MAIN_3, MAIN_loop_3, MAIN_ins_3, P2_3, P2_loop_3, P2_ins_3
    std::size_t p = 0;
    if (n.rfind("MAIN", 0) == 0) {
        p = 4;
    } else if (n.size() > 1 && n[0] == 'P' && isDigit(n[1])) {
        p = 1;
        while (p < n.size() && isDigit(n[p])) ++p;
    } else {
        return false;
    }
    for (const char* tail : {"_loop_", "_ins_", "_"})
        if (n.compare(p, std::string(tail).size(), tail) == 0 && digitsFrom(p + std::string(tail).size())) return true;
    return false;
}

nameKind kindNamed(const controlLine& l, const std::unordered_map<unsigned, char>& declared) {
    if (const auto it = declared.find(unsigned(l.addr)); it != declared.end())
        return it->second == 'c' ? nameKind::code : nameKind::data;
    if (generatedCodeName(l.text)) return nameKind::code;
    if (l.text.rfind("DATA_", 0) == 0 && l.text.size() > 5 &&
        std::all_of(l.text.begin() + 5, l.text.end(), [](char c) { return isDigit(c); }))
        return nameKind::data;
    return nameKind::any;
}

// The name lines that reach a label of the kind they name, by offset; warns
// about the others, each once. When more than a quarter of the name lines
// (and at least STALE_MIN of them) fit no label, the file was made for
// another version of the program: one warning more says so, and none of
// its names is given, since those that fit do so by chance. A few lines
// that do not fit are a slip of the pen, not another version.
constexpr std::size_t STALE_MIN = 4;
std::unordered_map<std::size_t, const controlLine*> namedOffsets(const image& im, const control& ctl,
                                                                 std::ostream* warn) {
    std::unordered_map<std::size_t, const controlLine*> given;
    std::unordered_map<unsigned, char> declared;
    for (const controlLine& l : ctl.lines)
        if (l.what == directive::code || l.what == directive::data)
            declared[unsigned(l.addr)] = l.what == directive::code ? 'c' : 'd';
    std::vector<std::pair<const controlLine*, std::string>> misfits;
    std::size_t names = 0;
    for (const controlLine& l : ctl.lines) {
        if (l.what != directive::name) continue;
        ++names;
        const long o = findOffset(im, word(l.addr));
        if (o < 0) {
            misfits.emplace_back(&l, "no program byte has address " + hex4(l.addr) + "; the name is not used");
            continue;
        }
        const label& lb = im.labels[std::size_t(o)];
        if (lb.kind == LABEL_NONE) {
            misfits.emplace_back(&l, "no label at " + hex4(l.addr) + "; declare it with code or data to name it");
            continue;
        }
        if (lb.dist) {
            misfits.emplace_back(&l, hex4(l.addr) + " lies inside the instruction at " +
                                         hex4(im.labels[std::size_t(o) - lb.dist].addr) +
                                         ", so its label is named after that instruction; the name is not used");
            continue;
        }
        const nameKind want = kindNamed(l, declared);
        const bool code = isCode(im, std::size_t(o));
        if ((want == nameKind::code && !code) || (want == nameKind::data && code)) {
            misfits.emplace_back(&l, l.text + " names " + (code ? "data" : "code") + ", but the label at " +
                                         hex4(l.addr) + " is " + (code ? "code" : "data") +
                                         "; the name is not used");
            continue;
        }
        given.emplace(std::size_t(o), &l);
    }
    const bool stale = misfits.size() >= STALE_MIN && misfits.size() * 4 > names;
    if (stale) given.clear();  // the lines that fit do so by chance
    if (!warn) return given;
    for (const auto& [l, what] : misfits) warning(*warn, ctl, *l, what);
    if (stale)
        *warn << "tolvane: warning: " << ctl.file << ": " << misfits.size() << " of " << names
              << " name lines fit no label of this program: the control file seems to belong to another version "
                 "of the program, so none of its names is used; after an edit, tolvane-rebuild --write-ctl writes "
                 "the control file of the new program\n";
    return given;
}

}  // namespace

void giveNames(disassembly& d, const control& ctl, std::ostream& warn) {
    for (const auto& [off, l] : namedOffsets(d.img, ctl, &warn)) setLabelName(d.img, off, l->text);
}

void keepGivenNamesApart(disassembly& d, const control& ctl, std::ostream& warn) {
    image& im = d.img;
    const std::size_t n = im.programSize;
    const auto given = namedOffsets(im, ctl, nullptr);
    std::unordered_set<std::string> taken;  // given names and the names of equates, lower-cased
    for (const auto& [off, l] : given) taken.insert(lowerAscii(l->text));
    // Every equ name, also of a line that does nothing: the file holds it.
    for (const controlLine& l : ctl.lines)
        if (l.what == directive::equ) taken.insert(lowerAscii(l.text));
    if (taken.empty()) return;
    std::unordered_set<std::string> generated;
    for (std::size_t i = 0; i < n; ++i)
        if (im.labels[i].kind != LABEL_NONE && !im.labels[i].dist && !given.count(i))
            generated.insert(lowerAscii(labelName(im, i)));
    bool renamed = false;
    for (std::size_t i = 0; i < n; ++i) {
        const label& lb = im.labels[i];
        if (lb.kind == LABEL_NONE || lb.dist || given.count(i)) continue;
        const std::string name(labelName(im, i));
        if (!taken.count(lowerAscii(name))) continue;
        // The given name wins; this label takes the first free suffix.
        std::string fresh;
        for (unsigned k = 1;; ++k) {
            fresh = name + "_" + std::to_string(k);
            if (!taken.count(lowerAscii(fresh)) && !generated.count(lowerAscii(fresh))) break;
        }
        taken.insert(lowerAscii(fresh));
        const bool equate = std::any_of(ctl.lines.begin(), ctl.lines.end(), [&](const controlLine& l) {
            return l.what == directive::equ && lowerAscii(l.text) == lowerAscii(name);
        });
        warn << "tolvane: warning: " << ctl.file << ": the name " << name
             << (equate ? " names an equ" : " is given to another label") << ", so the label at " << hex4(lb.addr)
             << " is called " << fresh << "\n";
        setLabelName(im, i, fresh);
        renamed = true;
    }
    if (!renamed) return;
    // Inner labels are named after their instructions.
    for (std::size_t i = 0; i < n; ++i) {
        const label& lb = im.labels[i];
        if (lb.kind == LABEL_NONE || !lb.dist) continue;
        std::string name(labelName(im, i - lb.dist));
        name += '+';
        name += std::to_string(lb.dist);
        setLabelName(im, i, name);
    }
}

}  // namespace tolvane
