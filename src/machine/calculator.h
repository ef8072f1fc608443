// The simulated TI-85 as the CPU sees it: 64 KB (ROM 0000-7FFF with no bytes
// in it, RAM 8000-FFFF), the ports programs use directly (LCD base and
// contrast, keypad matrix, interrupt control, ROM page, link port), the
// per-byte record of what the program did to its memory, and the value
// tracking that finds the words a program adds to its base.
//
// The calculator is the core's bus (z80<calculator>): its member functions
// are plain and inline, and the hot path touches only flat arrays.
#pragma once

#include <array>
#include <unordered_set>
#include <cstdint>
#include <vector>

#include "machine/trace.h"
#include "machine/z80.h"

namespace tolvane::machine {

// Memory facts.
constexpr std::uint16_t KEY_0 = 0x8000, KEY_1 = 0x8001, KEY_2 = 0x8002, KEY_STAT = 0x8004, LAST_KEY = 0x8006;
constexpr std::uint16_t CONTRAST = 0x8007, CURSOR_ROW = 0x800C, CURSOR_COL = 0x800D;
constexpr std::uint16_t OP1 = 0x8082, TEXT_MEM = 0x80DF, CURSOR_X = 0x8333, CURSOR_Y = 0x8334;
constexpr std::uint16_t IY_TABLE = 0x8346, GRAPH_MEM = 0x8641, TEXT_MEM2 = 0x8A6B;
constexpr std::uint16_t PROG_BYTE = 0x8C08, PROGRAM_ADDR = 0x8C3C, ROM_VERS = 0x8C3E, SHELL_VER = 0x8C3F;
constexpr std::uint16_t SHELL_BITS = 0x8C40, ORGSP = 0x8E8B, VAT_START = 0xFA6F, VIDEO_MEM = 0xFC00;
// The shell's vectors, the address the program returns to when it ends, and
// the one a program started by VAR_EXEC returns to.
constexpr std::uint16_t SHELL_FIRST = 0x8C09, SHELL_RETURN = 0x8CDA, EXEC_RETURN = 0x8CDB, SHELL_END = 0x8CDC;
// The calculator runs at 6 MHz; the timer interrupt comes 200 times a second.
// (The emulators disagree: 180 to 256 Hz. 200 Hz is what programs' own
// timing loops assume, and the flag and enable bit are port 3's bit 1.)
constexpr std::uint64_t CLOCK_HZ = 6000000, TIMER_PERIOD = CLOCK_HZ / 200;

// Things a program may do that the calculator allows and the log reports.
enum oddWrite : std::uint8_t { ODD_ROM = 1, ODD_SHELL = 2, ODD_OWN_CODE = 4 };

class calculator;

// At most this many entries in each of the evidence's sets: memory stays bounded
// whatever a program does for however long.
constexpr std::size_t MAX_EVIDENCE = 1u << 20;

// The tracking evidence, collected in flat arrays indexed by address and
// turned into the trace's lines at the end of the run.
struct evidence {
    std::vector<std::uint32_t> pendingAdd;   // word address -> the add that met the base (or ~0)
    // sets, so that a long run costs memory only for what is new; the
    // last entry recorded per address skips the set on a repeat
    std::unordered_set<std::uint64_t> uses;      // word address << 32 | add pc << 16 | use pc
    std::vector<std::uint32_t> lastUse;          // word address -> last use pc recorded
    std::unordered_set<std::uint64_t> targets;   // word address << 16 | target
    std::vector<std::uint32_t> lastTarget;       // word address -> last target recorded
    std::unordered_set<std::uint32_t> changes;   // byte address << 16 | writer pc
    std::vector<std::uint32_t> lastChange;       // byte address -> last writer recorded
    bool full = false;                           // a set reached MAX_EVIDENCE: later evidence is left out

    template <class Set, class Value>
    void add(Set& set, Value v) {
        if (set.size() < MAX_EVIDENCE) set.insert(v);
        else full = true;
    }
};

class calculator {
public:
    static constexpr bool tracksValues = true;

