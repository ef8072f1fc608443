// Code tracing, inner labels and label naming.
#include "analysis.h"

#include <cstring>

#include "decode.h"
#include "image.h"
#include "instset.h"
#include "symtab.h"

namespace tolvane {

namespace {

bool isStartKind(byte kind) { return kind >= LABEL_JUMP && kind <= LABEL_MAIN; }

// The offsets from which a run may start, in ascending order: a two-level
// bitmap with "next at or after" in a few word operations. Offsets leave the
// set lazily: a visit drops an offset that no longer qualifies.
class offsetSet {
public:
    offsetSet() : bits_(1024, 0), summary_(16, 0) {}
    void insert(std::size_t o) {
        bits_[o >> 6] |= std::uint64_t(1) << (o & 63);
        summary_[o >> 12] |= std::uint64_t(1) << ((o >> 6) & 63);
    }
    void erase(std::size_t o) {
        bits_[o >> 6] &= ~(std::uint64_t(1) << (o & 63));
        if (!bits_[o >> 6]) summary_[o >> 12] &= ~(std::uint64_t(1) << ((o >> 6) & 63));
    }
    // Smallest member at or after `o`, or -1.
    long next(std::size_t o) const {
        if (o >= 65536) return -1;
        std::size_t w = o >> 6;
        std::uint64_t m = bits_[w] & (~std::uint64_t(0) << (o & 63));
        if (m) return long((w << 6) | std::size_t(__builtin_ctzll(m)));
        // Following words of the same summary word, then following summary words.
        std::size_t s = w >> 6;
        std::uint64_t sm = (w & 63) == 63 ? 0 : summary_[s] & (~std::uint64_t(0) << ((w & 63) + 1));
        while (!sm) {
            if (++s >= summary_.size()) return -1;
            sm = summary_[s];
        }
        w = (s << 6) | std::size_t(__builtin_ctzll(sm));
        return long((w << 6) | std::size_t(__builtin_ctzll(bits_[w])));
    }

private:
    std::vector<std::uint64_t> bits_;
    std::vector<std::uint64_t> summary_;
};

struct tracer {
    disassembly& d;
    image& im;
    offsetSet starts;
    bool newrun = false;

    explicit tracer(disassembly& dis) : d(dis), im(dis.img) {}

    std::size_t size() const { return im.programSize; }

    void markCode(std::size_t from, std::size_t count) {
        for (std::size_t k = from; k < from + count && k < size(); ++k) im.blocks[k] = 1;
    }

    // Labels `target` with `kind`; the rescan rule compares the labelled
    // offset with `pos` when `rescan` is set.
    void labelTarget(word target, byte kind, std::size_t pos, bool rescan) {
        const long o = raiseLabel(im, target, kind);
        if (o < 0) return;
        if (isStartKind(kind)) starts.insert(std::size_t(o));
        if (rescan && std::size_t(o) < pos) newrun = true;
    }

    // A word operand counts as a program address when it is relocated, or,
    // without relocation mode, when it is no header address.
    bool isProgramAddress(word w, std::size_t at, const instDef& inst) const {
        return (!d.opt.reloc && !isSymbol(d.sym, w, d.opt.symbolspan)) || hasReloc(im, at, inst);
    }

    // Traces one run from offset s; returns the offset where it stopped.
    std::size_t traceRun(std::size_t s) {
        std::size_t pos = s;
        bool blockend = false;
        for (;;) {
            // 2: stop before traced code and before declared data (a data
            // label, or a shape of a control file).
            if (im.blocks[pos] || im.labels[pos].type == LABEL_DATA || d.ann.has(pos, annotations::SHAPES)) break;
            // 3: the instruction's bytes become code.
            im.src.seek(im.header85s + pos);
            const instDef* inst = findInst(d.tab, im.src);
            const std::size_t at = pos;
            markCode(at, inst->bytes);
            pos += inst->bytes;
            // 4: the action of its class.
            switch (inst->type) {
            case CLASS_R1: {
                const byte disp = im.src.getFF();
                const word target = relativeTarget(im, pos, disp);
                const long t = findOffset(im, target);
                if (t >= 0) labelTarget(target, std::size_t(t) <= pos ? LABEL_LOOP : LABEL_JUMP, pos, true);
                if ((inst->traits & (INST_JR | INST_COMMA)) == INST_JR) blockend = true;
                break;
            }
            case CLASS_CALL: {
                const word w = im.src.getWordFF();
                const bool unconditional = !(inst->traits & INST_COMMA);
                if (const int index = unconditional ? isZSFunc(w) : -1; index >= 0) {
                    labelTarget(im.src.getWordFF(), shellTargetKind(index), pos, true);
                    markCode(pos, 2);
                    pos += 2;
                    if (index == JUMP_FUNC) blockend = true;
                } else if (unconditional && w == ROM_CALL_ENTRY) {
                    markCode(pos, 1);
                    pos += 1;
                } else if (isProgramAddress(w, at, *inst)) {
                    labelTarget(w, LABEL_PROC, pos, true);
                }
                break;
            }
            case CLASS_END:
                blockend = true;
                if ((inst->traits & INST_JP) && inst->args[0] != '(') {
                    const word w = im.src.getWordFF();
                    if (isProgramAddress(w, at, *inst)) labelTarget(w, LABEL_JUMP, pos, true);
                }
                break;
            case CLASS_JUMP: {
                const word w = im.src.getWordFF();
                if (isProgramAddress(w, at, *inst)) labelTarget(w, LABEL_JUMP, pos, true);
                break;
            }
            case CLASS_LOADWORD: {
                const word w = im.src.getWordFF();
                if (isProgramAddress(w, at, *inst)) labelTarget(w, LABEL_REF, pos, false);
                break;
            }
            default:
                break;
            }
            // 6: the run ends at the end of the program or behind a jump or return.
            if (pos >= size() || blockend) break;
        }
        return pos;
    }

