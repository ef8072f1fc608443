// Symbol header file: names for fixed calculator addresses.
#pragma once

#include <istream>

#include "tolvane.h"

namespace tolvane {

// Reads the header file; a file that cannot be opened leaves the table empty.
void readheader(symtab& sym, const std::string& filename);
// Reads header text from a stream; a `capped` stream is read for at most 16 MiB.
void readheaderFrom(symtab& sym, std::istream& in, bool capped = false);

// Sort order of the table: greater values first.
int symcmp(const symbol& a, const symbol& b);

// The first symbol, in table order, whose value is the greatest one not above
// `arg`; nullptr when every symbol lies above it.
const symbol* nearestSymbol(const symtab& sym, word arg);

// Whether `arg` is a header address: a symbol value, or at most `symbolspan`
// bytes above one.
bool isSymbol(const symtab& sym, word arg, int symbolspan);

}  // namespace tolvane
