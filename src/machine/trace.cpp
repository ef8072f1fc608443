// A run's records as its trace (see trace.h).
#include "machine/trace.h"

#include <cstdio>

#include "machine/session.h"

namespace tolvane::machine {

// Builds a run's trace from its session: the flags are copied byte by byte, while the packed
// evidence words are split into addresses and rebased to offsets from the program's base. Uses and
// changes must pass an inProgram check first, and the three fact lists go through settleFacts once
// they are filled.
std::vector<std::uint8_t> programFlags(const calculator& c) {
    std::vector<std::uint8_t> f(c.size);
    for (std::uint32_t i = 0; i < c.size; ++i) f[i] = c.flags[std::uint16_t(c.base + i)] & 15;
    return f;
}

runTrace traceOf(const session& s) {
    const calculator& c = s.calc;
    runTrace t;
    t.length = c.size;
    // Without this bound the digest would read past the end of the image; when it fails, the
    // digest keeps its initial value.
    if (s.programStart + c.size <= s.setup.image.size())
        t.digest = programDigest(s.setup.image.data() + s.programStart, c.size);
    t.zshell = !s.usgard;
    char runLine[96];
    std::snprintf(runLine, sizeof runLine, "%u LOAD=%04X STEPS=%llu END=%s", 1u, c.base,
                  static_cast<unsigned long long>(s.steps), s.ended ? endWord(s.end) : "stopped");
    t.runs.push_back(runLine);
    t.flags = programFlags(c);
    const std::uint16_t base = c.base;
    const auto off = [&](unsigned a) { return word(a - base); };
    for (std::uint64_t u : c.ev.uses) {
        // Three 16-bit addresses share one entry: 0x901090049020 gives w=$9010, add=$9004,
        // use=$9020, so with base $9000 the offset $10 is paired with $4 and with $20.
        const std::uint16_t w = std::uint16_t(u >> 32), add = std::uint16_t(u >> 16), use = std::uint16_t(u);
        if (!c.inProgram(w)) continue;
        if (c.inProgram(add)) t.offsets.push_back({off(w), off(add)});
        if (c.inProgram(use)) t.offsets.push_back({off(w), off(use)});
    }
    for (std::uint64_t g : c.ev.targets) t.targets.push_back({off(unsigned(g >> 16)), off(unsigned(g & 0xFFFF))});
    for (std::uint32_t ch : c.ev.changes) {
        const std::uint16_t a = std::uint16_t(ch >> 16), w = std::uint16_t(ch);
        if (c.inProgram(w)) t.changes.push_back({off(a), off(w)});
    }
    settleFacts(t.offsets);
    settleFacts(t.targets);
    settleFacts(t.changes);
    return t;
}

}  // namespace tolvane::machine
