// Cross-references.
#include "annotations/xref.h"

#include <algorithm>
#include <cstring>

#include "annotations/annotate.h"
#include "instructions/decode.h"
#include "base/format.h"
#include "program/image.h"
#include "instructions/instset.h"

namespace tolvane {

namespace {

// Kinds of reference, in the order the comment lists them.
enum refKind : byte { CALLED, JUMPED, READ, WRITTEN, LOADED, USED, TABLE };
const char* const KIND_TEXT[] = {"called by", "jumped to by", "read by", "written by", "loaded by", "used by", "table"};

struct reference {
    std::uint32_t target;  // offset of the label line the reference is listed at
    byte kind;
    std::uint32_t place;   // offset of the referring instruction or word
    byte inner;            // distance of an inner label from its instruction, or 0
};

// The kind of a word operand's reference, from the instruction's class and template.
byte operandKind(const instDef& inst) {
    if (inst.cls == CLASS_CALL) return CALLED;
    if (inst.traits & INST_JP) return JUMPED;
    if (inst.cls == CLASS_LOADWORD || !std::strcmp(inst.mnem, "LD")) {
        const char* paren = std::strstr(inst.args, "(*)");
        if (!paren) return LOADED;
        return paren == inst.args ? WRITTEN : READ;
    }
    return USED;
}

struct finder {
    const disassembly& d;
    const image& im;
    std::vector<reference> refs;
    std::vector<std::uint32_t> lastLabel;  // per offset: nearest label line at or before it, or -1
    std::vector<annotations::text> xrefs;

    explicit finder(const disassembly& dis) : d(dis), im(dis.img) {}

    void refer(word target, byte kind, std::size_t place) {
        const long t = findOffset(im, target);
        if (t < 0 || im.labels[std::size_t(t)].kind == LABEL_NONE) return;
        const byte dist = im.labels[std::size_t(t)].dist;
        refs.push_back({std::uint32_t(std::size_t(t) - dist), kind, std::uint32_t(place), dist});
    }

    // The references of the instruction at `at`, as its text writes them;
    // returns its length.
    std::size_t instruction(std::size_t at) {
        const decoded di = decode(d.tab, im, at);
        if (di.shell) {
            if (di.from == targetFrom::INLINE) refer(di.target, di.targetKind == LABEL_PROC ? CALLED : JUMPED, at);
        } else if (di.cls == CLASS_R1) {
            refer(di.target, JUMPED, at);
        } else if (di.inst && di.operandBytes == 2 && di.cls != CLASS_ZIX && di.cls != CLASS_ZBIT &&
                   d.ann.wordFormAt(at + di.operandAt) != annotations::WORD_NUMBER) {
            refer(di.operand, operandKind(*di.inst), at);
        }
        return di.length;
    }

    // The place's text: the nearest label line at or before it and the distance.
    std::string place(std::size_t off) const {
        const std::uint32_t l = lastLabel[off];
        if (l == std::uint32_t(-1)) return hexText(im.labels[off].addr, 4, "$");
        std::string s(labelName(im, l));
        if (off > l) {
            s += '+';
            s += std::to_string(off - l);
        }
        return s;
    }

    void run() {
        const std::size_t n = im.programSize;
        lastLabel.assign(n, std::uint32_t(-1));
        std::uint32_t last = std::uint32_t(-1);
        for (std::size_t i = 0; i < n;) {
            if (im.labels[i].kind != LABEL_NONE && !im.labels[i].dist) last = std::uint32_t(i);
            lastLabel[i] = last;
            if (isCode(im, i)) {
                const std::size_t length = instruction(i);
                for (std::size_t k = i + 1; k < i + length && k < n; ++k) lastLabel[k] = last;
                i += length;
            } else if (isDataWord(d, i)) {
                if ((dataWordAt(d.inf, i) || d.ann.has(i, annotations::WORD_ADDRESS)) &&
                    d.ann.wordFormAt(i) != annotations::WORD_NUMBER)
                    refer(im.program().wordAt(i), TABLE, i);
                lastLabel[i + 1] = last;
                i += 2;
            } else {
                ++i;
            }
        }
        std::stable_sort(refs.begin(), refs.end(), [](const reference& a, const reference& b) {
            return a.target != b.target ? a.target < b.target : a.kind < b.kind;
        });
        auto& out = xrefs;
        for (std::size_t k = 0; k < refs.size();) {
            const std::uint32_t target = refs[k].target;
            std::string text;
            byte kind = 255;
            std::string previous;
            for (; k < refs.size() && refs[k].target == target; ++k) {
                const reference& r = refs[k];
                std::string p = place(r.place);
                if (r.inner) {
                    p += " (+";
                    p += std::to_string(r.inner);
                    p += ')';
                }
                if (r.kind != kind) {
                    if (!text.empty()) text += "; ";
                    text += KIND_TEXT[r.kind];
                    text += " ";
                    kind = r.kind;
                } else if (p == previous) {
                    continue;  // one place, one mention
                } else {
                    text += ", ";
                }
                text += p;
                previous = p;
            }
            out.emplace_back(target, std::move(text));
        }
    }
};

}  // namespace

void findCrossReferences(disassembly& d) {
    finder f(d);
    f.run();
    d.ann.xrefs = std::move(f.xrefs);
}

}  // namespace tolvane
