// What --infer found, one mark per program offset: the part of the run
// record that the inference fills and the listing reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane {

// What the analysis found, one mark per program offset.
struct inference {
    // Relocation mode: 1 at the first byte of each data word that the
    // relocation table marks.
    std::vector<std::uint8_t> wordStart;
    // ZShell mode: 1 at the first operand byte of each instruction whose word
    // operand is a program offset.
    std::vector<std::uint8_t> offsetOperand;
};

// Whether a data word starts at `off` (always false without --infer).
inline bool dataWordAt(const inference& inf, std::size_t off) {
    return off < inf.wordStart.size() && inf.wordStart[off];
}

// Whether the word operand whose first byte is at `off` is a program offset
// (ZShell mode). Only asked with --infer, for operands that are not relocated.
inline bool offsetOperandAt(const inference& inf, std::size_t off) {
    return off < inf.offsetOperand.size() && inf.offsetOperand[off];
}

}  // namespace tolvane
