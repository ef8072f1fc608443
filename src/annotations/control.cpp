// Control file reader.
#include "annotations/control.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "base/format.h"
#include "disassembly/inference.h"

namespace tolvane {

namespace {

// The limit is inclusive: nameProblem refuses a name only from its 33rd character on.
constexpr std::size_t NAME_LIMIT = 32;
constexpr std::size_t FILE_LIMIT = CONTROL_FILE_LIMIT;

// The order must match the enum directive: one() turns a position in this table into the enum
// value, and directiveName() indexes the table with it. "modes" is absent because one() handles it
// before the lookup.
const char* const DIRECTIVES[] = {"code",  "data", "origin", "name",   "comment", "note",
                                  "words", "bytes", "text",  "offset", "number",  "equ"};

// Register and condition names: an operand that spells one is read as the
// register, never as a label.
const char* const RESERVED[] = {"A",  "B",  "C",  "D",  "E",  "H",  "L",   "I",   "R",   "F",   "AF",
                                "BC", "DE", "HL", "SP", "IX", "IY", "IXH", "IXL", "IYH", "IYL", "NZ",
                                "Z",  "NC", "PO", "PE", "P",  "M"};

// '\n' is not listed since parseControl has already cut the text at it. '\r' counts as a blank, so
// a line ending in CR LF reads like one ending in LF.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Up to four hexadecimal digits and nothing else.
bool readHex(const std::string& token, word& value) {
    // Four digits at most keep v within 16 bits, so the cast to word below loses nothing. On
    // failure value is left untouched.
    if (token.empty() || token.size() > 4) return false;
    unsigned v = 0;
    for (char c : token) {
        if (!isHexDigit(c)) return false;
        // "9A" gives 9, then 9 * 16 + 10 = 154.
        v = v * 16 + unsigned(isDigit(c) ? c - '0' : toLowerAscii(c) - 'a' + 10);
    }
    value = word(v);
    return true;
}

// A decimal count from 1 to 65536.
bool readCount(const std::string& token, unsigned& value) {
    // Five digits reach 99999 at most, so v cannot overflow before the range check. Leading zeros
    // count as digits: "00003" is 3, "000003" is refused.
    if (token.empty() || token.size() > 5) return false;
    unsigned v = 0;
    for (char c : token) {
        if (!isDigit(c)) return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v == 0 || v > 65536) return false;
    value = v;
    return true;
}

// The line split into its first word, its second word and the text behind
// the second word (blanks around it removed).
struct fields {
    std::string keyword, address, rest;
};

// Both skip functions return s.size() at the end of the line, which split() relies on for lines
// with missing fields.
std::size_t skipSpace(const std::string& s, std::size_t p) {
    while (p < s.size() && isSpace(s[p])) ++p;
    return p;
}
std::size_t skipWord(const std::string& s, std::size_t p) {
    while (p < s.size() && !isSpace(s[p])) ++p;
    return p;
}

// "note 00A2 wait for a key" gives "note", "00A2" and "wait for a key"; blanks inside the rest
// stay. When a field is missing, p and q both stand at the end and substr returns an empty string,
// so callers test for empty fields.
fields split(const std::string& s) {
    fields f;
    std::size_t p = skipSpace(s, 0), q = skipWord(s, p);
    f.keyword = s.substr(p, q - p);
    p = skipSpace(s, q);
    q = skipWord(s, p);
    f.address = s.substr(p, q - p);
    p = skipSpace(s, q);
    std::size_t e = s.size();
    while (e > p && isSpace(s[e - 1])) --e;
    f.rest = s.substr(p, e - p);
    return f;
}

// State of one reading pass. Lines are checked as they come and the first bad one throws, so ctl
// is handed out only when the whole text was accepted.
struct parser {
    control ctl;
    std::unordered_map<std::string, std::size_t> nameLine;  // lower-cased name -> its line
    // The four tables are indexed by address and hold the line that claimed it, for the duplicate
    // messages. Line numbers start at 1, so -1 can mean unclaimed.
    std::vector<long> addrNameLine = std::vector<long>(65536, -1);
    std::vector<long> addrNoteLine = std::vector<long>(65536, -1);
    std::vector<long> addrWordLine = std::vector<long>(65536, -1);  // offset and number lines
    std::vector<long> addrEquLine = std::vector<long>(65536, -1);

