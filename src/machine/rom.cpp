// The ROM routines that shell programs call, given by their documented
// effect (the calculator's ROM itself cannot be shipped), the timer
// interrupt's handler, and Usgard's routines of its vector table.
//
// Where the headers and the programs leave an effect open, the choice is the
// one real programs need, and says so: registers other than a routine's
// outputs are kept, strings leave HL behind their last byte, the large font
// wraps to the next row after column 20 and scrolls after row 7.
#include <cstdio>
#include <cstring>

#include "base/format.h"
#include "machine/font.h"
#include "machine/session.h"

namespace tolvane::machine {

namespace {

std::string dollarHex2(unsigned v) { return hexText(v & 0xFF, 2, "$"); }
std::string dollarHex4(unsigned v) { return hexText(v & 0xFFFF, 4, "$"); }

// Calculator time a routine takes: a fixed cost, and more for each character drawn.
constexpr int ROUTINE_T = 200, CHAR_T = 400;

std::uint16_t hl(const session& s) { return std::uint16_t(s.cpu.regs.h << 8 | s.cpu.regs.l); }
std::uint16_t de(const session& s) { return std::uint16_t(s.cpu.regs.d << 8 | s.cpu.regs.e); }
std::uint16_t bc(const session& s) { return std::uint16_t(s.cpu.regs.b << 8 | s.cpu.regs.c); }
void setHl(session& s, std::uint16_t v, origin lo = noOrigin, origin hi = noOrigin) {
    s.cpu.regs.h = std::uint8_t(v >> 8);
    s.cpu.regs.l = std::uint8_t(v);
    s.cpu.setOrigin(reg8::l, lo);
    s.cpu.setOrigin(reg8::h, hi);
}
void setDe(session& s, std::uint16_t v) {
    s.cpu.regs.d = std::uint8_t(v >> 8);
    s.cpu.regs.e = std::uint8_t(v);
    s.cpu.setOrigin(reg8::e, noOrigin);
    s.cpu.setOrigin(reg8::d, noOrigin);
}
void setBc(session& s, std::uint16_t v) {
    s.cpu.regs.b = std::uint8_t(v >> 8);
    s.cpu.regs.c = std::uint8_t(v);
    s.cpu.setOrigin(reg8::c, noOrigin);
    s.cpu.setOrigin(reg8::b, noOrigin);
}
void setA(session& s, std::uint8_t v, origin o = noOrigin) {
    s.cpu.regs.a = v;
    s.cpu.setOrigin(reg8::a, o);
}
void setCarry(session& s, bool c) {
    s.cpu.regs.f = std::uint8_t((s.cpu.regs.f & ~flag::C) | (c ? flag::C : 0));
}

// The routine reads memory as data: the trace sees it, and a sum of the
// base used as the routine's address is evidence like a CPU access.
std::uint8_t readData(session& s, std::uint16_t a) {
    s.calc.flags[a] |= B_READ;
    return s.calc.mem[a];
}
void usedAsAddress(session& s, std::uint16_t site, reg8 lo, reg8 hi) {
    origin o = z80<calculator>::wordOrigin(s.cpu.originOf(lo), s.cpu.originOf(hi));
    if (o != noOrigin && (o & ~0xFFFFu) == sumOrigin) s.calc.usedSum(site, o);
}

// --- the display -------------------------------------------------------

bool flagBit(const session& s, int offset, int bit) { return s.peek(std::uint16_t(IY_TABLE + offset)) >> bit & 1; }

void putPixel(session& s, int x, int y, bool dark) {
    if (x < 0 || x > 127 || y < 0 || y > 63) return;
    std::uint16_t a = std::uint16_t(VIDEO_MEM + y * 16 + (x >> 3));
    std::uint8_t m = std::uint8_t(0x80 >> (x & 7));
    s.poke(a, dark ? std::uint8_t(s.peek(a) | m) : std::uint8_t(s.peek(a) & ~m));
}

void clearLcd(session& s) {
    s.work(1024);
    for (int i = 0; i < 1024; ++i) s.poke(std::uint16_t(VIDEO_MEM + i), 0);
}

void scrollUp(session& s) {
    s.work(1024);
    for (int i = 0; i < 1024 - 128; ++i) s.poke(std::uint16_t(VIDEO_MEM + i), s.peek(std::uint16_t(VIDEO_MEM + 128 + i)));
    for (int i = 1024 - 128; i < 1024; ++i) s.poke(std::uint16_t(VIDEO_MEM + i), 0);
    if (!flagBit(s, 13, 1)) {
        for (int i = 0; i < 7 * 21; ++i) s.poke(std::uint16_t(TEXT_MEM + i), s.peek(std::uint16_t(TEXT_MEM + 21 + i)));
        for (int i = 7 * 21; i < 8 * 21; ++i) s.poke(std::uint16_t(TEXT_MEM + i), ' ');
    }
}

// One character of the large font at the text cursor; the cursor moves on.
void largeChar(session& s, std::uint8_t c) {
    std::uint8_t row = s.peek(CURSOR_ROW), col = s.peek(CURSOR_COL);
    if (row < 8 && col < 21) {
        const std::uint8_t* g = largeGlyph(c);
        bool inverse = flagBit(s, 5, 3);
        for (int y = 0; y < 8; ++y) {
            std::uint8_t bits = y < LARGE_ROWS ? g[y] : 0;
            for (int x = 0; x < 6; ++x) putPixel(s, col * 6 + x, row * 8 + y, ((bits << x) & 0x80) != 0 ? !inverse : inverse);
        }
        if (!flagBit(s, 13, 1)) s.poke(std::uint16_t(TEXT_MEM + row * 21 + col), c);
    }
    s.cpu.tstates += CHAR_T;
    s.work(48);
    ++col;
    if (col > 20) {
        col = 0;
        ++row;
        if (row > 7) {
            scrollUp(s);
            row = 7;
        }
    }
    s.poke(CURSOR_ROW, row);
    s.poke(CURSOR_COL, col);
}

// One character of the small font at CURSOR_X/CURSOR_Y (the glyph's top
// row one pixel below CURSOR_Y); the pen moves right by its width.
void smallChar(session& s, std::uint8_t c) {
    int x0 = s.peek(CURSOR_X), y0 = s.peek(CURSOR_Y);
    int w = smallWidth(c);
    const std::uint8_t* g = smallGlyph(c);
    bool inverse = flagBit(s, 5, 3);
    int rows = flagBit(s, 5, 1) ? 7 : 6;
    for (int y = 0; y < rows; ++y) {
        std::uint8_t bits = y >= 1 && y <= SMALL_ROWS ? g[y - 1] : 0;
        for (int x = 0; x < w; ++x) putPixel(s, x0 + x, y0 + y, ((bits << x) & 0x80) != 0 ? !inverse : inverse);
    }
    s.cpu.tstates += CHAR_T;
    s.work(48);
    s.poke(CURSOR_X, std::uint8_t(std::min(255, x0 + w)));
}

std::string decimal5(std::uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%5u", unsigned(v));
    return b;
}

// The string routines: HL ends behind the string.
void zeroString(session& s, bool small) {
    std::uint16_t p = hl(s);
    for (int n = 0; n < 0x10000; ++n) {
        std::uint8_t c = readData(s, p);
        p = std::uint16_t(p + 1);
        if (!c) break;
        small ? smallChar(s, c) : largeChar(s, c);
    }
    setHl(s, p);
}

void countedString(session& s, bool small, unsigned count, std::uint16_t p) {
    for (unsigned n = 0; n < count; ++n) {
        std::uint8_t c = readData(s, p);
        p = std::uint16_t(p + 1);
        small ? smallChar(s, c) : largeChar(s, c);
    }
    setHl(s, p);
}

void findPixel(session& s) {
    unsigned x = s.cpu.regs.b & 127, y = s.cpu.regs.c & 63;
    setHl(s, std::uint16_t((63 - y) * 16 + (x >> 3)));
    setA(s, std::uint8_t(0x80 >> (x & 7)));
}

// GET_KEY: the key the interrupt last saw pressed, once; 0 when none.
void getKey(session& s, std::uint16_t site, const char* name) {
    if (s.peek(KEY_0) == 0) s.keyWait();
    std::uint8_t k = s.peek(KEY_0);
    s.poke(KEY_0, 0);
    setA(s, k);
    if (k) s.note(s.where(site) + " key " + std::string(keyNameOfCode(k)) + " (" + dollarHex2(k) + ") read by " + name);
}

// Index routines of ZShell's ROM_CALL, in the order of the index.
const char* const indexNames[] = {"TX_CHARPUT", "D_LT_STR", "M_CHARPUT", "D_ZM_STR", "D_LM_STR", "GET_T_CUR", "SCROLL_UP",
                                  "TR_CHARPUT", "CLEARLCD", "D_HL_DECI", "CLEARTEXT", "D_ZT_STR", "BUSY_OFF", "BUSY_ON"};

// Runs ROM_CALL routine `index` (0..13, or $80 FIND_PIXEL); false for another.
bool indexRoutine(session& s, std::uint8_t index, std::uint16_t site) {
    switch (index) {
    case 0:   // TX_CHARPUT
    case 7:   // TR_CHARPUT (the "translation" of TX_CHARPUT is not documented: the same)
        largeChar(s, s.cpu.regs.a);
        break;
    case 1: {  // D_LT_STR: HL -> length byte, then the characters
        std::uint16_t p = hl(s);
        usedAsAddress(s, site, reg8::l, reg8::h);
        countedString(s, false, readData(s, p), std::uint16_t(p + 1));
        break;
    }
    case 2: smallChar(s, s.cpu.regs.a); break;  // M_CHARPUT
    case 3:  // D_ZM_STR
        usedAsAddress(s, site, reg8::l, reg8::h);
        zeroString(s, true);
        break;
    case 4:  // D_LM_STR: B characters from HL
        usedAsAddress(s, site, reg8::l, reg8::h);
        countedString(s, true, s.cpu.regs.b, hl(s));
        break;
    case 5:  // GET_T_CUR
        setHl(s, std::uint16_t(TEXT_MEM + s.peek(CURSOR_ROW) * 21 + s.peek(CURSOR_COL)));
        break;
    case 6: scrollUp(s); break;  // SCROLL_UP
    case 8: clearLcd(s); break;  // CLEARLCD
    case 9:                      // D_HL_DECI
        for (char c : decimal5(hl(s))) largeChar(s, std::uint8_t(c));
        break;
    case 10:  // CLEARTEXT
        clearLcd(s);
        if (!flagBit(s, 13, 1))
            for (int i = 0; i < 168; ++i) s.poke(std::uint16_t(TEXT_MEM + i), ' ');
        break;
    case 11:  // D_ZT_STR
        usedAsAddress(s, site, reg8::l, reg8::h);
        zeroString(s, false);
        break;
    case 12:
    case 13: break;  // BUSY_OFF, BUSY_ON: the run draws no busy indicator
    case 0x80: findPixel(s); break;
    default: return false;
    }
    return true;
}

std::string indexName(std::uint8_t index) {
    if (index < 14) return indexNames[index];
    if (index == 0x80) return "FIND_PIXEL";
    return dollarHex2(index);
}

// Usgard's table: the ROM-call replacements first, then its own routines.
struct usgardEntry {
    std::uint16_t addr;
    const char* name;
    int index;  // a ROM_CALL index it stands for, or -1
};
const usgardEntry usgardTable[] = {
    {0x8C41, "TX_CHARPUT", 0}, {0x8C44, "D_LT_STR", 1},   {0x8C47, "M_CHARPUT", 2},  {0x8C4A, "D_ZM_STR", 3},
    {0x8C4D, "D_LM_STR", 4},   {0x8C50, "SCROLL_UP", 6},  {0x8C53, "TR_CHARPUT", 7}, {0x8C56, "CLEARLCD", 8},
    {0x8C59, "D_HL_DECI", 9},  {0x8C5C, "CLEARTEXT", 10}, {0x8C5F, "D_ZT_STR", 11},  {0x8C62, "BUSY_OFF", 12},
    {0x8C65, "BUSY_ON", 13},   {0x8C68, "RANDOM", -1},    {0x8C6B, "FIND_PIXEL", 0x80},
    {0x8C77, "FREEMEM", -1},   {0x8C7A, "VAR_LENGTH", -1}, {0x8C7D, "ASCIIZ_LEN", -1}, {0x8C80, "NEG_BC", -1},
    {0x8C83, "MUL_HL", -1},    {0x8C8C, "COPY_STRING", -1}, {0x8C95, "APPEND", -1},  {0x8C98, "UNAPPEND", -1},
    {0x8C9B, "INT_INSTALL", -1}, {0x8C9E, "INT_REMOVE", -1}, {0x8CA1, "INT_CLEAN", -1}, {0x8CA4, "VAR_NEW", -1},
    {0x8CA7, "VAR_DELETE", -1}, {0x8CAA, "VAR_EXEC", -1}, {0x8CAD, "VAR_GET", -1},   {0x8CB0, "VAR_RESIZE", -1},
    {0x8CB3, "SEARCH_VAT", -1}, {0x8CB6, "OTH_SHUTDOWN", -1}, {0x8CB9, "DM_HL_DECI", -1}, {0x8CBC, "OTH_PAUSE", -1},
    {0x8CBF, "OTH_CLEAR", -1}, {0x8CC2, "OTH_EXIT", -1},  {0x8CC5, "OTH_ARROW", -1}, {0x8CCB, "CHECK_APPEND", -1},
    {0x8CCE, "RELOC", -1},     {0x8CD1, "DERELOC", -1},   {0x8CD4, "OTH_FILL", -1},  {0x8CD7, "RELOC_TAB", -1},
};

// A zero-terminated name at `p` (at most 8 characters), as the VAT holds it.
std::string nameAt(session& s, std::uint16_t p) {
    std::string n;
    for (int i = 0; i < 8; ++i) {
        std::uint8_t c = readData(s, std::uint16_t(p + i));
        if (!c) break;
        n += char(c);
    }
    return n;
}

variable* findVariable(session& s, const std::string& name) {
    for (variable& v : s.vars)
        if (!v.name.empty() && v.name == name) return &v;
    return nullptr;
}

// VAT positions as SEARCH_VAT hands them out: one step down per variable.
constexpr std::uint16_t VAT_STEP = 16;

// Applies (or undoes) a Usgard relocation table that ends at `end` (its
// count word's end) to the program whose offset 0 is at `base`.
void relocateByTable(session& s, std::uint16_t base, std::uint16_t end, bool undo) {
    const std::uint16_t count = s.peekWord(std::uint16_t(end - 2)), neg = s.peekWord(std::uint16_t(end - 4));
    s.bulk(count);
    std::uint16_t p = std::uint16_t(end - 4 + neg), pos = 0;
    for (unsigned n = 0; n < count; ++n) {
        const std::uint8_t step = s.peek(p);
        p = std::uint16_t(p + 1);
        if (step) {
            pos = std::uint16_t(pos + step);
        } else {
            pos = s.peekWord(p);
            p = std::uint16_t(p + 2);
        }
        const std::uint16_t a = std::uint16_t(base + pos);
        s.pokeWord(a, std::uint16_t(undo ? s.peekWord(a) - base : s.peekWord(a) + base));
    }
}

void stopUnsimulated(session& s, std::uint16_t pc, const char* name, std::uint16_t site) {
    s.finish(endKind::stopped, "stopped at " + dollarHex4(pc) + ": a shell routine the run does not simulate (" + name +
                                   ", called from " + s.where(site) + ")");
}

}  // namespace

bool romCallIndex(session& s, std::uint8_t index, std::uint16_t site) {
    if (index >= 14 && index != 0x80) return false;
    s.logCall(site, "ROM_CALL " + indexName(index));
    s.cpu.tstates += ROUTINE_T;
    return indexRoutine(s, index, site);
}

bool usgardRoutine(session& s, std::uint16_t pc, std::uint16_t) {
    const usgardEntry* e = nullptr;
    for (const usgardEntry& u : usgardTable)
        if (u.addr == pc) e = &u;
    if (!e) return false;
    std::uint16_t site = s.calc.instrStart;
    z80Registers& r = s.cpu.regs;
    s.logCall(site, e->name);
    s.cpu.tstates += ROUTINE_T;
    if (e->index >= 0) {
        indexRoutine(s, std::uint8_t(e->index), site);
        r.pc = s.pop();
        return true;
    }
    switch (pc) {
    case 0x8C68: {  // RANDOM: a fixed sequence, the same on every run
        s.randomState ^= s.randomState << 13;
        s.randomState ^= s.randomState >> 17;
        s.randomState ^= s.randomState << 5;
        setA(s, std::uint8_t(s.randomState >> 8));
        break;
    }
    case 0x8C77: setHl(s, std::uint16_t(VAT_START - 0x200 - s.stringEnd)); break;  // FREEMEM
    case 0x8C7A: setDe(s, s.peekWord(hl(s))); break;                                 // VAR_LENGTH
    case 0x8C7D: {  // ASCIIZ_LEN: the length into BC (the header names no register; BC is the choice)
        std::uint16_t p = hl(s), n = 0;
        while (n < 0xFFFF && readData(s, std::uint16_t(p + n))) ++n;
        s.bulk(n);
        setBc(s, n);
        break;
    }
    case 0x8C80: {  // NEG_BC
        std::uint16_t v = std::uint16_t(-bc(s));
        setBc(s, v);
        setHl(s, v);
        break;
    }
    case 0x8C83: setHl(s, std::uint16_t(r.h * r.l)); break;  // MUL_HL
    case 0x8C8C: {  // COPY_STRING: HL -> DE, the zero included
        std::uint16_t p = hl(s), q = de(s);
        for (int n = 0; n < 0x10000; ++n) {
            std::uint8_t c = readData(s, p);
            s.calc.write(q, c);
            p = std::uint16_t(p + 1);
            q = std::uint16_t(q + 1);
            s.bulk(1);
            if (!c) break;
        }
        break;
    }
    case 0x8C9B:  // INT_INSTALL
        if (s.intRoutines.size() >= 8) {
            setCarry(s, true);
        } else {
            s.intRoutines.push_back(hl(s));
            setCarry(s, false);
        }
        break;
    case 0x8C9E:  // INT_REMOVE
        if (!s.intRoutines.empty()) s.intRoutines.pop_back();
        break;
    case 0x8CA1: s.intRoutines.clear(); break;  // INT_CLEAN (the run has no TSRs)
    case 0x8CA4: {  // VAR_NEW: HL -> name, A = type, BC = size
        std::string name = nameAt(s, hl(s));
        std::uint32_t at = s.stringEnd, size = bc(s);
        if (name.empty() || findVariable(s, name) || at + 2 + size > VAT_START - 0x200) {
            setCarry(s, true);
            break;
        }
        s.pokeWord(std::uint16_t(at), std::uint16_t(size));
        for (std::uint32_t i = 0; i < size; ++i) s.poke(std::uint16_t(at + 2 + i), 0);
        s.bulk(size);
        s.vars.push_back({name, r.a, std::uint16_t(at), std::uint16_t(size)});
        s.stringEnd = (at + 2 + size + 15) & ~15u;
        setHl(s, std::uint16_t(at + 2));
        setDe(s, std::uint16_t(VAT_START - VAT_STEP * (s.vars.size() - 1)));
        setCarry(s, false);
        break;
    }
    case 0x8CA7: {  // VAR_DELETE: its memory is not given back
        std::string name = nameAt(s, hl(s));
        for (std::size_t i = 0; i < s.vars.size(); ++i)
            if (s.vars[i].name == name) {
                s.vars[i].name.clear();
                break;
            }
        break;
    }
    case 0x8CAD: {  // VAR_GET
        variable* v = findVariable(s, nameAt(s, hl(s)));
        if (!v) {
            setCarry(s, true);
            break;
        }
        setDe(s, std::uint16_t(VAT_START - VAT_STEP * std::uint16_t(v - s.vars.data())));
        setHl(s, std::uint16_t(v->data + 2));
        setCarry(s, false);
        break;
    }
    case 0x8CB0: {  // VAR_RESIZE: only the size word (the run moves no memory)
        variable* v = findVariable(s, nameAt(s, hl(s)));
        if (!v) {
            setCarry(s, true);
            break;
        }
        v->size = bc(s);
        s.pokeWord(v->data, v->size);
        setCarry(s, false);
        break;
    }
    case 0x8CB3: {  // SEARCH_VAT: A = type, HL = position (VAT_START first)
        std::uint16_t pos = hl(s);
        std::size_t i = pos > VAT_START ? s.vars.size() : std::size_t((VAT_START - pos) / VAT_STEP);
        while (i < s.vars.size() && (s.vars[i].name.empty() || s.vars[i].type != r.a)) ++i;
        if (i >= s.vars.size()) {
            setCarry(s, true);
            break;
        }
        const variable& v = s.vars[i];
        for (std::size_t k = 0; k < 9; ++k) s.poke(std::uint16_t(0x8EAB + k), k < v.name.size() ? std::uint8_t(v.name[k]) : 0);
        setDe(s, std::uint16_t(v.data + 2));
        setHl(s, std::uint16_t(VAT_START - VAT_STEP * (i + 1)));
        setCarry(s, false);
        break;
    }
    case 0x8CB6: break;  // OTH_SHUTDOWN: switched on again at once (no APD, no power)
    case 0x8CB9: {  // DM_HL_DECI
        for (char c : decimal5(hl(s))) {
            if (c == ' ') s.poke(CURSOR_X, std::uint8_t(std::min(255, s.peek(CURSOR_X) + smallWidth('0'))));
            else smallChar(s, std::uint8_t(c));
        }
        break;
    }
    case 0x8CBC: {  // OTH_PAUSE: until ENTER
        if (s.peek(KEY_0) == 0) s.keyWait();
        std::uint8_t k = s.peek(KEY_0);
        s.poke(KEY_0, 0);
        if (k) s.note(s.where(site) + " key " + std::string(keyNameOfCode(k)) + " (" + dollarHex2(k) + ") read by OTH_PAUSE");
        if (k != 9 && !s.ended) {
            s.cpu.tstates += TIMER_PERIOD;  // waits on: the vector runs again
            r.pc = pc;
            return true;
        }
        break;
    }
    case 0x8CBF:  // OTH_CLEAR: BC+1 bytes from HL (as Volfied clears its 1024-byte buffer with BC=1023)
        for (std::uint32_t i = 0; i <= bc(s); ++i) s.calc.write(std::uint16_t(hl(s) + i), 0);
        s.bulk(bc(s) + 1u);
        break;
    case 0x8CD4: {  // OTH_FILL: the byte at HL into the BC bytes after it
        std::uint8_t v = s.peek(hl(s));
        for (std::uint32_t i = 1; i <= bc(s); ++i) s.calc.write(std::uint16_t(hl(s) + i), v);
        s.bulk(bc(s));
        break;
    }
    case 0x8CC2: s.returnToShell(); return true;  // OTH_EXIT
    case 0x8CC5: {  // OTH_ARROW: groups 0 and 6 together, as port 1 reads them (0 = held)
        std::uint8_t held = std::uint8_t(s.calc.matrix[0] | s.calc.matrix[6]);
        if (!held) s.keyWait();
        setA(s, std::uint8_t(~(s.calc.matrix[0] | s.calc.matrix[6])));
        break;
    }
    case 0x8CD7:  // RELOC_TAB: HL = location, DE = end of the table (its count word's end), A = 0: add, else subtract
        relocateByTable(s, hl(s), de(s), r.a != 0);
        break;
    case 0x8CCE:    // RELOC: the variable named at HL gets its relocation table applied
    case 0x8CD1: {  // DERELOC: and undone
        variable* v = findVariable(s, nameAt(s, hl(s)));
        if (!v || v->size < 7) {
            setCarry(s, true);
            break;
        }
        // PROGRAM_ADDR of that program is its data + 5; its table ends the string
        const std::uint16_t end = std::uint16_t(v->data + 2 + v->size);
        relocateByTable(s, std::uint16_t(v->data + 5), end, pc == 0x8CD1);
        setCarry(s, false);
        break;
    }
    case 0x8C95: {  // APPEND: BC bytes from HL into a block of their own; HL = its address
        std::uint32_t at = s.stringEnd, n = bc(s);
        if (at + n > VAT_START - 0x200) {
            setCarry(s, true);
            break;
        }
        for (std::uint32_t i = 0; i < n; ++i) s.poke(std::uint16_t(at + i), s.peek(std::uint16_t(hl(s) + i)));
        s.bulk(n);
        s.appended.push_back(std::uint16_t(at));
        s.stringEnd = (at + n + 15) & ~15u;
        setHl(s, std::uint16_t(at));
        setCarry(s, false);
        break;
    }
    case 0x8CCB: {  // CHECK_APPEND: BC bytes at HL already appended? HL = that block, no carry; else carry
        std::uint16_t p = hl(s), n = bc(s);
        for (std::uint16_t block : s.appended) {
            std::uint16_t i = 0;
            while (i < n && s.peek(std::uint16_t(block + i)) == s.peek(std::uint16_t(p + i))) ++i;
            s.bulk(i + 1u);
            if (i == n) {
                setHl(s, block);
                setCarry(s, false);
                r.pc = s.pop();
                return true;
            }
        }
        setCarry(s, true);
        break;
    }
    case 0x8CAA: {  // VAR_EXEC: the shell program named at HL runs, as the shell starts one; carry on error
        variable* v = findVariable(s, nameAt(s, hl(s)));
        const std::uint8_t marker = v && v->size >= 4 ? s.peek(std::uint16_t(v->data + 3)) : 0;
        if (!v || s.peek(std::uint16_t(v->data + 2)) != 0 || (marker != 0xFD && marker != 0xF8) || s.execs.size() >= 16) {
            setCarry(s, true);
            break;
        }
        const std::uint16_t base = std::uint16_t(v->data + 5), end = std::uint16_t(v->data + 2 + v->size);
        std::uint16_t z = base;
        while (z != end && s.peek(z)) z = std::uint16_t(z + 1);
        s.bulk(std::uint16_t(z - base));
        if (z == end) {
            setCarry(s, true);
            break;
        }
        if (marker == 0xF8) relocateByTable(s, base, end, false);
        s.execs.push_back({s.programAddr(), base, marker == 0xF8 ? end : std::uint16_t(0)});
        s.pokeWord(PROGRAM_ADDR, base);
        s.push(EXEC_RETURN);
        s.note(s.where(site) + " VAR_EXEC starts \"" + v->name + "\"");
        r.pc = std::uint16_t(z + 1);
        return true;
    }
    case 0x8C98:  // UNAPPEND: the last block is forgotten (its memory is not given back)
        if (!s.appended.empty()) s.appended.pop_back();
        setCarry(s, false);
        break;
    default: stopUnsimulated(s, pc, e->name, site); return true;
    }
    if (!s.ended) r.pc = s.pop();
    return true;
}

void execReturned(session& s) {
    if (s.execs.empty()) {
        s.finish(endKind::stopped, "stopped at $8CDB: a return into VAR_EXEC that started no program");
        return;
    }
    const session::execFrame f = s.execs.back();
    s.execs.pop_back();
    if (f.tableEnd) relocateByTable(s, f.base, f.tableEnd, true);
    s.pokeWord(PROGRAM_ADDR, f.savedBase);
    setCarry(s, false);
    s.cpu.regs.pc = s.pop();
}

void scanKeys(session& s) {
    std::uint8_t code = s.held ? keyCode(*s.held) : 0;
    if (s.held && !s.heldScanned) {
        s.poke(KEY_0, code);
        s.poke(LAST_KEY, code);
        s.heldScanned = true;
    }
    s.poke(KEY_1, code);
    s.poke(KEY_2, code);
    s.poke(KEY_STAT, std::uint8_t(code ? s.peek(KEY_STAT) | 4 : s.peek(KEY_STAT) & ~4));
}

void romRoutine(session& s, std::uint16_t pc) {
    z80Registers& r = s.cpu.regs;
    std::uint16_t site = s.calc.instrStart;
    // the timer interrupt (IM 1), and the program's own RST 38h
    if (pc == 0x0038) {
        if (s.calc.intStatus & 2) scanKeys(s);
        s.calc.intStatus = 0;
        s.intSaved = r;
        s.intNext = 0;
        pc = 0x0039;
    }
    if (pc == 0x0039) {  // the next installed routine, or the end of the handler
        if (s.intNext < s.intRoutines.size()) {
            s.push(0x0039);
            r.pc = s.intRoutines[s.intNext++];
            return;
        }
        std::uint16_t sp = r.sp;
        bool halted = r.halted;
        r = s.intSaved;
        r.sp = sp;
        r.halted = halted;
        r.pc = s.pop();
        r.iff1 = r.iff2 = true;
        s.cpu.tstates += ROUTINE_T;
        return;
    }
    const char* name = nullptr;
    bool page4 = s.calc.romPage == 4;
    s.cpu.tstates += ROUTINE_T;
    switch (pc) {
    case 0x0010: {  // RST 10h: the variable named in OP1 (+1 length, +2 name)
        name = "RST 10h (find variable)";
        std::uint8_t n = s.peek(OP1 + 1);
        std::string want;
        for (int i = 0; i < n && i < 8; ++i) want += char(s.peek(std::uint16_t(OP1 + 2 + i)));
        variable* v = findVariable(s, want);
        s.logCall(site, std::string(name) + " \"" + want + "\"" + (v ? "" : ": not found"));
        if (v) setDe(s, v->data);
        setCarry(s, v == nullptr);
        r.pc = s.pop();
        return;
    }
    case 0x0033: {  // LD_HL_MHL
        s.logCall(site, "LD_HL_MHL");
        usedAsAddress(s, site, reg8::l, reg8::h);
        std::uint16_t a = hl(s);
        std::uint8_t lo = readData(s, a), hi = readData(s, std::uint16_t(a + 1));
        origin olo = s.cpu.memoryOrigin(a), ohi = s.cpu.memoryOrigin(std::uint16_t(a + 1));
        setHl(s, std::uint16_t(hi << 8 | lo), olo, ohi);
        setA(s, lo, olo);
        r.pc = s.pop();
        return;
    }
    case 0x008E: {  // CP_HL_DE: the flags of HL - DE
        s.logCall(site, "CP_HL_DE");
        unsigned x = hl(s), y = de(s), d = (x - y) & 0xFFFF;
        std::uint8_t f = flag::N;
        if (x < y) f |= flag::C;
        if (!d) f |= flag::Z;
        if (d & 0x8000) f |= flag::S;
        if (((x ^ y) & (x ^ d)) & 0x8000) f |= flag::PV;
        if (((x ^ y ^ d) >> 8) & 0x10) f |= flag::H;
        f |= std::uint8_t((d >> 8) & (flag::X | flag::Y));
        r.f = f;
        r.pc = s.pop();
        return;
    }
    case 0x009A: {  // UNPACK_HL
        s.logCall(site, "UNPACK_HL");
        std::uint16_t v = hl(s);
        setA(s, std::uint8_t(v % 10));
        setHl(s, std::uint16_t(v / 10));
        r.pc = s.pop();
        return;
    }
    case 0x009C: {  // DIV_HL_A: UNPACK_HL's body, 2 bytes on (Volfied calls it); by 0: HL = $FFFF, A = 0
        s.logCall(site, "DIV_HL_A");
        std::uint16_t v = hl(s);
        std::uint8_t d = r.a;
        setA(s, d ? std::uint8_t(v % d) : 0);
        setHl(s, d ? std::uint16_t(v / d) : 0xFFFF);
        r.pc = s.pop();
        return;
    }
    case 0x21D2: {  // CLEAR_B_HL (named by Volfied's source): B zero bytes from HL; HL ends behind them, B = 0
        s.logCall(site, "CLEAR_B_HL");
        std::uint16_t p = hl(s);
        unsigned n = r.b ? r.b : 256;
        for (unsigned i = 0; i < n; ++i) s.calc.write(std::uint16_t(p + i), 0);
        s.bulk(n);
        setHl(s, std::uint16_t(p + n));
        r.b = 0;
        s.cpu.setOrigin(reg8::b, noOrigin);
        r.pc = s.pop();
        return;
    }
    case 0x21D9:  // DIV_A_16 (named by Volfied's source): A = A / 16
        s.logCall(site, "DIV_A_16");
        setA(s, std::uint8_t(r.a >> 4));
        r.pc = s.pop();
        return;
    case 0x0115: name = "UPDATE_APD"; break;  // no APD in the run
    case 0x01B1:
        s.logCall(site, "STORE_KEY");
        s.poke(KEY_0, r.a);
        r.pc = s.pop();
        return;
    case 0x01A2: {  // READ_KEYPAD: A = group mask -> A = B = the row
        s.logCall(site, "READ_KEYPAD");
        std::uint8_t held = 0;
        for (int g = 0; g < 7; ++g)
            if (!(r.a >> g & 1)) held |= s.calc.matrix[std::size_t(g)];
        if (!held) s.keyWait();
        held = 0;
        for (int g = 0; g < 7; ++g)
            if (!(r.a >> g & 1)) held |= s.calc.matrix[std::size_t(g)];
        setA(s, std::uint8_t(~held));
        r.b = r.a;
        s.cpu.setOrigin(reg8::b, noOrigin);
        r.pc = s.pop();
        return;
    }
    case 0x0168:  // READ_KEY (through the ports: as GET_KEY in the run)
    case 0x01BE:  // GET_KEY
        getKey(s, site, pc == 0x0168 ? "READ_KEY" : "GET_KEY");
        r.pc = s.pop();
        return;
    case 0x5371:  // GET_KEY as older ZShell headers name it, on ROM page 4
        if (!page4) break;
        getKey(s, site, "GET_KEY");
        r.pc = s.pop();
        return;
    case 0x6C9A:  // FIND_PIXEL's body on ROM page 4, called directly by some programs
        if (!page4) break;
        s.logCall(site, "FIND_PIXEL ($6C9A)");
        findPixel(s);
        r.pc = s.pop();
        return;
    default: break;
    }
    if (name) {
        s.logCall(site, name);
        r.pc = s.pop();
        return;
    }
    if (s.setup.skipUnknown) {
        s.logCall(site, dollarHex4(pc) + ": a ROM routine with no known effect: skipped");
        r.pc = s.pop();
        return;
    }
    s.finish(endKind::stopped,
             "stopped at " + dollarHex4(pc) + ": a ROM routine with no known effect (called from " + s.where(site) + ")");
}

}  // namespace tolvane::machine
