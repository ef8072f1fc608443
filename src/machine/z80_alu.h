// The Z80 core: what each operation does to its result and the flags (bits
// 3 and 5 included): 8-bit ALU, INC/DEC, 16-bit ADD/ADC/SBC with the
// value tracking's hook, the CB rotates and shifts, BIT, DAA, and the flags
// of a block instruction's repeating round.
#pragma once

#include <cstdint>

#include "machine/z80_core.h"

namespace tolvane::machine {

template <class Bus>
inline void z80<Bus>::add8(u8 v, u8 carry) {
    unsigned a = regs.a, r = a + v + carry;
    regs.f = u8((r >> 8) | ((a ^ v ^ r) & FH) | (((a ^ ~unsigned(v)) & (a ^ r) & 0x80) >> 5) | T.sz53[r & 0xFF]);
    regs.a = u8(r);
}

template <class Bus>
inline uint8_t z80<Bus>::sub8f(u8 v, u8 carry) {
    unsigned a = regs.a, r = a - v - carry;
    regs.f = u8(((r >> 8) & FC) | FN | ((a ^ v ^ r) & FH) | (((a ^ v) & (a ^ r) & 0x80) >> 5) |
                T.sz53[r & 0xFF]);
    return u8(r);
}

template <class Bus>
inline void z80<Bus>::alu(int k, u8 v) {
    switch (k) {
    case 0: add8(v, 0); break;
    case 1: add8(v, regs.f & FC); break;
    case 2: regs.a = sub8f(v, 0); break;
    case 3: regs.a = sub8f(v, regs.f & FC); break;
    case 4: regs.a &= v; regs.f = T.sz53p[regs.a] | FH; break;
    case 5: regs.a ^= v; regs.f = T.sz53p[regs.a]; break;
    case 6: regs.a |= v; regs.f = T.sz53p[regs.a]; break;
    default:  // CP: bits 3 and 5 from the operand
        sub8f(v, 0);
        regs.f = u8((regs.f & ~(FX | FY)) | (v & (FX | FY)));
        return;
    }
    onone(oA);
}

template <class Bus>
inline uint8_t z80<Bus>::inc8(u8 v) {
    u8 r = u8(v + 1);
    regs.f = u8((regs.f & FC) | (r == 0x80 ? FP : 0) | ((r & 0x0F) ? 0 : FH) | T.sz53[r]);
    return r;
}

template <class Bus>
inline uint8_t z80<Bus>::dec8(u8 v) {
    u8 r = u8(v - 1);
    regs.f = u8((regs.f & FC) | FN | (v == 0x80 ? FP : 0) | ((v & 0x0F) ? 0 : FH) | T.sz53[r]);
    return r;
}

template <class Bus>
inline uint16_t z80<Bus>::add16(u16 x, u16 y) {
    unsigned r = unsigned(x) + y;
    regs.f = u8((regs.f & (FS | FZ | FP)) | (r >> 16) | (((x ^ y ^ r) >> 8) & FH) | ((r >> 8) & (FX | FY)));
    regs.memptr = u16(x + 1);
    return u16(r);
}

template <class Bus>
inline uint16_t z80<Bus>::adc16(u16 x, u16 y) {
    unsigned r = unsigned(x) + y + (regs.f & FC);
    regs.f = u8((r >> 16) | (((x ^ y ^ r) >> 8) & FH) | (((x ^ ~unsigned(y)) & (x ^ r) & 0x8000) >> 13) |
                ((r >> 8) & (FS | FX | FY)) | ((r & 0xFFFF) ? 0 : FZ));
    regs.memptr = u16(x + 1);
    return u16(r);
}

template <class Bus>
inline uint16_t z80<Bus>::sbc16(u16 x, u16 y) {
    unsigned r = unsigned(x) - y - (regs.f & FC);
    regs.f = u8(((r >> 16) & FC) | FN | (((x ^ y ^ r) >> 8) & FH) | (((x ^ y) & (x ^ r) & 0x8000) >> 13) |
                ((r >> 8) & (FS | FX | FY)) | ((r & 0xFFFF) ? 0 : FZ));
    regs.memptr = u16(x + 1);
    return u16(r);
}

// ADD/ADC of pairs with the tracking hook: dst pair (dh,dl) += (sh,sl).
template <class Bus>
template <bool Carry>
inline void z80<Bus>::addPair(int dh, int dl, int sh, int sl) {
    u16 x = pair(dh, dl), y = pair(sh, sl);
    u16 r = Carry ? adc16(x, y) : add16(x, y);
    if constexpr (tracking) {
        origin ox = wordOrigin(org_[dl], org_[dh]), oy = wordOrigin(org_[sl], org_[sh]);
        origin tag = noOrigin;
        if (ox != noOrigin || oy != noOrigin) tag = bus_.addedWords(pc0_, x, ox, y, oy);
        if (tag != noOrigin) {
            org_[dl] = sumOrigin | (tag & 0xFFFFu);
            org_[dh] = sumOrigin | highHalf | (tag & 0xFFFFu);
        } else {
            org_[dl] = org_[dh] = noOrigin;
        }
    }
    setPair(dh, dl, r);
}

template <class Bus>
inline uint8_t z80<Bus>::rot(int k, u8 v) {
    u8 r, c;
    switch (k) {
    case 0: c = v >> 7; r = u8(v << 1 | c); break;                    // RLC
    case 1: c = v & 1; r = u8(v >> 1 | v << 7); break;                // RRC
    case 2: c = v >> 7; r = u8(v << 1 | (regs.f & FC)); break;        // RL
    case 3: c = v & 1; r = u8(v >> 1 | (regs.f & FC) << 7); break;    // RR
    case 4: c = v >> 7; r = u8(v << 1); break;                        // SLA
    case 5: c = v & 1; r = u8((v & 0x80) | v >> 1); break;            // SRA
    case 6: c = v >> 7; r = u8(v << 1 | 1); break;                    // SLL (undocumented)
    default: c = v & 1; r = u8(v >> 1); break;                        // SRL
    }
    regs.f = T.sz53p[r] | c;
    return r;
}

// BIT n: bits 3 and 5 from xy (the register; MEMPTR's high byte for (HL); the address's for (IX+d)).
template <class Bus>
inline void z80<Bus>::bit(int n, u8 v, u8 xy) {
    u8 f = u8((regs.f & FC) | FH | (xy & (FX | FY)));
    if (!(v & (1 << n))) f |= FZ | FP;
    else if (n == 7) f |= FS;
    regs.f = f;
}

template <class Bus>
inline void z80<Bus>::daa() {
    u8 a = regs.a, add = 0, carry = regs.f & FC;
    if ((regs.f & FH) || (a & 0x0F) > 9) add = 6;
    if (carry || a > 0x99) add |= 0x60;
    if (a > 0x99) carry = FC;
    if (regs.f & FN) regs.a = sub8f(add, 0);
    else add8(add, 0);
    regs.f = u8((regs.f & ~(FC | FP)) | carry | (T.sz53p[regs.a] & FP));
    onone(oA);
}

// A repeating block instruction (LDIR, CPIR, ... with more to do) goes
// back to itself.  In those 5 extra T-states the real Z80 puts bits 13
// and 11 of PC (the instruction's address) into flag bits 5 and 3 (found
// by David Banks in 2018 on real Zilog Z80s; visible to an interrupt taken
// between two rounds).
template <class Bus>
inline void z80<Bus>::repeatBlock() {
    regs.pc = u16(regs.pc - 2);
    regs.memptr = u16(regs.pc + 1);
    regs.f = u8((regs.f & ~(FX | FY)) | ((regs.pc >> 8) & (FX | FY)));
}

// INIR, INDR, OTIR, OTDR with more to do: the same for bits 5 and 3, and
// H and P/V change again with the carry of the round (v: the byte moved,
// B already counted down).
template <class Bus>
inline void z80<Bus>::repeatBlockIO(u8 v) {
    regs.pc = u16(regs.pc - 2);
    u8 f = u8((regs.f & ~(FX | FY)) | ((regs.pc >> 8) & (FX | FY)));
    auto oddParity = [](unsigned x) { return (T.sz53p[x & 7] & FP) ? 0 : FP; };
    if (f & FC) {
        f &= u8(~FH);
        if (v & 0x80) {
            f ^= u8(oddParity(regs.b - 1u));
            if ((regs.b & 0x0F) == 0x00) f |= FH;
        } else {
            f ^= u8(oddParity(regs.b + 1u));
            if ((regs.b & 0x0F) == 0x0F) f |= FH;
        }
    } else {
        f ^= u8(oddParity(regs.b));
    }
    regs.f = f;
}

}  // namespace tolvane::machine
