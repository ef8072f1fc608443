// The decoded instruction: everything tracing, the inner-label pass and the
// listing need to know about the bytes at one offset, from one pure function
// over the instruction table, the platform's calling forms and the image.
#pragma once

#include <cstddef>

#include "program/image.h"
#include "instructions/instset.h"
#include "program/platform.h"
#include "base/types.h"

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

// Decodes the instruction at offset `off` of the program part. Defined here so
// that every pass gets it inline: it runs for every instruction three times.
inline decoded decode(const instset& tab, const image& im, std::size_t off) {
    const programBytes program = im.program();
    decoded di;
    di.offset = off;
    // A byte behind the file, and a byte that no table line matches, stand
    // alone as one unmatched byte.
    if (off >= program.size) {
        di.first = 0xFF;
        return di;
    }
    const byte first = program.data[off];
    di.first = first;
    const int direct = tab.direct[first];
    const instDef* inst = direct >= 0 ? &tab.instructions[std::size_t(direct)] : matchSearch(tab, program, off);
    if (!inst) return di;
    di.inst = inst;
    di.cls = inst->cls;
    di.length = inst->bytes;
    di.operandAt = inst->opbytes;
    di.operandBytes = inst->operandBytes;
    // The operand bytes, read unchecked where the longest operand still lies
    // in the program part.
    const std::size_t at = off + di.operandAt;
    if (di.operandBytes == 1)
        di.operand = at < program.size ? program.data[at] : byte(0xFF);
    else if (di.operandBytes == 2)
        di.operand = at + 1 < program.size ? word(program.data[at] | (program.data[at + 1] << 8)) : program.wordAt(at);
    di.relocated = isRelocated(im, off + di.operandAt);
    if (inst->cls == CLASS_PLAIN) return di;  // the commonest line: nothing more to know
    const bool wordOperand = di.operandBytes == 2;
    const bool conditional = inst->traits & INST_COMMA;
    switch (inst->cls) {
    case CLASS_ZBIT:
        // A two-byte form carries the bit number in its last opcode byte, a
        // four-byte form in its fourth byte, behind the displacement.
        di.bitByte = di.operandBytes == 0 ? program.at(off + inst->opbytes - 1) : byte(di.operand >> 8);
        break;
    case CLASS_R1:
        di.from = targetFrom::RELATIVE;
        di.target = word(addrAt(im, long(off + inst->bytes) - 2) + 2 + sbyte(byte(di.operand)));
        di.targetKind = LABEL_JUMP;
        di.endsRun = (inst->traits & INST_JR) && !conditional;
        break;
    case CLASS_CALL:
        if (wordOperand && !conditional) {
            if (const shellCall* shell = findShellCall(*im.plat, di.operand)) {
                const std::size_t at = off + inst->bytes;
                di.shell = shell;
                di.length = byte(di.length + shell->inlineBytes);
                di.inlineValue = shell->inlineBytes == 2 ? program.wordAt(at) : program.at(at);
                di.endsRun = shell->endsRun;
                if (shell->form == inlineForm::TARGET_WORD) {
                    di.from = targetFrom::INLINE;
                    di.target = di.inlineValue;
                    di.targetKind = shell->targetKind;
                }
                break;
            }
        }
        if (wordOperand) {
            di.from = targetFrom::OPERAND;
            di.target = di.operand;
            di.targetKind = LABEL_PROC;
        }
        break;
    case CLASS_END:
        di.endsRun = true;
        if ((inst->traits & INST_JP) && inst->args[0] != '(' && wordOperand) {
            di.from = targetFrom::OPERAND;
            di.target = di.operand;
            di.targetKind = LABEL_JUMP;
        }
        break;
    case CLASS_JUMP:
        if (wordOperand) {
            di.from = targetFrom::OPERAND;
            di.target = di.operand;
            di.targetKind = LABEL_JUMP;
        }
        break;
    case CLASS_LOADWORD:
        di.from = targetFrom::OPERAND;
        di.target = di.operand;
        di.targetKind = LABEL_REF;
        break;
    default:
        break;
    }
    return di;
}


// The length alone of the instruction at `off`, as decode gives it: for a
// pass that only steps from instruction to instruction.
inline std::size_t decodedLength(const instset& tab, const image& im, std::size_t off) {
    const programBytes program = im.program();
    if (off >= program.size) return 1;
    const int direct = tab.direct[program.data[off]];
    const instDef* inst = direct >= 0 ? &tab.instructions[std::size_t(direct)] : matchSearch(tab, program, off);
    if (!inst) return 1;
    // Only an unconditional call with a word operand can be a shell form.
    if (inst->cls != CLASS_CALL || inst->operandBytes != 2 || (inst->traits & INST_COMMA)) return inst->bytes;
    const shellCall* shell = findShellCall(*im.plat, program.wordAt(off + inst->opbytes));
    return shell ? std::size_t(inst->bytes + shell->inlineBytes) : std::size_t(inst->bytes);
}

}  // namespace tolvane
