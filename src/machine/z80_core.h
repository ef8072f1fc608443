// The Z80 CPU core's class: the registers, one instruction at a time,
// interrupts, T-states, and (when the bus asks for it) value tracking; the
// bus interface and the tracking's rules are below.  The flags of each
// operation are in z80_alu.h, the unprefixed and DD/FD instructions in
// z80_main.h, the CB, DDCB/FDCB and ED ones in z80_prefixed.h; z80.h
// brings them together (include that one).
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
// memory byte its origin, noOrigin included (a computed value stored is no
// word of the program); so do the results the CPU writes to memory itself
// (INC (HL), RLD, SET n,(HL), INI, ...) and the return addresses CALL, RST
// and interrupts push: they have none.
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
//       at every ADD HL,rr / ADD IX,rr / ADD IY,rr / ADC HL,rr where at
//       least one of the two pairs has a word origin (otherwise the result
//       simply has none), before the result is written: pc is the address of the instruction's first byte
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
//       (PUSH HL / RET); and when the program stored a tagged sum into the
//       address operand of an instruction that then runs (code that relocates
//       itself): LD (nn),r / LD r,(nn) in all forms, JP nn, CALL nn, and the
//       taken JP cc,nn / CALL cc,nn.  pc as above.
//   jumpedThrough(pc, source, target)
//       when a jump target is a word loaded from memory (word origin s, not a
//       sum): JP (HL)/(IX)/(IY) or a taken RET whose popped word has origin s
//       (jump tables of ready addresses); and at a taken JP nn, CALL nn,
//       JP cc,nn or CALL cc,nn, whose target is the word operand: source is
//       the operand's address (not reported when the target is the address
//       behind the instruction).  target is the address jumped to.
//
// The bus may change registers and memory behind the core's back (a ROM
// routine simulated by its effect); it then says what the new values came
// from with setOrigin/setMemoryOrigin (or forgetOrigins), otherwise the old
// origins stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "machine/z80_state.h"

namespace tolvane::machine {

template <class Bus>
class z80 {
public:
    static constexpr bool tracking = detail::busTracksValues<Bus>;

    explicit z80(Bus& bus) : bus_(bus) {
        if constexpr (tracking) mem_ = std::make_unique<origin[]>(0x10000);
        reset();
        forgetOrigins();
    }
    z80Registers regs{};
    uint64_t tstates = 0;   // sum of the T-states of step(), interrupt() and nmi()
    bool eiDelay = false;   // set by EI: no maskable interrupt before the next instruction

    // Runs one instruction (all its prefixes), or one 4-T NOP cycle while
    // halted.  Returns its T-states (conditional and repeat extras included).
    int step() {
        eiDelay = false;
        if (regs.halted) {
            incR();
            tstates += 4;
            return 4;
        }
        if constexpr (tracking) pc0_ = regs.pc;
        int t = execMain<0>(fetchOp());
        tstates += unsigned(t);
        return t;
    }
    // A maskable interrupt request with dataBus on the bus (IM 0: the opcode
    // executed, an RST or any one-byte instruction; IM 2: the low byte of the
    // vector address).  Returns the T-states taken, 0 when not accepted
    // (IFF1 clear, or right after EI).
    int interrupt(uint8_t dataBus = 0xFF) {
        if (!regs.iff1 || eiDelay) return 0;
        regs.halted = false;
        regs.iff1 = regs.iff2 = false;
        incR();
        int t;
        if (regs.im == 2) {
            push16(regs.pc);
            uint16_t v = uint16_t(regs.i << 8 | dataBus);
            uint8_t lo = bus_.read(v);
            uint8_t hi = bus_.read(uint16_t(v + 1));
            regs.pc = uint16_t(lo | hi << 8);
            t = 19;
        } else if (regs.im == 1) {
            push16(regs.pc);
            regs.pc = 0x38;
            t = 13;
        } else {
            // The byte on the bus executes as an instruction (2 extra T-states
            // of the acknowledge); multi-byte forms would read their operands
            // at PC, which no real interrupt source does.
            if constexpr (tracking) pc0_ = regs.pc;
            t = 2 + execMain<0>(dataBus);
        }
        regs.memptr = regs.pc;
        tstates += unsigned(t);
        return t;
    }
    // A non-maskable interrupt: 11 T-states, always accepted.
    int nmi() {
        regs.halted = false;
        regs.iff1 = false;
        incR();
        push16(regs.pc);
        regs.pc = 0x66;
        regs.memptr = regs.pc;
        tstates += 11;
        return 11;
    }
    // Power-on/reset state: PC=0, I=R=0, IM 0, interrupts off, AF=SP=FFFF.
    void reset() {
        regs = z80Registers{};
        regs.a = regs.f = 0xFF;
        regs.sp = 0xFFFF;
        eiDelay = false;
    }

