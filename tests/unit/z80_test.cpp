// The Z80 core's value tracking on small programs, and the machine-level
// behaviour (R, EI's delay, HALT, interrupt modes) that the instruction-by-
// instruction check against libz80ex does not reach.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine/z80.h"

namespace {

using tolvane::machine::noOrigin;
using tolvane::machine::origin;
using tolvane::machine::reg8;
using tolvane::machine::sumOrigin;
using tolvane::machine::z80;

constexpr uint16_t programAddr = 0x8C3C;   // where the shell keeps the base (a word in RAM)
constexpr uint16_t base = 0x9000;          // the program's load address

struct plainBus {
    std::array<uint8_t, 0x10000> mem{};
    uint8_t fetchOpcode(uint16_t a) { return mem[a]; }
    uint8_t fetchOperand(uint16_t a) { return mem[a]; }
    uint8_t read(uint16_t a) { return mem[a]; }
    void write(uint16_t a, uint8_t v) { mem[a] = v; }
    uint8_t in(uint16_t) { return 0xFF; }
    void out(uint16_t, uint8_t) {}
    void put(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) mem[at++] = b;
    }
    void putWord(uint16_t at, uint16_t v) { put(at, {uint8_t(v), uint8_t(v >> 8)}); }
};

// A bus that follows values the way the run does: a word added to the base
// tags the sum with the word's address.
struct trackingBus : plainBus {
    static constexpr bool tracksValues = true;
    std::vector<std::string> events;
    origin addedWords(uint16_t pc, uint16_t a, origin oa, uint16_t b, origin ob) {
        events.push_back(hex(pc) + " add " + hex(a) + "@" + where(oa) + " " + hex(b) + "@" + where(ob));
        if (a == base && ob < sumOrigin) return ob;
        if (b == base && oa < sumOrigin) return oa;
        return noOrigin;
    }
    void usedSum(uint16_t pc, origin tag) { events.push_back(hex(pc) + " used " + hex(uint16_t(tag))); }
    void jumpedThrough(uint16_t pc, origin source, uint16_t target) {
        events.push_back(hex(pc) + " through " + hex(uint16_t(source)) + " to " + hex(target));
    }
    static std::string hex(uint16_t v) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X", v);
        return buf;
    }
    static std::string where(origin o) {
        if (o == noOrigin) return "none";
        if (o & sumOrigin) return "sum" + hex(uint16_t(o));
        return hex(uint16_t(o));
    }
};

// Runs the program at `base` for `steps` instructions.
template <class Bus>
void run(z80<Bus>& cpu, int steps) {
    for (int i = 0; i < steps; ++i) cpu.step();
}

struct trackingTest : ::testing::Test {
    trackingBus bus;
    z80<trackingBus> cpu{bus};
    void SetUp() override {
        bus.putWord(programAddr, base);
        cpu.regs.pc = base;
        cpu.regs.sp = 0xF000;
    }
    std::vector<std::string> runAndTell(int steps) {
        run(cpu, steps);
        return bus.events;
    }
};

using events = std::vector<std::string>;

TEST_F(trackingTest, wordFromATableAddedToTheBaseThenJumpedTo) {
    bus.put(base, {0x2A, 0x3C, 0x8C,          // 9000 ld hl,(PROGRAM_ADDR)
                   0xED, 0x5B, 0x00, 0x91,    // 9003 ld de,(9100h)
                   0x19,                      // 9007 add hl,de
                   0xE9});                    // 9008 jp (hl)
    bus.putWord(0x9100, 0x0050);
    EXPECT_EQ(runAndTell(4), (events{"9007 add 9000@8C3C 0050@9100", "9008 used 9100"}));
    EXPECT_EQ(cpu.regs.pc, 0x9050);
}

