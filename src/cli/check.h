// tolvane-run --check: does a rebuilt program still do what its original
// did? Both run under the same keys, each at two load addresses, and what
// can be seen from outside is compared: the calls into the shell and the ROM
// with their registers, the keys read, the screen at every wait for a key
// and at the end, and the RAM outside the program at the end. A register or
// RAM word that points into the program is compared as the place it points
// at: the place in the rebuilt program that corresponds to the original's
// (the two programs' bytes aligned, so that inserted instructions and moved
// data keep their places).
//
// With one program, its two runs at two load addresses are compared: any
// difference shows an address that the shell does not relocate.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tolvane {

// Exit statuses of the check: STATUS_OK (0) "same behaviour", CHECK_DIFFERENT
// (1) the first difference; the others as tolvane-run's (2 an image cannot
// be read, 3 a bad option, 4 a bad image, 5 a bad relocation table).
inline constexpr int CHECK_DIFFERENT = 1;

// The command line of tolvane-run that holds --check (without the program
// name): ORIGINAL.85s [REBUILT.85s], --keys, --steps, --zshell/--usgard,
// --with, --skip-unknown, --listing=FILE. The verdict goes to `out`.
int runCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tolvane
