// Analysis: code tracing and inner labels.
#pragma once

#include <cstdint>
#include <vector>

#include "disassembly/disassembly.h"

namespace tolvane {

// Finds the entry point and traces code from every code label, marking code
// bytes and raising the kinds of jump, call and load targets.
void traceCode(disassembly& d);
// The same, also from the offsets that `seeds` marks (nonzero, one a program
// offset) and no label does: the bytes a run executed. Every seed that
// begins a run of its own, which nothing traced reaches first, is added to
// `started`, in ascending order.
void traceCodeFrom(disassembly& d, const std::vector<std::uint8_t>& seeds, std::vector<word>& started);
// Ties every label that lies inside an instruction to that instruction.
void findInnerLabels(disassembly& d);

}  // namespace tolvane
