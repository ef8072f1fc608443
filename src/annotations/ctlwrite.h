// The control file of a run: what --write-ctl writes.
#pragma once

#include <string>

#include "annotations/control.h"
#include "disassembly/disassembly.h"

namespace tolvane {

// The control file text of an analysed disassembly: the modes of the run,
// every declaration and origin in the order it acted (the command line's
// first), the shapes, the equ, offset and number lines of `ctl`, every label
// with its generated or given name, and the comments and notes of `ctl` when
// one was read. Read back with --ctl=FILE it gives the same listing.
std::string writeControl(const disassembly& d, const control* ctl);

// The same written onto `ctl`, the file that was read: its lines stay as they
// are, in their order, comments and blank lines included (a modes line that
// differs from the run's is brought up to date). The command line's
// declarations go in front of the file's first directive, because they acted
// before the file's; the rest that the file lacks (the modes line, the data
// words --infer found, label names) follows its last line, in the order
// writeControl writes them.
std::string rewriteControl(const disassembly& d, const control& ctl);

}  // namespace tolvane
