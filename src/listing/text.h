// The source text of one decoded instruction, with its operand texts.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "disassembly/annotations.h"
#include "instructions/decode.h"
#include "program/image.h"
#include "disassembly/inference.h"
#include "instructions/symtab.h"

namespace tolvane {

// The fixed characters of one table line as the listing spells it: the
// mnemonic, a tab and the operand template without its '*'s, in the case of
// the run; `cuts` says where each operand text goes. Worked out once per run
// for every line of the table (spellForms), so that an instruction's text is
// one copy and its operands.
struct spelledForm {
    static constexpr std::size_t ROOM = 16;  // a mnemonic of 4, a tab, a template of 9, and spare
    char text[2 * ROOM] = {};  // ROOM characters can be copied from any cut
    byte length = 0;  // characters in `text`
    byte stars = 0;   // operands
    byte cuts[10] = {};  // operand k goes behind text[0..cuts[k])
};

// The spelled forms of a table's lines, in table order.
struct spelledForms {
    std::vector<spelledForm> forms;
    const instDef* first = nullptr;  // the table's first line
    const spelledForm& of(const instDef* inst) const { return forms[std::size_t(inst - first)]; }
};

// The spelled form of one table line.
spelledForm spellForm(const instDef& inst, bool lowercase);
// The spelled forms of every line of `tab`.
spelledForms spellForms(const instset& tab, bool lowercase);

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
    // The spelled forms of the table's lines; without them every text is
    // spelled as it is written.
    const spelledForms* forms = nullptr;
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

// The same, inline where the instruction is a table line with spelled forms
// and no operand (the commonest line): one copy of its spelled form.
inline char* putInstructionTextFast(char* p, const textContext& c, const decoded& di) {
    if (di.inst && !di.shell && c.forms) {
        const spelledForm& f = c.forms->of(di.inst);
        if (f.stars == 0) {
            std::memcpy(p, f.text, spelledForm::ROOM);
            return p + f.length;
        }
    }
    return putInstructionText(p, c, di);
}

}  // namespace tolvane
