// What --trace found, beside what --infer found: the part of the run record
// that the evidence of the runs fills, and --write-ctl and the warnings read.
#pragma once

#include <cstddef>
#include <vector>

#include "base/types.h"

namespace tolvane {

// A declaration of data that a run contradicts: the byte that executed,
// and the first byte of the declared stretch (a data label or a shape) it
// lies in. The declaration stands.
struct overruledRun {
    word declared = 0;
    word executed = 0;
};

struct evidence {
    // The offsets where code was traced from because a run executed them
    // (or jumped there through a relocated word), and that nothing else
    // reaches: each becomes a `code` line of --write-ctl. Ascending.
    std::vector<word> codeStarts;
    // The words that a run added to the base and that are written as
    // labels now: the offset of an instruction whose word operand it is, or
    // of a data word. Each becomes an `offset` line of --write-ctl. Ascending.
    std::vector<word> offsetWords;
    // Data declarations that a run executed, one per declaration, ascending.
    std::vector<overruledRun> overruled;
};

}  // namespace tolvane
