// The listing's model of its lines (see linemap.h).
#include "listing/linemap.h"

#include <cstring>
#include <unordered_set>

#include "base/format.h"
#include "listing/tasm.h"

namespace tolvane {

namespace {

bool nameStart(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool nameByte(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

// The length of the name at the start of `s`, or 0.
std::size_t nameLength(std::string_view s) {
    // A name can't start with a digit, so a text such as "0FFh" gives 0, which callers take as "no
    // name here".
    if (s.empty() || !nameStart(s[0])) return 0;
    std::size_t j = 1;
    while (j < s.size() && nameByte(s[j])) ++j;
    return j;
}

// Calls `f` with each name of `line` from `from` on, outside its comment and
// its quoted text, in the order they stand. A directive's name (behind a dot
// or a hash) is none, nor is the mnemonic that opens an instruction line.
template <class F>
void eachName(std::string_view line, std::size_t from, bool instruction, F&& f) {
    // Only the first name on an instruction line is held back: in "NAME(arg)" NAME is passed over
    // and arg is reported.
    bool mnemonic = instruction;
    for (std::size_t i = from; i < line.size();) {
        const char c = line[i];
        if (c == ';') break;
        if (c == '"' || c == '\'') {
            // A backslash skips the character behind it, so an escaped quote doesn't end the text.
            // An unclosed quote runs to the line's end, leaving i past the size, which ends the
            // loop.
            std::size_t j = i + 1;
            while (j < line.size() && line[j] != c) j += line[j] == '\\' ? 2 : 1;
            i = j + 1;
            continue;
        }
        if (nameStart(c)) {
            const std::size_t n = nameLength(line.substr(i));
            const bool directive = i > 0 && (line[i - 1] == '.' || line[i - 1] == '#');
            if (!directive && !mnemonic) f(line.substr(i, n));
            mnemonic = false;
            i += n;
            continue;
        }
        // a number such as 0FFh or $00C0 is no name
        if (nameByte(c) || c == '$') {
            while (i < line.size() && (nameByte(line[i]) || line[i] == '$')) ++i;
            continue;
        }
        ++i;
    }
}

// The name an equate line ("NAME .EQU $XXXX") defines, or "".
std::string_view equateName(std::string_view line) {
    const std::size_t n = nameLength(line);
    if (n == 0) return {};
    // The caller passes only text, not the case option, so both spellings are tried.
    for (const bool lower : {false, true}) {
        const std::string_view open = tasm::equateOpen(lower);
        if (line.substr(n, open.size()) == open) return line.substr(0, n);
    }
    return {};
}

}  // namespace

const char* kindName(lineKind k) {
    switch (k) {
    case lineKind::blank: return "blank";
    case lineKind::comment: return "comment";
    case lineKind::directive: return "directive";
    case lineKind::label: return "label";
    case lineKind::instruction: return "instruction";
    case lineKind::data: return "data";
    }
    return "blank";
}

// Works in two passes. The first splits the text into lines and pairs each with its call; the
// second collects uses, which needs the full set of defined names because a line may name a label
// defined further down.
std::vector<mappedLine> mapLines(std::string_view text, const std::vector<writerCall>& calls) {
    std::vector<mappedLine> lines;
    std::vector<std::string_view> texts;  // each line's text, without its line end
    std::vector<std::size_t> froms;       // where its uses may begin: behind the name it defines
    std::size_t call = 0;                 // the call that wrote the line's first character
    std::size_t begun = 0;                // lines that call began
    for (std::size_t q = 0; q < text.size();) {
        // A last line without a line end still counts, while a text that ends in one adds no empty
        // line behind it.
        const char* e = static_cast<const char*>(std::memchr(text.data() + q, '\n', text.size() - q));
        const std::size_t end = e ? std::size_t(e - text.data()) : text.size();
        const std::string_view line = text.substr(q, end - q);
        mappedLine& l = lines.emplace_back();
        std::size_t from = 0;
        // Empty lines stay blank and don't advance begun. An origin call that opens with a line
        // end therefore still gives its address to the ".ORG" line.
        if (!line.empty()) {
            // Both calls and lines go forward, so the search resumes at the current call. Where
            // several calls share an offset, the last one wins.
            std::size_t c = call;
            while (c + 1 < calls.size() && calls[c + 1].at <= q) ++c;
            if (c != call) {
                call = c;
                begun = 0;
            }
            if (call < calls.size() && calls[call].at <= q) {
                const writerCall& w = calls[call];
                l.kind = w.kind;
                l.hasAddress = w.hasAddress;
                l.address = !w.step         ? w.address
                            : begun < w.steps ? w.step[begun].addr
                                              : word(w.step[w.steps - 1].addr + (begun - w.steps + 1));
                ++begun;
            } else {
                l.kind = lineKind::directive;
            }
            // The text overrides the call's kind here, since a call may write comment lines among
            // others.
            if (line[0] == ';') {
                l.kind = lineKind::comment;
                l.hasAddress = false;
            } else if (l.kind == lineKind::label) {
                const std::size_t n = nameLength(line);
                if (n && n < line.size() && line[n] == tasm::LABEL_END) {
                    l.defines = line.substr(0, n);
                    from = n + 1;
                }
            } else if (l.kind == lineKind::directive && !l.hasAddress) {
                const std::string_view name = equateName(line);
                l.defines = name;
                from = name.size();
            }
            if (l.kind == lineKind::blank) l.hasAddress = false;
        }
        texts.push_back(line);
        froms.push_back(from);
        q = end + 1;
    }
    // The set holds views into the strings of lines, so it is filled only once that vector has
    // stopped growing.
    std::unordered_set<std::string_view> defined;
    for (const mappedLine& l : lines)
        if (!l.defines.empty()) defined.insert(l.defines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        mappedLine& l = lines[i];
        if (l.kind == lineKind::blank || l.kind == lineKind::comment) continue;
        eachName(texts[i], froms[i], l.kind == lineKind::instruction, [&](std::string_view name) {
            if (!defined.count(name)) return;
            // A name used twice on a line is listed once, at its first place.
            for (const std::string& u : l.uses)
                if (u == name) return;
            l.uses.emplace_back(name);
        });
    }
    return lines;
}

// Line numbers count from 1 and "-" stands for an empty field, so every row keeps five fields: a
// label line may read "12 label 4A00 START -".
std::string mapText(const std::vector<mappedLine>& lines) {
    std::string out;
    out.reserve(lines.size() * 24);
    // Holds either number form: ten decimal digits at most for a 32-bit value, or four hexadecimal
    // ones.
    char buf[16];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const mappedLine& l = lines[i];
        out.append(buf, std::size_t(putDecimal(buf, unsigned(i + 1)) - buf));
        out += ' ';
        out += kindName(l.kind);
        out += ' ';
        if (l.hasAddress)
            out.append(buf, std::size_t(putHex(buf, l.address, 4) - buf));
        else
            out += '-';
        out += ' ';
        out += l.defines.empty() ? "-" : l.defines;
        out += ' ';
        if (l.uses.empty()) out += '-';
        for (std::size_t k = 0; k < l.uses.size(); ++k) {
            if (k) out += ',';
            out += l.uses[k];
        }
        out += '\n';
    }
    return out;
}

}  // namespace tolvane
