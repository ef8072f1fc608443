// A control file applied to whole listings: given names, comments, notes,
// shapes, the control file of a run and the cross-references. What the
// offset, number and equ lines settle: settled_test.cpp.
#include "support.h"

namespace tolvane::test {
namespace {

// A Usgard program: a title, then MAIN: CALL_(PROC_1) / LD HL,PROC_1+1
// (relocated; a label inside PROC_1's first instruction) / RET; a word
// holding PROC_1's address (relocated); PROC_1: LD A,5 / RET; a string.
bytes program() {
    return {'T', 0, 0xCD, 0x0F, 0x8C, 0x0D, 0x00, 0x21, 0x0E, 0x00, 0xC9, 0x0D, 0x00, 0x3E, 0x05, 0xC9,
            'H', 'I', '!', '!', 0};
}

struct annotated : ::testing::Test {
    scratch s;
    std::string image = s.write("P.85S", make85s(program(), std::vector<word>{8, 11}));
    std::string table = "-t" + s.write("T.TAB", std::string(smallTable()));
    std::string header = s.write("EMPTY.H", std::string());

    result run(std::vector<std::string> args) {
        args.insert(args.begin(), {image, table, "-h" + header});
        return runTool(args);
    }
    result withCtl(const std::string& ctl, std::vector<std::string> args) {
        args.push_back("--ctl=" + s.write("P.CTL", ctl));
        return run(args);
    }
};

const char* const CONTROL =
    "name    0002 start\n"
    "name    000D draw            # a shell call's target, with a label inside its first instruction\n"
    "words   000B 1\n"
    "comment 000D Draws it\n"
    "comment 000D\n"
    "note    000E the count       # inside an instruction: on that instruction's line\n"
    "comment 0012 mid-text        # a value line ends in front of it\n"
    "note    0010 greeting\n"
    "note    0014 end\n";

TEST_F(annotated, namesReplaceGeneratedOnesEverywhereAndCommentsStandWhereTheyBelong) {
    const result plain = run({"-f"});
    EXPECT_EQ(plain.out,
              "#include \"" + header +
                  "\"\n\n.ORG $0\n\n.DB\t84,0\n\nMAIN:\n\tCALL_(PROC_1)\n\tLD\tHL,&PROC_1+1\n\tRET\t\n\n.DB\t13,0\n\n"
                  ";******\nPROC_1:\n\tLD\tA,5\n\tRET\t\n\n.DB\t\"HI!!\",0\n\n.END\n");
    const result r = withCtl(CONTROL, {"-f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "#include \"" + header +
                         "\"\n\n.ORG $0\n\n.DB\t84,0\n\n"
                         "start:\n\tCALL_(draw)\n\tLD\tHL,&draw+1\n\tRET\t\n\n"
                         ".DW\t&draw\n\n"
                         ";******\n; Draws it\n;\ndraw:\n\tLD\tA,5\t; the count\n\tRET\t\n\n"
                         ".DB\t\"HI\"\t; greeting\n; mid-text\n.DB\t33,33,0\t; end\n\n.END\n");
    const result def = withCtl(CONTROL, {});
    EXPECT_EQ(def.out, "#include \"" + header +
                           "\"\n\n.ORG $0\n\n"
                           ".DB 084\t\t;=$54 ='T'\t.DB\t$54\t;?Ins\t\t\t; @ $0000 / $0000\n"
                           ".DB 000\t\t;=$00\t\tNOP\t\t\t\t; @ $0001 / $0001\n\n"
                           "start:\n\tCALL_(draw)\t\t\t; @ $0002 / $0002\n\tLD\tHL,&draw+1\t\t\t; @ $0007 / $0007\n"
                           "\tRET\t\t\t\t; @ $000A / $000A\n\n"
                           ".DW &draw\t\t;=$000D\t\t\t; @ $000B / $000B\n\n"
                           ";******\n; Draws it\n;\ndraw:\n\tLD\tA,5\t\t\t; @ $000D / $000D\t; the count\n"
                           "\tRET\t\t\t\t; @ $000F / $000F\n\n"
                           ".DB 072\t\t;=$48 ='H'\t.DB\t$48\t;?Ins\t\t\t; @ $0010 / $0010\t; greeting\n"
                           ".DB 073\t\t;=$49 ='I'\t.DB\t$49\t;?Ins\t\t\t; @ $0011 / $0011\n"
                           "; mid-text\n"
                           ".DB 033\t\t;=$21 ='!'\n.DB 033\t\t;=$21 ='!'\n"
                           ".DB 000\t\t;=$00\t\tLD\tHL,$0021\t\t\t; @ $0012 / $0012\t; end\n\n\n.END\n");
}

TEST_F(annotated, shapesChooseHowDataIsWritten) {
    // Bytes are numbers even where printable, text a string from its first
    // printable byte on; a value line ends where a shape begins or ends.
    const result r = withCtl("bytes 0010 2\ntext 0012 2\nwords 000B 1\n", {"-f", "-l"});
    EXPECT_NE(r.out.find("\tret\t\n\n.dw\t&PROC_1\n\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tret\t\n\n.db\t72,73\n.db\t\"!!\"\n.db\t0\n\n.end\n"), std::string::npos) << r.out;
    // Tracing stops at a shape: declared as words, the code at 000D stays
    // data; its second byte carries a label, so the word is written as bytes.
    const result d = withCtl("words 000D 1\n", {"-f"});
    EXPECT_NE(d.out.find("\tRET\t\n\n.DB\t13,0\n\n;******\nPROC_1:\n.DB\t62\n\nDATA_0:\n.DB\t5\n.DB\t201\n"),
              std::string::npos)
        << d.out;
    // Words on one line carry the notes of all their bytes.
    const result n = withCtl("words 0010 2\nnote 0011 one\nnote 0012 two\nnote 0013 three\n", {"-f"});
    EXPECT_NE(n.out.find("\n.DW\t$4948,$2121\t; one; two; three\n.DB\t0\n"), std::string::npos) << n.out;
    // Without relocation a word is an address when it is no header address:
    // LOWSYM+4 lies inside the program (on the word's own second byte) and
    // stays the symbol, without a label there.
    const std::string low = s.write("L.85S", make85s({'Z', 0, 0xC9, 0x0C, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const std::string lowHeader = s.write("L.H", std::string("LOWSYM = $0008\n"));
    std::ostringstream o, e;
    ASSERT_EQ(tolvane::run({low, table, "-h" + lowHeader, "-n", "-f", "--ctl=" + s.write("L.CTL", std::string("words 0003 1\n"))},
                           o, e),
              0)
        << e.str();
    EXPECT_EQ(o.str().substr(o.str().find("MAIN:")), "MAIN:\n\tRET\t\n\n.DW\tLOWSYM+4\n.DB\t1,2,3,4,5,6,7,8,9\n\n.END\n");
}

TEST_F(annotated, whatTheControlFileSaysWinsOverInference) {
    // --infer finds the relocated word at 000B; a bytes shape there keeps it
    // bytes, and a given name replaces the name of the word's target.
    EXPECT_NE(run({"-f", "--infer"}).out.find("\tRET\t\n\n.DW\t&PROC_1\n"), std::string::npos);
    const result r = withCtl("bytes 000B 2\nname 000D draw\n", {"-f", "--infer"});
    EXPECT_NE(r.out.find("\tRET\t\n\n.DB\t13,0\n\n;******\ndraw:\n"), std::string::npos) << r.out;
    // The control file of an --infer run keeps the words it found as a shape.
    const std::string written = s.path("I.CTL");
    ASSERT_EQ(run({"-f", "--infer", "--write-ctl=" + written}).status, 0);
    EXPECT_NE(readFile(written).find("\n# data words that --infer found\nwords   000B 1\n"), std::string::npos)
        << readFile(written);
}

TEST_F(annotated, crossReferencesNameThePlaceByLabelAndDistanceAndTheKind) {
    const result r = withCtl("words 000B 1\n", {"-f", "--xref"});
    EXPECT_NE(r.out.find(";******\n; called by MAIN; loaded by MAIN+5 (+1); table MAIN+9\nPROC_1:\n"),
              std::string::npos)
        << r.out;
    // Reads, writes and jumps, each place once per kind.
    const std::string other = s.write(
        "J.85S", make85s({'T', 0, 0x3A, 0x0E, 0x00, 0x22, 0x0E, 0x00, 0x20, 0x03, 0xC2, 0x0D, 0x00, 0xC9, 0x2A},
                         std::vector<word>{3, 6, 11}));
    std::ostringstream o, e;
    ASSERT_EQ(tolvane::run({other, table, "-f", "--xref"}, o, e), 0) << e.str();
    EXPECT_EQ(o.str().substr(o.str().find("MAIN:")),
              "MAIN:\n\tLD\tA,(&DATA_0)\n\tLD\t(&DATA_0),HL\n\tJR\tNZ,MAIN_0\n\tJP\tNZ,&MAIN_0\n"
              "; jumped to by MAIN+6, MAIN+8\nMAIN_0:\n\tRET\t\n\n"
              "; read by MAIN; written by MAIN+3\nDATA_0:\n.DB\t42\n\n.END\n");
    // Two places with one text (two words before any label, at one address
    // after an origin) are one mention.
    const std::string twice = s.write("X.85S", make85s({0x06, 0x01, 0x06, 0x01, 'A', 0, 0xC9, 'X'}));
    std::ostringstream o2, e2;
    ASSERT_EQ(tolvane::run({twice, table, "-n", "-f", "--xref", "-o0101/0000", "-o0101/0002",
                            "--ctl=" + s.write("X.CTL", std::string("words 0101 2\n"))},
                           o2, e2),
              0)
        << e2.str();
    EXPECT_NE(o2.str().find("\n; table $0101\nDATA_0:\n"), std::string::npos) << o2.str();
    // Without the option no cross-reference is written.
    EXPECT_EQ(withCtl("words 000B 1\n", {"-f"}).out.find("called by"), std::string::npos);
}

TEST_F(annotated, theControlFileOfARunGivesTheSameListingWhenReadBack) {
    const std::string written = s.path("W.CTL");
    const result first = withCtl(CONTROL, {"-f", "-c0010", "-d0010", "--write-ctl=" + written});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(readFile(written),
              "# tolvane control file of " + image + "\n"
              "# Read it back with --ctl=FILE; rename labels, add comments, notes and shapes.\n\n"
              "# the mode options of the run (-n, --infer, -j, -s); a run with other modes warns\nmodes\n\n"
              "code    0010\ndata    0010\nwords   000B 1\n\n"
              "name    0002 start\nname    000D draw\nname    0010 DATA_0\n\n"
              "comment 000D Draws it\ncomment 000D\nnote    000E the count\ncomment 0012 mid-text\n"
              "note    0010 greeting\nnote    0014 end\n");
    const result back = run({"-f", "--ctl=" + written});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, first.out);
    // Origins are replayed in their order with the declarations.
    const std::string again = s.path("AGAIN.CTL");
    const result base = run({"-o4000/0000", "-d4012", "-o5000/0011", "--write-ctl=" + again, "--xref"});
    EXPECT_EQ(readFile(again).substr(readFile(again).find("\nmodes")),
              "\nmodes\n\norigin  4000/0000\ndata    4012\norigin  5000/0011\n\n"
              "name    4002 MAIN\nname    5001 DATA_0\n");
    const result replay = run({"--ctl=" + again, "--xref"});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.out, base.out);
}

TEST_F(annotated, aFileReadInARunWithOtherModesWarnsAndChangesNothingElse) {
    const std::string written = s.path("M.CTL");
    const result first = run({"-f", "--infer", "-s40", "--write-ctl=" + written});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string text = readFile(written);
    ASSERT_NE(text.find("\nmodes   --infer -s40\n"), std::string::npos) << text;
    // The same modes: no warning.
    const result same = run({"-f", "--infer", "-s40", "--ctl=" + written});
    EXPECT_EQ(same.err, "");
    EXPECT_EQ(same.out, first.out);
    // Other modes: a warning on standard error; the listing is the one of
    // the file without its modes line.
    std::string bare = text;
    bare.erase(bare.find("modes   --infer -s40\n"), std::string("modes   --infer -s40\n").size());
    const std::string line = std::to_string(std::count(text.begin(), text.begin() + long(text.find("\nmodes")), '\n') + 2);
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"-n"}, "-n"},
        {{"--infer"}, "--infer"},
        {{"--infer", "-s40", "-j"}, "--infer -j -s40"},
        {{"-s50", "--infer", "-s40", "-n"}, "-n --infer -s40"},
    };
    for (const auto& [modes, now] : cases) {
        SCOPED_TRACE(now);
        std::vector<std::string> args = {"-f"};
        args.insert(args.end(), modes.begin(), modes.end());
        const result plain = withCtl(bare, args);
        args.push_back("--ctl=" + written);
        const result other = run(args);
        EXPECT_EQ(other.status, 0);
        EXPECT_EQ(other.out, plain.out);
        // (-n on this Usgard file brings a container warning of its own.)
        EXPECT_EQ(other.err, plain.err + "tolvane: warning: " + written + ":" + line +
                                 ": the file was written by a run with --infer -s40, this run has " + now +
                                 "; what it says may not fit this listing\n");
    }
    const result none = run({"-f", "-j", "--ctl=" + s.write("N.CTL", std::string("modes\n"))});
    EXPECT_EQ(none.err, "tolvane: warning: " + s.path("N.CTL") +
                            ":1: the file was written by a run with no mode option, this run has -j; what it says may "
                            "not fit this listing\n");
}

// Written onto the file it reads, --write-ctl keeps the user's lines, their
// comments and their order; the command line's declarations stand in front
// of the file's (they acted first), the rest is appended.
TEST_F(annotated, aControlFileWrittenOntoItselfKeepsItsLinesAndComments) {
    const std::string file = s.write("MY.CTL", std::string(
        "# my notes on P\n"
        "name 000D draw   # the drawing routine\n"
        "comment 000D Draws it\n"
        "\n"
        "# the table\n"
        "words 000B 1\n"));
    const result first = run({"-f", "-d0010", "--ctl=" + file, "--write-ctl=" + file});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string expected =
        "# my notes on P\n"
        "data    0010\n"
        "name 000D draw   # the drawing routine\n"
        "comment 000D Draws it\n"
        "\n"
        "# the table\n"
        "words 000B 1\n"
        "\n# the mode options of the run (-n, --infer, -j, -s); a run with other modes warns\nmodes\n"
        "\nname    0002 MAIN\nname    0010 DATA_0\n";
    EXPECT_EQ(readFile(file), expected);
    // Read back, the file gives the same listing.
    const result back = run({"-f", "--ctl=" + file});
    EXPECT_EQ(back.out, first.out);
    EXPECT_EQ(back.err, "");
    // Written again, with the declaration or without it, nothing changes.
    for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"-d0010"}}) {
        std::vector<std::string> args = {"-f", "--ctl=" + file, "--write-ctl=" + file};
        args.insert(args.end(), more.begin(), more.end());
        EXPECT_EQ(run(args).out, first.out);
        EXPECT_EQ(readFile(file), expected);
    }
    // Other modes bring the modes line up to date, its comment kept; the
    // names of the new run are appended.
    s.write("MY.CTL", expected.substr(0, expected.find("modes\n")) + "modes   # as first run\n" +
                          expected.substr(expected.find("modes\n") + 6));
    const result other = run({"-f", "--infer", "-c0010", "--ctl=" + file, "--write-ctl=" + file});
    EXPECT_EQ(other.status, 0);
    EXPECT_NE(other.err.find("this run has --infer"), std::string::npos) << other.err;
    EXPECT_EQ(readFile(file), "# my notes on P\n"
                              "data    0010\n"
                              "name 000D draw   # the drawing routine\n"
                              "comment 000D Draws it\n"
                              "\n"
                              "# the table\n"
                              "words 000B 1\n"
                              "\n# the mode options of the run (-n, --infer, -j, -s); a run with other modes warns\n"
                              "modes   --infer   # as first run\n"
                              "\nname    0002 MAIN\nname    0010 DATA_0\n");
}

