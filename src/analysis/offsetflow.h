// The offset flow behind --infer: which word constants are program offsets,
// which tables of words hold offsets, and which code computed jumps reach.
//
// A program that does not know where it runs reaches its data by adding an
// offset to the base address the shell keeps (the word at the platform's
// `programAddress`). The flow follows the register pairs and the stack
// through the traced code, each value being the base some number of times,
// plus the word constants it may hold, plus unknowns, and joins the paths
// that meet at a jump target as "may be". A constant counts as an offset
// when it meets the base in an addition on some path, also inside a called
// procedure: each procedure's summary says which of its entry registers it
// adds to the base and which to one another.
#pragma once

#include <cstddef>
#include <vector>

namespace tolvane {

struct disassembly;
struct decoded;

// What an instruction does to the stack and to control, as far as a pass
// that rides on the flow's walk asks.
enum class codeRole { other, push, pop, ret, computedJump };

// Another pass that rides on the flow's walk over the traced code.
class codeVisitor {
public:
    virtual void visit(const decoded& s, bool newRun, codeRole role) = 0;

protected:
    ~codeVisitor() = default;
};

// Runs the flow over the traced code. Marks the offset operands
// (`inference::offsetOperand`, kept from earlier runs), the data words of
// the tables of offsets (DATAWORD_OFFSET in `inference::wordStart`), labels their
// targets, and returns the offsets, in ascending order, that computed jumps
// reach and that are no code yet: the entries of jump-vector tables and the
// targets of tables of offsets whose sum is jumped to. `also`, when given,
// visits every instruction of the same walk.
std::vector<std::size_t> flowOffsets(disassembly& d, codeVisitor* also);

}  // namespace tolvane
