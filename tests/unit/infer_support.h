// What the --infer tests share: the small instruction table with the
// instructions their programs need beside it, and the header that names the
// base word.
#pragma once

#include <string>

#include "support.h"

namespace tolvane::test {

// Appends rows to the text of smallTable() and returns the result by value, so a new instruction
// needs its own row ending in a newline. The hex column holds the opcode bytes with the first one
// in memory lowest: 5BED matches ED 5B in a program. The number after it is the whole length,
// operand included, so LD DE,(*) is 2 opcode bytes plus a 2-byte address, 4.
inline std::string inferTable() {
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

// Programs store this address low byte first, so the bytes 2A 3C 8C list as LD HL,(PROGRAM_ADDR);
// changing the value means changing those bytes in the test programs too.
inline const std::string inferHeader = "PROGRAM_ADDR\t.equ\t$8C3C\n";

}  // namespace tolvane::test
