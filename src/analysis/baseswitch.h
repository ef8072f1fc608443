// "The base is switched": a ZShell program that runs another one (a level
// file calling into its engine, or the other way round) puts that program's
// address into the base word, uses the shell's forms there, and puts its own
// back. While the base is switched the forms reach into the other program.
//
// The state follows the code: a store into the base word of anything but
// the program's own base (the word loaded from there while unswitched, kept
// in a register pair, on the stack or in a RAM word) switches it, and a
// store of that saved base ends the switch. The tracer carries the state
// along each run and passes it on to the targets of its jumps; where paths
// join, one switched path is enough. Calls pass through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "analysis/flowops.h"
#include "instructions/decode.h"

namespace tolvane::flow {

struct baseSwitch {
    bool switched = false;
    byte inPair = 0;      // per pair (PAIR_BC ...): it holds the saved base
    byte depth = 0;       // entries on the stack, up to MAX_STACK
    byte onStack = 0;     // per stack entry: it holds the saved base
    std::array<word, 2> savedAt{};  // RAM words the saved base was stored into
    byte saved = 0;

    // The effect of instruction `s` of kind `c` (`base`: the base word's address).
    void step(const opClass& c, const decoded& s, word base);
    // Joins another path's state where paths meet.
    void join(const baseSwitch& o);
    // Whether the state says more than that of a run nothing is known of.
    bool known() const { return switched || inPair || onStack || saved; }
};

}  // namespace tolvane::flow
