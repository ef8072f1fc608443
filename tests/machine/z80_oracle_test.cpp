// The Z80 core against Debian's libz80ex: every opcode (unprefixed, CB, ED,
// DD, FD, DDCB, FDCB, the undocumented ones included), from many seeded
// random register, flag and memory states, one instruction in both cores;
// all registers, flags, memory writes, port accesses and T-states compared,
// and MEMPTR through the flags of a BIT n,(HL) run after it.  Interrupts
// (IM 0/1/2, NMI, HALT, EI's delay) are compared the same way.
//
// libz80ex (1.1.21, from FUSE's core) follows the documented real Z80 in
// everything compared here, with the exceptions listed in knownDifferences()
// below, each with why.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <z80ex/z80ex.h>
}

#include "machine/z80.h"

namespace {

using tolvane::machine::z80;
using tolvane::machine::z80Registers;

#if defined(__SANITIZE_ADDRESS__)
constexpr int statesPerOpcode = 100;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int statesPerOpcode = 100;
#else
constexpr int statesPerOpcode = 1000;
#endif
#else
constexpr int statesPerOpcode = 1000;
#endif

// A deterministic generator (splitmix64): the same states on every machine.
struct prng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint8_t byte() { return uint8_t(next()); }
    uint16_t word() { return uint16_t(next()); }
};

struct access {
    char kind;   // 'w' memory write, 'i' port in, 'o' port out
    uint16_t addr;
    uint8_t value;
    bool operator==(const access&) const = default;
};

// The value a port gives: the same function of the port in both cores.
uint8_t portValue(uint16_t port) { return uint8_t((port * 0x9D) ^ (port >> 8) ^ 0x5A); }

// Both cores' memories and their logs.
struct world {
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000);
    std::vector<access> log;
};

struct ourBus {
    world* w;
    uint8_t fetchOpcode(uint16_t a) { return w->mem[a]; }
    uint8_t fetchOperand(uint16_t a) { return w->mem[a]; }
    uint8_t read(uint16_t a) { return w->mem[a]; }
    void write(uint16_t a, uint8_t v) { w->mem[a] = v; w->log.push_back({'w', a, v}); }
    uint8_t in(uint16_t p) { uint8_t v = portValue(p); w->log.push_back({'i', p, v}); return v; }
    void out(uint16_t p, uint8_t v) { w->log.push_back({'o', p, v}); }
};

struct theirSide {
    world w;
    const uint8_t* prelude = nullptr;   // bytes served instead of memory (setting MEMPTR)
    uint8_t dataBus = 0xFF;
};

Z80EX_BYTE theirRead(Z80EX_CONTEXT*, Z80EX_WORD a, int, void* u) {
    auto* s = static_cast<theirSide*>(u);
    if (s->prelude) return s->prelude[a & 3];
    return s->w.mem[a];
}
void theirWrite(Z80EX_CONTEXT*, Z80EX_WORD a, Z80EX_BYTE v, void* u) {
    auto* s = static_cast<theirSide*>(u);
    s->w.mem[a] = v;
    s->w.log.push_back({'w', a, v});
}
Z80EX_BYTE theirIn(Z80EX_CONTEXT*, Z80EX_WORD p, void* u) {
    auto* s = static_cast<theirSide*>(u);
    uint8_t v = portValue(p);
    s->w.log.push_back({'i', p, v});
    return v;
}
void theirOut(Z80EX_CONTEXT*, Z80EX_WORD p, Z80EX_BYTE v, void* u) {
    static_cast<theirSide*>(u)->w.log.push_back({'o', p, v});
}
Z80EX_BYTE theirIntRead(Z80EX_CONTEXT*, void* u) { return static_cast<theirSide*>(u)->dataBus; }

class oracle {
public:
    oracle() {
        cpu_ = z80ex_create(theirRead, &them_, theirWrite, &them_, theirIn, &them_, theirOut, &them_,
                            theirIntRead, &them_);
    }
    ~oracle() { z80ex_destroy(cpu_); }
    oracle(const oracle&) = delete;
    oracle& operator=(const oracle&) = delete;

    theirSide them_;
    world us_;
    Z80EX_CONTEXT* cpu_;

