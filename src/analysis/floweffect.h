// What each instruction does to the offset flow's state: the effect of one
// traced instruction on the register pairs, the stack and the switched base,
// and the events it raises for the solver (two values added, a call, a jump,
// a computed jump, a word read from memory).
#pragma once

#include <utility>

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
    // The value of the word constant whose operand is at `site`.
    virtual word constantAt(word site) const = 0;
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
    // LDIR copies the bytes `from` points at to where `to` points.
    virtual void copied(const val& to, const val& from) = 0;
    // Whether the plain constant `v` points at a copy of program bytes.
    virtual bool copyAt(const val& v) const = 0;

protected:
    ~flowEvents() = default;
};

// Applies the effect of `op` to `st`, reporting to `ev` (a flowEvents; the
// solver passes itself, so that the walk calls it directly). Defined here:
// it runs for every instruction of every round.
// LD r,r' and LD r,(HL) / (IX+d): the halves of a word read or copied.
template <class Events>
inline void halfEffect(flowState& st, const flowOp& op, int copyTo, const Events& ev) {
    const byte r = op.a, from = op.b;
    if (from == SRC_MEM_IX || from == SRC_MEM_IY) {
        // LD L,(IX+d) / LD H,(IX+d+1): the word at the field d of the record IX points at.
        const int ip = from == SRC_MEM_IX ? PAIR_IX : PAIR_IY;
        const sbyte disp = sbyte(byte(op.target));
        if (isHalf(r) && highHalf(r) && st.lowReg != REG_NONE && isHalf(st.lowReg) && !highHalf(st.lowReg) &&
            pairOf(st.lowReg) == pairOf(r) && st.lowIndex == ip + 1 && st.lowDisp + 1 == disp) {
            st.pair[std::size_t(pairOf(r))] = ev.elementOf(st.lowVal);
            st.lowReg = REG_NONE;
            st.lowIndex = 0;
            return;
        }
        st.lowVal = st.pair[std::size_t(ip)];
        moved(st.lowVal, disp);
        st.lowReg = r;
        st.lowIndex = byte(ip + 1);
        st.lowDisp = disp;
        st.highHL = false;
        if (isHalf(r)) st.pair[std::size_t(pairOf(r))] = val{};
        return;
    }
    if (from == SRC_MEM_HL) {
        // LD E,(HL) / INC HL / LD D,(HL), and LD A,(HL) / INC HL / LD H,(HL) / LD L,A.
        if (isHalf(r) && highHalf(r) && st.lowReg != REG_NONE && isHalf(st.lowReg) && !highHalf(st.lowReg) &&
            pairOf(st.lowReg) == pairOf(r) && !st.lowIndex) {
            st.pair[std::size_t(pairOf(r))] = ev.elementOf(st.lowVal);
            st.lowReg = REG_NONE;
            return;
        }
        if (r == REG_H && st.lowReg == REG_A) {
            st.pair[PAIR_HL] = val{};
            st.highHL = true;
            return;
        }
        st.lowVal = st.pair[PAIR_HL];
        st.lowReg = r;
        st.lowIndex = 0;
        st.highHL = false;
        if (isHalf(r)) st.pair[std::size_t(pairOf(r))] = val{};
        return;
    }
    if (r == REG_L && from == REG_A && st.highHL && st.lowReg == REG_A) {
        st.pair[PAIR_HL] = ev.elementOf(st.lowVal);
        st.lowReg = REG_NONE;
        st.highHL = false;
        return;
    }
    if (r == st.lowReg || (st.highHL && (r == REG_H || r == REG_L))) {
        st.lowReg = REG_NONE;
        st.highHL = false;
    }
    if (!isHalf(r)) return;
    const int p = pairOf(r);
    // A whole pair copied in two halves (LD H,D then LD L,E).
    if (from != REG_NONE && isHalf(from) && pairOf(from) != p && highHalf(from) == highHalf(r)) {
        if (copyTo == p && st.copyFrom == pairOf(from) && st.copyHigh != highHalf(r)) {
            st.pair[std::size_t(p)] = st.pair[std::size_t(pairOf(from))];
            return;
        }
        st.copyTo = p;
        st.copyFrom = pairOf(from);
        st.copyHigh = highHalf(r);
    }
    st.pair[std::size_t(p)] = val{};
}


