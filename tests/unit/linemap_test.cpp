// The model of the listing's lines: a small program's map in both formats,
// and the line counter's reading of names, strings, comments and equates.
#include "support.h"

#include "listing/linemap.h"
#include "listing/listing.h"

namespace tolvane::test {
namespace {

// The program of listing_test.cpp: "T",0, MAIN (LD HL,DATA_0 / CALL PROC_1 /
// RET), PROC_1 (INC A / RET), DATA_0 (21 41 00 3E), DATA_1 (07).
const bytes program = {'T', 0, 0x21, 0x0B, 0x00, 0xCD, 0x09, 0x00, 0xC9, 0x3C, 0xC9, 0x21, 0x41, 0x00, 0x3E, 0x07};

// The listing and map of a program, from one walk.
std::pair<std::string, std::string> mapped(const std::vector<std::string>& args) {
    loaded l = load(make85s(program), args);
    std::ostringstream warn, out;
    analyse(*l.d, l.rt, nullptr, warn);
    const std::vector<mappedLine> lines = writeListingMapped(*l.d, out);
    return {out.str(), mapText(lines)};
}

TEST(linemap, defaultFormatEveryDataByteAtItsAddress) {
    const auto [listing, map] = mapped({"-n", "-d000F"});
    EXPECT_EQ(listing, listingOf(make85s(program), {"-n", "-d000F"}));
    EXPECT_EQ(map,
              "1 directive - - -\n2 blank - - -\n3 directive 0000 - -\n4 blank - - -\n"
              "5 data 0000 - -\n6 data 0001 - -\n7 blank - - -\n"
              "8 label 0002 MAIN -\n9 instruction 0002 - DATA_0\n10 instruction 0005 - PROC_1\n"
              "11 instruction 0008 - -\n12 blank - - -\n13 comment - - -\n"
              "14 label 0009 PROC_1 -\n15 instruction 0009 - -\n16 instruction 000A - -\n17 blank - - -\n"
              "18 label 000B DATA_0 -\n19 data 000B - -\n20 data 000C - -\n21 data 000D - -\n22 data 000E - -\n"
              "23 blank - - -\n24 label 000F DATA_1 -\n25 data 000F - -\n26 blank - - -\n27 blank - - -\n"
              "28 directive - - -\n");
}

TEST(linemap, finalFormatDataLinesAtTheirFirstByte) {
    const auto [listing, map] = mapped({"-n", "-d000F", "-f", "-a", "-l"});
    EXPECT_EQ(listing, listingOf(make85s(program), {"-n", "-d000F", "-f", "-a", "-l"}));
    EXPECT_EQ(map,
              "1 directive - - -\n2 blank - - -\n3 directive 0000 - -\n4 blank - - -\n5 data 0000 - -\n"
              "6 blank - - -\n7 label 0002 MAIN -\n8 instruction 0002 - DATA_0\n9 instruction 0005 - PROC_1\n"
              "10 instruction 0008 - -\n11 blank - - -\n12 comment - - -\n13 label 0009 PROC_1 -\n"
              "14 instruction 0009 - -\n15 instruction 000A - -\n16 blank - - -\n17 label 000B DATA_0 -\n"
              "18 data 000B - -\n19 blank - - -\n20 label 000F DATA_1 -\n21 data 000F - -\n22 blank - - -\n"
              "23 directive - - -\n");
}

// A would-be instruction that runs past the last program byte: its dump
// lines go on at the addresses behind it.
TEST(linemap, dumpLinesPastTheEnd) {
    loaded l = load(make85s({0, 0xC9, 0x21}), {"-n"});
    std::ostringstream warn, out;
    analyse(*l.d, l.rt, nullptr, warn);
    const std::string map = mapText(writeListingMapped(*l.d, out));
    EXPECT_NE(map.find("\n10 data 0002 - -\n11 data 0003 - -\n12 data 0004 - -\n"), std::string::npos) << map;
}

// The lines read against the writer's calls on their own: the text of each
// call appended where the call says it begins.
TEST(linemap, namesOutsideCommentsStringsMnemonicsAndDirectives) {
    std::string text;
    std::vector<writerCall> calls;
    const auto put = [&](lineKind kind, bool hasAddress, word address, const char* s) {
        calls.push_back({text.size(), kind, hasAddress, address});
        text += s;
    };
    put(lineKind::directive, false, 0, "#include \"JP.H\"\nSCREEN .EQU $FC00\n");
    put(lineKind::blank, false, 0, "\n");
    put(lineKind::label, true, 0x10, "JP:\t\t\t\t; $0010\n");
    put(lineKind::instruction, true, 0x10, "\tJP\tSCREEN+1\t; JP\n");
    put(lineKind::instruction, true, 0x13, "\tLD\tHL,SCREEN\n");
    put(lineKind::comment, false, 0, "; JP\n");
    put(lineKind::data, true, 0x16, ".DB\t\"JP\",JP,0\n.DW\tOTHER\n");
    // a call that writes nothing leaves the line to the next
    put(lineKind::blank, false, 0, "");
    put(lineKind::data, true, 0x1A, ".DB\t1\n");
    // a comment line that an instruction's call writes behind it has no address
    put(lineKind::instruction, true, 0x1B, "\tNOP\n; behind it\n");
    // an equate of a listing in lower case (-l)
    put(lineKind::directive, false, 0, "port .equ $0007\n");
    EXPECT_EQ(mapText(mapLines(text, calls)),
              "1 directive - - -\n2 directive - SCREEN -\n3 blank - - -\n4 label 0010 JP -\n"
              "5 instruction 0010 - SCREEN\n6 instruction 0013 - SCREEN\n7 comment - - -\n8 data 0016 - JP\n"
              "9 data 0016 - -\n10 data 001A - -\n11 instruction 001B - -\n12 comment - - -\n"
              "13 directive - port -\n");
}

}  // namespace
}  // namespace tolvane::test
