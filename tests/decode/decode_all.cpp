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
// the table cannot be read or a decode leaves the stream and offset apart.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "decode.h"
#include "image.h"
#include "instset.h"
#include "tolvane.h"

namespace {

using tolvane::byte;
using bytes = std::vector<byte>;

void put16(bytes& b, std::size_t v) {
    b.push_back(byte(v));
    b.push_back(byte(v >> 8));
}

// A .85s file holding `program` as a ZShell string variable: the program part
// is followed by the one byte in front of the checksum and the checksum.
bytes zshellImage(const bytes& program) {
    const std::string name = "DEC";
    bytes content = {0x00, 0xFD, 0x00};  // length word and the shell's leading zero
    content.insert(content.end(), program.begin(), program.end());
    content.push_back(0);
    bytes var;
    put16(var, 4 + name.size());  // header word: the program part starts 64 bytes behind it
    put16(var, content.size() + 2);
    var.push_back(0x0C);
    var.push_back(byte(name.size()));
    var.insert(var.end(), name.begin(), name.end());
    put16(var, content.size() + 2);
    put16(var, content.size());
    var.insert(var.end(), content.begin(), content.end());
    bytes file(53, 0);
    const char signature[] = "**TI85**\x1A\x0C";
    std::copy(signature, signature + 10, file.begin());
    put16(file, var.size());
    file.insert(file.end(), var.begin(), var.end());
    unsigned sum = 0;
    for (byte b : var) sum += b;
    put16(file, sum & 0xFFFF);
    return file;
}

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
            tolvane::initSourceBytes(d.img, zshellImage(seq));
            d.address = 0;
            d.img.src.seek(d.img.header85s);
            const std::string text(tolvane::decodeInstr(d));
            const std::size_t used = d.address;
            if (d.img.src.pos != d.img.header85s + used || used > seq.size()) {
                std::fprintf(stderr, "decode_all: %s: offset %zu, stream at %zu\n",
                             hex(seq.data(), seq.size()).c_str(), used, d.img.src.pos - d.img.header85s);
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