    // Never returns, so the code behind each check may take the checked condition as met.
    [[noreturn]] void bad(std::size_t line, const std::string& what) { throw controlFailure(ctl, line, what); }

    void one(const std::string& raw, std::size_t n) {
        // find gives npos without a '#', and min turns that into the whole line. The cut comes
        // before splitting, so the text of a comment or note cannot contain '#'.
        std::string s = raw.substr(0, std::min(raw.find('#'), raw.size()));
        // The cast to byte matters: where char is signed, UTF-8 bytes from 0x80 up would be
        // negative and fail the test against 0x20. Only the part before '#' is checked.
        for (char c : s)
            if ((byte(c) < 0x20 && c != '\t' && c != '\r' && c != '\v' && c != '\f') || c == 0x7F)
                bad(n, "the line holds a control character; only printable text and tabs are read");
        const fields f = split(s);
        if (f.keyword.empty()) return;  // a blank or comment line
        // Keywords match in either case, while messages about an unknown one quote it as written.
        const std::string key = lowerAscii(f.keyword);
        // A modes line has options where the others have an address, so it takes the uncut line
        // and leaves before the address is read. It adds nothing to ctl.lines.
        if (key == "modes") return modes(s, n);
        const auto it = std::find(std::begin(DIRECTIVES), std::end(DIRECTIVES), key);
        if (it == std::end(DIRECTIVES))
            bad(n, "unknown directive '" + f.keyword +
                       "'; the directives are code, data, origin, name, comment, note, words, bytes, text, offset, "
                       "number, equ and modes");
        controlLine l;
        // The table position is the enum value; see DIRECTIVES.
        l.what = directive(it - std::begin(DIRECTIVES));
        l.line = n;
        if (l.what == directive::origin) {
            // For "9000/0005" addr becomes 9000 and offset 0005. The npos test must come first,
            // since the substr calls use slash. A second slash is refused by readHex as no
            // hexadecimal digit.
            const std::size_t slash = f.address.find('/');
            if (slash == std::string::npos || !readHex(f.address.substr(0, slash), l.addr) ||
                !readHex(f.address.substr(slash + 1), l.offset))
                bad(n, "origin needs XXXX/YYYY, two hexadecimal numbers of up to four digits" + found(f.address));
        } else if (!readHex(f.address, l.addr)) {
            bad(n, key + " needs an address of up to four hexadecimal digits" + found(f.address));
        }
        switch (l.what) {
        case directive::code:
        case directive::data:
        case directive::origin:
            if (!f.rest.empty()) bad(n, key + " takes nothing behind " + f.address + "; found '" + f.rest + "'");
            break;
        case directive::offset:
        case directive::number:
            if (!f.rest.empty()) bad(n, key + " takes nothing behind " + f.address + "; found '" + f.rest + "'");
            // One word is either; which a second line would mean is no choice to make silently.
            if (addrWordLine[l.addr] >= 0)
                bad(n, "the word at " + hex4(l.addr) + " is settled on line " +
                           std::to_string(addrWordLine[l.addr]) + " already");
            addrWordLine[l.addr] = long(n);
            break;
        case directive::name:
            name(l, f.rest);
            break;
        case directive::equ:
            // name() records only name lines by address, so the equ table is kept here. One
            // address may therefore have both a name line and an equ line, but not two of either.
            if (addrEquLine[l.addr] >= 0)
                bad(n, hex4(l.addr) + " has an equ on line " + std::to_string(addrEquLine[l.addr]) + " already");
            name(l, f.rest);
            addrEquLine[l.addr] = long(n);
            break;
        case directive::comment:
            // No table guards comments: several may stand at one address, and they keep their file
            // order.
            l.text = f.rest;  // an empty comment is a comment line of its own
            break;
        case directive::note:
            if (f.rest.empty()) bad(n, "note needs a text behind " + f.address);
            if (addrNoteLine[l.addr] >= 0)
                bad(n, hex4(l.addr) + " has a note on line " + std::to_string(addrNoteLine[l.addr]) + " already");
            addrNoteLine[l.addr] = long(n);
            l.text = f.rest;
            break;
        case directive::words:
        case directive::bytes:
        case directive::text:
            if (!readCount(f.rest, l.count))
                bad(n, key + " needs a count from 1 to 65536 behind " + f.address + found(f.rest));
            // The sum is the address just past the shape, so 65536 is still allowed. "words FFFE
            // 1" gives 65534 + 2 = 65536 and passes; "words FFFF 1" gives 65537 and is refused.
            if (unsigned(l.addr) + l.count * itemWidth(l.what) > 65536)
                bad(n, key + " " + f.address + " " + f.rest + " runs past address FFFF");
            break;
        }
        // Reached only when every check has passed, so consumers of ctl.lines can rely on valid
        // addresses, counts and names.
        ctl.lines.push_back(std::move(l));
    }

