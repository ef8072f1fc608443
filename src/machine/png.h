// The display as a PNG image: 128x64 pixels enlarged 4 times, dark pixels on
// the light grey-green of the calculator's LCD. Written without a library:
// the image data goes into stored (uncompressed) deflate blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::machine {

constexpr int SCREEN_W = 128, SCREEN_H = 64, SCREEN_SCALE = 4;

// `pixels`: 64 rows of 16 bytes, bit 7 of a byte = the leftmost pixel, set = dark.
std::vector<std::uint8_t> screenPng(const std::uint8_t* pixels);

}  // namespace tolvane::machine
