// The simulated calculator and the shells' start, run in process: what a
// program finds at its start (PROGRAM_ADDR, relocated words, the return into
// the shell), the vectors, ROM routines, keys, the stops, the trace and the
// fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run.h"
#include "image85s.h"
#include "machine/calculator.h"
#include "machine/font.h"
#include "machine/run.h"
#include "machine/trace.h"
#include "unit/support.h"

namespace {

using namespace tolvane;
using namespace tolvane::machine;
using test::bytes;

// A program: its description "T",0 and then `code`.
bytes program(const bytes& code) {
    bytes p(code.size() + 2, 0);
    p[0] = 'T';
    std::copy(code.begin(), code.end(), p.begin() + 2);
    return p;
}

struct result {
    runOutcome o;
    std::string log;
};

result runImage(const bytes& image, std::uint16_t load = DEFAULT_LOAD, const std::string& keys = "",
                std::uint64_t steps = 0) {
    runSetup s;
    s.image = image;
    s.load = load;
    s.steps = steps;
    std::string err;
    EXPECT_TRUE(parseKeyScript(keys, s.keys, err)) << err;
    std::ostringstream log;
    result r{runProgram(s, log), log.str()};
    return r;
}

// The offsets that go with `at` in a trace's facts.
std::vector<word> withs(const std::vector<traceFact>& facts, word at) {
    std::vector<word> out;
    for (const traceFact& f : facts)
        if (f.at == at) out.push_back(f.with);
    return out;
}

std::uint16_t screenWord(const result& r, int at) { return std::uint16_t(r.o.finalScreen[at] | r.o.finalScreen[at + 1] << 8); }

// ld hl,(PROGRAM_ADDR) / ld (VIDEO_MEM),hl
const bytes storeBase = {0x2A, 0x3C, 0x8C, 0x22, 0x00, 0xFC};

TEST(ShellStart, ZShellSetsProgramAddrAndReturnsToTheShell) {
    for (std::uint16_t load : {std::uint16_t(0x9D00), std::uint16_t(0xA123)}) {
        bytes code = storeBase;
        code.push_back(0xC9);  // ret
        result r = runImage(test::make85s(program(code)), load);
        EXPECT_EQ(r.o.end, endKind::returned);
        EXPECT_EQ(r.o.reason, "returned to the shell");
        EXPECT_EQ(screenWord(r, 0), load) << "PROGRAM_ADDR is the first description byte";
        EXPECT_TRUE(r.o.tr.zshell);
        // the entry is the byte after the description's zero
        EXPECT_EQ(r.o.tr.flags[2] & B_EXEC, B_EXEC);
        EXPECT_EQ(r.o.tr.flags[0] & (B_EXEC | B_OPERAND), 0);
    }
}

TEST(ShellStart, UsgardAppliesTheRelocationTable) {
    // offset 2: ld hl,(PROGRAM_ADDR) / ld (FC00),hl
    // offset 8: ld hl,(&word) / ld (FC02),hl / ret
    // offset 15: word: .dw &target (target = offset 2)
    bytes code = storeBase;
    code.insert(code.end(), {0x2A, 15, 0, 0x22, 0x02, 0xFC, 0xC9, 2, 0});
    for (std::uint16_t load : {std::uint16_t(0x9D00), std::uint16_t(0xB000)}) {
        result r = runImage(test::make85s(program(code), std::vector<std::uint16_t>{9, 15}), load);
        EXPECT_EQ(r.o.end, endKind::returned);
        EXPECT_EQ(r.o.reason, "returned to the shell");
        EXPECT_FALSE(r.o.tr.zshell);
        EXPECT_EQ(r.o.tr.flags[2] & B_EXEC, B_EXEC) << "the entry is the byte after the description's zero";
        EXPECT_EQ(screenWord(r, 0), load);
        EXPECT_EQ(screenWord(r, 2), load + 2) << "both relocated words hold the load address plus their offset";
        EXPECT_NE(r.log.find("2 words relocated"), std::string::npos) << r.log;
    }
}

TEST(ShellStart, ShellVectorsAddTheBaseAtTheTimeOfTheCall) {
    // CALL_(sub) / xor a / JUMP_NZ (not taken) / ret; sub (offset 14): ld a,$42 / ld (FC00),a / ret
    bytes code = {0xCD, 0x0F, 0x8C, 14, 0x00, 0xAF, 0xCD, 0x2A, 0x8C, 0x00, 0x00, 0xC9,
            0x3E, 0x42, 0x32, 0x00, 0xFC, 0xC9};
    result r = runImage(test::make85s(program(code)));
    EXPECT_EQ(r.o.end, endKind::returned) << r.log;
    EXPECT_EQ(r.o.finalScreen[0], 0x42);
    EXPECT_NE(r.log.find("JUMP_NZ $0000 (not taken)"), std::string::npos) << r.log;
    // the inline words are offsets the shell added to the base
    EXPECT_FALSE(withs(r.o.tr.offsets, 5).empty()) << writeTrace(r.o.tr);
    EXPECT_EQ(withs(r.o.tr.targets, 5), std::vector<word>{14});
}

TEST(ShellStart, AWordHalfBehindTheProgramIsNoEvidence) {
    // CALL_ at offset 2 whose inline word's high byte is the first byte behind
    // the program (the word reads 0002: the call calls itself until the
    // budget): the trace names no word it could not read back
    result r = runImage(test::make85s(program({0xCD, 0x0F, 0x8C, 0x02})), DEFAULT_LOAD, "", 50);
    EXPECT_NE(r.log.find("CALL_ $0002"), std::string::npos) << r.log;
    EXPECT_TRUE(r.o.tr.offsets.empty()) << writeTrace(r.o.tr);
    EXPECT_TRUE(r.o.tr.targets.empty()) << writeTrace(r.o.tr);
    std::istringstream in(writeTrace(r.o.tr));
    EXPECT_NO_THROW(parseTrace(in, "t.trace"));
}

TEST(Stops, ARoutineWithNoKnownEffectNamesBothAddresses) {
    result r = runImage(test::make85s(program({0x00, 0xCD, 0x34, 0x12, 0xC9})));
    EXPECT_EQ(r.o.end, endKind::stopped);
    EXPECT_EQ(r.o.reason, "stopped at $1234: a ROM routine with no known effect (called from $0003)");
    result j = runImage(test::make85s(program({0xC3, 0x00, 0x40})));
    EXPECT_EQ(j.o.reason, "stopped at $4000: a ROM routine with no known effect (called from $0002)");
}

TEST(Stops, TheBudgetEndsAnEndlessLoop) {
    result r = runImage(test::make85s(program({0x18, 0xFE})), DEFAULT_LOAD, "", 1000);
    EXPECT_EQ(r.o.end, endKind::budget);
    EXPECT_EQ(r.o.steps, 1000u);
    result t = runImage(test::make85s(program({0xF3, 0x18, 0xFE})));
    EXPECT_EQ(t.o.end, endKind::budget);
    EXPECT_GE(t.o.tstates, DEFAULT_SECONDS * 6000000);
}

TEST(Stops, WritesIntoTheRomAndOwnCodeAreLoggedAndTheRunGoesOn) {
    // ld a,1 / ld ($0100),a / ld ($xx02),a over its own first instruction? use the ret's own address
    bytes code = {0x3E, 0x01, 0x32, 0x00, 0x01, 0xC9};
    result r = runImage(test::make85s(program(code)));
    EXPECT_EQ(r.o.end, endKind::returned);
    EXPECT_NE(r.log.find("$0004 writes into the ROM (ignored)"), std::string::npos) << r.log;
}

TEST(Keys, GetKeyReadsTheScriptAndTheInterruptKeepsKey0) {
    // loop: call GET_KEY / or a / jr z,loop / ld (FC00),a / ret
    bytes code = {0xCD, 0xBE, 0x01, 0xB7, 0x28, 0xFA, 0x32, 0x00, 0xFC, 0xC9};
    result r = runImage(test::make85s(program(code)), DEFAULT_LOAD, "wait=100 enter");
    EXPECT_EQ(r.o.end, endKind::returned) << r.log;
    EXPECT_EQ(r.o.finalScreen[0], 0x09);
    EXPECT_NE(r.log.find("key enter ($09) read by GET_KEY"), std::string::npos) << r.log;
    EXPECT_GE(r.o.tstates, 600000u) << "the wait is calculator time";
    // the keypad port: mask $FE (arrows), wait until a bit is low
    bytes port = {0x3E, 0xFE, 0xD3, 0x01, 0xDB, 0x01, 0xFE, 0xFF, 0x28, 0xFA, 0x32, 0x00, 0xFC, 0xC9};
    result p = runImage(test::make85s(program(port)), DEFAULT_LOAD, "up");
    EXPECT_EQ(p.o.end, endKind::returned) << p.log;
    EXPECT_EQ(p.o.finalScreen[0], 0xF7);
    // halt until the interrupt has put the key into KEY_0
    bytes halt = {0x76, 0x3A, 0x00, 0x80, 0xB7, 0x28, 0xF9, 0x32, 0x00, 0xFC, 0xC9};
    result h = runImage(test::make85s(program(halt)), DEFAULT_LOAD, "5");
    EXPECT_EQ(h.o.end, endKind::returned) << h.log;
    EXPECT_EQ(h.o.finalScreen[0], 0x1B);
    // a script that runs out ends the wait
    result n = runImage(test::make85s(program(code)), DEFAULT_LOAD, "");
    EXPECT_EQ(n.o.end, endKind::keysRanOut);
}

TEST(Keys, ScriptsParseOrSayWhy) {
    keyScript k;
    std::string err;
    EXPECT_TRUE(parseKeyScript("down down enter wait=500 exit", k, err));
    ASSERT_EQ(k.steps.size(), 5u);
    EXPECT_EQ(keyCode(*k.steps[0].key), 0x01);
    EXPECT_EQ(k.steps[3].waitMs, 500u);
    EXPECT_EQ(keyCode(*k.steps[4].key), 0x37);
    EXPECT_FALSE(parseKeyScript("down jump", k, err));
    EXPECT_EQ(err, "--keys: no key is named \"jump\"");
    EXPECT_FALSE(parseKeyScript("wait=x", k, err));
    EXPECT_FALSE(parseKeyScript("random:", k, err));
    EXPECT_TRUE(parseKeyScript("random:7", k, err));
    keyFeeder a(k), b(k);
    for (int i = 0; i < 100; ++i) {
        keyStep x = a.next(), y = b.next();
        EXPECT_EQ(x.key, y.key);
        EXPECT_EQ(x.waitMs, y.waitMs);
    }
}

TEST(Variables, TheVariableSearchFindsAWithFile) {
    // OP1+1 = 4, "DATA": ld hl,name / ... simpler: write OP1 with ld instructions
    bytes code = {0x3E, 0x04, 0x32, 0x83, 0x80,                       // ld a,4 / ld ($8083),a
                  0x21, 'D', 'A', 0x22, 0x84, 0x80,                   // ld hl,"DA" / ld ($8084),hl
                  0x21, 'T', 'A', 0x22, 0x86, 0x80,                   // ld hl,"TA" / ld ($8086),hl
                  0xD7,                                               // rst 10h
                  0x38, 0x05,                                         // jr c,missing
                  0x13, 0x13, 0x1A, 0x32, 0x00, 0xFC,                 // inc de x2 / ld a,(de) / ld (FC00),a
                  0xC9};
    runSetup s;
    s.image = test::make85s(program(code));
    s.with.push_back({"DATA.85s", test::make85s({0x5A, 0x00}, std::nullopt, "DATA")});
    std::ostringstream log;
    runOutcome o = runProgram(s, log);
    EXPECT_EQ(o.end, endKind::returned) << log.str();
    EXPECT_EQ(o.finalScreen[0], 0x00) << "DE+2 is the string's first byte, 00 of 00 FD";
    EXPECT_NE(log.str().find("RST 10h (find variable) \"DATA\""), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("not found"), std::string::npos) << log.str();
}

// --trace=FILE: a run merges into the trace of the same program there; a
// damaged trace, or one of another program, is refused with status 7 and
// left as it was.
TEST(Trace, AnExistingTraceIsMergedIntoOrLeftAsItWas) {
    const test::scratch dir;
    const std::string image = dir.write("t.85s", test::make85s(program({0x00, 0xC9})));
    const std::string trace = dir.path("t.trace");
    const auto runWith = [&](std::string& err) {
        std::ostringstream out, e;
        const int status = runMachine({image, "--quiet", "--trace=" + trace}, out, e);
        err = e.str();
        return status;
    };
    std::string err;
    ASSERT_EQ(runWith(err), 0) << err;
    const std::string once = test::readFile(trace);
    EXPECT_EQ(once.substr(0, 16), "tolvane-trace 1\n") << once;
    ASSERT_EQ(runWith(err), 0) << err;
    const std::string twice = test::readFile(trace);
    EXPECT_NE(twice.find("run 1 LOAD=9D00 STEPS=3 END=returned\nrun 2 LOAD=9D00 STEPS=3 END=returned\n"),
              std::string::npos)
        << twice;
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"tolvane-trace 1\nprogram 4 0123456789abcdef\nshell zshell\nbytes 0000 q\n",
         "tolvane-run: " + trace +
             ":4: bytes needs flags, some of x, o, r and w in that order; found 'q'; the trace is not overwritten\n"},
        {"not a trace\n", "tolvane-run: " + trace +
                              ":1: not a tolvane trace: its first line must read 'tolvane-trace 1'; found 'not a "
                              "trace'; the trace is not overwritten\n"},
        {"tolvane-trace 1\nprogram 4 0123456789abcdef\nshell zshell\n",
         "end: returned to the shell\ntolvane-run: --trace=" + trace +
             " holds the trace of another program; not merged\n"},  // found after the run
    };
    for (const auto& [text, message] : refused) {
        dir.write("t.trace", text);
        EXPECT_EQ(runWith(err), 7) << text;
        EXPECT_EQ(err, message);
        EXPECT_EQ(test::readFile(trace), text);
    }
}

