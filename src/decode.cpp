// Shell call tables and instruction text.
#include "decode.h"

#include <cstring>

#include "image.h"
#include "instset.h"
#include "symtab.h"

namespace tolvane {

const word zsfuncaddr[11] = {0x8C0C, 0x8C0F, 0x8C12, 0x8C18, 0x8C1E, 0x8C24,
                             0x8C27, 0x8C2A, 0x8C30, 0x8C36, 0x8CC8};
const char* const zsfuncs[11] = {"CALL_Z",  "CALL_",  "CALL_NZ", "CALL_C",  "CALL_NC", "JUMP_Z",
                                 "JUMP_",   "JUMP_NZ", "JUMP_C", "JUMP_NC", "RCALL_"};
const char* const zsromcalls[14] = {"TX_CHARPUT", "D_LT_STR",  "M_CHARPUT", "D_ZM_STR",  "D_LM_STR",
                                    "GET_T_CUR",  "SCROLL_UP", "TR_CHARPUT", "CLEARLCD", "D_HL_DECI",
                                    "CLEARTEXT",  "D_ZT_STR",  "BUSY_OFF",  "BUSY_ON"};

namespace {

// Text built in a fixed buffer whose size the caller has made sure of.
struct textBuffer {
    char* buf;
    char* p;

    explicit textBuffer(char* storage) : buf(storage), p(storage) {}

    void put(char c) { *p++ = c; }
    void put(std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    void putText(const char* s, bool lowercase) {
        for (; *s; ++s) *p++ = lowercase ? toLowerAscii(*s) : *s;
    }
    void decimal(unsigned v) { p = putDecimal(p, v); }
    void hex(unsigned v, int digits) { p = putHex(p, v, digits); }
    // A signed index displacement: nothing for 0, else its sign and magnitude.
    void displacement(sbyte v) {
        if (v == 0) return;
        *p++ = v > 0 ? '+' : '-';
        decimal(unsigned(v > 0 ? v : -int(v)));
    }
    std::string_view view() const { return std::string_view(buf, std::size_t(p - buf)); }
};

// The operand text of a word: a label name, a symbol name, a symbol name and
// distance, or hexadecimal.
void putNumber(disassembly& d, textBuffer& out, word arg);

void putWord(disassembly& d, textBuffer& out, word arg) {
    // 1: a labelled address is written as its label's name.
    if (const label* l = findLabel(d.img, arg); l && l->type != LABEL_NONE) {
        out.put(std::string_view(d.img.names.data() + l->name));
        return;
    }
    putNumber(d, out, arg);
}

// A word that is no program address: a symbol name, a symbol name and
// distance, or hexadecimal.
void putNumber(disassembly& d, textBuffer& out, word arg) {
    // 2: the nearest symbol at or below, exactly or within the span.
    if (const symbol* s = nearestSymbol(d.sym, arg)) {
        if (s->value == arg) {
            out.put(s->name);
            return;
        }
        const int distance = int(arg) - int(s->value);
        if (distance <= d.opt.symbolspan) {
            out.put(s->name);
            out.put('+');
            out.decimal(unsigned(distance));
            return;
        }
    }
    // 3: hexadecimal.
    out.put('$');
    out.hex(arg, 4);
}

}  // namespace

int isZSFunc(word arg) {
    for (int i = 0; i < 11; ++i)
        if (zsfuncaddr[i] == arg) return i;
    return -1;
}

std::string_view decodeWord(disassembly& d, word arg) {
    textBuffer t(d.wordText);
    putWord(d, t, arg);
    return t.view();
}

word relativeTarget(const image& im, std::size_t end, byte displacement) {
    return word(addrAt(im, long(end) - 2) + 2 + sbyte(displacement));
}

std::string_view decodeInstr(disassembly& d) {
    image& im = d.img;
    source& src = im.src;
    textBuffer out(d.text);
    // 1: the matching record (a byte past the end of the file reads as $FF).
    const instDef* inst = findInst(d.tab, src);
    if (!inst) {
        src.seek(src.pos + 1);
        d.address += 1;
        out.put(d.opt.lowercase ? ".db\t$ff\t;?ins" : ".DB\t$FF\t;?Ins");
        return out.view();
    }
    // 2-3: the operand value, and the offset behind the instruction.
    const int n = inst->bytes - inst->opbytes;
    word arg = 0;
    if (n == 1) {
        arg = src.getFF();
    } else if (n == 2) {
        arg = src.getWordFF();
    }
    const std::size_t first = d.address;
    d.address += inst->bytes;
    const bool lc = d.opt.lowercase;
    // 5: an unconditional call may be one of the shell's inline forms; they
    // replace the whole text and stay in upper case.
    if (inst->type == CLASS_CALL && !(inst->traits & INST_COMMA)) {
        if (const int index = isZSFunc(arg); index >= 0) {
            const word target = src.getWordFF();
            d.address += 2;
            out.put(zsfuncs[index]);
            out.put('(');
            putWord(d, out, target);
            out.put(')');
            return out.view();
        }
        if (arg == ROM_CALL_ENTRY) {
            const byte number = src.getFF();
            d.address += 1;
            out.put("ROM_CALL(");
            if (number == 0x80) {
                out.put("FIND_PIXEL");
            } else if (number < 14) {
                out.put(zsromcalls[number]);
            } else {
                out.put('$');
                out.hex(number, 2);
            }
            out.put(')');
            return out.view();
        }
    }
    // 4: mnemonic and tab.
    out.putText(inst->mnem, lc);
    out.put('\t');
    // 6: the template, with every '*' replaced by an operand text.
    const bool plainWalk = inst->type != CLASS_ZIX && inst->type != CLASS_ZBIT && inst->type != CLASS_R1;
    bool firstStar = true;
    word x = 0;
    if (inst->type == CLASS_ZBIT)
        x = inst->bytes == inst->opbytes ? d.tab.bit_op1 : word((arg >> 8) | (arg << 8));
    for (const char* t = inst->args; *t; ++t) {
        if (*t != '*') {
            if (*t == '"' && plainWalk) break;
            out.put(lc ? toLowerAscii(*t) : *t);
            continue;
        }
        switch (inst->type) {
        case CLASS_ZIX:
            if (firstStar) {
                out.displacement(sbyte(arg & 0xFF));
                arg = word(arg >> 8);
            } else {
                out.decimal(byte(arg));
            }
            break;
        case CLASS_ZBIT:
            if (firstStar) {
                out.decimal((x & 0x38) >> 3);
                x = word(x >> 8);
            } else {
                out.displacement(sbyte(x & 0xFF));
            }
            break;
        case CLASS_R1:
            putWord(d, out, relativeTarget(im, d.address, byte(arg)));
            break;
        default:
            const bool relocated = hasReloc(im, first, *inst);
            if (relocated) out.put('&');
            if (n == 2) {
                // With --infer a word that is not relocated is a number unless
                // the analysis found it to be a program offset.
                if (d.opt.infer && !relocated && !offsetOperandAt(d, first + inst->opbytes))
                    putNumber(d, out, arg);
                else
                    putWord(d, out, arg);
            } else {
                out.decimal(byte(arg));
            }
            break;
        }
        firstStar = false;
    }
    return out.view();
}

}  // namespace tolvane
