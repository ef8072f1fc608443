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
// Out of line: the rarer forms keep the common path of putInstructionText short.
[[gnu::noinline]] char* putShellCall(char* p, const textContext& c, const decoded& di) {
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

[[gnu::noinline]] char* putUnknown(char* p, const textContext& c, const decoded& di) {
    return tasm::putUnknownByte(p, di.first, c.lowercase);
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

spelledForm spellForm(const instDef& inst, bool lc) {
    spelledForm f;
    char* p = f.text;
    for (const char* m = inst.mnem; *m; ++m) *p++ = lc ? toLowerAscii(*m) : *m;
    *p++ = '\t';
    // The template without its '*'s. An ordinary template ends at a '"' (the
    // empty operand "").
    const bool plainWalk = inst.cls != CLASS_ZIX && inst.cls != CLASS_ZBIT && inst.cls != CLASS_R1;
    for (const char* t = inst.args; *t; ++t) {
        if (*t != '*') {
            if (*t == '"' && plainWalk) break;
            *p++ = lc ? toLowerAscii(*t) : *t;
            continue;
        }
        f.cuts[f.stars++] = byte(p - f.text);
    }
    f.length = byte(p - f.text);
    return f;
}

spelledForms spellForms(const instset& tab, bool lowercase) {
    spelledForms s;
    s.first = tab.instructions.data();
    s.forms.reserve(tab.instructions.size());
    for (const instDef& inst : tab.instructions) s.forms.push_back(spellForm(inst, lowercase));
    return s;
}

namespace {

// Operand `k` of `di` (`arg` is the value the next operand of an index form
// takes its part of).
char* putOperand(char* p, const textContext& c, const decoded& di, unsigned k, word& arg) {
    switch (di.cls) {
    case CLASS_ZIX:
        // The displacement first, then a byte value.
        if (k == 0) {
            p = putDisplacement(p, sbyte(arg & 0xFF));
            arg = word(arg >> 8);
            return p;
        }
        return putDecimal(p, byte(arg));
    case CLASS_ZBIT:
        // The bit number first, then the displacement.
        if (k == 0) return putDecimal(p, (di.bitByte & 0x38) >> 3);
        return putDisplacement(p, di.operandBytes ? sbyte(di.operand & 0xFF) : sbyte(0));
    case CLASS_R1:
        return putWordText(p, c, di.target);
    default: {
        if (di.relocated) *p++ = tasm::RELOCATED;
        // What a control file says the word is wins.
        const std::uint8_t form =
            c.ann && di.operandBytes == 2 ? c.ann->wordFormAt(di.offset + di.operandAt) : annotations::WORD_AS_FOUND;
        // With --infer a word that is not relocated is a number unless
        // the analysis found it to be a program offset.
        if (form == annotations::WORD_NUMBER) return putHexNumber(p, di.operand);
        if (di.operandBytes == 2 && c.inf && !di.relocated && form != annotations::WORD_OFFSET &&
            !offsetOperandAt(*c.inf, di.offset + di.operandAt))
            return putNumberText(p, c, di.operand);
        if (di.operandBytes == 2) return putWordText(p, c, di.operand);
        return putDecimal(p, byte(di.operand));
    }
    }
}

}  // namespace

namespace {

// The text of a matched table line that is no shell form, from its spelled form.
char* putFormText(char* p, const textContext& c, const decoded& di, const spelledForm& f) {
    // The fixed characters in one copy (spelledForm::ROOM of them, past the
    // end where they are fewer), an operand text at every cut.
    std::memcpy(p, f.text, spelledForm::ROOM);
    if (f.stars == 0) return p + f.length;
    word arg = di.operand;
    p += f.cuts[0];
    for (unsigned k = 0; k < f.stars; ++k) {
        p = putOperand(p, c, di, k, arg);
        const unsigned from = f.cuts[k];
        std::memcpy(p, f.text + from, spelledForm::ROOM);
        p += (k + 1 < f.stars ? f.cuts[k + 1] : f.length) - from;
    }
    return p;
}

}  // namespace

char* putInstructionText(char* p, const textContext& c, const decoded& di) {
    if (!di.inst) return putUnknown(p, c, di);
    if (di.shell) return putShellCall(p, c, di);
    if (c.forms) return putFormText(p, c, di, c.forms->of(di.inst));
    return putFormText(p, c, di, spellForm(*di.inst, c.lowercase));
}

}  // namespace tolvane
