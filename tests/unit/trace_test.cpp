// The trace of a run: the reader's refusals, the written form, the merge,
// the digest check, and what --trace adds to --infer, on whole listings of
// small programs.
#include "program/trace.h"

#include "support.h"

namespace tolvane::test {
namespace {

const std::string HEAD = "tolvane-trace 1\nprogram 16 0123456789abcdef\nshell zshell\n";

std::string parseError(const std::string& text) {
    std::istringstream in(text);
    try {
        parseTrace(in, "t.trace");
    } catch (const failure& f) {
        EXPECT_EQ(f.status, STATUS_BAD_OPTION) << text;
        return f.what();
    }
    return "";
}

TEST(traceReader, aDamagedLineIsNamedByFileAndLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "1: not a tolvane trace: it holds no 'tolvane-trace 1' line"},
        {"# only a comment\n", "1: not a tolvane trace: it holds no 'tolvane-trace 1' line"},
        {"modes --infer\n", "1: not a tolvane trace: its first line must read 'tolvane-trace 1'; found 'modes --infer'"},
        {"tolvane-trace 2\n", "1: trace version 2; this tolvane reads version 1"},
        {"tolvane-trace one\n", "1: tolvane-trace needs the version number; found 'one'"},
        {"tolvane-trace 1\n", "1: the trace ends without its program line"},
        {"tolvane-trace 1\nprogram 16 0123456789abcdef\n", "2: the trace ends without its shell line"},
        {"tolvane-trace 1\nprogram 16 0123\nshell zshell\n",
         "2: program needs the length of the program part in bytes and its digest of 16 hexadecimal digits; found "
         "'16 0123'"},
        {"tolvane-trace 1\nprogram 65537 0123456789abcdef\n",
         "2: program needs the length of the program part in bytes and its digest of 16 hexadecimal digits; found "
         "'65537 0123456789abcdef'"},
        {"tolvane-trace 1\nbytes 0000 x\n", "2: the program line must come before the bytes lines"},
        {"tolvane-trace 1\nprogram 16 0123456789abcdef\nbytes 0000 x\n",
         "3: the shell line must come before the bytes lines"},
        {HEAD + "shell usgard\n", "4: the shell is given on line 3 already"},
        {"tolvane-trace 1\nprogram 16 0123456789abcdef\nshell ti83\n", "3: shell needs usgard or zshell; found 'ti83'"},
        {HEAD + "program 16 0123456789abcdef\n", "4: the program is given on line 2 already"},
        {HEAD + "tolvane-trace 1\n", "4: the trace began on an earlier line already"},
        {HEAD + "code 0005\n",
         "4: unknown line 'code'; a trace holds tolvane-trace, program, shell, run, bytes, offset, target and changed "
         "lines"},
        {HEAD + "run\n", "4: run needs the run's number; found nothing"},
        {HEAD + "run 1 LOAD\n", "4: run takes KEY=VALUE fields behind its number; found 'LOAD'"},
        {HEAD + "bytes 0000\n", "4: bytes needs an offset or a range XXXX-YYYY and the flags; found '0000'"},
        {HEAD + "bytes 00G0 x\n", "4: bytes needs offsets of four hexadecimal digits; found '00G0'"},
        {HEAD + "bytes 000 x\n", "4: bytes needs offsets of four hexadecimal digits; found '000'"},
        {HEAD + "bytes 0005-0003 x\n", "4: the range 0005-0003 ends before it begins"},
        {HEAD + "bytes 0005-0010 x\n", "4: offset 0010 lies behind the program part, which has 16 bytes"},
        {HEAD + "bytes 0000 ox\n", "4: bytes needs flags, some of x, o, r and w in that order; found 'ox'"},
        {HEAD + "bytes 0000 xx\n", "4: bytes needs flags, some of x, o, r and w in that order; found 'xx'"},
        {HEAD + "bytes 0000 e\n", "4: bytes needs flags, some of x, o, r and w in that order; found 'e'"},
        {HEAD + "bytes 0002-0004 x\nbytes 0004 r\n",
         "5: the range 0004 does not lie behind the one on line 4; bytes lines are ascending and do not overlap"},
        {HEAD + "bytes 0004 x\nbytes 0002 r\n",
         "5: the range 0002 does not lie behind the one on line 4; bytes lines are ascending and do not overlap"},
        {HEAD + "offset 0004 USED\n", "4: offset needs 'XXXX USED XXXX[,XXXX...]'; found '0004 USED'"},
        {HEAD + "offset 0004 BY 0001\n", "4: offset needs 'XXXX USED XXXX[,XXXX...]'; found '0004 BY 0001'"},
        {HEAD + "offset 000F USED 0001\n", "4: the word at 000F lies behind the program part, which has 16 bytes"},
        {HEAD + "offset 0004 USED 0001,\n", "4: offset needs offsets of four hexadecimal digits; found ''"},
        {HEAD + "offset 0004 USED 0001,0020\n", "4: offset 0020 lies behind the program part, which has 16 bytes"},
        {HEAD + "target 0004 TO 0001,0002\n", "4: target needs 'XXXX TO YYYY'; found '0004 TO 0001,0002'"},
        {HEAD + "target 0004 0001\n", "4: target needs 'XXXX TO YYYY'; found '0004 0001'"},
        {HEAD + "changed 0010 BY 0001\n", "4: offset 0010 lies behind the program part, which has 16 bytes"},
        {HEAD + "changed 0004 BY 0001 0002\n",
         "4: changed needs 'XXXX BY XXXX[,XXXX...]'; found '0004 BY 0001 0002'"},
        {HEAD + "bytes 0000 x\x01\n", "4: the line holds a control character; a trace is plain text"},
    };
    for (const auto& [text, what] : cases) EXPECT_EQ(parseError(text), "tolvane: t.trace:" + what + "\n") << text;
}

