// Long options: opt-in capabilities written after the image as --name or
// --name=VALUE.
#pragma once

#include <string>
#include <vector>

#include "base/options.h"

namespace tolvane {

// Reads the long options among `args` (the image name first, which is never
// an option) into `opt`, before any file is opened. A long option that takes a
// value must write it behind "=": given as a separate argument, the value
// would be taken as the output file and emptied, so that slip is refused with
// status 3 and the right form. Unknown long options are ignored, as unknown
// option letters are.
void readLongOptions(const std::vector<std::string>& args, options& opt);

// Whether an argument is a long option (it begins with "--"); such arguments
// are no short options and no output names.
inline bool isLongOption(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-' && arg[1] == '-'; }

}  // namespace tolvane
