// The command line: usage text, statuses, where messages land, option order.
#include "support.h"

namespace tolvane::test {
namespace {

// A program: a title, a zero, then MAIN: LD HL,DATA (relocated) / RET, and data.
bytes sampleProgram() { return {'T', 0, 0x21, 0x06, 0x00, 0xC9, 'H', 'I', '!', '!', 0}; }

// GoogleTest builds a new fixture object for each TEST_F, so every test here works on its own
// image and table. The member order matters: image and table are initialized by writing files
// through s, so s has to be declared above them.
struct cli : ::testing::Test {
    scratch s;
    // The relocation list holds offset 3, the low byte of the LD HL operand. The word there is
    // 0006, the offset of the 'H' where the data starts.
    std::string image = s.write("GAME.85S", make85s(sampleProgram(), std::vector<word>{3}));
    // Holds the whole option, letter included, so tests can pass it as an argument as it stands;
    // the bare path is table.substr(2).
    std::string table = "-t" + s.write("T.TAB", std::string(smallTable()));
};

TEST(usage, isWrittenWithStatusZeroWhenNoArgumentIsGiven) {
    const result r = runTool({});
    EXPECT_EQ(r.status, 0);
    // The text is compared whole, tabs and blank lines included, so a new or reworded option has
    // to be entered here too.
    EXPECT_EQ(r.out,
              "Tolvane, the TI-85/Usgard disassembler, version 1.0 by the Tolvane developers.\n"
              "\nUsage: TOLVANE sourcefile.85s [outputfile.asm] [options]\n"
              "Options:\n"
              " -tTablefile\t-> use Tablefile instead of .\\TASM80.TAB\n"
              " -hHeaderfile\t-> read Headerfile instead of .\\USGARD.H\n"
              " -oXXXX/YYYY\t-> assume and write .ORG $XXXX at file position $YYYY\n"
              " -cXXXX\t\t-> assume code block at $XXXX\n"
              " -dXXXX\t\t-> assume data block at $XXXX\n"
              " -f\t\t-> output in final format (omit positions, don't disasm data)\n"
              " -l\t\t-> produce lowercase instructions\n"
              " -sDDD\t\t-> assume header file symbols span DDD bytes forward (def. 50)\n"
              " -n\t\t-> no relocation, liberal labeling (ZShell mode)\n"
              " -a\t\t-> print addresses on label lines\n"
              " -j\t\t-> don't regard JP *:s as endind a code block (jump table mode)\n"
              "\nBest results are achieved by running the disassembly first with no\n"
              "options (except perhaps -n), checking the output, then running it again\n"
              "with -f and necessary -c and -d block declarations.\n"
              "\nNote: declare all -o statements in order and before any\n"
              "-c/-d statements, or false results may appear.\n");
    EXPECT_EQ(r.err, "");
}

// The table option is valid, so only the image can be the cause. OUT.ASM must not exist
// afterwards, which requires the image to be opened before the output file; the reverse order
// would leave an empty listing behind.
TEST_F(cli, missingImageGivesStatusTwoOnStandardOutputAndCreatesNoOutputFile) {
    const result r = runTool({s.path("NONE.85S"), s.path("OUT.ASM"), table});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Source file not found.\n");
    EXPECT_FALSE(std::filesystem::exists(s.path("OUT.ASM")));
}

// The first argument is the image name by position, whatever it looks like. Here -f is looked up
// as a file, and the real image is only a further argument.
TEST_F(cli, anOptionWrittenFirstIsTakenAsTheImageName) {
    const result r = runTool({"-f", image, table});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Source file not found.\n");
}

// Unlike a missing image, a missing table is reported through the listing, so the message becomes
// the text of OUT.ASM and standard output stays empty. The existence of the output file therefore
// proves nothing; the status has to be checked.
TEST_F(cli, missingTableMessageLandsInTheOutputFile) {
    const result r = runTool({image, s.path("OUT.ASM"), "-t" + s.path("NO.TAB")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(s.path("OUT.ASM")), "Table file not found.\n");
    // Without an output file it goes to standard output.
    EXPECT_EQ(runTool({image, "-t" + s.path("NO.TAB")}).out, "Table file not found.\n");
    // A directory is no table either.
    const result dir = runTool({image, "-t" + s.dir.string()});
    // Some systems let a directory be opened like a file and fail only when it is read, so a
    // successful open is not enough to accept a table.
    EXPECT_EQ(dir.status, 1);
    EXPECT_EQ(dir.out, "Table file not found.\n");
}

TEST_F(cli, aFileOptionWithNothingBehindItsLetterIsRefusedBeforeAnyFileIsTouched) {
    // "-t MY.TAB" would make MY.TAB the output file and overwrite the table.
    const std::string tab = s.write("MY.TAB", std::string(smallTable()));
    // The letters work in either case, so the slip has to be caught in both, and the message
    // repeats the letter as it was typed.
    for (const std::string letter : {"-t", "-h", "-T", "-H"}) {
        const result r = runTool({image, letter, tab});
        EXPECT_EQ(r.status, 3) << letter;
        EXPECT_EQ(r.out, "") << letter;
        // letter[1] selects the kind of file the message names. The brackets show the two
        // arguments joined, -t directly followed by the path of MY.TAB, which is the form that
        // works.
        EXPECT_EQ(r.err, "tolvane: option " + letter + " needs the " +
                             (letter[1] == 't' || letter[1] == 'T' ? "instruction table" : "header file") +
                             "'s name directly behind the letter: " + letter + "FILE, with no blank (" + letter +
                             tab + "); nothing done\n");
        // Status and message would look the same if the slip were noticed after the output file
        // had been opened, so the table's content is compared as well.
        EXPECT_EQ(readFile(tab), smallTable()) << letter;
    }
    // At the end of the line there is no file name to show.
    const result r = runTool({image, s.path("OUT.ASM"), table, "-h"});
    // The slip is the last argument, behind a valid output name and table, yet OUT.ASM must not
    // appear: the whole line is checked before a file is created.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "tolvane: option -h needs the header file's name directly behind the letter: -hFILE, with no "
                     "blank; nothing done\n");
    EXPECT_FALSE(std::filesystem::exists(s.path("OUT.ASM")));
    // The image's name is never an option, and -t with its value is fine.
    EXPECT_EQ(runTool({image, table, "-hMY.H"}).status, 0);
}

// A later output name replaces an earlier one. A.ASM must not even be created, so the output file
// may be opened only when all arguments have been read.
TEST_F(cli, theLastOfSeveralOutputNamesIsUsed) {
    const result r = runTool({image, s.path("A.ASM"), s.path("B.ASM"), table});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(std::filesystem::exists(s.path("A.ASM")));
    // The first 20 characters are the complete include line: 8 for #include, a blank, 10 for the
    // quoted name and the line end.
    EXPECT_EQ(readFile(s.path("B.ASM")).substr(0, 20), "#include \"USGARD.H\"\n");
}

TEST_F(cli, letterCaseSurplusCharactersUnknownLettersAndLoneDashes) {
    const std::string expected = runTool({image, table, "-f", "-l"}).out;
    // Proves that the reference run really produced lowercase output. Without this the comparisons
    // below could all succeed on empty or equally wrong listings.
    ASSERT_NE(expected.find(".db\t"), std::string::npos);
    const std::string tableUpper = "-T" + table.substr(2);
    EXPECT_EQ(runTool({image, tableUpper, "-F", "-L"}).out, expected);
    // Only the first letter counts, so -final acts as -f and -lower as -l, while -x and -q17 are
    // ignored. The lone dash is not an output name either, or the listing would not be on standard
    // output.
    EXPECT_EQ(runTool({image, table, "-final", "-lower", "-x", "-", "-q17"}).out, expected);
    // Options act in argument order wherever the output name stands.
    runTool({image, "-f", s.path("O1.ASM"), "-l", table});
    runTool({image, s.path("O2.ASM"), "-l", "-f", table});
    EXPECT_EQ(readFile(s.path("O1.ASM")), expected);
    EXPECT_EQ(readFile(s.path("O2.ASM")), expected);
}

// The value is read as strtol reads it: leading blanks are skipped, a sign is taken, reading stops
// at the first other character, and no digits give 0, not the default of 50. A number too large
// for an int is held at INT_MAX.
TEST(options, symbolSpanReadsLikeTheCLibrary) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"-s", 0}, {"-s-5", -5}, {"-s 12", 12}, {"-s7x", 7}, {"-sx", 0}, {"-s+3", 3}, {"-s99999999999", INT_MAX}};
    for (const auto& [arg, span] : cases) {
        loaded l = load(make85s(sampleProgram()), {arg});
        EXPECT_EQ(l.d->opt.symbolspan, span) << arg;
    }
}

