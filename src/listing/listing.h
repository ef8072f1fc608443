// The listing walk: from offset 0 to the end of the program part, the lines
// in front of every offset (blank, origin, procedure separator, label) and
// one item (an instruction of code, or data), handed to the writer of the
// chosen format.
#pragma once

#include <ostream>
#include <vector>

#include "disassembly/disassembly.h"
#include "listing/linemap.h"

namespace tolvane {

// Writes the listing of an analysed and named disassembly in the format its
// options ask for.
void writeListing(const disassembly& d, std::ostream& os);

// The same listing, byte for byte, and its model of lines from the same walk
// (linemap.h): the form behind --map=FILE and the page's view. It costs more
// than the listing alone, which never comes here.
std::vector<mappedLine> writeListingMapped(const disassembly& d, std::ostream& os);

}  // namespace tolvane