TEST(Cli, OptionsAndStatuses) {
    struct row {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<row> rows = {
        {{"--keys=fly"}, 3, "tolvane-run: --keys: no key is named \"fly\"\n"},
        {{"--load=XYZ"}, 3, "tolvane-run: --load needs a hexadecimal address XXXX, not \"XYZ\"\n"},
        {{"--steps=0"}, 3, "tolvane-run: --steps needs a number of instructions from 1 to 10^12, not \"0\"\n"},
        {{"--zshell", "--usgard"}, 3, "tolvane-run: --zshell and --usgard exclude each other\n"},
        {{"--frobnicate"}, 3, "tolvane-run: unknown option --frobnicate (tolvane-run --help lists them)\n"},
        {{"/nonexistent/x.85s"}, 2, "tolvane-run: cannot open image /nonexistent/x.85s\n"},
    };
    for (const row& r : rows) {
        std::ostringstream out, err;
        std::vector<std::string> args = r.args;
        if (r.status == 3) args.insert(args.begin(), "x.85s");
        EXPECT_EQ(runMachine(args, out, err), r.status) << err.str();
        EXPECT_EQ(err.str(), r.message);
    }
}

}  // namespace

namespace {

// Small programs whose first bytes of the display show what a routine did.
struct routineCase {
    const char* what;
    bool usgard;
    bytes code;
    std::vector<std::uint8_t> screen;  // the first bytes of the display at the end
};

TEST(Routines, EffectsShowOnTheDisplay) {
    const std::vector<routineCase> cases = {
        // ld hl,1234 / call UNPACK_HL / ld (FC00),a / ld (FC01),hl / ret
        {"UNPACK_HL", false, {0x21, 0xD2, 0x04, 0xCD, 0x9A, 0x00, 0x32, 0x00, 0xFC, 0x22, 0x01, 0xFC, 0xC9}, {4, 123, 0}},
        // ld hl,5 / ld de,7 / call CP_HL_DE / push af / pop bc / ld a,c / and $41 / ld (FC00),a / ret
        {"CP_HL_DE", false, {0x21, 5, 0, 0x11, 7, 0, 0xCD, 0x8E, 0x00, 0xF5, 0xC1, 0x79, 0xE6, 0x41, 0x32, 0x00, 0xFC, 0xC9},
         {0x01}},
        // ld b,9 / ld c,62 / ROM_CALL FIND_PIXEL / ld (FC00),a / ld a,l / ld (FC01),a / ret
        {"FIND_PIXEL", false, {0x06, 9, 0x0E, 62, 0xCD, 0x09, 0x8C, 0x80, 0x32, 0x00, 0xFC, 0x7D, 0x32, 0x01, 0xFC, 0xC9},
         {0x40, 17}},
        // ld hl,$8100 / ld ($8100),hl / call LD_HL_MHL / ld (FC00),hl / ret
        {"LD_HL_MHL", false, {0x21, 0x34, 0x12, 0x22, 0x00, 0x81, 0x21, 0x00, 0x81, 0xCD, 0x33, 0x00, 0x22, 0x00, 0xFC, 0xC9},
         {0x34, 0x12}},
        // Usgard's table: ld a,'I' / call TX_CHARPUT ($8C41) / ret: the glyph's first row
        {"TX_CHARPUT", true, {0x3E, 'I', 0xCD, 0x41, 0x8C, 0xC9}, {0x70}},
        // ld h,12 / ld l,11 / call MUL_HL / ld (FC00),hl / ret
        {"MUL_HL", true, {0x26, 12, 0x2E, 11, 0xCD, 0x83, 0x8C, 0x22, 0x00, 0xFC, 0xC9}, {132, 0}},
        // ld bc,3 / call NEG_BC / ld (FC00),hl / ret
        {"NEG_BC", true, {0x01, 3, 0, 0xCD, 0x80, 0x8C, 0x22, 0x00, 0xFC, 0xC9}, {0xFD, 0xFF}},
        // ld hl,FC00 / ld (hl),$AA / ld bc,2 / call OTH_FILL / ret: three bytes $AA
        {"OTH_FILL", true, {0x21, 0x00, 0xFC, 0x36, 0xAA, 0x01, 2, 0, 0xCD, 0xD4, 0x8C, 0xC9}, {0xAA, 0xAA, 0xAA, 0x00}},
        // small font: ld hl,0 / ld (CURSOR_X),hl / ld a,'1' / ROM_CALL M_CHARPUT / ret: row 1 of the glyph
        {"M_CHARPUT", false, {0x21, 0, 0, 0x22, 0x33, 0x83, 0x3E, '1', 0xCD, 0x09, 0x8C, 0x02, 0xC9}, {0x00}},
    };
    for (const routineCase& c : cases) {
        bytes image = c.usgard ? test::make85s(program(c.code), std::vector<std::uint16_t>{})
                               : test::make85s(program(c.code));
        result r = runImage(image);
        EXPECT_EQ(r.o.end, endKind::returned) << c.what << "\n" << r.log;
        for (std::size_t i = 0; i < c.screen.size(); ++i)
            EXPECT_EQ(r.o.finalScreen[i], c.screen[i]) << c.what << " byte " << i;
    }
}

TEST(Routines, UsgardInterruptRoutinesRunOnEveryTimerInterrupt) {
    // ld hl,&tick / call INT_INSTALL / wait: ld a,(FC00) / cp 5 / jr c,wait /
    // call INT_REMOVE / ret ... tick: ld hl,FC00 / inc (hl) / ret
    bytes code = {0x21, 19, 0, 0xCD, 0x9B, 0x8C, 0x3A, 0x00, 0xFC, 0xFE, 5, 0x38, 0xF9, 0xCD, 0x9E, 0x8C, 0xC9,
                  0x21, 0x00, 0xFC, 0x34, 0xC9};
    result r = runImage(test::make85s(program(code), std::vector<std::uint16_t>{3}));
    EXPECT_EQ(r.o.end, endKind::returned) << r.log;
    EXPECT_EQ(r.o.finalScreen[0], 5);
    EXPECT_GE(r.o.tstates, 4 * TIMER_PERIOD);
}

TEST(Routines, OthExitLeavesFromAnyDepth) {
    // call sub / ret ; sub: jp OTH_EXIT
    bytes code = {0xCD, 6, 0, 0xC9, 0, 0, 0xC3, 0xC2, 0x8C};
    result r = runImage(test::make85s(program(code), std::vector<std::uint16_t>{3}));
    EXPECT_EQ(r.o.end, endKind::returned) << r.log;
}

TEST(Trace, AWordAddedToAValueTheRunDoesNotKnowIsAnOffsetOnlyWhenItIsTheLarger) {
    // ld h,0 / ld l,16 / ld bc,4 / add hl,bc / ld de,(PROGRAM_ADDR) / add hl,de / ld a,(hl)
    //   (16 built from bytes, an offset the run does not know; 4 a distance: word at 7)
    // ld h,0 / ld l,2 / ld bc,27 / add hl,bc / add hl,de / ld a,(hl) / ret
    //   (27 a table's offset, 2 an index into it: word at 21)   27: the table
    bytes code = {0x26, 0x00, 0x2E, 0x10, 0x01, 0x04, 0x00, 0x09, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0x7E,
                  0x26, 0x00, 0x2E, 0x02, 0x01, 27,   0x00, 0x09, 0x19, 0x7E, 0xC9, 1,    2,    3,    4};
    result r = runImage(test::make85s(program(code)));
    EXPECT_EQ(r.o.end, endKind::returned) << r.log;
    EXPECT_EQ(r.o.tr.offsets, (std::vector<traceFact>{{21, 24}, {21, 25}})) << writeTrace(r.o.tr);
}

TEST(Trace, CodeWrittenBeforeItRunsAndOddWritesAreReported) {
    // ld a,$3C (inc a) / ld (&patch),a / nop / nop / patch: nop / ld ($8C10),a / ret
    // (offsets: 2 the ld a, 4 the store with its word at 5, 9 the patched byte)
    bytes code = {0x3E, 0x3C, 0x32, 9, 0, 0x00, 0x00, 0x00, 0x32, 0x10, 0x8C, 0xC9};
    result r = runImage(test::make85s(program(code), std::vector<std::uint16_t>{5}));
    EXPECT_EQ(r.o.end, endKind::returned) << r.log;
    EXPECT_EQ(withs(r.o.tr.changes, 9), std::vector<word>{4}) << writeTrace(r.o.tr);
    EXPECT_NE(r.log.find("$000A writes into the shell's own memory"), std::string::npos) << r.log;
    // a write over code that ran: ld hl,&self / ld (hl),0 / ret, where self is the ld
    bytes own = {0x21, 2, 0, 0x36, 0x00, 0xC9};
    result o = runImage(test::make85s(program(own), std::vector<std::uint16_t>{3}));
    EXPECT_EQ(o.o.end, endKind::returned) << o.log;
    EXPECT_NE(o.log.find("$0005 writes over the program's own code"), std::string::npos) << o.log;
}

}  // namespace

