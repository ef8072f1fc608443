// tolvane-run: a shell program run on the simulated calculator, from the
// command line. The driver reads the options and files, runs the program and
// writes the trace and the screens (each file whole or not at all).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tolvane {

// Exit statuses of tolvane-run besides those it shares with tolvane (2 the
// image cannot be read, 3 a bad option, 4 a bad image, 5 a relocation table
// outside the file, 7 an output that cannot be written, 9 unexpected).
enum runStatus : int {
    RUN_RETURNED = 0,     // the program returned to the shell
    RUN_OUT_OF_TIME = 10, // the budget ran out, or the key script while the program waited for a key
    RUN_STOPPED = 11,     // a ROM routine or shell address with no known effect, or a halt nothing wakes
};

// The bytes of a file tolvane-run is given (`what`: "image", "--with file",
// "trace"): a folder or a file that does not open is refused with `status`,
// one larger than 16 MB with status 4.
std::vector<std::uint8_t> readRunFile(const std::string& path, int status, const std::string& what);

// The usage text of tolvane-run.
void runUsage(std::ostream& out);

// Runs tolvane-run on a command line (without the program name); the log
// goes to `err`, --help and --version to `out`. Returns the exit status.
int runMachine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tolvane
