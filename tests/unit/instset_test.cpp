// The instruction table file and instruction matching.
#include "support.h"

namespace tolvane::test {
namespace {

instset tableOf(const std::string& text, bool jumptab = false) {
    instset t;
    std::istringstream in(text);
    readtableFrom(t, in, jumptab);
    return t;
}

instDef lineOf(const std::string& line, bool jumptab = false) {
    instDef d;
    readInst(d, line.c_str(), jumptab);
    return d;
}

TEST(table, classification) {
    struct {
        const char* line;
        byte plain, jumptab;
    } cases[] = {
        {"LD A,(IX*) 7EDD 3 ZIX 1\n", CLASS_ZIX, CLASS_ZIX},
        {"BIT *,B 40CB 2 ZBIT 1\n", CLASS_ZBIT, CLASS_ZBIT},
        {"JR NZ,* 20 2 R1 1\n", CLASS_R1, CLASS_R1},
        {"CALL NZ,* C4 3 R1 1\n", CLASS_R1, CLASS_R1},  // the rule word comes first
        {"CALL * CD 3 NOP 1\n", CLASS_CALL, CLASS_CALL},
        {"RETI \"\" 4DED 2 NOP 1\n", CLASS_END, CLASS_END},
        {"RETN \"\" 45ED 2 NOP 1\n", CLASS_END, CLASS_END},
        {"JP * C3 3 NOP 1\n", CLASS_END, CLASS_JUMP},
        {"JP (HL) E9 1 NOP 1\n", CLASS_END, CLASS_END},
        {"JP NZ,* C2 3 NOP 1\n", CLASS_JUMP, CLASS_JUMP},
        {"RET \"\" C9 1 NOP 1\n", CLASS_END, CLASS_END},
        {"RET NZ C0 1 NOP 1\n", CLASS_PLAIN, CLASS_PLAIN},
        {"LD HL,* 21 3 NOP 1\n", CLASS_LOADWORD, CLASS_LOADWORD},
        {"LD BC,(*) 4BED 4 NOP 1\n", CLASS_LOADWORD, CLASS_LOADWORD},
        {"LD (IX*),* 36DD 4 NOP 1\n", CLASS_PLAIN, CLASS_PLAIN},
        {"LD A,* 3E 2 NOP 1\n", CLASS_PLAIN, CLASS_PLAIN},
        {"ld HL,* 21 3 NOP 1\n", CLASS_PLAIN, CLASS_PLAIN},  // comparisons are case-sensitive
        {"NOP \"\" 00 1 NOP 1\n", CLASS_PLAIN, CLASS_PLAIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lineOf(c.line).cls, c.plain) << c.line;
        EXPECT_EQ(lineOf(c.line, true).cls, c.jumptab) << c.line;
    }
}

TEST(table, lineFormat) {
    instDef d = lineOf("LD\t\tBC,(*)   4bED\t4  NOP  1\n");
    EXPECT_STREQ(d.mnem, "LD");
    EXPECT_STREQ(d.args, "BC,(*)");
    EXPECT_EQ(d.opbytes, 2);
    EXPECT_EQ(d.op0, 0xED);
    EXPECT_EQ(d.op1, 0x4B);
    EXPECT_EQ(d.bytes, 4);
    EXPECT_EQ(d.masked, 0);
    d = lineOf("INC A 3c 1 NOP 1\n");
    EXPECT_EQ(d.opbytes, 1);
    EXPECT_EQ(d.op0, 0x3C);
    EXPECT_EQ(d.op1, 0);
    for (const char* end : {"\n", "\r\n"}) {
        instset t = tableOf(std::string("title") + end + "RLC (IX*) CBDD 4 ZIX 1 0 0612" + end +
                            "RLC B 00CB 2 NOP 1" + end);
        ASSERT_EQ(t.instructions.size(), 2u);
        EXPECT_EQ(t.instructions[0].masked, 1);
        EXPECT_EQ(t.instructions[0].mask, 0x06);
        EXPECT_EQ(t.instructions[1].masked, 0);
        EXPECT_EQ(t.instructions[1].mask, 0);
    }
}

TEST(table, whichLinesCount) {
    instset t = tableOf(
        "NOP \"\" 00 1 NOP 1\n"  // first line: always discarded
        " NOP \"\" 01 1 NOP 1\n"
        ".NOP \"\" 02 1 NOP 1\n"
        ";NOP \"\" 03 1 NOP 1\n"
        "/NOP \"\" 04 1 NOP 1\n"
        "\n"
        "9NOP \"\" 05 1 NOP 1\n"
        "/* a comment line of exactly seventy-nine characters before its continuation:: "
        "LD \"\" 06 1 NOP 1\n");
    ASSERT_EQ(t.instructions.size(), 2u);
    EXPECT_STREQ(t.instructions[0].mnem, "9NOP");
    EXPECT_STREQ(t.instructions[1].mnem, "LD");  // the continuation of the long line
    EXPECT_EQ(t.instructions[1].op0, 0x06);
}

TEST(table, aCrLfPairCountsAsOneCharacterOfARead) {
    // A 78-character line and CR LF: the pair becomes one line feed first, so
    // the whole line and its line feed fit one read and field 6 ends the line.
    const std::string line = "NOP" + std::string(61, 'X') + " \"\" 00 1 NOP 1";
    ASSERT_EQ(line.size(), 78u);
    // A one-digit opcode at the line end reads the line feed as its second
    // digit (value -38): $5 * 16 - 38 = $2A, where a carriage return would give $2D.
    instset t = tableOf("title\r\n" + line + "\r\n" + line + "\r\nLD \"\" 5\r\n");
    ASSERT_EQ(t.instructions.size(), 3u);
    EXPECT_STREQ(t.instructions[0].mnem, "NOPX");
    EXPECT_EQ(t.instructions[0].masked, 0);
    EXPECT_EQ(t.instructions[1].masked, 0);
    EXPECT_EQ(t.instructions[2].op0, 0x2A);
    EXPECT_EQ(t.instructions[2].opbytes, 1);
}

TEST(table, holdsAThousandLines) {
    std::string text = "title\n";
    for (int i = 0; i < 1001; ++i) text += "NOP \"\" " + std::string(i < 1000 ? "00" : "01") + " 1 NOP 1\n";
    instset t = tableOf(text);
    EXPECT_EQ(t.instructions.size(), 1000u);
    EXPECT_EQ(t.byFirst[1].size(), 0u);
}

TEST(table, malformedLinesStayInsideTheirFields) {
    // Overlong fields are cut, a line that ends early keeps what it has, a
    // byte count below the opcode length becomes the opcode length.
    instDef d = lineOf("TOOLONG ABCDEFGHIJKLMNOP 12 3 ZIXZIXZIXZIX 1 0\n");
    EXPECT_STREQ(d.mnem, "TOOL");
    EXPECT_STREQ(d.args, "ABCDEFGHI");
    EXPECT_EQ(d.cls, CLASS_PLAIN);
    EXPECT_EQ(d.masked, 0);  // no field 8
    d = lineOf("X");
    EXPECT_STREQ(d.mnem, "X");
    EXPECT_EQ(d.bytes, d.opbytes);
    d = lineOf("CALL * CD 0 NOP 1\n");
    EXPECT_EQ(d.bytes, 1);
    d = lineOf("LD X,* 21DD 1 NOP 1\n");
    EXPECT_EQ(d.bytes, 2);
    d = lineOf("NOP \"\" 00 1 NOP 1 ");  // trailing blank, no fields 7 and 8
    EXPECT_EQ(d.masked, 0);
    EXPECT_EQ(tableOf("").instructions.size(), 0u);
    const char withNuls[] = "t\n\0\0\0\nNOP \"\" 00 1 NOP 1\n\0LD A,* 3E 2 NOP 1\n";
    instset nul = tableOf(std::string(withNuls, sizeof withNuls - 1));
    EXPECT_EQ(nul.instructions.size(), 1u);  // lines that begin with NUL carry nothing
    EXPECT_STREQ(nul.instructions[0].mnem, "NOP");
}

TEST(table, hexword) {
    EXPECT_EQ(hexword("8C09"), 0x8C09);
    EXPECT_EQ(hexword("fc0a"), 0xFC0A);
    EXPECT_EQ(hexword("FC0A"), 0xFC0A);
    EXPECT_EQ(hexword("0000"), 0);
}

// Matching: the line that fits, and how many opcode bytes it takes (one for
// a byte no line fits).
struct matched {
    const instDef* inst;
    std::size_t pos;
};

matched matchAt(const instset& t, const bytes& stream) {
    const instDef* r = match(t, programBytes{stream.data(), stream.size()}, 0);
    return {r, r ? r->opbytes : std::size_t(1)};
}

TEST(matching, rulesAndOpcodeLengths) {
    instset t = tableOf(smallTable());
    struct {
        bytes stream;
        const char* mnem;  // nullptr: no line fits
        const char* args;
        std::size_t pos;
    } cases[] = {
        {{0x21, 0x34, 0x12}, "LD", "HL,*", 1},
        {{0xDD, 0x7E, 0x05}, "LD", "A,(IX*)", 2},
        {{0xDD, 0xCB, 0x05, 0x06}, "RLC", "(IX*)", 2},
        {{0xDD, 0xCB, 0x05, 0x6E}, "BIT", "*,(IX*)", 2},  // bit 5 under the mask C7
        {{0xDD, 0xCB, 0x05, 0x07}, nullptr, nullptr, 1},  // no masked form fits
        {{0xDD, 0x00}, nullptr, nullptr, 1},
        {{0xDD}, nullptr, nullptr, 1},   // the missing second byte counts as $FF
        {{0xCB, 0x68}, "BIT", "*,B", 2},
        {{0xCB, 0xEF}, "SET", "*,A", 2},
        {{0xCB, 0x00}, "RLC", "B", 2},
        {{0xED, 0x57}, "LD", "A,I", 2},
        {{0xED, 0x00}, nullptr, nullptr, 1},
    };
    for (const auto& c : cases) {
        const matched m = matchAt(t, c.stream);
        EXPECT_EQ(m.pos, c.pos) << (c.mnem ? c.mnem : "no line");
        if (!c.mnem) {
            EXPECT_EQ(m.inst, nullptr);
            continue;
        }
        ASSERT_NE(m.inst, nullptr);
        EXPECT_STREQ(m.inst->mnem, c.mnem);
        EXPECT_STREQ(m.inst->args, c.args);
    }
    // The line written for bit 0 matches every bit number.
    EXPECT_EQ(matchAt(t, {0xCB, 0x68}).inst->op1, 0x40);
}

TEST(matching, anEmptyTableMatchesNothing) {
    instset t = tableOf("title\n");
    const bytes two = {0xED, 0x57};
    EXPECT_EQ(match(t, programBytes{two.data(), two.size()}, 0), nullptr);
    EXPECT_EQ(match(t, programBytes{two.data(), two.size()}, 1), nullptr);
}

TEST(matching, firstMatchInTableOrderWins) {
    instset t = tableOf("t\nAAA \"\" 3E 2 NOP 1\nBBB \"\" 3E 1 NOP 1\nCCC \"\" 00CB 2 NOP 1\nDDD \"\" 00CB 2 NOP 1\n");
    EXPECT_STREQ(matchAt(t, {0x3E, 0x00}).inst->mnem, "AAA");
    EXPECT_STREQ(matchAt(t, {0xCB, 0x00}).inst->mnem, "CCC");
    // A masked form that does not fit passes the search on to later lines.
    instset m = tableOf("t\nAAA * 34DD 4 NOP 1 0 11\nBBB * 34DD 3 NOP 1\n");
    const matched r = matchAt(m, {0xDD, 0x34, 0x05, 0x12});
    EXPECT_STREQ(r.inst->mnem, "BBB");
    EXPECT_EQ(r.pos, 2u);
}

}  // namespace
}  // namespace tolvane::test
