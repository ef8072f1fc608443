// Instruction text: operands, shell forms, relocation marks, lower case.
#include "support.h"

namespace tolvane::test {
namespace {

const char* header = "SYM = $8000\nVIDEO_MEM = $FC00\nA_VERY_LONG_SYMBOL_NAME_OF_32_CH = $9000\n";

struct decoded {
    std::string text;
    std::uint32_t length;
};

decoded textAt(loaded& l, std::size_t off) {
    disassembly& d = *l.d;
    d.address = std::uint32_t(off);
    d.img.src.seek(d.img.header85s + off);
    const std::string text(decodeInstr(d));
    EXPECT_EQ(d.img.src.pos, d.img.header85s + d.address) << "stream and address part ways";
    return {text, d.address - std::uint32_t(off)};
}

// Decodes a lone instruction (ZShell mode, no labels).
decoded lone(const bytes& program, const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = {"-n"};
    all.insert(all.end(), args.begin(), args.end());
    loaded l = load(make85s(program), all, smallTable(), header);
    return textAt(l, 0);
}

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
        const decoded r = lone(c.program);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.length, c.length) << c.text;
    }
}

TEST(text, wordOperands) {
    loaded l = load(make85s(bytes(16, 0)), {"-n"}, smallTable(), header);
    l.d->img.labels[3].type = LABEL_JUMP;
    setLabelName(l.d->img, 3, "MAIN_0");
    setLabelName(l.d->img, 4, "UNUSED");  // a name without a kind is never written
    const std::vector<std::pair<word, std::string>> cases = {
        {0x0003, "MAIN_0"},     {0x0004, "$0004"},        {0x8000, "SYM"},   {0x8032, "SYM+50"},
        {0x8033, "$8033"},      {0x7FFF, "$7FFF"},        {0xFC00, "VIDEO_MEM"}, {0xFC33, "$FC33"},
        {0x9001, "A_VERY_LONG_SYMBOL_NAME_OF_32_CH+1"}};
    for (const auto& [arg, text] : cases) EXPECT_EQ(decodeWord(*l.d, arg), text) << std::hex << arg;
    l.d->opt.symbolspan = 1023;
    EXPECT_EQ(decodeWord(*l.d, 0xFFFF), "VIDEO_MEM+1023");
}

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
    // 0: "X",0   2: MAIN: LD HL,DATA (relocated)  5: LD BC,$0009 (not relocated)
    // 8: JR NZ,8 (to itself)  10: CALL NZ,PROC (relocated)  13: RET  14: PROC: RET  15: data
    const bytes program = {'X', 0, 0x21, 0x0F, 0x00, 0x01, 0x09, 0x00, 0x20, 0xFE,
                           0xC4, 0x0E, 0x00, 0xC9, 0xC9, 0x55};
    loaded l = load(make85s(program, std::vector<word>{3, 11}));
    applyRelocations(l.d->img, l.rt);
    phase1(*l.d);
    phase2(*l.d);
    phase3(*l.d);
    EXPECT_EQ(textAt(l, 2).text, "LD\tHL,&DATA_0");
    EXPECT_EQ(textAt(l, 5).text, "LD\tBC,$0009");  // a kind-less address is no label
    EXPECT_EQ(textAt(l, 8).text, "JR\tNZ,MAIN_loop_0");
    EXPECT_EQ(textAt(l, 10).text, "CALL\tNZ,&PROC_1");
    // A relocated one-byte operand is marked too.
    loaded b = load(make85s({'X', 0, 0x3E, 0x05, 0xC9}, std::vector<word>{3}));
    applyRelocations(b.d->img, b.rt);
    EXPECT_EQ(textAt(b, 2).text, "LD\tA,&5");
    // Under an address map the relative target is reckoned from the mapped address.
    loaded m = load(make85s(program, std::vector<word>{3, 11}), {"-o4000/0000"});
    m.d->img.labels[8].type = LABEL_LOOP;
    setLabelName(m.d->img, 8, "HERE");
    EXPECT_EQ(textAt(m, 8).text, "JR\tNZ,HERE");
    m.d->img.labels[8].type = LABEL_NONE;
    EXPECT_EQ(textAt(m, 8).text, "JR\tNZ,$4008");
}

}  // namespace
}  // namespace tolvane::test
