// What the command line says before any file is opened: slips refused at once,
// the long requests --help and --version, and which options were given; and
// the system's reason why a file cannot be read, for the messages that name it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/options.h"

namespace tolvane {

// Throws `failure` with status 3 when -t or -h (either case) stands with
// nothing behind its letter. Such an argument is a slip for "-t FILE", which
// would make FILE the output file and overwrite it; the message shows the
// right form. `args` is the command line after the program name; the first is
// the image's name and is never taken for an option.
void refuseBareFileOptions(const std::vector<std::string>& args);

// The long requests that stand alone on the command line.
enum class request { none, help, version };

// --help or --version as the only argument, when no file of that name exists
// (an image called "--help" is still disassembled).
request longRequest(const std::vector<std::string>& args);

// The version line written for --version.
std::string versionLine();

// Whether an option with this letter (lower case) appears after the image's
// name, by the rules that the options are read with: "-", the letter in
// either case, anything behind it.
bool optionGiven(const std::vector<std::string>& args, char letter);

// Throws `failure` with status 6 when the output file is the control file
// that --ctl reads (by any path or link): the listing would replace it. The
// output name is the last argument after the image's that is no option, as
// the options are read; the check comes before any file is opened, so the
// control file is left as it was.
void refuseOutputOntoControlFile(const std::vector<std::string>& args, const options& opt);

// Throws `failure` with status 6 when the descriptor `fd` (standard output)
// is a regular file that is one of `inputs` ((path, how the message calls
// it)): the listing would be written over or appended to it.
void refuseStandardOutputOntoInput(int fd, const std::vector<std::pair<const std::string*, const char*>>& inputs);

// Why `path` cannot be opened for reading, in the system's words ("No such
// file or directory", "Permission denied", "Is a directory"); "" when it can.
std::string unreadableReason(const std::string& path);

}  // namespace tolvane
