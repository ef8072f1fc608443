// What a control file's offset, number and equ lines settle in whole
// listings of both shells: the word's mark, the equates the listing defines,
// the control file of a run, and the lines that find no word.
#include "support.h"

namespace tolvane::test {
namespace {

// What the offset, number and equ lines settle, in both shells. The program:
// a title; MAIN: LD BC,$0013 / LD HL,$0016 / LD A,($8173) / LD ($8174),HL /
// RET; a word $0016 and a word $0005; a string at 0013 and one at 0016. In
// the Usgard file the operand of LD HL and the word at 0011 are relocated.
bytes wordsProgram() {
    return {'T', 0, 0x01, 0x13, 0x00, 0x21, 0x16, 0x00, 0x3A, 0x73, 0x81, 0x22, 0x74, 0x81, 0xC9,
            0x16, 0x00, 0x05, 0x00, 'H', 'I', 0, 'O', 'K', 0};
}

struct settled : ::testing::Test {
    scratch s;
    std::string usgard = s.write("U.85S", make85s(wordsProgram(), std::vector<word>{6, 0x11}));
    std::string zshell = s.write("Z.85S", make85s(wordsProgram()));
    std::string table = "-t" + s.write("T.TAB", std::string(smallTable()));
    std::string header = "-h" + s.write("H.H", std::string("ROW_PTR .EQU $8173\n"));