    // Gives libz80ex the registers (MEMPTR through a prelude LD A,(nn), which
    // sets it to nn+1; libz80ex has no setter for it).
    void load(const z80Registers& r) {
        uint16_t nn = uint16_t(r.memptr - 1);
        const uint8_t prelude[4] = {0x3A, uint8_t(nn), uint8_t(nn >> 8), 0};
        them_.prelude = prelude;
        if (z80ex_doing_halt(cpu_)) z80ex_reset(cpu_);   // no other way out of a HALT
        z80ex_set_reg(cpu_, regPC, 0);
        z80ex_set_reg(cpu_, regIFF1, 0);
        z80ex_step(cpu_);
        them_.prelude = nullptr;
        auto set = [&](Z80_REG_T reg, unsigned v) { z80ex_set_reg(cpu_, reg, Z80EX_WORD(v)); };
        set(regAF, r.a << 8 | r.f);
        set(regBC, r.b << 8 | r.c);
        set(regDE, r.d << 8 | r.e);
        set(regHL, r.h << 8 | r.l);
        set(regAF_, r.a_ << 8 | r.f_);
        set(regBC_, r.b_ << 8 | r.c_);
        set(regDE_, r.d_ << 8 | r.e_);
        set(regHL_, r.h_ << 8 | r.l_);
        set(regIX, r.ix);
        set(regIY, r.iy);
        set(regSP, r.sp);
        set(regPC, r.pc);
        set(regI, r.i);
        set(regR, r.r);
        set(regR7, r.r & 0x80);
        set(regIM, r.im);
        set(regIFF1, r.iff1);
        set(regIFF2, r.iff2);
    }
    z80Registers store() const {
        z80Registers r{};
        auto get = [&](Z80_REG_T reg) { return unsigned(z80ex_get_reg(cpu_, reg)); };
        auto split = [](unsigned v, uint8_t& hi, uint8_t& lo) { hi = uint8_t(v >> 8); lo = uint8_t(v); };
        split(get(regAF), r.a, r.f);
        split(get(regBC), r.b, r.c);
        split(get(regDE), r.d, r.e);
        split(get(regHL), r.h, r.l);
        split(get(regAF_), r.a_, r.f_);
        split(get(regBC_), r.b_, r.c_);
        split(get(regDE_), r.d_, r.e_);
        split(get(regHL_), r.h_, r.l_);
        r.ix = uint16_t(get(regIX));
        r.iy = uint16_t(get(regIY));
        r.sp = uint16_t(get(regSP));
        r.pc = uint16_t(get(regPC));
        r.i = uint8_t(get(regI));
        r.r = uint8_t((get(regR) & 0x7F) | (get(regR7) & 0x80));
        r.im = uint8_t(get(regIM));
        r.iff1 = get(regIFF1) != 0;
        r.iff2 = get(regIFF2) != 0;
        r.halted = z80ex_doing_halt(cpu_) != 0;
        // libz80ex keeps PC at a HALT while halted and steps past it when an
        // interrupt comes; the core (as the real Z80 puts the address after
        // the HALT on the stack) keeps PC after it.  The same state.
        if (r.halted) r.pc = uint16_t(r.pc + 1);
        return r;
    }
    // One whole instruction (libz80ex steps prefix by prefix).
    int theirStep() {
        int t = 0;
        do t += z80ex_step(cpu_);
        while (z80ex_last_op_type(cpu_) != 0);
        return t;
    }
};

std::string hex(unsigned v, int digits = 2) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

std::string describe(const z80Registers& r) {
    std::string s = "AF=" + hex(r.a) + hex(r.f) + " BC=" + hex(r.b) + hex(r.c) + " DE=" + hex(r.d) + hex(r.e) +
                    " HL=" + hex(r.h) + hex(r.l) + " AF'=" + hex(r.a_) + hex(r.f_) + " BC'=" + hex(r.b_) +
                    hex(r.c_) + " DE'=" + hex(r.d_) + hex(r.e_) + " HL'=" + hex(r.h_) + hex(r.l_) +
                    " IX=" + hex(r.ix, 4) + " IY=" + hex(r.iy, 4) + " SP=" + hex(r.sp, 4) + " PC=" + hex(r.pc, 4) +
                    " I=" + hex(r.i) + " R=" + hex(r.r) + " IM" + std::to_string(r.im) +
                    " IFF=" + std::to_string(r.iff1) + std::to_string(r.iff2) + " halt=" + std::to_string(r.halted) +
                    " WZ=" + hex(r.memptr, 4);
    return s;
}

