// What a first run tells its user: --help and --version, the files named in
// the classic failures, and the warnings, which change neither the listing
// nor the exit status.
#include "support.h"

#include <functional>

#include "cli/longopts.h"
#include "cli/preflight.h"

namespace tolvane::test {
namespace {

bytes program() { return {'T', 0, 0x21, 0x06, 0x00, 0xC9, 'H', 'I', 0}; }

struct messages : ::testing::Test {
    scratch s;
    std::string usgard = s.write("GAME.85S", make85s(program(), std::vector<word>{3}));
    std::string zshell = s.write("ZS.85S", make85s(program()));
    std::string table = "-t" + s.write("T.TAB", std::string(smallTable()));
};

TEST_F(messages, helpAndVersionAloneAnswerOnStandardOutput) {
    std::ostringstream usageText;
    usage(usageText);
    longOptionsHelp(usageText);
    const result help = runTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usageText.str());
    EXPECT_EQ(help.err, "");
    const result version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, versionLine());
    EXPECT_EQ(version.out.rfind("tolvane ", 0), 0u);
    EXPECT_EQ(version.err, "");
    // Not alone: an image name like any other.
    EXPECT_EQ(runTool({"--help", table}).out, "Source file not found.\n");
    EXPECT_EQ(runTool({"--version", "x"}).status, 2);
}

TEST_F(messages, anImageNamedLikeTheRequestIsStillAnImage) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::copy_file(usgard, s.path("--help"));
    std::filesystem::current_path(s.dir);
    const result r = runTool({"--help"});
    std::filesystem::current_path(before);
    EXPECT_EQ(r.status, 1);  // read as an image; there is no table in that folder
    EXPECT_EQ(r.out, "Table file not found.\n");
}

