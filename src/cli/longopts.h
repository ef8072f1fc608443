// Long options: opt-in capabilities written after the image as --name or
// --name=VALUE.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/options.h"

namespace tolvane {

// Reads the long options among `args` (the image name first, which is never
// an option) into `opt`, before any file is opened. A long option that takes a
// value must write it behind "=": given as a separate argument, the value
// would be taken as the output file and emptied, so that slip is refused with
// status 3 and the right form. Unknown long options are ignored, as unknown
// option letters are; longOptionWarnings says so.
void readLongOptions(const std::vector<std::string>& args, options& opt);

// One warning line for every long option among `args` (after the image's
// name) that the tool does not know, in argument order: "tolvane: warning:
// unknown option '--inferr' ignored (did you mean --infer?)". The suggestion
// is the known option nearest to the name (letter case ignored) when it is
// near enough: at most one edit away (a letter added, dropped or changed, or
// two neighbours swapped; two edits for names of five or more letters), or
// the letters of the one standing in order in the other, both beginning alike
// and the shorter at least two letters long ("--control" for --ctl, "--wrctl"
// for --write-ctl, "--xrefs" for --xref); of several, the fewest edits, then
// the first in --help's order. --infer with a value, and --help or --version
// after an image, are known but do nothing, which is said as well. The
// listing and the exit status stay as they are.
std::vector<std::string> longOptionWarnings(const std::vector<std::string>& args);

// The long options, one line each, as --help lists them behind the usage text.
void longOptionsHelp(std::ostream& out);

// Whether an argument is a long option (it begins with "--"); such arguments
// are no short options and no output names.
inline bool isLongOption(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-' && arg[1] == '-'; }

}  // namespace tolvane
