// The Z80 core: the unprefixed instructions, and through index mode M those
// behind DD (IX) and FD (IY), the undocumented IXH/IXL/IYH/IYL forms included;
// each returns its T-states.
#pragma once

#include <cstdint>
#include <utility>

#include "machine/z80_core.h"

namespace tolvane::machine {

// Runs one opcode byte, already fetched by the caller, through a single switch, taking register
// numbers, conditions and ALU operations from the opcode's bit fields. M picks at compile time
// which pair stands in for HL; a DD or FD byte fetches the next opcode and enters the same switch
// with M set to 1 or 2. Operands are read at PC as it advances, so with tracking on, their origins
// must be looked up before the fetch that moves PC. Values and origins are updated side by side,
// and the T-states returned here are what step() and interrupt() add to the clock.
template <class Bus>
template <int M>
int z80<Bus>::execMain(u8 op) {
    constexpr int HI = oHi<M>, LO = oLo<M>;
    constexpr int X8 = M == 0 ? 0 : 8;    // extra T-states of (IX+d) over (HL)
    switch (op) {
    case 0x00: return 4;
    // The operand's origins are taken while PC still points at it, since imm16() moves PC past
    // both bytes. SP is left out: its origin slots stay noOrigin, so ADD HL,SP sees no word origin
    // on that side.
    case 0x01: case 0x11: case 0x21: case 0x31: {
        int p = op >> 4, hi = rpHi<M>(p), lo = rpLo<M>(p);
        if constexpr (tracking) {
            if (p != 3) { oset(lo, mget(regs.pc)); oset(hi, mget(u16(regs.pc + 1))); }
        }
        setPair(hi, lo, imm16());
        return 10;
    }
    case 0x02: case 0x12: {
        // This relies on C lying directly behind B, and E behind D, in the register record.
        int hi = op == 0x02 ? oB : oD, lo = hi + 1;
        u16 a = pair(hi, lo);
        useAddr(hi, lo);
        bus_.write(a, regs.a);
        ostore(a, oA);
        // Only the low byte is incremented, and A fills the high byte: with A=0x12 and BC=0x34FF,
        // MEMPTR becomes 0x1200.
        regs.memptr = u16(((a + 1) & 0xFF) | regs.a << 8);
        return 7;
    }
    case 0x0A: case 0x1A: {
        int hi = op == 0x0A ? oB : oD, lo = hi + 1;
        u16 a = pair(hi, lo);
        useAddr(hi, lo);
        regs.a = bus_.read(a);
        oload(oA, a);
        regs.memptr = u16(a + 1);
        return 7;
    }
    case 0x03: case 0x13: case 0x23: case 0x33: case 0x0B: case 0x1B: case 0x2B: case 0x3B: {
        int p = (op >> 4) & 3, hi = rpHi<M>(p), lo = rpLo<M>(p);
        // Bit 3 of the opcode selects the decrement. The sum wraps at 16 bits (0xFFFF + 1 gives
        // 0), and no flag changes.
        setPair(hi, lo, u16(pair(hi, lo) + ((op & 8) ? -1 : 1)));
        if (p != 3) { onone(hi); onone(lo); }
        return 6;
    }
    case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C:
    case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D: {
        int o = rOff<M>(op >> 3);
        R8(o) = (op & 1) ? dec8(R8(o)) : inc8(R8(o));
        onone(o);
        return 4;
    }
    case 0x34: case 0x35: {
        u16 a = hlAddr<M>();
        u8 v = bus_.read(a);
        v = (op & 1) ? dec8(v) : inc8(v);
        bus_.write(a, v);
        mset(a, noOrigin);
        return 11 + X8;
    }
    case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E: {
        int o = rOff<M>(op >> 3);
        if constexpr (tracking) oset(o, mget(regs.pc));
        R8(o) = imm();
        return 7;
    }
    case 0x36: {
        u16 a = hlAddr<M>();
        // hlAddr() has already consumed any displacement, so PC now points at the immediate; its
        // origin must be copied before imm() steps over it.
        if constexpr (tracking) mset(a, mget(regs.pc));
        bus_.write(a, imm());
        return M == 0 ? 10 : 15;
    }
    // The old bit 7 lands in bit 0 of the result, so carry can be masked straight out of the new
    // A: 0x81 becomes 0x03 with carry set. Unlike rot(), these four accumulator rotates keep S, Z
    // and P/V.
    case 0x07: { u8 a = regs.a; regs.a = u8(a << 1 | a >> 7); regs.f = u8((regs.f & (FS | FZ | FP)) | (regs.a & (FX | FY | FC))); onone(oA); return 4; }
    case 0x0F: { u8 a = regs.a; regs.a = u8(a >> 1 | a << 7); regs.f = u8((regs.f & (FS | FZ | FP)) | (regs.a & (FX | FY)) | (a & 1)); onone(oA); return 4; }
    // Bit 0 of the result now holds the old carry, so the new carry has to come from the saved A.
    case 0x17: { u8 a = regs.a; regs.a = u8(a << 1 | (regs.f & FC)); regs.f = u8((regs.f & (FS | FZ | FP)) | (regs.a & (FX | FY)) | (a >> 7)); onone(oA); return 4; }
    case 0x1F: { u8 a = regs.a; regs.a = u8(a >> 1 | (regs.f & FC) << 7); regs.f = u8((regs.f & (FS | FZ | FP)) | (regs.a & (FX | FY)) | (a & 1)); onone(oA); return 4; }
    case 0x08:
        std::swap(regs.a, regs.a_); std::swap(regs.f, regs.f_);
        oswap(oA, oA_); oswap(oF, oF_);
        return 4;
    case 0x09: case 0x19: case 0x29: case 0x39: {
        int p = op >> 4;
        // After DD or FD, pair 2 is the index register as well, so opcode 0x29 doubles IX or IY
        // instead of adding HL to it.
        addPair<false>(HI, LO, rpHi<M>(p), rpLo<M>(p));
        return 11;
    }
    case 0x10:
        // The decrement comes before the test, so a loop entered with B=0 runs 256 rounds. Flags
        // are left alone.
        regs.b--;
        onone(oB);
        if (regs.b) { jr(); return 13; }
        // The displacement of a jump not taken is skipped without a bus read.
        regs.pc++;
        return 8;
    case 0x18: jr(); return 12;
    case 0x20: case 0x28: case 0x30: case 0x38:
        // Two bits are enough for NZ, Z, NC and C: 0x38 >> 3 is 7, masked to 3, which is C.
        if (cond((op >> 3) & 3)) { jr(); return 12; }
        regs.pc++;
        return 7;
    case 0x22: {
        u16 a = addressOperand();
        bus_.write(a, R8(LO)); ostore(a, LO);
        bus_.write(u16(a + 1), R8(HI)); ostore(u16(a + 1), HI);
        regs.memptr = u16(a + 1);
        return 16;
    }
    case 0x2A: {
        u16 a = addressOperand();
        R8(LO) = bus_.read(a); oload(LO, a);
        R8(HI) = bus_.read(u16(a + 1)); oload(HI, u16(a + 1));
        regs.memptr = u16(a + 1);
        return 16;
    }
    case 0x27: daa(); return 4;
    case 0x2F: regs.a = u8(~regs.a); regs.f = u8((regs.f & (FS | FZ | FP | FC)) | FH | FN | (regs.a & (FX | FY))); onone(oA); return 4;
    case 0x37: regs.f = u8((regs.f & (FS | FZ | FP)) | (regs.a & (FX | FY)) | FC); return 4;
    // The old carry moves into H while C is inverted.
    case 0x3F: regs.f = u8((regs.f & (FS | FZ | FP)) | ((regs.f & FC) ? FH : FC) | (regs.a & (FX | FY))); return 4;
    case 0x32: {
        u16 a = addressOperand();
        bus_.write(a, regs.a); ostore(a, oA);
        regs.memptr = u16(((a + 1) & 0xFF) | regs.a << 8);
        return 13;
    }
    case 0x3A: {
        u16 a = addressOperand();
        regs.a = bus_.read(a); oload(oA, a);
        regs.memptr = u16(a + 1);
        return 13;
    }
    case 0x76:
        // PC is already behind the HALT, so an interrupt pushes the address of the following
        // instruction. Until then step() only counts 4 T-states and R.
        regs.halted = true;
        return 4;
    // 0x76 is cut out of the range because its fields would mean a load from (HL) to (HL); that
    // encoding is HALT.
    case 0x40 ... 0x75: case 0x77 ... 0x7F: {
        int d = (op >> 3) & 7, s = op & 7;
        if (s == 6) {
            u16 a = hlAddr<M>();
            // Beside a memory operand the register is the real H or L even under a prefix, hence
            // rOff<0>: DD 66 d loads H, not IXH.
            int o = rOff<0>(d);
            R8(o) = bus_.read(a); oload(o, a);
            return 7 + X8;
        }
        if (d == 6) {
            u16 a = hlAddr<M>();
            int o = rOff<0>(s);
            bus_.write(a, R8(o)); ostore(a, o);
            return 7 + X8;
        }
        int od = rOff<M>(d), os = rOff<M>(s);
        R8(od) = R8(os);
        ocopy(od, os);
        return 4;
    }
    case 0x80 ... 0xBF: {
        int s = op & 7;
        if (s == 6) {
            u16 a = hlAddr<M>();
            alu((op >> 3) & 7, bus_.read(a));
            return 7 + X8;
        }
        alu((op >> 3) & 7, R8(rOff<M>(s)));
        return 4;
    }
    case 0xC0: case 0xC8: case 0xD0: case 0xD8: case 0xE0: case 0xE8: case 0xF0: case 0xF8:
        if (cond((op >> 3) & 7)) { ret(); return 11; }
        return 5;
    case 0xC1: case 0xD1: case 0xE1: case 0xF1: {
        int p = (op >> 4) & 3;
        int hi = p == 3 ? oA : rpHi<M>(p), lo = p == 3 ? oF : rpLo<M>(p);
        // Origins are read at the old SP, before pop16() moves it.
        oload(lo, regs.sp); oload(hi, u16(regs.sp + 1));
        setPair(hi, lo, pop16());
        return 10;
    }
    case 0xC5: case 0xD5: case 0xE5: case 0xF5: {
        int p = (op >> 4) & 3;
        int hi = p == 3 ? oA : rpHi<M>(p), lo = p == 3 ? oF : rpLo<M>(p);
        // push16() would mark both bytes noOrigin, so the bytes are written here one by one, high
        // byte first, each with its register's origin.
        bus_.write(--regs.sp, R8(hi)); ostore(regs.sp, hi);
        bus_.write(--regs.sp, R8(lo)); ostore(regs.sp, lo);
        return 11;
    }
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: case 0xE2: case 0xEA: case 0xF2: case 0xFA: {
        // The operand's origin is saved before imm16() moves PC, but reported only if the jump is
        // taken. MEMPTR takes the target either way.
        origin w = operandOrigin();
        u16 at = regs.pc, a = imm16();
        regs.memptr = a;
        if (cond((op >> 3) & 7)) { useOperand(w); jumpedToOperand(at, a); regs.pc = a; }
        return 10;
    }
    case 0xC3: {
        u16 at = regs.pc, a = addressOperand();
        jumpedToOperand(at, a);
        regs.pc = regs.memptr = a;
        return 10;
    }
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: case 0xE4: case 0xEC: case 0xF4: case 0xFC: {
        origin w = operandOrigin();
        u16 at = regs.pc, a = imm16();
        regs.memptr = a;
        // PC is behind the instruction here: jumpedToOperand() compares the target with it and
        // push16() saves it as the return address, so both must run before PC is replaced.
        if (cond((op >> 3) & 7)) { useOperand(w); jumpedToOperand(at, a); push16(regs.pc); regs.pc = a; return 17; }
        return 10;
    }
    case 0xCD: {
        u16 at = regs.pc, a = addressOperand();
        jumpedToOperand(at, a);
        push16(regs.pc);
        regs.pc = regs.memptr = a;
        return 17;
    }
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
        alu((op >> 3) & 7, imm());
        return 7;
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
        push16(regs.pc);
        // The target is encoded in the opcode: 0xDF & 0x38 gives 0x18.
        regs.pc = regs.memptr = op & 0x38;
        return 11;
    case 0xC9: ret(); return 10;
    case 0xCB:
        if constexpr (M == 0) return execCB();
        else return execIndexCB<M>();
    case 0xD3: {
        u8 n = imm();
        bus_.out(u16(regs.a << 8 | n), regs.a);
        regs.memptr = u16(((n + 1) & 0xFF) | regs.a << 8);
        return 11;
    }
    case 0xDB: {
        u8 n = imm();
        // The port is formed before A is overwritten, and MEMPTR is a full 16-bit increment of it:
        // A=0x12 and n=0xFF give 0x1300, where OUT gives 0x1200.
        u16 port = u16(regs.a << 8 | n);
        regs.a = bus_.in(port);
        onone(oA);
        regs.memptr = u16(port + 1);
        return 11;
    }
    case 0xD9:
        std::swap(regs.b, regs.b_); std::swap(regs.c, regs.c_);
        std::swap(regs.d, regs.d_); std::swap(regs.e, regs.e_);
        std::swap(regs.h, regs.h_); std::swap(regs.l, regs.l_);
        oswap(oB, oB_); oswap(oC, oC_); oswap(oD, oD_); oswap(oE, oE_); oswap(oH, oH_); oswap(oL, oL_);
        return 4;
    // In a run of DD and FD bytes the last one decides the index register, and every one adds 4
    // T-states and counts in R.
    case 0xDD: return 4 + execMain<1>(fetchOp());
    case 0xFD: return 4 + execMain<2>(fetchOp());
    case 0xED: return execED();
    case 0xE3: {
        u16 sp = regs.sp;
        // Both stack bytes are read before either is overwritten; the origins are exchanged in the
        // same way below.
        u8 lo = bus_.read(sp), hi = bus_.read(u16(sp + 1));
        bus_.write(u16(sp + 1), R8(HI));
        bus_.write(sp, R8(LO));
        if constexpr (tracking) {
            origin ml = mget(sp), mh = mget(u16(sp + 1));
            mset(sp, org_[LO]); mset(u16(sp + 1), org_[HI]);
            org_[LO] = ml; org_[HI] = mh;
        }
        R8(LO) = lo; R8(HI) = hi;
        regs.memptr = u16(lo | hi << 8);
        return 19;
    }
    case 0xE9:
        // The pair's value itself is the target; no memory is read.
        regs.pc = pair(HI, LO);
        if constexpr (tracking) useJump(wordOrigin(org_[LO], org_[HI]), regs.pc);
        return 4;
    case 0xEB:
        // DE is exchanged with the real HL even behind DD or FD.
        std::swap(regs.d, regs.h); std::swap(regs.e, regs.l);
        oswap(oD, oH); oswap(oE, oL);
        return 4;
    case 0xF3: regs.iff1 = regs.iff2 = false; return 4;
    // step() clears eiDelay as the next instruction starts, so interrupt() is refused only in the
    // gap right after EI.
    case 0xFB: regs.iff1 = regs.iff2 = true; eiDelay = true; return 4;
    case 0xF9: regs.sp = pair(HI, LO); return 6;
    }
    return 4;  // not reached: every byte is a case
}

}  // namespace tolvane::machine
