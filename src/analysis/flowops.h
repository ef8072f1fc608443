// What each instruction is to the offset flow: its kind (a load of a word
// constant, an addition, a push, a jump, ...), the registers it names, and
// the record of one traced instruction the flow keeps.
#pragma once

#include "analysis/flowvalue.h"
#include "base/types.h"

namespace tolvane {
struct instDef;
}

namespace tolvane::flow {

// What an instruction does to the flow.
enum : byte {
    K_NONE,      // nothing the flow follows
    K_FORGET,    // an unmatched byte: everything is unknown
    K_LDIMM,     // LD rr,nn: the pair holds the word constant
    K_LDMEM,     // LD rr,(nn): the base, when nn is the base word
    K_STMEM,     // LD (nn),r: the base switched, when nn is the base word (b: the pair stored, or REG_NONE;
                 // a: 1 when nn is the operand of a CALL or JP of the program)
    K_COPY,      // LD rr,rr'
    K_ADD,       // ADD/ADC rr,rr': the two values meet
    K_SETPAIR,   // any other write of a pair
    K_EX,        // EX DE,HL
    K_EXSP,      // EX (SP),rr
    K_PUSH,      // PUSH rr (b: the pair, or REG_NONE)
    K_POP,       // POP rr
    K_INCPAIR,   // INC/DEC rr: the same offset, moved (a: the pair, b: 1 for DEC)
    K_CLOBBER,   // block instructions and EXX: BC, DE and HL unknown
    K_LDIR,      // LDIR: the bytes at HL copied to DE, then as K_CLOBBER
    K_HALF,      // an 8-bit register written (a: it, b: its source register, SRC_MEM_HL, SRC_MEM_IX,
                 // SRC_MEM_IY or REG_NONE; through an index register `target` holds the displacement)
    K_CALL,      // CALL nn (a: 1 + the pair that hands the shell a routine's address, or 0)
    K_RST,       // RST: a call into the calculator
    K_SHELL,     // a shell form with a target word
    K_SHELLROM,  // a shell form with a ROM call number
    K_JPIND,     // JP (rr): a computed jump
    K_RET,       // RET: a computed jump when the stack holds a pushed value
    K_JUMP,      // JP nn, JP cc,nn
    K_REL,       // JR, JR cc, DJNZ (b: 1 for DJNZ)
    K_UNCLASSIFIED = 0xFF,
};

struct opClass {
    byte kind = K_NONE, a = REG_NONE, b = REG_NONE;
};

// The kind of an instruction of the table, from its mnemonic and operands.
opClass classify(const instDef& inst);

enum : byte {
    F_NEWRUN = 1,    // control does not fall in from the instruction before
    F_ENTRY = 2,     // the target of a call: a procedure with a summary
    F_SWITCHED = 4,  // a shell form while another program's base is in force
    F_BASE = 8,      // the memory operand is the base word
    F_LOADHL = 16,   // CALL of the ROM routine that loads HL with the word at HL
    F_CALLFORM = 32, // a shell form that calls (comes back)
    F_TARGET = 64,   // `target` holds a target in the program
    F_PENDING = 128, // a jump has left a state for it
};

// One traced instruction, eight bytes: the flow keeps one for each.
struct flowOp {
    word off = 0;
    word target = NONE;  // the target instruction's index, or NONE; K_LDMEM, K_STMEM: the RAM word's address
    byte kind = K_NONE;
    byte a = 0, b = 0;   // pairs or registers; K_LDIMM: the pair, and where its operand starts
    byte flags = 0;
    word site() const { return word(off + b); }
};

}  // namespace tolvane::flow