// Both options write the kind of the same label and neither has priority, so their order decides.
// Address 0012 lies inside the 0x20 program bytes, and 12 reads as the same address as 0012.
TEST(options, declarationsStoreTheirKindDirectlyAndTheLastOneWins) {
    bytes program(0x20, 1);
    loaded a = load(make85s(program), {"-n", "-c0012", "-d0012"});
    EXPECT_EQ(a.d->img.labels[0x12].kind, LABEL_DATA);
    loaded b = load(make85s(program), {"-n", "-d0012", "-c12"});
    EXPECT_EQ(b.d->img.labels[0x12].kind, LABEL_JUMP);
    // The letters read in either case: -C declares code as -c does.
    loaded c = load(make85s(program), {"-n", "-D0012", "-C0012"});
    EXPECT_EQ(c.d->img.labels[0x12].kind, LABEL_JUMP);
}

TEST(options, declarationsUseTheAddressMapInForceWhenTheyAreRead) {
    bytes program(0x10, 1);
    // When -c0005 is read, addresses still equal offsets, so it marks offset 5. The -o behind it
    // puts address 0000 at offset 4, which changes that label's address to 5 - 4 = 1 but leaves
    // the mark where it is.
    loaded a = load(make85s(program), {"-n", "-c0005", "-o0000/0004"});
    EXPECT_EQ(a.d->img.labels[5].kind, LABEL_JUMP);
    EXPECT_EQ(a.d->img.labels[5].addr, 1);
    EXPECT_EQ(a.d->img.labels[9].kind, LABEL_NONE);
    // With the map set first, address 0005 belongs to offset 4 + 5 = 9, so the same declaration
    // now marks another byte.
    loaded b = load(make85s(program), {"-n", "-o0000/0004", "-c0005"});
    EXPECT_EQ(b.d->img.labels[5].kind, LABEL_NONE);
    EXPECT_EQ(b.d->img.labels[9].kind, LABEL_JUMP);
    // An address that no offset carries declares nothing.
    loaded c = load(make85s(program), {"-n", "-c4000", "-d0010"});
    // The program covers 0000 to 000F, so 4000 is far outside and 0010 is the first address behind
    // the end.
    for (const label& l : c.d->img.labels) EXPECT_EQ(l.kind, LABEL_NONE);
}