namespace {

TEST(Variables, ALevelFileFindsItsEngineAndCallsIt) {
    // the engine "ENG": description "E",0, then at offset 2: ld a,$77 / ld (FC00),a / ret
    bytes engine = {'E', 0, 0x3E, 0x77, 0x32, 0x00, 0xFC, 0xC9};
    // the level: OP1 = 3,"ENG" / rst 10h / ret c / ld hl,5 / add hl,de /
    // ld (PROGRAM_ADDR),hl / CALL_(2) / ret
    bytes level = {0x3E, 3, 0x32, 0x83, 0x80, 0x21, 'E', 'N', 0x22, 0x84, 0x80, 0x3E, 'G', 0x32, 0x86, 0x80,
                   0xD7, 0xD8, 0x21, 5, 0, 0x19, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 2, 0, 0xC9};
    runSetup s;
    s.image = test::make85s(program(level));
    s.with.push_back({"ENG.85s", test::make85s(engine, std::nullopt, "ENG")});
    std::ostringstream log;
    runOutcome o = runProgram(s, log);
    EXPECT_EQ(o.end, endKind::returned) << log.str();
    EXPECT_EQ(o.finalScreen[0], 0x77) << log.str();
}

TEST(Stops, AHaltNothingWakesEndsTheRun) {
    // di / halt
    result r = runImage(test::make85s(program({0xF3, 0x76})));
    EXPECT_EQ(r.o.end, endKind::stopped);
    EXPECT_EQ(r.o.reason, "halted at $0003 with no interrupt to wake the calculator");
    // switched off (only the ON interrupt on) until the script's next key wakes it:
    // di / ld a,1 / out (3),a / ei / halt / ld a,$0B / out (3),a / ld a,$55 / ld (FC00),a / ret
    bytes off = {0xF3, 0x3E, 0x01, 0xD3, 0x03, 0xFB, 0x76, 0x3E, 0x0B, 0xD3, 0x03, 0x3E, 0x55, 0x32, 0x00, 0xFC, 0xC9};
    result w = runImage(test::make85s(program(off)), DEFAULT_LOAD, "on");
    EXPECT_EQ(w.o.end, endKind::returned) << w.log;
    EXPECT_EQ(w.o.finalScreen[0], 0x55);
}

}  // namespace

