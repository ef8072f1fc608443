// What --infer found, one mark per program offset: the part of the run
// record that the inference fills and the listing reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvane {

// The kinds of data words, the marks of `inference::wordStart`.
enum : std::uint8_t {
    DATAWORD_RELOCATED = 1,  // a relocation entry marks it: `.DW &label`
    DATAWORD_OFFSET = 2,     // a program offset without an entry: `.DW label`
};

// The name of the label behind the last program byte.
inline constexpr std::string_view END_LABEL = "PROGRAM_END";

// What the analysis found, one mark per program offset.
struct inference {
    // A DATAWORD_* mark at the first byte of each data word that holds a
    // program address or offset.
    std::vector<std::uint8_t> wordStart;
    // 1 at the first operand byte of each instruction whose word operand is
    // a program offset (no relocation entry).
    std::vector<std::uint8_t> offsetOperand;
    // 1 at each shell call or jump form that runs while the program has put
    // another program's address into the base word: its target is an offset
    // into that program. Set by tracing.
    std::vector<std::uint8_t> switchedCall;
    // Some mark in `wordStart` is DATAWORD_OFFSET.
    bool offsetWords = false;
    // 1 at each entry of a jump-vector table that a computed jump reaches.
    std::vector<std::uint8_t> vectorEntry;
    // A word points just past the last program byte: the end gets a label of
    // its own (END_LABEL), at this address.
    bool endLabel = false;
    std::uint16_t endAddress = 0;
    // The last instruction would run past the program part's last byte: it
    // is listed as data from this offset on, so that the listing ends where
    // the program does (set by endAtProgramEnd).
    bool cutAtEnd = false;
    std::size_t cutOffset = 0;
};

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
