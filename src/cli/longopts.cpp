// Long options.
#include "cli/longopts.h"

#include <algorithm>
#include <ostream>
#include <string_view>

#include "base/failure.h"
#include "base/format.h"

namespace tolvane {

namespace {

// The long options the tool knows, in the order --help lists them.
enum class takes { nothing, file, alone };
// A row of the table that the help, the warnings and the suggestions share. `value` picks the
// warning: `alone` is warned of whenever it stands behind an image, `nothing` only when something
// follows the name.
struct longOption {
    std::string_view name;  // behind "--"
    takes value;
    const char* form;       // as --help shows it
    const char* help;
};
// A row only makes an option known to the warnings and the help; readLongOptions compares the
// names itself and does not look here.
constexpr longOption LONG_OPTIONS[] = {
    {"infer", takes::nothing, "--infer", "find data words, the code behind them, ZShell offsets"},
    {"ctl", takes::file, "--ctl=FILE", "read the control file FILE after the options"},
    {"write-ctl", takes::file, "--write-ctl=FILE", "write the control file of this run to FILE"},
    {"map", takes::file, "--map=FILE", "write every line's kind, address and labels to FILE"},
    {"xref", takes::nothing, "--xref", "list the places that use a label above its line"},
    {"trace", takes::file, "--trace=FILE", "with --infer: add what the run of a tolvane-run trace saw"},
    {"help", takes::alone, "--help", "this text (as the only argument)"},
    {"version", takes::alone, "--version", "the version line (as the only argument)"},
};

failure refuse(const std::string& message) { return failure(STATUS_BAD_OPTION, "tolvane: " + message + "\n"); }

// A file-valued option: --NAME=FILE.
void fileValue(const std::string& arg, const std::string& option, std::string& value, bool& given) {
    const std::string form = option + "=FILE";
    if (arg == option)
        throw refuse("option " + option + " takes its file behind '=', as in " + form +
                     " (a separate argument would be taken as the output file)");
    // `option` was cut at the first '=', so later ones belong to the file: --ctl=a=b names a=b.
    const std::string v = arg.substr(option.size() + 1);
    if (v.empty()) throw refuse("option " + option + "= names no file; write " + form);
    // A repeated option overwrites the earlier value, so the last one counts; --trace avoids this
    // by passing a fresh string each time.
    value = v;
    given = true;
}

// Edits from `a` to `b`: a letter added, dropped or changed, or two
// neighbouring letters swapped, each counting one. Three rows of `b`'s length;
// the known names are short, so this is linear in the argument.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // Only three rows of the table are kept while a's letters are taken in turn: `before` is row
    // i-2, `previous` row i-1 and `current` row i, where column j holds the edits from a's first i
    // letters to b's first j.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // Row 0: nothing becomes j letters by j additions.
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three ways to get here: drop a letter of a, add one of b, or take both, which is
            // free when they match.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
            // Two neighbours crossed over cost one edit on top of the row before the pair: "xerf"
            // gives 1 for "xref", where two changes would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // The two swaps rotate the rows, so `current` ends up on the oldest one, which the next
        // round overwrites.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    // The last row was rotated into `previous`; with an empty a it is still row 0, giving b's
    // length.
    return previous[b.size()];
}

// Whether the letters of `shorter` (dashes aside) stand in order in `longer`,
// the first letters alike: "ctl" in "control", "wrctl" in "write-ctl".
bool lettersInOrder(std::string_view shorter, std::string_view longer) {
    // The caller passes the longer or equally long name second, so longer[0] exists once `shorter`
    // has two letters.
    if (shorter.size() < 2 || shorter[0] != longer[0]) return false;
    std::size_t j = 0;
    for (const char c : shorter) {
        if (c == '-') continue;
        while (j < longer.size() && longer[j] != c) ++j;
        if (j == longer.size()) return false;
        ++j;
    }
    return true;
}

// The known option a misspelt name most likely means, or nullptr.
const longOption* suggestion(std::string_view given) {
    const std::string g = lowerAscii(given);
    if (g.empty()) return nullptr;
    const longOption* best = nullptr;
    std::size_t bestDistance = 0;
    for (const longOption& o : LONG_OPTIONS) {
        const std::size_t d = editDistance(g, o.name);
        // Two edits would be loose for a short name: "cat" is two away from "ctl".
        const std::size_t limit = o.name.size() >= 5 ? 2 : 1;
        // The letter test lets in names that are far off by edits: "control" is four edits from
        // "ctl" but holds c, t and l in order. Whichever name is shorter is looked for in the
        // other.
        const bool nearby = d <= limit || (g.size() <= o.name.size() ? lettersInOrder(g, o.name)
                                                                     : lettersInOrder(o.name, g));
        // The distance ranks the letter matches too, and the strict < keeps the earlier row on a
        // tie.
        if (nearby && (!best || d < bestDistance)) {
            best = &o;
            bestDistance = d;
        }
    }
    return best;
}

const longOption* known(std::string_view name) {
    for (const longOption& o : LONG_OPTIONS)
        if (o.name == name) return &o;
    return nullptr;
}

}  // namespace

