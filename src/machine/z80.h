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
#include <type_traits>
#include <utility>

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

struct flagTables {
    uint8_t sz53[256];    // S, Z, and bits 5 and 3 of a result
    uint8_t sz53p[256];   // the same with P/V as parity (even: set)
};
constexpr flagTables makeFlagTables() {
    flagTables t{};
    for (int v = 0; v < 256; ++v) {
        uint8_t f = uint8_t(v & (flag::S | flag::Y | flag::X));
        if (v == 0) f |= flag::Z;
        t.sz53[v] = f;
        t.sz53p[v] = uint8_t(f | ((std::popcount(unsigned(v)) & 1) ? 0 : flag::PV));
    }
    return t;
}
inline constexpr flagTables flags = makeFlagTables();
}  // namespace detail

static_assert(std::endian::native == std::endian::little, "the core addresses IXH/IXL as the bytes of ix");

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

    // --- arithmetic
    void add8(u8 v, u8 carry) {
        unsigned a = regs.a, r = a + v + carry;
        regs.f = u8((r >> 8) | ((a ^ v ^ r) & FH) | (((a ^ ~unsigned(v)) & (a ^ r) & 0x80) >> 5) | T.sz53[r & 0xFF]);
        regs.a = u8(r);
    }
    u8 sub8f(u8 v, u8 carry) {   // A - v - carry: flags set, result returned (CP keeps A)
        unsigned a = regs.a, r = a - v - carry;
        regs.f = u8(((r >> 8) & FC) | FN | ((a ^ v ^ r) & FH) | (((a ^ v) & (a ^ r) & 0x80) >> 5) |
                    T.sz53[r & 0xFF]);
        return u8(r);
    }
    void alu(int k, u8 v) {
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
    u8 inc8(u8 v) {
        u8 r = u8(v + 1);
        regs.f = u8((regs.f & FC) | (r == 0x80 ? FP : 0) | ((r & 0x0F) ? 0 : FH) | T.sz53[r]);
        return r;
    }
    u8 dec8(u8 v) {
        u8 r = u8(v - 1);
        regs.f = u8((regs.f & FC) | FN | (v == 0x80 ? FP : 0) | ((v & 0x0F) ? 0 : FH) | T.sz53[r]);
        return r;
    }
    u16 add16(u16 x, u16 y) {
        unsigned r = unsigned(x) + y;
        regs.f = u8((regs.f & (FS | FZ | FP)) | (r >> 16) | (((x ^ y ^ r) >> 8) & FH) | ((r >> 8) & (FX | FY)));
        regs.memptr = u16(x + 1);
        return u16(r);
    }
    u16 adc16(u16 x, u16 y) {
        unsigned r = unsigned(x) + y + (regs.f & FC);
        regs.f = u8((r >> 16) | (((x ^ y ^ r) >> 8) & FH) | (((x ^ ~unsigned(y)) & (x ^ r) & 0x8000) >> 13) |
                    ((r >> 8) & (FS | FX | FY)) | ((r & 0xFFFF) ? 0 : FZ));
        regs.memptr = u16(x + 1);
        return u16(r);
    }
    u16 sbc16(u16 x, u16 y) {
        unsigned r = unsigned(x) - y - (regs.f & FC);
        regs.f = u8(((r >> 16) & FC) | FN | (((x ^ y ^ r) >> 8) & FH) | (((x ^ y) & (x ^ r) & 0x8000) >> 13) |
                    ((r >> 8) & (FS | FX | FY)) | ((r & 0xFFFF) ? 0 : FZ));
        regs.memptr = u16(x + 1);
        return u16(r);
    }
    // ADD/ADC of pairs with the tracking hook: dst pair (dh,dl) += (sh,sl).
    template <bool Carry>
    void addPair(int dh, int dl, int sh, int sl) {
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
    u8 rot(int k, u8 v) {   // the CB rotates and shifts, k = op >> 3 (0..7)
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
    void bit(int n, u8 v, u8 xy) {
        u8 f = u8((regs.f & FC) | FH | (xy & (FX | FY)));
        if (!(v & (1 << n))) f |= FZ | FP;
        else if (n == 7) f |= FS;
        regs.f = f;
    }
    void daa() {
        u8 a = regs.a, add = 0, carry = regs.f & FC;
        if ((regs.f & FH) || (a & 0x0F) > 9) add = 6;
        if (carry || a > 0x99) add |= 0x60;
        if (a > 0x99) carry = FC;
        if (regs.f & FN) regs.a = sub8f(add, 0);
        else add8(add, 0);
        regs.f = u8((regs.f & ~(FC | FP)) | carry | (T.sz53p[regs.a] & FP));
        onone(oA);
    }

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

    // A repeating block instruction (LDIR, CPIR, ... with more to do) goes
    // back to itself.  In those 5 extra T-states the real Z80 puts bits 13
    // and 11 of PC (the instruction's address) into flag bits 5 and 3 (found
    // by David Banks in 2018 on real Zilog Z80s; visible to an interrupt taken
    // between two rounds).
    void repeatBlock() {
        regs.pc = u16(regs.pc - 2);
        regs.memptr = u16(regs.pc + 1);
        regs.f = u8((regs.f & ~(FX | FY)) | ((regs.pc >> 8) & (FX | FY)));
    }
    // INIR, INDR, OTIR, OTDR with more to do: the same for bits 5 and 3, and
    // H and P/V change again with the carry of the round (v: the byte moved,
    // B already counted down).
    void repeatBlockIO(u8 v) {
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

    template <int M> int execMain(u8 op);
    int execCB();
    template <int M> int execIndexCB();
    int execED();
};

template <class Bus>
template <int M>
int z80<Bus>::execMain(u8 op) {
    constexpr int HI = oHi<M>, LO = oLo<M>;
    constexpr int X8 = M == 0 ? 0 : 8;    // extra T-states of (IX+d) over (HL)
    switch (op) {
    case 0x00: return 4;
    case 0x01: case 0x11: case 0x21: case 0x31: {
        int p = op >> 4, hi = rpHi<M>(p), lo = rpLo<M>(p);
        if constexpr (tracking) {
            if (p != 3) { oset(lo, mget(regs.pc)); oset(hi, mget(u16(regs.pc + 1))); }
        }
        setPair(hi, lo, imm16());
        return 10;
    }
    case 0x02: case 0x12: {
        int hi = op == 0x02 ? oB : oD, lo = hi + 1;
        u16 a = pair(hi, lo);
        useAddr(hi, lo);
        bus_.write(a, regs.a);
        ostore(a, oA);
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
        if constexpr (tracking) mset(a, mget(regs.pc));
        bus_.write(a, imm());
        return M == 0 ? 10 : 15;
    }
    case 0x07: { u8 a = regs.a; regs.a = u8(a << 1 | a >> 7); regs.f = u8((regs.f & (FS | FZ | FP)) | (regs.a & (FX | FY | FC))); onone(oA); return 4; }
    case 0x0F: { u8 a = regs.a; regs.a = u8(a >> 1 | a << 7); regs.f = u8((regs.f & (FS | FZ | FP)) | (regs.a & (FX | FY)) | (a & 1)); onone(oA); return 4; }
    case 0x17: { u8 a = regs.a; regs.a = u8(a << 1 | (regs.f & FC)); regs.f = u8((regs.f & (FS | FZ | FP)) | (regs.a & (FX | FY)) | (a >> 7)); onone(oA); return 4; }
    case 0x1F: { u8 a = regs.a; regs.a = u8(a >> 1 | (regs.f & FC) << 7); regs.f = u8((regs.f & (FS | FZ | FP)) | (regs.a & (FX | FY)) | (a & 1)); onone(oA); return 4; }
    case 0x08:
        std::swap(regs.a, regs.a_); std::swap(regs.f, regs.f_);
        oswap(oA, oA_); oswap(oF, oF_);
        return 4;
    case 0x09: case 0x19: case 0x29: case 0x39: {
        int p = op >> 4;
        addPair<false>(HI, LO, rpHi<M>(p), rpLo<M>(p));
        return 11;
    }
    case 0x10:
        regs.b--;
        onone(oB);
        if (regs.b) { jr(); return 13; }
        regs.pc++;
        return 8;
    case 0x18: jr(); return 12;
    case 0x20: case 0x28: case 0x30: case 0x38:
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
        regs.halted = true;
        return 4;
    case 0x40 ... 0x75: case 0x77 ... 0x7F: {
        int d = (op >> 3) & 7, s = op & 7;
        if (s == 6) {
            u16 a = hlAddr<M>();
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
        oload(lo, regs.sp); oload(hi, u16(regs.sp + 1));
        setPair(hi, lo, pop16());
        return 10;
    }
    case 0xC5: case 0xD5: case 0xE5: case 0xF5: {
        int p = (op >> 4) & 3;
        int hi = p == 3 ? oA : rpHi<M>(p), lo = p == 3 ? oF : rpLo<M>(p);
        bus_.write(--regs.sp, R8(hi)); ostore(regs.sp, hi);
        bus_.write(--regs.sp, R8(lo)); ostore(regs.sp, lo);
        return 11;
    }
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: case 0xE2: case 0xEA: case 0xF2: case 0xFA: {
        origin w = operandOrigin();
        u16 a = imm16();
        regs.memptr = a;
        if (cond((op >> 3) & 7)) { useOperand(w); regs.pc = a; }
        return 10;
    }
    case 0xC3: regs.pc = regs.memptr = addressOperand(); return 10;
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: case 0xE4: case 0xEC: case 0xF4: case 0xFC: {
        origin w = operandOrigin();
        u16 a = imm16();
        regs.memptr = a;
        if (cond((op >> 3) & 7)) { useOperand(w); push16(regs.pc); regs.pc = a; return 17; }
        return 10;
    }
    case 0xCD: {
        u16 a = addressOperand();
        push16(regs.pc);
        regs.pc = regs.memptr = a;
        return 17;
    }
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
        alu((op >> 3) & 7, imm());
        return 7;
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
        push16(regs.pc);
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
    case 0xDD: return 4 + execMain<1>(fetchOp());
    case 0xFD: return 4 + execMain<2>(fetchOp());
    case 0xED: return execED();
    case 0xE3: {
        u16 sp = regs.sp;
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
        regs.pc = pair(HI, LO);
        if constexpr (tracking) useJump(wordOrigin(org_[LO], org_[HI]), regs.pc);
        return 4;
    case 0xEB:
        std::swap(regs.d, regs.h); std::swap(regs.e, regs.l);
        oswap(oD, oH); oswap(oE, oL);
        return 4;
    case 0xF3: regs.iff1 = regs.iff2 = false; return 4;
    case 0xFB: regs.iff1 = regs.iff2 = true; eiDelay = true; return 4;
    case 0xF9: regs.sp = pair(HI, LO); return 6;
    }
    return 4;  // not reached: every byte is a case
}

template <class Bus>
int z80<Bus>::execCB() {
    u8 op = fetchOp();
    int r = op & 7, n = (op >> 3) & 7;
    if (r == 6) {
        u16 a = hlAddr<0>();
        u8 v = bus_.read(a);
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
        regs.f = u8((regs.f & FC) | T.sz53[regs.a] | (regs.iff2 ? FP : 0));
        onone(oA);
        return 9;
    case 0x67: case 0x6F: {   // RRD, RLD
        u16 a = hl();
        useAddr(oH, oL);
        u8 v = bus_.read(a), w;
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
        setHl(u16(s + step)); setDe(u16(d + step)); setBc(u16(bc() - 1));
        onone(oH); onone(oL); onone(oD); onone(oE); onone(oB); onone(oC);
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
        u8 h = u8((regs.a ^ v ^ r) & FH);
        int step = (op & 8) ? -1 : 1;
        setHl(u16(s + step)); setBc(u16(bc() - 1));
        onone(oH); onone(oL); onone(oB); onone(oC);
        regs.memptr = u16(regs.memptr + step);
        u8 n = u8(r - (h ? 1 : 0));
        regs.f = u8((regs.f & FC) | FN | h | (bc() ? FP : 0) | (T.sz53[r] & (FS | FZ)) | (n & FX) | ((n & 0x02) << 4));
        if ((op & 0x10) && bc() && r) {
            repeatBlock();
            return 21;
        }
        return 16;
    }
    case 0xA2: case 0xAA: case 0xB2: case 0xBA: {   // INI IND INIR INDR
        int step = (op & 8) ? -1 : 1;
        u16 port = bc();
        useAddr(oH, oL);
        u8 v = bus_.in(port);
        bus_.write(hl(), v);
        mset(hl(), noOrigin);
        regs.memptr = u16(port + step);
        regs.b--;
        setHl(u16(hl() + step));
        onone(oB); onone(oH); onone(oL);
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
        regs.b--;
        regs.memptr = u16(bc() + step);
        bus_.out(bc(), v);
        setHl(u16(hl() + step));
        onone(oB); onone(oH); onone(oL);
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