TEST_F(trackingTest, wordLoadedByteByByteCountsAsAWord) {
    bus.put(base, {0xED, 0x5B, 0x3C, 0x8C,    // 9000 ld de,(PROGRAM_ADDR)
                   0x21, 0x00, 0x91,          // 9004 ld hl,9100h
                   0x7E,                      // 9007 ld a,(hl)
                   0x23,                      // 9008 inc hl
                   0x66,                      // 9009 ld h,(hl)
                   0x6F,                      // 900A ld l,a
                   0x19,                      // 900B add hl,de
                   0x7E});                    // 900C ld a,(hl)
    bus.putWord(0x9100, 0x0050);
    bus.mem[0x9050] = 0xA5;
    EXPECT_EQ(runAndTell(8), (events{"900B add 0050@9100 9000@8C3C", "900C used 9100"}));
    EXPECT_EQ(cpu.regs.a, 0xA5);
}

TEST_F(trackingTest, immediateOffsetAddedToTheBase) {
    // The ZShell way: the offset is the operand of LD HL,nn.
    bus.put(base, {0x21, 0x50, 0x00,          // 9000 ld hl,0050h
                   0xED, 0x5B, 0x3C, 0x8C,    // 9003 ld de,(PROGRAM_ADDR)
                   0x19,                      // 9007 add hl,de
                   0x7E});                    // 9008 ld a,(hl)
    EXPECT_EQ(runAndTell(4), (events{"9007 add 0050@9001 9000@8C3C", "9008 used 9001"}));
}

TEST_F(trackingTest, sumPushedAndReturnedTo) {
    bus.put(base, {0x2A, 0x00, 0x91,          // 9000 ld hl,(9100h)
                   0xED, 0x5B, 0x3C, 0x8C,    // 9003 ld de,(PROGRAM_ADDR)
                   0x19,                      // 9007 add hl,de
                   0xE5,                      // 9008 push hl
                   0xC9});                    // 9009 ret
    bus.putWord(0x9100, 0x0020);
    EXPECT_EQ(runAndTell(5), (events{"9007 add 0020@9100 9000@8C3C", "9009 used 9100"}));
    EXPECT_EQ(cpu.regs.pc, 0x9020);
}

TEST_F(trackingTest, sumUsedThroughAnIndexRegister) {
    bus.put(base, {0xDD, 0x2A, 0x00, 0x91,    // 9000 ld ix,(9100h)
                   0xED, 0x5B, 0x3C, 0x8C,    // 9004 ld de,(PROGRAM_ADDR)
                   0xDD, 0x19,                // 9008 add ix,de
                   0xDD, 0x7E, 0x02});        // 900A ld a,(ix+2)
    bus.putWord(0x9100, 0x0030);
    EXPECT_EQ(runAndTell(4), (events{"9008 add 0030@9100 9000@8C3C", "900A used 9100"}));
}

TEST_F(trackingTest, readyAddressesJumpedThrough) {
    bus.put(base, {0x2A, 0x00, 0x91,          // 9000 ld hl,(9100h)
                   0xE5,                      // 9003 push hl
                   0xC9});                    // 9004 ret
    bus.putWord(0x9100, 0x9040);
    bus.put(0x9040, {0x2A, 0x02, 0x91,        // 9040 ld hl,(9102h)
                     0xE9});                  // 9043 jp (hl)
    bus.putWord(0x9102, 0x9060);
    EXPECT_EQ(runAndTell(5), (events{"9004 through 9100 to 9040", "9043 through 9102 to 9060"}));
}

