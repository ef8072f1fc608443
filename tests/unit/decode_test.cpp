// Instruction text: operands, shell forms, relocation marks, lower case.
#include "support.h"

namespace tolvane::test {
namespace {

// The three symbols lie far enough apart that an address is within reach of at most one of them at
// the default span. The expected texts fix that span at 50: $8032 is written SYM+50, while $8033
// stays a number.
const char* header = "SYM = $8000\nVIDEO_MEM = $FC00\nA_VERY_LONG_SYMBOL_NAME_OF_32_CH = $9000\n";

// The length is the number of bytes the instruction takes, not the size of the case's program: C4
// 09 8C 00 has four bytes but decodes as a three-byte conditional call.
struct lineText {
    std::string text;
    std::uint32_t length;
};

// Built afresh for each text, so a test may change an option on the loaded disassembly between two
// calls and see the change in the next text.
textContext contextOf(const disassembly& d) { return {d.img, d.sym, d.opt.symbolspan, d.opt.lowercase}; }

// Decodes at the offset and formats the record into a local buffer. The formatter returns the end
// of what it wrote, and the string is cut there, so no terminating zero is relied on.
lineText textAt(loaded& l, std::size_t off) {
    const disassembly& d = *l.d;
    const decoded di = decode(d.tab, d.img, off);
    char buffer[TEXT_CAPACITY];
    const char* end = putInstructionText(buffer, contextOf(d), di);
    // A const char* like the end pointer: the string's range constructor needs both iterators to
    // be of one type.
    const char* begin = buffer;
    return {std::string(begin, end), di.length};
}

std::string wordText(const disassembly& d, word value) {
    char buffer[TEXT_CAPACITY];
    const char* end = putWordText(buffer, contextOf(d), value);
    return std::string(static_cast<const char*>(buffer), end);
}

// Decodes a lone instruction (ZShell mode, no labels).
lineText lone(const bytes& program, const std::vector<std::string>& args = {}) {
    // The -n goes first and the case's own options follow, so each lone program is read in ZShell
    // mode and its instruction can stand at offset 0 without a title before it.
    std::vector<std::string> all = {"-n"};
    all.insert(all.end(), args.begin(), args.end());
    loaded l = load(make85s(program), all, smallTable(), header);
    // The text is copied into a std::string, so the result outlives the loaded image, which goes
    // away on return.
    return textAt(l, 0);
}

// The index displacement is a signed byte: $FB is 251 - 256 = -5, $80 is -128, and 0 is left out
// altogether. A shell call takes its inline word as well: CD 0F 8C 00 80 calls $8C0F, and the
// $8000 behind it becomes the argument SYM, 3 + 2 = 5 bytes. The same entry called with a
// condition stays an ordinary CALL.
TEST(text, operandsOfEveryKind) {
    struct {
        bytes program;
        const char* text;
        std::uint32_t length;
    } cases[] = {
        {{0xDD, 0x7E, 0x00}, "LD\tA,(IX)", 3},
        {{0xDD, 0x7E, 0xFB}, "LD\tA,(IX-5)", 3},
        {{0xDD, 0x7E, 0x7F}, "LD\tA,(IX+127)", 3},
        {{0xDD, 0x7E, 0x80}, "LD\tA,(IX-128)", 3},
        {{0xDD, 0x36, 0xFE, 0xFF}, "LD\t(IX-2),255", 4},
        {{0xDD, 0xCB, 0x03, 0x6E}, "BIT\t5,(IX+3)", 4},
        {{0xDD, 0xCB, 0x00, 0x46}, "BIT\t0,(IX)", 4},
        {{0xDD, 0xCB, 0xFF, 0x06}, "RLC\t(IX-1)", 4},
        {{0xCB, 0x68}, "BIT\t5,B", 2},
        {{0xCB, 0xFF}, "SET\t7,A", 2},
        {{0x00}, "NOP\t", 1},
        {{0x3E, 0x00}, "LD\tA,0", 2},
        {{0x3E, 0xC8}, "LD\tA,200", 2},
        {{0x21, 0x00, 0x80}, "LD\tHL,SYM", 3},
        {{0x21, 0x32, 0x80}, "LD\tHL,SYM+50", 3},
        {{0x21, 0x33, 0x80}, "LD\tHL,$8033", 3},
        {{0x21, 0xFF, 0x7F}, "LD\tHL,$7FFF", 3},
        {{0x21, 0x05, 0x90}, "LD\tHL,A_VERY_LONG_SYMBOL_NAME_OF_32_CH+5", 3},
        {{0xED, 0x4B, 0x10, 0xFC}, "LD\tBC,(VIDEO_MEM+16)", 4},
        {{0xCD, 0x0F, 0x8C, 0x00, 0x80}, "CALL_(SYM)", 5},
        {{0xCD, 0x36, 0x8C, 0x34, 0x12}, "JUMP_NC($1234)", 5},
        {{0xCD, 0xC8, 0x8C, 0x05, 0x90}, "RCALL_(A_VERY_LONG_SYMBOL_NAME_OF_32_CH+5)", 5},
        {{0xCD, 0x09, 0x8C, 0x00}, "ROM_CALL(TX_CHARPUT)", 4},
        {{0xCD, 0x09, 0x8C, 0x0D}, "ROM_CALL(BUSY_ON)", 4},
        {{0xCD, 0x09, 0x8C, 0x0E}, "ROM_CALL($0E)", 4},  // the first number without a name
        {{0xCD, 0x09, 0x8C, 0x80}, "ROM_CALL(FIND_PIXEL)", 4},
        {{0xCD, 0x09, 0x8C, 0x14}, "ROM_CALL($14)", 4},
        {{0xC4, 0x09, 0x8C, 0x00}, "CALL\tNZ,$8C09", 3},
        {{0xC4, 0x0C, 0x8C, 0x00}, "CALL\tNZ,$8C0C", 3},
        {{0xCD, 0x0D, 0x8C, 0x00}, "CALL\t$8C0D", 3},
        {{0xED, 0x00}, ".DB\t$ED\t;?Ins", 1},
        {{0xDD}, ".DB\t$DD\t;?Ins", 1},
        {{0x21, 0x34}, "LD\tHL,$0034", 3},  // the byte behind the program part (the pad byte 0)
    };
    for (const auto& c : cases) {
        const lineText r = lone(c.program);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.length, c.length) << c.text;
    }
}

TEST(text, wordOperands) {
    // Sixteen zero bytes only give the image offsets to hang labels on. No tracing runs, so the
    // labels set below are the only ones the texts can draw on.
    loaded l = load(make85s(bytes(16, 0)), {"-n"}, smallTable(), header);
    l.d->img.labels[3].kind = LABEL_JUMP;
    setLabelName(l.d->img, 3, "MAIN_0");
    setLabelName(l.d->img, 4, "UNUSED");  // a name without a kind is never written
    const std::vector<std::pair<word, std::string>> cases = {
        {0x0003, "MAIN_0"},     {0x0004, "$0004"},        {0x8000, "SYM"},   {0x8032, "SYM+50"},
        {0x8033, "$8033"},      {0x7FFF, "$7FFF"},        {0xFC00, "VIDEO_MEM"}, {0xFC33, "$FC33"},
        {0x9001, "A_VERY_LONG_SYMBOL_NAME_OF_32_CH+1"}};
    for (const auto& [arg, text] : cases) EXPECT_EQ(wordText(*l.d, arg), text) << std::hex << arg;
    // $FFFF - $FC00 is 1023, so the highest address is reached with exactly the widened span, and
    // the limit itself still counts as inside.
    l.d->opt.symbolspan = 1023;
    EXPECT_EQ(wordText(*l.d, 0xFFFF), "VIDEO_MEM+1023");
}

// Mnemonics, registers and the whole .DB line of an unmatched byte go to lower case, its hex
// digits included. Symbol names, shell macros and ROM call names keep their case, since lowering
// them would name something else to a case-sensitive assembler.
TEST(text, lowerCaseLeavesOperandTextsAlone) {
    struct {
        bytes program;
        const char* text;
    } cases[] = {
        {{0x21, 0x33, 0x80}, "ld\thl,$8033"},
        {{0x21, 0x01, 0x80}, "ld\thl,SYM+1"},
        {{0xDD, 0x7E, 0xFB}, "ld\ta,(ix-5)"},
        {{0xCD, 0x0F, 0x8C, 0x00, 0x80}, "CALL_(SYM)"},
        {{0xCD, 0x09, 0x8C, 0x0B}, "ROM_CALL(D_ZT_STR)"},
        {{0xED, 0x00}, ".db\t$ed\t;?ins"},
        {{0xC9}, "ret\t"},
    };
    for (const auto& c : cases) EXPECT_EQ(lone(c.program, {"-l"}).text, c.text);
}

TEST(text, labelsRelocationMarksAndRelativeTargets) {
    // offset 0: "X",0   2: MAIN: LD HL,DATA (relocated)  5: LD BC,$0009 (not relocated)
    // offset 8: JR NZ,8 (to itself)  10: CALL NZ,PROC (relocated)  13: RET  14: PROC: RET  15: data
    const bytes program = {'X', 0, 0x21, 0x0F, 0x00, 0x01, 0x09, 0x00, 0x20, 0xFE,
                           0xC4, 0x0E, 0x00, 0xC9, 0xC9, 0x55};
    // The relocation entries are offsets of operand words, not of instructions: 3 is the word of
    // the LD HL at 2, and 11 that of the CALL at 10. The word at 6 has no entry, so LD BC gets no
    // & mark.
    loaded l = load(make85s(program, std::vector<word>{3, 11}));
    applyRelocations(l.d->img, l.rt);
    traceCode(*l.d);
    findInnerLabels(*l.d);
    // Naming comes last because it is given nothing but the image: it can work only from the label
    // kinds the passes before it left there.
    nameLabels(l.d->img);
    EXPECT_EQ(textAt(l, 2).text, "LD\tHL,&DATA_0");
    EXPECT_EQ(textAt(l, 5).text, "LD\tBC,$0009");  // a kind-less address is no label
    EXPECT_EQ(textAt(l, 8).text, "JR\tNZ,MAIN_loop_0");
    EXPECT_EQ(textAt(l, 10).text, "CALL\tNZ,&PROC_1");
    // A relocated one-byte operand is marked too.
    loaded b = load(make85s({'X', 0, 0x3E, 0x05, 0xC9}, std::vector<word>{3}));
    applyRelocations(b.d->img, b.rt);
    // The mark depends on an entry at the operand's first byte, here offset 3, and not on the
    // operand being a word or an address with a label.
    EXPECT_EQ(textAt(b, 2).text, "LD\tA,&5");
    // Under an address map the relative target is reckoned from the mapped address.
    loaded m = load(make85s(program, std::vector<word>{3, 11}), {"-o4000/0000"});
    // Labels are indexed by program offset even under a map. The jump's target is $4008, from
    // $4000 + 8 + 2 - 2, and it has to be brought back to index 8 to find HERE.
    m.d->img.labels[8].kind = LABEL_LOOP;
    setLabelName(m.d->img, 8, "HERE");
    EXPECT_EQ(textAt(m, 8).text, "JR\tNZ,HERE");
    // The name stays in place and only the kind is cleared, which is enough to turn the target
    // back into a number.
    m.d->img.labels[8].kind = LABEL_NONE;
    EXPECT_EQ(textAt(m, 8).text, "JR\tNZ,$4008");
}

// The decoded record of one instruction of every class, of an unmatched byte
// and of every shell form.
struct recordCase {
    const char* what;
    bytes program;
    const char* mnem;   // nullptr: an unmatched byte
    const char* macro;  // nullptr: no shell form
    byte length, cls, operandBytes;
    // The operand is the instruction's own, low byte first. The inline value is what a shell form
    // or ROM call reads from behind the CALL, and is 0 otherwise.
    word operand, inlineValue;
    // The opcode byte that holds the bit number in its bits 3 to 5: $68 is 01 101 000, bit 5. In
    // the four-byte form it is also the high byte of the operand, as in $6E03, whose low byte is
    // the displacement.
    byte bitByte;
    // Tells which value the target was taken from. With NONE the target is 0 and means nothing, so
    // it must not be read as address 0.
    targetFrom from;
    word target;
    byte targetKind;
    // True where control cannot go on to the next instruction: unconditional jumps, RET and JUMP_.
    // Calls and conditional forms leave it false.
    bool endsRun;
};

void expectRecord(const recordCase& c, const decoded& di) {
    // The checks below are shared by many rows, so without the row's name a failure would not tell
    // which one broke.
    SCOPED_TRACE(c.what);
    if (c.mnem) {
        // A fatal check in a helper returns from the helper only: it keeps the null pointer from
        // being used below, while the caller goes on with its next row.
        ASSERT_NE(di.inst, nullptr);
        EXPECT_STREQ(di.inst->mnem, c.mnem);
        EXPECT_EQ(di.operandAt, di.inst->opbytes);
    } else {
        EXPECT_EQ(di.inst, nullptr);
        EXPECT_EQ(di.first, c.program[0]);
    }
    if (c.macro) {
        ASSERT_NE(di.shell, nullptr);
        EXPECT_STREQ(di.shell->macro, c.macro);
    } else {
        EXPECT_EQ(di.shell, nullptr);
    }
    EXPECT_EQ(di.length, c.length);
    EXPECT_EQ(di.cls, c.cls);
    EXPECT_EQ(di.operandBytes, c.operandBytes);
    EXPECT_EQ(di.operand, c.operand);
    EXPECT_EQ(di.inlineValue, c.inlineValue);
    EXPECT_EQ(di.bitByte, c.bitByte);
    // Holds for every row because the callers load their programs without a relocation table.
    // Relocated operands have a test of their own.
    EXPECT_FALSE(di.relocated);
    EXPECT_EQ(di.from, c.from);
    EXPECT_EQ(di.target, c.target);
    EXPECT_EQ(di.targetKind, c.targetKind);
    EXPECT_EQ(di.endsRun, c.endsRun);
}

TEST(decodedRecord, everyClass) {
    using T = targetFrom;
    // Relative targets count from the end of the instruction: 20 02 at offset 0 gives 0 + 2 + 2 =
    // 4. An indexed store packs two values into its operand: $FFFE is displacement -2 in the low
    // byte and the constant 255 in the high byte.
    const recordCase cases[] = {
        {"plain", {0x3E, 0xC8}, "LD", nullptr, 2, CLASS_PLAIN, 1, 0xC8, 0, 0, T::NONE, 0, LABEL_NONE, false},
        {"unmatched", {0xED, 0x00}, nullptr, nullptr, 1, CLASS_PLAIN, 0, 0, 0, 0, T::NONE, 0, LABEL_NONE, false},
        {"index", {0xDD, 0x36, 0xFE, 0xFF}, "LD", nullptr, 4, CLASS_ZIX, 2, 0xFFFE, 0, 0, T::NONE, 0, LABEL_NONE,
         false},
        {"bit, two bytes", {0xCB, 0x68}, "BIT", nullptr, 2, CLASS_ZBIT, 0, 0, 0, 0x68, T::NONE, 0, LABEL_NONE, false},
        {"bit, four bytes", {0xDD, 0xCB, 0x03, 0x6E}, "BIT", nullptr, 4, CLASS_ZBIT, 2, 0x6E03, 0, 0x6E, T::NONE, 0,
         LABEL_NONE, false},
        {"relative jump", {0x18, 0xFE}, "JR", nullptr, 2, CLASS_R1, 1, 0xFE, 0, 0, T::RELATIVE, 0x0000, LABEL_JUMP,
         true},
        {"conditional relative jump", {0x20, 0x02}, "JR", nullptr, 2, CLASS_R1, 1, 0x02, 0, 0, T::RELATIVE, 0x0004,
         LABEL_JUMP, false},
        {"call", {0xCD, 0x34, 0x12}, "CALL", nullptr, 3, CLASS_CALL, 2, 0x1234, 0, 0, T::OPERAND, 0x1234,
         LABEL_PROC, false},
        {"conditional call of a shell entry", {0xC4, 0x0F, 0x8C, 0x34, 0x12}, "CALL", nullptr, 3, CLASS_CALL, 2,
         0x8C0F, 0, 0, T::OPERAND, 0x8C0F, LABEL_PROC, false},
        {"call just beside a shell entry", {0xCD, 0x0D, 0x8C, 0x34, 0x12}, "CALL", nullptr, 3, CLASS_CALL, 2, 0x8C0D,
         0, 0, T::OPERAND, 0x8C0D, LABEL_PROC, false},
        {"jump", {0xC3, 0x34, 0x12}, "JP", nullptr, 3, CLASS_END, 2, 0x1234, 0, 0, T::OPERAND, 0x1234, LABEL_JUMP,
         true},
        {"conditional jump", {0xC2, 0x34, 0x12}, "JP", nullptr, 3, CLASS_JUMP, 2, 0x1234, 0, 0, T::OPERAND, 0x1234,
         LABEL_JUMP, false},
        {"jump through a register", {0xE9}, "JP", nullptr, 1, CLASS_END, 0, 0, 0, 0, T::NONE, 0, LABEL_NONE, true},
        {"return", {0xC9}, "RET", nullptr, 1, CLASS_END, 0, 0, 0, 0, T::NONE, 0, LABEL_NONE, true},
        {"conditional return", {0xC0}, "RET", nullptr, 1, CLASS_PLAIN, 0, 0, 0, 0, T::NONE, 0, LABEL_NONE, false},
        {"word load", {0x21, 0x34, 0x12}, "LD", nullptr, 3, CLASS_LOADWORD, 2, 0x1234, 0, 0, T::OPERAND, 0x1234,
         LABEL_REF, false},
        {"word load, prefixed", {0xED, 0x4B, 0x10, 0xFC}, "LD", nullptr, 4, CLASS_LOADWORD, 2, 0xFC10, 0, 0,
         T::OPERAND, 0xFC10, LABEL_REF, false},
    };
    for (const auto& c : cases) {
        loaded l = load(make85s(c.program), {"-n"});
        expectRecord(c, decode(l.d->tab, l.d->img, 0));
    }
}

TEST(decodedRecord, everyShellForm) {
    using T = targetFrom;
    const struct {
        word entry;
        const char* macro;
        byte kind;
        bool ends;
    } forms[] = {
        {0x8C0C, "CALL_Z", LABEL_PROC, false},  {0x8C0F, "CALL_", LABEL_PROC, false},
        {0x8C12, "CALL_NZ", LABEL_PROC, false}, {0x8C18, "CALL_C", LABEL_PROC, false},
        {0x8C1E, "CALL_NC", LABEL_PROC, false}, {0x8C24, "JUMP_Z", LABEL_JUMP, false},
        {0x8C27, "JUMP_", LABEL_JUMP, true},    {0x8C2A, "JUMP_NZ", LABEL_JUMP, false},
        {0x8C30, "JUMP_C", LABEL_JUMP, false},  {0x8C36, "JUMP_NC", LABEL_JUMP, false},
        {0x8CC8, "RCALL_", LABEL_PROC, false},
    };
    for (const auto& f : forms) {
        // Jump forms are CALL instructions too, so the class stays CLASS_CALL and the operand
        // stays the shell entry. The target comes from the inline word instead, and only the
        // target kind and the end of the run tell a jump from a call.
        const recordCase c = {f.macro, {0xCD, byte(f.entry), byte(f.entry >> 8), 0x34, 0x12}, "CALL", f.macro, 5,
                              CLASS_CALL, 2, f.entry, 0x1234, 0, T::INLINE, 0x1234, f.kind, f.ends};
        loaded l = load(make85s(c.program), {"-n"});
        expectRecord(c, decode(l.d->tab, l.d->img, 0));
    }
    // The inline part is a single byte, hence length 4, and it is a routine number rather than an
    // address, so there is no target to label.
    const recordCase rom = {"ROM_CALL", {0xCD, 0x09, 0x8C, 0x0B}, "CALL", "ROM_CALL", 4, CLASS_CALL, 2, 0x8C09,
                            0x0B, 0, T::NONE, 0, LABEL_NONE, false};
    loaded l = load(make85s(rom.program), {"-n"});
    expectRecord(rom, decode(l.d->tab, l.d->img, 0));
}

TEST(decodedRecord, relocationAndTheBytesBehindTheProgramPart) {
    // Relocated: the word right behind the opcode bytes is in the table; an
    // entry on the second opcode byte or on the operand's high byte is not it.
    const bytes program = {0x21, 0x05, 0x00, 0xED, 0x4B, 0x05, 0x00, 0xED, 0x4B, 0x05, 0x00, 0x21, 0x05, 0x00};
    // The operand words start at 1, 5, 9 and 12. Entries 1 and 5 match the first two instructions;
    // 8 is one byte short of the third operand and 13 one byte beyond the start of the fourth.
    loaded r = load(make85s(program, std::vector<word>{1, 5, 8, 13}));
    applyRelocations(r.d->img, r.rt);
    EXPECT_TRUE(decode(r.d->tab, r.d->img, 0).relocated);
    EXPECT_TRUE(decode(r.d->tab, r.d->img, 3).relocated);
    EXPECT_FALSE(decode(r.d->tab, r.d->img, 7).relocated);
    EXPECT_FALSE(decode(r.d->tab, r.d->img, 11).relocated);
    // An instruction at the end of the program part reads on into the file's
    // tail; an offset behind the file is an unmatched $FF.
    loaded z = load(make85s({0x00, 0x21}), {"-n"});
    // The $21 is the program's last byte, so both operand bytes come from the tail: the pad byte
    // is the low half and the first checksum byte the high half.
    const decoded last = decode(z.d->tab, z.d->img, 1);
    EXPECT_EQ(last.length, 3);
    const bytes& f = z.d->img.file;
    EXPECT_EQ(last.operand, word(f[f.size() - 3] | (f[f.size() - 2] << 8)));  // the pad byte and the checksum
    const decoded behind = decode(z.d->tab, z.d->img, z.d->img.file.size());
    EXPECT_EQ(behind.inst, nullptr);
    EXPECT_EQ(behind.first, 0xFF);
    EXPECT_EQ(behind.length, 1);
}

TEST(decodedRecord, lengthAloneAgreesWithTheRecord) {
    // Seeded bytes with every shell form and the ROM call among them: the
    // length a stepping pass reads is the decoded record's at every offset,
    // the last ones (reading into the file's tail) included.
    bytes program;
    // A fixed seed gives the same bytes on every run, so a failing offset can be reproduced. The
    // unsigned arithmetic wraps by definition, and the byte is taken from bit 16 up because the
    // low bits of such a generator repeat quickly.
    std::uint32_t x = 85;
    for (int k = 0; k < 3000; ++k) {
        x = x * 1103515245u + 12345u;
        program.push_back(byte(x >> 16));
        // The low byte steps through $0C, $0F and so on to $2A as k % 11 goes from 0 to 10, so
        // some of these calls hit a shell entry and others fall on addresses between them.
        if (k % 97 == 0)
            for (byte b : {byte(0xCD), byte(0x0C + 3 * (k % 11)), byte(0x8C), byte(0x12), byte(0x34)})
                program.push_back(b);
        if (k % 89 == 0)
            for (byte b : {byte(0xCD), byte(0x09), byte(0x8C), byte(0x0B)}) program.push_back(b);
    }
    loaded l = load(make85s(program), {"-n"});
    const disassembly& d = *l.d;
    std::size_t shells = 0;
    // Stepping one byte at a time, not one instruction, means a planted call is decoded from its
    // first byte whatever random bytes stand before it.
    for (std::size_t off = 0; off <= std::size_t(d.img.programSize) + 4; ++off) {
        const decoded di = decode(d.tab, d.img, off);
        shells += di.shell != nullptr;
        ASSERT_EQ(decodedLength(d.tab, d.img, off), di.length) << "offset " << off;
    }
    // Guards against a run that compares plain instructions only. The ROM calls planted at
    // multiples of 89 below 3000 number 34, enough to pass the bound by themselves.
    EXPECT_GT(shells, 30u);
}

}  // namespace
}  // namespace tolvane::test
