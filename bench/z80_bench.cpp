// Speed of the Z80 core: a loop-heavy program (fills, sums, copies, bit work
// through IX, a table of offsets added to the base, calls, CPIR) run for a
// number of instructions on three buses:
//   plain    flat 64 KB, nothing recorded;
//   flags    also a byte of flags per address (executed as first byte, as a
//            later byte, read, written), as a trace records them;
//   traced   the flags and the value tracking (origins, the hooks recording
//            the words added to the base and their uses), as tolvane-run
//            --trace runs.
// Prints instructions per second (and the Z80 clock it amounts to) for each,
// and checks that the three runs end in the same state: the trace does not
// change what runs.
//
//   build/release/z80_bench [INSTRUCTIONS] [plain|flags|traced]
//
// INSTRUCTIONS defaults to 200000000.  Naming a bus runs that one alone (for
// counting host instructions with callgrind: the difference of two counts
// divided by the difference of INSTRUCTIONS is the cost of one).
//
// Exit status 0, or 1 when the runs' end states differ, 2 on a bad argument.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/z80.h"

namespace {

using tolvane::machine::noOrigin;
using tolvane::machine::origin;
using tolvane::machine::sumOrigin;
using tolvane::machine::z80;

constexpr uint16_t load = 0x9000;

// bench/z80_loop.asm (z80asm -o loop.bin z80_loop.asm), loaded at 9000h.
constexpr uint8_t program[] = {
    0x31, 0x00, 0xf0, 0x21, 0x00, 0x90, 0x22, 0x3c, 0x8c, 0x21, 0x00, 0xc0, 0x06, 0x00, 0x3e, 0x55, 0x77,
    0x23, 0x07, 0x10, 0xfb, 0x21, 0x00, 0xc0, 0x11, 0x00, 0x00, 0x06, 0x00, 0x7e, 0x83, 0x5f, 0x30, 0x01,
    0x14, 0x23, 0x10, 0xf7, 0xed, 0x53, 0x00, 0xc2, 0x21, 0x00, 0xc0, 0x11, 0x00, 0xc1, 0x01, 0x00, 0x01,
    0xed, 0xb0, 0x06, 0x10, 0xc5, 0x78, 0xe6, 0x03, 0x87, 0x5f, 0x16, 0x00, 0x21, 0x98, 0x00, 0xed, 0x4b,
    0x3c, 0x8c, 0x09, 0x19, 0x7e, 0x23, 0x66, 0x6f, 0x09, 0x7e, 0xcd, 0x92, 0x90, 0xc1, 0x10, 0xe3, 0xdd,
    0x21, 0x00, 0xc0, 0x06, 0x40, 0xdd, 0x7e, 0x00, 0x0f, 0xdd, 0xcb, 0x01, 0x16, 0xdd, 0xcb, 0x02, 0x5e,
    0x28, 0x04, 0xdd, 0xcb, 0x03, 0xfe, 0xdd, 0x23, 0x10, 0xea, 0x21, 0x00, 0x00, 0x11, 0xd2, 0x04, 0x3e,
    0xad, 0x06, 0x08, 0x29, 0x17, 0x30, 0x01, 0x19, 0x10, 0xf9, 0xd9, 0x08, 0x21, 0x00, 0xc1, 0x01, 0x00,
    0x01, 0x3e, 0xaa, 0xed, 0xb1, 0x08, 0xd9, 0xc3, 0x09, 0x90, 0x4f, 0xcb, 0x39, 0xcb, 0x19, 0xc9, 0xa0,
    0x00, 0xa1, 0x00, 0xa2, 0x00, 0xa3, 0x00, 0x01, 0x02, 0x03, 0x04};

struct plainBus {
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000);
    uint8_t fetchOpcode(uint16_t a) { return mem[a]; }
    uint8_t fetchOperand(uint16_t a) { return mem[a]; }
    uint8_t read(uint16_t a) { return mem[a]; }
    void write(uint16_t a, uint8_t v) { mem[a] = v; }
    uint8_t in(uint16_t) { return 0xFF; }
    void out(uint16_t, uint8_t) {}
};