TEST_F(trackingTest, sumStoredIntoACallOperand) {
    // Code that relocates itself: the sum is written over a CALL's operand
    // and an LD A,(nn)'s, then both run.
    bus.put(base, {0x2A, 0x00, 0x91,          // 9000 ld hl,(9100h)
                   0xED, 0x5B, 0x3C, 0x8C,    // 9003 ld de,(PROGRAM_ADDR)
                   0x19,                      // 9007 add hl,de
                   0x22, 0x0F, 0x90,          // 9008 ld (900Fh),hl
                   0x22, 0x12, 0x90,          // 900B ld (9012h),hl
                   0xCD, 0x00, 0x00,          // 900E call 0 (patched)
                   0x3A, 0x00, 0x00});        // 9011 ld a,(0) (patched)
    bus.putWord(0x9100, 0x0030);
    bus.put(0x9030, {0xC9});                  // 9030 ret
    EXPECT_EQ(runAndTell(8), (events{"9007 add 0030@9100 9000@8C3C", "900E used 9100", "9011 used 9100"}));
    EXPECT_EQ(cpu.regs.a, 0xC9);
}

TEST_F(trackingTest, copiedWordKeepsItsOrigin) {
    bus.put(base, {0x21, 0x00, 0x91,          // 9000 ld hl,9100h
                   0x11, 0x00, 0xA0,          // 9003 ld de,0A000h
                   0x01, 0x02, 0x00,          // 9006 ld bc,2
                   0xED, 0xB0,                // 9009 ldir
                   0x2A, 0x00, 0xA0,          // 900B ld hl,(0A000h)
                   0xED, 0x5B, 0x3C, 0x8C,    // 900E ld de,(PROGRAM_ADDR)
                   0x19});                    // 9012 add hl,de
    bus.putWord(0x9100, 0x0040);
    EXPECT_EQ(runAndTell(8), (events{"9012 add 0040@9100 9000@8C3C"}));
}

TEST_F(trackingTest, computedValuesHaveNoOrigin) {
    bus.put(base, {0x2A, 0x00, 0x91,          // 9000 ld hl,(9100h)
                   0x23,                      // 9003 inc hl: computed
                   0xED, 0x5B, 0x3C, 0x8C,    // 9004 ld de,(PROGRAM_ADDR)
                   0x19,                      // 9008 add hl,de
                   0x7E,                      // 9009 ld a,(hl)
                   0xCD, 0x20, 0x90,          // 900A call 9020h
                   0x21, 0x00, 0x00,          // 900D ld hl,0
                   0x3C});                    // 9010 inc a
    bus.put(0x9020, {0x3E, 0x01,              // 9020 ld a,1
                     0x87,                    // 9022 add a,a
                     0xC9});                  // 9023 ret: a pushed PC is no tracked word
    bus.putWord(0x9100, 0x0040);
    EXPECT_EQ(runAndTell(10), (events{"9008 add 0041@none 9000@8C3C"}));
    EXPECT_EQ(cpu.originOf(reg8::a), noOrigin);
    EXPECT_EQ(cpu.originOf(reg8::l), 0x900Eu);   // ld hl,0: the operand's address
}

TEST_F(trackingTest, originsFollowExchangesAndTheStack) {
    bus.put(base, {0x2A, 0x00, 0x91,          // 9000 ld hl,(9100h)
                   0xEB,                      // 9003 ex de,hl
                   0xD9,                      // 9004 exx
                   0xD9,                      // 9005 exx
                   0xD5,                      // 9006 push de
                   0xE1,                      // 9007 pop hl
                   0xE3,                      // 9008 ex (sp),hl
                   0xE1});                    // 9009 pop hl
    bus.putWord(0x9100, 0x0040);
    cpu.regs.sp = 0xF000;
    bus.putWord(0xF000, 0x1234);
    run(cpu, 6);
    EXPECT_EQ(z80<trackingBus>::wordOrigin(cpu.originOf(reg8::l), cpu.originOf(reg8::h)), 0x9100u);
    run(cpu, 1);   // ex (sp),hl: HL gets the stack's word, the stack HL's origin
    EXPECT_EQ(cpu.originOf(reg8::l), 0xF000u);
    run(cpu, 1);
    EXPECT_EQ(z80<trackingBus>::wordOrigin(cpu.originOf(reg8::l), cpu.originOf(reg8::h)), 0x9100u);
}

