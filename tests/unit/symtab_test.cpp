// The symbol header file and the header-address test.
#include "support.h"

namespace tolvane::test {
namespace {

symtab headerOf(const std::string& text) {
    symtab s;
    std::istringstream in(text);
    readheaderFrom(s, in);
    return s;
}

std::vector<std::pair<std::string, word>> entries(const symtab& s) {
    std::vector<std::pair<std::string, word>> out;
    for (const symbol& sym : s.symbols) out.emplace_back(sym.name, sym.value);
    return out;
}

TEST(header, lineRulesAndOrder) {
    const symtab s = headerOf(
        "#define CALL_Z(addr) call $8C0C \\ .dw addr\n"
        "; ROM_CALL = $8C09\n"
        ".TEXT = $1234\n"
        " SPACE = $4321\n"
        "ROM_ENTRY = $8C09\r\n"
        "LOW\t.equ\t$80df ; lower-case digits\n"
        "TWO = $12\n"
        "TWOCR = $12\r\n"
        "THREE = $123\n"
        "THREECR = $123\r\n"
        "NONE .equ 20\n"
        "2DIGIT .equ $0002\n"
        "ALSO_8C09 = $8C09 second of equal value\n"
        "VIDEO_MEM\t.equ\t$FC00");
    EXPECT_EQ(entries(s), (std::vector<std::pair<std::string, word>>{{"VIDEO_MEM", 0xFC00},
                                                                     {"ROM_ENTRY", 0x8C09},
                                                                     {"ALSO_8C09", 0x8C09},
                                                                     {"LOW", 0x80DF},
                                                                     {"THREE", 0x120A},
                                                                     {"THREECR", 0x120A},
                                                                     {"2DIGIT", 0x0002}}));
    EXPECT_EQ(s.symbols.size(), 7u);
    // "$123" at the end of a line: the third character is a digit, so four
    // characters are read, the line feed counting as a digit of value -38;
    // a CR LF line end reads as that same line feed.
    // Many symbols of one value, among others: they keep the file's order, so
    // the first of them names the word.
    std::string many;
    std::vector<std::string> high, low;
    for (int i = 0; i < 40; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "E%d = $%s\n", i, i % 3 ? "8000" : "1000");
        many += line;
        (i % 3 ? high : low).push_back(std::string(line, std::strchr(line, ' ')));
    }
    const symtab m = headerOf(many);
    std::vector<std::string> order;
    for (const symbol& sym : m.symbols) order.push_back(sym.name);
    high.insert(high.end(), low.begin(), low.end());
    EXPECT_EQ(order, high);
    EXPECT_EQ(nearestSymbol(m, 0x8010)->name, "E1");
    EXPECT_EQ(headerOf("").symbols.size(), 0u);
    EXPECT_EQ(headerOf("; only\n# comments\n").symbols.size(), 0u);
}

TEST(header, namesAreCutAtThirtyTwoCharacters) {
    const std::string n32(32, 'A'), n40 = std::string(32, 'B') + "CCCCCCCC";
    const symtab s = headerOf(n32 + " = $0001\n" + n40 + " = $0002\n");
    ASSERT_EQ(s.symbols.size(), 2u);
    EXPECT_EQ(s.symbols[1].name, n32);
    EXPECT_EQ(s.symbols[0].name, std::string(32, 'B'));
    // The dollar search starts behind the cut: a dollar inside the overlong name counts.
    EXPECT_EQ(headerOf(std::string(32, 'X') + "$ABCD\n").symbols.at(0).value, 0xABCD);
}

TEST(header, holdsFiveHundredSymbols) {
    std::string text;
    for (int i = 0; i < 600; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "S%d = $%04X\n", i, 0x1000 + i);
        text += line;
    }
    const symtab s = headerOf(text);
    EXPECT_EQ(s.symbols.size(), 500u);
    EXPECT_EQ(s.symbols.back().name, "S0");
}

TEST(header, isSymbolAndTheSpan) {
    const symtab s = headerOf("A = $8000\nB = $FFFE\nC = $0010\n");
    struct {
        word arg;
        int span;
        bool expected;
    } cases[] = {{0x8000, 50, true},  {0x8032, 50, true},  {0x8033, 50, false}, {0x8001, 0, false},
                 {0x8000, 0, true},   {0x8001, -5, false}, {0x8000, -5, true},  {0x0001, 100000, false},
                 {0x0011, 1, true},   {0x000F, 100000, false}, {0xFFFF, 1, true}, {0x7FFF, 100000, true}};
    for (const auto& c : cases) EXPECT_EQ(isSymbol(s, c.arg, c.span), c.expected) << std::hex << c.arg << " " << c.span;
    // The binary search gives exactly what a walk of the table gives.
    for (int span : {-1, 0, 3, 50, 70000})
        for (unsigned arg = 0; arg < 0x10000; arg += 7) {
            bool walk = false;
            for (const symbol& sym : s.symbols)
                if (sym.value == arg || (sym.value < arg && int(arg) - int(sym.value) <= span)) walk = true;
            ASSERT_EQ(isSymbol(s, word(arg), span), walk) << arg << " " << span;
        }
}

}  // namespace
}  // namespace tolvane::test
