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

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvane {

struct disassembly;

// The kinds of data words, the marks of `inference::wordStart`.
enum : std::uint8_t {
    WORD_RELOCATED = 1,  // a relocation entry marks it: `.DW &label`
    WORD_OFFSET = 2,     // a program offset without an entry: `.DW label`
};

// The name of the label behind the last program byte.
inline constexpr std::string_view END_LABEL = "PROGRAM_END";

// What the analysis found, one mark per program offset.
struct inference {
    // A WORD_* mark at the first byte of each data word that holds a program
    // address or offset.
    std::vector<std::uint8_t> wordStart;
    // 1 at the first operand byte of each instruction whose word operand is
    // a program offset (no relocation entry).
    std::vector<std::uint8_t> offsetOperand;
    // 1 at each shell call or jump form that runs while the program has put
    // another program's address into the base word: its target is an offset
    // into that program. Set by tracing.
    std::vector<std::uint8_t> switchedCall;
    // Some mark in `wordStart` is WORD_OFFSET.
    bool offsetWords = false;
    // 1 at each entry of a jump-vector table that a computed jump reaches.
    std::vector<std::uint8_t> vectorEntry;
    // A word points just past the last program byte: the end gets a label of
    // its own (END_LABEL), at this address.
    bool endLabel = false;
    std::uint16_t endAddress = 0;
};

// Runs after tracing: traces the code that the evidence shows, and decides
// which words are program addresses. Raises label kinds; never lowers one.
void inferAddresses(disassembly& d);

// Runs after the inner-label pass: a label on the second byte of a data word
// becomes an inner label of that word.
void tieWordLabels(disassembly& d);

// Whether a data word starts at `off` (always false without --infer).
inline bool dataWordAt(const inference& inf, std::size_t off) {
    return off < inf.wordStart.size() && inf.wordStart[off];
}

// Whether the word operand whose first byte is at `off` is a program offset.
// Only asked with --infer, for operands that are not relocated.
inline bool offsetOperandAt(const inference& inf, std::size_t off) {
    return off < inf.offsetOperand.size() && inf.offsetOperand[off];
}

// Whether the shell form at `off` runs with another program's base.
inline bool switchedCallAt(const inference& inf, std::size_t off) {
    return off < inf.switchedCall.size() && inf.switchedCall[off];
}

}  // namespace tolvane
