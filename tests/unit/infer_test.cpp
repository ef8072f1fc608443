// --infer: whole listings of small programs for each kind of evidence and
// each refusal.
#include "infer_support.h"

namespace tolvane::test {
namespace {

std::string table() { return inferTable(); }

const std::string& header = inferHeader;

std::string infer(const bytes& program, std::optional<std::vector<word>> relocs, std::vector<std::string> args) {
    args.push_back("--infer");
    return listingOf(make85s(program, relocs), args, table(), header);
}

// offset 0: "J",0   2: MAIN: LD HL,&table / LD A,(HL) / INC HL / LD H,(HL) / LD L,A / JP (HL)
// offset 10: RET (a handler of one instruction)   11: INC A / RET   13: table: .DW 10, 11
const bytes jumpTable = {'J', 0, 0x21, 13, 0, 0x7E, 0x23, 0x66, 0x6F, 0xE9, 0xC9, 0x3C, 0xC9, 10, 0, 11, 0};
const std::vector<word> jumpTableRelocs = {3, 13, 15};

// The end of the program is looked for in the stretch of code that reaches
// the last byte, decoded from that stretch's start: here LD A,205 at 6 ends
// with the program. Decoded from 0 instead, the data byte 06 at 5 would take
// the 3E as its operand and leave a CALL at 7 running past the end.
TEST(inferEnd, theLastStretchOfCodeIsDecodedFromItsOwnStart) {
    const bytes program = {'T', 0, 0xC9, 0, 0, 0x06, 0x3E, 0xCD};
    EXPECT_EQ(infer(program, std::nullopt, {"-n", "-f", "-c0006"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t84,0\n\nMAIN:\n\tRET\t\n\n.DB\t0,0,6\n"
              "\nMAIN_0:\n\tLD\tA,205\n\n\n.END\n");
}

TEST(inferTables, aTableReadByAnIndirectJumpHoldsCode) {
    EXPECT_EQ(infer(jumpTable, jumpTableRelocs, {"-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t74,0\n"
              "\nMAIN:\n\tLD\tHL,&DATA_0\n\tLD\tA,(HL)\n\tINC\tHL\n\tLD\tH,(HL)\n\tLD\tL,A\n\tJP\t(HL)\n"
              "\n;******\nPROC_1:\n\tRET\t\n"
              "\n;******\nPROC_2:\n\tINC\tA\n\tRET\t\n"
              "\nDATA_0:\n.DW\t&PROC_1,&PROC_2\n\n\n.END\n");
    // The same words in the default format, one to a line with value and position.
    const std::string inspection = infer(jumpTable, jumpTableRelocs, {});
    EXPECT_EQ(inspection.substr(inspection.find("\nDATA_0:")),
              "\nDATA_0:\n"
              ".DW &PROC_1\t\t;=$000A\t\t\t; @ $000D / $000D\n"
              ".DW &PROC_2\t\t;=$000B\t\t\t; @ $000F / $000F\n"
              "\n\n.END\n");
}

TEST(inferTables, aPushThenReturnDispatchHoldsCode) {
    // offset 2: MAIN: LD HL,&table / LD E,(HL) / INC HL / LD D,(HL) / PUSH DE / RET
    // offset 10: RET   11: table: .DW 10
    const bytes p = {'P', 0, 0x21, 11, 0, 0x5E, 0x23, 0x56, 0xD5, 0xC9, 0xC9, 10, 0};
    EXPECT_EQ(infer(p, std::vector<word>{3, 11}, {"-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t80,0\n"
              "\nMAIN:\n\tLD\tHL,&DATA_0\n\tLD\tE,(HL)\n\tINC\tHL\n\tLD\tD,(HL)\n\tPUSH\tDE\n\tRET\t\n"
              "\n;******\nPROC_1:\n\tRET\t\n"
              "\nDATA_0:\n.DW\t&PROC_1\n\n\n.END\n");
    // A PUSH taken back by a POP before the RET is no dispatch: the word
    // stays a data address (its single RET is too short to count as code).
    const bytes popped = {'P', 0, 0x21, 12, 0, 0x5E, 0x23, 0x56, 0xD5, 0xD1, 0xC9, 0xC9, 11, 0};
    EXPECT_EQ(infer(popped, std::vector<word>{3, 12}, {"-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t80,0\n"
              "\nMAIN:\n\tLD\tHL,&DATA_1\n\tLD\tE,(HL)\n\tINC\tHL\n\tLD\tD,(HL)\n\tPUSH\tDE\n\tPOP\tDE\n\tRET\t\n"
              "\nDATA_0:\n.DB\t201\n"
              "\nDATA_1:\n.DW\t&DATA_0\n\n\n.END\n");
}

TEST(inferTables, targetsThatDecodeAsCleanRunsAreCodeOnlyWhenAllOfThemDo) {
    // offset 2: MAIN: LD HL,&table / RET   6: INC A / INC A / RET   9: INC A / RET
    // offset 11: table: .DW 6, 9 (not read by any dispatch)
    const bytes p = {'C', 0, 0x21, 11, 0, 0xC9, 0x3C, 0x3C, 0xC9, 0x3C, 0xC9, 6, 0, 9, 0};
    EXPECT_EQ(infer(p, std::vector<word>{3, 11, 13}, {"-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t67,0\n"
              "\nMAIN:\n\tLD\tHL,&DATA_0\n\tRET\t\n"
              "\n;******\nPROC_1:\n\tINC\tA\n\tINC\tA\n\tRET\t\n"
              "\n;******\nPROC_2:\n\tINC\tA\n\tRET\t\n"
              "\nDATA_0:\n.DW\t&PROC_1,&PROC_2\n\n\n.END\n");
    // The second target is a lone RET, too short to be taken for code: the
    // whole table stays data, the first target too.
    bytes shortRun = p;
    shortRun[9] = 0xC9;
    EXPECT_EQ(infer(shortRun, std::vector<word>{3, 11, 13}, {"-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t67,0\n"
              "\nMAIN:\n\tLD\tHL,&DATA_2\n\tRET\t\n"
              "\nDATA_0:\n.DB\t60,60,201\n"
              "\nDATA_1:\n.DB\t201,201\n"
              "\nDATA_2:\n.DW\t&DATA_0,&DATA_1\n\n\n.END\n");
    // A relocation entry inside a run is fine on the word operand of an
    // instruction, both of its bytes (a data word until the run is traced).
    // offset 2: MAIN: LD HL,&table / RET   6: LD HL,&msg / RET   10: table: .DW 6   12: msg
    const bytes operand = {'C', 0, 0x21, 10, 0, 0xC9, 0x21, 12, 0, 0xC9, 6, 0, 'H', 'i', 0};
    EXPECT_EQ(infer(operand, std::vector<word>{3, 7, 10}, {"-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t67,0\n"
              "\nMAIN:\n\tLD\tHL,&DATA_0\n\tRET\t\n"
              "\n;******\nPROC_1:\n\tLD\tHL,&DATA_1\n\tRET\t\n"
              "\nDATA_0:\n.DW\t&PROC_1\n"
              "\nDATA_1:\n.DB\t72,105,0\n\n.END\n");
    // Anywhere else it is not: here on the RET of the run, the last program
    // byte, where it is no data word either (a word there would run into the
    // relocation trailer).
    // offset 2: MAIN: LD HL,&table / RET   6: table: .DW 8   8: INC A / RET (entry on the RET)
    const bytes last = {'C', 0, 0x21, 6, 0, 0xC9, 8, 0, 0x3C, 0xC9};
    EXPECT_EQ(infer(last, std::vector<word>{3, 6, 9}, {"-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t67,0\n"
              "\nMAIN:\n\tLD\tHL,&DATA_0\n\tRET\t\n"
              "\nDATA_0:\n.DW\t&DATA_1\n"
              "\nDATA_1:\n.DB\t60,201\n\n.END\n");
    // Bytes that match no instruction, a NOP, a run into a relocated word that
    // is no operand, or eight printable bytes in a row (text): never code.
    for (const bytes& run : {bytes{0x3C, 0x07, 0xC9}, bytes{0x3E, 0x80, 0x00, 0xC9}, bytes{0x3C, 0x3C, 0x3C},
                             bytes{0x3E, 0x80, '<', '<', '<', '<', '<', '<', '<', '<', 0xC9}}) {
        const word at = word(6 + run.size());
        bytes q = {'C', 0, 0x21, 6, 0, 0xC9};
        q.insert(q.end(), run.begin(), run.end());
        q.insert(q.end(), {6, 0, 0xC9});  // the word, which decodes as LD B,0, and a RET
        const std::string l = infer(q, std::vector<word>{3, at}, {"-f"});
        EXPECT_EQ(l.find("PROC_"), std::string::npos) << l;
        EXPECT_NE(l.find(".DW\t&DATA_0\n"), std::string::npos) << l;
    }
}

TEST(inferTables, stringsAndTablesOfStringPointersAreNeverCode) {
    // The dispatch of the first program, over a table of two string pointers;
    // a load of the second byte of the table's first word (in code declared
    // with -c) gives that byte an inner label of the word. Also under -l.
    // offset 2: LD HL,&table / LD A,(HL) / INC HL / LD H,(HL) / LD L,A / JP (HL)
    // offset 10: LD HL,&table+1 / RET   14: "OK",0   17: "BYE!",0   22: table: .DW 14, 17
    const bytes p = {'S', 0,   0x21, 22,  0,   0x7E, 0x23, 0x66, 0x6F, 0xE9, 0x21, 23, 0,  0xC9,
                     'O', 'K', 0,    'B', 'Y', 'E',  '!',  0,    14,   0,    17,   0};
    EXPECT_EQ(infer(p, std::vector<word>{3, 11, 22, 24}, {"-f", "-l", "-c000A"}),
              "#include \"usgard.h\"\n\n.org $0\n\n.db\t83,0\n"
              "\nMAIN:\n\tld\thl,&DATA_2\n\tld\ta,(hl)\n\tinc\thl\n\tld\th,(hl)\n\tld\tl,a\n\tjp\t(hl)\n"
              "MAIN_0:\n\tld\thl,&DATA_2+1\n\tret\t\n"
              "\nDATA_0:\n.db\t79,75,0\n"
              "\nDATA_1:\n.db\t\"BYE!\",0\n"
              "\nDATA_2:\n.dw\t&DATA_0,&DATA_1\n\n\n.end\n");
}

TEST(inferTables, aStringOfTwoCharactersMakesAStringTableAndOneDoesNot) {
    // The dispatch of the first program over a handler (RET) and a second
    // target that ends in a RET. "<<" and a zero is a string: neither target
    // is traced. One printable byte and a zero is no evidence ("<" and a
    // zero are INC A / NOP as well): the table is code.
    // offset 10: RET   11: the second target   then: table: .DW 10, 11
    const auto dispatch = [](const bytes& second) {
        bytes p = {'S', 0, 0x21, 0, 0, 0x7E, 0x23, 0x66, 0x6F, 0xE9, 0xC9};
        p.insert(p.end(), second.begin(), second.end());
        const word table = word(p.size());
        p[3] = byte(table);
        p.insert(p.end(), {10, 0, 11, 0});
        return infer(p, std::vector<word>{3, table, word(table + 2)}, {"-f"});
    };
    const std::string strings = dispatch({'<', '<', 0, 0xC9});
    EXPECT_EQ(strings.substr(strings.find("JP\t(HL)")),
              "JP\t(HL)\n\nDATA_0:\n.DB\t201\n\nDATA_1:\n.DB\t60,60,0,201\n\nDATA_2:\n.DW\t&DATA_0,&DATA_1\n\n\n.END\n");
    const std::string code = dispatch({'<', 0, 0xC9});
    EXPECT_EQ(code.substr(code.find("JP\t(HL)")),
              "JP\t(HL)\n\n;******\nPROC_1:\n\tRET\t\n\n;******\nPROC_2:\n\tINC\tA\n\tNOP\t\n\tRET\t\n"
              "\nDATA_0:\n.DW\t&PROC_1,&PROC_2\n\n\n.END\n");
}

TEST(inferTables, adjacentTablesSplitAtTheirLabels) {
    // offset 13: MAIN: LD HL,&strings / LD HL,&actions / LD A,(HL) / INC HL / LD H,(HL) / LD L,A / JP (HL)
    // offset 24: LD HL,&text / RET (its first bytes "! " and a zero are no string:
    // the relocated word shows an operand)   28: strings: .DW text
    // offset 30: actions: .DW 24   32: text: "Go!",0
    bytes p;
    for (char c : std::string("Menu tables!")) p.push_back(byte(c));
    p.insert(p.end(), {0,    0x21, 28,   0,    0x21, 30, 0, 0x7E, 0x23, 0x66, 0x6F, 0xE9, 0x21, 32, 0,
                       0xC9, 32,   0,    24,   0,    'G', 'o', '!', 0});
    EXPECT_EQ(infer(p, std::vector<word>{14, 17, 25, 28, 30}, {"-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t\"Menu tables!\",0\n"
              "\nMAIN:\n\tLD\tHL,&DATA_0\n\tLD\tHL,&DATA_1\n\tLD\tA,(HL)\n\tINC\tHL\n\tLD\tH,(HL)\n\tLD\tL,A\n"
              "\tJP\t(HL)\n"
              "\n;******\nPROC_1:\n\tLD\tHL,&DATA_2\n\tRET\t\n"
              "\nDATA_0:\n.DW\t&DATA_2\n"
              "\nDATA_1:\n.DW\t&PROC_1\n"
              "\nDATA_2:\n.DB\t71,111,33,0\n\n.END\n");
}

TEST(inferTables, codeThatWouldHideARelocationEntryIsTakenBack) {
    // The jump table's first target starts on a relocation entry: as code,
    // the entry would lie on an opcode byte, so the target stays a data word.
    bytes p = jumpTable;
    p.insert(p.begin() + 12, 0xC9);
    p[3] = 14;
    const std::string l = infer(p, std::vector<word>{3, 10, 14}, {"-f"});
    EXPECT_EQ(l.substr(l.find("JP\t(HL)")),
              "JP\t(HL)\n"
              "\nDATA_0:\n.DW\t&$3CC9\n.DB\t201,201\n"
              "\nDATA_1:\n.DW\t&DATA_0\n.DB\t11,0\n\n.END\n");
}

TEST(inferTables, aDeclarationWinsOverAnInference) {
    // -d on the first handler keeps it data; the second is still traced.
    EXPECT_EQ(infer(jumpTable, jumpTableRelocs, {"-f", "-d000A"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t74,0\n"
              "\nMAIN:\n\tLD\tHL,&DATA_1\n\tLD\tA,(HL)\n\tINC\tHL\n\tLD\tH,(HL)\n\tLD\tL,A\n\tJP\t(HL)\n"
              "\nDATA_0:\n.DB\t201\n"
              "\n;******\nPROC_1:\n\tINC\tA\n\tRET\t\n"
              "\nDATA_1:\n.DW\t&DATA_0,&PROC_1\n\n\n.END\n");
    // -d on the second byte of a word keeps its bytes data and the word whole:
    // the declared label becomes an inner label of the word.
    const std::string second = infer(jumpTable, jumpTableRelocs, {"-f", "-d000E"});
    EXPECT_NE(second.find("\nDATA_0:\n.DW\t&PROC_1,&PROC_2\n"), std::string::npos) << second;
    // -c on the target that the bytes alone do not show as code lets the
    // other target of its table be traced.
    const bytes p = {'C', 0, 0x21, 11, 0, 0xC9, 0x3C, 0x3C, 0xC9, 0xC9, 0xC9, 6, 0, 9, 0};
    EXPECT_EQ(infer(p, std::vector<word>{3, 11, 13}, {"-f", "-c0009"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t67,0\n"
              "\nMAIN:\n\tLD\tHL,&DATA_0\n\tRET\t\n"
              "\n;******\nPROC_1:\n\tINC\tA\n\tINC\tA\n\tRET\t\nP1_0:\n\tRET\t\n"
              "\n.DB\t201\n"
              "\nDATA_0:\n.DW\t&PROC_1,&P1_0\n\n\n.END\n");
}

TEST(inferTables, withoutTheOptionTheTableStaysBytes) {
    EXPECT_EQ(listingOf(make85s(jumpTable, jumpTableRelocs), {"-f"}, table(), header),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t74,0\n"
              "\nMAIN:\n\tLD\tHL,&DATA_0\n\tLD\tA,(HL)\n\tINC\tHL\n\tLD\tH,(HL)\n\tLD\tL,A\n\tJP\t(HL)\n"
              "\n.DB\t201,60,201\n"
              "\nDATA_0:\n.DB\t10,0,11,0\n\n.END\n");
}

// A ZShell program:
// offset 2: MAIN: LD BC,16 (a count) / LD DE,msg / CALL_(sub) / LD HL,msg2
// offset 16: loop: LD DE,(PROGRAM_ADDR) / ADD HL,DE / CALL $0020 (a fixed address) / JR NZ,loop / RET
// offset 27: sub: LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET   32: msg: "Hi",0   35: msg2: "Yo",0
const bytes zshell = {'Z',  0,    0x01, 16,   0,    0x11, 32,   0,    0xCD, 0x0F, 0x8C, 27,  0,
                      0x21, 35,   0,    0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xCD, 32,   0,    0x20, 0xF6,
                      0xC9, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 'H',  'i',  0,    'Y',  'o',  0};

TEST(inferZShell, offsetsAddedToTheBaseAreLabelsAndEverythingElseIsANumber) {
    EXPECT_EQ(infer(zshell, std::nullopt, {"-n", "-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t90,0\n"
              "\nMAIN:\n\tLD\tBC,$0010\n\tLD\tDE,DATA_0\n\tCALL_(PROC_1)\n\tLD\tHL,DATA_1\n"
              "MAIN_loop_0:\n\tLD\tDE,(PROGRAM_ADDR)\n\tADD\tHL,DE\n\tCALL\t$0020\n\tJR\tNZ,MAIN_loop_0\n\tRET\t\n"
              "\n;******\nPROC_1:\n\tLD\tHL,(PROGRAM_ADDR)\n\tADD\tHL,DE\n\tRET\t\n"
              "\nDATA_0:\n.DB\t72,105,0\n"
              "\nDATA_1:\n.DB\t89,111,0\n\n.END\n");
    // Without the option every word operand that is no header address is a
    // label, and the call to $0020 traces the string there as code.
    const std::string plain = listingOf(make85s(zshell), {"-n", "-f"}, table(), header);
    EXPECT_NE(plain.find("\tLD\tBC,MAIN_loop_0\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("\tCALL\tPROC_2\n"), std::string::npos) << plain;
}

TEST(inferZShell, procedureSummariesCarryTheOffsetThroughCallsAndJumps) {
    // offset 2: MAIN: LD DE,msg / CALL_(print) / RET   11: print: JUMP_(locate)
    // offset 16: locate: LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET   21: msg: 0
    const bytes p = {'Y',  0,    0x11, 21,   0,    0xCD, 0x0F, 0x8C, 11,   0,   0xC9,
                     0xCD, 0x27, 0x8C, 16,   0,    0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0};
    const std::string l = infer(p, std::nullopt, {"-n", "-f"});
    EXPECT_NE(l.find("\tLD\tDE,DATA_0\n"), std::string::npos) << l;
    // A value pushed before a call is still on the stack behind it.
    // offset 2: LD HL,msg / PUSH HL / ROM_CALL(CLEARLCD) / POP DE / LD HL,(PROGRAM_ADDR) /
    //    ADD HL,DE / RET   16: msg: 0
    const bytes q = {'Y', 0, 0x21, 16, 0, 0xE5, 0xCD, 0x09, 0x8C, 8, 0xD1, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0};
    const std::string m = infer(q, std::nullopt, {"-n", "-f"});
    EXPECT_NE(m.find("\tLD\tHL,DATA_0\n"), std::string::npos) << m;
    // Falling into a procedure passes the registers on, as a call does.
    // offset 2: MAIN: CALL_(p) / LD DE,msg   10: p: LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET   15: msg: 0
    const bytes fall = {'Y', 0, 0xCD, 0x0F, 0x8C, 10, 0, 0x11, 15, 0, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0};
    const std::string f = infer(fall, std::nullopt, {"-n", "-f"});
    EXPECT_NE(f.find("\tCALL_(PROC_1)\n\tLD\tDE,DATA_0\n"), std::string::npos) << f;
}

TEST(inferZShell, aShellCallForgetsTheRegistersAndAConditionalShellJumpKeepsThem) {
    // offset 2: MAIN: LD DE,one / CALL_(q) / LD HL,(PROGRAM_ADDR) / ADD HL,DE
    // offset 14: LD DE,two / JUMP_NZ(r) / LD HL,(PROGRAM_ADDR) / ADD HL,DE
    // offset 26: r: RET   27: q: RET   28: one: 0   29: two: 0
    const bytes p = {'W',  0,    0x11, 28,   0,    0xCD, 0x0F, 0x8C, 27,   0,    0x2A, 0x3C, 0x8C, 0x19, 0x11,
                     29,   0,    0xCD, 0x2A, 0x8C, 26,   0,    0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0xC9, 0,    0};
    const std::string l = infer(p, std::nullopt, {"-n", "-f"});
    EXPECT_EQ(l.substr(l.find("MAIN:")),
              "MAIN:\n\tLD\tDE,$001C\n\tCALL_(PROC_1)\n\tLD\tHL,(PROGRAM_ADDR)\n\tADD\tHL,DE\n"
              "\tLD\tDE,DATA_0\n\tJUMP_NZ(MAIN_0)\n\tLD\tHL,(PROGRAM_ADDR)\n\tADD\tHL,DE\n"
              "MAIN_0:\n\tRET\t\n\n;******\nPROC_1:\n\tRET\t\n\n.DB\t0\n\nDATA_0:\n.DB\t0\n\n.END\n");
}

TEST(inferZShell, theOffsetMayTravelThroughOtherPairsAndTheStack) {
    // offset 2: MAIN: LD HL,msg / EX DE,HL / LD H,D / LD L,E / PUSH HL /
    //    LD HL,(PROGRAM_ADDR) / POP DE / ADD HL,DE / RET   15: msg: 0
    const bytes p = {'X', 0, 0x21, 15, 0, 0xEB, 0x62, 0x6B, 0xE5, 0x2A, 0x3C, 0x8C, 0xD1, 0x19, 0xC9, 0};
    EXPECT_EQ(infer(p, std::nullopt, {"-n", "-f"}),
              "#include \"USGARD.H\"\n\n.ORG $0\n\n.DB\t88,0\n"
              "\nMAIN:\n\tLD\tHL,DATA_0\n\tEX\tDE,HL\n\tLD\tH,D\n\tLD\tL,E\n\tPUSH\tHL\n"
              "\tLD\tHL,(PROGRAM_ADDR)\n\tPOP\tDE\n\tADD\tHL,DE\n\tRET\t\n"
              "\nDATA_0:\n.DB\t0\n\n.END\n");
    // offset 2: MAIN: LD HL,msg / EX DE,HL / PUSH DE / LD IX,(PROGRAM_ADDR) / LD BC,msg /
    //    ADD IX,BC / RET   17: msg: 0
    // The first offset is never added to the base: a number. The second is.
    const bytes q = {'X', 0, 0x21, 17, 0, 0xEB, 0xD5, 0xDD, 0x2A, 0x3C, 0x8C, 0x01, 17, 0, 0xDD, 0x09, 0xC9, 0};
    const std::string l = infer(q, std::nullopt, {"-n", "-f"});
    EXPECT_NE(l.find("\tLD\tHL,$0011\n"), std::string::npos) << l;
    EXPECT_NE(l.find("\tLD\tBC,DATA_0\n"), std::string::npos) << l;
}

}  // namespace
}  // namespace tolvane::test