    static std::string found(const std::string& token) {
        return token.empty() ? std::string("; found nothing") : "; found '" + token + "'";
    }

    // The name of a name or equ line; both kinds share one set of names.
    void name(controlLine& l, const std::string& text) {
        const std::size_t n = l.line;
        const std::string key = directiveName(l.what);
        if (text.empty()) bad(n, key + " needs a name behind " + hex4(l.addr));
        if (std::find_if(text.begin(), text.end(), isSpace) != text.end())
            bad(n, key + " takes one name behind the address; found '" + text + "'");
        if (const std::string why = nameProblem(text); !why.empty()) bad(n, why);
        // Keyed in lower case, so "Draw" and "draw" clash. When the key exists, emplace leaves the
        // entry alone, and it->second is the line that gave the name first.
        const auto [it, fresh] = nameLine.emplace(lowerAscii(text), n);
        if (!fresh) bad(n, "the name " + text + " is given on line " + std::to_string(it->second) + " already");
        if (l.what == directive::name) {
            if (addrNameLine[l.addr] >= 0)
                bad(n, hex4(l.addr) + " is named on line " + std::to_string(addrNameLine[l.addr]) + " already");
            addrNameLine[l.addr] = long(n);
        }
        l.text = text;
    }

    // modes [-n] [--infer] [-j] [-sDDD]
    void modes(const std::string& s, std::size_t n) {
        if (ctl.hasModes) bad(n, "the modes are given on line " + std::to_string(ctl.modesLine) + " already");
        ctl.hasModes = true;
        ctl.modesLine = n;
        // Steps over the keyword itself; the loop then starts at the first option.
        std::size_t p = skipWord(s, skipSpace(s, 0));
        // A bare "modes" line skips the loop and leaves the defaults, yet hasModes is set, so it
        // still counts as a statement about the run. Options may come in any order and repeat; the
        // last -s wins.
        for (p = skipSpace(s, p); p < s.size(); p = skipSpace(s, p)) {
            const std::size_t q = skipWord(s, p);
            const std::string token = s.substr(p, q - p);
            p = q;
            if (token == "-n") {
                ctl.modes.zshell = true;
            } else if (token == "--infer") {
                ctl.modes.infer = true;
            } else if (token == "-j") {
                ctl.modes.jumptab = true;
            } else if (!readSpan(token, ctl.modes.symbolspan)) {
                bad(n, "modes takes -n, --infer, -j and -sDDD; found '" + token + "'");
            }
        }
    }

    // -s and a decimal number, perhaps negative, kept within the range of an int.
    static bool readSpan(const std::string& token, int& value) {
        // At least one character behind "-s", and at most twelve, so v stays far below the limit
        // of long long.
        if (token.size() < 3 || token.size() > 14 || token.compare(0, 2, "-s") != 0) return false;
        const bool negative = token[2] == '-';
        const std::size_t from = negative ? 3 : 2;
        // Refuses "-s-", which has a sign but no digit.
        if (from == token.size()) return false;
        long long v = 0;
        for (std::size_t k = from; k < token.size(); ++k) {
            if (!isDigit(token[k])) return false;
            v = v * 10 + (token[k] - '0');
        }
        if (negative) v = -v;
        // Out-of-range values are clamped instead of refused: with a 32-bit int, "-s99999999999"
        // becomes INT_MAX.
        value = int(std::clamp<long long>(v, INT_MIN, INT_MAX));
        return true;
    }

