// PNG of the display (see png.h): a two-colour palette image, one bit a pixel.
#include "machine/png.h"

#include <array>

namespace tolvane::machine {

namespace {

// Table-driven CRC-32, low bit first; the table is built once, on the first call. Because the
// value is inverted on entry and again on return, an earlier result passed as `crc` continues the
// sum over further bytes.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Appends `v` high byte first, the order of PNG's integers and of the zlib checksum.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

// `type` must have four characters. The length counts only `data`, while the CRC covers type and
// data, so `start` is taken after the length is written.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, std::uint32_t(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

}  // namespace

std::vector<std::uint8_t> screenPng(const std::uint8_t* pixels) {
    constexpr int W = SCREEN_W * SCREEN_SCALE, H = SCREEN_H * SCREEN_SCALE;
    constexpr int ROW = 1 + W / 8;  // filter byte, then one bit a pixel
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t(ROW) * H);
    for (int y = 0; y < H; ++y) {
        raw.push_back(0);
        // Each source row serves four output rows: y = 0 to 3 all read row 0.
        const std::uint8_t* src = pixels + (y / SCREEN_SCALE) * 16;
        for (int bx = 0; bx < W / 8; ++bx) {
            // 8 output pixels = 2 source pixels, 4 each
            int x = bx * 8 / SCREEN_SCALE;
            std::uint8_t v = 0;
            for (int k = 0; k < 8 / SCREEN_SCALE; ++k) {
                int sx = x + k;
                bool dark = (src[sx >> 3] >> (7 - (sx & 7))) & 1;
                // The left source pixel fills the high four bits, the right one the low four: dark
                // then light gives 0xF0. The shifts hold only for a scale of 4.
                if (dark) v |= std::uint8_t(0x0F << (4 * (1 - k)));
            }
            raw.push_back(v);
        }
    }
    // zlib stream of stored blocks
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t pos = 0;
    while (pos < raw.size()) {
        // A stored block's length is 16 bits. The 65 * 256 = 16640 bytes here fit in one block.
        std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        // Length, then its complement, both low byte first, unlike put32.
        z.push_back(std::uint8_t(n));
        z.push_back(std::uint8_t(n >> 8));
        z.push_back(std::uint8_t(~n));
        z.push_back(std::uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(pos), raw.begin() + long(pos + n));
        pos += n;
    }
    // Adler-32 of the unpacked bytes, filter bytes included, not of the block headers.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, W);
    put32(ihdr, H);
    ihdr.insert(ihdr.end(), {1, 3, 0, 0, 0});  // 1 bit, palette, deflate, no filter, no interlace
    chunk(out, "IHDR", ihdr);
    chunk(out, "PLTE", {0xB4, 0xC0, 0xA8, 0x22, 0x2A, 0x22});  // LCD background, dark pixel
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace tolvane::machine