TEST_F(messages, theClassicFailuresNameTheFileAndTheReasonOnTheErrorStream) {
    const std::string none = s.path("NONE.85S");
    result r = runTool({none, table});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Source file not found.\n");
    EXPECT_EQ(r.err, "tolvane: cannot open image file '" + none + "': No such file or directory\n");
    r = runTool({s.dir.string(), table});
    EXPECT_EQ(r.out, "Source file not found.\n");
    EXPECT_EQ(r.err, "tolvane: cannot open image file '" + s.dir.string() + "': Is a directory\n");
    // The table's message stays where the listing goes; the reason goes beside it.
    r = runTool({usgard, s.path("OUT.ASM"), "-t" + s.path("NO.TAB")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(s.path("OUT.ASM")), "Table file not found.\n");
    EXPECT_EQ(r.err, "tolvane: cannot open instruction table '" + s.path("NO.TAB") + "': No such file or directory\n");
}

// The same file with the marker byte 00, which says neither shell: its value
// moves to the byte behind it (the description length, which the tool does
// not read), so that the checksum, which a run with -n lists as program
// bytes, stays the same.
bytes withoutMarker(bytes file) {
    const std::size_t at = std::size_t(file[55] | file[56] << 8) + 62;
    file[at + 1] = uint8_t(file[at + 1] + file[at]);
    file[at] = 0;
    return file;
}

TEST_F(messages, warningsLeaveTheListingAndTheStatusAlone) {
    const std::string empty = s.write("EMPTY.TAB", std::string("title\n; no instruction here\n"));
    // One instruction line that no byte of the program matches: the listing of
    // the empty table, without its warning.
    const std::string unmatched = s.write("HALT.TAB", std::string("title\nHALT \"\" 76 1 NOP 1\n"));
    // The programs in files whose marker says neither shell.
    const std::string plainUsgard = s.write("PLAIN.85S", withoutMarker(make85s(program(), std::vector<word>{3})));
    const std::string plainZshell = s.write("PLAINZS.85S", withoutMarker(make85s(program())));
    const std::string noHeader = s.path("NO.H"), headerDir = s.path("H.DIR");
    std::filesystem::create_directory(headerDir);
    const std::string W = "tolvane: warning: ";
    struct warned {
        std::string image;
        std::vector<std::string> args;  // after the image
        std::string err;
        // The run with nothing to warn about that gives the same listing: its
        // image and arguments, after `quieten` (if any) has mended the files.
        std::string quietImage;
        std::vector<std::string> quietArgs;
        std::function<void()> quieten;
    };
    const auto emptyFileAt = [](const std::string& path) {
        return [path] {
            std::filesystem::remove_all(path);
            std::ofstream(path).flush();
        };
    };
    const std::vector<warned> cases = {
        {usgard, {table}, "", plainUsgard, {table}, {}},
        {zshell, {table, "-n"}, "", plainZshell, {table, "-n"}, {}},
        {zshell, {table},
         W + "the shell marker $FD says ZShell, but -n was not given: the end of the program is read as a "
             "relocation table\n",
         plainZshell, {table}, {}},
        {usgard, {table, "-N"},
         W + "the shell marker $F8 says Usgard, but -n was given: its relocation table is read as program bytes\n",
         plainUsgard, {table, "-N"}, {}},
        {usgard, {"-t" + empty},
         W + "the instruction table '" + empty + "' holds no instruction line: every byte is listed as data (;?Ins)\n",
         usgard, {"-t" + unmatched}, {}},
        {usgard, {table, "-h" + noHeader},
         W + "cannot open header file '" + noHeader + "': No such file or directory; going on without header symbols\n",
         usgard, {table, "-h" + noHeader}, emptyFileAt(noHeader)},
        {usgard, {table, "-h" + headerDir},
         W + "cannot open header file '" + headerDir + "': Is a directory; going on without header symbols\n", usgard,
         {table, "-h" + headerDir}, emptyFileAt(headerDir)},
        // A misspelt long option leaves its feature off, and says so.
        {usgard, {table, "--inferr"}, W + "unknown option '--inferr' ignored (did you mean --infer?)\n", usgard,
         {table}, {}},
        {zshell, {table, "--xrefs", "-n", "--control=x"},
         W + "unknown option '--xrefs' ignored (did you mean --xref?)\n" + W +
             "unknown option '--control=x' ignored (did you mean --ctl?)\n",
         zshell, {table, "-n"}, {}},
    };
    for (const warned& c : cases) {
        std::vector<std::string> args = {c.image};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.err.empty() ? args.back() : c.err);
        const result r = runTool(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        if (c.quieten) c.quieten();
        std::vector<std::string> quiet = {c.quietImage};
        quiet.insert(quiet.end(), c.quietArgs.begin(), c.quietArgs.end());
        const result q = runTool(quiet);
        ASSERT_EQ(q.err, "");
        EXPECT_EQ(q.status, 0);
        EXPECT_EQ(r.out, q.out);
    }
    // The listing of a table without instructions: every byte a ;?Ins line.
    const result none = runTool({usgard, "-t" + empty});
    EXPECT_NE(none.out.find(";?Ins"), std::string::npos);
}

TEST(longOptions, anUnknownNameIsWarnedAboutWithTheNearestKnownOne) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // One edit: a letter added, dropped, changed, two swapped; case ignored.
        {"--inferr", "infer"}, {"--infr", "infer"}, {"--infor", "infer"}, {"--ifner", "infer"},
        {"--INFER", "infer"}, {"--Xref", "xref"}, {"--ctrl", "ctl"}, {"--writectl", "write-ctl"},
        {"--verison", "version"}, {"--hlep", "help"},
        // Two edits only for names of five letters or more.
        {"--enfir", "infer"}, {"--write_ctl=a", "write-ctl"}, {"--xfre", ""}, {"--cttt", ""},
        // The letters of the one in order in the other, beginning alike.
        {"--control=x", "ctl"}, {"--xrefs", "xref"}, {"--inf", "infer"}, {"--wrctl=a", "write-ctl"},
        {"--write-control=a", "write-ctl"}, {"--ctlfile=a", "ctl"}, {"--tc", "trace"},
        {"--traces=a", "trace"}, {"--tarce=a", "trace"},
        // Nothing near.
        {"--foo", ""}, {"--", ""}, {"--=x", ""}, {"--x", ""}, {"--tq", ""}, {"---", ""}};
    for (const auto& [arg, near] : cases) {
        const std::vector<std::string> w = longOptionWarnings({"G.85S", "-f", arg, "OUT.ASM"});
        ASSERT_EQ(w.size(), 1u) << arg;
        EXPECT_EQ(w[0], "tolvane: warning: unknown option '" + arg + "' ignored" +
                            (near.empty() ? "" : " (did you mean --" + near + "?)") + "\n")
            << arg;
    }
    // Known options give none; the image's name is no option; known options
    // that do nothing say so; a name that could garble the terminal is escaped.
    EXPECT_TRUE(longOptionWarnings({"--inferr", "--infer", "--ctl=a", "--write-ctl=b", "--xref", "-x"}).empty());
    EXPECT_EQ(longOptionWarnings({"G.85S", "--infer=yes", "--help", "--version"}),
              (std::vector<std::string>{
                  "tolvane: warning: option '--infer=yes' ignored: --infer takes no value\n",
                  "tolvane: warning: option '--help' ignored: it works only as the only argument (tolvane --help)\n",
                  "tolvane: warning: option '--version' ignored: it works only as the only argument (tolvane "
                  "--version)\n"}));
    EXPECT_EQ(longOptionWarnings({"G.85S", "--in\x1b[2Jfer\\"}),
              std::vector<std::string>{"tolvane: warning: unknown option '--in\\x1B[2Jfer\\x5C' ignored (did you mean --infer?)\n"});
}

TEST_F(messages, anImageThatIsNoProgramFileSaysSoBeforeItsRefusal) {
    const std::string readme = s.write("README", std::string(300, 'x'));
    const result r = runTool({readme, table});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "tolvane: warning: no **TI85** signature: this is no TI-85 variable file\n");
    EXPECT_NE(r.err.find("tolvane: image is too short for its header"), std::string::npos);
}

}  // namespace
}  // namespace tolvane::test
