// The ROM's display routines, given by their effect: text in the large font
// (at CURSOR_ROW/CURSOR_COL, into TEXT_MEM too) and in the small font (at
// CURSOR_X/CURSOR_Y), numbers, clearing and scrolling, FIND_PIXEL, and the
// routines of ZShell's ROM_CALL by their index.
#pragma once

#include <cstdint>
#include <string>

#include "machine/session.h"

namespace tolvane::machine {

// One character of the small font at CURSOR_X/CURSOR_Y; the pen moves right by its width.
void smallChar(session& s, std::uint8_t c);
// A number as D_HL_DECI writes it: five characters, right-aligned.
std::string decimal5(std::uint16_t v);
// FIND_PIXEL: B = x, C = y from the bottom -> HL = the byte's offset in the display, A = its mask.
void findPixel(session& s);
// Runs ROM_CALL routine `index` (0..13, or $80 FIND_PIXEL); false for another.
bool indexRoutine(session& s, std::uint8_t index, std::uint16_t site);
// The name of ROM_CALL routine `index`, or its number.
std::string indexName(std::uint8_t index);

}  // namespace tolvane::machine
