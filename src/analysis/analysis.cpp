// Code tracing and inner labels.
#include "analysis/analysis.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "analysis/baseswitch.h"
#include "analysis/codewalk.h"
#include "analysis/flowops.h"
#include "instructions/decode.h"

namespace tolvane {

namespace {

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
    // Offsets traced from without a label (the evidence of a run), and
    // those of them that began a run of their own.
    const std::vector<std::uint8_t>* seeded = nullptr;
    std::vector<word>* started = nullptr;
    // With --infer: whether the base is switched, and where the saved base
    // is kept, at the start of the runs that jumps reach.
    std::unordered_map<std::size_t, flow::baseSwitch> switchAt;
    std::vector<flow::opClass> classes;  // by instruction table line

    // Whether the program has a store into the base word anywhere (LD (nn),HL,
    // LD (nn),IX / IY, LD (nn),rr): without one the base is never switched.
    bool followsSwitch = false;

    explicit tracer(disassembly& dis) : d(dis), im(dis.img), followsSwitch(dis.opt.infer && storesBaseAnywhere()) {}

    bool storesBaseAnywhere() const {
        const programBytes program = im.program();
        const word base = im.plat->programAddress;
        const std::size_t n = std::min<std::size_t>(size(), program.size);
        // The high byte of the address is rare in code: look for it alone.
        for (const byte* p = program.data + 2; p < program.data + n;) {
            p = static_cast<const byte*>(std::memchr(p, base >> 8, std::size_t(program.data + n - p)));
            if (!p) break;
            const std::size_t k = std::size_t(p - program.data) - 2;  // the opcode's offset
            const byte op = program.at(k), before = k ? program.at(k - 1) : 0;
            if (program.at(k + 1) == (base & 0xFF) && (op == 0x22 || (before == 0xED && (op & 0xCF) == 0x43)))
                return true;
            ++p;
        }
        return false;
    }

    std::size_t size() const { return im.programSize; }

    void markCode(std::size_t from, std::size_t count) {
        for (std::size_t k = from; k < from + count && k < size(); ++k) im.codeMark[k] = 1;
    }

    // Labels `target` with `kind`. A start kind raised in front of `next`
    // (the offset behind the instruction) needs another scan.
    void labelTarget(word target, byte kind, std::size_t next) {
        const long o = raiseLabel(im, target, kind);
        if (o < 0 || !isStartKind(kind)) return;
        starts.insert(std::size_t(o));
        if (std::size_t(o) < next) newrun = true;
    }

    // A word operand counts as a program address when it is relocated, or,
    // without relocation mode, when it is no header address. With --infer a
    // ZShell program's plain word operands are fixed calculator addresses: it
    // reaches its own code only through the shell's forms and relative jumps.
    bool isProgramAddress(const decoded& di) const {
        return (!d.opt.reloc && !d.opt.infer && !isSymbol(d.sym, di.target, d.opt.symbolspan)) || di.relocated;
    }

    // With --infer: `LD (PROGRAM_ADDR),rr` puts another program's address
    // into the base word (a level calling into its engine); a store of the
    // saved base puts it back. In between, shell forms reach into the other
    // program.
    void followSwitch(flow::baseSwitch& sw, const decoded& di) {
        flow::opClass c{flow::K_CALL, 0, 0};  // shell forms and unmatched bytes forget the registers
        if (di.inst && !di.shell) {
            if (classes.empty()) classes.assign(d.tab.instructions.size(), flow::opClass{flow::K_UNCLASSIFIED, 0, 0});
            flow::opClass& k = classes[std::size_t(di.inst - d.tab.instructions.data())];
            if (k.kind == flow::K_UNCLASSIFIED) k = flow::classify(*di.inst);
            c = k;
        }
        sw.step(c, di, im.plat->programAddress);
    }

