// The tables the offset flow points at, read once the flow is solved: the
// words of the tables of offsets (marked as offset words and labelled), and
// the entries of the jump-vector tables that computed jumps land on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "analysis/flowops.h"
#include "disassembly/disassembly.h"

namespace tolvane::flow {

// A table of records: the word at `field` of every record of `stride`
// bytes (0: a table of words from `field` on).
struct tableShape {
    byte field = 0, stride = 0;
};

// Reads the tables of offsets marked in `tables` (per offset: 1 a table
// starts, 2 its sum is jumped to) and the jump-vector tables at `vectors`
// (sorted and made unique here). `ops` are the traced instructions in
// ascending order. Appends to `code` the offsets that computed jumps reach
// through them and that are no code yet.
void readTables(disassembly& d, const std::vector<flowOp>& ops, const std::vector<std::uint8_t>& tables, bool tabled,
                const std::unordered_map<word, tableShape>& shapes, std::vector<word>& vectors,
                std::vector<std::size_t>& code);

}  // namespace tolvane::flow