TEST_F(annotated, whatTheFileDoesNotFitIsWarnedAboutAndAGivenNameWins) {
    const result r = withCtl("name 0002 PROC_1\nname 0010 greeting\nname 000E inner\nname 9000 far\ncode 9000\n", {"-f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("PROC_1:\n\tCALL_(PROC_1_1)\n\tLD\tHL,&PROC_1_1+1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err,
              "tolvane: warning: " + s.path("P.CTL") + ":5: no program byte has address 9000; the line does nothing\n"
              "tolvane: warning: " + s.path("P.CTL") + ":2: no label at 0010; declare it with code or data to name it\n"
              "tolvane: warning: " + s.path("P.CTL") + ":3: 000E lies inside the instruction at 000D, so its label is "
              "named after that instruction; the name is not used\n"
              "tolvane: warning: " + s.path("P.CTL") + ":4: no program byte has address 9000; the name is not used\n"
              "tolvane: warning: " + s.path("P.CTL") + ": the name PROC_1 is given to another label, so the label at "
              "000D is called PROC_1_1\n");
    // The suffix skips the generated names too: with MAIN given to the data
    // byte, the entry becomes MAIN_2, and MAIN_1 keeps its name.
    // offset 2: MAIN: JR NZ,MAIN_0 / JR NZ,MAIN_1   6: MAIN_0: RET   7: MAIN_1: RET   8: data
    const std::string jumps = s.write("J.85S", make85s({'T', 0, 0x20, 0x02, 0x20, 0x01, 0xC9, 0xC9, 'X'}, std::vector<word>{}));
    std::ostringstream o, e;
    ASSERT_EQ(tolvane::run({jumps, table, "-f", "--ctl=" + s.write("J.CTL", std::string("data 0008\nname 0008 MAIN\n"))},
                           o, e),
              0);
    EXPECT_EQ(o.str().substr(o.str().find(".DB\t84,0\n")),
              ".DB\t84,0\n\nMAIN_2:\n\tJR\tNZ,MAIN_0\n\tJR\tNZ,MAIN_1\nMAIN_0:\n\tRET\t\nMAIN_1:\n\tRET\t\n\nMAIN:\n.DB\t88\n\n.END\n");
    EXPECT_EQ(e.str(), "tolvane: warning: " + s.path("J.CTL") + ": the name MAIN is given to another label, so the label "
                       "at 0002 is called MAIN_2\n");
}

TEST_F(annotated, aNameOfTheToolsOwnFormForAnotherKindOfLabelIsNotUsed) {
    // PROC_1 stands at 0002, code: a name in the form of a data label's does
    // not land there, nor one of the form of a code label's on data.
    const result r = withCtl("name 0002 DATA_5\n", {"-f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("DATA_5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PROC_1:\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "tolvane: warning: " + s.path("P.CTL") +
                         ":1: DATA_5 names data, but the label at 0002 is code; the name is not used\n");
    // Declared data, the address takes a data name even of code's form.
    const result declared = withCtl("data 0002\nname 0002 DATA_5\n", {"-f"});
    EXPECT_NE(declared.out.find("DATA_5:\n"), std::string::npos) << declared.out;
}

TEST_F(annotated, aControlFileOfAnotherVersionGivesNoName) {
    // Four of five name lines fit no label: the one that fits does so by
    // chance, and none is used; each line warns, and one warning says why.
    const result r = withCtl("name 9001 n1\nname 9002 n2\nname 9003 n3\nname 9004 n4\nname 0002 start\n", {"-f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("start"), std::string::npos) << r.out;
    const std::string p = "tolvane: warning: " + s.path("P.CTL");
    EXPECT_EQ(r.err, p + ":1: no program byte has address 9001; the name is not used\n" + p +
                         ":2: no program byte has address 9002; the name is not used\n" + p +
                         ":3: no program byte has address 9003; the name is not used\n" + p +
                         ":4: no program byte has address 9004; the name is not used\n" + p +
                         ": 4 of 5 name lines fit no label of this program: the control file seems to belong to "
                         "another version of the program, so none of its names is used; after an edit, "
                         "tolvane-rebuild --write-ctl writes the control file of the new program\n");
    // Three that do not fit are a slip: the others are used.
    EXPECT_NE(withCtl("name 9001 n1\nname 9002 n2\nname 9003 n3\nname 0002 start\n", {"-f"}).out.find("start:\n"),
              std::string::npos);
}

TEST_F(annotated, aLineBehindTheProgramPartWarnsFromItsSizeOn) {
    // The program part has 21 bytes ($0015); behind it the Usgard file holds
    // its relocation trailer, which is no part of it. The same program as a
    // ZShell file, read with -n, has no trailer: both warn alike, and a shape
    // that runs past the program part ends with it.
    const std::string zshell = s.write("Z.85S", make85s(program()));
    struct row {
        const char* ctl;
        std::vector<std::string> warnings;  // by line
        const char* tail;                   // the final listing from the string on
    };
    const std::string nothing = "; the line does nothing";
    const row rows[] = {
        {"origin 9000/0014\norigin 9000/0015\norigin 9000/001A\n",
         {"2: offset 0015 lies behind the program part; the origin does nothing",
          "3: offset 001A lies behind the program part; the origin does nothing"},
         ".DB\t\"HI!!\"\n.ORG $9000\n\n.DB\t0\n\n.END\n"},
        {"code 0015\ndata 0016\nwords 0014 1\nbytes 0016 1\ntext 0019 2\n",
         {"1: no program byte has address 0015" + nothing, "2: no program byte has address 0016" + nothing,
          "3: words 0014 1 runs past the end of the program part", "4: no program byte has address 0016" + nothing,
          "5: no program byte has address 0019" + nothing},
         ".DB\t\"HI!!\"\n.DB\t0\n\n.END\n"},
        {"words 0011 3\n", {"1: words 0011 3 runs past the end of the program part"},
         ".DB\t72\n.DW\t$2149,$0021\n\n\n.END\n"},
    };
    for (const row& r : rows) {
        const std::string ctl = s.write("O.CTL", std::string(r.ctl));
        std::string warned;
        for (const std::string& w : r.warnings) warned += "tolvane: warning: " + ctl + ":" + w + "\n";
        for (const auto& [file, mode] : {std::pair{image, "-f"}, std::pair{zshell, "-n"}}) {
            SCOPED_TRACE(std::string(mode) + " " + r.ctl);
            std::ostringstream o, e;
            EXPECT_EQ(tolvane::run({file, table, "-h" + header, "-f", mode, "--ctl=" + ctl}, o, e), 0);
            EXPECT_EQ(e.str(), warned);
            const std::string out = o.str();
            const std::size_t at = std::min(out.find(".DB\t\"HI"), out.find(".DB\t72"));
            EXPECT_EQ(out.substr(std::min(at, out.size())), r.tail) << out;
        }
    }
}

TEST_F(annotated, aBadControlFileLeavesTheOutputFileUntouched) {
    const std::string out = s.write("OUT.ASM", std::string("keep"));
    const std::string header = s.write("H.H", std::string("CURSOR_ROW .equ $800C\n"));
    for (const char* ctl : {"name 0002 cursor_row\n", "code 0002\nname 0002 CALL_Z\n", "frob\n"}) {
        SCOPED_TRACE(ctl);
        std::ostringstream o, e;
        EXPECT_EQ(tolvane::run({image, table, "-h" + header, out, "--ctl=" + s.write("B.CTL", std::string(ctl))}, o, e),
                  STATUS_BAD_OPTION);
        EXPECT_EQ(readFile(out), "keep");
        EXPECT_NE(e.str().find("B.CTL:"), std::string::npos) << e.str();
    }
    std::ostringstream o, e;
    EXPECT_EQ(tolvane::run({image, table, out, "--ctl=" + s.path("MISSING.CTL")}, o, e), STATUS_BAD_OPTION);
    EXPECT_EQ(readFile(out), "keep");
    // The control file is never written over a file the run reads.
    EXPECT_EQ(tolvane::run({image, table, "--write-ctl=" + image}, o, e), STATUS_OUTPUT_IS_IMAGE);
    EXPECT_EQ(tolvane::run({image, table, out, "--write-ctl=" + out}, o, e), STATUS_OUTPUT_IS_IMAGE);
    EXPECT_EQ(readFile(out), "keep");
}

}  // namespace
}  // namespace tolvane::test