namespace {

TEST(Variables, RelocApplesAnotherProgramsTable) {
    // LIB: "L",0 then a relocated word holding offset 5
    bytes lib = {'L', 0, 0x05, 0x00};
    bytes code = {0x21, 32, 0, 0xCD, 0xCE, 0x8C,        // ld hl,&name / call RELOC
                  0x21, 32, 0, 0xCD, 0xAD, 0x8C,        // ld hl,&name / call VAR_GET: HL = its data + 2
                  0x23, 0x23, 0x23, 0x22, 0x00, 0xFC,   // its offset 0 into FC00
                  0x23, 0x23, 0x7E, 0x32, 0x02, 0xFC,   // its word at offset 2 into FC02
                  0x23, 0x7E, 0x32, 0x03, 0xFC, 0xC9,
                  'L', 'I', 'B', 0};
    runSetup s;
    s.image = test::make85s(program(code), std::vector<std::uint16_t>{3, 9});
    s.with.push_back({"LIB.85s", test::make85s(lib, std::vector<std::uint16_t>{2}, "LIB")});
    std::ostringstream log;
    runOutcome o = runProgram(s, log);
    ASSERT_EQ(o.end, endKind::returned) << log.str();
    std::uint16_t base = std::uint16_t(o.finalScreen[0] | o.finalScreen[1] << 8);
    std::uint16_t word = std::uint16_t(o.finalScreen[2] | o.finalScreen[3] << 8);
    EXPECT_GT(base, 0x8000) << log.str();
    EXPECT_EQ(word, base + 5) << log.str();
}

}  // namespace

