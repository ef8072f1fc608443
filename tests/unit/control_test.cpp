// The control file reader and the long options.
#include "annotations/control.h"
#include "cli/longopts.h"
#include "support.h"

namespace tolvane::test {
namespace {

// Reads the text from memory. The name game.ctl is only a label for messages, which is why the
// expected refusals start with it although no such file is written.
control parse(const std::string& text) {
    std::istringstream in(text);
    return parseControl(in, "game.ctl");
}

// The message a text is refused with, or "" when it reads.
std::string refusal(const std::string& text) {
    // Only a failure is caught; any other exception passes through and fails the test. The status
    // and the toListing flag are checked here, so each refused text in the tables below is tested
    // for them without saying so.
    try {
        parse(text);
        return "";
    } catch (const failure& f) {
        EXPECT_EQ(f.status, STATUS_BAD_OPTION);
        EXPECT_FALSE(f.toListing);
        return f.what();
    }
}

TEST(controlFile, readsEveryDirectiveWithCommentsBlankLinesAndAnyCase) {
    const control c = parse(
        "# the demo\n"
        "\n"
        "code    009A              # as -c009A\r\n"
        "DATA    b4\n"
        "origin  9000/0005\n"
        "name    009A draw_menu\n"
        "comment 009A   Draws the menu,  one item a line   \n"
        "comment 009A\n"
        "\tnote  00a2 wait for a key\t# behind the text\n"
        "words   00B4 3\n"
        "bytes   00BA 7\n"
        "Text    00C1 13\n");
    // An assertion, because the checks below index c.lines up to 9. The text has 12 lines, but the
    // comment line and the blank line give no entry.
    ASSERT_EQ(c.lines.size(), 10u);
    const auto is = [&](std::size_t i, directive what, std::size_t line, word addr, unsigned count,
                        const std::string& text) {
        // The trace adds the entry's index to a failure message, since every call of is() fails at
        // the same source lines.
        SCOPED_TRACE(i);
        EXPECT_EQ(c.lines[i].what, what);
        EXPECT_EQ(c.lines[i].line, line);
        EXPECT_EQ(c.lines[i].addr, addr);
        EXPECT_EQ(c.lines[i].count, count);
        EXPECT_EQ(c.lines[i].text, text);
    };
    is(0, directive::code, 3, 0x9A, 0, "");
    is(1, directive::data, 4, 0xB4, 0, "");
    is(2, directive::origin, 5, 0x9000, 0, "");
    // is() does not compare the offset, so the second half of origin is checked apart: address
    // 9000 stands at offset 0005.
    EXPECT_EQ(c.lines[2].offset, 0x0005);
    is(3, directive::name, 6, 0x9A, 0, "draw_menu");
    // Blanks at the end are cut off, but the two blanks inside the text are kept.
    is(4, directive::comment, 7, 0x9A, 0, "Draws the menu,  one item a line");
    // A comment without a text is an entry of its own with an empty text, whereas a note without
    // one is refused.
    is(5, directive::comment, 8, 0x9A, 0, "");
    is(6, directive::note, 9, 0xA2, 0, "wait for a key");
    // The three shapes touch without overlapping: 3 words from 00B4 end at 00B9, 7 bytes from 00BA
    // end at 00C0, and the text starts at 00C1.
    is(7, directive::words, 10, 0xB4, 3, "");
    is(8, directive::bytes, 11, 0xBA, 7, "");
    is(9, directive::text, 12, 0xC1, 13, "");
}

TEST(controlFile, readsTheWordDirectivesTheEquatesAndTheModes) {
    const control c = parse(
        "OFFSET 06ba\n"
        "number 00C0   # a count\n"
        "equ    8173 health\n"
        "equ    8174 Lives\n"
        "name   8173 other      # a name of a label may share an equ's address\n"
        "Modes  -j --infer -n -s-7\n");
    // Six lines give five entries, because modes is not stored among the lines but in the fields
    // hasModes, modesLine and modes.
    ASSERT_EQ(c.lines.size(), 5u);
    EXPECT_EQ(c.lines[0].what, directive::offset);
    EXPECT_EQ(c.lines[0].addr, 0x06BA);
    EXPECT_EQ(c.lines[1].what, directive::number);
    EXPECT_EQ(c.lines[1].addr, 0x00C0);
    EXPECT_EQ(c.lines[2].what, directive::equ);
    EXPECT_EQ(c.lines[2].addr, 0x8173);
    EXPECT_EQ(c.lines[2].text, "health");
    EXPECT_EQ(c.lines[3].text, "Lives");
    EXPECT_TRUE(c.hasModes);
    EXPECT_EQ(c.modesLine, 6u);
    EXPECT_EQ(c.modes, (modeSet{true, true, true, -7}));
    // The modes were written as -j, --infer, -n, but they are put out in a fixed order, so the
    // text does not depend on how the user arranged them.
    EXPECT_EQ(modesText(c.modes), "-n --infer -j -s-7");
    EXPECT_EQ(modesText(modeSet{}), "");
    // A bare modes line is valid and gives the default set. Whether such a line was present at all
    // is told by hasModes, not by the values.
    EXPECT_EQ(parse("modes\n").modes, modeSet{});
    EXPECT_FALSE(parse("code 9A\n").hasModes);
    // An equ name is a name of the file: the header and the shell keep theirs.
    symtab sym;
    // The header gives HEALTH the very address of the equ. The name is refused all the same, so an
    // equal value is no excuse for a clash that differs only in case.
    std::istringstream h("HEALTH = $8173\n");
    readheaderFrom(sym, h);
    try {
        checkNamesAgainstHeader(parse("equ 8173 health\n"), sym, ti85());
        // Without this line the test would pass when nothing is thrown, because the check in the
        // catch block would never run.
        ADD_FAILURE() << "not refused";
    } catch (const failure& f) {
        EXPECT_STREQ(f.what(), "tolvane: game.ctl:1: the name health is the header symbol HEALTH\n");
    }
}

TEST(controlFile, malformedLinesAreRefusedWithFileLineAndWhatIsWrong) {
    // Each message starts with the line that is refused, which for a clash is the later one.
    // Examples: words FFFF 1 needs two bytes and its second would lie at 10000; words 00B4 3 ends
    // at 00B9, so bytes at 00B9 overlap; text 00C0 4 is hit from below, as words 00BE 2 end at
    // 00C1. Addresses compare as numbers, so 9a repeats 009A, while names compare without regard
    // to case.
    const std::pair<const char*, const char*> cases[] = {
        {"frob 0010\n", "1: unknown directive 'frob'; the directives are code, data, origin, name, comment, note, "
                        "words, bytes, text, offset, number, equ and modes"},
        {"\n\ncode\n", "3: code needs an address of up to four hexadecimal digits; found nothing"},
        {"code 00G1\n", "1: code needs an address of up to four hexadecimal digits; found '00G1'"},
        {"data 12345\n", "1: data needs an address of up to four hexadecimal digits; found '12345'"},
        {"code $009A\n", "1: code needs an address of up to four hexadecimal digits; found '$009A'"},
        {"code 009A 00A2\n", "1: code takes nothing behind 009A; found '00A2'"},
        {"origin 9000\n", "1: origin needs XXXX/YYYY, two hexadecimal numbers of up to four digits; found '9000'"},
        {"origin 9000/\n", "1: origin needs XXXX/YYYY, two hexadecimal numbers of up to four digits; found '9000/'"},
        {"origin 9000/0005 x\n", "1: origin takes nothing behind 9000/0005; found 'x'"},
        {"name 009A\n", "1: name needs a name behind 009A"},
        {"name 009A draw menu\n", "1: name takes one name behind the address; found 'draw menu'"},
        {"name 009A 2nd\n", "1: '2nd' is no TASM name: a letter or '_' first, then letters, digits and '_'"},
        {"name 009A draw-menu\n", "1: 'draw-menu' is no TASM name: a letter or '_' first, then letters, digits and '_'"},
        {"name 009A draw.menu\n", "1: 'draw.menu' is no TASM name: a letter or '_' first, then letters, digits and '_'"},
        {"name 009A hl\n", "1: 'hl' is a register or condition name, so it cannot name a label"},
        {"name 009A NC\n", "1: 'NC' is a register or condition name, so it cannot name a label"},
        {"name 009A program_end\n", "1: 'program_end' names the end of the program, so it cannot name a label"},
        {"name 009A a234567890123456789012345678901234\n",
         "1: the name a234567890123456789012345678901234 is longer than 32 characters"},
        {"name 009A draw\nname 00A2 Draw\n", "2: the name Draw is given on line 1 already"},
        {"name 009A draw\nname 9a other\n", "2: 009A is named on line 1 already"},
        {"note 00A2\n", "1: note needs a text behind 00A2"},
        {"note 00A2 one\nnote a2 two\n", "2: 00A2 has a note on line 1 already"},
        {"words 00B4\n", "1: words needs a count from 1 to 65536 behind 00B4; found nothing"},
        {"bytes 00B4 0\n", "1: bytes needs a count from 1 to 65536 behind 00B4; found '0'"},
        {"text 00B4 -3\n", "1: text needs a count from 1 to 65536 behind 00B4; found '-3'"},
        {"bytes 00B4 3 4\n", "1: bytes needs a count from 1 to 65536 behind 00B4; found '3 4'"},
        {"words FFFF 1\n", "1: words FFFF 1 runs past address FFFF"},
        {"words 00B4 3\nbytes 00B9 2\n", "2: bytes at 00B9 overlaps words at 00B4 on line 1"},
        {"text 00C0 4\nwords 00BE 2\n", "2: words at 00BE overlaps text at 00C0 on line 1"},
        {"comment 0010 a\x01 b\n", "1: the line holds a control character; only printable text and tabs are read"},
        {"note 0010 a\x7F b\n", "1: the line holds a control character; only printable text and tabs are read"},
        {"offset 00B4 3\n", "1: offset takes nothing behind 00B4; found '3'"},
        {"number\n", "1: number needs an address of up to four hexadecimal digits; found nothing"},
        {"offset 00B4\nnumber b4\n", "2: the word at 00B4 is settled on line 1 already"},
        {"number 00B4\nnumber 00B4\n", "2: the word at 00B4 is settled on line 1 already"},
        {"equ 8173\n", "1: equ needs a name behind 8173"},
        {"equ 8173 my health\n", "1: equ takes one name behind the address; found 'my health'"},
        {"equ 8173 1up\n", "1: '1up' is no TASM name: a letter or '_' first, then letters, digits and '_'"},
        {"equ 8173 IX\n", "1: 'IX' is a register or condition name, so it cannot name a label"},
        {"equ health 8173\n", "1: equ needs an address of up to four hexadecimal digits; found 'health'"},
        {"name 009A health\nequ 8173 Health\n", "2: the name Health is given on line 1 already"},
        {"equ 8173 health\nequ 8173 lives\n", "2: 8173 has an equ on line 1 already"},
        {"modes -n -x\n", "1: modes takes -n, --infer, -j and -sDDD; found '-x'"},
        {"modes -s\n", "1: modes takes -n, --infer, -j and -sDDD; found '-s'"},
        {"modes -s5x\n", "1: modes takes -n, --infer, -j and -sDDD; found '-s5x'"},
        {"modes\nmodes -n\n", "2: the modes are given on line 1 already"},
    };
    for (const auto& [text, message] : cases) {
        // The trace shows the refused text, since all cases of the table share one comparison.
        SCOPED_TRACE(text);
        EXPECT_EQ(refusal(text), std::string("tolvane: game.ctl:") + message + "\n");
    }
    // Neighbours that do read: shapes that touch, one name and several comments at one address.
    EXPECT_EQ(refusal("words 00B4 3\nbytes 00BA 2\ntext FFFF 1\ncomment 9A a\ncomment 9A b\nname 9A _x9\n"), "");
    // The count 65536 is the largest allowed and fits from address 0000, where the last byte is
    // FFFF. So neither the count nor the range is refused, only the overlap.
    EXPECT_EQ(refusal("words 00B4 3\nbytes 0 65536\n"), "tolvane: game.ctl:2: bytes at 0000 overlaps words at 00B4 on line 1\n");
}

// parseControl sees nothing but the control file, so clashes with the header and the shell need
// this second check, which can run only after the header has been read into the symbol table.
TEST(controlFile, aNameThatTheHeaderOrTheShellUsesIsRefusedWhateverItsCase) {
    symtab sym;
    std::istringstream h("SCREEN = $FC00\n");
    readheaderFrom(sym, h);
    // A name that is used nowhere else has to pass first; otherwise a check that refuses
    // everything would satisfy the cases below.
    EXPECT_NO_THROW(checkNamesAgainstHeader(parse("name 009A clear\n"), sym, ti85()));
    // One case or more for each source of names: header symbols, shell macros and ROM calls. The
    // message gives the name as the user wrote it and then as its source spells it.
    const std::pair<const char*, const char*> cases[] = {
        {"code 9A\nname 009A screen\n", "2: the name screen is the header symbol SCREEN"},
        {"name 009A Call_z\n", "1: the name Call_z is the shell macro CALL_Z"},
        {"name 009A ROM_CALL\n", "1: the name ROM_CALL is the shell macro ROM_CALL"},
        {"name 009A d_zt_str\n", "1: the name d_zt_str is the ROM call name D_ZT_STR"},
        {"name 009A find_pixel\n", "1: the name find_pixel is the ROM call name FIND_PIXEL"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            // parse() stands inside the try block too, but a refusal by it would carry another
            // message and fail the comparison below.
            checkNamesAgainstHeader(parse(text), sym, ti85());
            ADD_FAILURE() << "not refused";
        } catch (const failure& f) {
            EXPECT_EQ(f.status, STATUS_BAD_OPTION);
            EXPECT_EQ(std::string(f.what()), std::string("tolvane: game.ctl:") + message + "\n");
        }
    }
}

TEST(longOptions, aValueFollowsTheEqualsSignOrTheOptionIsRefused) {
    // A value is required for --ctl and --write-ctl and forbidden for --xref. An equals sign with
    // nothing behind it gets its own message, as the user did know the form but named no file.
    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"G.85S", "--ctl", "G.CTL"},
         "tolvane: option --ctl takes its file behind '=', as in --ctl=FILE (a separate argument would be taken "
         "as the output file)\n"},
        {{"G.85S", "-f", "--write-ctl", "G.CTL"},
         "tolvane: option --write-ctl takes its file behind '=', as in --write-ctl=FILE (a separate argument "
         "would be taken as the output file)\n"},
        {{"G.85S", "--ctl="}, "tolvane: option --ctl= names no file; write --ctl=FILE\n"},
        {{"G.85S", "--xref=yes"}, "tolvane: option --xref takes no value; write --xref\n"},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(message);
        // A new object for each case, so nothing set before one refusal carries over to the next.
        options opt;
        try {
            readLongOptions(args, opt);
            ADD_FAILURE() << "not refused";
        } catch (const failure& f) {
            EXPECT_EQ(f.status, STATUS_BAD_OPTION);
            EXPECT_STREQ(f.what(), message);
        }
    }
    options opt;
    // The first --ctl is in the place of the image name and is therefore not read as an option.
    // --other and --ctlx are passed over without a refusal: a long option has to match as a whole,
    // not just by its beginning.
    readLongOptions({"--ctl", "--ctl=A.CTL", "--write-ctl=B.CTL", "--xref", "--other", "--ctlx"}, opt);
    EXPECT_TRUE(opt.hasCtl && opt.hasWriteCtl && opt.xref);
    EXPECT_EQ(opt.ctlFile, "A.CTL");
    EXPECT_EQ(opt.writeCtlFile, "B.CTL");
}