TEST_F(trackingTest, theBusSaysWhereARoutinesResultCameFrom) {
    // A ROM routine simulated by the bus (LD_HL_MHL: HL = (HL)) gives its
    // result's origin; the core carries it on.
    bus.putWord(0x9100, 0x0040);
    cpu.setHl(0x0040);
    cpu.setOrigin(reg8::l, 0x9100);
    cpu.setOrigin(reg8::h, 0x9101);
    bus.put(base, {0xED, 0x5B, 0x3C, 0x8C, 0x19, 0x7E});   // ld de,(PROGRAM_ADDR) / add hl,de / ld a,(hl)
    EXPECT_EQ(runAndTell(3), (events{"9004 add 0040@9100 9000@8C3C", "9005 used 9100"}));
    cpu.setMemoryOrigin(0x9200, 0x9100);
    EXPECT_EQ(cpu.memoryOrigin(0x9200), 0x9100u);
    cpu.forgetOrigins();
    EXPECT_EQ(cpu.memoryOrigin(0x9200), 0x9200u);
    EXPECT_EQ(cpu.originOf(reg8::l), noOrigin);
}

TEST(z80Core, withoutTrackingTheOriginsAreNone) {
    plainBus bus;
    z80<plainBus> cpu(bus);
    static_assert(!z80<plainBus>::tracking && z80<trackingBus>::tracking);
    bus.put(0, {0x2A, 0x00, 0x91});
    cpu.step();
    EXPECT_EQ(cpu.originOf(reg8::l), noOrigin);
    EXPECT_EQ(cpu.memoryOrigin(0x9100), noOrigin);
}

TEST(z80Core, rCountsM1FetchesAndKeepsBit7) {
    plainBus bus;
    z80<plainBus> cpu(bus);
    bus.put(0, {0x3E, 0xFE,                   // ld a,0FEh
                0xED, 0x4F,                   // ld r,a        R = FE
                0x00,                         // nop           +1 -> FF
                0xDD, 0xCB, 0x00, 0x06,       // rlc (ix+0)    +2 (DD, CB; not d or the opcode) -> 81
                0xED, 0xB0,                   // ldir, BC=3: three times +2 -> 87
                0xED, 0x5F});                 // ld a,r        +2 -> 89
    cpu.setBc(3);
    cpu.setHl(0x4000);
    cpu.setDe(0x5000);
    cpu.regs.ix = 0x6000;
    run(cpu, 3);
    EXPECT_EQ(cpu.regs.r, 0xFF);
    run(cpu, 1);
    EXPECT_EQ(cpu.regs.r, 0x81);   // bit 7 kept, the count wraps in 7 bits
    run(cpu, 4);
    EXPECT_EQ(cpu.regs.a, 0x89);
    EXPECT_EQ(cpu.tstates, 7u + 9 + 4 + 23 + 21 + 21 + 16 + 9);
}

TEST(z80Core, eiDelaysTheInterruptByOneInstruction) {
    plainBus bus;
    z80<plainBus> cpu(bus);
    bus.put(0x100, {0xFB, 0x00, 0x00});   // ei / nop / nop
    cpu.regs.pc = 0x100;
    cpu.regs.sp = 0x8000;
    cpu.regs.im = 1;
    cpu.step();
    EXPECT_EQ(cpu.interrupt(), 0);         // right after EI: refused
    cpu.step();
    EXPECT_EQ(cpu.interrupt(), 13);        // IM 1
    EXPECT_EQ(cpu.regs.pc, 0x38);
    EXPECT_EQ(bus.mem[0x7FFE] | bus.mem[0x7FFF] << 8, 0x102);
    EXPECT_FALSE(cpu.regs.iff1);
    EXPECT_EQ(cpu.interrupt(), 0);         // interrupts now off
}

