// Analysis: code tracing and inner labels.
#pragma once

#include "disassembly/disassembly.h"

namespace tolvane {

// Finds the entry point and traces code from every code label, marking code
// bytes and raising the kinds of jump, call and load targets.
void traceCode(disassembly& d);
// Ties every label that lies inside an instruction to that instruction.
void findInnerLabels(disassembly& d);

}  // namespace tolvane