    void run() {
        const std::size_t n = size();
        // Entry point: the byte behind the first zero byte, unless a declared
        // kind comes first.
        for (std::size_t pos = 0; pos < n && im.labels[pos].type == LABEL_NONE;) {
            const byte b = im.src.at(im.header85s + pos);
            ++pos;
            if (b == 0) {
                if (pos < n && im.labels[pos].type == LABEL_NONE) im.labels[pos].type = LABEL_MAIN;
                break;
            }
        }
        for (std::size_t i = 0; i < n; ++i)
            if (isStartKind(im.labels[i].type)) starts.insert(i);
        // Scans: each visits, in ascending order, the offsets with a start
        // kind and no code mark, from the scan position on. A scan that raised
        // a kind behind its position is followed by another from offset 0.
        do {
            newrun = false;
            std::size_t pos = 0;
            for (long c; pos < n && (c = starts.next(pos)) >= 0 && std::size_t(c) < n;) {
                const std::size_t s = std::size_t(c);
                starts.erase(s);
                if (im.blocks[s] || !isStartKind(im.labels[s].type)) {
                    pos = s + 1;
                    continue;
                }
                pos = traceRun(s);
            }
        } while (newrun);
    }
};

}  // namespace

void phase1(disassembly& d) {
    tracer t(d);
    t.run();
}

void phase2(disassembly& d) {
    image& im = d.img;
    const std::size_t n = im.programSize;
    std::size_t i = 0;
    while (i < n) {
        if (!im.blocks[i]) {
            ++i;
            continue;
        }
        // Walk the code stretch instruction by instruction from its first offset.
        while (i < n && im.blocks[i]) {
            im.src.seek(im.header85s + i);
            const instDef* inst = findInst(d.tab, im.src);
            std::size_t length = inst->bytes;
            if ((inst->traits & (INST_CALL_NAME | INST_COMMA)) == INST_CALL_NAME && inst->args[0] != '(') {
                const word literal = im.src.getWordFF();
                if (isZSFunc(literal) >= 0)
                    length = 5;
                else if (literal == ROM_CALL_ENTRY)
                    length = 4;
            }
            for (std::size_t dist = 1; dist < length; ++dist) {
                const std::size_t t = i + dist;
                if (t < n && im.labels[t].type != LABEL_NONE) {
                    if (im.labels[i].type == LABEL_NONE) im.labels[i].type = LABEL_REF;
                    im.labels[t].dist = byte(dist);
                }
            }
            i += length;
        }
    }
}

void phase3(disassembly& d) {
    image& im = d.img;
    const std::size_t n = im.programSize;
    // Room for every name at once: no generated name is longer than 21
    // characters (P65535_loop_65535, or a name and a distance), so the pool
    // is never copied while it grows.
    std::size_t labelled = 0;
    for (std::size_t i = 0; i < n; ++i) labelled += im.labels[i].type != LABEL_NONE;
    im.names.reserve(im.names.size() + labelled * 22);
    unsigned proc = 0, jumps = 0, loops = 0, ins = 0, data = 0;
    char name[32];
    auto text = [&name](const char* s, char* p) {
        while (*s) *p++ = *s++;
        return p;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const label& l = im.labels[i];
        if (l.type == LABEL_NONE) continue;
        char* p = name;
        if (l.dist) {
            // An inner label is named after the instruction that contains it.
            const std::string_view base = labelName(im, i - l.dist);
            p = std::copy(base.begin(), base.end(), p);
            *p++ = '+';
            p = putDecimal(p, l.dist);
        } else {
            // Inside a procedure the prefix is P and its number, before the first one MAIN.
            auto prefixed = [&](const char* kind, unsigned count) {
                p = proc ? putDecimal(text("P", p), proc) : text("MAIN", p);
                p = putDecimal(text(kind, p), count);
            };
            switch (l.type) {
            case LABEL_REF:
            case LABEL_DATA:
                if (im.blocks[i])
                    prefixed("_ins_", ins++);
                else
                    p = putDecimal(text("DATA_", p), data++);
                break;
            case LABEL_JUMP:
                prefixed("_", jumps++);
                break;
            case LABEL_LOOP:
                prefixed("_loop_", loops++);
                break;
            case LABEL_PROC:
                ins = loops = jumps = 0;
                ++proc;
                p = putDecimal(text("PROC_", p), proc);
                break;
            case LABEL_MAIN:
                p = text("MAIN", p);
                break;
            default:
                // Kinds 2 and 3 are never given; a name keeps the listing valid.
                p = putDecimal(text("DATA_", p), data++);
                break;
            }
        }
        setLabelName(im, i, std::string_view(name, std::size_t(p - name)));
    }
}

}  // namespace tolvane
