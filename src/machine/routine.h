// What a ROM or shell routine given by its effect works with: the registers
// it reads and sets (a value set this way has the origin given, none by
// default), memory read as data (the trace sees it), a sum of the base used
// as its address (evidence, as a CPU access is), and the calculator time it
// takes. Shared by rom.cpp, display.cpp, usgard.cpp and variables.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "base/format.h"
#include "machine/session.h"

namespace tolvane::machine {

inline std::string dollarHex2(unsigned v) { return hexText(v & 0xFF, 2, "$"); }
inline std::string dollarHex4(unsigned v) { return hexText(v & 0xFFFF, 4, "$"); }

// Calculator time a routine takes: a fixed cost, and more for each character drawn.
constexpr int ROUTINE_T = 200, CHAR_T = 400;

inline std::uint16_t hl(const session& s) { return std::uint16_t(s.cpu.regs.h << 8 | s.cpu.regs.l); }
inline std::uint16_t de(const session& s) { return std::uint16_t(s.cpu.regs.d << 8 | s.cpu.regs.e); }
inline std::uint16_t bc(const session& s) { return std::uint16_t(s.cpu.regs.b << 8 | s.cpu.regs.c); }
inline void setHl(session& s, std::uint16_t v, origin lo = noOrigin, origin hi = noOrigin) {
    s.cpu.regs.h = std::uint8_t(v >> 8);
    s.cpu.regs.l = std::uint8_t(v);
    s.cpu.setOrigin(reg8::l, lo);
    s.cpu.setOrigin(reg8::h, hi);
}
inline void setDe(session& s, std::uint16_t v) {
    s.cpu.regs.d = std::uint8_t(v >> 8);
    s.cpu.regs.e = std::uint8_t(v);
    s.cpu.setOrigin(reg8::e, noOrigin);
    s.cpu.setOrigin(reg8::d, noOrigin);
}
inline void setBc(session& s, std::uint16_t v) {
    s.cpu.regs.b = std::uint8_t(v >> 8);
    s.cpu.regs.c = std::uint8_t(v);
    s.cpu.setOrigin(reg8::c, noOrigin);
    s.cpu.setOrigin(reg8::b, noOrigin);
}
inline void setA(session& s, std::uint8_t v, origin o = noOrigin) {
    s.cpu.regs.a = v;
    s.cpu.setOrigin(reg8::a, o);
}
inline void setCarry(session& s, bool c) {
    s.cpu.regs.f = std::uint8_t((s.cpu.regs.f & ~flag::C) | (c ? flag::C : 0));
}

// The routine reads memory as data: the trace sees it, and a sum of the
// base used as the routine's address is evidence like a CPU access.
inline std::uint8_t readData(session& s, std::uint16_t a) {
    s.calc.flags[a] |= B_READ;
    return s.calc.mem[a];
}
inline void usedAsAddress(session& s, std::uint16_t site, reg8 lo, reg8 hi) {
    origin o = z80<calculator>::wordOrigin(s.cpu.originOf(lo), s.cpu.originOf(hi));
    if (o != noOrigin && (o & ~0xFFFFu) == sumOrigin) s.calc.usedSum(site, o);
}

}  // namespace tolvane::machine
