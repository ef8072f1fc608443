// Whole listings of small programs, in both formats.
#include "support.h"

namespace tolvane::test {
namespace {

// offset 0: "T",0   2: MAIN: LD HL,DATA_0 / CALL PROC_1 / RET   9: PROC_1: INC A / RET
// offset 11: DATA_0: 21 41 00 (a would-be LD HL)   14: 3E (a would-be LD A,n cut by DATA_1)
// offset 15: DATA_1: 07 (no instruction)
const bytes program = {'T', 0, 0x21, 0x0B, 0x00, 0xCD, 0x09, 0x00, 0xC9, 0x3C, 0xC9, 0x21, 0x41, 0x00, 0x3E, 0x07};

TEST(listing, defaultFormat) {
    EXPECT_EQ(listingOf(make85s(program), {"-n", "-d000F"}),
              "#include \"USGARD.H\"\n"
              "\n.ORG $0\n\n"
              ".DB 084\t\t;=$54 ='T'\t.DB\t$54\t;?Ins\t\t\t; @ $0000 / $0000\n"
              ".DB 000\t\t;=$00\t\tNOP\t\t\t\t; @ $0001 / $0001\n"
              "\nMAIN:\n"
              "\tLD\tHL,DATA_0\t\t\t; @ $0002 / $0002\n"
              "\tCALL\tPROC_1\t\t\t; @ $0005 / $0005\n"
              "\tRET\t\t\t\t; @ $0008 / $0008\n"
              "\n;******\nPROC_1:\n"
              "\tINC\tA\t\t\t; @ $0009 / $0009\n"
              "\tRET\t\t\t\t; @ $000A / $000A\n"
              "\nDATA_0:\n"
              ".DB 033\t\t;=$21 ='!'\n"
              ".DB 065\t\t;=$41 ='A'\n"
              ".DB 000\t\t;=$00\t\tLD\tHL,$0041\t\t\t; @ $000B / $000B\n"
              ".DB 062\t\t;=$3E ='>'\n"
              "\nDATA_1:\n"
              ".DB 007\t\t;=$07\t\t.DB\t$07\t;?Ins\t\t\t; @ $000F / $000F\n"
              "\n\n.END\n");
}

TEST(listing, finalFormat) {
    EXPECT_EQ(listingOf(make85s(program), {"-n", "-d000F", "-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t84,0\n"
              "\nMAIN:\n\tLD\tHL,DATA_0\n\tCALL\tPROC_1\n\tRET\t\n"
              "\n;******\nPROC_1:\n\tINC\tA\n\tRET\t\n"
              "\nDATA_0:\n.DB\t33,65,0,62\n"
              "\nDATA_1:\n.DB\t7\n\n.END\n");
}

TEST(listing, lowerCaseAndLabelAddresses) {
    EXPECT_EQ(listingOf(make85s(program), {"-n", "-d000F", "-f", "-l", "-a", "-husgard.H"}),
              "#include \"usgard.h\"\n\n.org $0\n\n.db\t84,0\n"
              "\nMAIN:\t\t\t\t; $0002\n\tld\thl,DATA_0\n\tcall\tPROC_1\n\tret\t\n"
              "\n;******\nPROC_1:\t\t\t\t; $0009\n\tinc\ta\n\tret\t\n"
              "\nDATA_0:\t\t\t\t; $000B\n.db\t33,65,0,62\n"
              "\nDATA_1:\t\t\t\t; $000F\n.db\t7\n\n.end\n");
}

TEST(listing, quotedRuns) {
    bytes p = {0, 0xC9, 'H', 'E', 'L', 'L', 'O', 0, 0xC9};
    for (char c : std::string("ABCDEFGHIJKLMNOPQRST")) p.push_back(byte(c));
    p.push_back(0xC9);
    for (char c : std::string("a\"b\\'")) p.push_back(byte(c));
    p.insert(p.end(), {0, 'x', 'y', 'z', 0});
    p.insert(p.end(), 17, 1);
    for (char c : std::string("RUNSWXYZ!")) p.push_back(byte(c));
    ASSERT_EQ(p.size(), 66u);
    EXPECT_EQ(listingOf(make85s(p), {"-n", "-f", "-c0008", "-c001D", "-d003D"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t0\n"
              "\nMAIN:\n\tRET\t\n"
              "\n.DB\t\"HELLO\",0\n"
              "\nMAIN_0:\n\tRET\t\n"
              "\n.DB\t\"ABCDEFGHIJKLMNOP\"\n.DB\t\"QRST\"\n"
              "\nMAIN_1:\n\tRET\t\n"
              "\n.DB\t\"a\\\"b\\\\\\'\",0,120,121,122,0,1,1,1,1,1,1\n"
              ".DB\t1,1,1,1,1,1,1,1,1,1,1\n"
              ".DB\t\"RUNS\"\n"
              "\nDATA_0:\n.DB\t\"WXYZ!\"\n\n.END\n");
    // Four printable bytes at the very end, behind a non-printable one, are numbers.
    EXPECT_EQ(listingOf(make85s({0, 0xC9, 1, 'A', 'B', 'C', 'D'}), {"-n", "-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t0\n\nMAIN:\n\tRET\t\n\n.DB\t1,65,66,67,68\n\n.END\n");
    // The first data byte always opens a value line; a run needs four printable bytes.
    EXPECT_EQ(listingOf(make85s({'A', 'B', 'C', 0, 0xC9}), {"-n", "-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t65,66,67,0\n\nMAIN:\n\tRET\t\n\n\n.END\n");
}

TEST(listing, originLinesAtBreaksInTheAddressSequence) {
    // In the default format the position comment shows the mapped address.
    EXPECT_EQ(listingOf(make85s({0, 0, 0, 0xC9}), {"-n", "-o4000/0002"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB 000\t\t;=$00\t\tNOP\t\t\t\t; @ $0000 / $0000\n"
              "\nMAIN:\n\tNOP\t\t\t\t; @ $0001 / $0001\n"
              "\n.ORG $4000\n\n\tNOP\t\t\t\t; @ $4000 / $0002\n\tRET\t\t\t\t; @ $4001 / $0003\n\n\n.END\n");
    // A break inside an instruction writes no origin line.
    EXPECT_EQ(listingOf(make85s({0, 0x3E, 5, 0xC9}), {"-n", "-o4000/0002", "-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t0\n\nMAIN:\n\tLD\tA,5\n\tRET\t\n\n\n.END\n");
    // Inside a value line the line restarts behind the origin line, and an
    // open run goes on in new quotes.
    EXPECT_EQ(listingOf(make85s({0, 0xC9, 1, 2, 3, 4, 5, 6}), {"-n", "-o0100/0004", "-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t0\n\nMAIN:\n\tRET\t\n"
              "\n.DB\t1,2\n.ORG $100\n\n.DB\t3,4,5,6\n\n.END\n");
    EXPECT_EQ(listingOf(make85s({0, 0xC9, 'A', 'B', 'C', 'D', 'E', 'F'}), {"-n", "-o0100/0004", "-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t0\n\nMAIN:\n\tRET\t\n"
              "\n.DB\t\"AB\"\n.ORG $100\n\n.DB\t\"CDEF\"\n\n.END\n");
    // Address 0 behind $FFFF breaks the sequence too.
    EXPECT_EQ(listingOf(make85s({0, 0, 0xC9}), {"-n", "-oFFFF/0001", "-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t0\n\n\n.ORG $FFFF\n\nMAIN:\n\tNOP\t\n\n.ORG $0\n\n\tRET\t\n\n\n.END\n");
}

TEST(listing, dumpsThatStopAtCodeAndRunPastTheEnd) {
    EXPECT_EQ(listingOf(make85s({0x21, 0, 0xC9}), {"-n"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB 033\t\t;=$21 ='!'\n.DB 000\t\t;=$00\t\n"
              "\nMAIN:\n\tRET\t\t\t\t; @ $0002 / $0002\n\n\n.END\n");
    // A would-be instruction that runs past the last program byte shows the
    // bytes behind the program part: here the pad byte and the checksum's low byte.
    const bytes file = make85s({0, 0xC9, 0x21});
    char last[64];
    std::snprintf(last, sizeof last, ".DB %03d\t\t;=$%02X", file[file.size() - 2], file[file.size() - 2]);
    const bool printableLow = file[file.size() - 2] >= 0x20 && file[file.size() - 2] <= 0x7E;
    std::string lastLine = std::string(last) + (printableLow ? std::string(" ='") + char(file[file.size() - 2]) + "'" : "\t");
    char text[32];
    std::snprintf(text, sizeof text, "LD\tHL,$%02X00", file[file.size() - 2]);
    EXPECT_EQ(listingOf(file, {"-n"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB 000\t\t;=$00\t\tNOP\t\t\t\t; @ $0000 / $0000\n"
              "\nMAIN:\n\tRET\t\t\t\t; @ $0001 / $0001\n"
              "\n.DB 033\t\t;=$21 ='!'\n.DB 000\t\t;=$00\t\n" + lastLine + "\t" + text + "\t\t\t; @ $0002 / $0002\n\n\n.END\n");
}

TEST(listing, edgesOfTheProgramPart) {
    // An empty program part: the include line and the closing text.
    EXPECT_EQ(listingOf(make85s({}), {"-n"}), "#include \"USGARD.H\"\n\n\n.END\n");
    EXPECT_EQ(listingOf(make85s({}), {"-n", "-l"}), "#include \"usgard.h\"\n\n\n.end\n");
    // Code right in front of MAIN still leaves a blank line before it: the
    // jump back to offset 0 makes the zero byte code.
    EXPECT_EQ(listingOf(make85s({0, 0x18, 0xFD}), {"-n", "-f"}),
              "#include \"USGARD.H\"\n\n\n.ORG $0\n\nMAIN_loop_0:\n\tNOP\t\n\nMAIN:\n\tJR\tMAIN_loop_0\n\n\n.END\n");
    // Code at offset 0 gets a blank line before its origin line.
    EXPECT_EQ(listingOf(make85s({0xC9}), {"-n", "-c0000", "-f"}),
              "#include \"USGARD.H\"\n\n\n.ORG $0\n\nMAIN_0:\n\tRET\t\n\n\n.END\n");
}

TEST(listing, innerLabelsNeverStartALine) {
    // MAIN: LD HL,3 (its own operand)  JR to 2: both labels inside the LD.
    EXPECT_EQ(listingOf(make85s({0, 0x21, 0x03, 0x00, 0x18, 0xFC, 0xC9}), {"-n", "-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t0\n\nMAIN:\n\tLD\tHL,MAIN+2\n\tJR\tMAIN+1\n\n.DB\t201\n\n.END\n");
}

}  // namespace
}  // namespace tolvane::test
