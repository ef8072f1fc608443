// One whole disassembly. Each loading step fills the part it owns (the image,
// the instruction set, the symbols) and the passes read and extend it; nothing
// lives outside it, so a process can run any number of disassemblies one
// after the other.
#pragma once

#include "disassembly/annotations.h"
#include "disassembly/evidence.h"
#include "program/image.h"
#include "program/trace.h"
#include "disassembly/inference.h"
#include "instructions/instset.h"
#include "instructions/symtab.h"
#include "base/options.h"

namespace tolvane {

struct disassembly {
    options opt;
    image img;
    instset tab;
    symtab sym;
    inference inf;  // what --infer found
    annotations ann;  // comments, notes, shapes and cross-references; empty without --ctl and --xref
    runTrace trace;   // the runs of --trace, merged; empty without it
    evidence ev;      // what the runs' evidence added (with --infer and --trace)
};

}  // namespace tolvane
