// Cross-references.
#include "xref.h"

#include <algorithm>
#include <cstring>

#include "annotate.h"
#include "decode.h"
#include "image.h"
#include "instset.h"

namespace tolvane {

namespace {

// Kinds of reference, in the order the comment lists them.
enum refKind : byte { CALLED, JUMPED, READ, WRITTEN, LOADED, USED, TABLE };
// Indexed by a reference's kind, so the strings must keep the order of refKind.
const char* const KIND_TEXT[] = {"called by", "jumped to by", "read by", "written by", "loaded by", "used by", "table"};

// One use of a labelled address. Both offsets count from the start of the program part; names are
// looked up only when the comment text is built.
struct reference {
    std::uint32_t target;  // offset of the label line the reference is listed at
    byte kind;
    std::uint32_t place;   // offset of the referring instruction or word
    byte inner;            // distance of an inner label from its instruction, or 0
};

// The kind of a word operand's reference, from the instruction's class and template.
byte operandKind(const instDef& inst) {
    if (inst.type == CLASS_CALL) return CALLED;
    if (inst.traits & INST_JP) return JUMPED;
    if (inst.type == CLASS_LOADWORD || !std::strcmp(inst.mnem, "LD")) {
        // The place of "(*)" in the template tells the direction: "(*),A" starts with it and
        // counts as written, "A,(*)" as read, and "HL,*" has none, so the address itself is
        // loaded.
        const char* paren = std::strstr(inst.args, "(*)");
        if (!paren) return LOADED;
        return paren == inst.args ? WRITTEN : READ;
    }
    return USED;
}

// Walks the program once to collect references and the nearest label of each offset, then sorts
// the references and turns them into one text per target.
struct finder {
    disassembly& d;
    image& im;
    std::vector<reference> refs;
    std::vector<std::uint32_t> lastLabel;  // per offset: nearest label line at or before it, or -1

    explicit finder(disassembly& dis) : d(dis), im(dis.img) {}

    // Reads through at(), which leaves the stream position alone, unlike the reads in
    // instruction().
    word wordAt(std::size_t off) const {
        return word(im.src.at(im.header85s + off) | (im.src.at(im.header85s + off + 1) << 8));
    }

    void refer(word target, byte kind, std::size_t place) {
        const long t = findOffset(im, target);
        // An address outside the program or without a label has no label line to carry a comment,
        // so the reference is dropped.
        if (t < 0 || im.labels[std::size_t(t)].type == LABEL_NONE) return;
        const byte dist = im.labels[std::size_t(t)].dist;
        // A label inside an instruction is listed at that instruction's first byte: offset 12 with
        // dist 1 gives target 11 and inner 1, later shown as "(+1)".
        refs.push_back({std::uint32_t(std::size_t(t) - dist), kind, std::uint32_t(place), dist});
    }

    // The references of the instruction at `at`; returns its length as the
    // listing writes it (shell inline forms included).
    std::size_t instruction(std::size_t at) {
        im.src.seek(im.header85s + at);
        const instDef* inst = findInst(d.tab, im.src);
        if (!inst) return 1;
        const int n = inst->bytes - inst->opbytes;
        word arg = 0;
        if (n == 1) arg = im.src.getFF();
        if (n == 2) arg = im.src.getWordFF();
        const std::size_t end = at + inst->bytes;
        if (inst->type == CLASS_CALL && !(inst->traits & INST_COMMA)) {
            // The word inline behind the call is the real target, and the stream already stands on
            // it once the operand is read. A three-byte call thus takes five bytes.
            if (const int index = isZSFunc(arg); index >= 0) {
                refer(im.src.getWordFF(), shellTargetKind(index) == LABEL_PROC ? CALLED : JUMPED, at);
                return inst->bytes + 2u;
            }
            // One inline byte follows this call, and no reference is recorded for it.
            if (arg == ROM_CALL_ENTRY) return inst->bytes + 1u;
        }
        if (inst->type == CLASS_R1)
            refer(relativeTarget(im, end, byte(arg)), JUMPED, at);
        else if (n == 2 && inst->type != CLASS_ZIX && inst->type != CLASS_ZBIT)
            refer(arg, operandKind(*inst), at);
        // Never returns 0, because run() advances by this length and would otherwise loop forever.
        return inst->bytes ? inst->bytes : 1u;
    }

    // The place's text: the nearest label line at or before it and the distance.
    std::string place(std::size_t off) const {
        const std::uint32_t l = lastLabel[off];
        // No label precedes this offset, so its address stands in, such as $8000.
        if (l == std::uint32_t(-1)) {
            char buf[5] = {'$'};
            putHex(buf + 1, im.labels[off].addr, 4);
            return std::string(buf, 5);
        }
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
            // Inner labels are passed over, since their references are listed at the instruction's
            // first byte.
            if (im.labels[i].type != LABEL_NONE && !im.labels[i].dist) last = std::uint32_t(i);
            lastLabel[i] = last;
            if (isCode(im, i)) {
                const std::size_t length = instruction(i);
                // The instruction's remaining bytes inherit its label; the test against n matters
                // when the last instruction runs past the program's end.
                for (std::size_t k = i + 1; k < i + length && k < n; ++k) lastLabel[k] = last;
                i += length;
            } else if (formsWord(d, i)) {
                if (wordIsAddress(d, i)) refer(wordAt(i), TABLE, i);
                lastLabel[i + 1] = last;
                i += 2;
            } else {
                ++i;
            }
        }
        // Grouping below needs equal targets adjacent and their kinds together. Stability keeps
        // places of one kind in program order.
        std::stable_sort(refs.begin(), refs.end(), [](const reference& a, const reference& b) {
            return a.target != b.target ? a.target < b.target : a.kind < b.kind;
        });
        auto& out = d.ann.xrefs;
        for (std::size_t k = 0; k < refs.size();) {
            const std::uint32_t target = refs[k].target;
            std::string text;
            // 255 matches no refKind, so the first reference always writes its heading.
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
                // A new kind opens a new group, giving for example "called by main, main+6; jumped
                // to by loop".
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
            // Entries are appended in ascending target order, one per target; nothing is cleared
            // first, so a second run would add them again.
            out.emplace_back(target, std::move(text));
        }
    }
};

}  // namespace

// Labels, their names and the code marks must be final before this call, because unlabelled
// targets are dropped and names are copied into the text. It also moves the image's stream
// position.
void findCrossReferences(disassembly& d) {
    finder f(d);
    f.run();
}

}  // namespace tolvane