    uint16_t af() const { return uint16_t(regs.a << 8 | regs.f); }
    uint16_t bc() const { return uint16_t(regs.b << 8 | regs.c); }
    uint16_t de() const { return uint16_t(regs.d << 8 | regs.e); }
    uint16_t hl() const { return uint16_t(regs.h << 8 | regs.l); }
    void setAf(uint16_t v) { regs.a = uint8_t(v >> 8); regs.f = uint8_t(v); }
    void setBc(uint16_t v) { regs.b = uint8_t(v >> 8); regs.c = uint8_t(v); }
    void setDe(uint16_t v) { regs.d = uint8_t(v >> 8); regs.e = uint8_t(v); }
    void setHl(uint16_t v) { regs.h = uint8_t(v >> 8); regs.l = uint8_t(v); }

    // Value tracking (meaningful only when tracking; otherwise noOrigin / no-ops).
    origin originOf(reg8 r) const {
        if constexpr (tracking) return org_[offsetOf(r)];
        else return (void)r, noOrigin;
    }
    void setOrigin(reg8 r, origin o) {
        if constexpr (tracking) org_[offsetOf(r)] = o;
        else (void)r, (void)o;
    }
    origin memoryOrigin(uint16_t addr) const {
        if constexpr (tracking) return mem_[addr];
        else return (void)addr, noOrigin;
    }
    // Stores o as the origin of the byte at addr; pass addr itself for "the
    // byte is itself" (as the program's bytes are before the CPU writes them).
    void setMemoryOrigin(uint16_t addr, origin o) {
        if constexpr (tracking) mem_[addr] = o;
        else (void)addr, (void)o;
    }
    // Registers: no origin; every memory byte: itself.
    void forgetOrigins() {
        if constexpr (tracking) {
            for (auto& o : org_) o = noOrigin;
            for (uint32_t a = 0; a < 0x10000; ++a) mem_[a] = a;
        }
    }
    // The word origin of a pair from its bytes' origins (see above).
    static constexpr origin wordOrigin(origin lo, origin hi) {
        if (lo < sumOrigin && hi == ((lo + 1) & 0xFFFFu)) return lo;
        if ((lo & ~0xFFFFu) == sumOrigin && hi == (lo | highHalf)) return lo;
        return noOrigin;
    }

private:
    using u8 = uint8_t;
    using u16 = uint16_t;
    static constexpr const detail::flagTables& T = detail::flags;
    static constexpr u8 FC = flag::C, FN = flag::N, FP = flag::PV, FX = flag::X, FH = flag::H, FY = flag::Y,
                        FZ = flag::Z, FS = flag::S;

