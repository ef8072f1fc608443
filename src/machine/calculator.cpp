// Ports and value tracking of the simulated calculator (see calculator.h).
#include "machine/calculator.h"

namespace tolvane::machine {

namespace {
constexpr std::uint32_t NONE = 0xFFFFFFFFu;
// The tag of a sum that holds the base plus something not from the program.
constexpr origin BASE_TAG = PROGRAM_ADDR;
}  // namespace

calculator::calculator() {
    ev.pendingAdd.assign(0x10000, NONE);
    ev.lastUse.assign(0x10000, NONE);
    ev.lastTarget.assign(0x10000, NONE);
    ev.lastChange.assign(0x10000, NONE);
}

std::uint8_t calculator::in(std::uint16_t port) {
    switch (port & 0xFF) {
    case 0: return lcdPort;
    case 1: {
        // the rows of every selected group (mask bit 0) ANDed; 0 = held
        std::uint8_t held = 0;
        for (int g = 0; g < 7; ++g)
            if (!(keyMask >> g & 1)) held |= matrix[std::size_t(g)];
        // a read that selects a group and finds no key is a wait for one
        if (!held && (keyMask & 0x7F) != 0x7F) keypadPolledIdle = attention = true;
        return std::uint8_t(~held);
    }
    case 2: return contrastPort;
    case 3: return std::uint8_t((onHeld ? 0 : 0x08) | intStatus);
    case 4: return 1;
    case 5: return romPage;
    case 6: return ramPort;
    case 7: return std::uint8_t(0xC3 & ~(linkPort >> 2 & 3));  // lines high unless this end pulls them
    default: return 0xFF;
    }
}

void calculator::out(std::uint16_t port, std::uint8_t v) {
    switch (port & 0xFF) {
    case 0: lcdPort = v; break;
    case 1: keyMask = v; break;
    case 2: contrastPort = v & 0x1F; break;
    case 3:
        intControl = v;
        intStatus &= v & 3;  // clearing an enable bit acknowledges its interrupt
        if (!intStatus) intRequest = false;
        break;
    case 4: stridePort = v; break;
    case 5: romPage = v & 7; break;
    case 6: ramPort = v; break;
    case 7: linkPort = v; break;
    default: break;
    }
}

void calculator::noteChanged(std::uint16_t a) {
    if (!inProgram(a)) return;
    std::uint16_t w = writer[a];
    if (ev.lastChange[a] == w) return;
    ev.lastChange[a] = w;
    ev.add(ev.changes, std::uint32_t(a) << 16 | w);
}

bool calculator::isBase(std::uint16_t value, origin o) const {
    // a word loaded from PROGRAM_ADDR, or a sum of the base with something
    // else; a value equal to the base counts too (the base reached through
    // arithmetic the tracking does not follow)
    std::uint16_t b = std::uint16_t(mem[PROGRAM_ADDR] | mem[PROGRAM_ADDR + 1] << 8);
    return o == PROGRAM_ADDR || o == (sumOrigin | BASE_TAG) || (value == b && b == base);
}

origin calculator::addedWords(std::uint16_t pc, std::uint16_t a, origin oa, std::uint16_t b, origin ob) {
    auto fromProgram = [&](origin o) { return o < sumOrigin && inProgram(o) && inProgram(o + 1); };
    // the word a sum carries: the program word in it, added to the base or not yet
    auto tagOf = [](origin o) { return (o & ~0xFFFFu) == sumOrigin && (o & 0xFFFF) != BASE_TAG ? o & 0xFFFF : noOrigin; };
    const bool baseA = isBase(a, oa), baseB = isBase(b, ob);
    if (baseA || baseB) {
        const origin other = baseA ? ob : oa;
        // a word of the program added to the base, or an index of a table
        // of the program's words (word + index first, the base after it)
        origin w = fromProgram(other) ? other : tagOf(other);
        if (w == noOrigin) return BASE_TAG;
        if (fromProgram(other) || ev.pendingAdd[w] == NONE) ev.pendingAdd[w] = pc;
        return w;
    }
    if (origin t = tagOf(oa); t != noOrigin) return t;
    if (origin t = tagOf(ob); t != noOrigin) return t;
    // A program word and a value that is none: the word is a table's offset
    // and the value an index into it only when the word is the larger; a
    // smaller word is a distance added to an offset the run does not know
    // (`ld hl,(var) / ld bc,50 / add hl,bc`, the base after it).
    if (fromProgram(oa) && (fromProgram(ob) || a > b)) return oa;
    if (fromProgram(ob) && b > a) return ob;
    return noOrigin;
}

void calculator::usedSum(std::uint16_t pc, origin tag) {
    tag &= 0xFFFF;
    if (tag == BASE_TAG || ev.pendingAdd[tag] == 0xFFFFFFFFu) return;
    if (ev.lastUse[tag] == pc) return;
    ev.lastUse[tag] = pc;
    ev.add(ev.uses, std::uint64_t(tag) << 32 | std::uint64_t(ev.pendingAdd[tag]) << 16 | pc);
}

void calculator::jumpedThrough(std::uint16_t, origin source, std::uint16_t target) {
    if (source >= sumOrigin || !inProgram(source) || !inProgram(target)) return;
    if (ev.lastTarget[source] == target) return;
    ev.lastTarget[source] = target;
    ev.add(ev.targets, std::uint64_t(source) << 16 | target);
}

}  // namespace tolvane::machine
