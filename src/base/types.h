// The integer types every part of the disassembler speaks in.
#pragma once

#include <cstdint>

namespace tolvane {

using byte = std::uint8_t;
using sbyte = std::int8_t;
using word = std::uint16_t;

}  // namespace tolvane