namespace {

TEST(Variables, RelocSaysInTheCarryWhetherItFoundTheVariable) {
    // ld hl,&name / or a (or scf) / call RELOC / ld a,0 / rla / ld (FC00),a / ret / "LIB",0:
    // FC00 holds the carry RELOC left.
    const bytes lib = {'L', 0, 0x05, 0x00};
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "the variable is there" : "no such variable");
        const bytes code = {0x21, 16, 0, std::uint8_t(present ? 0x37 : 0xB7), 0xCD, 0xCE, 0x8C, 0x3E, 0x00, 0x17,
                            0x32, 0x00, 0xFC, 0xC9, 'L', 'I', 'B', 0};
        runSetup s;
        s.image = test::make85s(program(code), std::vector<std::uint16_t>{3});
        if (present) s.with.push_back({"LIB.85s", test::make85s(lib, std::vector<std::uint16_t>{2}, "LIB")});
        std::ostringstream log;
        runOutcome o = runProgram(s, log);
        ASSERT_EQ(o.end, endKind::returned) << log.str();
        EXPECT_EQ(o.finalScreen[0], present ? 0 : 1) << log.str();
    }
}

TEST(Variables, VarExecRunsAnotherProgramUnderItsOwnBase) {
    // SUB (ZShell): CALL_(8) / ret; at 8: ld a,$66 / ld (FC00),a / ret
    bytes sub = {'S', 0, 0xCD, 0x0F, 0x8C, 8, 0, 0xC9, 0x3E, 0x66, 0x32, 0x00, 0xFC, 0xC9};
    // ld hl,&name / call VAR_EXEC / jr c,end / ld hl,(PROGRAM_ADDR) / ld (FC02),hl / end: ret / "SUB",0
    bytes code = {0x21, 17, 0, 0xCD, 0xAA, 0x8C, 0x38, 6, 0x2A, 0x3C, 0x8C, 0x22, 0x02, 0xFC, 0xC9, 'S', 'U', 'B', 0};
    runSetup s;
    s.image = test::make85s(program(code), std::vector<std::uint16_t>{3});
    s.with.push_back({"SUB.85s", test::make85s(sub, std::nullopt, "SUB")});
    std::ostringstream log;
    runOutcome o = runProgram(s, log);
    ASSERT_EQ(o.end, endKind::returned) << log.str();
    EXPECT_EQ(o.finalScreen[0], 0x66) << "the other program ran, its CALL_ under its own base";
    EXPECT_EQ(o.finalScreen[2] | o.finalScreen[3] << 8, DEFAULT_LOAD) << "PROGRAM_ADDR is the caller's again";
}

}  // namespace

