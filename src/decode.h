// Instruction text: the shell's calling forms and the source text of one
// instruction with its operands.
#pragma once

#include "tolvane.h"

namespace tolvane {

// Shell functions reached through an unconditional call followed by an inline
// target word, and the ROM calls reached through $8C09 and an inline number.
extern const word zsfuncaddr[11];
extern const char* const zsfuncs[11];
extern const char* const zsromcalls[14];
constexpr word ROM_CALL_ENTRY = 0x8C09;
constexpr int JUMP_FUNC = 6;  // JUMP_, the unconditional shell jump

// Index of a shell function address, or -1.
int isZSFunc(word arg);
// Label kind that tracing gives the inline target of shell function `index`.
inline byte shellTargetKind(int index) { return index >= 5 && index <= 9 ? LABEL_JUMP : LABEL_PROC; }

// Text of the instruction at offset d.address; the image stream must stand on
// its first byte. Advances d.address and the stream past every byte consumed.
// The text lives in d.text until the next call.
std::string_view decodeInstr(disassembly& d);

// The operand text of a 16-bit value: a label name, a symbol name, a symbol
// name and distance, or hexadecimal. The text lives until the next call.
std::string_view decodeWord(disassembly& d, word arg);

// Target of a relative jump whose instruction ends at offset `end`.
word relativeTarget(const image& im, std::size_t end, byte displacement);

}  // namespace tolvane
