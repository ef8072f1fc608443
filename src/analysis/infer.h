// The analysis behind --infer: evidence that a word is a program address.
//
// Relocation mode: a relocation entry that falls outside the traced
// instructions marks a data word that holds a program address. Such words are
// listed as `.DW &label` items, their targets get labels, and targets with
// evidence of being code (a table read by an indirect jump or a PUSH-RET
// dispatch, or bytes that decode as a clean run of instructions) are traced.
//
// Both modes: a word that the relocation table does not mark is taken for a
// program offset only where it flows into an addition with the program's
// base address (the word at the platform's `programAddress`) on some path,
// or where it is the target of a shell call or jump form (which tracing
// labels already); every other word operand is written as a number. Tables
// of words that are read and added to the base are tables of offsets; a sum
// that reaches a computed jump shows code (the offset flow, offsetflow.h).
#pragma once

namespace tolvane {

struct disassembly;

// Runs after tracing: traces the code that the evidence shows, and decides
// which words are program addresses. Raises label kinds; never lowers one.
void inferAddresses(disassembly& d);

// Runs after inferAddresses: an instruction that would run past the program
// part's last byte (into the relocation table or the shell's checksum byte
// behind it) is no instruction of the program: its bytes are data, so that
// the listing reassembles to the program part and no byte more.
void endAtProgramEnd(disassembly& d);

// Runs after the inner-label pass: a label on the second byte of a data word
// becomes an inner label of that word.
void tieWordLabels(disassembly& d);

}  // namespace tolvane
