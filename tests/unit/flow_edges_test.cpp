// --infer's offset flow at the edges of its rules: each rule on both sides,
// as whole programs whose final listing shows or never shows a line.
#include "support.h"

namespace tolvane::test {
namespace {

// The small table and the instructions the programs below need beside it.
std::string flowTable() {
    return std::string(smallTable()) +
           "LD DE,* 11 3 NOP 1\n"
           "LD HL,(*) 2A 3 NOP 1\n"
           "LD DE,(*) 5BED 4 NOP 1\n"
           "LD (*),DE 53ED 4 NOP 1\n"
           "ADD HL,DE 19 1 NOP 1\n"
           "ADD HL,BC 09 1 NOP 1\n"
           "LD A,(HL) 7E 1 NOP 1\n"
           "LD E,(HL) 5E 1 NOP 1\n"
           "LD D,(HL) 56 1 NOP 1\n"
           "LD C,(HL) 4E 1 NOP 1\n"
           "LD B,(HL) 46 1 NOP 1\n"
           "LD H,(HL) 66 1 NOP 1\n"
           "LD L,A 6F 1 NOP 1\n"
           "LD L,B 68 1 NOP 1\n"
           "INC HL 23 1 NOP 1\n"
           "INC E 1C 1 NOP 1\n"
           "PUSH DE D5 1 NOP 1\n"
           "POP DE D1 1 NOP 1\n"
           "EX (SP),HL E3 1 NOP 1\n"
           "PUSH HL E5 1 NOP 1\n"
           "POP HL E1 1 NOP 1\n"
           "LDIR \"\" B0ED 2 NOP 1\n"
           "RST 08H CF 1 NOP 1\n"
           "LD IY,(*) 2AFD 4 NOP 1\n"
           "ADD IY,DE 19FD 2 NOP 1\n";
}

std::string inferred(const bytes& program, std::optional<std::vector<word>> relocs, std::vector<std::string> args) {
    args.push_back("-f");
    if (!relocs) args.push_back("-n");
    args.push_back("--infer");
    return listingOf(make85s(program, relocs), args, flowTable(), "PROGRAM_ADDR\t.equ\t$8C3C\n");
}

// Appends byte by byte (GCC 12 takes vector::insert of a short vector for an
// overflow, -Warray-bounds).
void append(bytes& to, const bytes& more) {
    for (byte b : more) to.push_back(b);
}

struct flowCase {
    const char* rule;
    bytes program;
    std::optional<std::vector<word>> relocs;  // nullopt: ZShell (-n)
    std::vector<std::string> args;
    std::vector<std::string> shows, never;
};

// A ZShell key table of handler offsets: offset 2: LD HL,keys / LD DE,(PROGRAM_ADDR) / ADD HL,DE, then
// `read` (a word through (HL) into a pair), then `add` (the base added to it, jumped to), the handler
// bytes, and the table's words (the first is the handler's offset).
bytes keyTable(const bytes& read, const bytes& add, const bytes& handler, const std::vector<word>& more = {}) {
    bytes p = {'K', 0, 0x21, 0, 0, 0xED, 0x5B, 0x3C, 0x8C, 0x19};
    append(p, read);
    append(p, add);
    const std::size_t h = p.size();
    append(p, handler);
    p[3] = byte(p.size());
    append(p, {byte(h), 0});
    for (word w : more) append(p, {byte(w), byte(w >> 8)});
    return p;
}
const bytes intoDE = {0x5E, 0x23, 0x56};                  // LD E,(HL) / INC HL / LD D,(HL)
const bytes intoBC = {0x4E, 0x23, 0x46};                  // LD C,(HL) / INC HL / LD B,(HL)
const bytes intoHL = {0x7E, 0x23, 0x66, 0x6F};            // LD A,(HL) / INC HL / LD H,(HL) / LD L,A
const bytes throughROM = {0xCD, 0x33, 0x00};              // CALL $0033, the ROM's HL := (HL)
const bytes baseToDE = {0x2A, 0x3C, 0x8C, 0x19, 0xE9};    // LD HL,(PROGRAM_ADDR) / ADD HL,DE / JP (HL)
const bytes baseToBC = {0x2A, 0x3C, 0x8C, 0x09, 0xE9};    // LD HL,(PROGRAM_ADDR) / ADD HL,BC / JP (HL)
const bytes baseToHL = {0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xE9};  // LD DE,(PROGRAM_ADDR) / ADD HL,DE / JP (HL)
const bytes incRet = {0x3C, 0xC9};                        // INC A / RET

// A handler of LD A,$80, `run` printable bytes (INC A), RET.
bytes printableRun(std::size_t run) {
    bytes h = {0x3E, 0x80};
    append(h, bytes(run, 0x3C));
    h.push_back(0xC9);
    return h;
}

// offset 2: JR start, then `steps` stretches each reached only by a backward
// jump from the one behind it, the first of them LD HL,(PROGRAM_ADDR) /
// ADD HL,DE / RET; start: LD DE,msg / JR to the last stretch; msg: 0. Each
// stretch gets the offset one round later than the one behind it.
bytes lateChain(std::size_t steps) {
    bytes p = {'C', 0, 0x18, 0, 0x2A, 0x3C, 0x8C, 0x19, 0xC9};
    std::size_t last = 4;
    for (std::size_t k = 1; k < steps; ++k) {
        const std::size_t at = p.size();
        append(p, {0x18, byte(int(last) - int(at + 2))});
        last = at;
    }
    const std::size_t start = p.size();
    p[3] = byte(start - 4);
    append(p, {0x11, byte(start + 5), 0, 0x18, byte(int(last) - int(start + 5)), 0});
    return p;
}

// offset 2: LD DE,msg / PUSH DE, then `over` times PUSH HL and as many POP HL, POP DE /
// LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET / msg (at offset 28 for eight).
bytes stackDepth(std::size_t over) {
    bytes p = {'D', 0, 0x11, 0, 0, 0xD5};
    append(p, bytes(over, 0xE5));
    append(p, bytes(over, 0xE1));
    append(p, {0xD1, 0x2A, 0x3C, 0x8C, 0x19, 0xC9});
    p[3] = byte(p.size());
    p.push_back(0);
    return p;
}

const std::vector<flowCase>& flowCases() {
    static const std::vector<flowCase> cases = {
        // ---- a word read through (HL), into each pair it may land in ----
        {"a word read into DE through LD E,(HL) / INC HL / LD D,(HL)", keyTable(intoDE, baseToDE, incRet),
         std::nullopt, {}, {"PROC_1:\n\tINC\tA\n\tRET\t\n", "\nDATA_0:\n.DW\tPROC_1\n"}, {}},
        {"a word read into BC through LD C,(HL) / INC HL / LD B,(HL)", keyTable(intoBC, baseToBC, incRet),
         std::nullopt, {}, {"PROC_1:\n\tINC\tA\n\tRET\t\n", "\nDATA_0:\n.DW\tPROC_1\n"}, {}},
        {"a word read into HL through LD A,(HL) / INC HL / LD H,(HL) / LD L,A", keyTable(intoHL, baseToHL, incRet),
         std::nullopt, {}, {"PROC_1:\n\tINC\tA\n\tRET\t\n", "\nDATA_0:\n.DW\tPROC_1\n"}, {}},
        {"a word read into HL through the ROM's routine", keyTable(throughROM, baseToHL, incRet), std::nullopt, {},
         {"PROC_1:\n\tINC\tA\n\tRET\t\n", "\nDATA_0:\n.DW\tPROC_1\n"}, {}},
        {"two halves read into two pairs are no word", keyTable({0x4E, 0x23, 0x56}, baseToDE, incRet), std::nullopt,
         {}, {}, {"PROC_1", ".DW"}},
        {"a high half from another register is no word", keyTable({0x7E, 0x23, 0x66, 0x68}, baseToHL, incRet),
         std::nullopt, {}, {}, {"PROC_1", ".DW"}},
        // ---- the handler check: fewer printable bytes in a row than eight ----
        {"a handler with seven printable bytes in a row is code", keyTable(intoDE, baseToDE, printableRun(7)),
         std::nullopt, {}, {"PROC_1:\n\tLD\tA,128\n\tINC\tA\n", "\nDATA_0:\n.DW\tPROC_1\n"}, {}},
        {"a handler with eight printable bytes in a row is text", keyTable(intoDE, baseToDE, printableRun(8)),
         std::nullopt, {}, {}, {"PROC_1", ".DW"}},
        // ---- where a table of offsets ends ----
        {"a table of offsets goes on over a word at an instruction's first byte",
         keyTable(intoDE, baseToDE, incRet, {2}), std::nullopt, {}, {"\nDATA_0:\n.DW\tPROC_1,MAIN\n"}, {}},
        {"a table of offsets ends at a word that points inside an instruction",
         keyTable(intoDE, baseToDE, incRet, {3}), std::nullopt, {}, {"\nDATA_0:\n.DW\tPROC_1\n.DB\t3,0\n"}, {"MAIN_"}},
        // Usgard: offset 2: LD BC,&k2 / LD HL,&keys / LD E,(HL) / INC HL / LD D,(HL) / LD HL,(PROGRAM_ADDR) /
        // ADD HL,DE / JP (HL)   16: h1: INC A / RET   18: keys: .DW h1   20: k2: .DW MAIN (no entries)
        {"a table of offsets ends at a label",
         {'U', 0, 0x01, 20, 0, 0x21, 18, 0, 0x5E, 0x23, 0x56, 0x2A, 0x3C, 0x8C, 0x19, 0xE9, 0x3C, 0xC9, 16, 0, 2, 0},
         std::vector<word>{3, 6}, {}, {"\nDATA_0:\n.DW\tPROC_1\t; offset\n\nDATA_1:\n.DB\t2,0\n"}, {"PROC_1,MAIN"}},
        {"a table of offsets goes on where no label is: the same with LD BC,&keys",
         {'U', 0, 0x01, 18, 0, 0x21, 18, 0, 0x5E, 0x23, 0x56, 0x2A, 0x3C, 0x8C, 0x19, 0xE9, 0x3C, 0xC9, 16, 0, 2, 0},
         std::vector<word>{3, 6}, {}, {"\nDATA_0:\n.DW\tPROC_1,MAIN\t; offset\n"}, {}},
        {"a table of offsets ends at a word one past the program", keyTable(intoDE, baseToDE, incRet, {0x18}),
         std::nullopt, {}, {"\nDATA_0:\n.DW\tPROC_1\n.DB\t24,0\n"}, {"PROGRAM_END"}},
        // ---- paths joined at a jump target ----
        // offset 2: LD DE,($8000) / JR NZ,11 / LD DE,msg   11: LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET   16: msg
        {"an offset on one of two joined paths, the other unknown",
         {'J', 0, 0xED, 0x5B, 0x00, 0x80, 0x20, 3, 0x11, 16, 0, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0}, std::nullopt, {},
         {"\tLD\tDE,DATA_0\n"}, {"$0010"}},
        // offset 2: LD HL,($8000) / JR NZ,10 / LD HL,(PROGRAM_ADDR)   10: LD DE,msg / ADD HL,DE / RET   15: msg
        {"the base on one of two joined paths",
         {'J', 0, 0x2A, 0x00, 0x80, 0x20, 3, 0x2A, 0x3C, 0x8C, 0x11, 15, 0, 0x19, 0xC9, 0}, std::nullopt, {},
         {"\tLD\tDE,DATA_0\n"}, {"$000F"}},
        {"the base on neither path: the same program with a RAM word for the base",
         {'J', 0, 0x2A, 0x00, 0x80, 0x20, 3, 0x2A, 0x02, 0x80, 0x11, 15, 0, 0x19, 0xC9, 0}, std::nullopt, {},
         {"\tLD\tDE,$000F\n"}, {"DATA_0"}},
        // The same two paths, each ending in a jump, so that the states they leave meet (LD BC,0 first: a
        // state that holds nothing known is not kept):
        // offset 2: LD BC,0 / LD DE,($8000) / JR NZ,16 / LD DE,msg / JR 16
        // offset 16: LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET   21: msg
        {"an offset on one of two jumps to one target, the other unknown",
         {'J', 0, 0x01, 0, 0, 0xED, 0x5B, 0x00, 0x80, 0x20, 5, 0x11, 21, 0, 0x18, 0, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0},
         std::nullopt, {}, {"\tLD\tDE,DATA_0\n"}, {"$0015"}},
        // offset 2: LD HL,keys / LD DE,(PROGRAM_ADDR) / ADD HL,DE / LD DE,($8000) / JR NZ,21 /
        // LD E,(HL) / INC HL / LD D,(HL) / JR 21   21: LD HL,(PROGRAM_ADDR) / ADD HL,DE / JP (HL)
        // offset 26: h1: INC A / RET   28: keys: .DW h1
        {"a word read from a table on one of two jumps to one target, the other unknown",
         {'K', 0, 0x21, 28, 0, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xED, 0x5B, 0x00, 0x80, 0x20, 5, 0x5E, 0x23, 0x56, 0x18,
          0, 0x2A, 0x3C, 0x8C, 0x19, 0xE9, 0x3C, 0xC9, 26, 0},
         std::nullopt, {}, {"PROC_1:\n\tINC\tA\n\tRET\t\n", "\nDATA_0:\n.DW\tPROC_1\n"}, {}},
        // offset 2: LD BC,0 / LD HL,($8000) / JR NZ,15 / LD HL,(PROGRAM_ADDR) / JR 15
        // offset 15: LD DE,msg / ADD HL,DE / RET   20: msg
        {"the base on one of two jumps to one target",
         {'J', 0, 0x01, 0, 0, 0x2A, 0x00, 0x80, 0x20, 5, 0x2A, 0x3C, 0x8C, 0x18, 0, 0x11, 20, 0, 0x19, 0xC9, 0},
         std::nullopt, {}, {"\tLD\tDE,DATA_0\n"}, {"$0014"}},
        {"the base on neither of the two jumps",
         {'J', 0, 0x01, 0, 0, 0x2A, 0x00, 0x80, 0x20, 5, 0x2A, 0x02, 0x80, 0x18, 0, 0x11, 20, 0, 0x19, 0xC9, 0},
         std::nullopt, {}, {"\tLD\tDE,$0014\n"}, {"DATA_0"}},
        // ---- a state that reaches a backward jump target late ----
        // offset 2: JR start   4: top: LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET   9: s: JR top
        // offset 11: start: LD BC,$0015 / JR NZ,top / LD DE,msg / JR s   21: msg
        // The first round leaves top the state of JR NZ (BC known); the offset reaches s in the second
        // round, and top, walked already, in the third.
        {"a second state reaching a walked backward target a round later",
         {'L', 0, 0x18, 7, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0x18, 0xF9, 0x01, 21, 0, 0x20, 0xF4, 0x11, 21, 0, 0x18, 0xF4,
          0},
         std::nullopt, {}, {"\tLD\tDE,DATA_0\n"}, {"\tLD\tDE,$"}},
        {"an offset carried back through three backward jumps, a round each", lateChain(3), std::nullopt, {},
         {"\tLD\tDE,DATA_0\n"}, {"\tLD\tDE,$"}},
        {"an offset carried back through fifteen backward jumps", lateChain(15), std::nullopt, {},
         {"\tLD\tDE,DATA_0\n"}, {"\tLD\tDE,$"}},
        {"an offset carried back through sixteen: more rounds than the flow runs", lateChain(16), std::nullopt, {},
         {"\tLD\tDE,$"}, {"DATA_0"}},
        // ---- sums ----
        // offset 2: LD HL,msg / LD DE,msg / ADD HL,DE / LD DE,(PROGRAM_ADDR) / ADD HL,DE / RET   15: msg
        {"the sum of two constants added to the base keeps neither",
         {'S', 0, 0x21, 15, 0, 0x11, 15, 0, 0x19, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xC9, 0}, std::nullopt, {},
         {"\tLD\tHL,$000F\n\tLD\tDE,$000F\n"}, {"DATA_0"}},
        // offset 2: LD HL,msg / LD DE,($8000) / ADD HL,DE / LD DE,(PROGRAM_ADDR) / ADD HL,DE / RET   16: msg
        {"a constant and an unknown added to the base: the constant is an offset",
         {'S', 0, 0x21, 16, 0, 0xED, 0x5B, 0x00, 0x80, 0x19, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xC9, 0}, std::nullopt, {},
         {"\tLD\tHL,DATA_0\n"}, {"$0010"}},
        // ---- what an instruction does to a pair's value ----
        // offset 2: LD DE,msg / PUSH DE / EX (SP),HL / LD DE,(PROGRAM_ADDR) / ADD HL,DE / POP DE / RET   14: msg
        {"EX (SP),HL takes the pushed offset into HL",
         {'X', 0, 0x11, 14, 0, 0xD5, 0xE3, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xD1, 0xC9, 0}, std::nullopt, {},
         {"\tLD\tDE,DATA_0\n"}, {"$000E"}},
        {"without the EX (SP),HL the offset stays on the stack",
         {'X', 0, 0x11, 14, 0, 0xD5, 0x00, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xD1, 0xC9, 0}, std::nullopt, {},
         {"\tLD\tDE,$000E\n"}, {"DATA_0"}},
        // offset 2: LD DE,msg / INC E / LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET   11: msg
        {"an 8-bit write into a pair leaves it no offset",
         {'I', 0, 0x11, 11, 0, 0x1C, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0}, std::nullopt, {}, {"\tLD\tDE,$000B\n"},
         {"DATA_0"}},
        {"the same without the INC E",
         {'I', 0, 0x11, 11, 0, 0x00, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0}, std::nullopt, {}, {"\tLD\tDE,DATA_0\n"}, {}},
        // offset 2: LD HL,(PROGRAM_ADDR) / LD HL,msg / LD DE,msg / ADD HL,DE / RET   13: msg
        {"a constant loaded over the base holds no base",
         {'O', 0, 0x2A, 0x3C, 0x8C, 0x21, 13, 0, 0x11, 13, 0, 0x19, 0xC9, 0}, std::nullopt, {},
         {"\tLD\tHL,$000D\n\tLD\tDE,$000D\n"}, {"DATA_0"}},
        // offset 2: LD DE,msg / LDIR / LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET   12: msg
        {"a block copy leaves DE no offset",
         {'I', 0, 0x11, 12, 0, 0xED, 0xB0, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0}, std::nullopt, {}, {"\tLD\tDE,$000C\n"},
         {"DATA_0"}},
        // offset 2: LD DE,msg / PUSH DE / PUSH HL (n times) / POP HL (n times) / POP DE /
        // LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET / msg
        {"the stack keeps eight values: the offset under seven others comes back",
         stackDepth(7), std::nullopt, {}, {"\tLD\tDE,DATA_0\n"}, {"\tLD\tDE,$"}},
        {"the stack keeps eight values: the offset under eight others is dropped",
         stackDepth(8), std::nullopt, {}, {"\tLD\tDE,$001C\n"}, {"DATA_0"}},
        // offset 2: LD DE,msg / RST 08H / LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET   11: msg
        {"a restart forgets the registers, as a call does",
         {'R', 0, 0x11, 11, 0, 0xCF, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0}, std::nullopt, {}, {"\tLD\tDE,$000B\n"},
         {"DATA_0"}},
        // offset 2: LD DE,msg / LD IY,(PROGRAM_ADDR) / CALL_(p) / RET   15: p: ADD IY,DE / RET   18: msg
        {"a procedure that adds DE to IY: the offset passed in DE",
         {'Y', 0, 0x11, 18, 0, 0xFD, 0x2A, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 15, 0, 0xC9, 0xFD, 0x19, 0xC9, 0},
         std::nullopt, {}, {"\tLD\tDE,DATA_0\n"}, {"$0012"}},
        // offset 2: LD DE,msg / CALL_(p) / RET   11: p: NOP / NOP / NOP / LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET
        // offset 19: msg
        {"a procedure that reaches its addition by falling through",
         {'Q', 0, 0x11, 19, 0, 0xCD, 0x0F, 0x8C, 11, 0, 0xC9, 0x00, 0x00, 0x00, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0},
         std::nullopt, {}, {"\tLD\tDE,DATA_0\n"}, {"$0013"}},
        // Usgard: offset 2: LD HL,&keys / JP &there   8: there: LD E,(HL) / INC HL / LD D,(HL) /
        // LD HL,(PROGRAM_ADDR) / ADD HL,DE / JP (HL)   16: h1: INC A / RET   18: keys: .DW h1 (no entry).
        // The pointer reaches the read only along the relocated JP.
        {"a relocated JP carries the state to its target",
         {'T', 0, 0x21, 18, 0, 0xC3, 8, 0, 0x5E, 0x23, 0x56, 0x2A, 0x3C, 0x8C, 0x19, 0xE9, 0x3C, 0xC9, 16, 0},
         std::vector<word>{3, 6}, {}, {"\n.DW\tPROC_1\t; offset\n"}, {".DB\t16,0"}},
        // ---- the switched base ----
        // offset 2: LD HL,(PROGRAM_ADDR) / LD (PROGRAM_ADDR),DE / LD (PROGRAM_ADDR),HL / CALL_(18) / RET
        // 18: INC A / RET. The store of the saved base ends the switch; a second store of another
        // word (LD HL,nn in place of the load) keeps it.
        {"a store of the saved base ends the switch",
         {'B', 0, 0x2A, 0x3C, 0x8C, 0xED, 0x53, 0x3C, 0x8C, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 18, 0, 0xC9, 0x3C,
          0xC9},
         std::nullopt, {}, {"\tCALL_(PROC_1)\n", "PROC_1:\n\tINC\tA\n"}, {"$0012"}},
        {"a second store of another word keeps the switch",
         {'B', 0, 0x21, 0x3C, 0x8C, 0xED, 0x53, 0x3C, 0x8C, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 18, 0, 0xC9, 0x3C,
          0xC9},
         std::nullopt, {}, {"\tCALL_($0012)\n"}, {"PROC_1:"}},
        // The same through the stack: LD HL,(PROGRAM_ADDR) / PUSH HL / LD (PROGRAM_ADDR),DE / POP HL /
        // LD (PROGRAM_ADDR),HL / CALL_(20) / RET   20: INC A / RET; and with POP DE, whose DE is not the base.
        {"the saved base back from the stack ends the switch",
         {'B', 0, 0x2A, 0x3C, 0x8C, 0xE5, 0xED, 0x53, 0x3C, 0x8C, 0xE1, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 20, 0,
          0xC9, 0x3C, 0xC9},
         std::nullopt, {}, {"\tCALL_(PROC_1)\n"}, {"$0014"}},
        {"a word from the stack that is not the saved base keeps the switch",
         {'B', 0, 0x2A, 0x3C, 0x8C, 0xD5, 0xED, 0x53, 0x3C, 0x8C, 0xE1, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 20, 0,
          0xC9, 0x3C, 0xC9},
         std::nullopt, {}, {"\tCALL_($0014)\n"}, {"PROC_1:"}},
        // The saved base kept in a RAM word: offset 2: LD HL,(PROGRAM_ADDR) / LD ($8000),HL / NOP /
        // LD (PROGRAM_ADDR),DE / LD HL,($8000) / LD (PROGRAM_ADDR),HL / CALL_(25) / RET   25: INC A / RET.
        // With LD ($8000),DE in place of LD ($8000),HL / NOP the RAM word never held the base: still switched.
        {"the saved base back from a RAM word ends the switch",
         {'B', 0, 0x2A, 0x3C, 0x8C, 0x22, 0x00, 0x80, 0x00, 0xED, 0x53, 0x3C, 0x8C, 0x2A, 0x00, 0x80, 0x22, 0x3C, 0x8C,
          0xCD, 0x0F, 0x8C, 25, 0, 0xC9, 0x3C, 0xC9},
         std::nullopt, {}, {"\tCALL_(PROC_1)\n"}, {"$0019"}},
        {"a RAM word that never held the saved base keeps the switch",
         {'B', 0, 0x2A, 0x3C, 0x8C, 0xED, 0x53, 0x00, 0x80, 0xED, 0x53, 0x3C, 0x8C, 0x2A, 0x00, 0x80, 0x22, 0x3C, 0x8C,
          0xCD, 0x0F, 0x8C, 25, 0, 0xC9, 0x3C, 0xC9},
         std::nullopt, {}, {"\tCALL_($0019)\n"}, {"PROC_1:"}},
        // Paths joined: offset 2: LD HL,(PROGRAM_ADDR) / LD (PROGRAM_ADDR),DE / JR NZ,j / LD (PROGRAM_ADDR),HL /
        // JR j   16: j: CALL_(22) / RET   22: INC A / RET. Both jumps reach j before it is traced, one
        // of them switched: the call is switched. With the JR NZ two NOPs (no switched path), it is not.
        {"one switched path into a join is enough",
         {'B', 0, 0x2A, 0x3C, 0x8C, 0xED, 0x53, 0x3C, 0x8C, 0x20, 0x05, 0x22, 0x3C, 0x8C, 0x18, 0x00, 0xCD, 0x0F,
          0x8C, 22, 0, 0xC9, 0x3C, 0xC9},
         std::nullopt, {}, {"\tCALL_($0016)\n"}, {"PROC_1:"}},
        {"no switched path into the join, no switch",
         {'B', 0, 0x2A, 0x3C, 0x8C, 0xED, 0x53, 0x3C, 0x8C, 0x00, 0x00, 0x22, 0x3C, 0x8C, 0x18, 0x00, 0xCD, 0x0F,
          0x8C, 22, 0, 0xC9, 0x3C, 0xC9},
         std::nullopt, {}, {"\tCALL_(PROC_1)\n"}, {"$0016"}},
        // The flow's own loads of the base: offset 2: LD HL,(PROGRAM_ADDR) / LD (PROGRAM_ADDR),DE /
        // LD (PROGRAM_ADDR),HL / LD DE,msg / LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET   20: msg. Restored,
        // the base word holds the base again and msg is an offset; with LD HL,nn in place of the first
        // load the base word still holds another program's address, and msg stays a number.
        {"a restored base word is the base again for the flow",
         {'B', 0, 0x2A, 0x3C, 0x8C, 0xED, 0x53, 0x3C, 0x8C, 0x22, 0x3C, 0x8C, 0x11, 20, 0, 0x2A, 0x3C, 0x8C, 0x19,
          0xC9, 0},
         std::nullopt, {}, {"\tLD\tDE,DATA_0\n"}, {"$0014"}},
        {"a base word still switched is no base for the flow",
         {'B', 0, 0x21, 0x3C, 0x8C, 0xED, 0x53, 0x3C, 0x8C, 0x22, 0x3C, 0x8C, 0x11, 20, 0, 0x2A, 0x3C, 0x8C, 0x19,
          0xC9, 0},
         std::nullopt, {}, {"\tLD\tDE,$0014\n"}, {"DATA_0"}},
        // offset 2: LD HL,(PROGRAM_ADDR) / LD (PROGRAM_ADDR),HL / CALL_(14) / RET   14: INC A / RET
        // (a store of the program's own base switches nothing; a store of
        // anything else, as of an unknown HL twice, switches it)
        {"a store of the base loaded from the base word switches nothing",
         {'B', 0, 0x2A, 0x3C, 0x8C, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 14, 0, 0xC9, 0x3C, 0xC9}, std::nullopt, {},
         {"\tCALL_(PROC_1)\n", "PROC_1:\n\tINC\tA\n"}, {"$000E"}},
        {"a store of an unknown HL, twice, switches the base",
         {'B', 0, 0x22, 0x3C, 0x8C, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 14, 0, 0xC9, 0x3C, 0xC9}, std::nullopt, {},
         {"\tCALL_($000E)\n"}, {"PROC_1"}},
        // ---- jump-vector tables ----
        // offset 2: LD DE,vec / ADD HL,DE / LD DE,(PROGRAM_ADDR) / ADD HL,DE / JP (HL)
        // offset 12: vec: CALL_(a) / CALL_(b)   22: a: RET   23: b: INC A / RET
        {"a run of CALL_ forms is no jump-vector table",
         {'W', 0, 0x11, 12, 0, 0x19, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xE9, 0xCD, 0x0F, 0x8C, 22, 0, 0xCD, 0x0F, 0x8C,
          23, 0, 0xC9, 0x3C, 0xC9},
         std::nullopt, {}, {"\tJP\t(HL)\n\nDATA_0:\n.DB\t205,15,140,22,0,205,15,140,23,0,201,60,201\n"}, {"CALL_("}},
        // Usgard: offset 2: LD DE,&vec / PUSH DE / LD HL,($8000) / JP (HL)   10: RET
        // offset 11: vec: JP &a   14: a: INC A / RET
        {"a computed jump leaves through HL, not through a value on the stack",
         {'P', 0, 0x11, 11, 0, 0xD5, 0x2A, 0x00, 0x80, 0xE9, 0xC9, 0xC3, 14, 0, 0x3C, 0xC9},
         std::vector<word>{3, 12}, {}, {"\nDATA_0:\n.DB\t195\n"}, {"\tJP\t&"}},
        {"a RET leaves through the value on the stack",
         {'P', 0, 0x11, 11, 0, 0xD5, 0x2A, 0x00, 0x80, 0xC9, 0xC9, 0xC3, 14, 0, 0x3C, 0xC9},
         std::vector<word>{3, 12}, {}, {"\tRET\t\n\n.DB\t201\n\nMAIN_0:\n\tJP\t&PROC_1\n"}, {}},
        // offset 2: LD HL,&vec / ADD HL,DE / JP (HL)   7: vec: JP NZ,&a / JP NZ,&b   13: a: RET   14: b: INC A / RET
        {"a computed jump that lands on a conditional JP: no jump-vector table",
         {'V', 0, 0x21, 7, 0, 0x19, 0xE9, 0xC2, 13, 0, 0xC2, 14, 0, 0xC9, 0x3C, 0xC9}, std::vector<word>{3, 8, 11}, {},
         {".DB\t194"}, {"\tJP\tNZ,&"}},
        {"the same with JP: a jump-vector table",
         {'V', 0, 0x21, 7, 0, 0x19, 0xE9, 0xC3, 13, 0, 0xC3, 14, 0, 0xC9, 0x3C, 0xC9}, std::vector<word>{3, 8, 11}, {},
         {"\tJP\t&"}, {".DB\t195"}},
        // The dispatch over a table of two handlers (offset 2: LD HL,&table / LD A,(HL) / INC HL /
        // LD H,(HL) / LD L,A / JP (HL)   10: RET   11: INC A / RET   13: table: .DW 10, 11), with a
        // relocation entry on the opcode of LD A,(HL) that no listing can mark, before any table is
        // traced as after: tracing the handlers loses no entry, so they are code.
        {"an entry that no listing can mark does not hold back the tracing of a table",
         {'J', 0, 0x21, 13, 0, 0x7E, 0x23, 0x66, 0x6F, 0xE9, 0xC9, 0x3C, 0xC9, 10, 0, 11, 0},
         std::vector<word>{3, 5, 13, 15}, {}, {"\n.DW\t&PROC_1,&PROC_2\n", "PROC_2:\n\tINC\tA\n\tRET\t\n"}, {}},
        // ---- the label behind the last byte ----
        // offset 2: LD HL,&tab / RET   6: tab: .DW &8, the address just past the last byte
        {"a relocated data word just past the last byte names the end", {'E', 0, 0x21, 6, 0, 0xC9, 8, 0},
         std::vector<word>{3, 6}, {}, {"\nDATA_0:\n.DW\t&PROGRAM_END\n\nPROGRAM_END:\n"}, {}},
        {"a relocated data word at the last byte is no end", {'E', 0, 0x21, 6, 0, 0xC9, 7, 0},
         std::vector<word>{3, 6}, {}, {}, {"PROGRAM_END"}},
    };
    return cases;
}

TEST(flowEdges, eachRuleOnBothSidesOfItsEdge) {
    for (const flowCase& c : flowCases()) {
        SCOPED_TRACE(c.rule);
        const std::string l = inferred(c.program, c.relocs, c.args);
        for (const std::string& s : c.shows) EXPECT_NE(l.find(s), std::string::npos) << s << "\n" << l;
        for (const std::string& s : c.never) EXPECT_EQ(l.find(s), std::string::npos) << s << "\n" << l;
    }
}

// Known fault, left for the flow's owners: a jump inside a procedure whose
// state holds nothing but the entry registers leaves its target no state
// (worthKeeping), so the target starts from unknowns: the entry registers
// and the procedure whose summary an addition updates are lost, and the
// offset passed in DE stays a number ($0013), behind JR and JR NZ alike.
// Falling into the addition finds it (the flow case "a procedure that
// reaches its addition by falling through"). Enable when fixed.
TEST(flowEdges, DISABLED_aJumpInsideAProcedureKeepsItsEntryRegisters) {
    // offset 2: LD DE,msg / CALL_(p) / RET   11: p: JR x / .DB 0   14: x: LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET
    // offset 19: msg
    bytes p = {'Q', 0, 0x11, 19, 0, 0xCD, 0x0F, 0x8C, 11, 0, 0xC9, 0x18, 0x01, 0x00, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0};
    EXPECT_NE(inferred(p, std::nullopt, {}).find("\tLD\tDE,DATA_0\n"), std::string::npos);
    p[11] = 0x20;  // JR NZ,x
    p[13] = 0xC9;  // and a RET behind it, so that x is reached by the jump only
    EXPECT_NE(inferred(p, std::nullopt, {}).find("\tLD\tDE,DATA_0\n"), std::string::npos);
}

TEST(flowEdges, withoutTheOptionTheSwitchDoesNothing) {
    // The switched program of the idioms: without --infer its shell call is
    // a label, as every shell call of a ZShell listing is.
    const bytes p = {'B', 0, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 14, 0, 0x22, 0x3C, 0x8C, 0xC9, 0x3C, 0xC9};
    const std::string l = listingOf(make85s(p), {"-n", "-f"}, flowTable(), "PROGRAM_ADDR\t.equ\t$8C3C\n");
    EXPECT_NE(l.find("\tCALL_(PROC_1)\n"), std::string::npos) << l;
    EXPECT_NE(l.find("PROC_1:\n\tINC\tA\n\tRET\t\n"), std::string::npos) << l;
    EXPECT_NE(inferred(p, std::nullopt, {}).find("\tCALL_($000E)\n"), std::string::npos);
}

TEST(flowEdges, aNumberLineOnAWordOfATableOfOffsetsDropsTheOffsetMark) {
    // The Usgard table of offsets of the idioms: offset 2: LD HL,&keys / LD E,(HL) / INC HL / LD D,(HL) /
    // LD HL,(PROGRAM_ADDR) / ADD HL,DE / JP (HL)   13: h1: INC A / RET   15: keys: .DW h1 (no entry)
    const bytes p = {'T', 0, 0x21, 15, 0, 0x5E, 0x23, 0x56, 0x2A, 0x3C, 0x8C, 0x19, 0xE9, 0x3C, 0xC9, 13, 0};
    scratch s;
    const std::string image = s.write("T.85S", make85s(p, std::vector<word>{3}));
    const std::string table = "-t" + s.write("T.TAB", flowTable());
    const std::string header = "-h" + s.write("H.H", std::string("PROGRAM_ADDR\t.equ\t$8C3C\n"));
    const std::string number = "--ctl=" + s.write("N.CTL", std::string("number 000F\n"));
    const auto listing = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {image, table, header});
        args.push_back("--infer");
        const result r = runTool(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        return r.out;
    };
    // The default format, one word a line with its value and position.
    const std::string offset = listing({});
    EXPECT_NE(offset.find("\n.DW PROC_1\t\t;=$000D\t\t\t; @ $000F / $000F\t; offset\n"), std::string::npos) << offset;
    const std::string plain = listing({number});
    EXPECT_NE(plain.find("\n.DW $000D\t\t;=$000D\t\t\t; @ $000F / $000F\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("; offset"), std::string::npos) << plain;
    // And the final format.
    EXPECT_NE(listing({"-f"}).find("\n.DW\tPROC_1\t; offset\n"), std::string::npos);
    const std::string final = listing({"-f", number});
    EXPECT_NE(final.find("\n.DW\t$000D\n"), std::string::npos) << final;
    EXPECT_EQ(final.find("; offset"), std::string::npos) << final;
}

}  // namespace
}  // namespace tolvane::test
