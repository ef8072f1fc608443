// The calculator's keys and a run's key script: the keys' names, where each
// sits in the keypad matrix and its GET_KEY code, and the script of presses
// and waits (or the seeded random presses) that the run plays to the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::machine {

// A key of the keypad: group (0..6, the port 1 mask bit) and bit in the row
// read; its GET_KEY code is 8*group + bit + 1. ON is outside the matrix.
struct keyInfo {
    const char* name;
    std::uint8_t group, bit;
};
constexpr std::uint8_t ON_GROUP = 0xFF;

inline std::uint8_t keyCode(const keyInfo& k) { return k.group == ON_GROUP ? 0x29 : std::uint8_t(8 * k.group + k.bit + 1); }

// The key of a (case-insensitive) name or alias, or nullptr.
const keyInfo* findKey(std::string_view name);
// The key's name for a GET_KEY code, or "" for a code no key gives.
std::string_view keyNameOfCode(std::uint8_t code);
// All keys, in matrix order (ON last).
const std::vector<keyInfo>& allKeys();

// How long a key of the script is held unless it says (KEY:MS).
constexpr std::uint32_t DEFAULT_HOLD_MS = 50;

// One step of a script: press a key (and hold it), or wait (calculator milliseconds).
struct keyStep {
    const keyInfo* key = nullptr;  // nullptr: a wait
    std::uint32_t waitMs = 0;
    std::uint32_t holdMs = DEFAULT_HOLD_MS;
};

// A parsed --keys value: a list of steps, or a random source.
struct keyScript {
    std::vector<keyStep> steps;
    bool random = false;
    std::uint64_t seed = 0;
};

// Reads a --keys value: names (`NAME:MS` holds the key MS milliseconds) and
// `wait=MS` separated by blanks or commas, or `random:SEED`. On a fault returns false and puts the message in `error`.
bool parseKeyScript(std::string_view text, keyScript& out, std::string& error);

// Plays a script: each call of next() gives the next step (a random script
// never runs out).
class keyFeeder {
public:
    explicit keyFeeder(const keyScript& s) : script_(s), state_(s.seed ^ 0x9E3779B97F4A7C15ull) {}
    bool done() const { return !script_.random && pos_ >= script_.steps.size(); }
    keyStep next();

private:
    const keyScript& script_;
    std::size_t pos_ = 0;
    std::uint64_t state_;
};

}  // namespace tolvane::machine