// Differences between two register records, MEMPTR left out (not readable in libz80ex).
std::string diff(const z80Registers& ours, const z80Registers& theirs) {
    std::string d;
    auto cmp = [&](const char* name, unsigned a, unsigned b, int digits = 2) {
        if (a != b) d += std::string(" ") + name + " ours " + hex(a, digits) + " theirs " + hex(b, digits);
    };
    cmp("A", ours.a, theirs.a); cmp("F", ours.f, theirs.f); cmp("B", ours.b, theirs.b); cmp("C", ours.c, theirs.c);
    cmp("D", ours.d, theirs.d); cmp("E", ours.e, theirs.e); cmp("H", ours.h, theirs.h); cmp("L", ours.l, theirs.l);
    cmp("A'", ours.a_, theirs.a_); cmp("F'", ours.f_, theirs.f_); cmp("B'", ours.b_, theirs.b_);
    cmp("C'", ours.c_, theirs.c_); cmp("D'", ours.d_, theirs.d_); cmp("E'", ours.e_, theirs.e_);
    cmp("H'", ours.h_, theirs.h_); cmp("L'", ours.l_, theirs.l_);
    cmp("IX", ours.ix, theirs.ix, 4); cmp("IY", ours.iy, theirs.iy, 4); cmp("SP", ours.sp, theirs.sp, 4);
    cmp("PC", ours.pc, theirs.pc, 4); cmp("I", ours.i, theirs.i); cmp("R", ours.r, theirs.r);
    cmp("IM", ours.im, theirs.im); cmp("IFF1", ours.iff1, theirs.iff1); cmp("IFF2", ours.iff2, theirs.iff2);
    cmp("halted", ours.halted, theirs.halted);
    return d;
}

std::string describe(const std::vector<access>& log) {
    std::string s;
    for (auto& a : log) s += std::string(" ") + a.kind + hex(a.addr, 4) + "=" + hex(a.value);
    return s;
}

z80Registers randomRegisters(prng& g) {
    z80Registers r{};
    r.a = g.byte(); r.f = g.byte(); r.b = g.byte(); r.c = g.byte();
    r.d = g.byte(); r.e = g.byte(); r.h = g.byte(); r.l = g.byte();
    r.a_ = g.byte(); r.f_ = g.byte(); r.b_ = g.byte(); r.c_ = g.byte();
    r.d_ = g.byte(); r.e_ = g.byte(); r.h_ = g.byte(); r.l_ = g.byte();
    r.ix = g.word(); r.iy = g.word(); r.sp = g.word(); r.pc = g.word();
    r.i = g.byte(); r.r = g.byte();
    r.im = uint8_t(g.next() % 3);
    r.iff1 = g.next() & 1;
    r.iff2 = g.next() & 1;
    r.memptr = g.word();
    // Small B, C and BC now and then, so that block repeats end and DJNZ falls through.
    switch (g.next() % 4) {
    case 0: r.b = uint8_t(g.next() % 3); break;
    case 1: r.b = 0; r.c = uint8_t(g.next() % 3); break;
    default: break;
    }
    return r;
}

// Every instruction the test runs: the opcode bytes (operands come from memory).
std::vector<std::vector<uint8_t>> allOpcodes() {
    std::vector<std::vector<uint8_t>> ops;
    for (int op = 0; op < 256; ++op)
        if (op != 0xCB && op != 0xDD && op != 0xED && op != 0xFD) ops.push_back({uint8_t(op)});
    for (int op = 0; op < 256; ++op) ops.push_back({0xCB, uint8_t(op)});
    for (int op = 0; op < 256; ++op) ops.push_back({0xED, uint8_t(op)});
    for (uint8_t p : {0xDD, 0xFD}) {
        for (int op = 0; op < 256; ++op)
            if (op != 0xCB) ops.push_back({p, uint8_t(op)});   // DD DD, DD FD ...: a run of prefixes, the last one counts
        // DDCB d op: d comes from memory too, op is the fourth byte (placed after a random d)
        for (int op = 0; op < 256; ++op) ops.push_back({p, 0xCB, 0x00, uint8_t(op)});
    }
    return ops;
}

std::string name(const std::vector<uint8_t>& op) {
    std::string s;
    for (size_t i = 0; i < op.size(); ++i) {
        if (op.size() == 4 && i == 2) { s.append(" d"); continue; }
        if (!s.empty()) s += ' ';
        s += hex(op[i]);
    }
    return s;
}