    calculator();

    // --- the bus -------------------------------------------------------
    std::uint8_t fetchOpcode(std::uint16_t a) {
        std::uint8_t f = flags[a];
        if (f & B_WRITE) noteChanged(a);
        flags[a] = std::uint8_t(f | (a == instrStart ? B_EXEC : B_OPERAND));
        return mem[a];
    }
    std::uint8_t fetchOperand(std::uint16_t a) {
        std::uint8_t f = flags[a];
        if (f & B_WRITE) noteChanged(a);
        flags[a] = std::uint8_t(f | B_OPERAND);
        return mem[a];
    }
    std::uint8_t read(std::uint16_t a) {
        flags[a] |= B_READ;
        if (std::uint16_t(a - KEY_0) < 7) keyMemoryRead = attention = true;
        return mem[a];
    }
    void write(std::uint16_t a, std::uint8_t v) {
        if (a < 0x8000) {
            noteOdd(ODD_ROM);
            return;
        }
        std::uint8_t f = flags[a];
        if (f & (B_EXEC | B_OPERAND)) noteOdd(ODD_OWN_CODE);
        if (std::uint16_t(a - SHELL_FIRST) < SHELL_END - SHELL_FIRST && std::uint16_t(a - PROGRAM_ADDR) >= 5)
            noteOdd(ODD_SHELL);
        flags[a] = std::uint8_t(f | B_WRITE);
        writer[a] = instrStart;
        mem[a] = v;
    }
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t v);

    origin addedWords(std::uint16_t pc, std::uint16_t a, origin oa, std::uint16_t b, origin ob);
    void usedSum(std::uint16_t pc, origin tag);
    void jumpedThrough(std::uint16_t pc, origin source, std::uint16_t target);

    // --- state ---------------------------------------------------------
    std::array<std::uint8_t, 0x10000> mem{};
    std::array<std::uint8_t, 0x10000> flags{};    // per address: B_* bits
    std::array<std::uint16_t, 0x10000> writer{};  // per address: the instruction that wrote it last
    std::uint16_t instrStart = 0;       // address of the instruction being run

    // program range [base, base + size): where the trace's offsets count
    std::uint16_t base = 0;
    std::uint32_t size = 0;
    bool inProgram(std::uint32_t a) const { return a - base < size; }

    // ports
    std::uint8_t lcdPort = 0x3C, contrastPort = 0x10, keyMask = 0xFF, intControl = 0x0B;
    std::uint8_t stridePort = 0x16, romPage = 4, ramPort = 0x41, linkPort = 0xC0;
    std::uint8_t intStatus = 0;           // bit 1: a timer interrupt happened; bit 0: ON
    bool intRequest = false;              // the interrupt line is held until the CPU takes it
    std::array<std::uint8_t, 7> matrix{}; // row bits of the keys held now (1 = held)
    bool onHeld = false;
    bool keypadPolledIdle = false;        // port 1 was read with no key held
    bool keyMemoryRead = false;           // the program read one of the key bytes KEY_0..LAST_KEY
    bool attention = false;               // one of the above, or an odd write to log: the run looks

    std::uint16_t lcdBase() const { return std::uint16_t(0xC000 + (lcdPort & 0x3F) * 0x100); }

    // odd writes: one report per kind and writing instruction
    std::uint8_t oddKinds = 0;               // kinds seen since the run last looked
    std::array<std::uint8_t, 0x10000> oddReported{};  // per writer address: kinds already logged
    std::vector<std::uint32_t> oddPending;   // (kind << 16 | writer), to log

    evidence ev;

private:
    void noteChanged(std::uint16_t a);
    void noteOdd(std::uint8_t kind) {
        if (!(oddReported[instrStart] & kind)) {
            oddReported[instrStart] |= kind;
            oddPending.push_back(std::uint32_t(kind) << 16 | instrStart);
            attention = true;
        }
    }
    bool isBase(std::uint16_t value, origin o) const;
};

}  // namespace tolvane::machine
