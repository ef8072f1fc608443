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

const char HEX[] = "0123456789ABCDEF";

void appendHex(std::string& out, unsigned v, int digits) {
    for (int k = digits - 1; k >= 0; --k) out.push_back(HEX[(v >> (4 * k)) & 15]);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

void appendText(std::string& out, const char* s, bool lowercase) {
    for (; *s; ++s) out.push_back(lowercase ? lower(*s) : *s);
}

void appendDecimal(std::string& out, unsigned v) {
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) out.push_back(tmp[--n]);
}

}  // namespace

int isZSFunc(word arg) {
    for (int i = 0; i < 11; ++i)
        if (zsfuncaddr[i] == arg) return i;
    return -1;
}

void appendByte(std::string& out, byte arg) { appendDecimal(out, arg); }

void appendSByte(std::string& out, sbyte arg) {
    if (arg == 0) return;
    out.push_back(arg > 0 ? '+' : '-');
    appendDecimal(out, unsigned(arg > 0 ? arg : -int(arg)));
}

std::string_view decodeWord(disassembly& d, word arg) {
    // 1: a labelled address is written as its label's name.
    if (const label* l = findLabel(d.img, arg); l && l->type != LABEL_NONE)
        return std::string_view(d.img.names.data() + l->name);
    // 2: the nearest symbol at or below, exactly or within the span.
    std::string& out = d.wordText;
    if (const symbol* s = nearestSymbol(d.sym, arg)) {
        if (s->value == arg) return s->name;
        const int distance = int(arg) - int(s->value);
        if (distance <= d.opt.symbolspan) {
            out.assign(s->name);
            out.push_back('+');
            appendDecimal(out, unsigned(distance));
            return out;
        }
    }
    // 3: hexadecimal.
    out.clear();
    out.push_back('$');
    appendHex(out, arg, 4);
    return out;
}

word relativeTarget(const image& im, std::size_t end, byte displacement) {
    return word(addrAt(im, long(end) - 2) + 2 + sbyte(displacement));
}

std::string_view decodeInstr(disassembly& d) {
    image& im = d.img;
    source& src = im.src;
    std::string& out = d.text;
    out.clear();
    // 1: the matching record (a byte past the end of the file reads as $FF).
    const instDef* inst = findInst(d.tab, src);
    if (!inst) {
        src.seek(src.pos + 1);
        d.address += 1;
        out.assign(d.opt.lowercase ? ".db\t$ff\t;?ins" : ".DB\t$FF\t;?Ins");
        return out;
    }
    // 2-3: the operand value, and the offset behind the instruction.
    const int n = inst->bytes - inst->opbytes;
    word arg = 0;
    if (n == 1) {
        arg = src.getFF();
    } else if (n == 2) {
        arg = src.getFF();
        arg = word(arg | (src.getFF() << 8));
    }
    const std::size_t first = d.address;
    d.address += inst->bytes;
    // 4: mnemonic and tab.
    appendText(out, inst->mnem, d.opt.lowercase);
    out.push_back('\t');
    // 5: an unconditional call may be one of the shell's inline forms.
    if (inst->type == CLASS_CALL && !std::strchr(inst->args, ',')) {
        if (const int index = isZSFunc(arg); index >= 0) {
            word target = src.getFF();
            target = word(target | (src.getFF() << 8));
            d.address += 2;
            out.assign(zsfuncs[index]);
            out.push_back('(');
            out.append(decodeWord(d, target));
            out.push_back(')');
            return out;
        }
        if (arg == ROM_CALL_ENTRY) {
            const byte number = src.getFF();
            d.address += 1;
            out.assign("ROM_CALL(");
            if (number == 0x80) {
                out.append("FIND_PIXEL");
            } else if (number < 14) {
                out.append(zsromcalls[number]);
            } else {
                out.push_back('$');
                appendHex(out, number, 2);
            }
            out.push_back(')');
            return out;
        }
    }
    // 6: the template, with every '*' replaced by an operand text.
    const bool lc = d.opt.lowercase;
    bool firstStar = true;
    word x = 0;
    if (inst->type == CLASS_ZBIT)
        x = inst->bytes == inst->opbytes ? d.tab.bit_op1 : word((arg >> 8) | (arg << 8));
    for (const char* t = inst->args; *t; ++t) {
        if (*t != '*') {
            if (*t == '"' && inst->type != CLASS_ZIX && inst->type != CLASS_ZBIT && inst->type != CLASS_R1)
                break;
            out.push_back(lc ? lower(*t) : *t);
            continue;
        }
        switch (inst->type) {
        case CLASS_ZIX:
            if (firstStar) {
                appendSByte(out, sbyte(arg & 0xFF));
                arg = word(arg >> 8);
            } else {
                appendByte(out, byte(arg));
            }
            break;
        case CLASS_ZBIT:
            if (firstStar) {
                appendByte(out, byte((x & 0x38) >> 3));
                x = word(x >> 8);
            } else {
                appendSByte(out, sbyte(x & 0xFF));
            }
            break;
        case CLASS_R1: {
            const word target = relativeTarget(im, d.address, byte(arg));
            out.append(decodeWord(d, target));
            break;
        }
        default:
            if (hasReloc(im, first, *inst)) out.push_back('&');
            if (n == 2) {
                out.append(decodeWord(d, arg));
            } else {
                appendByte(out, byte(arg));
            }
            break;
        }
        firstStar = false;
    }
    return out;
}

}  // namespace tolvane
