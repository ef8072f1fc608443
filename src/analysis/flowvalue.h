// The values of the offset flow: what a register pair or a stack entry may
// hold (the base some number of times, word constants, entry registers,
// unknowns), how two of them join where paths meet and add up in a sum, and
// the state the flow carries along the code.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <cstddef>
#include <string_view>

#include "base/types.h"

namespace tolvane::flow {

// Word constants a value may hold, and values the stack keeps.
constexpr std::size_t MAX_SITES = 7;
constexpr std::size_t MAX_STACK = 8;
constexpr word NONE = 0xFFFF;

enum : int { PAIR_BC, PAIR_DE, PAIR_HL, PAIR_IX, PAIR_IY, PAIRS };
// 8-bit registers: 2 * pair for the high half, 2 * pair + 1 for the low one.
constexpr byte REG_H = 4, REG_L = 5, REG_A = 10, REG_NONE = 0xFF, SRC_MEM_HL = 0xFE, SRC_MEM_IX = 0xFD,
               SRC_MEM_IY = 0xFC;

int pairNamed(std::string_view s);
byte regNamed(std::string_view s);
inline bool isHalf(byte r) { return r < REG_A; }
inline int pairOf(byte r) { return r / 2; }
inline bool highHalf(byte r) { return r % 2 == 0; }

// The value of a register pair or stack entry: the base `base` times (2:
// twice or more), plus one of the word constants at `site` (the offsets of
// their operands; none when no constant is known), plus the values of the
// entry registers in `params`, plus unknowns. With `elem` the value is
// instead a word read from a table that the constants point into. `off`:
// the value holds an offset already, one of `site` or one no longer known
// (the base met a constant, or a word of a table, in a sum on some path):
// what is added to it then is a distance (a record's size, a row's stride,
// a field), never another offset. `disp`: the bytes the pointer has moved
// from its constants by INC and DEC, modulo `stride` when a loop steps it by
// a record's size (0: no loop seen, 1: no alignment known); with `elem`, the
// field of the record the word was read from and the record's size.
struct val {
    std::array<word, MAX_SITES> site{};
    byte sites : 3 = 0, base : 2 = 0, elem : 1 = 0, off : 1 = 0;
    byte params = 0;
    byte disp = 0, stride = 0;
    bool operator==(const val&) const = default;
    bool known() const { return sites || base || elem; }
};

// Records no longer than this are followed by their stride.
constexpr int MAX_STRIDE = 32;

// The displacement where paths meet: the same constants moved by different
// amounts (a loop stepping a pointer) are a record's size apart.
inline void joinDisp(val& r, const val& a, const val& b) {
    bool same = a.sites == b.sites;
    for (byte k = 0; same && k < b.sites; ++k)
        same = std::find(a.site.begin(), a.site.begin() + a.sites, b.site[k]) != a.site.begin() + a.sites;
    if (a.stride == 1 || b.stride == 1 || (!same && a.disp != b.disp)) {
        r.disp = 0;
        r.stride = 1;
        return;
    }
    int g = std::gcd(std::gcd(int(a.stride), int(b.stride)), std::abs(int(a.disp) - int(b.disp)));
    if (g > MAX_STRIDE) g = 1;
    r.stride = byte(g);
    r.disp = g > 1 ? byte(a.disp % g) : g == 1 ? 0 : a.disp;
}

// A pointer moved by INC or DEC.
inline void moved(val& v, int by) {
    if (!v.sites || v.elem || v.stride == 1) return;
    const int d = int(v.disp) + by;
    if (v.stride) {
        v.disp = byte(((d % v.stride) + v.stride) % v.stride);
    } else if (d < 0 || d > MAX_STRIDE) {
        v.disp = 0;
        v.stride = 1;
    } else {
        v.disp = byte(d);
    }
}

// Two values where paths meet: what either may hold.
inline val join(const val& a, const val& b) {
    val r = a;
    r.base = std::max(a.base, b.base);
    r.params = byte(a.params | b.params);
    r.off = a.off | b.off;
    if (!a.sites) {
        r.site = b.site;
        r.sites = b.sites;
        r.elem = b.elem;
        r.disp = b.disp;
        r.stride = b.stride;
    } else if (b.elem == a.elem) {
        if (b.sites) joinDisp(r, a, b);
        for (byte k = 0; k < b.sites; ++k)
            if (std::find(r.site.begin(), r.site.begin() + r.sites, b.site[k]) == r.site.begin() + r.sites &&
                r.sites < MAX_SITES)
                r.site[r.sites++] = b.site[k];
    }
    return r;
}

// The sum of two values. Of two constants only one can be the offset, and
// nothing shows which: the sum keeps neither. The base and a constant make
// a sum that holds an offset.
inline val sum(const val& a, const val& b) {
    val r;
    r.base = byte(std::min(2, a.base + b.base));
    r.params = byte(a.params | b.params);
    r.off = a.off | b.off | ((a.base && b.sites) || (b.base && a.sites));
    if (!(a.sites && b.sites)) {
        const val& c = a.sites ? a : b;
        r.site = c.site;
        r.sites = c.sites;
        r.elem = c.elem;
        r.disp = c.disp;
        r.stride = c.stride;
    }
    return r;
}

// What the flow knows at one instruction: the register pairs, the stack,
// the halves of a word being read or copied, whether the base is switched,
// and the procedure being walked.
struct flowState {
    std::array<val, PAIRS> pair{};
    std::array<val, MAX_STACK> stack{};
    byte depth = 0;
    // A byte read through (HL) into `lowReg`, waiting for its other half;
    // `highHL` once H is read too while the low byte waits in A.
    byte lowReg = REG_NONE;
    bool highHL = false;
    val lowVal{};
    // The low byte read through (IX+d) or (IY+d): 1 + the index pair, and d.
    byte lowIndex = 0;
    sbyte lowDisp = 0;
    // A half copy (LD H,D) waiting for its other half (LD L,E).
    int copyTo = -1, copyFrom = -1;
    bool copyHigh = false;
    bool switched = false;  // another program's address is in the base word
    long proc = -1;         // summary of the procedure being walked, or -1
    bool operator==(const flowState&) const = default;

    void forgetRegisters();
    void forget();
    // The state at the entry of procedure `entry`: every pair its entry value.
    void enter(long entry);
    void push(const val& v);
    val pop() { return depth ? stack[--depth] : val{}; }
    // Whether a jump from here passes on anything beyond the entry values.
    bool worthKeeping() const;
    // Joins the state of another path that meets this one.
    void joinFrom(const flowState& o);
};

}  // namespace tolvane::flow
