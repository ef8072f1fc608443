// The switched base, followed along the traced code.
#include "analysis/baseswitch.h"

#include <algorithm>

namespace tolvane::flow {

// Keeps one bit for each pair and stack entry that is set only while it surely holds the saved
// base. Kinds not listed leave the state alone.
void baseSwitch::step(const opClass& c, const decoded& s, word base) {
    // A number outside the pairs gives an empty mask: holds() is then false and set() changes
    // nothing.
    auto bit = [](byte p) { return byte(p < PAIRS ? 1u << p : 0u); };
    auto holds = [&](byte p) { return (inPair & bit(p)) != 0; };
    auto set = [&](byte p, bool on) { inPair = byte(on ? inPair | bit(p) : inPair & ~bit(p)); };
    const bool mem = s.operandBytes == 2;
    switch (c.kind) {
    case K_LDMEM: {
        bool fromSaved = false;
        // A load from the base word counts only while unswitched, since afterwards the word holds
        // something else; a remembered RAM word counts either way.
        for (byte k = 0; k < saved; ++k) fromSaved = fromSaved || (mem && savedAt[k] == s.operand);
        set(c.a, mem && ((s.operand == base && !switched) || fromSaved));
        break;
    }
    case K_STMEM:
        if (mem && s.operand == base) {
            // The saved base ends a switch; anything else starts one.
            switched = c.b == REG_NONE || !holds(c.b);
        } else if (mem && c.b != REG_NONE && holds(c.b)) {
            if (saved < savedAt.size()) savedAt[saved++] = s.operand;
        }
        break;
    case K_COPY:
        set(c.a, holds(c.b));
        break;
    case K_EX: {
        // Both bits are read before either is written, or the second would copy the first's new
        // value.
        const bool a = holds(c.a), b = holds(c.b);
        set(c.a, b);
        set(c.b, a);
        break;
    }
    case K_EXSP:
        if (depth) {
            const bool top = (onStack >> (depth - 1)) & 1, r = holds(c.b);
            set(c.b, top);
            // Bit 0 is the oldest entry and bit depth - 1 the top.
            onStack = byte(r ? onStack | (1u << (depth - 1)) : onStack & ~(1u << (depth - 1)));
        } else {
            set(c.b, false);
        }
        break;
    case K_PUSH:
        if (depth == MAX_STACK) {
            // A full stack drops its oldest entry, bit 0, and the others move down by one.
            onStack >>= 1;
            --depth;
        }
        // The bit is cleared explicitly because a pop lowers only the depth and leaves the old bit
        // behind.
        onStack = byte(c.b != REG_NONE && holds(c.b) ? onStack | (1u << depth) : onStack & ~(1u << depth));
        ++depth;
        break;
    case K_POP: {
        const bool top = depth && ((onStack >> (depth - 1)) & 1);
        if (depth) --depth;
        if (c.a != REG_NONE) set(c.a, top);
        break;
    }
    case K_LDIMM:
    case K_ADD:
    case K_SETPAIR:
    case K_INCPAIR:
        set(c.a, false);
        break;
    case K_HALF:
        if (isHalf(c.a)) set(byte(pairOf(c.a)), false);
        break;
    case K_CLOBBER:
    case K_LDIR:
        inPair = byte(inPair & ~(bit(PAIR_BC) | bit(PAIR_DE) | bit(PAIR_HL)));
        break;
    case K_CALL:
    case K_RST:
    case K_FORGET:
        // The callee may change any register; the switch, the stack and the saved words stay.
        inPair = 0;
        break;
    default:
        break;
    }
}

void baseSwitch::join(const baseSwitch& o) {
    switched = switched || o.switched;
    // A pair must hold the base on both paths: 011 joined with 110 leaves 010.
    inPair &= o.inPair;
    if (depth == o.depth) {
        onStack &= o.onStack;
    } else {
        // Entries are counted from the bottom, so at different depths they don't line up and no
        // bit can be kept.
        depth = std::min(depth, o.depth);
        onStack = 0;
    }
    for (byte k = 0; k < o.saved; ++k) {
        bool known = false;
        for (byte j = 0; j < saved; ++j) known = known || savedAt[j] == o.savedAt[k];
        if (!known && saved < savedAt.size()) savedAt[saved++] = o.savedAt[k];
    }
}

}  // namespace tolvane::flow
