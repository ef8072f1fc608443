// What each instruction does to the offset flow's state: the effect of one
// traced instruction on the register pairs, the stack and the switched base,
// and the events it raises for the solver (two values added, a call, a jump,
// a computed jump, a word read from memory).
#pragma once

#include "analysis/flowops.h"
#include "analysis/flowvalue.h"

namespace tolvane::flow {

// What the effects report to the solver that walks them.
class flowEvents {
public:
    // Two values meet in an addition.
    virtual void meet(const flowState& st, const val& a, const val& b) = 0;
    // The word that a pointer value points at, read from memory.
    virtual val elementOf(const val& p) const = 0;
    // Control passes to the entry at instruction `k` (a call).
    virtual void passTo(const flowState& st, word k) = 0;
    // A jump to instruction `k` passes the state on.
    virtual void jumpTo(const flowState& st, word k) = 0;
    // Control leaves through a computed jump to the value `v`.
    virtual void computedJump(const val& v) = 0;
    // The value `v` is handed on as the address of a routine that runs later
    // (to the shell, or stored over a CALL's operand).
    virtual void codeHanded(const flowState& st, const val& v) = 0;
    // A word of memory at `addr` (no program byte: a variable in RAM) is
    // written with `v`, or read.
    virtual void storeCell(word addr, const val& v) = 0;
    virtual val loadCell(word addr) = 0;

protected:
    ~flowEvents() = default;
};

// Applies the effect of `op` to `st`.
void applyEffect(flowState& st, const flowOp& op, flowEvents& ev);

}  // namespace tolvane::flow
