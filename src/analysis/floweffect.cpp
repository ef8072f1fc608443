// The effect of each traced instruction on the offset flow's state.
#include "analysis/floweffect.h"

#include <utility>

namespace tolvane::flow {

namespace {

// Recognises words read or copied one byte at a time. The first half leaves a note in `st`, the
// matching second half gives the pair its value, and any other write to a half empties the pair.
void half(flowState& st, const flowOp& op, int copyTo, const flowEvents& ev) {
    const byte r = op.a, from = op.b;
    if (from == SRC_MEM_HL) {
        // LD E,(HL) / INC HL / LD D,(HL), and LD A,(HL) / INC HL / LD H,(HL) / LD L,A.
        if (isHalf(r) && highHalf(r) && st.lowReg != REG_NONE && isHalf(st.lowReg) && !highHalf(st.lowReg) &&
            pairOf(st.lowReg) == pairOf(r)) {
            // The word's address is the HL of the first read, not the present one. With HL = p, LD
            // E,(HL) notes p, INC HL moves HL on, and LD D,(HL) gives DE the element at p.
            st.pair[std::size_t(pairOf(r))] = ev.elementOf(st.lowVal);
            st.lowReg = REG_NONE;
            return;
        }
        if (r == REG_H && st.lowReg == REG_A) {
            // HL is half loaded and has no value until LD L,A brings the low byte.
            st.pair[PAIR_HL] = val{};
            st.highHL = true;
            return;
        }
        // The pointer is noted before the pair is emptied below, since LD L,(HL) empties HL
        // itself.
        st.lowVal = st.pair[PAIR_HL];
        st.lowReg = r;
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
    // Overwriting the register with the low byte, or a half of a half-loaded HL, breaks the
    // sequence.
    if (r == st.lowReg || (st.highHL && (r == REG_H || r == REG_L))) {
        st.lowReg = REG_NONE;
        st.highHL = false;
    }
    if (!isHalf(r)) return;
    const int p = pairOf(r);
    // A whole pair copied in two halves (LD H,D then LD L,E).
    if (from != REG_NONE && isHalf(from) && pairOf(from) != p && highHalf(from) == highHalf(r)) {
        // LD H,D notes a copy from DE to HL, high half; LD L,E right behind it matches with the
        // other half, and HL takes DE's value. Either order works.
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

}  // namespace

// Updates the state and reports to `ev` what reaches beyond it. Reports are made before the
// registers they describe are overwritten or forgotten.
void applyEffect(flowState& st, const flowOp& op, flowEvents& ev) {
    // The note of a copied half is taken out and cleared each time, so the two halves must be
    // adjacent instructions.
    const int copyTo = st.copyTo;
    st.copyTo = -1;
    // A half-read word survives only half loads and pair steps such as the INC HL between its
    // bytes.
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
        // A constant is known by the place of its operand, not by its number.
        pr[op.a].site[0] = op.site();
        pr[op.a].sites = 1;
        break;
    case K_LDMEM:
        if (op.flags & F_BASE) {
            pr[op.a] = val{};
            // While switched, the word holds another program's address and doesn't count as this
            // one's base.
            pr[op.a].base = st.switched ? 0 : 1;
        } else {
            pr[op.a] = op.target != NONE ? ev.loadCell(op.target) : val{};
        }
        break;
    case K_STMEM:
        if (op.flags & F_BASE) {
            // The saved base ends a switch; anything else starts one.
            const val v = op.b != REG_NONE ? pr[op.b] : val{};
            // Only the bare base ends the switch; a base with a constant, an offset or an element
            // in it doesn't.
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
    case K_ADD:
        // Reported first, because the sum replaces one of the two values.
        ev.meet(st, pr[op.a], pr[op.b]);
        pr[op.a] = sum(pr[op.a], pr[op.b]);
        break;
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
        // Popped even when no tracked pair receives it, so that the depth stays in step.
        const val v = st.pop();
        if (op.a != REG_NONE) pr[op.a] = v;
        break;
    }
    case K_CLOBBER:
        pr[PAIR_BC] = pr[PAIR_DE] = pr[PAIR_HL] = val{};
        break;
    case K_HALF:
        half(st, op, copyTo, ev);
        break;
    case K_CALL:
        if (op.flags & F_LOADHL) {
            // This call acts as a load of HL through itself, so the other pairs keep their values.
            pr[PAIR_HL] = ev.elementOf(pr[PAIR_HL]);
            break;
        }
        if (op.target != NONE) ev.passTo(st, op.target);
        // `op.a` is a pair's number plus one, with 0 for none: 3 means pair 2.
        if (op.a) ev.codeHanded(st, pr[op.a - 1u]);
        st.forgetRegisters();
        break;
    case K_RST:
    case K_SHELLROM:
        st.forgetRegisters();
        break;
    case K_SHELL:
        // The target lies in the other program, so no state is passed to it.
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
        // A RET with a known entry on top jumps to that value; with an empty stack nothing is
        // reported.
        if (st.depth) ev.computedJump(st.stack[st.depth - 1u]);
        break;
    case K_REL:
        // DJNZ counts B down, so BC is forgotten before the state goes to the target.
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
