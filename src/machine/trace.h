// What a run's records become in its trace: the calculator's flags of each
// byte and the evidence's sets, turned into the record of program/trace.h,
// whose reader, writer and merge tolvane-run shares with tolvane --trace.
#pragma once

#include <cstdint>
#include <vector>

#include "program/trace.h"

namespace tolvane::machine {

// What happened to a byte, as the calculator records it at each address:
// the trace's flags x, o, r, w.
enum : std::uint8_t { B_EXEC = TRACE_EXECUTED, B_OPERAND = TRACE_OPERAND, B_READ = TRACE_READ, B_WRITE = TRACE_WRITTEN };

class calculator;
struct session;

// The flags of the program part's bytes, offset 0 first.
std::vector<std::uint8_t> programFlags(const calculator& c);

// The run's trace as it stands: the program part's length and digest, its
// shell, one run line (number 1; END=stopped while the run goes on), the
// flags, and the evidence as offsets from the base, of the program's own
// bytes only.
runTrace traceOf(const session& s);

}  // namespace tolvane::machine
