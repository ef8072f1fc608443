// The values of the offset flow: register names, and the flow state's
// changes at calls, returns to unknowns and joins.
#include "analysis/flowvalue.h"

namespace tolvane::flow {

// The index found is the PAIR_ value, so the names must stay in that enum's order; "SP" or "AF"
// gives -1.
int pairNamed(std::string_view s) {
    static constexpr std::array<std::string_view, PAIRS> names = {"BC", "DE", "HL", "IX", "IY"};
    for (int k = 0; k < PAIRS; ++k)
        if (s == names[std::size_t(k)]) return k;
    return -1;
}

// The order encodes the pair: "L" is index 5, and pairOf(5) is 2, PAIR_HL; "A" at 10 is past the
// halves.
byte regNamed(std::string_view s) {
    static constexpr std::array<std::string_view, 11> names = {"B",   "C",   "D",   "E",   "H", "L",
                                                               "IXH", "IXL", "IYH", "IYL", "A"};
    for (std::size_t k = 0; k < names.size(); ++k)
        if (s == names[k]) return byte(k);
    return REG_NONE;
}

void flowState::forgetRegisters() {
    pair.fill(val{});
    copyTo = -1;
    lowReg = REG_NONE;
    lowIndex = 0;
    highHL = false;
}
void flowState::forget() {
    forgetRegisters();
    depth = 0;
    switched = false;
    proc = -1;
}
void flowState::enter(long entry) {
    forget();
    // Each pair starts with its own bit, DE with 2, which the summaries collect.
    for (int k = 0; k < PAIRS; ++k) pair[std::size_t(k)].params = byte(1u << k);
    proc = entry;
}
void flowState::push(const val& v) {
    // A full stack drops its oldest value, so the newest still pop in order.
    if (depth == MAX_STACK) {
        std::copy(stack.begin() + 1, stack.end(), stack.begin());
        --depth;
    }
    stack[depth++] = v;
}
bool flowState::worthKeeping() const {
    for (const val& v : pair)
        if (v.known()) return true;
    for (byte k = 0; k < depth; ++k)
        if (stack[k].known()) return true;
    return false;
}
void flowState::joinFrom(const flowState& o) {
    for (std::size_t k = 0; k < PAIRS; ++k) pair[k] = join(pair[k], o.pair[k]);
    // Stacks of different depths do not line up; this state's own is then kept unjoined.
    if (depth == o.depth)
        for (byte k = 0; k < depth; ++k) stack[k] = join(stack[k], o.stack[k]);
    switched = switched || o.switched;
    if (proc < 0) proc = o.proc;
    // Half-finished copies never outlive a join; jumpTo joins a state with itself for this.
    copyTo = -1;
    lowReg = REG_NONE;
    lowIndex = 0;
    highHL = false;
}

}  // namespace tolvane::flow
