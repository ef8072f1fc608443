// --infer: the rules learnt from real programs, a table of cases: for each
// rule a small program that shows it and a counterexample where the same
// bytes stay numbers or data, as whole final listings.
#include "support.h"

namespace tolvane::test {
namespace {

// The small table and the instructions the programs below need beside it.
std::string idiomTable() {
    return std::string(smallTable()) +
           "LD B,* 06 2 NOP 1\n"
           "LD DE,* 11 3 NOP 1\n"
           "LD HL,(*) 2A 3 NOP 1\n"
           "LD DE,(*) 5BED 4 NOP 1\n"
           "LD IX,(*) 2ADD 4 NOP 1\n"
           "ADD HL,DE 19 1 NOP 1\n"
           "ADD IX,BC 09DD 2 NOP 1\n"
           "LD A,(HL) 7E 1 NOP 1\n"
           "LD E,(HL) 5E 1 NOP 1\n"
           "LD D,(HL) 56 1 NOP 1\n"
           "LD H,(HL) 66 1 NOP 1\n"
           "LD L,A 6F 1 NOP 1\n"
           "LD H,D 62 1 NOP 1\n"
           "LD L,E 6B 1 NOP 1\n"
           "INC HL 23 1 NOP 1\n"
           "EX DE,HL EB 1 NOP 1\n"
           "PUSH DE D5 1 NOP 1\n"
           "POP DE D1 1 NOP 1\n"
           "PUSH HL E5 1 NOP 1\n"
           "LD (*),HL 22 3 NOP 1\n"
           "DEC A 3D 1 NOP 1\n"
           "POP HL E1 1 NOP 1\n"
           "POP IX E1DD 2 NOP 1\n"
           "ADD IX,DE 19DD 2 NOP 1\n"
           "INC (HL) 34 1 NOP 1\n"
           "CP * FE 2 NOP 1\n"
           "JR Z,* 28 2 R1 1\n"
           "ADD HL,BC 09 1 NOP 1\n"
           "CP B B8 1 NOP 1\n"
           "LD L,(IX*) 6EDD 3 ZIX 1\n"
           "LD H,(IX*) 66DD 3 ZIX 1\n"
           "LD (IX*),L 75DD 3 ZIX 1\n"
           "LD (IX*),H 74DD 3 ZIX 1\n"
           "LDIR \"\" B0ED 2 NOP 1\n";
}

const std::string header = "PROGRAM_ADDR\t.equ\t$8C3C\n";
// A ROM routine and a RAM area beside it, for the idioms.
const std::string idiomHeader = header + "LD_HL_MHL\t.equ\t$0033\nCP_HL_DE\t.equ\t$008E\nTEXT_MEM\t.equ\t$80DF\n";

// The idioms real programs dispatch through, one small program each: the
// listing shows the lines in `shows` and none of `never`.
struct idiomCase {
    const char* rule;
    bytes program;
    std::optional<std::vector<word>> relocs;  // nullopt: ZShell (-n)
    std::vector<std::string> shows, never;
};

const std::vector<idiomCase>& idiomCases() {
    static const std::vector<idiomCase> cases = {
        // offset 2: LD HL,&vec / ADD HL,DE / JP (HL)   7: vec: JP &a / JP &b   13: a: RET   14: b: INC A / RET
        {"a computed jump that lands on a JP: the JPs behind it are entries too",
         {'V', 0, 0x21, 7, 0, 0x19, 0xE9, 0xC3, 13, 0, 0xC3, 14, 0, 0xC9, 0x3C, 0xC9},
         std::vector<word>{3, 8, 11},
         {"\tJP\t(HL)\nMAIN_0:\n\tJP\t&MAIN_2\nMAIN_1:\n\tJP\t&PROC_1\nMAIN_2:\n\tRET\t\n", "PROC_1:\n\tINC\tA\n"},
         {".DB\t195"}},
        // offset 2: LD BC,&vec2 / LD HL,&vec / ADD HL,DE / JP (HL)   10: vec: JP &a   13: vec2: JP &b
        // offset 16: a: RET   17: b: INC A / RET
        {"a label that code reaches by other means ends a jump-vector table",
         {'L', 0, 0x01, 13, 0, 0x21, 10, 0, 0x19, 0xE9, 0xC3, 16, 0, 0xC3, 17, 0, 0xC9, 0x3C, 0xC9},
         std::vector<word>{3, 6, 11, 14},
         {"\tJP\t(HL)\nMAIN_0:\n\tJP\t&MAIN_1\n"},
         {"\tJP\t&PROC"}},
        // offset 2: LD DE,vec / ADD HL,DE / LD DE,(PROGRAM_ADDR) / ADD HL,DE / JP (HL)
        // offset 12: vec: JUMP_(a) / JUMP_(b)   22: a: RET   23: b: INC A / RET
        {"the same with JUMP_ forms, through the base",
         {'W', 0, 0x11, 12, 0, 0x19, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xE9, 0xCD, 0x27, 0x8C, 22, 0, 0xCD, 0x27, 0x8C,
          23, 0, 0xC9, 0x3C, 0xC9},
         std::nullopt,
         {"\tLD\tDE,MAIN_0\n", "MAIN_0:\n\tJUMP_(MAIN_2)\nMAIN_1:\n\tJUMP_(MAIN_3)\n", "MAIN_3:\n\tINC\tA\n"},
         {".DB\t205"}},
        // offset 2: LD DE,t1 / JR NZ,10 / LD DE,t2   10: CALL_(use) / RET   16: use: LD HL,(PROGRAM_ADDR) /
        // ADD HL,DE / RET   21: t1: 0   22: t2: 0
        {"an offset that reaches the base on one of two paths",
         {'P', 0, 0x11, 21, 0, 0x20, 3, 0x11, 22, 0, 0xCD, 0x0F, 0x8C, 16, 0, 0xC9, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 0, 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n", "\tLD\tDE,DATA_1\n"},
         {"$0015"}},
        // offset 2: LD HL,(PROGRAM_ADDR) / ADD HL,DE / LD DE,tab / ADD HL,DE / RET   11: tab: 0
        {"an offset added to a sum that holds the base already",
         {'S', 0, 0x2A, 0x3C, 0x8C, 0x19, 0x11, 11, 0, 0x19, 0xC9, 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n"},
         {"$000B"}},
        // offset 2: LD HL,(PROGRAM_ADDR) / LD DE,pic / CALL_(draw) / RET   14: draw: ADD HL,DE / RET   16: pic: 0
        {"the base and an offset passed to a procedure that adds one register to the other",
         {'R', 0, 0x2A, 0x3C, 0x8C, 0x11, 16, 0, 0xCD, 0x0F, 0x8C, 14, 0, 0xC9, 0x19, 0xC9, 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n"},
         {"$0010"}},
        // offset 2: LD HL,keys / LD DE,(PROGRAM_ADDR) / ADD HL,DE / LD E,(HL) / INC HL / LD D,(HL) /
        // LD HL,(PROGRAM_ADDR) / ADD HL,DE / JP (HL)   18: h1: INC A / RET   20: keys: .DW h1
        {"a table of offsets read, added to the base and jumped to: its targets are code",
         {'T', 0, 0x21, 20, 0, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0x5E, 0x23, 0x56, 0x2A, 0x3C, 0x8C, 0x19, 0xE9, 0x3C,
          0xC9, 18, 0},
         std::nullopt,
         {"\tLD\tHL,DATA_0\n", "PROC_1:\n\tINC\tA\n\tRET\t\n", "\nDATA_0:\n.DW\tPROC_1\n"},
         {".DB\t18"}},
        // offset 2: LD HL,msgs / LD DE,(PROGRAM_ADDR) / ADD HL,DE / LD E,(HL) / INC HL / LD D,(HL) /
        // LD HL,(PROGRAM_ADDR) / ADD HL,DE / RET   18: msg: "Hi",0   21: msgs: .DW msg
        {"a table of offsets read and added to the base holds offsets of data",
         {'M', 0, 0x21, 21, 0, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0x5E, 0x23, 0x56, 0x2A, 0x3C, 0x8C, 0x19, 0xC9, 'H', 'i',
          0, 18, 0},
         std::nullopt,
         {"\tLD\tHL,DATA_1\n", "\nDATA_0:\n.DB\t72,105,0\n\nDATA_1:\n.DW\tDATA_0\n"},
         {"PROC_"}},
        // The same in a Usgard program, where the table's address is relocated and its word is not:
        // offset 2: LD HL,&keys / LD E,(HL) / INC HL / LD D,(HL) / LD HL,(PROGRAM_ADDR) / ADD HL,DE / JP (HL)
        // offset 13: h1: INC A / RET   15: keys: .DW h1
        {"a Usgard table of offsets carries no relocation entry: .DW without &",
         {'T', 0, 0x21, 15, 0, 0x5E, 0x23, 0x56, 0x2A, 0x3C, 0x8C, 0x19, 0xE9, 0x3C, 0xC9, 13, 0},
         std::vector<word>{3},
         {"\tLD\tHL,&DATA_0\n", "PROC_1:\n\tINC\tA\n\tRET\t\n", "\nDATA_0:\n.DW\tPROC_1\t; offset\n"},
         {"&PROC_1"}},
        // The ZShell table again with a second word past the program: the table ends in front of it.
        {"a table of offsets ends at the first word that is no plausible offset",
         {'T', 0, 0x21, 20, 0, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0x5E, 0x23, 0x56, 0x2A, 0x3C, 0x8C, 0x19, 0xE9, 0x3C,
          0xC9, 18, 0, 0x00, 0x70},
         std::nullopt,
         {"\nDATA_0:\n.DW\tPROC_1\n.DB\t0,112\n"},
         {}},
        // offset 2: LD (PROGRAM_ADDR),HL / CALL_(14) / LD (PROGRAM_ADDR),HL / RET   14: INC A / RET (data)
        {"a shell form while the base is switched reaches the other program: a number",
         {'B', 0, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 14, 0, 0x22, 0x3C, 0x8C, 0xC9, 0x3C, 0xC9},
         std::nullopt,
         {"\tCALL_($000E)\n", "\n.DB\t60,201\n"},
         {"PROC_1"}},
        // offset 2: LD HL,(PROGRAM_ADDR) / LD DE,map / ADD HL,DE / LD DE,128   12: loop: ADD HL,DE / DEC A /
        // JR NZ,loop / RET   17: map: 130 bytes
        {"a constant added to a sum that holds the base and an offset is a distance, also around a loop",
         [] {
             bytes p = {'A', 0, 0x2A, 0x3C, 0x8C, 0x11, 17, 0, 0x19, 0x11, 0x80, 0, 0x19, 0x3D, 0x20, 0xFC, 0xC9};
             p.resize(p.size() + 130, 0);
             return p;
         }(),
         std::nullopt,
         {"\tLD\tDE,DATA_0\n", "\tLD\tDE,$0080\n"},
         {"DATA_1"}},
        // The same without the first offset: 128 meets the base alone and is the offset.
        {"counterexample: a constant that meets the base alone around a loop is an offset",
         [] {
             bytes p = {'A', 0, 0x2A, 0x3C, 0x8C, 0, 0, 0, 0, 0x11, 0x80, 0, 0x19, 0x3D, 0x20, 0xFC, 0xC9};
             p.resize(p.size() + 130, 0);
             return p;
         }(),
         std::nullopt,
         {"\tLD\tDE,DATA_0\n"},
         {"$0080"}},
        // offset 2: LD HL,(PROGRAM_ADDR) / LD DE,map / ADD HL,DE / EX DE,HL / LD HL,128 / ADD HL,DE /
        // LD A,(HL) / RET   16: map: 130 bytes
        {"a constant added first to a sum that holds the base and an offset is a distance",
         [] {
             bytes p = {'A', 0, 0x2A, 0x3C, 0x8C, 0x11, 16, 0, 0x19, 0xEB, 0x21, 0x80, 0, 0x19, 0x7E, 0xC9};
             p.resize(p.size() + 130, 0);
             return p;
         }(),
         std::nullopt,
         {"\tLD\tDE,DATA_0\n", "\tLD\tHL,$0080\n"},
         {"DATA_1"}},
        // offset 2: LD HL,(PROGRAM_ADDR) / LD DE,tab / ADD HL,DE / ADD HL,BC (a row not known) / LD DE,3 /
        // ADD HL,DE / LD A,(HL) / RET   16: tab: 8 bytes
        {"a field's distance added to the base, an offset and an index not known stays a number",
         {'F', 0, 0x2A, 0x3C, 0x8C, 0x11, 16, 0, 0x19, 0x09, 0x11, 3, 0, 0x19, 0x7E, 0xC9, 0, 0, 0, 0, 0, 0, 0, 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n", "\tLD\tDE,$0003\n"},
         {"DE,MAIN"}},
        // The same without the offset: the base and an index not known hold no offset yet.
        {"counterexample: a constant added to the base and an index not known is the offset",
         {'F', 0, 0x2A, 0x3C, 0x8C, 0, 0, 0, 0, 0x09, 0x11, 16, 0, 0x19, 0x7E, 0xC9, 0, 0, 0, 0, 0, 0, 0, 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n"},
         {"$0010"}},
        // offset 2: LD DE,t1 / JR NZ,j / LD DE,t2   10: j: LD HL,(PROGRAM_ADDR) / ADD HL,DE / LD BC,2 /
        // ADD HL,BC / RET   19: t1: 0,0   21: t2: 0,0
        {"a distance added to some offset (two joined at a label) stays a number",
         {'J', 0, 0x11, 19, 0, 0x20, 3, 0x11, 21, 0, 0x2A, 0x3C, 0x8C, 0x19, 0x01, 2, 0, 0x09, 0xC9, 0, 0, 0, 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n", "\tLD\tDE,DATA_1\n", "\tLD\tBC,$0002\n"},
         {"BC,MAIN"}},
        // offset 2: LD HL,(PROGRAM_ADDR) / JR Z,j / LD DE,tab / ADD HL,DE   11: j: LD DE,8 / ADD HL,DE /
        // LD A,(HL) / RET   20: tab: 16 bytes
        {"precision first: a constant that meets a sum holding an offset on one of two paths stays a number",
         {'O', 0, 0x2A, 0x3C, 0x8C, 0x28, 4, 0x11, 20, 0, 0x19, 0x11, 8, 0, 0x19, 0x7E, 0xC9, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n", "\tLD\tDE,$0008\n"},
         {"DE,MAIN"}},
        // offset 2: LD HL,(PROGRAM_ADDR) / LD DE,pic / ADD HL,DE / PUSH HL / POP IX / LD DE,4
        // offset 15: loop: ADD IX,DE / DJNZ loop / RET   20: pic: 0,0,0,0
        {"a stride added to a base and picture sum in IX is a distance",
         {'I', 0, 0x2A, 0x3C, 0x8C, 0x11, 20, 0, 0x19, 0xE5, 0xDD, 0xE1, 0x11, 4, 0, 0xDD, 0x19, 0x10, 0xFC, 0xC9, 0, 0,
          0, 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n", "\tLD\tDE,$0004\n"},
         {"MAIN+", "MAIN_ins"}},
        // The same without the picture's offset: the constant added to the base in IX is the offset.
        {"counterexample: a constant added to the bare base in IX is an offset",
         {'I', 0, 0x2A, 0x3C, 0x8C, 0, 0, 0, 0, 0xE5, 0xDD, 0xE1, 0x11, 20, 0, 0xDD, 0x19, 0x10, 0xFC, 0xC9, 0, 0,
          0, 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n"},
         {"$0014"}},
        // offset 2: LD HL,(PROGRAM_ADDR) / PUSH HL / LD HL,$9000 / LD (PROGRAM_ADDR),HL / LD DE,14 /
        // ADD HL,DE / LD A,(HL) / CP $76 / JR Z,ok   21: POP HL / LD (PROGRAM_ADDR),HL / RET
        // offset 26: ok: CALL_(14) / POP HL / LD (PROGRAM_ADDR),HL / CALL_(sub) / RET   41: sub: RET
        {"a switched base holds on the path that a jump takes, past the restore on the other path",
         {'W', 0, 0x2A, 0x3C, 0x8C, 0xE5, 0x21, 0x00, 0x90, 0x22, 0x3C, 0x8C, 0x11, 14, 0, 0x19, 0x7E, 0xFE, 0x76, 0x28,
          5, 0xE1, 0x22, 0x3C, 0x8C, 0xC9, 0xCD, 0x0F, 0x8C, 14, 0, 0xE1, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 41, 0, 0xC9,
          0xC9},
         std::nullopt,
         {"\tJR\tZ,MAIN_0\n", "MAIN_0:\n\tCALL_($000E)\n", "\tCALL_(PROC_1)\n\tRET\t\n"},
         {"CALL_(MAIN"}},
        // The same where the program stores its own base first: no switch, the form is the program's.
        {"counterexample: a store of the program's own base switches nothing",
         {'W', 0, 0x2A, 0x3C, 0x8C, 0xE5, 0, 0, 0, 0x22, 0x3C, 0x8C, 0x11, 14, 0, 0x19, 0x7E, 0xFE, 0x76, 0x28,
          5, 0xE1, 0x22, 0x3C, 0x8C, 0xC9, 0xCD, 0x0F, 0x8C, 14, 0, 0xE1, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 41, 0, 0xC9,
          0xC9},
         std::nullopt,
         {"MAIN_0:\n\tCALL_(MAIN_ins_0+2)\n"},
         {"CALL_($000E)"}},
        // offset 2: LD HL,(PROGRAM_ADDR) / PUSH HL / LD HL,$9000 / JR Z,j / LD (PROGRAM_ADDR),HL
        // offset 14: j: CALL_(14) / LD HL,(PROGRAM_ADDR) / LD DE,20 / ADD HL,DE / LD A,(HL) / POP HL /
        // LD (PROGRAM_ADDR),HL / RET
        {"a base switched on one of two paths is switched where they join",
         {'J', 0, 0x2A, 0x3C, 0x8C, 0xE5, 0x21, 0x00, 0x90, 0x28, 3, 0x22, 0x3C, 0x8C, 0xCD, 0x0F, 0x8C, 14, 0, 0x2A,
          0x3C, 0x8C, 0x11, 20, 0, 0x19, 0x7E, 0xE1, 0x22, 0x3C, 0x8C, 0xC9},
         std::nullopt,
         {"MAIN_0:\n\tCALL_($000E)\n", "\tLD\tDE,$0014\n"},
         {"CALL_(MAIN", "DE,MAIN"}},
        // The other order: the switched path jumps, the restored one falls through.
        // offset 2: LD HL,(PROGRAM_ADDR) / PUSH HL / LD HL,$9000 / LD (PROGRAM_ADDR),HL / JR Z,j / POP HL /
        // LD (PROGRAM_ADDR),HL   18: j: CALL_(14) / LD HL,(PROGRAM_ADDR) / LD DE,25 / ADD HL,DE / LD A,(HL) / RET
        {"a base switched on the path that jumps is switched where it meets the restored one",
         {'J', 0, 0x2A, 0x3C, 0x8C, 0xE5, 0x21, 0x00, 0x90, 0x22, 0x3C, 0x8C, 0x28, 4, 0xE1, 0x22, 0x3C, 0x8C, 0xCD,
          0x0F, 0x8C, 14, 0, 0x2A, 0x3C, 0x8C, 0x11, 25, 0, 0x19, 0x7E, 0xC9},
         std::nullopt,
         {"MAIN_0:\n\tCALL_($000E)\n", "\tLD\tDE,$0019\n"},
         {"PROC_1", "DE,MAIN"}},
        // offset 2: LD HL,$9000 / LD (PROGRAM_ADDR),HL / LD HL,(PROGRAM_ADDR) / LD DE,16 / ADD HL,DE / RET
        // offset 16: 0
        {"the word in the base while it is switched is no base: what is added to it is a number",
         {'L', 0, 0x21, 0x00, 0x90, 0x22, 0x3C, 0x8C, 0x2A, 0x3C, 0x8C, 0x11, 16, 0, 0x19, 0xC9, 0},
         std::nullopt,
         {"\tLD\tDE,$0010\n"},
         {"DATA_0"}},
        // The same where the program stores the base it read: the word loaded back is its base.
        {"counterexample: the base read back after a store of the program's own base is the base",
         {'L', 0, 0x2A, 0x3C, 0x8C, 0x22, 0x3C, 0x8C, 0x2A, 0x3C, 0x8C, 0x11, 16, 0, 0x19, 0xC9, 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n"},
         {"$0010"}},
        // offset 2: LD HL,&handler / CALL INT_INSTALL / RET   9: handler: LD HL,$8A78 / INC (HL) / RET
        {"a routine handed to the shell's INT_INSTALL is code",
         {'H', 0, 0x21, 9, 0, 0xCD, 0x9B, 0x8C, 0xC9, 0x21, 0x78, 0x8A, 0x34, 0xC9},
         std::vector<word>{3},
         {"\tLD\tHL,&PROC_1\n\tCALL\t$8C9B\n", "PROC_1:\n\tLD\tHL,$8A78\n\tINC\t(HL)\n\tRET\t\n"},
         {".DB\t33"}},
        // The same address handed to VAR_NEW, which takes a name: data.
        {"counterexample: an address handed to a shell routine that takes no code stays data",
         {'H', 0, 0x21, 9, 0, 0xCD, 0xA4, 0x8C, 0xC9, 0x21, 0x78, 0x8A, 0x34, 0xC9},
         std::vector<word>{3},
         {".DB\t33,120,138,52,201\n"},
         {"PROC_1"}},
        // offset 2: LD HL,t1 / JR NZ,j / LD HL,t2 / JR NZ,j / LD HL,t3 / JR NZ,j / LD HL,t4 / JR NZ,j / LD HL,t5
        // offset 25: j: LD DE,(PROGRAM_ADDR) / ADD HL,DE / RET   31: t1 .. 35: t5
        {"five offsets that meet at a label and then the base are all offsets",
         {'F', 0, 0x21, 31, 0, 0x20, 0x12, 0x21, 32, 0, 0x20, 0x0D, 0x21, 33, 0, 0x20, 0x08, 0x21, 34, 0, 0x20, 0x03,
          0x21, 35, 0, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xC9, 0, 0, 0, 0, 0},
         std::nullopt,
         {"\tLD\tHL,DATA_0\n", "\tLD\tHL,DATA_1\n", "\tLD\tHL,DATA_2\n", "\tLD\tHL,DATA_3\n", "\tLD\tHL,DATA_4\n"},
         {"$001F", "$0023"}},
        // offset 2: LD HL,lvl / LD ($9000),HL / LD HL,($9000) / LD BC,24 / ADD HL,BC / LD DE,(PROGRAM_ADDR) /
        // ADD HL,DE / RET   21: lvl: 40 bytes
        {"an offset kept in a RAM word: what is added to it there is a distance",
         [] {
             bytes p = {'C', 0, 0x21, 21, 0, 0x22, 0x00, 0x90, 0x2A, 0x00, 0x90, 0x01, 24, 0, 0x09,
                        0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xC9};
             p.resize(p.size() + 40, 0);
             return p;
         }(),
         std::nullopt,
         {"\tLD\tBC,$0018\n"},
         {"\tLD\tBC,DATA", "\tLD\tBC,MAIN"}},
        // The same without the distance: the word read back meets the base, and what was stored is an offset.
        {"counterexample: a constant kept in a RAM word and added to the base is an offset",
         [] {
             bytes p = {'C', 0, 0x21, 21, 0, 0x22, 0x00, 0x90, 0x2A, 0x00, 0x90, 0, 0, 0, 0,
                        0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xC9};
             p.resize(p.size() + 40, 0);
             return p;
         }(),
         std::nullopt,
         {"\tLD\tHL,DATA_0\n\tLD\t($9000),HL\n"},
         {"$0015"}},
        // offset 2: LD HL,&r / CALL &sub / RET   9: sub: LD (&patch+1),HL   12: patch: CALL 0 / RET
        // offset 16: r: LD HL,$8A78 / INC (HL) / RET
        {"a routine's address stored over a CALL's operand, also through a procedure's entry register, is code",
         {'P', 0, 0x21, 16, 0, 0xCD, 9, 0, 0xC9, 0x22, 13, 0, 0xCD, 0, 0, 0xC9, 0x21, 0x78, 0x8A, 0x34, 0xC9},
         std::vector<word>{3, 6, 10},
         {"\tLD\tHL,&PROC_2\n", "PROC_2:\n\tLD\tHL,$8A78\n\tINC\t(HL)\n\tRET\t\n"},
         {".DB\t33"}},
        // The same word stored over the operand of a LD BC,nn: a number the code keeps there, no code.
        {"counterexample: an address stored over an operand that is no CALL's stays data",
         {'P', 0, 0x21, 16, 0, 0xCD, 9, 0, 0xC9, 0x22, 13, 0, 0x01, 0, 0, 0xC9, 0x21, 0x78, 0x8A, 0x34, 0xC9},
         std::vector<word>{3, 6, 10},
         {".DB\t33,120,138,52,201\n"},
         {"PROC_2:"}},
        // offset 2: LD HL,keys / LD DE,(PROGRAM_ADDR) / ADD HL,DE   10: loop: LD A,(HL) / CP B / JR Z,found /
        // INC HL / INC HL / INC HL / JR loop   19: found: INC HL / LD A,(HL) / INC HL / LD H,(HL) / LD L,A /
        // LD DE,(PROGRAM_ADDR) / ADD HL,DE / JP (HL)   30: h1: INC A / RET   32: h2: DEC A / RET
        // offset 34: keys: records of a key byte and a handler's offset: 1,h1 / 2,h2 / 0,h1
        {"a keyed table searched by a loop: the handler words of every record are offsets, their targets code",
         {'K', 0, 0x21, 34, 0, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0x7E, 0xB8, 0x28, 5, 0x23, 0x23, 0x23, 0x18, 0xF7, 0x23, 0x7E,
          0x23, 0x66, 0x6F, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xE9, 0x3C, 0xC9, 0x3D, 0xC9, 1, 30, 0, 2, 32, 0, 0, 30, 0},
         std::nullopt,
         {"PROC_1:\n\tINC\tA\n\tRET\t\n", "PROC_2:\n\tDEC\tA\n\tRET\t\n",
          "\nDATA_0:\n.DB\t1\n.DW\tPROC_1\n.DB\t2\n.DW\tPROC_2\n.DB\t0\n.DW\tPROC_1\n"},
         {".DB\t60"}},
        // The same table with bytes behind it that code reaches by a label of their own, shaped like a record:
        // offset 2: LD DE,more / LD HL,(PROGRAM_ADDR) / ADD HL,DE, then the search of the table at 41 as above,
        // whose last record (the zero key) is the one its loop stops at   50: more: 9,h1
        {"a keyed table ends with its last record, in front of a label code reaches",
         {'K', 0, 0x11, 50, 0, 0x2A, 0x3C, 0x8C, 0x19, 0x21, 41, 0, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0x7E, 0xB8, 0x28, 5,
          0x23, 0x23, 0x23, 0x18, 0xF7, 0x23, 0x7E, 0x23, 0x66, 0x6F, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xE9, 0x3C, 0xC9,
          0x3D, 0xC9, 1, 37, 0, 2, 39, 0, 0, 37, 0, 9, 37, 0},
         std::nullopt,
         {".DB\t2\n.DW\tPROC_2\n.DB\t0\n.DW\tPROC_1\n\nDATA_1:\n.DB\t9,37,0\n"},
         {".DB\t9\n"}},
        // The same search whose word is added to the base but not jumped to: offsets, and the handlers stay data.
        {"counterexample: a keyed table whose word is not jumped to leaves its targets data",
         {'K', 0, 0x21, 34, 0, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0x7E, 0xB8, 0x28, 5, 0x23, 0x23, 0x23, 0x18, 0xF7, 0x23, 0x7E,
          0x23, 0x66, 0x6F, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0xC9, 0x3C, 0xC9, 0x3D, 0xC9, 1, 30, 0, 2, 32, 0, 0, 30, 0},
         std::nullopt,
         {"DATA_0:\n.DB\t60,201\n\nDATA_1:\n.DB\t61,201\n",
          ".DB\t1\n.DW\tDATA_0\n.DB\t2\n.DW\tDATA_1\n.DB\t0\n.DW\tDATA_0\n"},
         {"PROC_1"}},
        // offset 2: LD HL,t1 / JR NZ,j / LD HL,t2 / INC HL / INC HL / INC HL   13: j: LD DE,(PROGRAM_ADDR) /
        // ADD HL,DE / LD E,(HL) / INC HL / LD D,(HL) / LD HL,(PROGRAM_ADDR) / ADD HL,DE / JP (HL)
        // offset 26: h: INC A / RET   28: t1: 26,0,0   31: t2: 0,0,0,26,0,0
        {"counterexample: two tables moved by different amounts show no record: no word is read",
         {'G', 0, 0x21, 28, 0, 0x20, 6, 0x21, 31, 0, 0x23, 0x23, 0x23, 0xED, 0x5B, 0x3C, 0x8C, 0x19, 0x5E, 0x23, 0x56,
          0x2A, 0x3C, 0x8C, 0x19, 0xE9, 0x3C, 0xC9, 26, 0, 0, 0, 0, 0, 26, 0, 0},
         std::nullopt,
         {"\tLD\tHL,DATA_0\n", "\tLD\tHL,DATA_1\n", "\tJP\t(HL)\n\n.DB\t60,201\n"},
         {"PROC_", ".DW"}},
        // The Usgard form, whose records hold relocated handler addresses and no base is added:
        // offset 2: LD HL,&keys   5: loop: LD A,(HL) / CP B / JR Z,found / INC HL / INC HL / INC HL / JR loop
        // offset 14: found: INC HL / LD A,(HL) / INC HL / LD H,(HL) / LD L,A / JP (HL)   20: h1: RET (too short
        // to read as code by its bytes)   21: h2: INC A / RET   23: keys: 1,&h1 / 2,&h2 / 0,&h1
        {"a keyed table of relocated handler addresses searched by a loop: every record's target is code",
         {'K', 0, 0x21, 23, 0, 0x7E, 0xB8, 0x28, 5, 0x23, 0x23, 0x23, 0x18, 0xF7, 0x23, 0x7E, 0x23, 0x66, 0x6F, 0xE9,
          0xC9, 0x3C, 0xC9, 1, 20, 0, 2, 21, 0, 0, 20, 0},
         std::vector<word>{3, 24, 27, 30},
         {"\tJP\t(HL)\n\n;******\nPROC_1:\n\tRET\t\n", "\n.DB\t1\n.DW\t&PROC_1\n.DB\t2\n.DW\t&PROC_2\n.DB\t0\n.DW\t&PROC_1\n"},
         {".DB\t201"}},
        // The same table with a fourth record whose address is relocated but points at a string, and one
        // whose word is no relocated address (at the bytes of a handler): the table ends in front of each.
        {"a keyed table of relocated addresses ends at a target that cannot start code",
         {'K', 0, 0x21, 23, 0, 0x7E, 0xB8, 0x28, 5, 0x23, 0x23, 0x23, 0x18, 0xF7, 0x23, 0x7E, 0x23, 0x66, 0x6F, 0xE9,
          0xC9, 0x3C, 0xC9, 1, 20, 0, 2, 21, 0, 0, 20, 0, 7, 35, 0, 'H', 'i', 0},
         std::vector<word>{3, 24, 27, 30, 33},
         {"PROC_2:\n\tINC\tA\n\tRET\t\n", "\n.DB\t72,105,0\n"},
         {"PROC_3"}},
        {"a keyed table of relocated addresses ends at a record whose word is not relocated",
         {'K', 0, 0x21, 23, 0, 0x7E, 0xB8, 0x28, 5, 0x23, 0x23, 0x23, 0x18, 0xF7, 0x23, 0x7E, 0x23, 0x66, 0x6F, 0xE9,
          0xC9, 0x3C, 0xC9, 1, 20, 0, 2, 21, 0, 0, 20, 0, 7, 35, 0, 0x3D, 0xC9},
         std::vector<word>{3, 24, 27, 30},
         {"PROC_2:\n\tINC\tA\n\tRET\t\n", "61,201\n"},
         {"PROC_3"}},
        // The same search that returns with the handler's address instead of jumping to it.
        {"counterexample: a keyed table of relocated addresses that no jump takes leaves a short handler data",
         {'K', 0, 0x21, 23, 0, 0x7E, 0xB8, 0x28, 5, 0x23, 0x23, 0x23, 0x18, 0xF7, 0x23, 0x7E, 0x23, 0x66, 0x6F, 0xC9,
          0xC9, 0x3C, 0xC9, 1, 20, 0, 2, 21, 0, 0, 20, 0},
         std::vector<word>{3, 24, 27, 30},
         {"\tLD\tL,A\n\tRET\t\n\nDATA_0:\n.DB\t201\n"},
         {"PROC_1:\n\tRET"}},
        // offset 2: LD IX,(PROGRAM_ADDR) / LD DE,tab / ADD IX,DE / LD BC,4 / LD DE,(PROGRAM_ADDR)
        // offset 18: loop: LD L,(IX+2) / LD H,(IX+3) / ADD HL,DE / LD (IX+2),L / LD (IX+3),H / ADD IX,BC /
        // DEC A / JR NZ,loop / RET   37: tab: records x,y,offset: 1,2,m1 / 3,4,m2 / 5,6,m1   49: m1: "A",0
        // offset 51: m2: "B",0
        {"offsets fixed up at run time: the word at a record's field read through IX, added to the base, written back",
         {'X', 0, 0xDD, 0x2A, 0x3C, 0x8C, 0x11, 37, 0, 0xDD, 0x19, 0x01, 4, 0, 0xED, 0x5B, 0x3C, 0x8C, 0xDD, 0x6E, 2,
          0xDD, 0x66, 3, 0x19, 0xDD, 0x75, 2, 0xDD, 0x74, 3, 0xDD, 0x09, 0x3D, 0x20, 0xEE, 0xC9, 1, 2, 49, 0, 3, 4, 51, 0,
          5, 6, 49, 0, 'A', 0, 'B', 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n", "\tLD\tBC,$0004\n",
          "\nDATA_0:\n.DB\t1,2\n.DW\tDATA_1\n.DB\t3,4\n.DW\tDATA_2\n.DB\t5,6\n.DW\tDATA_1\n"},
         {".DB\t1,2,49"}},
        // The same loop that writes the word back without adding the base: numbers it keeps, no offsets.
        {"counterexample: record words read through IX and not added to the base stay data",
         {'X', 0, 0xDD, 0x2A, 0x3C, 0x8C, 0x11, 37, 0, 0xDD, 0x19, 0x01, 4, 0, 0xED, 0x5B, 0x3C, 0x8C, 0xDD, 0x6E, 2,
          0xDD, 0x66, 3, 0x00, 0xDD, 0x75, 2, 0xDD, 0x74, 3, 0xDD, 0x09, 0x3D, 0x20, 0xEE, 0xC9, 1, 2, 49, 0, 3, 4, 51, 0,
          5, 6, 49, 0, 'A', 0, 'B', 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n", "\nDATA_0:\n.DB\t1,2,49,0,3,4,51,0,5,6,49,0"},
         {".DW"}},
        // offset 2: LD HL,(PROGRAM_ADDR) / LD DE,tab / ADD HL,DE / LD DE,$9000 / LD BC,12 / LDIR / LD IX,$9000 /
        // LD BC,4 / LD DE,(PROGRAM_ADDR) / LD A,3   30: loop: the fix-up loop above, over the copy   48: RET
        // offset 49: tab: 1,2,m1 / 3,4,m2 / 5,6,m1   61: m1: "A",0   63: m2: "B",0
        {"offsets fixed up in a copy: the table copied to RAM with LDIR from the base plus its offset",
         {'Y', 0, 0x2A, 0x3C, 0x8C, 0x11, 49, 0, 0x19, 0x11, 0x00, 0x90, 0x01, 12, 0, 0xED, 0xB0, 0xDD, 0x21, 0x00, 0x90,
          0x01, 4, 0, 0xED, 0x5B, 0x3C, 0x8C, 0x3E, 3, 0xDD, 0x6E, 2, 0xDD, 0x66, 3, 0x19, 0xDD, 0x75, 2, 0xDD, 0x74, 3,
          0xDD, 0x09, 0x3D, 0x20, 0xEE, 0xC9, 1, 2, 61, 0, 3, 4, 63, 0, 5, 6, 61, 0, 'A', 0, 'B', 0},
         std::nullopt,
         {"\tLD\tDE,DATA_0\n", "\tLD\tDE,$9000\n", "\tLD\tIX,$9000\n",
          "\nDATA_0:\n.DB\t1,2\n.DW\tDATA_1\n.DB\t3,4\n.DW\tDATA_2\n.DB\t5,6\n.DW\tDATA_1\n"},
         {".DB\t1,2,61"}},
        // The same copy from the table's constant without the base (LD HL,tab in place of the sum): a ZShell
        // program's constant is no address of its own, and nothing shows where the bytes came from.
        {"counterexample: a copy from no base-plus-offset sum connects no table",
         {'Y', 0, 0x21, 49, 0, 0, 0, 0, 0, 0x11, 0x00, 0x90, 0x01, 12, 0, 0xED, 0xB0, 0xDD, 0x21, 0x00, 0x90,
          0x01, 4, 0, 0xED, 0x5B, 0x3C, 0x8C, 0x3E, 3, 0xDD, 0x6E, 2, 0xDD, 0x66, 3, 0x19, 0xDD, 0x75, 2, 0xDD, 0x74, 3,
          0xDD, 0x09, 0x3D, 0x20, 0xEE, 0xC9, 1, 2, 61, 0, 3, 4, 63, 0, 5, 6, 61, 0, 'A', 0, 'B', 0},
         std::nullopt,
         {"\tLD\tHL,$0031\n", "\n.DB\t1,2,61,0,3,4,63,0,5,6,61,0"},
         {".DW"}},
        // offset 2: LD BC,$0059 / LD BC,$0098 / LD DE,$0033 / LD HL,$80E2 / RET
        {"a ROM routine's name only at its exact address, a RAM area's also with a distance",
         {'N', 0, 0x01, 0x59, 0, 0x01, 0x98, 0, 0x11, 0x33, 0, 0x21, 0xE2, 0x80, 0xC9},
         std::nullopt,
         {"\tLD\tBC,$0059\n\tLD\tBC,$0098\n\tLD\tDE,LD_HL_MHL\n\tLD\tHL,TEXT_MEM+3\n"},
         {"LD_HL_MHL+", "CP_HL_DE+"}},
        // offset 2: LD HL,&6 / RET, a program of 6 bytes
        {"a word that points just past the last byte names the end",
         {'E', 0, 0x21, 6, 0, 0xC9},
         std::vector<word>{3},
         {"\tLD\tHL,&PROGRAM_END\n", "\tRET\t\n\nPROGRAM_END:\n\n\n.END\n"},
         {"$0006"}},
    };
    return cases;
}

TEST(inferIdioms, eachRuleShowsInTheFinalListing) {
    for (const idiomCase& c : idiomCases()) {
        SCOPED_TRACE(c.rule);
        std::vector<std::string> args = {"-f"};
        if (!c.relocs) args.push_back("-n");
        args.push_back("--infer");
        const std::string l = listingOf(make85s(c.program, c.relocs), args, idiomTable(), idiomHeader);
        for (const std::string& s : c.shows) EXPECT_NE(l.find(s), std::string::npos) << s << "\n" << l;
        for (const std::string& s : c.never) EXPECT_EQ(l.find(s), std::string::npos) << s << "\n" << l;
    }
}

TEST(inferIdioms, withoutTheOptionNoListingChanges) {
    // The default listings of the idioms' programs know nothing of them.
    const idiomCase& end = idiomCases().back();
    const std::string l = listingOf(make85s(end.program, end.relocs), {"-f"}, idiomTable(), header);
    EXPECT_NE(l.find("\tLD\tHL,&$0006\n"), std::string::npos) << l;
    EXPECT_EQ(l.find("PROGRAM_END"), std::string::npos) << l;
    // Nor of the names of ROM routines: a number near one is its name and a distance.
    const bytes rom = {'N', 0, 0x01, 0x59, 0, 0x01, 0x98, 0, 0x11, 0x33, 0, 0x21, 0xE2, 0x80, 0xC9};
    const std::string r = listingOf(make85s(rom), {"-n", "-f"}, idiomTable(), idiomHeader);
    EXPECT_NE(r.find("\tLD\tBC,LD_HL_MHL+38\n\tLD\tBC,CP_HL_DE+10\n\tLD\tDE,LD_HL_MHL\n\tLD\tHL,TEXT_MEM+3\n"),
              std::string::npos)
        << r;
}

}  // namespace
}  // namespace tolvane::test
