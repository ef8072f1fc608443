// The symbols: names for fixed calculator addresses, read from the header file.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "base/types.h"

namespace tolvane {

struct symbol {
    word value = 0;
    std::string name;
};

// Header symbols, sorted greatest value first; symbols of equal value keep
// the file's order.
struct symtab {
    std::vector<symbol> symbols;
};

// Reads the header file; a file that cannot be opened leaves the table empty.
void readheader(symtab& sym, const std::string& filename);
// Reads header text from a stream; a `capped` stream is read for at most 16 MiB.
void readheaderFrom(symtab& sym, std::istream& in, bool capped = false);

// The first symbol, in table order, whose value is the greatest one not above
// `arg`; nullptr when every symbol lies above it.
const symbol* nearestSymbol(const symtab& sym, word arg);

// Whether `arg` is a header address: a symbol value, or at most `symbolspan`
// bytes above one.
bool isSymbol(const symtab& sym, word arg, int symbolspan);

}  // namespace tolvane