// Where libz80ex departs from the documented real Z80.  The core follows the
// real Z80; the comparison leaves out exactly these, each for the reason given.
//
// 1. EX (SP),HL / EX (SP),IX / EX (SP),IY write the two stack bytes in the
//    other order: libz80ex writes (SP) then (SP+1); the real Z80 (Zilog's
//    timing: read (SP), read (SP+1), write (SP+1), write (SP)) writes the high
//    byte first, as the core does.  The bytes written are the same; their
//    order is compared as a set.
// 2. IN B,(C) and IN C,(C) (ED 40, ED 48): libz80ex sets MEMPTR from BC after
//    the byte read has replaced B or C; the real Z80 sets MEMPTR = BC+1 from
//    BC as it was on the bus (the port address), as the core does.  MEMPTR
//    is not compared after these two; everything else is.
// 3. LDIR, LDDR, CPIR, CPDR, INIR, INDR, OTIR, OTDR in a round that repeats
//    (21 T-states, PC back at the instruction): the real Z80 puts bits 13 and
//    11 of PC into flag bits 5 and 3, and for INxR/OTxR changes H and P/V
//    again by the round's carry (David Banks' measurements on Zilog Z80s,
//    2018; FUSE and MAME have them since).  libz80ex keeps the flags of the
//    single-step form.  The core follows the real Z80 (the unit tests pin
//    it); here those flag bits are left out of the comparison in a repeating
//    round: bits 5 and 3 for LDxR/CPxR, and also H and P/V for INxR/OTxR.
//    The last round and everything else are compared.
struct exceptions {
    bool writeOrder = false;   // EX (SP),rr: the memory writes compared as a set, not in their order
    bool memptr = false;       // IN B,(C) / IN C,(C): MEMPTR not compared
    uint8_t repeatFlags = 0;   // a block instruction's repeating round: these flag bits not compared
    int prefixes = 0;          // DD/FD in front (4 T-states each)
};
// bytes: the instruction as it is in memory (DD ED nn: the prefix, then ED nn);
// the DD and FD prefixes in front are passed over.
exceptions knownDifferences(const std::vector<uint8_t>& bytes) {
    size_t i = 0;
    while (i + 2 < bytes.size() && (bytes[i] == 0xDD || bytes[i] == 0xFD)) ++i;
    exceptions e;
    if (bytes[i] == 0xE3) e.writeOrder = true;
    if (bytes[i] == 0xED && (bytes[i + 1] == 0x40 || bytes[i + 1] == 0x48)) e.memptr = true;
    if (bytes[i] == 0xED && (bytes[i + 1] & 0xF4) == 0xB0)
        e.repeatFlags = (bytes[i + 1] & 2) ? 0x3C : 0x28;   // INxR/OTxR: 5, H, 3, P/V; LDxR/CPxR: 5, 3
    e.prefixes = int(i);
    return e;
}

std::vector<access> sortedWrites(std::vector<access> log) {
    std::sort(log.begin(), log.end(), [](const access& x, const access& y) {
        return std::tie(x.kind, x.addr, x.value) < std::tie(y.kind, y.addr, y.value);
    });
    return log;
}