TEST_F(cli, valuesThatDoNotReadUnderTheirPatternAreRefused) {
    // The cases cover a missing value, digits that are not hexadecimal, either half of the -o pair
    // missing, and a wrong separator.
    for (const std::string arg : {"-o", "-oZZ", "-o1234", "-o12/", "-o/12", "-o12-34", "-c", "-cXYZ", "-d", "-dG"}) {
        const result r = runTool({image, table, arg, s.path("OUT.ASM")});
        EXPECT_EQ(r.status, 3) << arg;
        EXPECT_EQ(r.out, "") << arg;
        EXPECT_NE(r.err.find("option " + arg + " does not read as"), std::string::npos) << r.err;
        // Exactly one line end means that one refusal is reported, with no second message behind
        // it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(s.path("OUT.ASM"))) << arg;
    }
    // What reads under the pattern is taken, surplus characters and all.
    for (const std::string arg : {"-o4000/10", "-ofFfF/0000xyz", "-c12", "-dabcd", "-c 12"})
        EXPECT_EQ(runTool({image, table, arg}).status, 0) << arg;
}

TEST_F(cli, theImageIsNeverOverwrittenByTheListing) {
    const std::string before = readFile(image);
    // Both links lead to the same file under another name. Comparing path strings would miss them,
    // so the check has to compare the files themselves.
    std::filesystem::create_hard_link(image, s.path("LINK.85S"));
    std::filesystem::create_symlink(image, s.path("SYM.85S"));
    const std::string relative = std::filesystem::relative(image).string();
    for (const std::string& out : {image, s.path("LINK.85S"), s.path("SYM.85S"), relative, s.path("./GAME.85S")}) {
        const result r = runTool({image, out, table});
        EXPECT_EQ(r.status, 6) << out;
        EXPECT_NE(r.err.find("is the image file itself"), std::string::npos);
        EXPECT_EQ(readFile(image), before);
    }
}

