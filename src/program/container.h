// Doubts about the .85s container around a program: the checks a user wants
// before trusting a listing of a file that may not be what it seems (a README,
// a BASIC program, a group file, a damaged copy, or a program of the other
// shell). They never change the listing or the exit status; the driver writes
// them to standard error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tolvane {

// The warnings for the file `file`, read with (`zshellMode`, option -n) or
// without it, in a fixed order; each is one line that starts with
// "tolvane: warning: " and ends with a line feed. A file of the expected layout
// (one string variable, a matching checksum, the shell marker that fits the
// mode) gives none. Reads no byte outside `file`.
std::vector<std::string> containerWarnings(std::span<const std::uint8_t> file, bool zshellMode);

// The length `file` would have if it held its first variable alone: its own
// length, unless its entries read as two or more whole variables (a group
// file, .85g); then the end of the first variable's entry plus the two bytes
// of the checksum that would follow it. The program part and the relocation
// trailer are measured back from there, so they end where the first variable
// ends. Never more than the file's length; reads no byte outside `file`.
std::size_t firstVariableLength(std::span<const std::uint8_t> file);

}  // namespace tolvane
