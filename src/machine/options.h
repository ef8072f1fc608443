// The options of a run that tolvane-run and the page both read (--keys=,
// --steps=, --load=, --zshell, --usgard, --skip-unknown, --quiet), with
// tolvane-run's messages.
#pragma once

#include <string>

#include "machine/run.h"

namespace tolvane::machine {

// One --NAME[=VALUE] argument.
struct optionArg {
    std::string name, value;
    bool hasValue = false;

    // The value; refused when there is none or it is empty.
    const std::string& needValue() const;
    // Refused when a value is given.
    void noValue() const;
};

optionArg splitOption(const std::string& arg);

// Refuses an option: status 3 with the message "tolvane-run: WHY".
[[noreturn]] void refuseOption(const std::string& why);

// Which options were given already.
struct optionsSeen {
    bool keys = false, load = false, shell = false;
};

// Reads `o` into `s` when it is one of the run's options and returns true;
// false when it is none of them. A bad value is refused (refuseOption).
bool readRunOption(const optionArg& o, runSetup& s, optionsSeen& seen);

}  // namespace tolvane::machine
