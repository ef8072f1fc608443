// The calculator's variables as the run keeps them (variables.h).
#include "machine/variables.h"

#include "machine/routine.h"

namespace tolvane::machine {

// Reads variable names from calculator memory, finds them in the session's list, and patches a
// program's address words from its relocation table.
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
    // VAR_DELETE clears the name but keeps the slot, so an empty name must match nothing.
    for (variable& v : s.vars)
        if (!v.name.empty() && v.name == name) return &v;
    return nullptr;
}

void relocateByTable(session& s, std::uint16_t base, std::uint16_t end, bool undo) {
    const std::uint16_t count = s.peekWord(std::uint16_t(end - 2)), neg = s.peekWord(std::uint16_t(end - 4));
    s.bulk(count);
    // neg is a wrapping 16-bit distance from end - 4 to the first step: $FFFA starts six bytes
    // below it.
    std::uint16_t p = std::uint16_t(end - 4 + neg), pos = 0;
    for (unsigned n = 0; n < count; ++n) {
        const std::uint8_t step = s.peek(p);
        p = std::uint16_t(p + 1);
        if (step) {
            pos = std::uint16_t(pos + step);
        } else {
            // A zero step is followed by an absolute offset, low byte first: bytes 05 00 00 02
            // with count 2 patch offset 5, then $200.
            pos = s.peekWord(p);
            p = std::uint16_t(p + 2);
        }
        const std::uint16_t a = std::uint16_t(base + pos);
        s.pokeWord(a, std::uint16_t(undo ? s.peekWord(a) - base : s.peekWord(a) + base));
    }
}

}  // namespace tolvane::machine