void readLongOptions(const std::vector<std::string>& args, options& opt) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!isLongOption(arg)) continue;
        const std::string name = arg.substr(0, arg.find('='));
        if (name == "--ctl") {
            fileValue(arg, name, opt.ctlFile, opt.hasCtl);
        } else if (name == "--write-ctl") {
            fileValue(arg, name, opt.writeCtlFile, opt.hasWriteCtl);
        } else if (name == "--map") {
            fileValue(arg, name, opt.mapFile, opt.hasMap);
        } else if (name == "--trace") {
            // Given once for each run.
            std::string file;
            bool given = false;
            fileValue(arg, name, file, given);
            opt.traceFiles.push_back(file);
        } else if (name == "--xref") {
            // Any '=' makes the two differ, so an empty --xref= is refused as well.
            if (arg != name) throw refuse("option --xref takes no value; write --xref");
            opt.xref = true;
        }
    }
}

std::vector<std::string> longOptionWarnings(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    const std::string prefix = "tolvane: warning: ";
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!isLongOption(arg)) continue;
        const std::size_t equals = arg.find('=');  // never in front of the dashes
        const std::string_view name =
            std::string_view(arg).substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const longOption* o = known(name);
        if (o && o->value == takes::alone) {
            out.push_back(prefix + "option '" + escapedText(arg) + "' ignored: it works only as the only argument "
                                                                  "(tolvane --" + std::string(name) + ")\n");
        } else if (o && o->value == takes::nothing && arg.size() != name.size() + 2) {
            // --xref with a value is refused before this; --infer=yes is not.
            out.push_back(prefix + "option '" + escapedText(arg) + "' ignored: --" + std::string(name) +
                          " takes no value\n");
        } else if (!o) {
            const longOption* s = suggestion(name);
            out.push_back(prefix + "unknown option '" + escapedText(arg) + "' ignored" +
                          (s ? " (did you mean --" + std::string(s->name) + "?)" : "") + "\n");
        }
    }
    return out;
}

void longOptionsHelp(std::ostream& out) {
    // The arrows stand in column 24, as far as tabs of eight take them.
    constexpr std::size_t ARROW_COLUMN = 24;
    out << "\nLong options, written after sourcefile.85s:\n";
    for (const longOption& o : LONG_OPTIONS) {
        std::string line = std::string(" ") + o.form;
        std::size_t column = line.size();
        if (column >= ARROW_COLUMN) line += ' ';
        while (column < ARROW_COLUMN) {
            // Each tab moves to the next multiple of eight: " --xref" is 7 columns wide and takes
            // three tabs (8, 16, 24), " --write-ctl=FILE" is 17 wide and takes one.
            line += '\t';
            column = (column / 8 + 1) * 8;
        }
        out << line << "-> " << o.help << "\n";
    }
}

}  // namespace tolvane
