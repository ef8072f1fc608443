// The container checks: signature, variable type, checksum,
// number of variables and the shell's marker byte.
#include "program/container.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/format.h"

namespace tolvane {

namespace {

constexpr std::string_view SIGNATURE = "**TI85**";
constexpr std::size_t DATA_SECTION = 55;  // first variable entry; the checksum covers from here
constexpr std::size_t TYPE_BYTE = 59;     // the first variable's type
constexpr std::size_t NAME_LENGTH = 60;
constexpr std::size_t NAME = 61;
constexpr std::uint8_t STRING_TYPE = 0x0C;
constexpr std::uint8_t PROGRAM_TYPE = 0x12;
constexpr std::uint8_t ZSHELL_MARKER = 0xFD;
constexpr std::uint8_t USGARD_MARKER = 0xF8;
// The marker stands two bytes in front of the description, which begins at
// the header word at position 55 plus 64.
constexpr std::size_t MARKER_FROM_HEADER_WORD = 62;

const std::string PREFIX = "tolvane: warning: ";

unsigned wordAt(std::span<const std::uint8_t> f, std::size_t pos) { return f[pos] | unsigned(f[pos + 1]) << 8; }

std::string hex(unsigned value, int digits) { return hexText(value, digits, "$"); }

// The variable's name as the file holds it: printable ASCII as it is, every
// other byte as \xNN, so that a damaged name cannot garble the terminal.
std::string printableName(std::span<const std::uint8_t> f) {
    if (f.size() <= NAME_LENGTH) return "?";
    const std::size_t end = std::min<std::size_t>(NAME + f[NAME_LENGTH], f.size());
    return escapedText(std::string_view(reinterpret_cast<const char*>(f.data()) + NAME, end - NAME));
}

constexpr std::size_t CHECKSUM_BYTES = 2;

// The ends of the whole variable entries in the data section, in file order:
// each is a header length word h (at least 4: the data length, the type, the
// name length and a name), a data length word d, h - 2 more header bytes, the
// data length again and d data bytes. The walk stops at the first bytes that
// do not read so, and after `most` entries.
std::vector<std::size_t> entryEnds(std::span<const std::uint8_t> f, std::size_t most) {
    std::vector<std::size_t> ends;
    if (f.size() < CHECKSUM_BYTES) return ends;
    const std::size_t end = f.size() - CHECKSUM_BYTES;  // the checksum follows the data section
    std::size_t p = DATA_SECTION;
    while (ends.size() < most && p + 4 <= end) {
        const std::size_t h = wordAt(f, p), d = wordAt(f, p + 2);
        const std::size_t next = p + 2 + h + 2 + d;
        if (h < 4 || next > end || wordAt(f, p + 2 + h) != d) break;
        ends.push_back(next);
        p = next;
    }
    return ends;
}

}  // namespace

std::vector<std::string> containerWarnings(std::span<const std::uint8_t> f, bool zshellMode) {
    std::vector<std::string> out;
    if (f.size() < SIGNATURE.size() ||
        std::string_view(reinterpret_cast<const char*>(f.data()), SIGNATURE.size()) != SIGNATURE) {
        // Not a TI-85 file at all: whatever its other bytes say is no news.
        out.push_back(PREFIX + "no **TI85** signature: this is no TI-85 variable file\n");
        return out;
    }
    if (f.size() <= NAME) return out;  // too short for a variable header; the run says so itself

    if (f[TYPE_BYTE] != STRING_TYPE)
        out.push_back(PREFIX + "the variable is of type " + hex(f[TYPE_BYTE], 2) +
                      (f[TYPE_BYTE] == PROGRAM_TYPE ? " (a TI-BASIC program)" : "") +
                      ", not a string ($0C): it holds no shell program\n");

    unsigned sum = 0;
    for (std::size_t i = DATA_SECTION; i < f.size() - 2; ++i) sum += f[i];
    sum &= 0xFFFF;
    const unsigned stored = wordAt(f, f.size() - 2);
    if (sum != stored)
        out.push_back(PREFIX + "checksum mismatch: the file gives " + hex(stored, 4) + ", its bytes sum to " +
                      hex(sum, 4) + "\n");

    const std::size_t variables = entryEnds(f, SIZE_MAX).size();
    if (variables > 1)
        out.push_back(PREFIX + "the file holds " + std::to_string(variables) +
                      " variables; only the first, \"" + printableName(f) + "\", is read\n");

    const std::size_t marker = wordAt(f, DATA_SECTION) + MARKER_FROM_HEADER_WORD;
    if (marker < f.size()) {
        if (f[marker] == ZSHELL_MARKER && !zshellMode)
            out.push_back(PREFIX + "the shell marker $FD says ZShell, but -n was not given: the end of the "
                                   "program is read as a relocation table\n");
        else if (f[marker] == USGARD_MARKER && zshellMode)
            out.push_back(PREFIX + "the shell marker $F8 says Usgard, but -n was given: its relocation "
                                   "table is read as program bytes\n");
    }
    return out;
}

std::size_t firstVariableLength(std::span<const std::uint8_t> f) {
    const std::vector<std::size_t> ends = entryEnds(f, 2);
    return ends.size() < 2 ? f.size() : ends[0] + CHECKSUM_BYTES;
}

}  // namespace tolvane
