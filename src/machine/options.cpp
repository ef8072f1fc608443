// The options of a run (see options.h).
#include "machine/options.h"

#include "base/failure.h"

namespace tolvane::machine {

namespace {

// Reads digits of any radix up to 16. The limit is tested after each digit, so `v` is within it
// before the next multiplication; with the limits passed here (0xFFFF and 10^12) the 64-bit
// product can't wrap. On failure `v` may already have been changed.
bool readNumber(const std::string& text, int radix, std::uint64_t limit, std::uint64_t& v) {
    if (text.empty() || text.size() > 20) return false;
    v = 0;
    for (char c : text) {
        // 99 is above any radix used, so a character that is no digit fails the same test as a
        // digit too large for the radix.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        if (d >= radix) return false;
        v = v * std::uint64_t(radix) + std::uint64_t(d);
        if (v > limit) return false;
    }
    return true;
}

}  // namespace

// Never returns, so the code after a refused check can rely on the check having passed.
void refuseOption(const std::string& why) { throw failure(STATUS_BAD_OPTION, "tolvane-run: " + why + "\n"); }

const std::string& optionArg::needValue() const {
    if (!hasValue || value.empty()) refuseOption(name + " needs a value: " + name + "=...");
    return value;
}

void optionArg::noValue() const {
    if (hasValue) refuseOption(name + " takes no value");
}

optionArg splitOption(const std::string& arg) {
    // Only the first '=' splits: "--keys=wait=500" gives the name "--keys" and the value
    // "wait=500". Without one, `eq` is npos and substr takes the whole argument as the name.
    const std::size_t eq = arg.find('=');
    optionArg o;
    o.name = arg.substr(0, eq);
    o.hasValue = eq != std::string::npos;
    if (o.hasValue) o.value = arg.substr(eq + 1);
    return o;
}

bool readRunOption(const optionArg& o, runSetup& s, optionsSeen& seen) {
    const std::string& name = o.name;
    if (name == "--zshell" || name == "--usgard") {
        o.noValue();
        shellKind k = name == "--zshell" ? shellKind::zshell : shellKind::usgard;
        // Repeating the same shell option is accepted; only two different ones clash.
        if (seen.shell && s.shell != k) refuseOption("--zshell and --usgard exclude each other");
        seen.shell = true;
        s.shell = k;
    } else if (name == "--load") {
        const std::string& value = o.needValue();
        std::uint64_t v;
        // needValue has refused an empty value, so value[0] exists. A lone "$" leaves `h` empty,
        // which readNumber rejects.
        std::string h = value[0] == '$' ? value.substr(1) : value;
        if (!readNumber(h, 16, 0xFFFF, v)) refuseOption("--load needs a hexadecimal address XXXX, not \"" + value + "\"");
        if (seen.load) refuseOption("--load given twice");
        seen.load = true;
        s.load = std::uint16_t(v);
    } else if (name == "--keys") {
        // Tests hasValue instead of calling needValue, so "--keys=" is accepted and gives a script
        // with no steps.
        if (!o.hasValue) refuseOption("--keys needs a value: --keys='KEY KEY wait=MS ...' or --keys=random:SEED");
        if (seen.keys) refuseOption("--keys given twice");
        seen.keys = true;
        std::string err;
        if (!parseKeyScript(o.value, s.keys, err)) refuseOption(err);
    } else if (name == "--steps") {
        const std::string& value = o.needValue();
        std::uint64_t v;
        if (!readNumber(value, 10, 1000000000000ull, v) || v == 0)
            refuseOption("--steps needs a number of instructions from 1 to 10^12, not \"" + value + "\"");
        s.steps = v;
    } else if (name == "--quiet") {
        o.noValue();
        s.quiet = true;
    } else if (name == "--skip-unknown") {
        o.noValue();
        s.skipUnknown = true;
    } else {
        // An unknown name is reported by false, not refused, which leaves the decision to the
        // caller.
        return false;
    }
    return true;
}

}  // namespace tolvane::machine
