// tolvane-run --check (see check.h).
#include "cli/check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <unordered_map>

#include "base/failure.h"
#include "cli/failures.h"
#include "cli/run.h"
#include "machine/calculator.h"
#include "machine/keys.h"
#include "machine/options.h"
#include "machine/run.h"
#include "program/image.h"

namespace tolvane {

namespace {

using namespace machine;

// The two load addresses of every program: the default one, and one that
// differs from it in both bytes, so that an address built from half a word
// shows as well.
constexpr std::uint16_t LOADS[2] = {DEFAULT_LOAD, 0xA235};
// Steps shown in front of the first difference.
constexpr std::size_t CONTEXT = 4;
// The alignment of two programs' bytes: runs of this many equal bytes that
// occur once in each anchor it.
constexpr std::size_t ANCHOR = 8;


std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}
std::string hex2(unsigned v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
unsigned hexAt(const std::string& s, std::size_t p) { return unsigned(std::stoul(s.substr(p, 4), nullptr, 16)); }
bool hex4At(const std::string& s, std::size_t p) {
    return p + 4 <= s.size() && isHex(s[p]) && isHex(s[p + 1]) && isHex(s[p + 2]) && isHex(s[p + 3]);
}

// One step of a run as its log shows it: a call into the shell or the ROM
// with the registers, a key pressed or read, an odd write, the end. `site`
// is the program offset (or address) of the instruction, or empty.
struct step {
    std::string site;
    std::string text;
};

std::vector<step> stepsOf(const std::string& log) {
    std::vector<step> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("start: ", 0) == 0) continue;  // the program's size and entry: an edit moves them
        std::size_t p = !line.empty() && line[0] == '$' ? 1 : 0;
        // Writes into the ROM, the shell or the program's code are the
        // program's own business: what they change outside shows later.
        if (line.find(" writes into the ROM") != std::string::npos || line.find(" writes into the shell") != std::string::npos ||
            line.find(" writes over the program") != std::string::npos)
            continue;
        if (hex4At(line, p) && line.size() > p + 4 && line[p + 4] == ' ')
            out.push_back({line.substr(p, 4), line.substr(p + 5)});
        else
            out.push_back({std::string(), line});
    }
    return out;
}

// One program, its bytes and its runs.
struct program {
    std::string file;
    std::vector<std::uint8_t> bytes;  // the program part as the file holds it
    std::vector<std::uint8_t> relocated;  // per offset of the program part: 1 where a relocation entry starts
    runOutcome runs[2];
    std::vector<step> steps[2];
    std::vector<std::string> listing;             // the lines of its listing, or none
    std::map<unsigned, std::size_t> listingLine;  // program offset -> index of its line
};

// Where the places of one program lie in another: regions of equal bytes,
// each a start in the first, its length and the start in the second.
struct alignment {
    struct region {
        std::size_t from, length, to;
    };
    std::vector<region> regions;  // ascending in both programs
    bool identity = true;

    std::size_t map(std::size_t x) const {
        if (identity) return x;
        const auto it = std::upper_bound(regions.begin(), regions.end(), x,
                                         [](std::size_t v, const region& r) { return v < r.from; });
        if (it == regions.begin()) return x;
        const region& r = *(it - 1);
        return r.to + (x - r.from);
    }
};

std::uint64_t gram(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint64_t h = 0;
    for (std::size_t k = 0; k < ANCHOR; ++k) h = (h << 8) | b[at + k];
    return h;
}

