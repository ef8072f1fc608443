// The Z80 CPU core: registers, one instruction at a time, interrupts, T-states,
// and (when the bus asks for it) value tracking.
//
// The core is a template over its bus, a plain class whose NON-virtual member
// functions the compiler inlines:
//
//   uint8_t fetchOpcode(uint16_t addr);   // M1 fetch: every opcode byte, each prefix byte
//                                         //   included (DD, FD, CB, ED); R counts these
//   uint8_t fetchOperand(uint16_t addr);  // the other bytes of an instruction: immediates,
//                                         //   addresses, displacements, and the 4th byte of
//                                         //   DDCB/FDCB forms (which is not an M1 fetch)
//   uint8_t read(uint16_t addr);          // data read
//   void    write(uint16_t addr, uint8_t v);
//   uint8_t in(uint16_t port);            // the full 16-bit port address the Z80 puts on
//   void    out(uint16_t port, uint8_t v);//   the bus (A or B in the high byte, as documented)
//
// Value tracking (offset evidence) is compiled in only when the bus declares
//
//   static constexpr bool tracksValues = true;
//
// and then the bus also has
//
//   origin addedWords(uint16_t pc, uint16_t a, origin originA, uint16_t b, origin originB);
//   void   usedSum(uint16_t pc, origin tag);
//   void   jumpedThrough(uint16_t pc, origin source, uint16_t target);
//
// What is tracked.  Every 8-bit register and every memory byte has an
// "origin" (a 32-bit value, see below).  A byte read from memory takes the
// origin that memory byte has; a memory byte that was never written by the
// CPU has its own address as origin (so a byte loaded from the program says
// where in the program it came from, and a byte copied elsewhere by the
// program — LD, PUSH/POP, EX (SP),HL, LDI/LDIR/LDD/LDDR — keeps saying it).
// Immediate operands are reads too: LD HL,nn gives L the origin of the byte
// at the address of nn and H that of the byte after it.  Register-to-register
// loads (LD r,r', LD SP,HL excepted, EX DE,HL, EXX, EX AF,AF') copy origins.
// Every other result (ALU, INC/DEC of a register or a pair, rotates, IN, ...)
// has no origin (noOrigin).  A register byte written to memory gives that
// memory byte its origin; a byte without origin gives the memory byte its own
// address (it is then "itself").
//
// The origin of a byte is one of
//   noOrigin (0xFFFFFFFF)          computed, nothing known;
//   0x0000..0xFFFF                 loaded from (or, through copies, first read at) that address;
//   sumOrigin | tag                the low byte of a tagged sum (see addedWords);
//   sumOrigin | highHalf | tag     the high byte of a tagged sum.
//
// The origin of a register PAIR ("word origin") is
//   s                              when its low byte's origin is s and its high byte's s+1
//                                  (mod 0x10000): the pair holds the word stored at s — whether
//                                  loaded at once (LD HL,(nn), POP) or byte by byte
//                                  (LD A,(HL) / INC HL / LD H,(HL) / LD L,A);
//   sumOrigin | tag                when both bytes are the two halves of the same tagged sum;
//   noOrigin                       otherwise.
//
// Hooks:
//   addedWords(pc, a, originA, b, originB)
//       at every ADD HL,rr / ADD IX,rr / ADD IY,rr / ADC HL,rr, before the
//       result is written: pc is the address of the instruction's first byte
//       (prefix included), a and originA the destination pair's value and word
//       origin, b and originB the source pair's.  (ADD HL,HL passes the same
//       pair twice.)  It returns a tag 0x0000..0xFFFF for the result, or
//       noOrigin; a tag makes the result pair a "tagged sum" (its bytes get
//       sumOrigin|tag and sumOrigin|highHalf|tag).  The core gives tags no
//       meaning: the bus decides (typically "the address of the word that was
//       added to the base"; to keep a table's tag through an index added to
//       it, return the tag of the operand whose origin has sumOrigin).
//   usedSum(pc, tag)
//       when a tagged sum is used: as the address of a memory access through
//       (HL), (IX+d), (IY+d), (BC), (DE) — including the block instructions'
//       HL and DE, but not the stack — or as a jump target: JP (HL)/(IX)/(IY),
//       or a RET/RETI/RETN/RET cc (taken) whose popped word is a tagged sum
//       (PUSH HL / RET).  pc as above.
//   jumpedThrough(pc, source, target)
//       when a jump target is a word loaded from memory (word origin s, not a
//       sum): JP (HL)/(IX)/(IY) or a taken RET whose popped word has origin s;
//       target is the address jumped to.  (Jump tables of ready addresses.)
//
// The bus may change registers and memory behind the core's back (a ROM
// routine simulated by its effect); it then says what the new values came
// from with setOrigin/setMemoryOrigin (or forgetOrigins), otherwise the old
// origins stay.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolvane::machine {