    result run(const std::string& image, std::vector<std::string> args) {
        args.insert(args.begin(), {image, table, header});
        return runTool(args);
    }
    result withCtl(const std::string& image, const std::string& ctl, std::vector<std::string> args) {
        args.push_back("--ctl=" + s.write("W.CTL", ctl));
        return run(image, args);
    }
};

// offset on an instruction (by its first byte) and on a data word, number on
// an operand (by its first byte) and on a data word, and an equ.
const char* const SETTLE =
    "offset 0002\n"
    "number 0006\n"
    "equ    8173 health\n"
    "offset 000F\n"
    "number 0011\n";

TEST_F(settled, offsetNumberAndEquInAUsgardListing) {
    const std::string top = "#include \"" + s.path("H.H") + "\"\n";
    EXPECT_EQ(run(usgard, {"-f"}).out, top +
                  "\n.ORG $0\n\n.DB\t84,0\n\nMAIN:\n\tLD\tBC,$0013\n\tLD\tHL,&DATA_0\n\tLD\tA,(ROW_PTR)\n"
                  "\tLD\t(ROW_PTR+1),HL\n\tRET\t\n\n.DB\t22,0,5,0,72,73,0\n\nDATA_0:\n.DB\t79,75,0\n\n.END\n");
    const result r = withCtl(usgard, SETTLE, {"-f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The offset of a word without a relocation entry gets no "&"; a number
    // keeps the "&" of a relocated word; health wins over the header's name
    // of its address, and stands for the address behind it too.
    EXPECT_EQ(r.out, top + "health .EQU $8173\n"
                     "\n.ORG $0\n\n.DB\t84,0\n\nMAIN:\n\tLD\tBC,DATA_0\t; offset\n\tLD\tHL,&$0016\n\tLD\tA,(health)\n"
                     "\tLD\t(health+1),HL\n\tRET\t\n\n.DW\tDATA_1\t; offset\n.DW\t&$0005\n\n"
                     "DATA_0:\n.DB\t72,73,0\n\nDATA_1:\n.DB\t79,75,0\n\n.END\n");
    // The default format writes the same words, each with its value.
    const result def = withCtl(usgard, SETTLE, {});
    EXPECT_NE(def.out.find("#include \"" + s.path("H.H") + "\"\nhealth .EQU $8173\n\n.ORG $0\n"), std::string::npos)
        << def.out;
    EXPECT_NE(def.out.find("\tLD\tBC,DATA_0\t\t\t; @ $0002 / $0002\t; offset\n\tLD\tHL,&$0016\t\t\t; @ $0005 / $0005\n"),
              std::string::npos)
        << def.out;
    EXPECT_NE(def.out.find(".DW DATA_1\t\t;=$0016\t\t\t; @ $000F / $000F\t; offset\n.DW &$0005\t\t;=$0005\t\t\t; @ $0011 / $0011\n"),
              std::string::npos)
        << def.out;
    // With --infer the relocated word at 0011 is a data word of the option;
    // the number line still writes it as a number.
    const result inf = withCtl(usgard, SETTLE, {"-f", "--infer"});
    EXPECT_NE(inf.out.find("\tRET\t\n\n.DW\tDATA_1\t; offset\n.DW\t&$0005\n"), std::string::npos) << inf.out;
}

TEST_F(settled, offsetNumberAndEquInAZShellListing) {
    const std::string top = "#include \"" + s.path("H.H") + "\"\n";
    // With --infer no word operand flows into an addition with the base, so
    // every one is a number; the offset line makes one a label.
    EXPECT_EQ(run(zshell, {"-n", "-f", "--infer"}).out, top +
                  "\n.ORG $0\n\n.DB\t84,0\n\nMAIN:\n\tLD\tBC,$0013\n\tLD\tHL,$0016\n\tLD\tA,(ROW_PTR)\n"
                  "\tLD\t(ROW_PTR+1),HL\n\tRET\t\n\n.DB\t22,0,5,0,72,73,0,79,75,0\n\n.END\n");
    const result r = withCtl(zshell, SETTLE, {"-n", "-f", "--infer"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, top + "health .EQU $8173\n"
                     "\n.ORG $0\n\n.DB\t84,0\n\nMAIN:\n\tLD\tBC,DATA_0\n\tLD\tHL,$0016\n\tLD\tA,(health)\n"
                     "\tLD\t(health+1),HL\n\tRET\t\n\n.DW\tDATA_1\n.DW\t$0005\n\n"
                     "DATA_0:\n.DB\t72,73,0\n\nDATA_1:\n.DB\t79,75,0\n\n.END\n");
    // Without --infer a word that a program byte carries is a label: the
    // number line wins over it, and over a header symbol.
    EXPECT_NE(run(zshell, {"-n", "-f"}).out.find("\tLD\tHL,DATA_1\n"), std::string::npos);
    const result plain = withCtl(zshell, "number 0005\nnumber 0009\n", {"-n", "-f", "-l"});
    EXPECT_NE(plain.out.find("\tld\tbc,DATA_0\n\tld\thl,$0016\n\tld\ta,($8173)\n\tld\t(ROW_PTR+1),hl\n"),
              std::string::npos)
        << plain.out;
}

TEST_F(settled, theControlFileOfARunKeepsTheWordLinesAndGivesTheSameListing) {
    const std::string written = s.path("BACK.CTL");
    const std::pair<std::string, std::vector<std::string>> runs[] = {
        {usgard, {"-f"}}, {usgard, {}}, {usgard, {"-f", "--infer"}}, {zshell, {"-n", "-f", "--infer"}}, {zshell, {"-n"}}};
    for (const auto& [image, args] : runs) {
        SCOPED_TRACE(image + " " + std::to_string(args.size()));
        std::vector<std::string> first = args;
        first.push_back("--write-ctl=" + written);
        const result a = withCtl(image, std::string(SETTLE) + "name 0016 ok\n", first);
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_NE(readFile(written).find("\n\noffset  0002\nnumber  0006\nequ     8173 health\noffset  000F\n"
                                         "number  0011\n\nname    0002 MAIN\n"),
                  std::string::npos)
            << readFile(written);
        std::vector<std::string> again = args;
        again.push_back("--ctl=" + written);
        const result b = run(image, again);
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.err, a.err);
    }
}

TEST_F(settled, equDefinitionsUseTheDialectsSpellingsAndNamesStayApart) {
    // Under -l the definition is lower case; a generated label name that an
    // equ takes gets a suffix.
    const result r = withCtl(usgard, "equ 8173 DATA_0\noffset 0002\n", {"-f", "-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"\nDATA_0 .equ $8173\n\n.org $0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tld\tbc,DATA_0_1\t; offset\n\tld\thl,&DATA_1\n\tld\ta,(DATA_0)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "tolvane: warning: " + s.path("W.CTL") +
                         ": the name DATA_0 names an equ, so the label at 0013 is called DATA_0_1\n");
}

TEST_F(settled, aNumberOnADataWordGainsNoOffsetMark) {
    // The word at 000F ($0016) has no relocation entry. A number line writes
    // it as a number, in the default format with its value and position and
    // no offset mark; an offset line on the same word gives it the mark.
    const result number = withCtl(usgard, "number 000F\n", {});
    EXPECT_EQ(number.err, "");
    EXPECT_NE(number.out.find("\tRET\t\t\t\t; @ $000E / $000E\n\n.DW $0016\t\t;=$0016\t\t\t; @ $000F / $000F\n.DB "),
              std::string::npos)
        << number.out;
    EXPECT_EQ(number.out.find("; offset"), std::string::npos) << number.out;
    EXPECT_NE(withCtl(usgard, "number 000F\n", {"-f"}).out.find("\tRET\t\n\n.DW\t$0016\n.DB\t5,0,"), std::string::npos);
    // Also where --infer takes the relocated word behind it for a data word.
    const result inferred = withCtl(usgard, "number 000F\n", {"--infer"});
    EXPECT_NE(inferred.out.find("\n.DW $0016\t\t;=$0016\t\t\t; @ $000F / $000F\n"), std::string::npos) << inferred.out;
    EXPECT_EQ(inferred.out.find("; offset"), std::string::npos) << inferred.out;
    const result offset = withCtl(usgard, "offset 000F\n", {});
    EXPECT_NE(offset.out.find("\n.DW DATA_0\t\t;=$0016\t\t\t; @ $000F / $000F\t; offset\n"), std::string::npos)
        << offset.out;
}

TEST_F(settled, aWrittenControlFileNeverGivesOneNameTwice) {
    // Written onto the file it read, a control file keeps its lines. A name
    // line where no label stands names nothing, but the file holds the name:
    // the label that keeps it (DATA_0 at 0016) gets no name line of it, so
    // the file reads back. Without the line it gets one.
    const std::string written = s.path("W.CTL");
    const result a = withCtl(usgard, "name 0004 DATA_0\n", {"-f", "--write-ctl=" + written});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(readFile(written).find("0016 DATA_0"), std::string::npos) << readFile(written);
    const result b = run(usgard, {"-f", "--ctl=" + written});
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.out, a.out);
    const result c = withCtl(usgard, "# nothing\n", {"-f", "--write-ctl=" + written});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(readFile(written).find("\nname    0016 DATA_0\n"), std::string::npos) << readFile(written);
}

TEST_F(settled, anEquAtAddressZero) {
    // LD HL,$0000 / LD BC,$0001 / RET: with the program at 9000, 0000 lies
    // outside it and the equ names it, exactly and within the -s span.
    const std::string image = s.write("E.85S", make85s({'E', 0, 0x21, 0, 0, 0x01, 1, 0, 0xC9}));
    const result r = withCtl(image, "equ 0000 zero\n", {"-n", "-f", "-o9000/0000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\"\nzero .EQU $0000\n\n.ORG $9000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tLD\tHL,zero\n\tLD\tBC,zero+1\n\tRET\t\n"), std::string::npos) << r.out;
    // At 0000 itself, where the program's first byte lies, it does nothing.
    const result inside = withCtl(image, "equ 0000 zero\n", {"-n", "-f"});
    EXPECT_EQ(inside.status, 0);
    EXPECT_EQ(inside.err, "tolvane: warning: " + s.path("W.CTL") +
                              ":1: a program byte has address 0000; equ names addresses outside the program, so the "
                              "line does nothing\n");
    EXPECT_EQ(inside.out.find("zero"), std::string::npos) << inside.out;
}

TEST_F(settled, linesThatFindNoWordWarnAndDoNothing) {
    const std::string ctl = s.path("W.CTL");
    const result r = withCtl(usgard,
                             "offset 0004\n"   // inside LD BC, on no operand's first byte
                             "number 000E\n"   // RET has no word operand
                             "offset 0008\n"   // LD A,($8173): no program byte carries $8173
                             "bytes  0013 2\n"
                             "offset 0013\n"   // in a bytes shape
                             "offset 000F\n"   // a word ...
                             "number 0010\n"   // ... whose second byte is no word
                             "number 0018\n"   // runs past the end
                             "equ    0014 far\n"
                             "number 9000\n",
                             {"-f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "tolvane: warning: " + ctl + ":9: a program byte has address 0014; equ names addresses outside the "
              "program, so the line does nothing\n"
              "tolvane: warning: " + ctl + ":10: no program byte has address 9000; the line does nothing\n"
              "tolvane: warning: " + ctl + ":1: the instruction at 0002 has no word operand at 0004; the line does nothing\n"
              "tolvane: warning: " + ctl + ":2: the instruction at 000E has no word operand at 000E; the line does nothing\n"
              "tolvane: warning: " + ctl + ":3: the word at 0009 holds $8173, which no program byte carries; it stays a number\n"
              "tolvane: warning: " + ctl + ":5: 0013 lies in a bytes or text shape; the line does nothing\n"
              "tolvane: warning: " + ctl + ":7: 0010 is the second byte of a data word; the line does nothing\n"
              "tolvane: warning: " + ctl + ":8: the word at 0018 runs into code or past the end of the program part; "
              "the line does nothing\n");
    EXPECT_NE(r.out.find("\tLD\tA,(ROW_PTR)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tRET\t\n\n.DW\tDATA_0\t; offset\n.DB\t5,0\n.DB\t72,73\n.DB\t0\n\nDATA_0:\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tolvane::test
