// The ROM's display routines, given by their effect (display.h): the
// fonts' text, numbers, clearing and scrolling, FIND_PIXEL, and the
// ROM_CALL routines by their index.
//
// Where the headers and the programs leave an effect open, the choice is the
// one real programs need: strings leave HL behind their last byte, the large
// font wraps to the next row after column 20 and scrolls after row 7.
#include "machine/display.h"

#include <algorithm>
#include <cstdio>

#include "machine/font.h"
#include "machine/routine.h"
#include "program/platform.h"

namespace tolvane::machine {

namespace {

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

}  // namespace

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

void findPixel(session& s) {
    unsigned x = s.cpu.regs.b & 127, y = s.cpu.regs.c & 63;
    setHl(s, std::uint16_t((63 - y) * 16 + (x >> 3)));
    setA(s, std::uint8_t(0x80 >> (x & 7)));
}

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
    const char* name = romCallName(ti85(), index);  // the names the listing writes
    return name ? std::string(name) : dollarHex2(index);
}

}  // namespace tolvane::machine
