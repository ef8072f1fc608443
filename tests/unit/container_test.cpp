// The container checks on a sound file and on damaged copies of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "program/container.h"

namespace tolvane::test {
namespace {

using file = std::vector<std::uint8_t>;

void put16(file& f, std::size_t at, unsigned v) {
    f[at] = std::uint8_t(v);
    f[at + 1] = std::uint8_t(v >> 8);
}

void push16(file& f, unsigned v) {
    f.push_back(std::uint8_t(v));
    f.push_back(std::uint8_t(v >> 8));
}

// One variable entry: header length, data length, type, name, data length, data.
file entry(std::uint8_t type, const std::string& name, const file& data) {
    file e;
    push16(e, 4 + name.size());
    push16(e, data.size());
    e.push_back(type);
    e.push_back(std::uint8_t(name.size()));
    e.insert(e.end(), name.begin(), name.end());
    push16(e, data.size());
    e.insert(e.end(), data.begin(), data.end());
    return e;
}

// The data length word at 53 and the checksum, made right for the bytes.
void seal(file& f) {
    put16(f, 53, f.size() - 57);
    unsigned sum = 0;
    for (std::size_t i = 55; i < f.size() - 2; ++i) sum += f[i];
    put16(f, f.size() - 2, sum & 0xFFFF);
}

// A string variable GAME holding a shell program: 00, the marker, L = 4,
// "Demo", 00, RET, the trailer (an empty relocation table or ZShell's checksum).
file program(std::uint8_t marker) {
    file content = {0x00, marker, 4, 'D', 'e', 'm', 'o', 0x00, 0xC9};
    if (marker == 0xF8) content.insert(content.end(), {0, 0, 0});
    else content.push_back(0x8D);
    file str;
    push16(str, content.size());
    str.insert(str.end(), content.begin(), content.end());
    file f(53, 0);
    const char head[] = "**TI85**\x1A\x0C";
    std::copy(head, head + 11, f.begin());
    const file e = entry(0x0C, "GAME", str);
    f.resize(55);
    f.insert(f.end(), e.begin(), e.end());
    f.resize(f.size() + 2);
    seal(f);
    return f;
}

const file USGARD = program(0xF8);
const file ZSHELL = program(0xFD);

std::vector<std::string> warnings(const file& f, bool zshellMode) {
    return containerWarnings(std::span<const std::uint8_t>(f.data(), f.size()), zshellMode);
}

TEST(Container, SoundFilesOfEitherShellGiveNoWarning) {
    EXPECT_TRUE(warnings(USGARD, false).empty());
    EXPECT_TRUE(warnings(ZSHELL, true).empty());
    file noMarker = USGARD;  // a program of neither shell: nothing to say about the mode
    noMarker[66 + 4] = 0x00;
    seal(noMarker);
    EXPECT_TRUE(warnings(noMarker, false).empty());
    EXPECT_TRUE(warnings(noMarker, true).empty());
}

struct damage {
    const char* what;
    std::function<file()> make;
    bool zshellMode;
    std::vector<std::string> expected;
};

file edited(file f, const std::function<void(file&)>& edit, bool reseal = true) {
    edit(f);
    if (reseal) seal(f);
    return f;
}

const std::string W = "tolvane: warning: ";

const damage DAMAGES[] = {
    {"no signature (a text file)", [] { return file{'#', ' ', 'R', 'E', 'A', 'D', 'M', 'E', '\n'}; }, false,
     {W + "no **TI85** signature: this is no TI-85 variable file\n"}},
    {"another calculator's signature", [] { return edited(USGARD, [](file& f) { f[5] = '6'; }); }, false,
     {W + "no **TI85** signature: this is no TI-85 variable file\n"}},
    {"a file shorter than the signature", [] { return file{'*', '*', 'T', 'I'}; }, false,
     {W + "no **TI85** signature: this is no TI-85 variable file\n"}},
    {"a TI-BASIC program", [] { return edited(USGARD, [](file& f) { f[59] = 0x12; }); }, false,
     {W + "the variable is of type $12 (a TI-BASIC program), not a string ($0C): it holds no shell program\n"}},
    {"another type", [] { return edited(USGARD, [](file& f) { f[59] = 0x04; }); }, false,
     {W + "the variable is of type $04, not a string ($0C): it holds no shell program\n"}},
    {"a checksum one off", [] { return edited(USGARD, [](file& f) { f.back() ^= 1; }, false); }, false,
     {W + "checksum mismatch: the file gives $05A4, its bytes sum to $04A4\n"}},
    {"a changed byte under the checksum", [] { return edited(USGARD, [](file& f) { f[75] = 0xC0; }, false); }, false,
     {W + "checksum mismatch: the file gives $04A4, its bytes sum to $04F5\n"}},
    {"a group of three variables", [] {
         file f = USGARD;
         const file second = entry(0x0C, "B", {1, 0, 'x'}), third = entry(0x12, "PRGM", {0, 0});
         f.insert(f.end() - 2, second.begin(), second.end());
         f.insert(f.end() - 2, third.begin(), third.end());
         seal(f);
         return f;
     }, false,
     {W + "the file holds 3 variables; only the first, \"GAME\", is read\n"}},
    {"a name with unprintable bytes", [] {
         file f = USGARD;
         f[61] = 0x01;  // GAME -> \x01\x7FME
         f[62] = 0x7F;
         const file second = entry(0x0C, "B", {0, 0});
         f.insert(f.end() - 2, second.begin(), second.end());
         seal(f);
         return f;
     }, false,
     {W + "the file holds 2 variables; only the first, \"\\x01\\x7FME\", is read\n"}},
    // Cut to 61 bytes the file ends in front of the name: too short for a
    // variable header, so nothing is judged (the run refuses it with status 4).
    {"a file of 61 bytes", [] { return file(USGARD.begin(), USGARD.begin() + 61); }, false, {}},
    {"a ZShell program read without -n", [] { return ZSHELL; }, false,
     {W + "the shell marker $FD says ZShell, but -n was not given: the end of the program is read as a "
          "relocation table\n"}},
    {"a Usgard program read with -n", [] { return USGARD; }, true,
     {W + "the shell marker $F8 says Usgard, but -n was given: its relocation table is read as program bytes\n"}},
    {"everything at once, in a fixed order", [] {
         file f = ZSHELL;
         f[59] = 0x12;
         const file second = entry(0x0C, "B", {0, 0});
         f.insert(f.end() - 2, second.begin(), second.end());
         seal(f);
         f.back() += 1;
         return f;
     }, false,
     {W + "the variable is of type $12 (a TI-BASIC program), not a string ($0C): it holds no shell program\n",
      W + "checksum mismatch: the file gives $068E, its bytes sum to $058E\n",
      W + "the file holds 2 variables; only the first, \"GAME\", is read\n",
      W + "the shell marker $FD says ZShell, but -n was not given: the end of the program is read as a "
          "relocation table\n"}},
};

TEST(Container, DamagedCopiesGiveTheirWarnings) {
    for (const damage& d : DAMAGES) {
        SCOPED_TRACE(d.what);
        EXPECT_EQ(warnings(d.make(), d.zshellMode), d.expected);
    }
}

TEST(Container, TruncatedFilesAreReadWithinTheirBytes) {
    // Every prefix of a sound file, and a header word that points far behind
    // the end: no read outside the bytes (the sanitizer build watches), and
    // every warning is one line of its own.
    for (std::size_t n = 0; n <= USGARD.size(); ++n) {
        const file cut(USGARD.begin(), USGARD.begin() + n);
        for (const std::string& w : warnings(cut, false)) {
            EXPECT_EQ(w.rfind(W, 0), 0u) << w;
            EXPECT_EQ(w.find('\n'), w.size() - 1) << w;
        }
    }
    file far = edited(USGARD, [](file& f) { put16(f, 55, 0xFFFF); put16(f, 57, 0xFFFF); });
    EXPECT_EQ(warnings(far, false), std::vector<std::string>{});
}

}  // namespace
}  // namespace tolvane::test
