// The Z80 core: the instructions behind the CB and ED prefixes, and the
// DDCB/FDCB forms (their undocumented copies into a register included);
// each returns its T-states.
#pragma once

#include <cstdint>

#include "machine/z80_core.h"

namespace tolvane::machine {

// Each call runs one instruction: the opcode byte after the prefix selects the operation, operands
// come from registers or bus_, and results and flags go back into regs. Value origins are kept
// beside the data: a plain load or copy carries the origin along, while a computed result gets
// none. The memptr that execED leaves behind matters later, because BIT n,(HL) in execCB takes
// flag bits from it. A repeating block instruction does one step per call.
template <class Bus>
int z80<Bus>::execCB() {
    u8 op = fetchOp();
    // The opcode splits into group, n and r: 5E is 01 011 110, so BIT with n = 3 and r = 6, the
    // memory operand. Below 40, n selects the rotation or shift instead of a bit.
    int r = op & 7, n = (op >> 3) & 7;
    if (r == 6) {
        u16 a = hlAddr<0>();
        u8 v = bus_.read(a);
        // BIT only sets flags, so it returns before the write and leaves the origin of the byte
        // alone.
        if ((op & 0xC0) == 0x40) { bit(n, v, u8(regs.memptr >> 8)); return 12; }
        if (op < 0x40) v = rot(n, v);
        else if (op < 0xC0) v = u8(v & ~(1 << n));
        else v = u8(v | 1 << n);
        bus_.write(a, v);
        mset(a, noOrigin);
        return 15;
    }
    int o = rOff<0>(r);
    u8 v = R8(o);
    if ((op & 0xC0) == 0x40) { bit(n, v, v); return 8; }
    if (op < 0x40) v = rot(n, v);
    else if (op < 0xC0) v = u8(v & ~(1 << n));
    else v = u8(v | 1 << n);
    R8(o) = v;
    onone(o);
    return 8;
}

// DDCB d op / FDCB d op; the undocumented forms with a register also copy the
// result into it (the register is never IXH/IXL).  T-states without the DD/FD.
template <class Bus>
template <int M>
int z80<Bus>::execIndexCB() {
    // The displacement stands in front of the opcode byte, so the address must be formed before
    // imm() reads on.
    u16 a = hlAddr<M>();
    u8 op = imm();   // not an M1 fetch: R does not count it
    int r = op & 7, n = (op >> 3) & 7;
    u8 v = bus_.read(a);
    if ((op & 0xC0) == 0x40) { bit(n, v, u8(a >> 8)); return 16; }
    if (op < 0x40) v = rot(n, v);
    else if (op < 0xC0) v = u8(v & ~(1 << n));
    else v = u8(v | 1 << n);
    bus_.write(a, v);
    mset(a, noOrigin);
    if (r != 6) { R8(rOff<0>(r)) = v; onone(rOff<0>(r)); }
    return 19;
}

template <class Bus>
int z80<Bus>::execED() {
    u8 op = fetchOp();
    switch (op) {
    case 0x40: case 0x48: case 0x50: case 0x58: case 0x60: case 0x68: case 0x70: case 0x78: {
        // The port is taken first because the input may overwrite B or C, and memptr still needs
        // the old BC.
        u16 port = bc();
        u8 v = bus_.in(port);
        regs.memptr = u16(port + 1);
        regs.f = u8((regs.f & FC) | T.sz53p[v]);
        int r = (op >> 3) & 7;
        if (r != 6) { R8(rOff<0>(r)) = v; onone(rOff<0>(r)); }   // ED 70: IN F,(C), flags only
        return 12;
    }
    case 0x41: case 0x49: case 0x51: case 0x59: case 0x61: case 0x69: case 0x71: case 0x79: {
        int r = (op >> 3) & 7;
        u16 port = bc();
        bus_.out(port, r == 6 ? 0 : R8(rOff<0>(r)));   // ED 71: OUT (C),0 (an NMOS Z80 puts 0)
        regs.memptr = u16(port + 1);
        return 12;
    }
    case 0x42: case 0x52: case 0x62: case 0x72: {
        int p = (op >> 4) & 3;
        setHl(sbc16(hl(), pair(rpHi<0>(p), rpLo<0>(p))));
        onone(oH); onone(oL);
        return 15;
    }
    case 0x4A: case 0x5A: case 0x6A: case 0x7A: {
        int p = (op >> 4) & 3;
        addPair<true>(oH, oL, rpHi<0>(p), rpLo<0>(p));
        return 15;
    }
    case 0x43: case 0x53: case 0x63: case 0x73: {
        int p = (op >> 4) & 3, hi = rpHi<0>(p), lo = rpLo<0>(p);
        u16 a = addressOperand();
        bus_.write(a, R8(lo));
        bus_.write(u16(a + 1), R8(hi));
        // SP has no entry in org_, so p = 3 stores noOrigin. The address of the high byte wraps: a
        // = FFFF puts it at 0000.
        if constexpr (tracking) {
            mset(a, p == 3 ? noOrigin : org_[lo]);
            mset(u16(a + 1), p == 3 ? noOrigin : org_[hi]);
        }
        regs.memptr = u16(a + 1);
        return 20;
    }
    case 0x4B: case 0x5B: case 0x6B: case 0x7B: {
        int p = (op >> 4) & 3, hi = rpHi<0>(p), lo = rpLo<0>(p);
        u16 a = addressOperand();
        R8(lo) = bus_.read(a);
        R8(hi) = bus_.read(u16(a + 1));
        if (p != 3) { oload(lo, a); oload(hi, u16(a + 1)); }
        regs.memptr = u16(a + 1);
        return 20;
    }
    case 0x44: case 0x4C: case 0x54: case 0x5C: case 0x64: case 0x6C: case 0x74: case 0x7C: {
        // A is cleared to serve as the minuend, giving 0 - v: 01 becomes FF.
        u8 v = regs.a;
        regs.a = 0;
        regs.a = sub8f(v, 0);
        onone(oA);
        return 8;
    }
    case 0x45: case 0x4D: case 0x55: case 0x5D: case 0x65: case 0x6D: case 0x75: case 0x7D:
        // RETN (and RETI, 4D): IFF1 from IFF2
        regs.iff1 = regs.iff2;
        ret();
        return 14;
    case 0x46: case 0x4E: case 0x66: case 0x6E: regs.im = 0; return 8;
    case 0x56: case 0x76: regs.im = 1; return 8;
    case 0x5E: case 0x7E: regs.im = 2; return 8;
    case 0x47: regs.i = regs.a; return 9;
    case 0x4F: regs.r = regs.a; return 9;
    case 0x57: case 0x5F:
        regs.a = op == 0x57 ? regs.i : regs.r;
        // P/V receives IFF2 here, not parity, and C survives.
        regs.f = u8((regs.f & FC) | T.sz53[regs.a] | (regs.iff2 ? FP : 0));
        onone(oA);
        return 9;
    case 0x67: case 0x6F: {   // RRD, RLD
        u16 a = hl();
        useAddr(oH, oL);
        u8 v = bus_.read(a), w;
        // w must be built before A changes, as it needs the old low nibble. With A = 12 and memory
        // 34, RRD stores 23 and leaves A = 14; RLD stores 42 and leaves A = 13.
        if (op == 0x67) {
            w = u8(regs.a << 4 | v >> 4);
            regs.a = u8((regs.a & 0xF0) | (v & 0x0F));
        } else {
            w = u8(v << 4 | (regs.a & 0x0F));
            regs.a = u8((regs.a & 0xF0) | v >> 4);
        }
        bus_.write(a, w);
        mset(a, noOrigin);
        onone(oA);
        regs.f = u8((regs.f & FC) | T.sz53p[regs.a]);
        regs.memptr = u16(a + 1);
        return 18;
    }
    case 0xA0: case 0xA8: case 0xB0: case 0xB8: {   // LDI LDD LDIR LDDR
        u16 s = hl(), d = de();
        useAddr(oH, oL); useAddr(oD, oE);
        u8 v = bus_.read(s);
        bus_.write(d, v);
        mset(d, mget(s));
        int step = (op & 8) ? -1 : 1;
        // A BC of 0 wraps to FFFF, so the repeating forms then move 65536 bytes.
        setHl(u16(s + step)); setDe(u16(d + step)); setBc(u16(bc() - 1));
        onone(oH); onone(oL); onone(oD); onone(oE); onone(oB); onone(oC);
        // Bits 3 and 5 of F come from bits 3 and 1 of v + A: a sum of 02 sets bit 5 and clears bit
        // 3.
        u8 n = u8(v + regs.a);
        regs.f = u8((regs.f & (FS | FZ | FC)) | (bc() ? FP : 0) | (n & FX) | ((n & 0x02) << 4));
        if ((op & 0x10) && bc()) {
            repeatBlock();
            return 21;
        }
        return 16;
    }
    case 0xA1: case 0xA9: case 0xB1: case 0xB9: {   // CPI CPD CPIR CPDR
        u16 s = hl();
        useAddr(oH, oL);
        u8 v = bus_.read(s);
        u8 r = u8(regs.a - v);
        // The XOR exposes the borrow out of bit 3. For A = 10 and v = 01, r is 0F and h is set, so
        // n below becomes 0E and sets both bit 3 and bit 5.
        u8 h = u8((regs.a ^ v ^ r) & FH);
        int step = (op & 8) ? -1 : 1;
        setHl(u16(s + step)); setBc(u16(bc() - 1));
        onone(oH); onone(oL); onone(oB); onone(oC);
        regs.memptr = u16(regs.memptr + step);
        u8 n = u8(r - (h ? 1 : 0));
        regs.f = u8((regs.f & FC) | FN | h | (bc() ? FP : 0) | (T.sz53[r] & (FS | FZ)) | (n & FX) | ((n & 0x02) << 4));
        // The search ends on a match (r = 0) or when BC runs out; P/V tells whether BC still
        // counts.
        if ((op & 0x10) && bc() && r) {
            repeatBlock();
            return 21;
        }
        return 16;
    }
    case 0xA2: case 0xAA: case 0xB2: case 0xBA: {   // INI IND INIR INDR
        int step = (op & 8) ? -1 : 1;
        // Input uses BC before B is decremented, for the port and for memptr alike.
        u16 port = bc();
        useAddr(oH, oL);
        u8 v = bus_.in(port);
        bus_.write(hl(), v);
        mset(hl(), noOrigin);
        regs.memptr = u16(port + step);
        regs.b--;
        setHl(u16(hl() + step));
        onone(oB); onone(oH); onone(oL);
        // C plus step wraps to 8 bits before v is added. With v = F0, C = 20 and INI, k is 111, so
        // H and C are set; if B is now 05, (k & 7) ^ B is 04, odd parity, and P/V is clear.
        unsigned k = unsigned(v) + u8(regs.c + step);
        regs.f = u8(((v & 0x80) ? FN : 0) | (k > 0xFF ? FH | FC : 0) | (T.sz53p[(k & 7) ^ regs.b] & FP) | T.sz53[regs.b]);
        if ((op & 0x10) && regs.b) {
            repeatBlockIO(v);
            return 21;
        }
        return 16;
    }
    case 0xA3: case 0xAB: case 0xB3: case 0xBB: {   // OUTI OUTD OTIR OTDR
        int step = (op & 8) ? -1 : 1;
        useAddr(oH, oL);
        u8 v = bus_.read(hl());
        // Output decrements B first, unlike input: B = 01, C = 10 addresses port 0010. A B of 0
        // wraps to FF, so the repeating forms make 256 passes.
        regs.b--;
        regs.memptr = u16(bc() + step);
        bus_.out(bc(), v);
        setHl(u16(hl() + step));
        onone(oB); onone(oH); onone(oL);
        // L is read after HL has moved; using the old L would give different H, C and P/V.
        unsigned k = unsigned(v) + regs.l;
        regs.f = u8(((v & 0x80) ? FN : 0) | (k > 0xFF ? FH | FC : 0) | (T.sz53p[(k & 7) ^ regs.b] & FP) | T.sz53[regs.b]);
        if ((op & 0x10) && regs.b) {
            repeatBlockIO(v);
            return 21;
        }
        return 16;
    }
    }
    return 8;   // the undefined ED opcodes (and ED 77, ED 7F): an 8-T NOP
}

}  // namespace tolvane::machine
