// The one C++ builder of .85s files for the tests, the decoder check and the
// fuzz targets: a string variable whose program part is given, with a Usgard
// relocation trailer or none (ZShell).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

using bytes = std::vector<std::uint8_t>;
using std::uint8_t;

// The relocation table encoding: steps of 1 to 255 take one byte, anything
// else 00 and the value.
inline bytes encodeRelocations(const std::vector<std::uint16_t>& entries) {
    bytes out;
    std::uint16_t v = 0;
    for (std::uint16_t e : entries) {
        const int step = int(e) - int(v);
        if (step >= 1 && step <= 255) {
            out.push_back(uint8_t(step));
        } else {
            out.push_back(0);
            out.push_back(uint8_t(e));
            out.push_back(uint8_t(e >> 8));
        }
        v = e;
    }
    return out;
}

// A .85s file whose program part is `program`: with relocation entries
// (Usgard, marker F8), or with none at all and no trailer (ZShell, marker FD,
// `relocs` empty).
inline bytes make85s(const bytes& program, std::optional<std::vector<std::uint16_t>> relocs = std::nullopt,
                     const std::string& name = "TEST") {
    bytes content = {0x00, uint8_t(relocs ? 0xF8 : 0xFD), 0x00};
    content.insert(content.end(), program.begin(), program.end());
    if (!relocs) {
        content.push_back(0);  // the byte in front of the checksum lies outside the program part
    } else if (relocs->empty()) {
        content.insert(content.end(), {0, 0, 0});  // pad byte and a count of 0
    } else {
        const bytes table = encodeRelocations(*relocs);
        content.insert(content.end(), table.begin(), table.end());
        const int disp = -int(table.size());
        content.push_back(uint8_t(disp));
        content.push_back(uint8_t(disp >> 8));
        content.push_back(uint8_t(relocs->size()));
        content.push_back(uint8_t(relocs->size() >> 8));
    }
    bytes var;
    auto w16 = [](bytes& b, std::size_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    w16(var, 4 + name.size());
    w16(var, content.size() + 2);
    var.push_back(0x0C);
    var.push_back(uint8_t(name.size()));
    var.insert(var.end(), name.begin(), name.end());
    w16(var, content.size() + 2);
    w16(var, content.size());
    var.insert(var.end(), content.begin(), content.end());
    bytes file(53, 0);
    const char signature[] = "**TI85**\x1A\x0C";
    std::copy(signature, signature + 10, file.begin());
    w16(file, var.size());
    file.insert(file.end(), var.begin(), var.end());
    unsigned sum = 0;
    for (uint8_t b : var) sum += b;
    w16(file, sum & 0xFFFF);
    return file;
}

}  // namespace tolvane::test
