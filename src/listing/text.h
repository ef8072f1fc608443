// The source text of one decoded instruction, with its operand texts.
#pragma once

#include <cstddef>

#include "disassembly/annotations.h"
#include "instructions/decode.h"
#include "program/image.h"
#include "disassembly/inference.h"
#include "instructions/symtab.h"

namespace tolvane {

// What operand texts are made from.
struct textContext {
    const image& im;
    const symtab& sym;
    int symbolspan;
    bool lowercase;
    // With --infer: which word operands are program addresses. A word that is
    // not relocated is then written as a number unless it is a program offset.
    const inference* inf = nullptr;
    // What a control file says a word operand is (a program offset or a
    // number); it wins over the label, the symbols and --infer.
    const annotations* ann = nullptr;
    // Relocation mode (an Usgard program): the offsets written as labels
    // without the relocation mark get the offset mark on their line.
    bool relocation = false;
};

// Room that any instruction text fits in: no operand text is longer than a
// 32-character symbol, "+" and a distance, and a template has at most nine
// characters.
constexpr std::size_t TEXT_CAPACITY = 512;

// The operand text of a 16-bit value: a label name, a symbol name, a symbol
// name and distance, or hexadecimal. Writes at `p`, returns the end.
char* putWordText(char* p, const textContext& c, word value);
// The same without the label name: a word that is no program address.
char* putNumberText(char* p, const textContext& c, word value);
// Hexadecimal alone, "$" and four digits: a word that is a number whatever it equals.
char* putHexNumber(char* p, word value);

// Whether the listing writes `value` as a program label (the label at that
// address, or the end label of --infer).
bool labelledValue(const textContext& c, word value);
// In relocation mode: whether the word operand of `di` is written as a
// program label without the relocation mark because it is a program offset
// (--infer found it so, or a control file's offset line says so).
bool offsetLabelOperand(const textContext& c, const decoded& di);
// The same for the data word at `off`.
bool offsetLabelWord(const textContext& c, std::size_t off);

// The text of `di` as the listing shows it. Writes at `p` (TEXT_CAPACITY
// characters of room), returns the end.
char* putInstructionText(char* p, const textContext& c, const decoded& di);

}  // namespace tolvane