// Comments, blank lines, either case of hexadecimal digits; the facts come
// out ascending and without repeats, and the written form reads back.
const std::string SAMPLE = "# a run of T\n"
                           "tolvane-trace 1   # the format\n"
                           "\n"
                           "program 16 0123456789ABCDEF\n"
                           "shell usgard\n"
                           "run 1 LOAD=9D95 STEPS=812 END=returned\n"
                           "bytes 0002-0004 xo\n"
                           "bytes 0005 xorw\n"
                           "bytes 000a-000F r\n"
                           "offset 000C USED 0005,0003,0005\n"
                           "offset 0008 USED 0002\n"
                           "target 000A TO 0003\n"
                           "changed 0004 BY 0002\n"
                           "changed 0003 BY 0005,0002\n";

const std::string SAMPLE_WRITTEN = "tolvane-trace 1\n"
                                   "program 16 0123456789abcdef\n"
                                   "shell usgard\n"
                                   "run 1 LOAD=9D95 STEPS=812 END=returned\n"
                                   "bytes 0002-0004 xo\n"
                                   "bytes 0005 xorw\n"
                                   "bytes 000A-000F r\n"
                                   "offset 0008 USED 0002\n"
                                   "offset 000C USED 0003,0005\n"
                                   "target 000A TO 0003\n"
                                   "changed 0003 BY 0002,0005\n"
                                   "changed 0004 BY 0002\n";

runTrace parsed(const std::string& text, const std::string& file = "t.trace") {
    std::istringstream in(text);
    return parseTrace(in, file);
}

TEST(traceReader, readsTheFactsAndWritesThemBack) {
    const runTrace t = parsed(SAMPLE);
    EXPECT_EQ(t.length, 16u);
    EXPECT_EQ(t.digest, 0x0123456789abcdefull);
    EXPECT_FALSE(t.zshell);
    EXPECT_EQ(t.flagsAt(1), 0);
    EXPECT_EQ(t.flagsAt(2), TRACE_EXECUTED | TRACE_OPERAND);
    EXPECT_EQ(t.flagsAt(5), TRACE_EXECUTED | TRACE_OPERAND | TRACE_READ | TRACE_WRITTEN);
    EXPECT_EQ(t.flagsAt(15), TRACE_READ);
    EXPECT_EQ(t.offsets, (std::vector<traceFact>{{8, 2}, {12, 3}, {12, 5}}));
    EXPECT_EQ(writeTrace(t), SAMPLE_WRITTEN);
    EXPECT_EQ(writeTrace(parsed(writeTrace(t))), SAMPLE_WRITTEN);
}

