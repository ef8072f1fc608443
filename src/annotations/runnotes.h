// What the runs of --trace add to a listing's annotations: the notes on the
// bytes a run changed, and the warnings about data declarations that a run
// contradicts.
#pragma once

#include <ostream>

#include "annotations/control.h"
#include "disassembly/disassembly.h"

namespace tolvane {

// One warning for each data declaration (of `ctl`, when given, or of the
// command line) that a run executed: "tolvane: warning: FILE:LINE: XXXX is
// declared data, but a run executed it". The declaration stands.
void warnOverruledDeclarations(const disassembly& d, const control* ctl, std::ostream& warn);

// After naming: an end-of-line note "changed at run time by PLACE, ..." on
// every item (an instruction, a data word or a byte) of which a run wrote a
// byte before executing it or jumping through it. A place is the nearest
// label at or before the writing instruction and the distance from there
// ("PROC_3+5"), or its address where no label stands in front of it. A note
// of a control file on the same byte comes first.
void noteRunTimeChanges(disassembly& d);

}  // namespace tolvane