TEST(z80Oracle, everyOpcodeAgreesWithLibz80ex) {
    oracle o;
    prng g{0x7017A4E5ull};
    std::vector<uint8_t> pristine(0x10000);
    ourBus bus{&o.us_};
    z80<ourBus> cpu(bus);
    long compared = 0;
    int failures = 0;
    for (const auto& op : allOpcodes()) {
        for (auto& b : pristine) b = g.byte();
        o.us_.mem = pristine;
        o.them_.w.mem = pristine;
        int opFailures = 0;
        for (int state = 0; state < statesPerOpcode && opFailures < 2; ++state) {
            z80Registers r = randomRegisters(g);
            // The opcode bytes at PC (a random displacement for DDCB/FDCB).
            std::vector<uint16_t> touched;
            for (size_t i = 0; i < op.size(); ++i) {
                uint16_t a = uint16_t(r.pc + i);
                uint8_t v = (op.size() == 4 && i == 2) ? g.byte() : op[i];
                o.us_.mem[a] = o.them_.w.mem[a] = v;
                touched.push_back(a);
            }
            std::vector<uint8_t> bytes;
            for (int i = 0; i < 16; ++i) bytes.push_back(o.us_.mem[uint16_t(r.pc + i)]);
            const exceptions ex = knownDifferences(bytes);
            o.load(r);
            cpu.regs = r;
            cpu.eiDelay = false;
            o.us_.log.clear();
            o.them_.w.log.clear();
            int ourT = cpu.step();
            int theirT = o.theirStep();
            z80Registers theirs = o.store();
            if (ex.repeatFlags && ourT == 21 + 4 * ex.prefixes) {
                cpu.regs.f &= uint8_t(~ex.repeatFlags);
                theirs.f &= uint8_t(~ex.repeatFlags);
                z80ex_set_reg(o.cpu_, regAF, Z80EX_WORD(theirs.a << 8 | theirs.f));
            }
            std::string what;
            std::string d = diff(cpu.regs, theirs);
            if (!d.empty()) what += " registers:" + d + ";";
            if (ourT != theirT) what += " T-states ours " + std::to_string(ourT) + " theirs " + std::to_string(theirT) + ";";
            if (ex.writeOrder ? sortedWrites(o.us_.log) != sortedWrites(o.them_.w.log) : o.us_.log != o.them_.w.log)
                what += " accesses ours" + describe(o.us_.log) + " theirs" + describe(o.them_.w.log) + ";";
            // MEMPTR, as a program can see it: bits 3 and 5 of BIT 0,(HL) right after.
            if (what.empty() && !cpu.regs.halted && !ex.memptr) {
                uint16_t pc = cpu.regs.pc;
                for (int i = 0; i < 2; ++i) {
                    uint16_t a = uint16_t(pc + i);
                    o.us_.mem[a] = o.them_.w.mem[a] = i == 0 ? 0xCB : 0x46;
                    touched.push_back(a);
                }
                cpu.step();
                o.theirStep();
                uint8_t theirF = uint8_t(z80ex_get_reg(o.cpu_, regAF));
                if (cpu.regs.f != theirF)
                    what += " MEMPTR: F after BIT 0,(HL) ours " + hex(cpu.regs.f) + " theirs " + hex(theirF) +
                            " (our WZ " + hex(cpu.regs.memptr, 4) + ");";
            }
            ++compared;
            if (!what.empty()) {
                ++failures;
                ++opFailures;
                ADD_FAILURE() << name(op) << " from " << describe(r) << ":" << what;
            }
            // Back to the pristine memory.
            for (auto& a : o.us_.log) if (a.kind == 'w') o.us_.mem[a.addr] = pristine[a.addr];
            for (auto& a : o.them_.w.log) if (a.kind == 'w') o.them_.w.mem[a.addr] = pristine[a.addr];
            for (uint16_t a : touched) o.us_.mem[a] = o.them_.w.mem[a] = pristine[a];
            o.us_.log.clear();
            o.them_.w.log.clear();
        }
    }
    std::printf("compared %ld instruction runs (%zu opcodes x %d states)\n", compared, allOpcodes().size(),
                statesPerOpcode);
    EXPECT_EQ(failures, 0);
}

// Whole runs: random memory executed as a program, 2000 instructions at a
// time from random states, the two cores compared after every instruction
// (what one instruction leaves for the next: MEMPTR, EI's delay, HALT, the
// alternate registers).  The exceptions above apply per instruction; after
// one, the core is brought to libz80ex's state so that the run goes on
// comparing (MEMPTR after IN B/C,(C); the flags of a repeating round).
TEST(z80Oracle, runsOfRandomProgramsAgreeWithLibz80ex) {
    oracle o;
    prng g{0x5EC7E11CEull};
    ourBus bus{&o.us_};
    z80<ourBus> cpu(bus);
    int failures = 0;
    long compared = 0;
    const int runs = statesPerOpcode / 5;
    for (int run = 0; run < runs && failures < 5; ++run) {
        for (auto& b : o.us_.mem) b = g.byte();
        o.them_.w.mem = o.us_.mem;
        z80Registers r = randomRegisters(g);
        r.iff1 = r.iff2 = false;   // no interrupts come; EI and DI still run
        o.load(r);
        cpu.regs = r;
        cpu.eiDelay = false;
        for (int step = 0; step < 2000; ++step) {
            z80Registers before = cpu.regs;
            std::vector<uint8_t> bytes;
            for (int i = 0; i < 16; ++i) bytes.push_back(o.us_.mem[uint16_t(before.pc + i)]);
            const exceptions ex = knownDifferences(bytes);
            o.us_.log.clear();
            o.them_.w.log.clear();
            int ourT = cpu.step();
            int theirT = o.theirStep();
            z80Registers theirs = o.store();
            if (ex.repeatFlags && ourT == 21 + 4 * ex.prefixes) {
                cpu.regs.f = uint8_t((cpu.regs.f & ~ex.repeatFlags) | (theirs.f & ex.repeatFlags));
            }
            if (ex.memptr) {   // libz80ex's MEMPTR: BC+1 after the read
                cpu.regs.memptr = uint16_t((cpu.regs.b << 8 | cpu.regs.c) + 1);
            }
            std::string what;
            std::string d = diff(cpu.regs, theirs);
            if (!d.empty()) what += " registers:" + d + ";";
            if (ourT != theirT) what += " T-states ours " + std::to_string(ourT) + " theirs " + std::to_string(theirT) + ";";
            if (ex.writeOrder ? sortedWrites(o.us_.log) != sortedWrites(o.them_.w.log) : o.us_.log != o.them_.w.log)
                what += " accesses ours" + describe(o.us_.log) + " theirs" + describe(o.them_.w.log) + ";";
            ++compared;
            if (!what.empty()) {
                ++failures;
                std::string at;
                for (int i = 0; i < 4; ++i) at += hex(bytes[size_t(i)]) + " ";
                ADD_FAILURE() << "run " << run << " step " << step << " at " << hex(before.pc, 4) << " (" << at
                              << ") from " << describe(before) << ":" << what;
                break;
            }
            if (cpu.regs.halted) break;   // nothing more happens without an interrupt
        }
    }
    std::printf("compared %ld instructions in %d runs of random programs\n", compared, runs);
    EXPECT_EQ(failures, 0);
}

