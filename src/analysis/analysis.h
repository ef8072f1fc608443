// Analysis: code tracing and inner labels.
#pragma once

#include <cstddef>
#include <vector>

#include "disassembly/disassembly.h"

namespace tolvane {

// Finds the entry point and traces code from every code label, marking code
// bytes and raising the kinds of jump, call and load targets.
void traceCode(disassembly& d);
// The same, also from the offsets `seeds` that no label marks (the bytes a
// run executed); every seed that begins a run of its own, which nothing
// traced reaches first, is added to `started`, in ascending order.
void traceCodeFrom(disassembly& d, const std::vector<std::size_t>& seeds, std::vector<std::size_t>& started);
// Ties every label that lies inside an instruction to that instruction.
void findInnerLabels(disassembly& d);

}  // namespace tolvane
