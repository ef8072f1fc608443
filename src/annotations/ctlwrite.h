// The control file of a run: what --write-ctl writes.
#pragma once

#include <string>

#include "annotations/control.h"
#include "disassembly/disassembly.h"

namespace tolvane {

// The control file text of an analysed disassembly: every declaration and
// origin in the order it acted (the command line's first), the shapes, every
// label with its generated or given name, and the comments and notes of
// `ctl` when one was read. Read back with --ctl=FILE it gives the same
// listing.
std::string writeControl(const disassembly& d, const control* ctl);

}  // namespace tolvane