    // Shapes may not share a byte: which one would hold there is no choice to make silently.
    void checkOverlaps() {
        // The pointers go into ctl.lines, which must not grow while they are in use.
        std::vector<const controlLine*> shapes;
        for (const controlLine& l : ctl.lines)
            if (isShape(l.what)) shapes.push_back(&l);
        // Once sorted by address, comparing neighbours is enough: if a shape reaches into any
        // later one, it also reaches into the next, which starts no later than that one.
        std::stable_sort(shapes.begin(), shapes.end(),
                         [](const controlLine* a, const controlLine* b) { return a->addr < b->addr; });
        for (std::size_t i = 1; i < shapes.size(); ++i) {
            const controlLine& a = *shapes[i - 1];
            const controlLine& b = *shapes[i];
            // "words 00B4 3" ends before 00B4 + 6 = 00BA, so a shape at 00BA is fine and one at
            // 00B9 overlaps. Counts are at least 1, so two shapes at one address always clash.
            if (unsigned(a.addr) + a.count * itemWidth(a.what) > b.addr) {
                // Address order need not be file order; the error is reported at the line further
                // down the file and refers back to the other.
                const controlLine& later = a.line > b.line ? a : b;
                const controlLine& earlier = a.line > b.line ? b : a;
                bad(later.line, std::string(directiveName(later.what)) + " at " + hex4(later.addr) + " overlaps " +
                                    directiveName(earlier.what) + " at " + hex4(earlier.addr) + " on line " +
                                    std::to_string(earlier.line));
            }
        }
    }
};

}  // namespace

const char* directiveName(directive what) { return DIRECTIVES[std::size_t(what)]; }

failure controlFailure(const control& ctl, std::size_t line, const std::string& what) {
    // The file's name and text quoted from its lines, escaped: no input can
    // garble the terminal.
    return failure(STATUS_BAD_OPTION,
                   "tolvane: " + escapedText(ctl.file) + ":" + std::to_string(line) + ": " + escapedText(what) + "\n");
}

std::string nameProblem(const std::string& name) {
    if (name.size() > NAME_LIMIT)
        return "the name " + name + " is longer than " + std::to_string(NAME_LIMIT) + " characters";
    // The empty test comes first so that name[0] is read only when there is one.
    bool ok = !name.empty() && (isLetter(name[0]) || name[0] == '_');
    for (char c : name) ok = ok && (isLetter(c) || isDigit(c) || c == '_');
    if (!ok)
        return "'" + name + "' is no TASM name: a letter or '_' first, then letters, digits and '_'";
    // RESERVED is in upper case, so "hl" and "Hl" are caught as well as "HL".
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    for (const char* r : RESERVED)
        if (upper == r) return "'" + name + "' is a register or condition name, so it cannot name a label";
    // --infer writes a word that points just past the last byte with this
    // label, which it places behind the program: a given name may not take it.
    if (upper == END_LABEL) return "'" + name + "' names the end of the program, so it cannot name a label";
    return std::string();
}

control parseControl(std::istream& in, const std::string& file) {
    parser p;
    // Set before any line is read, since every message of bad() starts with it.
    p.ctl.file = file;
    // Read a character at a time against the limit, so that a source without
    // line ends (a device that never ends) stops at the limit instead of
    // growing one line for ever.
    std::streambuf* source = in.rdbuf();
    std::string line;
    std::size_t n = 0, total = 0;
    for (;;) {
        line.clear();
        // Tells an empty line from the end of input. A last line without '\n' still has bytes and
        // is parsed, while input ending in '\n' gives no extra line.
        bool any = false;
        for (int c; (c = source->sbumpc()) != std::char_traits<char>::eof();) {
            any = true;
            // n goes up only after a line is complete, so the line being read is n + 1. Line ends
            // count towards the limit, and a text of exactly the limit passes.
            if (++total > FILE_LIMIT) p.bad(n + 1, "the control file is longer than 16 MiB");
            if (c == '\n') break;
            line.push_back(char(c));
        }
        if (!any) break;
        ++n;
        constexpr std::string_view BOM = "\xEF\xBB\xBF";
        if (n == 1 && std::string_view(line).substr(0, BOM.size()) == BOM)
            p.one(line.substr(BOM.size()), n);
        else
            p.one(line, n);
        // The line is kept as read, with comments, '\r' and any byte-order mark. A missing final
        // '\n' is added, so a non-empty source always ends in one.
        p.ctl.source += line;
        p.ctl.source += '\n';
    }
    // Must wait for the last line, because shapes may be given in any address order.
    p.checkOverlaps();
    // p.ctl is a member, not a local variable, so without std::move the return would copy it.
    return std::move(p.ctl);
}

control readControl(const std::string& file) {
    // With an error code is_directory does not throw; if the check itself fails, the open below
    // decides.
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        throw failure(STATUS_BAD_OPTION, "tolvane: cannot read control file '" + file + "': it is a directory\n");
    // Cleared so that a value left by an earlier call is not reported as the reason for a failed
    // open.
    errno = 0;
    // Binary mode hands the parser the bytes unchanged on every platform.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw failure(STATUS_BAD_OPTION, "tolvane: cannot read control file '" + file + "'" +
                                             (errno ? std::string(": ") + std::strerror(errno) : std::string()) +
                                             "\n");
    return parseControl(in, file);
}

