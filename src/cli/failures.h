// How a command ends on what its work threw: one place for tolvane,
// tolvane-run and tolvane-run --check.
#pragma once

#include <iosfwd>
#include <string>

namespace tolvane {

// Called in a catch (...) block: a `failure` ends in its message (under
// `tool`'s name instead of "tolvane: ") and its status, a toListing one
// where the listing goes when `listing` is given; running out of memory in
// STATUS_NO_MEMORY, any other std::exception in STATUS_UNEXPECTED, each
// with a line under `tool`'s name. Anything else is thrown on.
int failureStatus(const std::string& tool, std::ostream& err, std::ostream* listing = nullptr);

}  // namespace tolvane