// "--ctl FILE" would take FILE as the output file and empty it: the slip is
// refused before the image is opened, and FILE keeps its text.
TEST(longOptions, aValueAsASeparateArgumentLeavesThatFileUntouched) {
    scratch s;
    // The smallest program that serves here: an empty title closed by its zero, then RET, with an
    // empty relocation list.
    const std::string image = s.write("GAME.85S", make85s({0, 0xC9}, std::vector<word>{}));
    const std::string ctl = s.write("GAME.CTL", std::string("code 0001\n"));
    for (const char* option : {"--ctl", "--write-ctl"}) {
        std::ostringstream out, err;
        // The image and the table are sound, so the slip is the only reason for the run to stop.
        EXPECT_EQ(run({image, option, ctl, "-t" + s.write("T.TAB", std::string(smallTable()))}, out, err),
                  STATUS_BAD_OPTION);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find(std::string(option) + "=FILE"), std::string::npos) << err.str();
        // The unchanged text is what matters: the file is still whole after a run that had its
        // name in the place of an output file.
        EXPECT_EQ(readFile(ctl), "code 0001\n");
    }
    // Even when the image is missing, the slip is what is reported.
    std::ostringstream out, err;
    // A missing image alone would be reported as such. The option's status here shows that the
    // long options are read before the image is looked for.
    EXPECT_EQ(run({s.path("NONE.85S"), "--ctl", ctl}, out, err), STATUS_BAD_OPTION);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tolvane::test