template <class Events>
inline void applyEffect(flowState& st, const flowOp& op, Events& ev) {
    const int copyTo = st.copyTo;
    st.copyTo = -1;
    if (op.kind != K_HALF && op.kind != K_INCPAIR) {
        st.lowReg = REG_NONE;
        st.highHL = false;
    }
    auto& pr = st.pair;
    switch (op.kind) {
    case K_FORGET:
        st.forgetRegisters();
        st.depth = 0;
        break;
    case K_LDIMM:
        pr[op.a] = val{};
        pr[op.a].site[0] = op.site();
        pr[op.a].sites = 1;
        break;
    case K_LDMEM:
        if (op.flags & F_BASE) {
            pr[op.a] = val{};
            pr[op.a].base = st.switched ? 0 : 1;
        } else {
            pr[op.a] = op.target != NONE ? ev.loadCell(op.target) : val{};
        }
        break;
    case K_STMEM:
        if (op.flags & F_BASE) {
            // The saved base ends a switch; anything else starts one.
            const val v = op.b != REG_NONE ? pr[op.b] : val{};
            st.switched = !(v.base == 1 && !v.sites && !v.off && !v.elem);
        } else if (op.b != REG_NONE && op.target != NONE) {
            ev.storeCell(op.target, pr[op.b]);
        } else if (op.b != REG_NONE && op.a == 1) {
            ev.codeHanded(st, pr[op.b]);
        }
        break;
    case K_COPY:
        pr[op.a] = pr[op.b];
        break;
    case K_ADD: {
        ev.meet(st, pr[op.a], pr[op.b]);
        // A distance added to a pointer that holds an offset moves it (a
        // record's size, a field): the pointer keeps its constants.
        const val& a = pr[op.a];
        const val& b = pr[op.b];
        const auto plainConstant = [](const val& v) { return v.sites == 1 && !v.base && !v.elem && !v.off && !v.params; };
        // (or a constant that points at a copy of the program's bytes in RAM)
        const auto movable = [&](const val& v) {
            return (v.off && v.sites && !v.elem) || (plainConstant(v) && ev.copyAt(v));
        };
        if (movable(a) && plainConstant(b) && ev.constantAt(b.site[0]) <= MAX_STRIDE) {
            moved(pr[op.a], ev.constantAt(b.site[0]));
        } else if (movable(b) && plainConstant(a) && ev.constantAt(a.site[0]) <= MAX_STRIDE) {
            const int by = ev.constantAt(a.site[0]);
            pr[op.a] = b;
            moved(pr[op.a], by);
        } else {
            pr[op.a] = sum(a, b);
        }
        break;
    }
    case K_SETPAIR:
        pr[op.a] = val{};
        break;
    case K_INCPAIR:
        moved(pr[op.a], op.b ? -1 : 1);
        break;
    case K_EX:
        std::swap(pr[op.a], pr[op.b]);
        break;
    case K_EXSP:
        if (st.depth)
            std::swap(st.stack[st.depth - 1u], pr[op.b]);
        else
            pr[op.b] = val{};
        break;
    case K_PUSH:
        st.push(op.b != REG_NONE ? pr[op.b] : val{});
        break;
    case K_POP: {
        const val v = st.pop();
        if (op.a != REG_NONE) pr[op.a] = v;
        break;
    }
    case K_LDIR:
        ev.copied(pr[PAIR_DE], pr[PAIR_HL]);
        pr[PAIR_BC] = pr[PAIR_DE] = pr[PAIR_HL] = val{};
        break;
    case K_CLOBBER:
        pr[PAIR_BC] = pr[PAIR_DE] = pr[PAIR_HL] = val{};
        break;
    case K_HALF:
        halfEffect(st, op, copyTo, ev);
        break;
    case K_CALL:
        if (op.flags & F_LOADHL) {
            pr[PAIR_HL] = ev.elementOf(pr[PAIR_HL]);
            break;
        }
        if (op.target != NONE) ev.passTo(st, op.target);
        if (op.a) ev.codeHanded(st, pr[op.a - 1u]);
        st.forgetRegisters();
        break;
    case K_RST:
    case K_SHELLROM:
        st.forgetRegisters();
        break;
    case K_SHELL:
        if (op.flags & F_SWITCHED) {
            st.forgetRegisters();
            break;
        }
        if (op.target != NONE) ev.passTo(st, op.target);
        if (op.flags & F_CALLFORM) st.forgetRegisters();
        break;
    case K_JPIND:
        ev.computedJump(pr[op.b]);
        break;
    case K_RET:
        if (st.depth) ev.computedJump(st.stack[st.depth - 1u]);
        break;
    case K_REL:
        if (op.b) pr[PAIR_BC] = val{};
        [[fallthrough]];
    case K_JUMP:
        if (op.target != NONE) ev.jumpTo(st, op.target);
        break;
    default:
        break;
    }
}


}  // namespace tolvane::flow
