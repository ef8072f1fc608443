// Number formatting shared by the instruction text and the listing writers:
// each function writes at `p` and returns the position behind the text.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace tolvane {

inline constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Decimal, no leading zeros.
inline char* putDecimal(char* p, unsigned v) {
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = tmp[--n];
    return p;
}

// Upper-case hexadecimal with leading zeros, `digits` digits.
inline char* putHex(char* p, unsigned v, int digits) {
    for (int k = digits - 1; k >= 0; --k) *p++ = HEX_DIGITS[(v >> (4 * k)) & 15];
    return p;
}

// Two and four upper-case hexadecimal digits, a pair of digits at a time.
struct hexPairs {
    char text[512];
    constexpr hexPairs() : text() {
        for (int v = 0; v < 256; ++v) {
            text[2 * v] = HEX_DIGITS[v >> 4];
            text[2 * v + 1] = HEX_DIGITS[v & 15];
        }
    }
};
inline constexpr hexPairs HEX_PAIRS{};
inline char* putHex2(char* p, unsigned v) {
    std::memcpy(p, HEX_PAIRS.text + 2 * (v & 0xFF), 2);
    return p + 2;
}
inline char* putHex4(char* p, unsigned v) { return putHex2(putHex2(p, (v >> 8) & 0xFF), v & 0xFF); }

// The same as a string, `digits` digits (at most 8), behind `prefix`.
inline std::string hexText(unsigned v, int digits, std::string_view prefix = {}) {
    std::string s(prefix);
    char buf[8];
    s.append(buf, putHex(buf, v, digits));
    return s;
}

// A 16-bit address or offset as the messages and control files write it.
inline std::string hex4(unsigned v) { return hexText(v, 4); }

// ASCII lower case; listings lower-case only ASCII letters.
inline char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The same for a whole text.
inline std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = toLowerAscii(c);
    return out;
}

// A byte that a listing may write as a character of a quoted string.
inline bool isPrintable(int c) { return c >= 0x20 && c <= 0x7E; }

// Text from a file or the command line as a message quotes it: printable
// ASCII as it is, every other byte (and the backslash) as \xNN, so that no
// input can garble the terminal.
inline std::string escapedText(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (isPrintable(c) && c != '\\')
            out += ch;
        else
            out += hexText(c, 2, "\\x");
    }
    return out;
}

}  // namespace tolvane
