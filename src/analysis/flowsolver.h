// The solver of the offset flow: it lists the traced instructions, walks
// them procedure by procedure with the state of the flow, keeps the states
// left at jump targets and the summaries of the procedures, and runs rounds
// until neither grows. What it finds: the offset operands (marked in the
// inference), and the tables of offsets and jump vectors still to be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "analysis/floweffect.h"
#include "analysis/flowops.h"
#include "analysis/flowvalue.h"
#include "analysis/offsetflow.h"
#include "analysis/offsettables.h"
#include "disassembly/disassembly.h"

namespace tolvane::flow {

// What a procedure does with its entry registers.
struct summary {
    byte toBase = 0;                 // entry pairs added to the base
    byte toCode = 0;                 // entry pairs whose value becomes code (stored over a CALL's operand)
    std::array<byte, PAIRS> with{};  // with[p]: entry pairs added to entry pair p
};

class offsetSolver final : public flowEvents {
public:
    explicit offsetSolver(disassembly& dis);

    // Lists the traced instructions (visiting each with `also`, when given)
    // and runs the flow over them. Marks the offset operands and labels
    // their targets.
    void solve(codeVisitor* also);

    std::vector<flowOp> ops;             // the traced instructions in ascending order
    std::vector<std::uint8_t> tables;    // per offset: 1 a table of offsets starts, 2 its sum is jumped to,
                                         // 4 a table of records whose relocated word is jumped to
    std::vector<word> vectors;           // offsets that computed jumps land on
    bool tabled = false;                 // a table of offsets is marked
    std::unordered_map<word, tableShape> shapes;  // tables of records other than plain words

    // Index of the instruction that starts at `off`, or -1.
    long indexOf(std::size_t off) const;

    // flowEvents
    void meet(const flowState& st, const val& a, const val& b) override;
    val elementOf(const val& p) const override;
    word constantAt(word site) const override { return wordAtOffset(site); }
    void passTo(const flowState& st, word k) override;
    void jumpTo(const flowState& st, word k) override;
    void computedJump(const val& v) override;
    void codeHanded(const flowState& st, const val& v) override;
    void storeCell(word addr, const val& v) override;
    val loadCell(word addr) override;
    void copied(const val& to, const val& from) override;
    bool copyAt(const val& v) const override;

    std::vector<word> handed;  // offsets of the routines handed to the shell

private:
    disassembly& d;
    image& im;
    const std::size_t n;
    std::vector<opClass> classes;  // by instruction table line
    std::unordered_map<word, std::uint32_t> pending;  // instruction (F_PENDING) -> its state in `pool`
    std::vector<flowState> pool;
    std::vector<word> entries;       // the entry instructions, ascending
    std::vector<word> entryNo;       // per instruction: its entry's number
    std::vector<summary> summaries;  // by entry number
    // What the program stores in each RAM word, joined over every store
    // (`loaded`: a load has read it in this run).
    struct cell {
        val v{};
        bool loaded = false;
    };
    std::unordered_map<word, cell> cells;
    // The program bytes that LDIR copies to each RAM address: the pointer
    // into the program they were copied from, joined over every copy.
    std::unordered_map<word, val> copies;
    bool changed = false;
    bool codeGrew = false;  // a summary's toCode grew in this round
    // Without the base: the constants of the pointers that loops carry back
    // to their heads, and of the relocated pointers a word jumped to was
    // read through, in this round (a keyed table of handler addresses).
    static constexpr std::size_t MAX_LOOPED = 64;
    std::vector<word> looped, searched;
    // Whether the code ever loads the base, and whether it has a computed
    // jump (JP (rr), or a RET behind a PUSH of the same run): without
    // either the flow has nothing to find.
    bool loadsBase = false, jumpsComputed = false;
    bool handsCode = false;  // a call hands the shell a routine's address
    bool marked = false;  // an offset operand is marked
    std::size_t at = 0;   // index of the instruction being walked
    // The procedures are walked from the last to the first, each from its
    // entry on: a called procedure usually lies behind its callers, so its
    // summary is ready when they are walked.
    std::vector<word> segments;  // first instruction of each stretch: 0 and every entry
    std::size_t segment = 0;     // the stretch being walked

    const word endAddress;  // the address just past the last byte

    word wordAtOffset(std::size_t off) const { return im.program().wordAt(off); }
    bool relocated(word site) const { return d.opt.reloc && isRelocated(im, site); }

    void build(codeVisitor* also);
    // The summary number of the entry instruction `k`.
    std::size_t entryNumber(word k) const { return entryNo[k]; }
    void markEnd();

    summary* summaryOf(long entry) { return entry < 0 ? nullptr : &summaries[std::size_t(entry)]; }
    const summary& summaryAt(word k) const { return summaries[entryNumber(k)]; }
    void addedToBase(const flowState& st, byte params);
    void addedTogether(const flowState& st, byte a, byte b);
    // The table that the constant at `site` points into.
    long tableAt(word site) const { return findOffset(im, wordAtOffset(site)); }
    void offsetsOf(const val& v);
    void shapeOf(word t, const val& e);

    std::size_t segmentOf(word k) const;
    // Whether this round has walked instruction `k` already.
    bool walked(word k) const;
    void walk();
};

}  // namespace tolvane::flow
