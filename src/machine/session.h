// The state of one run, shared by the run loop (run.cpp), the shells' start
// and vectors (shell.cpp) and the routines given by their effect (rom.cpp,
// display.cpp, usgard.cpp). Owned by runProgram; nothing outside
// src/machine sees it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "machine/calculator.h"
#include "machine/keys.h"
#include "machine/run.h"
#include "machine/z80.h"

namespace tolvane::machine {

// A variable in the calculator's memory that the variable search finds.
struct variable {
    std::string name;
    std::uint8_t type = 0x0C;
    std::uint16_t data = 0;   // address of its size word
    std::uint16_t size = 0;   // bytes after the size word
};

struct session {
    explicit session(const runSetup& s, std::ostream& l) : setup(s), log(l), cpu(calc), feeder(s.keys) {}

    const runSetup& setup;
    std::ostream& log;
    calculator calc;
    z80<calculator> cpu;
    bool usgard = false;
    std::uint16_t entry = 0;
    std::size_t programStart = 0;     // file position of offset 0
    std::uint32_t stringEnd = 0;      // first free byte after the loaded variables
    std::vector<variable> vars;
    std::vector<std::uint16_t> relocated;  // absolute addresses of the relocated words
    std::vector<std::uint8_t> relocByte = std::vector<std::uint8_t>(0x10000, 0);  // per address: the low (1) or high (2) byte of a relocated word, else 0

    // the run's progress
    std::uint64_t steps = 0, stepLimit = 0, tLimit = 0;
    std::uint64_t nextTick = TIMER_PERIOD;  // the timer's next interrupt
    bool ended = false;
    endKind end = endKind::stopped;
    std::string reason;
    std::uint64_t callLines = 0;

    // keys
    keyFeeder feeder;
    const keyInfo* held = nullptr;
    std::uint64_t heldUntil = 0;
    bool heldScanned = false;         // the interrupt has seen this press
    std::uint64_t waitUntil = 0;
    bool inWait = false;              // inside a wait for a key (one screen each)
    bool scriptOut = false;
    std::uint64_t idleSince = 0;      // when the program began to wait with no keys left
    std::vector<screen> waitScreens;

    // Usgard's interrupt routines, and the dispatcher's state
    std::vector<std::uint16_t> appended;   // Usgard's APPEND blocks
    struct execFrame {
        std::uint16_t savedBase, base, tableEnd;  // tableEnd 0: no relocation to undo
    };
    std::vector<execFrame> execs;          // programs started by VAR_EXEC, innermost last
    std::vector<std::uint16_t> intRoutines;
    std::size_t intNext = 0;
    z80Registers intSaved{};
    std::uint32_t randomState = 0x2545F491u;

    // Work a simulated routine did beyond its call, in instructions' worth:
    // the budget counts it, so that no run of routines goes on unbounded.
    std::uint64_t workSteps = 0;
    void work(std::uint64_t n) { workSteps += n; }
    // A bulk routine's work that also takes calculator time (21 T-states a byte, as LDIR).
    void bulk(std::uint64_t n) {
        workSteps += n;
        cpu.tstates += 21 * n;
    }

    // --- helpers -------------------------------------------------------
    std::uint8_t peek(std::uint16_t a) const { return calc.mem[a]; }
    std::uint16_t peekWord(std::uint16_t a) const { return std::uint16_t(calc.mem[a] | calc.mem[std::uint16_t(a + 1)] << 8); }
    // A write by the simulated ROM or shell: the byte is itself again for the value tracking.
    void poke(std::uint16_t a, std::uint8_t v) {
        if (a < 0x8000) return;
        calc.mem[a] = v;
        cpu.setMemoryOrigin(a, noOrigin);
    }
    void pokeWord(std::uint16_t a, std::uint16_t v) {
        poke(a, std::uint8_t(v));
        poke(std::uint16_t(a + 1), std::uint8_t(v >> 8));
    }
    std::uint16_t programAddr() const { return peekWord(PROGRAM_ADDR); }
    void push(std::uint16_t v) {
        cpu.regs.sp = std::uint16_t(cpu.regs.sp - 2);
        pokeWord(cpu.regs.sp, v);
    }
    std::uint16_t pop() {
        std::uint16_t v = peekWord(cpu.regs.sp);
        cpu.regs.sp = std::uint16_t(cpu.regs.sp + 2);
        return v;
    }
    void finish(endKind k, const std::string& why) {
        if (ended) return;
        ended = true;
        end = k;
        reason = why;
    }
    // The program is back in the shell: what it asked the shell to do next
    // (ZS_BITS/USG_BITS), then the end.
    void returnToShell();
    // An address as the log writes it: its offset when it lies in the program.
    std::string where(std::uint16_t a) const;
    // A register value as the log writes it: P+offset when it points into the program.
    std::string value(std::uint16_t v) const;
    std::string registers() const;
    // One line of the log about a call (not with --quiet; capped).
    void logCall(std::uint16_t site, const std::string& what);
    void note(const std::string& line) {
        if (!setup.quiet) log << line << '\n';
    }

    // keys: the program asks for a key and none is there
    void keyWait();
    void press(const keyInfo* k, std::uint32_t holdMs = DEFAULT_HOLD_MS);
    void release();
    void keepScreen();
};

// shell.cpp: loads the program and its companions, sets up the shell's start.
void startProgram(session& s);

// A slice of the run loop: from where the run stands until it ends or a
// bound of the slice is reached. tolvane-run's run is one slice without
// bounds; the page runs a slice at a time.
struct slice {
    std::uint64_t lastStep = ~0ull;  // ends once the run has counted this many steps
    std::uint64_t lastT = ~0ull;     // ends once the calculator's clock reaches this
    // The keys are the user's, not a script's: when none is left the
    // program finds none and goes on (the run does not end), and a halt can
    // wait for the user's next key.
    bool userKeys = false;
    bool stopAtWait = false;         // also ends once a wait for a key began or a key went in
    // what the slice saw
    bool began = false;              // a wait for a key began, or a key went in
    bool idle = false;               // with userKeys: the program looked for a key and found none
    bool waiting = false;            // ... and with stopAtWait the slice ended there
};
// run.cpp: starts the run (startProgram) with its budget: `setup.steps`
// instructions, else DEFAULT_SECONDS of calculator time unless the keys
// are the user's.
void startRun(session& s, bool userKeys);
// run.cpp: runs a slice.
void runSlice(session& s, slice& sl);
// shell.cpp: a shell vector at `pc` (a call of the program's); false when the
// address is no vector of the shell.
bool shellVector(session& s, std::uint16_t pc);
// rom.cpp: the ROM at `pc`: a routine by its effect, the interrupt handler,
// or a stop.
void romRoutine(session& s, std::uint16_t pc);
// rom.cpp: a ROM routine of ZShell's ROM_CALL index; false for an unknown index.
bool romCallIndex(session& s, std::uint8_t index, std::uint16_t site);
// usgard.cpp: routines by Usgard vector address; false when not one.
bool usgardRoutine(session& s, std::uint16_t pc, std::uint16_t site);
// usgard.cpp: a program started by VAR_EXEC returned.
void execReturned(session& s);
// rom.cpp: the interrupt handler's key scan.
void scanKeys(session& s);

}  // namespace tolvane::machine
