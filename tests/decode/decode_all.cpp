// Decodes the whole Z80 opcode space through an instruction table and prints
// one line per byte sequence, for comparison with another disassembler.
//
// usage: decode_all TABLE
//
// Every sequence is four bytes long and is decoded on its own, as the only
// contents of a ZShell program (no relocation table, no header symbols, no
// labels), at offset and address 0. So a word operand comes out as $XXXX and a
// relative jump target as $XXXX counted from address 0.
//
// The sequences, in this order:
//   xx 34 12 56     and  xx 80 FF 56      every first byte, two operand tails
//   CB xx 34 12                           every CB second byte
//   ED xx 34 12                           every ED second byte
//   DD xx d 12      FD xx d 12            every second byte, d = 00 05 FD 7F 80
//   DD CB d xx      FD CB d xx            every fourth byte, d as above
//
// Output line: the four input bytes in hex, a blank, the bytes the
// instruction consumed in hex, a blank, and the instruction text as the
// listing would show it (tabs kept). Exit status 0, or 1 with a message when
// the table cannot be read or a decode takes more bytes than the sequence has.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "instructions/decode.h"
#include "disassembly/disassembly.h"
#include "image85s.h"
#include "listing/text.h"
#include "cli/tolvane.h"

namespace {

using tolvane::byte;
using tolvane::test::bytes;

std::vector<bytes> sequences() {
    std::vector<bytes> all;
    const byte displacements[] = {0x00, 0x05, 0xFD, 0x7F, 0x80};
    for (int b = 0; b < 256; ++b) all.push_back({byte(b), 0x34, 0x12, 0x56});
    for (int b = 0; b < 256; ++b) all.push_back({byte(b), 0x80, 0xFF, 0x56});
    for (int b = 0; b < 256; ++b) all.push_back({0xCB, byte(b), 0x34, 0x12});
    for (int b = 0; b < 256; ++b) all.push_back({0xED, byte(b), 0x34, 0x12});
    for (byte prefix : {byte(0xDD), byte(0xFD)})
        for (byte d : displacements)
            for (int b = 0; b < 256; ++b) all.push_back({prefix, byte(b), d, 0x12});
    for (byte prefix : {byte(0xDD), byte(0xFD)})
        for (byte d : displacements)
            for (int b = 0; b < 256; ++b) all.push_back({prefix, 0xCB, d, byte(b)});
    return all;
}

std::string hex(const byte* p, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: decode_all TABLE\n", stderr);
        return 2;
    }
    try {
        tolvane::disassembly d;
        tolvane::applyArgument(d, "-n");
        tolvane::readtable(d.tab, argv[1], d.opt.jumptab);
        std::string out;
        for (const bytes& seq : sequences()) {
            tolvane::initSourceBytes(d.img, tolvane::test::make85s(seq, std::nullopt, "DEC"));
            const tolvane::decoded di = tolvane::decode(d.tab, d.img, 0);
            const tolvane::textContext context{d.img, d.sym, d.opt.symbolspan, d.opt.lowercase};
            char buffer[tolvane::TEXT_CAPACITY];
            const char* end = tolvane::putInstructionText(buffer, context, di);
            const std::string text(static_cast<const char*>(buffer), end);
            const std::size_t used = di.length;
            if (used > seq.size()) {
                std::fprintf(stderr, "decode_all: %s: %zu bytes used\n", hex(seq.data(), seq.size()).c_str(), used);
                return 1;
            }
            out += hex(seq.data(), seq.size());
            out += ' ';
            out += hex(seq.data(), used);
            out += ' ';
            out += text;
            out += '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const tolvane::failure& f) {
        std::fprintf(stderr, "decode_all: %s", f.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "decode_all: %s\n", e.what());
        return 1;
    }
}
