// A run of a shell program on the simulated calculator: what the caller sets
// up (the image, more variables, the shell, the load address, the keys, the
// budget) and what the run gives back (how it ended, the trace, the screens).
// The log goes to a stream as the run goes.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "machine/keys.h"
#include "machine/trace.h"

namespace tolvane::machine {

// Where the program's first description byte goes unless --load says
// otherwise (PROGRAM_ADDR). No source gives a typical address; this one lies
// in user memory above the shells' own data, where a program sent after the
// shell would sit.
constexpr std::uint16_t DEFAULT_LOAD = 0x9D00;
// The budget unless --steps gives one: 30 s of calculator time.
constexpr std::uint64_t DEFAULT_SECONDS = 30;

struct variableFile {
    std::string path;
    std::vector<std::uint8_t> bytes;  // the .85s file
};

enum class shellKind { automatic, zshell, usgard };

struct runSetup {
    std::vector<std::uint8_t> image;     // the program's .85s file
    std::vector<variableFile> with;      // more variables (--with)
    shellKind shell = shellKind::automatic;
    std::uint16_t load = DEFAULT_LOAD;
    keyScript keys;
    std::uint64_t steps = 0;             // the budget in instructions; when left at 0, DEFAULT_SECONDS of calculator time
    bool quiet = false;
    bool skipUnknown = false;            // a ROM routine with no known effect returns at once
    bool keepScreens = false;            // keep a screen at every wait for a key
};

using screen = std::array<std::uint8_t, 1024>;

enum class endKind { returned, budget, keysRanOut, stopped };

// The word of a run line's END=: returned, budget, keys, stopped.
const char* endWord(endKind k);

struct runOutcome {
    endKind end = endKind::stopped;
    std::string reason;          // the last line of the log, without "end: "
    std::uint64_t steps = 0;     // instructions run
    std::uint64_t tstates = 0;
    runTrace tr;                 // this run's trace (one run line)
    screen finalScreen{};
    std::vector<screen> waitScreens;
    // For tolvane-run --check: the 64 KB at the end, and where the program
    // part lay in it ([base, base + size)).
    std::vector<std::uint8_t> memory;
    std::uint16_t base = 0;
    std::uint32_t size = 0;
};

// At most this many screens are kept for --screens.
constexpr std::size_t MAX_WAIT_SCREENS = 1000;

// Runs the program. Throws `failure` for an image that cannot be run
// (status 4: no shell program, it does not fit; 5: a relocation table
// outside the file) or a --with file that is no variable (status 4).
runOutcome runProgram(const runSetup& setup, std::ostream& log);

}  // namespace tolvane::machine
