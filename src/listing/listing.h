// The listing walk: from offset 0 to the end of the program part, the lines
// in front of every offset (blank, origin, procedure separator, label) and
// one item (an instruction of code, or data), handed to the writer of the
// chosen format.
#pragma once

#include <ostream>

#include "disassembly/disassembly.h"

namespace tolvane {

// Writes the listing of an analysed and named disassembly in the format its
// options ask for.
void writeListing(const disassembly& d, std::ostream& os);

}  // namespace tolvane