// Interrupts: a maskable request in IM 0 (an RST on the bus), IM 1 and IM 2
// (a random vector byte), after EI (refused for one instruction), out of a
// HALT; and an NMI.  Registers, accesses and T-states of each request and of
// the instructions around it.
TEST(z80Oracle, interruptsAgreeWithLibz80ex) {
    oracle o;
    prng g{0x1A7E11ull};
    ourBus bus{&o.us_};
    z80<ourBus> cpu(bus);
    int failures = 0;
    for (int state = 0; state < 3000 && failures < 10; ++state) {
        std::vector<uint8_t> mem(0x10000);
        for (auto& b : mem) b = g.byte();
        z80Registers r = randomRegisters(g);
        int scenario = int(g.next() % 4);   // 0: plain request, 1: EI first, 2: HALT first, 3: NMI
        uint8_t dataBus = g.byte();
        if (r.im == 0) dataBus = uint8_t(0xC7 | (g.next() % 8) << 3);
        if (scenario == 1) { mem[r.pc] = 0xFB; mem[uint16_t(r.pc + 1)] = 0x00; }
        if (scenario == 2) mem[r.pc] = 0x76;
        o.us_.mem = mem;
        o.them_.w.mem = mem;
        o.them_.dataBus = dataBus;
        o.load(r);
        cpu.regs = r;
        cpu.eiDelay = false;
        o.us_.log.clear();
        o.them_.w.log.clear();
        std::string what;
        auto compare = [&](const char* when, int ourT, int theirT) {
            std::string d = diff(cpu.regs, o.store());
            if (!d.empty()) what += std::string(" ") + when + " registers:" + d + ";";
            if (ourT != theirT)
                what += std::string(" ") + when + " T-states ours " + std::to_string(ourT) + " theirs " +
                        std::to_string(theirT) + ";";
        };
        if (scenario == 1 || scenario == 2) compare("first step", cpu.step(), o.theirStep());
        if (scenario == 2) for (int i = 0; i < 3; ++i) compare("halted step", cpu.step(), o.theirStep());
        if (scenario == 3) compare("NMI", cpu.nmi(), z80ex_nmi(o.cpu_));
        else compare("request", cpu.interrupt(dataBus), z80ex_int(o.cpu_));
        if (scenario == 1) {   // the instruction after EI, then the request again
            compare("NOP after EI", cpu.step(), o.theirStep());
            compare("second request", cpu.interrupt(dataBus), z80ex_int(o.cpu_));
        }
        // One instruction at the handler (or after a refusal): a NOP there, as
        // what a random byte would do is compared above.
        o.us_.mem[cpu.regs.pc] = o.them_.w.mem[cpu.regs.pc] = 0x00;
        compare("next step", cpu.step(), o.theirStep());
        if (o.us_.log != o.them_.w.log) what += " accesses ours" + describe(o.us_.log) + " theirs" + describe(o.them_.w.log) + ";";
        if (!what.empty()) {
            ++failures;
            ADD_FAILURE() << "scenario " << scenario << " bus " << hex(dataBus) << " from " << describe(r) << ":" << what;
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
