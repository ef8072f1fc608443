// The listing's model of its lines (see linemap.h).
#include "listing/linemap.h"

#include <unordered_set>

#include "base/format.h"
#include "listing/tasm.h"

namespace tolvane {

namespace {

bool nameStart(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool nameByte(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

// The names on a line from `from` on, outside its comment and its quoted
// text, each once, in the order they stand. A directive's name (behind a
// dot or a hash) is none, nor is the mnemonic that opens an instruction line.
std::vector<std::string> namesOf(std::string_view line, std::size_t from, bool instruction) {
    std::vector<std::string> out;
    bool mnemonic = instruction;
    for (std::size_t i = from; i < line.size();) {
        const char c = line[i];
        if (c == ';') break;
        if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            while (j < line.size() && line[j] != c) j += line[j] == '\\' ? 2 : 1;
            i = j + 1;
            continue;
        }
        if (nameStart(c)) {
            std::size_t j = i;
            while (j < line.size() && nameByte(line[j])) ++j;
            const bool directive = i > 0 && (line[i - 1] == '.' || line[i - 1] == '#');
            if (!directive && !mnemonic) {
                std::string name(line.substr(i, j - i));
                bool seen = false;
                for (const std::string& n : out) seen = seen || n == name;
                if (!seen) out.push_back(std::move(name));
            }
            mnemonic = false;
            i = j;
            continue;
        }
        // a number such as 0FFh or $00C0 is no name
        if (nameByte(c) || c == '$') {
            while (i < line.size() && (nameByte(line[i]) || line[i] == '$')) ++i;
            continue;
        }
        ++i;
    }
    return out;
}

// The name an equate line ("NAME .EQU $XXXX") defines, or "".
std::string_view equateName(std::string_view line) {
    for (const bool lower : {false, true}) {
        const std::size_t at = line.find(tasm::equateOpen(lower));
        if (at != std::string_view::npos && at > 0 && nameStart(line[0])) return line.substr(0, at);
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

void lineCounter::put(char c) {
    if (c == '\n') {
        if (open_) {
            endLine();
        } else {
            lines_.emplace_back();  // a blank line
        }
        return;
    }
    if (!open_) {
        open_ = true;
        mappedLine& l = lines_.emplace_back();
        l.kind = kind_;
        l.hasAddress = hasAddress_;
        l.address = step_ && begun_ < steps_ ? step_[begun_].addr : address_;
        ++begun_;
    }
    text_.push_back(c);
}

void lineCounter::endLine() {
    mappedLine& l = lines_.back();
    std::size_t from = 0;
    if (text_[0] == ';') {
        l.kind = lineKind::comment;
        l.hasAddress = false;
    } else if (l.kind == lineKind::label) {
        if (!defines_.empty() && text_.size() > defines_.size() && text_.compare(0, defines_.size(), defines_) == 0 &&
            text_[defines_.size()] == tasm::LABEL_END) {
            l.defines = defines_;
            from = defines_.size() + 1;
        }
    } else if (l.kind == lineKind::directive && !l.hasAddress) {
        const std::string_view name = equateName(text_);
        l.defines = name;
        from = name.size();
    }
    if (l.kind != lineKind::comment) l.uses = namesOf(text_, from, l.kind == lineKind::instruction);
    text_.clear();
    open_ = false;
}

lineCounter::int_type lineCounter::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    put(ch);
    os_.put(ch);
    return c;
}

std::streamsize lineCounter::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) put(s[i]);
    os_.write(s, n);
    return n;
}

std::vector<mappedLine> lineCounter::finish() {
    if (open_) endLine();
    std::unordered_set<std::string> defined;
    for (const mappedLine& l : lines_)
        if (!l.defines.empty()) defined.insert(l.defines);
    for (mappedLine& l : lines_) {
        std::vector<std::string> kept;
        for (std::string& u : l.uses)
            if (defined.count(u)) kept.push_back(std::move(u));
        l.uses = std::move(kept);
    }
    return std::move(lines_);
}

std::string mapText(const std::vector<mappedLine>& lines) {
    std::string out;
    out.reserve(lines.size() * 24);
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
