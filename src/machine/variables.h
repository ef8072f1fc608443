// The calculator's variables as the run keeps them, for the variable search
// and Usgard's routines: a variable by name, a name in memory, and a
// variable's relocation table applied or undone.
#pragma once

#include <cstdint>
#include <string>

#include "machine/session.h"

namespace tolvane::machine {

// VAT positions as SEARCH_VAT hands them out: one step down per variable.
inline constexpr std::uint16_t VAT_STEP = 16;

// A zero-terminated name at `p` (at most 8 characters), as the VAT holds it.
std::string nameAt(session& s, std::uint16_t p);
// The variable of that name, or nullptr.
variable* findVariable(session& s, const std::string& name);
// Applies (or undoes) a Usgard relocation table that ends at `end` (its
// count word's end) to the program whose offset 0 is at `base`.
void relocateByTable(session& s, std::uint16_t base, std::uint16_t end, bool undo);

}  // namespace tolvane::machine
