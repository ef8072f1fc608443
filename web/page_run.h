// A run of the loaded program on the page: tolvane-run's calculator, shells
// and ROM driven a slice at a time, so the page can draw the screen between
// slices, pause, step one instruction, stop at the next wait for a key and
// press the keys the user clicks or types.
//
// With a key script the run is the command line's run, key for key and
// instruction for instruction, and ends the same way. The keys the user
// presses join the script: the program gets each at its next wait for a key.
// Without a script the keys are the user's alone: where the command line
// would end because the keys ran out, the program finds no key and goes on,
// and there is no budget of calculator time unless --steps gives one.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/calculator.h"
#include "machine/run.h"

namespace tolvane::machine {
struct session;
}

namespace tolvane::web {

// How a slice ended.
enum class sliceEnd { budget, waiting, ended };

class pageRun {
public:
    // Reads tolvane-run's options (--keys=, --steps=, --load=, --zshell,
    // --usgard, --skip-unknown; --quiet) and starts the program. Throws
    // `failure` with the command line's message and status.
    pageRun(std::vector<std::uint8_t> image, const std::vector<std::string>& options);
    ~pageRun();
    pageRun(const pageRun&) = delete;
    pageRun& operator=(const pageRun&) = delete;

    // Runs until `maxSteps` instructions ran or `maxTstates` calculator
    // clock cycles passed or the run ended; with stopAtWait also once a wait
    // for a key began or a key went in, or the program looks for a key the
    // user has not pressed.
    sliceEnd advance(std::uint64_t maxSteps, std::uint64_t maxTstates, bool stopAtWait);

    // A key the user presses (a tolvane-run key name), the script's next.
    // False for no such key.
    bool press(const std::string& name);

    bool ended() const;
    bool waiting() const { return waiting_; }
    bool idle() const { return idle_; }  // the last slice looked for a key and found none
    std::string endWord() const;      // "returned", "budget", "keys", "stopped"; "" while it runs
    std::string reason() const;
    std::uint64_t steps() const { return steps_; }
    std::uint64_t tstates() const;
    std::uint16_t pc() const;
    std::uint16_t base() const;
    std::uint32_t size() const;

    machine::screen screen() const;                  // 64 rows of 16 bytes
    std::vector<std::uint8_t> flags() const;         // per program byte: B_EXEC ...
    std::string takeLog();                           // the log's lines since the last call
    std::string traceText() const;                   // as --trace writes it for this run alone

private:
    void finishLog();

    machine::runSetup setup_;
    std::ostringstream log_;
    std::unique_ptr<machine::session> s_;
    bool interactive_ = false;
    bool waiting_ = false;
    bool idle_ = false;
    bool logged_end_ = false;
    std::uint64_t steps_ = 0;
};

}  // namespace tolvane::web