TEST(z80Core, haltWaitsForAnInterruptAndReturnsAfterIt) {
    plainBus bus;
    z80<plainBus> cpu(bus);
    bus.put(0x200, {0x76, 0x00});          // halt / nop
    bus.put(0x3000, {0x00, 0x40});         // IM 2 vector at I=30h, bus byte 00h: 4000h
    cpu.regs.pc = 0x200;
    cpu.regs.sp = 0x8000;
    cpu.regs.im = 2;
    cpu.regs.i = 0x30;
    cpu.regs.iff1 = cpu.regs.iff2 = true;
    EXPECT_EQ(cpu.step(), 4);
    EXPECT_TRUE(cpu.regs.halted);
    EXPECT_EQ(cpu.regs.pc, 0x201);
    uint8_t r = cpu.regs.r;
    EXPECT_EQ(cpu.step(), 4);              // halted: a NOP cycle, R counts
    EXPECT_EQ(cpu.regs.pc, 0x201);
    EXPECT_EQ(cpu.regs.r, r + 1);
    EXPECT_EQ(cpu.interrupt(0x00), 19);
    EXPECT_FALSE(cpu.regs.halted);
    EXPECT_EQ(cpu.regs.pc, 0x4000);
    EXPECT_EQ(bus.mem[0x7FFE] | bus.mem[0x7FFF] << 8, 0x201);
}

TEST(z80Core, im0RunsTheRstOnTheBusAndNmiGoesTo66h) {
    plainBus bus;
    z80<plainBus> cpu(bus);
    cpu.regs.pc = 0x1234;
    cpu.regs.sp = 0x8000;
    cpu.regs.iff1 = cpu.regs.iff2 = true;
    EXPECT_EQ(cpu.interrupt(0xD7), 13);    // RST 10h
    EXPECT_EQ(cpu.regs.pc, 0x10);
    cpu.regs.iff1 = cpu.regs.iff2 = true;
    EXPECT_EQ(cpu.nmi(), 11);
    EXPECT_EQ(cpu.regs.pc, 0x66);
    EXPECT_FALSE(cpu.regs.iff1);
    EXPECT_TRUE(cpu.regs.iff2);            // kept for RETN
    bus.put(0x66, {0xED, 0x45});           // retn
    cpu.step();
    EXPECT_EQ(cpu.regs.pc, 0x10);
    EXPECT_TRUE(cpu.regs.iff1);
}

TEST(z80Core, repeatingBlockRoundsTakeFlagBits5And3FromPc) {
    // The flags an interrupt between two rounds sees (the real Z80's, which
    // libz80ex does not have; the last round has the documented ones).
    plainBus bus;
    z80<plainBus> cpu(bus);
    bus.put(0x2800, {0xED, 0xB0});         // ldir at 2800h: bits 5 and 3 of 28h are set
    cpu.regs.pc = 0x2800;
    cpu.setHl(0x4000);
    cpu.setDe(0x5000);
    cpu.setBc(2);
    cpu.regs.a = 0;
    cpu.regs.f = 0;
    EXPECT_EQ(cpu.step(), 21);
    EXPECT_EQ(cpu.regs.f, 0x2C);           // P/V (BC != 0), 5 and 3 from PC's high byte
    EXPECT_EQ(cpu.step(), 16);
    EXPECT_EQ(cpu.regs.f, 0x00);           // the last round: from the byte moved plus A (0)

    bus.put(0x0800, {0xED, 0xB2});         // inir at 0800h, the port gives FFh
    cpu.regs.pc = 0x0800;
    cpu.setHl(0x4000);
    cpu.setBc(0x0210);
    EXPECT_EQ(cpu.step(), 21);
    // single-round flags N, H, C (FFh + 11h carries; parity of 1 odd); the
    // repeat: 3 from 08h, H cleared (carry, bit 7 of the byte set, B=1 not
    // 0 in its low nibble), P/V kept (parity of B-1 = 0 even)
    EXPECT_EQ(cpu.regs.f, 0x0B);
}

}  // namespace