    // Byte offsets of the registers in the record (origins are kept per offset).
    static constexpr int oA = offsetof(z80Registers, a), oF = offsetof(z80Registers, f),
                         oB = offsetof(z80Registers, b), oC = offsetof(z80Registers, c),
                         oD = offsetof(z80Registers, d), oE = offsetof(z80Registers, e),
                         oH = offsetof(z80Registers, h), oL = offsetof(z80Registers, l),
                         oA_ = offsetof(z80Registers, a_), oF_ = offsetof(z80Registers, f_),
                         oB_ = offsetof(z80Registers, b_), oC_ = offsetof(z80Registers, c_),
                         oD_ = offsetof(z80Registers, d_), oE_ = offsetof(z80Registers, e_),
                         oH_ = offsetof(z80Registers, h_), oL_ = offsetof(z80Registers, l_),
                         oIX = offsetof(z80Registers, ix), oIY = offsetof(z80Registers, iy),
                         oSP = offsetof(z80Registers, sp);
    static constexpr int offsetOf(reg8 r) {
        constexpr int tab[] = {oA, oF, oB, oC, oD, oE, oH, oL, oA_, oF_, oB_, oC_, oD_, oE_, oH_, oL_,
                               oIX, oIX + 1, oIY, oIY + 1};
        return tab[int(r)];
    }
    // H and L, or the halves of IX / IY, by index mode M (0: HL, 1: IX, 2: IY).
    template <int M> static constexpr int oHi = M == 0 ? oH : M == 1 ? oIX + 1 : oIY + 1;
    template <int M> static constexpr int oLo = M == 0 ? oL : M == 1 ? oIX : oIY;
    // The register of an r field (6 has none: (HL)).
    template <int M> static constexpr int rOff(int r) {
        constexpr int tab[] = {oB, oC, oD, oE, oHi<M>, oLo<M>, -1, oA};
        return tab[r];
    }
    // The pair of an rp field (3: SP).
    template <int M> static constexpr int rpHi(int p) {
        constexpr int tab[] = {oB, oD, oHi<M>, oSP + 1};
        return tab[p];
    }
    template <int M> static constexpr int rpLo(int p) {
        constexpr int tab[] = {oC, oE, oLo<M>, oSP};
        return tab[p];
    }

    Bus& bus_;
    [[no_unique_address]] std::conditional_t<tracking, origin[sizeof(z80Registers)], char[1]> org_{};
    std::unique_ptr<origin[]> mem_;
    u16 pc0_ = 0;   // the address of the instruction being executed (tracking only)

    u8& R8(int o) { return reinterpret_cast<u8*>(&regs)[o]; }
    u16 pair(int hi, int lo) { return u16(R8(hi) << 8 | R8(lo)); }
    void setPair(int hi, int lo, u16 v) { R8(hi) = u8(v >> 8); R8(lo) = u8(v); }

    void incR() { regs.r = u8((regs.r & 0x80) | ((regs.r + 1) & 0x7F)); }
    u8 fetchOp() { incR(); return bus_.fetchOpcode(regs.pc++); }
    u8 imm() { return bus_.fetchOperand(regs.pc++); }
    u16 imm16() { u8 lo = imm(); u8 hi = imm(); return u16(lo | hi << 8); }
    void push16(u16 v) {
        bus_.write(--regs.sp, u8(v >> 8));
        bus_.write(--regs.sp, u8(v));
        if constexpr (tracking) mem_[u16(regs.sp + 1)] = mem_[regs.sp] = noOrigin;
    }
    u16 pop16() {
        u8 lo = bus_.read(regs.sp++);
        u8 hi = bus_.read(regs.sp++);
        return u16(lo | hi << 8);
    }