TEST(traceReader, aTraceReadsWholeWhateverItsLengthInBlocks) {
    // The reader takes 16 KiB at a time: the last byte alone in a block of its
    // own, or closing a full one, is read as any other (a comment in front makes
    // the length; the last line has no line end, so its last digit is that byte).
    const std::string body = SAMPLE.substr(0, SAMPLE.size() - 1);
    for (const std::size_t total : {std::size_t(16383), std::size_t(16384), std::size_t(16385), std::size_t(32769)}) {
        SCOPED_TRACE(total);
        std::string text = "#";
        text.append(total - body.size() - 2, '-');
        text += "\n";
        text += body;
        ASSERT_EQ(text.size(), total);
        EXPECT_EQ(writeTrace(parsed(text)), SAMPLE_WRITTEN);
    }
}

TEST(traceReader, aLineOfManyWordsIsReadWhole) {
    // More words than a line's first few, which the reader keeps apart.
    EXPECT_EQ(parseError(HEAD + "run 1 A=1 B=2 C=3 D=4 E=5 F=6 G=7\nbytes 0000 x y z w v u t\n"),
              "tolvane: t.trace:5: bytes needs an offset or a range XXXX-YYYY and the flags; found "
              "'0000 x y z w v u t'\n");
}

TEST(traceReader, aWordJumpedThroughToTwoPlacesIsWrittenAsTwoTargetLines) {
    // a target line holds one landing: the word at 000A landed at 0003 and at 0005
    const std::string text = HEAD + "target 000A TO 0005\ntarget 000A TO 0003\n";
    EXPECT_EQ(writeTrace(parsed(text)), HEAD + "target 000A TO 0003\ntarget 000A TO 0005\n");
}

TEST(traceReader, tracesOfOneProgramMerge) {
    runTrace all;
    mergeTrace(all, parsed(SAMPLE, "a.trace"));
    mergeTrace(all, parsed("tolvane-trace 1\nprogram 16 0123456789abcdef\nshell usgard\n"
                           "run 2 LOAD=A000 END=budget\nbytes 0000 r\nbytes 0004-0006 w\n"
                           "offset 000C USED 0004\ntarget 000A TO 0003\nchanged 0001 BY 0002\n",
                           "b.trace"));
    EXPECT_EQ(all.files, (std::vector<std::string>{"a.trace", "b.trace"}));
    EXPECT_EQ(writeTrace(all), "tolvane-trace 1\n"
                               "program 16 0123456789abcdef\n"
                               "shell usgard\n"
                               "run 1 LOAD=9D95 STEPS=812 END=returned\n"
                               "run 2 LOAD=A000 END=budget\n"
                               "bytes 0000 r\n"
                               "bytes 0002-0003 xo\n"
                               "bytes 0004 xow\n"
                               "bytes 0005 xorw\n"
                               "bytes 0006 w\n"
                               "bytes 000A-000F r\n"
                               "offset 0008 USED 0002\n"
                               "offset 000C USED 0003,0004,0005\n"
                               "target 000A TO 0003\n"
                               "changed 0001 BY 0002\n"
                               "changed 0003 BY 0002,0005\n"
                               "changed 0004 BY 0002\n");
}

TEST(traceReader, theDigestIsFnv1aOfTheProgramPart) {
    EXPECT_EQ(programDigest(nullptr, 0), 0xcbf29ce484222325ull);
    const byte a[] = {'a'};
    EXPECT_EQ(programDigest(a, 1), 0xaf63dc4c8601ec8cull);  // the published value of FNV-1a 64 for "a"
    const byte foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    EXPECT_EQ(programDigest(foobar, 6), 0x85944171f73967e8ull);
}

// ---- what the evidence adds to --infer ----

