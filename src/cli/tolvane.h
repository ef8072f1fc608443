// The disassembler's entry points: the run of a command line, and the steps a
// caller of the library drives itself (arguments, analysis, listing).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/failure.h"

namespace tolvane {

struct disassembly;
struct relocTable;
struct control;
struct mappedLine;

// The usage text.
void usage(std::ostream& out);

// Applies one argument after the image name: an option, or the output file name.
void applyArgument(disassembly& d, const std::string& arg);

// Runs the tool on a command line (without the program name). Writes the
// listing or messages to `out`/`err` or to the named output file and returns
// the exit status. `outFd` is the descriptor behind `out` when there is one
// (main gives standard output's): a listing onto it is refused when it is a
// regular file that the run reads, as a named output file would be.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int outFd = -1);

// The same run, which also hands back the model of the listing's lines
// (listing/linemap.h) in `model` when it writes a listing: the page's entry.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::vector<mappedLine>* model);

// Applies the relocation table (when enabled) and analyses the program, on a
// disassembly whose image, table and header are loaded; `ctl`, when given,
// places its comments and names (its declarations have acted already).
// Warnings go to `warn`.
void analyse(disassembly& d, const relocTable& rt, const control* ctl, std::ostream& warn);

// Both steps and the listing, without a control file.
void disassemble(disassembly& d, const relocTable& rt, std::ostream& out);

}  // namespace tolvane