struct flagsBus : plainBus {
    std::vector<uint8_t> flags = std::vector<uint8_t>(0x10000);
    uint8_t fetchOpcode(uint16_t a) { flags[a] |= 1; return mem[a]; }
    uint8_t fetchOperand(uint16_t a) { flags[a] |= 2; return mem[a]; }
    uint8_t read(uint16_t a) { flags[a] |= 4; return mem[a]; }
    void write(uint16_t a, uint8_t v) { flags[a] |= 8; mem[a] = v; }
};

struct tracedBus : flagsBus {
    static constexpr bool tracksValues = true;
    uint16_t base = load;
    std::vector<uint8_t> added = std::vector<uint8_t>(0x10000);   // words added to the base
    std::vector<uint32_t> uses;                                   // (word, instruction) pairs, first time each
    std::vector<uint8_t> seen = std::vector<uint8_t>(0x10000);    // instructions that used a sum
    origin addedWords(uint16_t pc, uint16_t a, origin oa, uint16_t b, origin ob) {
        origin word = a == base ? ob : b == base ? oa : noOrigin;
        if (word == noOrigin || word >= sumOrigin) return noOrigin;
        note(uint16_t(word), pc);
        return word;
    }
    void usedSum(uint16_t pc, origin tag) { note(uint16_t(tag), pc); }
    void jumpedThrough(uint16_t, origin, uint16_t) {}
    void note(uint16_t word, uint16_t pc) {
        if (!added[word] || !seen[pc]) uses.push_back(uint32_t(word) << 16 | pc);
        added[word] = seen[pc] = 1;
    }
};

struct result {
    double seconds;
    uint64_t tstates;
    tolvane::machine::z80Registers end;
    size_t uses = 0;   // traced: (word, instruction) pairs found
};
template <class Bus>
size_t usesOf(const Bus& bus) {
    if constexpr (z80<Bus>::tracking) return bus.uses.size();
    else return (void)bus, 0;
}

template <class Bus>
result run(uint64_t instructions) {
    Bus bus;
    std::memcpy(&bus.mem[load], program, sizeof program);
    z80<Bus> cpu(bus);
    cpu.regs.pc = load;
    auto t0 = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < instructions; ++i) cpu.step();
    auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), cpu.tstates, cpu.regs, usesOf(bus)};
}

void report(const char* name, uint64_t n, const result& r) {
    std::printf("%-8s %12.1f million instructions/s  %9.1f MHz of Z80 clock  (%.3f s)\n", name,
                double(n) / r.seconds / 1e6, double(r.tstates) / r.seconds / 1e6, r.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000000ull;
    if (argc > 2) {
        std::string bus = argv[2];
        if (bus == "plain") report("plain", n, run<plainBus>(n));
        else if (bus == "flags") report("flags", n, run<flagsBus>(n));
        else if (bus == "traced") report("traced", n, run<tracedBus>(n));
        else {
            std::fprintf(stderr, "z80_bench: no bus %s (plain, flags, traced)\n", argv[2]);
            return 2;
        }
        return 0;
    }
    std::printf("Z80 core: %llu instructions of a loop-heavy program, one run per bus\n", (unsigned long long)n);
    result plain = run<plainBus>(n);
    report("plain", n, plain);
    result flags = run<flagsBus>(n);
    report("flags", n, flags);
    result traced = run<tracedBus>(n);
    report("traced", n, traced);
    bool same = std::memcmp(&plain.end, &flags.end, sizeof plain.end) == 0 &&
                std::memcmp(&plain.end, &traced.end, sizeof plain.end) == 0 && plain.tstates == flags.tstates &&
                plain.tstates == traced.tstates;
    if (!same) {
        std::printf("the runs end in different states\n");
        return 1;
    }
    std::printf("same end state on all buses: PC=%04X SP=%04X, %llu T-states; traced: %zu uses of words added to the base\n",
                plain.end.pc, plain.end.sp, (unsigned long long)plain.tstates, traced.uses);
    return 0;
}
