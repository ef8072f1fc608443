// Fuzz target: a whole disassembly of a fuzzed image under a fuzzed command
// line, with the shipped instruction table and header. Besides the sanitizers
// it checks that the listing is whole and that every label name it uses is
// defined exactly once.
//
// Input layout (make_seeds.py writes seeds in it):
//   byte 0   flags: 1 -n, 2 -f, 4 -l, 8 -a, 16 -j, 32 -sN follows,
//            64 the image gets a synthetic 74-byte file header (H = 10),
//            128 option letters in upper case
//   [2 bytes N, signed, low first, when flag 32]
//   byte     count of further options (low 3 bits), applied in order;
//            bits 3 and 4 both set: the image is padded, and 3 bytes P (low
//            first) and F follow; bit 5: --infer is added after the options
//   options  selector byte s, then by s & 3:
//            0  -oXXXX/YYYY from 4 bytes (XXXX, YYYY, low byte first)
//            1  -cXXXX and 2  -dXXXX from 2 bytes
//            3  a raw option: length byte L (L & 7), then L bytes behind "-"
//            (s & 4: lower-case hexadecimal digits, s & 8: no leading zeros)
//   rest     the image bytes; when padded, P bytes of value F are inserted in
//            front of its last 6 bytes (the relocation trailer and checksum),
//            so that a short input can stand for a program part of 64 KB
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"

namespace {

struct reader {
    const std::uint8_t* p;
    std::size_t n;
    std::size_t i = 0;
    bool has(std::size_t k) const { return n - i >= k; }
    std::uint8_t byte() { return i < n ? p[i++] : 0; }
    unsigned word() {
        const unsigned lo = byte();
        return lo | (unsigned(byte()) << 8);
    }
};

std::string hex(unsigned v, std::uint8_t sel) {
    char buf[8];
    std::snprintf(buf, sizeof buf, (sel & 8) ? ((sel & 4) ? "%x" : "%X") : ((sel & 4) ? "%04x" : "%04X"), v);
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::shippedTableInput();
    fuzzing::shippedHeaderInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reader r{data, size};
    const std::uint8_t flags = r.byte();
    const bool upper = flags & 128;
    auto letter = [upper](char c) { return std::string("-") + char(upper ? c - 32 : c); };
    std::vector<std::string> args;
    if (flags & 1) args.push_back(letter('n'));
    if (flags & 2) args.push_back(letter('f'));
    if (flags & 4) args.push_back(letter('l'));
    if (flags & 8) args.push_back(letter('a'));
    if (flags & 16) args.push_back(letter('j'));
    if (flags & 32) args.push_back(letter('s') + std::to_string(std::int16_t(r.word())));
    const std::uint8_t countByte = r.byte();
    const int count = countByte & 7;
    std::size_t pad = 0;
    std::uint8_t fill = 0;
    if ((countByte & 0x18) == 0x18) {
        pad = r.word();
        fill = r.byte();
    }
    for (int k = 0; k < count && r.has(1); ++k) {
        const std::uint8_t sel = r.byte();
        switch (sel & 3) {
        case 0: {
            const unsigned x = r.word();
            const unsigned y = r.word();
            args.push_back(letter('o') + hex(x, sel) + "/" + hex(y, sel));
            break;
        }
        case 1:
            args.push_back(letter('c') + hex(r.word(), sel));
            break;
        case 2:
            args.push_back(letter('d') + hex(r.word(), sel));
            break;
        default: {
            std::string raw = "-";
            const int len = r.byte() & 7;
            for (int j = 0; j < len && r.has(1); ++j) raw += char(r.byte());
            args.push_back(raw);
            break;
        }
        }
    }
    if (countByte & 0x20) args.push_back("--infer");
    std::vector<tolvane::byte> image;
    if (flags & 64) {
        image.assign(74, 0);
        image[55] = 10;  // H = 10: the program part starts at file position 74
    }
    image.insert(image.end(), data + std::min(r.i, size), data + size);
    if (pad) image.insert(image.end() - std::min<std::size_t>(6, image.size()), pad, fill);

    static std::ostringstream sink;
    fuzzing::disassembleInProcess(std::move(image), args, fuzzing::shippedTableInput(),
                                  fuzzing::shippedHeaderInput(), sink, /*checkLabels=*/true);
    return 0;
}