    // Traces one run from offset s; returns the offset where it stopped.
    // Follow: the program stores into the base word somewhere (followsSwitch);
    // the run without it is compiled without the switch.
    template <bool Follow>
    std::size_t traceRun(std::size_t s) {
        std::size_t pos = s;
        flow::baseSwitch sw;  // sw.switched: the base holds another program's address
        if (const auto it = Follow ? switchAt.find(s) : switchAt.end(); it != switchAt.end()) sw = it->second;
        // A jump passes the state on to its target; a call passes through it.
        auto passSwitch = [&](word target) {
            const long t = sw.known() ? findOffset(im, target) : -1;
            if (t < 0 || im.codeMark[std::size_t(t)]) return;
            if (const auto [it, added] = switchAt.emplace(std::size_t(t), sw); !added) it->second.join(sw);
        };
        for (;;) {
            // Stop before traced code and before declared data (a data
            // label, or a shape of a control file).
            if (im.codeMark[pos] || im.labels[pos].kind == LABEL_DATA || d.ann.has(pos, annotations::SHAPES)) break;
            // A jump traced earlier in this run (or another) that lands here
            // joins its state with the one falling through.
            if (Follow && pos != s && im.labels[pos].kind != LABEL_NONE && !switchAt.empty())
                if (const auto it = switchAt.find(pos); it != switchAt.end()) sw.join(it->second);
            const decoded di = decode(d.tab, im, pos);
            markCode(pos, di.length);
            pos += di.length;
            switch (di.from) {
            case targetFrom::RELATIVE:
                // Backward (or onto the offset behind the jump): a loop.
                if (const long t = findOffset(im, di.target); t >= 0) {
                    if (Follow) passSwitch(di.target);
                    labelTarget(di.target, std::size_t(t) <= pos ? byte(LABEL_LOOP) : di.targetKind, pos);
                }
                break;
            case targetFrom::OPERAND:
                if (isProgramAddress(di)) {
                    if (Follow && di.targetKind == LABEL_JUMP) passSwitch(di.target);
                    labelTarget(di.target, di.targetKind, pos);
                }
                break;
            case targetFrom::INLINE:
                if (Follow && sw.switched) {
                    // An offset into the other program: no target here.
                    if (d.inf.switchedCall.size() <= size()) d.inf.switchedCall.assign(size() + 1, 0);
                    d.inf.switchedCall[di.offset] = 1;
                    break;
                }
                if (Follow && di.targetKind == LABEL_JUMP) passSwitch(di.target);
                labelTarget(di.target, di.targetKind, pos);
                break;
            case targetFrom::NONE:
                break;
            }
            if (Follow) followSwitch(sw, di);
            // The run ends at the end of the program or behind a jump or return.
            if (pos >= size() || di.endsRun) break;
        }
        return pos;
    }

    void run() {
        const std::size_t n = size();
        const programBytes program = im.program();
        // Entry point: the byte behind the first zero byte, unless a declared
        // kind comes first.
        for (std::size_t pos = 0; pos < n && im.labels[pos].kind == LABEL_NONE;) {
            const byte b = program.at(pos);
            ++pos;
            if (b == 0) {
                if (pos < n && im.labels[pos].kind == LABEL_NONE) im.labels[pos].kind = LABEL_MAIN;
                break;
            }
        }
        // The evidence's offsets tested only when there is evidence (the run
        // without a trace pays nothing for it).
        if (seeded) {
            for (std::size_t i = 0; i < n; ++i)
                if (isStartKind(im.labels[i].kind) || (*seeded)[i]) starts.insert(i);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                if (isStartKind(im.labels[i].kind)) starts.insert(i);
        }
        // Scans: each visits, in ascending order, the offsets with a start
        // kind and no code mark, from the scan position on. A scan that raised
        // a kind behind its position is followed by another from offset 0.
        do {
            newrun = false;
            std::size_t pos = 0;
            for (long c; pos < n && (c = starts.next(pos)) >= 0 && std::size_t(c) < n;) {
                const std::size_t s = std::size_t(c);
                starts.erase(s);
                if (im.codeMark[s] || !(isStartKind(im.labels[s].kind) || (seeded && (*seeded)[s]))) {
                    pos = s + 1;
                    continue;
                }
                pos = followsSwitch ? traceRun<true>(s) : traceRun<false>(s);
                if (started && seeded && (*seeded)[s] && im.codeMark[s]) started->push_back(word(s));
            }
        } while (newrun);
    }
};

}  // namespace

void traceCode(disassembly& d) {
    tracer t(d);
    t.run();
}

void traceCodeFrom(disassembly& d, const std::vector<std::uint8_t>& seeds, std::vector<word>& started) {
    tracer t(d);
    if (seeds.size() < d.img.programSize) return;
    t.seeded = &seeds;
    t.started = &started;
    t.run();
    std::sort(started.begin(), started.end());
}

void findInnerLabels(disassembly& d) {
    image& im = d.img;
    const std::size_t n = im.programSize;
    // The instructions as walkCode steps through them; their lengths alone
    // say where the inner labels are.
    for (std::size_t i = 0; i < n;) {
        if (!im.codeMark[i]) {
            ++i;
            continue;
        }
        const std::size_t length = decodedLength(d.tab, im, i);
        for (std::size_t dist = 1; dist < length; ++dist) {
            const std::size_t t = i + dist;
            if (t < n && im.labels[t].kind != LABEL_NONE) {
                if (im.labels[i].kind == LABEL_NONE) im.labels[i].kind = LABEL_REF;
                im.labels[t].dist = byte(dist);
            }
        }
        i += length;
    }
}

}  // namespace tolvane