namespace {

TEST(Keys, AKeyIsHeldForItsTime) {
    // wait on port 1 for an arrow, then count the interrupts (halts) while it is held
    bytes code = {0x3E, 0xFE, 0xD3, 0x01, 0xDB, 0x01, 0xFE, 0xFF, 0x28, 0xFA, 0x06, 0x00, 0x04, 0x76,
                  0xDB, 0x01, 0xFE, 0xFF, 0x20, 0xF8, 0x78, 0x32, 0x00, 0xFC, 0xC9};
    for (auto [keys, ticks] : {std::pair<const char*, int>{"right", 10}, {"right:300", 60}}) {
        result r = runImage(test::make85s(program(code)), DEFAULT_LOAD, keys);
        EXPECT_EQ(r.o.end, endKind::returned) << r.log;
        EXPECT_NEAR(r.o.finalScreen[0], ticks, 2) << keys << ": 200 interrupts a second";
    }
    keyScript k;
    std::string err;
    EXPECT_FALSE(parseKeyScript("right:", k, err));
    EXPECT_FALSE(parseKeyScript("right:0", k, err));
    EXPECT_FALSE(parseKeyScript("jump:20", k, err));
    EXPECT_EQ(err, "--keys: no key is named \"jump\"");
}

}  // namespace

