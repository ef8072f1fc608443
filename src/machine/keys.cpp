// Key names, the keypad matrix and the key script (see keys.h).
#include "machine/keys.h"

#include "base/format.h"

namespace tolvane::machine {

namespace {

// Matrix order: group 0 bit 0 first. Names are the key labels as written on
// the calculator, in lower case; aliases follow.
const std::vector<keyInfo> keys = {
    {"down", 0, 0}, {"left", 0, 1}, {"right", 0, 2}, {"up", 0, 3},
    {"enter", 1, 0}, {"+", 1, 1}, {"-", 1, 2}, {"*", 1, 3}, {"/", 1, 4}, {"^", 1, 5}, {"clear", 1, 6},
    {"(-)", 2, 0}, {"3", 2, 1}, {"6", 2, 2}, {"9", 2, 3}, {")", 2, 4}, {"tan", 2, 5}, {"custom", 2, 6},
    {".", 3, 0}, {"2", 3, 1}, {"5", 3, 2}, {"8", 3, 3}, {"(", 3, 4}, {"cos", 3, 5}, {"prgm", 3, 6}, {"del", 3, 7},
    {"0", 4, 0}, {"1", 4, 1}, {"4", 4, 2}, {"7", 4, 3}, {"ee", 4, 4}, {"sin", 4, 5}, {"stat", 4, 6}, {"xvar", 4, 7},
    {"sto", 5, 1}, {",", 5, 2}, {"x2", 5, 3}, {"ln", 5, 4}, {"log", 5, 5}, {"graph", 5, 6}, {"alpha", 5, 7},
    {"f5", 6, 0}, {"f4", 6, 1}, {"f3", 6, 2}, {"f2", 6, 3}, {"f1", 6, 4}, {"2nd", 6, 5}, {"exit", 6, 6}, {"more", 6, 7},
    {"on", ON_GROUP, 0},
};

// `key` has to match a name in `keys` exactly, lower case included, because findKey puts it in
// place of the typed word and then searches `keys` for it.
struct alias { const char* name; const char* key; };
const alias aliases[] = {
    {"plus", "+"}, {"minus", "-"}, {"times", "*"}, {"mul", "*"}, {"divide", "/"}, {"div", "/"},
    {"power", "^"}, {"neg", "(-)"}, {"negative", "(-)"}, {"dot", "."}, {"point", "."},
    {"lparen", "("}, {"rparen", ")"}, {"comma", ","}, {"x-var", "xvar"}, {"x^2", "x2"}, {"square", "x2"},
    {"second", "2nd"}, {"space", "(-)"}, {"return", "enter"},
};

}  // namespace

const std::vector<keyInfo>& allKeys() { return keys; }

// Works in two passes over a lower-case copy: an alias is first replaced by its key label, then
// the label is looked up. No alias target is itself an alias name, so the first loop replaces at
// most once; a chained alias would make the result depend on table order. The pointer returned
// points into `keys`.
const keyInfo* findKey(std::string_view name) {
    std::string n = lowerAscii(name);
    for (const alias& a : aliases)
        if (n == a.name) n = a.key;
    for (const keyInfo& k : keys)
        if (n == k.name) return &k;
    return nullptr;
}

// ON's code 0x29 (41) is what group 5 bit 0 would give (8*5 + 0 + 1). The table has no key at that
// position, so each code finds one key at most.
std::string_view keyNameOfCode(std::uint8_t code) {
    for (const keyInfo& k : keys)
        if (keyCode(k) == code) return k.name;
    return "";
}

// `out` is reset first and filled as the words are read, so after a failure it may hold the steps
// before the bad word.
bool parseKeyScript(std::string_view text, keyScript& out, std::string& error) {
    out = keyScript{};
    if (text.substr(0, 7) == "random:") {
        std::string_view digits = text.substr(7);
        // Nineteen digits stay below 2^64, so the sum below can't overflow; twenty could.
        if (digits.empty() || digits.size() > 19) {
            error = "--keys=random: needs a seed of 1 to 19 decimal digits";
            return false;
        }
        std::uint64_t seed = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                error = "--keys=random: needs a decimal seed, not \"" + std::string(digits) + "\"";
                return false;
            }
            seed = seed * 10 + std::uint64_t(c - '0');
        }
        out.random = true;
        out.seed = seed;
        return true;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        // The comma is a separator here, so the "," key can only be named by its alias "comma".
        if (text[i] == ' ' || text[i] == ',' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != ',' && text[j] != '\t') ++j;
        std::string_view word = text.substr(i, j - i);
        i = j;
        std::string w = lowerAscii(word);
        if (w.substr(0, 5) == "wait=") {
            std::string_view ms = word.substr(5);
            std::uint64_t v = 0;
            // Seven digits give at most 9999999, which fits the 32-bit waitMs. A wait of 0 is
            // accepted, unlike a hold of 0.
            if (ms.empty() || ms.size() > 7) {
                error = "--keys: a wait needs 1 to 7 decimal digits of milliseconds: \"" + std::string(word) + "\"";
                return false;
            }
            for (char c : ms) {
                if (c < '0' || c > '9') {
                    error = "--keys: a wait needs decimal milliseconds: \"" + std::string(word) + "\"";
                    return false;
                }
                v = v * 10 + std::uint64_t(c - '0');
            }
            out.steps.push_back({nullptr, std::uint32_t(v)});
            continue;
        }
        std::uint32_t hold = DEFAULT_HOLD_MS;
        std::string_view name = word;
        // The last colon splits off the hold time: "enter:200" gives the name "enter" and a hold
        // of 200. With `colon > 0` the name part is never empty; a word whose only colon comes
        // first is looked up whole.
        if (std::size_t colon = word.rfind(':'); colon != std::string_view::npos && colon > 0) {
            std::string_view ms = word.substr(colon + 1);
            std::uint64_t v = 0;
            bool digits = !ms.empty() && ms.size() <= 7;
            for (char c : ms) {
                // Once a character fails, `digits` stays false and `v` stops growing, so the
                // single check after the loop covers an empty, overlong or non-decimal time.
                digits = digits && c >= '0' && c <= '9';
                if (digits) v = v * 10 + std::uint64_t(c - '0');
            }
            if (!digits || v == 0) {
                error = "--keys: a key held for a time is NAME:MS, 1 to 7 decimal digits of milliseconds: \"" +
                        std::string(word) + "\"";
                return false;
            }
            hold = std::uint32_t(v);
            name = word.substr(0, colon);
        }
        const keyInfo* k = findKey(name);
        if (!k) {
            error = "--keys: no key is named \"" + std::string(name) + "\"";
            return false;
        }
        out.steps.push_back({k, 0, hold});
    }
    return true;
}

// Past the end of a list this returns a default step, a wait of 0 ms, which looks like a scripted
// "wait=0"; done() tells the two apart.
keyStep keyFeeder::next() {
    if (!script_.random) return pos_ < script_.steps.size() ? script_.steps[pos_++] : keyStep{};
    // splitmix64: the same seed gives the same presses on every machine
    state_ += 0x9E3779B97F4A7C15ull;
    // The mixing works on a copy. `state_` itself advances only by the constant, so the sequence
    // depends on the seed and the number of calls alone.
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // one press in eight is preceded by a wait of up to a second; ON is never pressed
    if ((z & 7) == 0) return {nullptr, std::uint32_t((z >> 8) % 1000)};
    // The modulus leaves out the last entry of `keys`, which must therefore remain ON. The hold
    // time isn't given, so it is DEFAULT_HOLD_MS.
    return {&keys[(z >> 16) % (keys.size() - 1)], 0};
}

}  // namespace tolvane::machine
