// The decoded instruction: everything tracing, the inner-label pass and the
// listing need to know about the bytes at one offset, from one pure function
// over the instruction table, the platform's calling forms and the image.
#pragma once

#include <cstddef>

#include "image.h"
#include "instset.h"
#include "platform.h"
#include "types.h"

namespace tolvane {

// Where the target of an instruction comes from.
enum class targetFrom : byte {
    NONE,
    RELATIVE,  // a relative jump's displacement; a label only where an offset carries it
    OPERAND,   // the word operand; a label only when it is a program address
    INLINE,    // the word behind a shell call; always a label
};

struct decoded {
    std::size_t offset = 0;
    const instDef* inst = nullptr;     // matched table line; nullptr: an unmatched byte
    const shellCall* shell = nullptr;  // the shell's calling form the call is written as
    byte first = 0;                    // first byte ($FF behind the file)
    byte length = 1;                   // bytes, a shell form's inline bytes included
    byte cls = CLASS_PLAIN;            // the line's class (CLASS_PLAIN for an unmatched byte)
    byte operandAt = 0;                // operand position, counted from the first byte
    byte operandBytes = 0;             // 0, 1 or 2
    word operand = 0;                  // little-endian value of the operand bytes
    word inlineValue = 0;              // shell form: inline target word or ROM call number
    byte bitByte = 0;                  // bit instruction: the byte whose bits 3-5 give the bit number
    bool relocated = false;            // the word at the operand position is relocated
    targetFrom from = targetFrom::NONE;
    word target = 0;                   // target address when `from` is not NONE
    byte targetKind = LABEL_NONE;      // label kind the target gets (LABEL_JUMP for relative jumps)
    bool endsRun = false;              // a run of code ends behind this instruction
};

// Decodes the instruction at offset `off` of the program part.
decoded decode(const instset& tab, const image& im, std::size_t off);

}  // namespace tolvane
