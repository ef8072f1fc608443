// Analysis: code tracing, inner labels and label naming.
#pragma once

#include "tolvane.h"

namespace tolvane {

// Finds the entry point and traces code from every code label, marking code
// bytes and raising the kinds of jump, call and load targets.
void phase1(disassembly& d);
// Ties every label that lies inside an instruction to that instruction.
void phase2(disassembly& d);
// Names every label.
void phase3(disassembly& d);

}  // namespace tolvane
