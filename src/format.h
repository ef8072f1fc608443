// Number formatting shared by the instruction text and the listing writers:
// each function writes at `p` and returns the position behind the text.
#pragma once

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

// ASCII lower case; listings lower-case only ASCII letters.
inline char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

}  // namespace tolvane