namespace {

// The fonts' own rules: a large glyph is 5 pixels wide (bits 7..3 of its 7
// rows); a small glyph's pixels lie within its width, and its width is that of
// its widest row (the pen moves one blank column more); a character outside
// 32..126 draws as the box, in both fonts.
TEST(Fonts, EveryGlyphKeepsToItsWidth) {
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const std::uint8_t* large = largeGlyph(std::uint8_t(c));
        for (int y = 0; y < LARGE_ROWS; ++y) EXPECT_EQ(large[y] & 0x07, 0) << "row " << y;
        const int width = smallWidth(std::uint8_t(c)) - 1;
        ASSERT_GE(width, 1);
        ASSERT_LE(width, 8);
        const std::uint8_t* small = smallGlyph(std::uint8_t(c));
        int used = 0;
        for (int y = 0; y < SMALL_ROWS; ++y) {
            EXPECT_EQ(small[y] & (0xFF >> width), 0) << "row " << y;
            for (int x = 0; x < 8; ++x)
                if (small[y] & (0x80 >> x)) used = std::max(used, x + 1);
        }
        if (used) {
            EXPECT_EQ(width, used);
        }
        if (c < 32 || c > 126) {
            EXPECT_EQ(large, largeGlyph(0));
            EXPECT_EQ(small, smallGlyph(0));
        }
    }
}

}  // namespace
