// Cross-references: for every label, the places that refer to it, by kind.
#pragma once

#include "disassembly/disassembly.h"

namespace tolvane {

// Finds, for every label, the instructions and data words that refer to it
// and stores one comment text per label in d.ann.xrefs, for example
// "called by MAIN+12, PROC_4; read by P2_loop_0+3; table DATA_2". A place is
// named by the nearest label at or before it and the distance from there.
// Runs after naming.
void findCrossReferences(disassembly& d);

}  // namespace tolvane
