// Where the instruction table and the header are found when no -t or -h
// names them, or -h names a header without a folder: in the current
// directory as always, and otherwise in the copy that an install puts beside
// the executable.
#pragma once

#include <string>

namespace tolvane {

// The directory an installed tool keeps its data files in, relative to the
// directory that holds the executable.
inline constexpr const char* INSTALLED_DATA_DIR = "../share/tolvane";

// The file to open for the data file `name`. A name given with -t or -h
// (`given`) is used as it is. A default name is used as it is when a file of
// that name exists in the current directory, or when `executable` is empty;
// otherwise the copy in INSTALLED_DATA_DIR relative to the directory of
// `executable` if that exists, and failing that `name` again (so that a
// missing file is reported under the name the user knows). No path is built
// in: a binary run from its build tree finds no such copy and behaves as if
// there were no installed files.
std::string locateDataFile(const std::string& name, bool given, const std::string& executable);

// The path of the running executable (/proc/self/exe), or "" when the system
// does not tell.
std::string executablePath();

}  // namespace tolvane