TEST_F(cli, theListingIsNeverWrittenOverTheControlFileItReads) {
    const std::string ctl = s.write("MY.CTL", std::string("# notes\nname 0002 start\n"));
    std::filesystem::create_hard_link(ctl, s.path("LINK.CTL"));
    for (const std::string& out : {ctl, s.path("LINK.CTL")}) {
        const result r = runTool({image, out, table, "--ctl=" + ctl});
        EXPECT_EQ(r.status, 6) << out;
        // The message names the output as it was typed, so for the hard link it shows LINK.CTL and
        // not the name given with --ctl.
        EXPECT_EQ(r.err, "tolvane: output file " + out + " is the control file read with --ctl itself; nothing "
                                                          "written\n");
        EXPECT_EQ(readFile(ctl), "# notes\nname 0002 start\n");
    }
    // Another output file is fine, and so is writing the control file back.
    EXPECT_EQ(runTool({image, s.path("OUT.ASM"), table, "--ctl=" + ctl}).status, 0);
    // This run stands last because --write-ctl may replace the text that the checks above compare.
    EXPECT_EQ(runTool({image, table, "--ctl=" + ctl, "--write-ctl=" + ctl}).status, 0);
}

TEST_F(cli, outputThatCannotBeOpenedOrWrittenIsAFailure) {
    std::filesystem::create_directories(s.path("DIR"));
    // The directory and the missing parent fail on opening. /dev/full opens normally and fails
    // when data is written, so a check made only after the open would report success.
    for (const std::string& out : {s.path("DIR"), s.path("MISSING/OUT.ASM"), std::string("/dev/full")}) {
        const result r = runTool({image, out, table});
        EXPECT_EQ(r.status, 7) << out;
        EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
    }
}

TEST_F(cli, badImagesAndTrailersAreRefusedBeforeTheOutputIsTouched) {
    const std::string shortImage = s.write("SHORT.85S", bytes(56, 0));
    result r = runTool({shortImage, s.path("OUT.ASM"), table});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("too short"), std::string::npos);
    // A ZShell program read as a Usgard one: its "trailer" is program bytes.
    bytes file = make85s(sampleProgram());
    // The last two bytes of the file are its checksum, so size - 3 is the last program byte, where
    // the relocation count is read.
    file[file.size() - 3] = 0x05;  // count 5 ...
    file[file.size() - 5] = 0x10;  // ... and a positive displacement
    const std::string zshell = s.write("Z.85S", file);
    r = runTool({zshell, s.path("OUT.ASM"), table});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find("use -n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(s.path("OUT.ASM")));
    // With -n no relocation table is read, so the same bytes pass. This run creates OUT.ASM and
    // must follow the check that it does not exist.
    EXPECT_EQ(runTool({zshell, s.path("OUT.ASM"), table, "-n"}).status, 0);
}

TEST_F(cli, aMissingHeaderIsNoFailure) {
    const result r = runTool({image, table, "-h" + s.path("NONE.H")});
    EXPECT_EQ(r.status, 0);
    // The header name goes into the include line as given, path and all, whether or not the file
    // could be read.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "#include \"" + s.path("NONE.H") + "\"");
}

}  // namespace
}  // namespace tolvane::test