// The register file, a plain record.  Pairs are the two bytes (b,c), (d,e),
// (h,l), (a,f); z80 has accessors bc(), setBc(v), ... for them.
struct z80Registers {
    uint8_t a, f, b, c, d, e, h, l;
    uint8_t a_, f_, b_, c_, d_, e_, h_, l_;  // alternate set
    uint16_t ix, iy, sp, pc;
    uint8_t i, r;   // r: bits 0-6 count M1 fetches, bit 7 stays as loaded (LD R,A)
    bool iff1, iff2;
    uint8_t im;     // 0, 1, 2
    bool halted;    // HALT executed, pc is the address after it; cleared by an interrupt
    uint16_t memptr;  // WZ: bits 3 and 5 of BIT n,(HL) come from its high byte
};

// Flag bits of F.
namespace flag {
inline constexpr uint8_t C = 0x01, N = 0x02, PV = 0x04, X = 0x08, H = 0x10, Y = 0x20, Z = 0x40, S = 0x80;
}

using origin = uint32_t;
inline constexpr origin noOrigin = 0xFFFFFFFFu;
inline constexpr origin sumOrigin = 0x10000u;
inline constexpr origin highHalf = 0x20000u;

// Registers by name, for origin() / setOrigin().
enum class reg8 : uint8_t { a, f, b, c, d, e, h, l, a_, f_, b_, c_, d_, e_, h_, l_, ixl, ixh, iyl, iyh };

namespace detail {
template <class Bus>
concept busTracksValues = requires { requires Bus::tracksValues; };
}

template <class Bus>
class z80 {
public:
    static constexpr bool tracking = detail::busTracksValues<Bus>;

    explicit z80(Bus& bus);
    z80Registers regs{};
    uint64_t tstates = 0;   // sum of the T-states of step(), interrupt() and nmi()
    bool eiDelay = false;   // set by EI (and by a DD/FD/EI run): no interrupt before the next instruction

    // Runs one instruction (all its prefixes), or one 4-T NOP cycle while
    // halted.  Returns its T-states (conditional and repeat extras included).
    int step();
    // A maskable interrupt request with dataBus on the bus (IM 0: the opcode
    // executed, usually an RST; IM 2: the low byte of the vector address).
    // Returns the T-states taken, 0 when not accepted (IFF1 clear or right
    // after EI).
    int interrupt(uint8_t dataBus = 0xFF);
    // A non-maskable interrupt: 11 T-states, always accepted.
    int nmi();
    // Power-on/reset state: PC=0, I=R=0, IM 0, interrupts off, AF=SP=FFFF.
    void reset();

    uint16_t af() const { return regs.a << 8 | regs.f; }
    uint16_t bc() const { return regs.b << 8 | regs.c; }
    uint16_t de() const { return regs.d << 8 | regs.e; }
    uint16_t hl() const { return regs.h << 8 | regs.l; }
    void setAf(uint16_t v) { regs.a = v >> 8; regs.f = uint8_t(v); }
    void setBc(uint16_t v) { regs.b = v >> 8; regs.c = uint8_t(v); }
    void setDe(uint16_t v) { regs.d = v >> 8; regs.e = uint8_t(v); }
    void setHl(uint16_t v) { regs.h = v >> 8; regs.l = uint8_t(v); }

    // Value tracking (meaningful only when tracking; otherwise noOrigin / no-ops).
    origin originOf(reg8 r) const;
    void setOrigin(reg8 r, origin o);
    origin memoryOrigin(uint16_t addr) const;
    void setMemoryOrigin(uint16_t addr, origin o);   // noOrigin: the byte is itself again
    void forgetOrigins();                            // registers: none; memory: itself
    // The word origin of a pair from its bytes' origins (see above).
    static constexpr origin wordOrigin(origin lo, origin hi) {
        if (lo < sumOrigin && hi == ((lo + 1) & 0xFFFFu)) return lo;
        if ((lo & ~0xFFFFu) == sumOrigin && hi == (lo | highHalf)) return lo;
        return noOrigin;
    }

private:
    Bus& bus_;
};

}  // namespace tolvane::machine