std::string table() {
    return std::string(smallTable()) +
           "LD HL,(*) 2A 3 NOP 1\n"
           "LD DE,(*) 5BED 4 NOP 1\n"
           "ADD HL,DE 19 1 NOP 1\n"
           "LD (*),A 32 3 NOP 1\n"
           "LD A,L 7D 1 NOP 1\n"
           "LD A,H 7C 1 NOP 1\n";
}
const std::string header = "PROGRAM_ADDR\t.equ\t$8C3C\n";

// The listing of `file` with --infer and the trace whose lines behind its
// head are `body`; the warnings in `warnings`.
std::string withTrace(const bytes& file, std::vector<std::string> args, std::size_t length, const std::string& body,
                      std::string* warnings = nullptr) {
    args.push_back("--infer");
    loaded l = load(file, args, table(), header);
    const bool zshell = !l.d->opt.reloc;
    l.d->trace = parsed("tolvane-trace 1\nprogram " + std::to_string(length) + " 0000000000000000\nshell " +
                        (zshell ? "zshell" : "usgard") + "\n" + body);
    std::ostringstream out, warn;
    analyse(*l.d, l.rt, nullptr, warn);
    writeListing(*l.d, out);
    if (warnings) *warnings = warn.str();
    return out.str();
}

// A ZShell program that keeps an offset in RAM, stored there a byte at a
// time (which the offset flow does not follow), and jumps to it later:
// 0: "E",0   2: LD HL,$0016 / LD A,L / LD ($8000),A / LD A,H / LD ($8001),A
// 13: LD HL,(PROGRAM_ADDR) / LD DE,($8000) / ADD HL,DE / JP (HL)
// 22: INC A / RET, reached only through the sum   24: "X"
// The run's trace also says (for the note) that LD A,L changed the operand
// of the first store.
const bytes keptInRam = {'E', 0, 0x21, 0x16, 0, 0x7D, 0x32, 0, 0x80, 0x7C, 0x32, 1, 0x80,
                         0x2A, 0x3C, 0x8C, 0xED, 0x5B, 0, 0x80, 0x19, 0xE9, 0x3C, 0xC9, 'X'};
const std::string keptInRamRun = "bytes 0002 x\nbytes 0003-0004 o\nbytes 0005-0006 x\nbytes 0007 ow\n"
                                 "bytes 0008 o\nbytes 0009-000A x\nbytes 000B-000C o\nbytes 000D x\n"
                                 "bytes 000E-000F o\nbytes 0010 x\nbytes 0011-0013 o\nbytes 0014-0017 x\n"
                                 "offset 0003 USED 0014,0015\nchanged 0007 BY 0005\n";

TEST(traceEvidence, executedCodeIsTracedAndAWordAddedToTheBaseIsAnOffset) {
    const bytes file = make85s(keptInRam);
    const std::string alone = listingOf(file, {"-n", "--infer", "-f"}, table(), header);
    EXPECT_EQ(alone.substr(alone.find("MAIN:")),
              "MAIN:\n\tLD\tHL,$0016\n\tLD\tA,L\n\tLD\t($8000),A\n\tLD\tA,H\n\tLD\t($8001),A\n"
              "\tLD\tHL,(PROGRAM_ADDR)\n\tLD\tDE,($8000)\n\tADD\tHL,DE\n\tJP\t(HL)\n\n.DB\t60,201,88\n\n.END\n");
    std::string warnings;
    EXPECT_EQ(withTrace(file, {"-n", "-f"}, keptInRam.size(), keptInRamRun, &warnings),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t69,0\n"
              "\nMAIN:\n\tLD\tHL,MAIN_0\n\tLD\tA,L\n\tLD\t($8000),A\t; changed at run time by MAIN+3\n"
              "\tLD\tA,H\n\tLD\t($8001),A\n"
              "\tLD\tHL,(PROGRAM_ADDR)\n\tLD\tDE,($8000)\n\tADD\tHL,DE\n\tJP\t(HL)\n"
              "MAIN_0:\n\tINC\tA\n\tRET\t\n\n.DB\t88\n\n.END\n");
    EXPECT_EQ(warnings, "");
    // Without --infer the trace does nothing.
    loaded l = load(file, {"-n", "-f"}, table(), header);
    l.d->trace = parsed("tolvane-trace 1\nprogram 25 0000000000000000\nshell zshell\n" + keptInRamRun);
    std::ostringstream out;
    disassemble(*l.d, l.rt, out);
    EXPECT_EQ(out.str(), listingOf(file, {"-n", "-f"}, table(), header));
}

