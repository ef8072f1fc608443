// Instruction text.
#include "listing/text.h"

#include <cstring>

#include "base/format.h"
#include "listing/tasm.h"

namespace tolvane {

namespace {

char* putString(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// A signed index displacement: nothing for 0, else its sign and magnitude.
char* putDisplacement(char* p, sbyte v) {
    if (v == 0) return p;
    *p++ = v > 0 ? '+' : '-';
    return putDecimal(p, unsigned(v > 0 ? v : -int(v)));
}

// A shell form, written as the shell's macro; it stays in upper case.
char* putShellCall(char* p, const textContext& c, const decoded& di) {
    p = tasm::openMacroCall(p, di.shell->macro);
    if (di.shell->form == inlineForm::TARGET_WORD) {
        // While another program's address is the base, the target is an
        // offset into that program: a number.
        const bool switched = c.inf && switchedCallAt(*c.inf, di.offset);
        p = switched ? putNumberText(p, c, di.inlineValue) : putWordText(p, c, di.inlineValue);
    } else if (const char* name = romCallName(*c.im.plat, byte(di.inlineValue))) {
        p = putString(p, name);
    } else {
        *p++ = '$';
        p = putHex(p, di.inlineValue, 2);
    }
    return tasm::closeMacroCall(p);
}

}  // namespace

bool labelledValue(const textContext& c, word value) {
    if (const label* l = findLabel(c.im, value); l && l->kind != LABEL_NONE) return true;
    return c.inf && c.inf->endLabel && value == c.inf->endAddress;
}

bool offsetLabelOperand(const textContext& c, const decoded& di) {
    if (!c.relocation || !di.inst || di.shell || di.relocated || di.operandBytes != 2) return false;
    if (di.cls == CLASS_ZIX || di.cls == CLASS_ZBIT || di.cls == CLASS_R1) return false;
    const std::uint8_t form = c.ann ? c.ann->wordFormAt(di.offset + di.operandAt) : annotations::WORD_AS_FOUND;
    // The forms that putInstructionText writes with its target's label
    // without being asked to keep the word as found.
    const bool offset =
        form == annotations::WORD_OFFSET ||
        (form == annotations::WORD_AS_FOUND && c.inf && offsetOperandAt(*c.inf, di.offset + di.operandAt));
    return offset && labelledValue(c, di.operand);
}

bool offsetLabelWord(const textContext& c, std::size_t off) {
    if (!c.relocation || isRelocated(c.im, off)) return false;
    const std::uint8_t form = c.ann ? c.ann->wordFormAt(off) : annotations::WORD_AS_FOUND;
    if (form == annotations::WORD_NUMBER) return false;
    // As putDataWord decides: a word that --infer found, or one of a words
    // shape that holds a program address, is written with its target's label.
    const bool address = (c.inf && dataWordAt(*c.inf, off)) || (c.ann && c.ann->has(off, annotations::WORD_ADDRESS));
    return address && labelledValue(c, c.im.program().wordAt(off));
}

char* putWordText(char* p, const textContext& c, word value) {
    // A labelled address is written as its label's name.
    if (const label* l = findLabel(c.im, value); l && l->kind != LABEL_NONE)
        return putString(p, std::string_view(c.im.names.data() + l->name));
    // With --infer, the address just past the last byte has a label of its own.
    if (c.inf && c.inf->endLabel && value == c.inf->endAddress) return putString(p, END_LABEL);
    return putNumberText(p, c, value);
}

char* putNumberText(char* p, const textContext& c, word value) {
    // The nearest symbol at or below, exactly or within the span.
    if (const symbol* s = nearestSymbol(c.sym, value)) {
        if (s->value == value) return putString(p, s->name);
        const int distance = int(value) - int(s->value);
        // With --infer a ROM routine's name stands for its address only: a
        // number a little above it (a count, a size) is no place in it.
        const bool romRoutine = c.inf && s->value < c.im.plat->ramStart;
        if (distance <= c.symbolspan && !romRoutine) {
            p = putString(p, s->name);
            *p++ = '+';
            return putDecimal(p, unsigned(distance));
        }
    }
    return putHexNumber(p, value);
}

char* putHexNumber(char* p, word value) {
    *p++ = '$';
    return putHex(p, value, 4);
}

char* putInstructionText(char* p, const textContext& c, const decoded& di) {
    if (!di.inst) return tasm::putUnknownByte(p, di.first, c.lowercase);
    if (di.shell) return putShellCall(p, c, di);
    const instDef& inst = *di.inst;
    const bool lc = c.lowercase;
    for (const char* m = inst.mnem; *m; ++m) *p++ = lc ? toLowerAscii(*m) : *m;
    *p++ = '\t';
    // The template, with every '*' replaced by an operand text. An ordinary
    // template ends at a '"' (the empty operand "").
    const bool plainWalk = di.cls != CLASS_ZIX && di.cls != CLASS_ZBIT && di.cls != CLASS_R1;
    bool firstStar = true;
    word arg = di.operand;
    for (const char* t = inst.args; *t; ++t) {
        if (*t != '*') {
            if (*t == '"' && plainWalk) break;
            *p++ = lc ? toLowerAscii(*t) : *t;
            continue;
        }
        switch (di.cls) {
        case CLASS_ZIX:
            // The displacement first, then a byte value.
            if (firstStar) {
                p = putDisplacement(p, sbyte(arg & 0xFF));
                arg = word(arg >> 8);
            } else {
                p = putDecimal(p, byte(arg));
            }
            break;
        case CLASS_ZBIT:
            // The bit number first, then the displacement.
            if (firstStar)
                p = putDecimal(p, (di.bitByte & 0x38) >> 3);
            else
                p = putDisplacement(p, di.operandBytes ? sbyte(di.operand & 0xFF) : sbyte(0));
            break;
        case CLASS_R1:
            p = putWordText(p, c, di.target);
            break;
        default: {
            if (di.relocated) *p++ = tasm::RELOCATED;
            // What a control file says the word is wins.
            const std::uint8_t form =
                c.ann && di.operandBytes == 2 ? c.ann->wordFormAt(di.offset + di.operandAt) : annotations::WORD_AS_FOUND;
            // With --infer a word that is not relocated is a number unless
            // the analysis found it to be a program offset.
            if (form == annotations::WORD_NUMBER)
                p = putHexNumber(p, di.operand);
            else if (di.operandBytes == 2 && c.inf && !di.relocated && form != annotations::WORD_OFFSET &&
                     !offsetOperandAt(*c.inf, di.offset + di.operandAt))
                p = putNumberText(p, c, di.operand);
            else if (di.operandBytes == 2)
                p = putWordText(p, c, di.operand);
            else
                p = putDecimal(p, byte(di.operand));
            break;
        }
        }
        firstStar = false;
    }
    return p;
}

}  // namespace tolvane
