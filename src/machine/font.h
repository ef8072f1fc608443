// The run's own fonts (see font.cpp): glyph rows for the large and the small
// font, bit 7 of a row = the leftmost pixel.
#pragma once

#include <cstdint>

namespace tolvane::machine {

constexpr int LARGE_ROWS = 7;  // glyph rows drawn in a cell of 8
constexpr int SMALL_ROWS = 5;  // glyph rows of the small font

// 7 rows of 5 pixels for the character `c` (bits 7..3).
const std::uint8_t* largeGlyph(std::uint8_t c);
// How far the small font's pen moves for `c`: the glyph's width plus a blank column.
int smallWidth(std::uint8_t c);
// 5 rows of the small glyph of `c`, left-aligned.
const std::uint8_t* smallGlyph(std::uint8_t c);

}  // namespace tolvane::machine