TEST(traceEvidence, aDeclarationOfDataStandsAgainstARun) {
    std::string warnings;
    const std::string listing =
        withTrace(make85s(keptInRam), {"-n", "-f", "-d0016"}, keptInRam.size(), keptInRamRun, &warnings);
    EXPECT_EQ(listing.substr(listing.find("\tJP\t(HL)")), "\tJP\t(HL)\n\nDATA_0:\n.DB\t60,201,88\n\n.END\n");
    EXPECT_EQ(warnings, "tolvane: warning: option -d0016: 0016 is declared data, but a run executed it\n");
    // Inside the declared stretch, not at its first byte: the same.
    const std::string second =
        withTrace(make85s(keptInRam), {"-n", "-f", "-d0016"}, keptInRam.size(), "bytes 0017 x\n", &warnings);
    EXPECT_EQ(second.substr(second.find("\tJP\t(HL)")), "\tJP\t(HL)\n\nDATA_0:\n.DB\t60,201,88\n\n.END\n");
    EXPECT_EQ(warnings, "tolvane: warning: option -d0016: 0017 is declared data, but a run executed it\n");
}

TEST(traceEvidence, evidenceThatDoesNotFitAddsNothing) {
    // A word outside the program, a word inside an instruction that is no
    // operand, a word that runs past the end, a changed byte without a
    // writer in the program: the listing of --infer alone.
    const bytes file = make85s(keptInRam);
    EXPECT_EQ(withTrace(file, {"-n", "-f"}, keptInRam.size(),
                        "offset 0007 USED 0014\noffset 0004 USED 0014\noffset 0017 USED 0014\n"),
              listingOf(file, {"-n", "-f", "--infer"}, table(), header));
}

// An Usgard program that loads a handler's address in one routine and
// jumps to it in another, the handler beginning with a NOP:
// 0: "T",0   2: LD HL,(&vector) / CALL &go / RET   9: go: JP (HL)
// 10: NOP / INC A / RET   13: vector: .DW &handler   15: .DW $0011 (an offset)   17: "AB",0
const bytes jumpedThrough = {'T', 0, 0x2A, 13, 0, 0xCD, 9, 0, 0xC9, 0xE9, 0, 0x3C, 0xC9, 10, 0, 17, 0, 'A', 'B', 0};
const std::vector<word> jumpedThroughRelocs = {3, 6, 13};

TEST(traceEvidence, theLandingOfARelocatedWordIsCodeAndAWordWithoutAnEntryIsAnOffset) {
    const bytes file = make85s(jumpedThrough, jumpedThroughRelocs);
    const std::string alone = listingOf(file, {"--infer", "-f"}, table(), header);
    EXPECT_EQ(alone.substr(alone.find("PROC_1:")),
              "PROC_1:\n\tJP\t(HL)\n\nDATA_0:\n.DB\t0,60,201\n\nDATA_1:\n.DW\t&DATA_0\n.DB\t17,0,65,66,0\n\n.END\n");
    EXPECT_EQ(withTrace(file, {"-f"}, jumpedThrough.size(), "offset 000F USED 0009\ntarget 000D TO 000A\n"),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t84,0\n"
              "\nMAIN:\n\tLD\tHL,(&DATA_0)\n\tCALL\t&PROC_1\n\tRET\t\n"
              "\n;******\nPROC_1:\n\tJP\t(HL)\nP1_0:\n\tNOP\t\n\tINC\tA\n\tRET\t\n"
              "\nDATA_0:\n.DW\t&P1_0,DATA_1\t; offset\n\nDATA_1:\n.DB\t65,66,0\n\n.END\n");
}

}  // namespace
}  // namespace tolvane::test