    // --- value tracking helpers (no code unless tracking)
    void oset(int o, origin v) { if constexpr (tracking) org_[o] = v; else (void)o, (void)v; }
    void onone(int o) { oset(o, noOrigin); }
    void ocopy(int d, int s) { if constexpr (tracking) org_[d] = org_[s]; else (void)d, (void)s; }
    void oswap(int x, int y) { if constexpr (tracking) std::swap(org_[x], org_[y]); else (void)x, (void)y; }
    origin mget(u16 a) const { if constexpr (tracking) return mem_[a]; else return (void)a, noOrigin; }
    void mset(u16 a, origin v) { if constexpr (tracking) mem_[a] = v; else (void)a, (void)v; }
    void oload(int o, u16 a) { if constexpr (tracking) org_[o] = mem_[a]; else (void)o, (void)a; }
    void ostore(u16 a, int o) { if constexpr (tracking) mem_[a] = org_[o]; else (void)a, (void)o; }
    void useAddr(int hi, int lo) {
        if constexpr (tracking) {
            origin w = wordOrigin(org_[lo], org_[hi]);
            if (w != noOrigin && (w & sumOrigin)) bus_.usedSum(pc0_, w & 0xFFFFu);
        } else (void)hi, (void)lo;
    }
    void useJump(origin w, u16 target) {
        if constexpr (tracking) {
            if (w == noOrigin) return;
            if (w & sumOrigin) bus_.usedSum(pc0_, w & 0xFFFFu);
            else bus_.jumpedThrough(pc0_, w, target);
        } else (void)w, (void)target;
    }
    // The word operand at PC, an address (LD (nn), JP nn, CALL nn): a tagged
    // sum stored there by the program (code that relocates itself) is used.
    origin operandOrigin() const {
        if constexpr (tracking) return wordOrigin(mem_[regs.pc], mem_[u16(regs.pc + 1)]);
        else return noOrigin;
    }
    void useOperand(origin w) {
        if constexpr (tracking) {
            if (w != noOrigin && (w & sumOrigin)) bus_.usedSum(pc0_, w & 0xFFFFu);
        } else (void)w;
    }
    u16 addressOperand() {
        useOperand(operandOrigin());
        return imm16();
    }
    // A taken JP nn / CALL nn (or a conditional form): its target is the word
    // operand at `at`; PC is behind the instruction (a jump there is none).
    void jumpedToOperand(u16 at, u16 target) {
        if constexpr (tracking) {
            if (target != regs.pc) bus_.jumpedThrough(pc0_, at, target);
        } else (void)at, (void)target;
    }
    // A taken return: pops PC, reports a tracked word.
    void ret() {
        if constexpr (tracking) {
            origin w = wordOrigin(mem_[regs.sp], mem_[u16(regs.sp + 1)]);
            regs.pc = pop16();
            useJump(w, regs.pc);
        } else {
            regs.pc = pop16();
        }
        regs.memptr = regs.pc;
    }

    // What each operation does to A and the flags (z80_alu.h).
    void add8(u8 v, u8 carry);
    u8 sub8f(u8 v, u8 carry);   // A - v - carry: flags set, result returned (CP keeps A)
    void alu(int k, u8 v);   // ADD ADC SUB SBC AND XOR OR CP by k = op >> 3 & 7
    u8 inc8(u8 v);
    u8 dec8(u8 v);
    u16 add16(u16 x, u16 y);
    u16 adc16(u16 x, u16 y);
    u16 sbc16(u16 x, u16 y);
    template <bool Carry> void addPair(int dh, int dl, int sh, int sl);   // with the tracking hook
    u8 rot(int k, u8 v);   // the CB rotates and shifts, k = op >> 3 (0..7)
    void bit(int n, u8 v, u8 xy);
    void daa();
    void repeatBlock();      // a block instruction with more to do
    void repeatBlockIO(u8 v);

    bool cond(int cc) const {
        switch (cc) {
        case 0: return !(regs.f & FZ);
        case 1: return regs.f & FZ;
        case 2: return !(regs.f & FC);
        case 3: return regs.f & FC;
        case 4: return !(regs.f & FP);
        case 5: return regs.f & FP;
        case 6: return !(regs.f & FS);
        default: return regs.f & FS;
        }
    }

    // The address of (HL) or (IX+d)/(IY+d) (reading d); reports a tracked use.
    template <int M>
    u16 hlAddr() {
        if constexpr (M == 0) {
            useAddr(oH, oL);
            return hl();
        } else {
            int8_t d = int8_t(imm());
            u16 a = u16(pair(oHi<M>, oLo<M>) + d);
            regs.memptr = a;
            useAddr(oHi<M>, oLo<M>);
            return a;
        }
    }
    void jr() {
        int8_t d = int8_t(imm());
        regs.pc = u16(regs.pc + d);
        regs.memptr = regs.pc;
    }

    template <int M> int execMain(u8 op);
    int execCB();
    template <int M> int execIndexCB();
    int execED();
};

}  // namespace tolvane::machine