void checkNamesAgainstHeader(const control& ctl, const symtab& sym, const platform& plat) {
    // emplace keeps the first entry for a name, so the fill order decides the message: header
    // symbols, then shell macros, then ROM call names.
    std::unordered_map<std::string, std::string> taken;  // lower-cased name -> what it is
    for (const symbol& s : sym.symbols) taken.emplace(lowerAscii(s.name), "the header symbol " + s.name);
    // The shell's macros and ROM call names stand in the listing too.
    for (const shellCall& c : plat.calls) taken.emplace(lowerAscii(c.macro), std::string("the shell macro ") + c.macro);
    for (const char* r : plat.romCalls.names) taken.emplace(lowerAscii(r), std::string("the ROM call name ") + r);
    taken.emplace(lowerAscii(plat.romCalls.extraName), std::string("the ROM call name ") + plat.romCalls.extraName);
    for (const controlLine& l : ctl.lines) {
        if (l.what != directive::name && l.what != directive::equ) continue;
        if (const auto it = taken.find(lowerAscii(l.text)); it != taken.end())
            throw controlFailure(ctl, l.line, "the name " + l.text + " is " + it->second);
    }
}

}  // namespace tolvane

namespace tolvane {

// The values fill modeSet by position, so they must follow the order of its fields. zshell is the
// inverse of opt.reloc.
modeSet modesOf(const options& opt) { return {!opt.reloc, opt.infer, opt.jumptab, opt.symbolspan}; }

// infer with a symbolspan of 80 gives "--infer -s80"; a symbolspan of 50 is left out. Reading the
// text back yields the same set, because parser::modes starts from the same defaults.
std::string modesText(const modeSet& m) {
    std::string out;
    const auto add = [&](const std::string& token) { out += (out.empty() ? "" : " ") + token; };
    if (m.zshell) add("-n");
    if (m.infer) add("--infer");
    if (m.jumptab) add("-j");
    if (m.symbolspan != modeSet().symbolspan) add("-s" + std::to_string(m.symbolspan));
    return out;
}

void warnAboutModes(const control& ctl, const options& opt, std::ostream& warn) {
    const modeSet run = modesOf(opt);
    // Silent when the file has no modes line. Otherwise all four modes are compared, and a
    // difference only warns: the file is still used.
    if (!ctl.hasModes || ctl.modes == run) return;
    // Default modes have an empty text, which would leave a gap in the sentence.
    const auto text = [](const modeSet& m) {
        const std::string t = modesText(m);
        return t.empty() ? std::string("no mode option") : t;
    };
    warn << "tolvane: warning: " << ctl.file << ":" << ctl.modesLine << ": the file was written by a run with "
         << text(ctl.modes) << ", this run has " << text(run) << "; what it says may not fit this listing\n";
}

}  // namespace tolvane
