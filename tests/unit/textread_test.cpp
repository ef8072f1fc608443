// Two details of reading the table and the header: a mask field of one
// character, and the 16 MiB cap, which only sources that are no regular file
// get.
#include "support.h"

#include <sys/stat.h>

namespace tolvane::test {
namespace {

instDef lineOf(const std::string& line) {
    instDef d;
    readInst(d, line.c_str(), false);
    return d;
}

TEST(maskField, aOneCharacterFieldIsReadWithTheCharacterBehindIt) {
    // Digit value: upper case c - 55, lower case c - 87, anything else c - 48.
    const struct {
        const char* line;
        byte mask;
    } cases[] = {
        {"RLC (IX*) CBDD 4 ZIX 1 0 06\n", 0x06},  // two digits
        {"RLC (IX*) CBDD 4 ZIX 1 0 0612\n", 0x06},  // only the first two count
        {"RLC (IX*) CBDD 4 ZIX 1 0 6\n", byte(16 * 6 + '\n' - 48)},  // 6 and the line feed
        {"RLC (IX*) CBDD 4 ZIX 1 0 6 \n", byte(16 * 6 + ' ' - 48)},  // 6 and the blank
        {"RLC (IX*) CBDD 4 ZIX 1 0 A\r\n", byte(16 * 10 + '\r' - 48)},  // as readInst gets it without the reader
        {"RLC (IX*) CBDD 4 ZIX 1 0 6", byte(16 * 6 - 48)},  // the line's end: its terminating NUL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const instDef d = lineOf(c.line);
        EXPECT_EQ(d.masked, 1);
        EXPECT_EQ(d.mask, c.mask);
    }
    // Through the reader, a CR LF line end is one line feed.
    std::istringstream text("title\nRLC (IX*) CBDD 4 ZIX 1 0 6\r\n");
    instset t;
    readtableFrom(t, text, false);
    ASSERT_EQ(t.instructions.size(), 1u);
    EXPECT_EQ(t.instructions[0].mask, byte(16 * 6 + '\n' - 48));
    // Field 7 last, or field 6 last: no mask.
    EXPECT_EQ(lineOf("RLC (IX*) CBDD 4 ZIX 1 0\n").masked, 0);
    EXPECT_EQ(lineOf("RLC (IX*) CBDD 4 ZIX 1\n").masked, 0);
}

TEST(readCap, aRegularFileIsReadWholeHoweverLarge) {
    // A header whose one symbol stands behind 17 MiB of comment lines.
    scratch s;
    const std::string path = s.path("BIG.H");
    {
        std::ofstream out(path, std::ios::binary);
        const std::string comment(79, ';');
        for (std::size_t n = 0; n < (std::size_t(17) << 20); n += 80) out << comment << '\n';
        out << "LATE = $8C3C\n";
    }
    symtab sym;
    readheader(sym, path);
    ASSERT_EQ(sym.symbols.size(), 1u);
    EXPECT_EQ(sym.symbols[0].name, "LATE");
    EXPECT_FALSE(readCapped(path));
}

TEST(readCap, sourcesThatAreNoRegularFileAreCapped) {
    scratch s;
    const std::string fifo = s.path("PIPE");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(readCapped(fifo));
    EXPECT_TRUE(readCapped("/dev/zero"));
    EXPECT_FALSE(readCapped(s.write("SMALL.TAB", std::string(smallTable()))));
    // An endless device ends the read after 16 MiB.
    symtab sym;
    readheader(sym, "/dev/zero");
    EXPECT_TRUE(sym.symbols.empty());
}

}  // namespace
}  // namespace tolvane::test