// The runs of ANCHOR bytes that occur once in each program, in an order that
// both keep (the longest such chain), grown into regions of equal bytes.
alignment align(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    alignment al;
    if (a == b) return al;
    al.identity = false;
    if (a.size() < ANCHOR || b.size() < ANCHOR) return al;
    std::unordered_map<std::uint64_t, std::pair<std::size_t, long>> inA, inB;  // gram -> count, position
    for (std::size_t k = 0; k + ANCHOR <= a.size(); ++k) {
        auto& e = inA[gram(a, k)];
        ++e.first;
        e.second = long(k);
    }
    for (std::size_t k = 0; k + ANCHOR <= b.size(); ++k) {
        auto& e = inB[gram(b, k)];
        ++e.first;
        e.second = long(k);
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // ascending in a
    for (std::size_t k = 0; k + ANCHOR <= a.size(); ++k) {
        const std::uint64_t g = gram(a, k);
        const auto ea = inA.find(g);
        const auto eb = inB.find(g);
        if (ea->second.first == 1 && eb != inB.end() && eb->second.first == 1)
            pairs.emplace_back(k, std::size_t(eb->second.second));
    }
    // The longest chain ascending in b (patience sorting).
    std::vector<std::size_t> tails, tailIndex, previous(pairs.size(), std::size_t(-1));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto it = std::lower_bound(tails.begin(), tails.end(), pairs[i].second);
        const std::size_t pos = std::size_t(it - tails.begin());
        if (pos) previous[i] = tailIndex[pos - 1];
        if (it == tails.end()) {
            tails.push_back(pairs[i].second);
            tailIndex.push_back(i);
        } else {
            *it = pairs[i].second;
            tailIndex[pos] = i;
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> chain;
    for (std::size_t i = tailIndex.empty() ? std::size_t(-1) : tailIndex.back(); i != std::size_t(-1); i = previous[i])
        chain.push_back(pairs[i]);
    std::reverse(chain.begin(), chain.end());
    // Regions: each anchor grown while the bytes agree, clear of the last one.
    std::vector<alignment::region> grown;
    std::size_t endA = 0, endB = 0;
    for (const auto& [x, y] : chain) {
        if (x < endA || y < endB) continue;
        std::size_t s = x, t = y;
        while (s > endA && t > endB && a[s - 1] == b[t - 1]) --s, --t;
        std::size_t e = x + ANCHOR, f = y + ANCHOR;
        while (e < a.size() && f < b.size() && a[e] == b[f]) ++e, ++f;
        grown.push_back({s, e - s, t});
        endA = e;
        endB = f;
    }
    // Between two regions the bytes that differ (words whose targets moved)
    // and those inserted: the gap goes with the region in front of it up to
    // the point where the one behind it fits its bytes best (an instruction
    // inserted in front of data leaves the data with the region behind).
    for (std::size_t i = 0; i < grown.size(); ++i) {
        const alignment::region& r = grown[i];
        al.regions.push_back(r);
        if (i + 1 == grown.size()) break;
        const alignment::region& next = grown[i + 1];
        const std::size_t from = r.from + r.length, to = next.from;
        if (from >= to) continue;
        const long d1 = long(r.to) - long(r.from), d2 = long(next.to) - long(next.from);
        if (d1 == d2) continue;
        const auto fits = [&](std::size_t x, long d) {
            const long y = long(x) + d;
            return y >= 0 && std::size_t(y) < b.size() && a[x] == b[std::size_t(y)];
        };
        // Split at the point that leaves the most bytes equal; the first such point.
        long score = 0, best = 0;
        std::size_t split = from;
        for (std::size_t x = from; x < to; ++x) score += fits(x, d2);
        best = score;
        for (std::size_t x = from; x < to; ++x) {
            score += long(fits(x, d1)) - long(fits(x, d2));
            if (score > best) {
                best = score;
                split = x + 1;
            }
        }
        if (split > from) al.regions.push_back({from, split - from, std::size_t(long(from) + d1)});
        if (split < to) al.regions.push_back({split, to - split, std::size_t(long(split) + d2)});
    }
    return al;
}

std::vector<std::string> words(const std::string& t) {
    std::vector<std::string> out;
    std::istringstream in(t);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Whether the values `va` of a's step and `vb` of b's name the same thing:
// equal, or a place in the program (P+offset, or an offset as a plain number
// or a shell form's target) and the place in b that corresponds to it.
bool sameValue(const std::string& va, const std::string& vb, const alignment& al, std::size_t sizeA) {
    if (va == vb) return true;
    const std::size_t pa = va.find("P+"), pb = vb.find("P+");
    if (pa != std::string::npos || pb != std::string::npos) {
        if (pa != pb || !hex4At(va, pa + 2) || !hex4At(vb, pb + 2)) return false;
        if (va.substr(0, pa) != vb.substr(0, pb) || va.substr(pa + 6) != vb.substr(pb + 6)) return false;
        return al.map(hexAt(va, pa + 2)) == hexAt(vb, pb + 2);
    }
    const std::size_t da = va[0] == '$' ? 1 : 0, db = vb[0] == '$' ? 1 : 0;
    if (da != db || va.size() != da + 4 || vb.size() != db + 4 || !hex4At(va, da) || !hex4At(vb, db)) return false;
    const std::size_t x = hexAt(va, da);
    return !al.identity && x < sizeA && al.map(x) == hexAt(vb, db);
}

// Whether two steps are the same step of the program: the same text, word
// for word, but for the places in the program (see sameValue); the
// addresses in the end's reason left out.
bool sameStep(const step& a, const step& b, const alignment& al, std::size_t sizeA) {
    if (a.text == b.text && (al.identity || a.text.rfind("end: ", 0) != 0)) {
        if (al.identity || a.text.find("P+") == std::string::npos) return true;
    }
    const std::vector<std::string> wa = words(a.text), wb = words(b.text);
    if (wa.size() != wb.size()) return false;
    const bool end = !wa.empty() && wa[0] == "end:";
    for (std::size_t k = 0; k < wa.size(); ++k) {
        if (wa[k] == wb[k]) continue;
        if (end) {
            // "$XXXX", "$XXXX:", "$XXXX)": the addresses of a stop.
            const auto mask = [](std::string w) {
                for (std::size_t p = 0; (p = w.find('$', p)) != std::string::npos; ++p)
                    if (hex4At(w, p + 1)) w.replace(p + 1, 4, "....");
                return w;
            };
            if (mask(wa[k]) == mask(wb[k])) continue;
            return false;
        }
        // A register, "HL=P+0062", or a shell form's target, "$001A".
        const std::size_t ea = wa[k].find('='), eb = wb[k].find('=');
        const std::string na = ea == std::string::npos ? "" : wa[k].substr(0, ea + 1);
        const std::string nb = eb == std::string::npos ? "" : wb[k].substr(0, eb + 1);
        if (na != nb || !sameValue(wa[k].substr(na.size()), wb[k].substr(nb.size()), al, sizeA)) return false;
    }
    return true;
}

std::string runName(const program& p, int run) { return p.file + " at " + hex4(LOADS[run]); }

std::string ordinal(std::size_t n) {
    const std::size_t t = n % 100;
    const char* s = t >= 11 && t <= 13 ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    return std::to_string(n) + s;
}

struct verdict {
    bool same = true;
    std::string text;
};

// The listing line of a program offset, when the program has a listing.
std::string listingLine(const program& p, const std::string& site) {
    if (p.listing.empty() || site.empty()) return {};
    const auto it = p.listingLine.find(hexAt(site, 0));
    if (it == p.listingLine.end()) return {};
    std::string line = p.listing[it->second];
    return "      " + p.file + " listing, line " + std::to_string(it->second + 1) + ": " + line + "\n";
}

void showStep(std::string& out, const program& p, const step& st, const char* mark) {
    out += std::string("    ") + mark + " " + (st.site.empty() ? std::string("     ") : "$" + st.site) + "  " + st.text + "\n";
    if (*mark == '>') out += listingLine(p, st.site);
}

// Where two screens first differ.
std::string firstPixels(const screen& a, const screen& b) {
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    if (i == a.size()) return {};
    const std::size_t x = (i % 16) * 8;
    return " (first in pixel row " + std::to_string(i / 16) + ", columns " + std::to_string(x) + " to " +
           std::to_string(x + 7) + ")";
}

std::size_t wordOf(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return at + 1 < bytes.size() ? std::size_t(bytes[at] | bytes[at + 1] << 8) : std::size_t(-1);
}

// Whether b holds a word of value `value` at `there` or a few bytes around
// it (where the alignment of changed words is not sure), relocated when
// `relocated` is asked for.
bool near(const program& b, std::size_t there, std::size_t value, bool relocated) {
    constexpr std::size_t SLACK = 4;
    for (std::size_t y = there > SLACK ? there - SLACK : 0; y <= there + SLACK && y + 1 < b.bytes.size(); ++y)
        if (wordOf(b.bytes, y) == value && (!relocated || b.relocated[y])) return true;
    return false;
}

// Compares run `ra` of `a` with run `rb` of `b`, `al` taking a's places to b's.
verdict compare(const program& a, int ra, const program& b, int rb, const alignment& al) {
    verdict v;
    // Every relocated word that a's run used (executed or read) is relocated
    // in b too, and points at the same place.
    if (&a != &b)
        for (std::size_t at = 0; at + 1 < a.bytes.size(); ++at) {
            if (!a.relocated[at]) continue;
            const std::vector<std::uint8_t>& flags = a.runs[ra].tr.flags;
            const auto used = [&](std::size_t k) { return k < flags.size() && (flags[k] & (B_EXEC | B_OPERAND | B_READ)); };
            if (!used(at) && !used(at + 1)) continue;
            const std::size_t there = al.map(at), wa = wordOf(a.bytes, at), wb = wordOf(b.bytes, there);
            if (near(b, there, al.map(wa), true)) continue;
            v.same = false;
            v.text = "tolvane-run: different behaviour: " + runName(b, rb) + ": the word at $" + hex4(unsigned(there)) +
                     (there < b.relocated.size() && b.relocated[there]
                          ? " is relocated, but holds $" + hex4(unsigned(wb)) + " where the original's (at $" +
                                hex4(unsigned(at)) + ") holds $" + hex4(unsigned(wa)) + ", which is $" +
                                hex4(unsigned(al.map(wa))) + " in it"
                          : " holds $" + hex4(unsigned(wb)) + " without a relocation entry, but in " + runName(a, ra) +
                                " the word there ($" + hex4(unsigned(at)) + ") is relocated: the address of $" +
                                hex4(unsigned(wa)) + " in the program (an & is missing)") +
                     "\n";
            std::string site;
            for (const auto& [off, line] : b.listingLine)
                if (off <= there) site = hex4(off);
            if (!site.empty()) v.text += listingLine(b, site);
            return v;
        }
    // Every word that a's run added to the base holds an offset: b's word
    // in the same place must hold the offset of the same place of b.
    if (!al.identity)
        for (std::size_t k = 0, next = 0; k < a.runs[ra].tr.offsets.size(); k = next) {
            // the facts [k, next) of one word: its offset and the instructions that used it
            const std::vector<traceFact>& facts = a.runs[ra].tr.offsets;
            const word at = facts[k].at;
            for (next = k; next < facts.size() && facts[next].at == at;) ++next;
            const std::size_t wa = wordOf(a.bytes, at), there = al.map(at), wb = wordOf(b.bytes, there);
            if (wa > a.bytes.size() || wb == std::size_t(-1) || near(b, there, al.map(wa), false)) continue;
            v.same = false;
            v.text = "tolvane-run: different behaviour: " + runName(b, rb) + ": the word at $" + hex4(unsigned(there)) +
                     " holds $" + hex4(unsigned(wb)) + ", but in " + runName(a, ra) + " the word there ($" +
                     hex4(at) + ") holds $" + hex4(unsigned(wa)) + ", the offset of what lies at $" +
                     hex4(unsigned(al.map(wa))) + " in " + b.file + "; " + a.file + " adds it to its base at";
            for (std::size_t u = k; u < next; ++u) v.text += " $" + hex4(facts[u].with);
            v.text += "\n";
            for (std::size_t u = k; u < next; ++u) v.text += listingLine(a, hex4(facts[u].with));
            // The instruction of b whose word it is, or the one before it.
            std::string site;
            for (const auto& [off, line] : b.listingLine)
                if (off <= there) site = hex4(off);
            if (!site.empty()) v.text += listingLine(b, site);
            return v;
        }
    const std::vector<step>& sa = a.steps[ra];
    const std::vector<step>& sb = b.steps[rb];
    const std::string head = "tolvane-run: different behaviour: " + runName(a, ra) + " and " + runName(b, rb);
    const std::size_t n = std::min(sa.size(), sb.size());
    std::size_t k = 0;
    while (k < n && sameStep(sa[k], sb[k], al, a.bytes.size())) ++k;
    if (k < n || sa.size() != sb.size()) {
        v.same = false;
        v.text = head + ", at step " + std::to_string(k + 1) + " (the " + ordinal(k + 1) +
                 " call, key or event of the log):\n";
        for (const auto& [p, steps, run] : {std::tuple<const program&, const std::vector<step>&, int>{a, sa, ra},
                                            std::tuple<const program&, const std::vector<step>&, int>{b, sb, rb}}) {
            v.text += "  " + runName(p, run) + ":\n";
            for (std::size_t i = k > CONTEXT ? k - CONTEXT : 0; i < k; ++i) showStep(v.text, p, steps[i], " ");
            if (k < steps.size())
                showStep(v.text, p, steps[k], ">");
            else
                v.text += "    > (the run ends here)\n";
        }
        return v;
    }
    // The screens at the waits for a key, and at the end.
    const runOutcome& oa = a.runs[ra];
    const runOutcome& ob = b.runs[rb];
    const std::size_t waits = std::min(oa.waitScreens.size(), ob.waitScreens.size());
    for (std::size_t w = 0; w < waits; ++w)
        if (oa.waitScreens[w] != ob.waitScreens[w]) {
            v.same = false;
            v.text = head + ": the screen at the " + ordinal(w + 1) + " wait for a key differs" +
                     firstPixels(oa.waitScreens[w], ob.waitScreens[w]) + "\n";
            return v;
        }
    if (oa.waitScreens.size() != ob.waitScreens.size()) {
        v.same = false;
        v.text = head + ": " + runName(a, ra) + " waits for a key " + std::to_string(oa.waitScreens.size()) +
                 " times, " + runName(b, rb) + " " + std::to_string(ob.waitScreens.size()) + " times\n";
        return v;
    }
    if (oa.finalScreen != ob.finalScreen) {
        v.same = false;
        v.text = head + ": the screen at the end differs" + firstPixels(oa.finalScreen, ob.finalScreen) + "\n";
        return v;
    }
    // The RAM in front of both programs' variables (the calculator's and the
    // shells' areas, where programs keep their variables; behind the
    // program the variables given with --with lie elsewhere in each run); a
    // word that points into the program counts as the place it points at.
    const std::size_t below = std::min<std::size_t>(oa.base, ob.base) - 16;
    const auto outside = [below](const runOutcome&, std::size_t x) { return x < below; };
    const auto place = [](const runOutcome& o, std::size_t x, long& off) {
        const unsigned w = unsigned(o.memory[x] | o.memory[(x + 1) & 0xFFFF] << 8);
        off = w - o.base <= o.size ? long(w - o.base) : -1;
        return off >= 0;
    };
    if (oa.memory.size() == 0x10000 && ob.memory.size() == 0x10000)
        for (std::size_t x = 0x8000; x < 0xFC00; ++x) {
            if (!outside(oa, x) || !outside(ob, x) || oa.memory[x] == ob.memory[x]) continue;
            // A byte of a word that points into the program, in both runs, at corresponding places.
            bool pointer = false;
            for (std::size_t w : {x - 1, x}) {
                long pa = 0, pb = 0;
                if (w >= 0x8000 && w + 1 < 0xFC00 && place(oa, w, pa) && place(ob, w, pb) &&
                    long(al.map(std::size_t(pa))) == pb)
                    pointer = true;
            }
            if (pointer) continue;
            v.same = false;
            v.text = head + ": the RAM at $" + hex4(unsigned(x)) + " at the end holds $" + hex2(oa.memory[x]) + " in " +
                     runName(a, ra) + ", $" + hex2(ob.memory[x]) + " in " + runName(b, rb) + "\n";
            return v;
        }
    return v;
}

// A listing's lines, and the program offset of each line that gives one: a
// default-format listing ends its instruction and data lines with
// "; @ $ADDR / $OFFSET".
void readListing(program& p, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw failure(STATUS_BAD_OPTION, "tolvane-run: cannot read the listing " + file + "\n");
    std::size_t n = 0;
    for (std::string line; std::getline(in, line) && n < (1u << 20); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t at = line.rfind("; @ $");
        if (at != std::string::npos) {
            const std::size_t slash = line.find(" / $", at);
            if (slash != std::string::npos && hex4At(line, slash + 4))
                p.listingLine.emplace(hexAt(line, slash + 4), n);
        }
        p.listing.push_back(line);
    }
}

}  // namespace

int runCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        runSetup setup;
        setup.quiet = false;
        setup.keepScreens = true;
        std::vector<std::string> images, listings, with;
        bool keysGiven = false;
        for (const std::string& arg : args) {
            const std::size_t eq = arg.find('=');
            const std::string name = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
            if (arg == "--check") continue;
            if (arg.rfind("--", 0) != 0) {
                if (images.size() == 2) refuseOption("--check compares two programs at most; a third: " + arg);
                images.push_back(arg);
            } else if (name == "--keys" && eq != std::string::npos) {
                if (keysGiven) refuseOption("--keys given twice");
                keysGiven = true;
                std::string why;
                if (!parseKeyScript(value, setup.keys, why)) refuseOption(why);
            } else if (name == "--steps" && !value.empty()) {
                if (value.size() > 13 || value.find_first_not_of("0123456789") != std::string::npos)
                    refuseOption("--steps needs a number of instructions from 1 to 10^12, not \"" + value + "\"");
                setup.steps = std::stoull(value);
                if (setup.steps == 0 || setup.steps > 1000000000000ull)
                    refuseOption("--steps needs a number of instructions from 1 to 10^12, not \"" + value + "\"");
            } else if (arg == "--zshell" || arg == "--usgard") {
                setup.shell = arg == "--zshell" ? shellKind::zshell : shellKind::usgard;
            } else if (arg == "--skip-unknown") {
                setup.skipUnknown = true;
            } else if (name == "--with" && !value.empty()) {
                with.push_back(value);
            } else if (name == "--listing" && !value.empty()) {
                listings.push_back(value);
            } else {
                refuseOption("--check takes ORIGINAL.85s [REBUILT.85s] and --keys, --steps, --zshell, --usgard, "
                          "--with, --skip-unknown and --listing=FILE; not " + arg);
            }
        }
        if (images.empty()) refuseOption("--check needs a program: --check ORIGINAL.85s [REBUILT.85s]");
        if (listings.size() > images.size()) refuseOption("--listing is given more often than there are programs");
        for (const std::string& w : with) setup.with.push_back({w, readRunFile(w, STATUS_NO_SOURCE, "--with file")});
        std::vector<program> programs(images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            program& p = programs[i];
            p.file = images[i];
            runSetup s = setup;
            s.image = readRunFile(images[i], STATUS_NO_SOURCE, "image");
            for (int r = 0; r < 2; ++r) {
                s.load = LOADS[r];
                std::ostringstream log;
                p.runs[r] = runProgram(s, log);
                p.steps[r] = stepsOf(log.str());
            }
            image im;
            initSourceBytes(im, s.image);
            const std::size_t from = std::min(im.programStart, s.image.size());
            const std::size_t to = std::min(from + p.runs[0].size, s.image.size());
            p.bytes.assign(s.image.begin() + long(from), s.image.begin() + long(to));
            p.relocated.assign(p.bytes.size() + 1, 0);
            if (!p.runs[0].tr.zshell)
                for (word e : readRelocations(im).entries)
                    if (e < p.bytes.size()) p.relocated[e] = 1;
        }
        // One listing with two programs is the rebuilt one's: the listing it
        // was made from.
        for (std::size_t k = 0; k < listings.size(); ++k)
            readListing(programs[listings.size() == 1 ? programs.size() - 1 : k], listings[k]);
        const program& original = programs[0];
        const alignment same;
        std::vector<verdict> verdicts;
        if (programs.size() == 2) {
            const program& rebuilt = programs[1];
            const alignment al = align(original.bytes, rebuilt.bytes);
            verdicts.push_back(compare(original, 0, rebuilt, 0, al));
            verdicts.push_back(compare(rebuilt, 0, rebuilt, 1, same));
            verdicts.push_back(compare(original, 1, rebuilt, 1, al));
        }
        verdicts.push_back(compare(original, 0, original, 1, same));
        for (const verdict& v : verdicts)
            if (!v.same) {
                out << v.text;
                return CHECK_DIFFERENT;
            }
        out << "same behaviour\n";
        return STATUS_OK;
    } catch (...) {
        return failureStatus("tolvane-run", err);
    }
}

}  // namespace tolvane
