// Trace reader and writer.
#include "program/trace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "base/failure.h"
#include "base/format.h"

namespace tolvane {

namespace {

constexpr std::size_t FILE_LIMIT = std::size_t(64) << 20;  // a trace is read for at most 64 MiB
// Offsets are written as four hexadecimal digits, 0000 to FFFF, so a longer program part would
// have bytes that no line could name.
constexpr std::size_t MAX_LENGTH = 65536;
// The reader accepts this number alone and writeTrace puts it out. The message in parseTrace for a
// missing header spells the 1 in its text, so it has to be changed along with this.
constexpr int VERSION = 1;
// The position of a letter is the bit number of its TRACE_* flag: x is bit 0 (1), o bit 1 (2), r
// bit 2 (4), w bit 3 (8). bytesLine and writeTrace both rely on this, so the string and the enum
// must change together.
constexpr char FLAG_LETTERS[] = "xorw";

// '\r' counts as a blank, so lines that end in CR LF read like plain ones. '\n' is absent because
// parseTrace has already split the text there.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Takes either letter case and gives -1 for anything that is not a hexadecimal digit.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    const char l = toLowerAscii(c);
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// Exactly `digits` hexadecimal digits.
bool readHexDigits(std::string_view token, std::size_t digits, std::uint64_t& value) {
    // The exact length is checked first. With at most 16 digits asked for, the 64-bit value cannot
    // overflow below. On failure `value` keeps what it held.
    if (token.size() != digits) return false;
    std::uint64_t v = 0;
    for (char c : token) {
        const int h = hexValue(c);
        if (h < 0) return false;
        v = v * 16 + unsigned(h);
    }
    value = v;
    return true;
}
bool readOffset(std::string_view token, word& value) {
    std::uint64_t v = 0;
    if (!readHexDigits(token, 4, v)) return false;
    value = word(v);
    return true;
}
// A decimal number of at most `limit`.
bool readDecimal(std::string_view token, std::uint64_t limit, std::uint64_t& value) {
    if (token.empty() || token.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : token) {
        if (!isDigit(c)) return false;
        const unsigned d = unsigned(c - '0');
        // Tests v * 10 + d <= limit without computing a product that could overflow. With limit
        // 65536 and v 6553, d = 6 gives (65536 - 6) / 10 = 6553 and passes, while d = 7 gives 6552
        // and is refused. The subtraction needs a limit of at least 9.
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    value = v;
    return true;
}

// The words of a line, as views into it: a trace line has a few, so they
// are kept without an allocation; `count` counts them all.
struct fields {
    // The fixed forms have at most four words. Run lines can have more, and runLine reads those
    // through from() instead of by index.
    static constexpr std::size_t KEPT = 6;
    std::array<std::string_view, KEPT> word{};
    std::size_t count = 0;
    std::string_view line;

    // The views point into `s`, so the text must outlive this object. Words past KEPT are still
    // counted, which lets an exact test such as `count != 4` notice surplus words.
    explicit fields(std::string_view s) : line(s) {
        for (std::size_t p = 0; p < s.size();) {
            while (p < s.size() && isSpace(s[p])) ++p;
            std::size_t q = p;
            while (q < s.size() && !isSpace(s[q])) ++q;
            if (q > p) {
                if (count < KEPT) word[count] = s.substr(p, q - p);
                ++count;
            }
            p = q;
        }
    }
    // A missing word reads as an empty view, so callers may index without a check of their own.
    std::string_view operator[](std::size_t k) const { return k < KEPT && k < count ? word[k] : std::string_view(); }
    // The text from the word `from` to the line's last word.
    std::string_view from(std::size_t k) const {
        if (k >= count || k >= KEPT) return {};
        std::size_t e = line.size();
        while (e > 0 && isSpace(line[e - 1])) --e;
        // word[k] is a view into `line`, so the difference of the two data pointers is the word's
        // position in the line.
        return line.substr(std::size_t(word[k].data() - line.data()), e - std::size_t(word[k].data() - line.data()));
    }
};

std::string quoted(std::string_view text) {
    std::string s(1, '\'');
    s += escapedText(text);
    s += '\'';
    return s;
}
std::string found(const fields& f, std::size_t from) {
    const std::string_view rest = f.from(from);
    return rest.empty() ? std::string("; found nothing") : "; found " + quoted(rest);
}

// Holds the state of one parse. one() takes the lines in order and fills `t`; the three booleans
// record which of the leading lines have been seen, and the line numbers serve the messages about
// repeats and overlaps.
struct parser {
    runTrace t;
    std::string file;
    bool header = false, program = false, shell = false;
    std::size_t programLine = 0, shellLine = 0;
    // Signed and wider than an offset, so that -1 lies below offset 0 and a first range starting
    // at 0000 passes the ascending test.
    long lastRangeEnd = -1;  // the last offset of the last bytes line, or -1
    std::size_t lastRangeLine = 0;

    // The only way a parse fails. Because it never returns, the checks that call it need no else
    // branch or return behind them.
    [[noreturn]] void bad(std::size_t line, const std::string& what) const {
        throw failure(STATUS_BAD_OPTION, "tolvane: " + file + ":" + std::to_string(line) + ": " + what + "\n");
    }

    // An offset of the program part (a word needs its second byte there too).
    word offsetIn(std::string_view token, std::size_t n, std::string_view what, std::size_t width = 1) const {
        word v = 0;
        if (!readOffset(token, v))
            bad(n, std::string(what) + " needs offsets of four hexadecimal digits; found " + quoted(token));
        // The sum is made in size_t, so FFFF + 2 does not wrap. In a part of 412 bytes a word may
        // start at 410 at the latest: 410 + 2 = 412 passes, 411 + 2 = 413 is refused.
        if (std::size_t(v) + width > t.length)
            bad(n, (width == 2 ? "the word at " : "offset ") + hex4(v) + " lies behind the program part, which has " +
                       std::to_string(t.length) + " bytes");
        return v;
    }

    // "XXXX,YYYY,...": offsets of the program part.
    void offsetList(std::string_view token, std::size_t n, std::string_view what, word at,
                    std::vector<traceFact>& into) const {
        // The condition is <= so that a trailing comma yields one more, empty token, which
        // offsetIn refuses. For "0021,0023" p goes 0, 5, 10 and the loop ends; for "0021," it
        // reaches 5, the token's size, and fails there.
        for (std::size_t p = 0; p <= token.size();) {
            const std::size_t q = std::min(token.find(',', p), token.size());
            into.push_back({at, offsetIn(token.substr(p, q - p), n, what)});
            p = q + 1;
        }
    }

    void one(std::string_view raw, std::size_t n) {
        // The comment is cut off before the control character test, so that test does not look at
        // comment text. A '#' cuts anywhere, even inside a word.
        const std::string_view s = raw.substr(0, std::min(raw.find('#'), raw.size()));
        for (char c : s)
            if ((byte(c) < 0x20 && c != '\t' && c != '\r' && c != '\v' && c != '\f') || c == 0x7F)
                bad(n, "the line holds a control character; a trace is plain text");
        const fields f(s);
        // Blank and comment lines are dropped before the header test, so they may stand in front
        // of the tolvane-trace line.
        if (!f.count) return;
        const std::string_view key = f[0];
        if (!header) {
            if (key != "tolvane-trace")
                bad(n, "not a tolvane trace: its first line must read 'tolvane-trace " + std::to_string(VERSION) + "'" +
                           found(f, 0));
            std::uint64_t v = 0;
            // The generous limit lets a higher version number parse, so it gets the version
            // message below and not the one for a malformed line.
            if (f.count != 2 || !readDecimal(f[1], 1u << 30, v))
                bad(n, "tolvane-trace needs the version number" + found(f, 1));
            if (v != VERSION)
                bad(n, "trace version " + std::string(f[1]) + "; this tolvane reads version " + std::to_string(VERSION));
            header = true;
            return;
        }
        // The program and shell lines may come in either order, as long as both stand before the
        // first line of any other kind.
        if (key == "program") return programLine_(f, n);
        if (key == "shell") return shellLine_(f, n);
        if (key != "run" && key != "bytes" && key != "offset" && key != "target" && key != "changed") {
            if (key == "tolvane-trace") bad(n, "the trace began on an earlier line already");
            bad(n, "unknown line " + quoted(key) +
                       "; a trace holds tolvane-trace, program, shell, run, bytes, offset, target and changed lines");
        }
        // The offsets below are checked against t.length and the flags are stored in t.flags, both
        // of which the program line sets.
        if (!program || !shell)
            bad(n, "the " + std::string(program ? "shell" : "program") + " line must come before the " +
                       std::string(key) + " lines");
        if (key == "run") return runLine(f, n);
        if (key == "bytes") return bytesLine(f, n);
        // The offset and target lines name a two-byte word, so width 2 asks for its second byte
        // inside the program part too; a changed line names a single byte.
        if (key == "offset") return factLine(f, n, "USED", 2, t.offsets);
        if (key == "target") return factLine(f, n, "TO", 2, t.targets);
        return factLine(f, n, "BY", 1, t.changes);
    }

    void programLine_(const fields& f, std::size_t n) {
        if (program) bad(n, "the program is given on line " + std::to_string(programLine) + " already");
        std::uint64_t length = 0, digest = 0;
        // A length of 0 is accepted; every offset on a later line is then refused.
        if (f.count != 3 || !readDecimal(f[1], MAX_LENGTH, length) || !readHexDigits(f[2], 16, digest))
            bad(n, "program needs the length of the program part in bytes and its digest of 16 hexadecimal digits" +
                       found(f, 1));
        t.length = std::size_t(length);
        t.digest = digest;
        // One zeroed entry per program byte. bytesLine writes into this by index, and a byte that
        // no bytes line covers keeps 0.
        t.flags.assign(t.length, 0);
        program = true;
        programLine = n;
    }

    void shellLine_(const fields& f, std::size_t n) {
        if (shell) bad(n, "the shell is given on line " + std::to_string(shellLine) + " already");
        if (f.count != 2 || (f[1] != "usgard" && f[1] != "zshell")) bad(n, "shell needs usgard or zshell" + found(f, 1));
        t.zshell = f[1] == "zshell";
        shell = true;
        shellLine = n;
    }

    // run N KEY=VALUE ...: kept as written, blanks between the fields made one.
    void runLine(const fields& f, std::size_t n) {
        std::uint64_t number = 0;
        if (f.count < 2 || !readDecimal(f[1], 1u << 30, number)) bad(n, "run needs the run's number" + found(f, 1));
        std::string text;
        // Starts at the run number, so the stored text begins with it: "run 1   LOAD=9D95" is kept
        // as "1 LOAD=9D95", which writeTrace puts behind "run " again.
        const std::string_view rest = f.from(1);
        for (std::size_t p = 0; p < rest.size();) {
            std::size_t q = p;
            while (q < rest.size() && !isSpace(rest[q])) ++q;
            const std::string_view field = rest.substr(p, q - p);
            // p is 0 for the run number alone, which is not a KEY=VALUE field and has been checked
            // above.
            if (p) {
                const std::size_t eq = field.find('=');
                // Refuses an empty key, a missing '=' and an empty value. Just the first '=' is
                // looked at, so the value may contain more of them.
                if (eq == 0 || eq == std::string_view::npos || eq + 1 == field.size())
                    bad(n, "run takes KEY=VALUE fields behind its number; found " + quoted(field));
                text += ' ';
            }
            text += field;
            p = q;
            while (p < rest.size() && isSpace(rest[p])) ++p;
        }
        t.runs.push_back(std::move(text));
    }

    // bytes XXXX[-YYYY] FLAGS, ascending.
    void bytesLine(const fields& f, std::size_t n) {
        if (f.count != 3) bad(n, "bytes needs an offset or a range XXXX-YYYY and the flags" + found(f, 1));
        const std::string_view range = f[1];
        const std::size_t dash = range.find('-');
        // Without a dash, `dash` is npos and substr takes the whole word, giving a range of one
        // byte.
        const word from = offsetIn(range.substr(0, dash), n, "bytes");
        const word to = dash == std::string_view::npos ? from : offsetIn(range.substr(dash + 1), n, "bytes");
        if (to < from) bad(n, "the range " + escapedText(range) + " ends before it begins");
        // Both ends are inclusive, so a range that starts on the last range's final offset already
        // overlaps it.
        if (long(from) <= lastRangeEnd)
            bad(n, "the range " + escapedText(range) + " does not lie behind the one on line " +
                       std::to_string(lastRangeLine) + "; bytes lines are ascending and do not overlap");
        std::uint8_t flags = 0;
        std::size_t next = 0;  // the letters stand in the order "xorw"
        for (char c : f[2]) {
            // strchr would find the string's terminator for a zero character, hence the test of c
            // first.
            const char* p = c ? std::strchr(FLAG_LETTERS, c) : nullptr;
            // `next` is one past the last letter's index, so a repeated letter fails like one out
            // of order: in "xx" the second x has index 0, below 1.
            if (!p || std::size_t(p - FLAG_LETTERS) < next)
                bad(n, "bytes needs flags, some of x, o, r and w in that order; found " + quoted(f[2]));
            next = std::size_t(p - FLAG_LETTERS) + 1;
            flags |= std::uint8_t(1u << (p - FLAG_LETTERS));
        }
        // `to` is inclusive and below t.length, so to + 1 is at most the end of the vector.
        std::fill(t.flags.begin() + from, t.flags.begin() + to + 1, flags);
        lastRangeEnd = to;
        lastRangeLine = n;
    }

    // offset XXXX USED ..., target XXXX TO YYYY, changed XXXX BY ...
    void factLine(const fields& f, std::size_t n, std::string_view joint, std::size_t width,
                  std::vector<traceFact>& into) const {
        const std::string_view key = f[0];
        // The joint word also selects the form: TO takes exactly one offset, USED and BY take a
        // comma list.
        const bool single = joint == "TO";
        const auto form = [&] {
            return std::string(key) + " needs 'XXXX " + std::string(joint) +
                   (single ? " YYYY'" : " XXXX[,XXXX...]'") + found(f, 1);
        };
        if (f.count != 4 || f[2] != joint) bad(n, form());
        const word at = offsetIn(f[1], n, key, width);
        if (single && f[3].find(',') != std::string_view::npos) bad(n, form());
        offsetList(f[3], n, key, at, into);
    }
};

}  // namespace

void settleFacts(std::vector<traceFact>& facts) {
    std::sort(facts.begin(), facts.end(),
              [](const traceFact& a, const traceFact& b) { return a.at != b.at ? a.at < b.at : a.with < b.with; });
    // unique drops only adjacent repeats. The sort orders by both members, the same ones
    // operator== compares, so equal facts are neighbours here.
    facts.erase(std::unique(facts.begin(), facts.end()), facts.end());
}

// The product wraps at 64 bits by design of the hash, and an empty part gives the start value.
// Traces store the result, so a change here makes existing ones fail checkTraceFits.
std::uint64_t programDigest(const byte* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t k = 0; k < size; ++k) {
        h ^= data[k];
        h *= 0x100000001b3ull;
    }
    return h;
}

runTrace parseTrace(std::istream& in, const std::string& file) {
    parser p;
    p.file = file;
    // Read in blocks against the limit, so that a source without line ends
    // (a device that never ends) stops at the limit instead of growing one
    // line for ever.
    std::streambuf* source = in.rdbuf();
    // Carries the start of a line that a block cut off; it is empty whenever the next line begins
    // inside the current block.
    std::string line;
    std::size_t n = 0, total = 0;
    char block[1 << 14];
    for (;;) {
        const std::streamsize got = source ? source->sgetn(block, sizeof block) : 0;
        if (got <= 0) break;
        total += std::size_t(got);
        // n counts finished lines, so n + 1 is the line being read when the limit is passed.
        if (total > FILE_LIMIT) p.bad(n + 1, "the trace is longer than 64 MiB");
        const std::string_view b(block, std::size_t(got));
        for (std::size_t at = 0; at < b.size();) {
            const std::size_t e = b.find('\n', at);
            if (e == std::string_view::npos) {
                line.append(b.substr(at));
                break;
            }
            ++n;
            if (line.empty()) {
                // A line that lies whole within the block is parsed in place, without a copy. The
                // views made from it last only for this call.
                p.one(b.substr(at, e - at), n);
            } else {
                line.append(b.substr(at, e - at));
                p.one(line, n);
                line.clear();
            }
            at = e + 1;
        }
    }
    // The last line may lack its line end.
    if (!line.empty()) p.one(line, ++n);
    if (!p.header) p.bad(std::max<std::size_t>(n, 1), "not a tolvane trace: it holds no 'tolvane-trace 1' line");
    if (!p.program || !p.shell)
        p.bad(n, "the trace ends without its " + std::string(p.program ? "shell" : "program") + " line");
    // Fact lines may come in any order and repeat each other; sorting here gives the order that
    // runTrace promises and factLines needs for grouping.
    settleFacts(p.t.offsets);
    settleFacts(p.t.targets);
    settleFacts(p.t.changes);
    // A trace counts as empty while it has no file name, so this is also what makes mergeTrace
    // treat the result as filled.
    p.t.files.push_back(file);
    // p.t is a member of a local, which a plain return would copy.
    return std::move(p.t);
}

runTrace readTrace(const std::string& file) {
    std::error_code ec;
    // Some systems let a directory be opened as a stream, which would then read as an empty trace.
    // With `ec` the test does not throw; a missing file gives false and is reported by the open
    // below.
    if (std::filesystem::is_directory(file, ec))
        throw failure(STATUS_BAD_OPTION, "tolvane: cannot read trace '" + file + "': it is a directory\n");
    // Cleared so that the message cannot show an error left by an earlier call.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw failure(STATUS_BAD_OPTION, "tolvane: cannot read trace '" + file + "'" +
                                             (errno ? std::string(": ") + std::strerror(errno) : std::string()) + "\n");
    return parseTrace(in, file);
}

namespace {

// A digest as the program line writes it: 16 lower-case hexadecimal digits.
std::string digestText(std::uint64_t v) {
    // Done in two halves because each is passed as an unsigned. The reader demands all 16 digits,
    // so leading zeros must stay.
    return lowerAscii(hexText(unsigned(v >> 32), 8) + hexText(unsigned(v & 0xFFFFFFFFu), 8));
}

// Facts with the same `at`, as one line each: "K XXXX J A,B"; with `single`
// one line a fact: "K XXXX J A".
void factLines(std::string& out, const char* key, const char* joint, const std::vector<traceFact>& facts,
               bool single = false) {
    // Needs facts sorted by `at`. The inner loop alone advances k, and `first` guarantees it one
    // step. Facts (0040, 0021) and (0040, 0023) give "0040 USED 0021,0023" in one line, or two
    // lines with `single`.
    for (std::size_t k = 0; k < facts.size();) {
        const word at = facts[k].at;
        out += key;
        out += ' ';
        out += hex4(at);
        out += ' ';
        out += joint;
        out += ' ';
        for (bool first = true; k < facts.size() && facts[k].at == at && (first || !single); ++k, first = false) {
            if (!first) out += ',';
            out += hex4(facts[k].with);
        }
        out += "\n";
    }
}

}  // namespace

std::string writeTrace(const runTrace& t) {
    std::string out = "tolvane-trace " + std::to_string(VERSION) + "\n";
    out += "program ";
    out += std::to_string(t.length);
    out += ' ';
    out += digestText(t.digest);
    out += t.zshell ? "\nshell zshell\n" : "\nshell usgard\n";
    for (const std::string& r : t.runs) {
        out += "run ";
        out += r;
        out += '\n';
    }
    // Joins neighbours with equal flags and skips stretches of 0. Flags 1, 2, 2, 0, 4 give "0000
    // x", "0001-0002 o" and "0004 r", ascending and apart as bytesLine requires.
    for (std::size_t k = 0; k < t.flags.size();) {
        const std::uint8_t f = t.flags[k];
        std::size_t e = k;
        while (e + 1 < t.flags.size() && t.flags[e + 1] == f) ++e;
        if (f) {
            out += "bytes ";
            out += hex4(unsigned(k));
            if (e > k) {
                out += '-';
                out += hex4(unsigned(e));
            }
            out += ' ';
            // Going from the low bit up writes the letters in the fixed order that the reader
            // insists on.
            for (int b = 0; b < 4; ++b)
                if (f & (1u << b)) out += FLAG_LETTERS[b];
            out += "\n";
        }
        k = e + 1;
    }
    factLines(out, "offset", "USED", t.offsets);
    // One line a fact, since the reader refuses a comma list behind TO.
    factLines(out, "target", "TO", t.targets, true);
    factLines(out, "changed", "BY", t.changes);
    return out;
}

void mergeTrace(runTrace& into, runTrace more) {
    // The first trace is taken over whole, with its length, digest and shell; later merges leave
    // those three as they are.
    if (into.empty()) {
        into = std::move(more);
        return;
    }
    into.files.insert(into.files.end(), more.files.begin(), more.files.end());
    into.runs.insert(into.runs.end(), more.runs.begin(), more.runs.end());
    // Flags are united offset by offset, which has a meaning only when both traces are of the same
    // program part.
    for (std::size_t k = 0; k < into.flags.size() && k < more.flags.size(); ++k) into.flags[k] |= more.flags[k];
    const auto unite = [](std::vector<traceFact>& a, const std::vector<traceFact>& b) {
        a.insert(a.end(), b.begin(), b.end());
        // Both lists were sorted, but the joined one is not and may hold the same fact twice.
        settleFacts(a);
    };
    unite(into.offsets, more.offsets);
    unite(into.targets, more.targets);
    unite(into.changes, more.changes);
}

bool tracedPart(const image& im, bool zshell, std::size_t& length, std::uint64_t& digest) {
    const programBytes program = im.program();
    length = im.programSize;
    if (!zshell) {
        // An Usgard program part ends before its relocation trailer, so its length is known only
        // once the trailer has been read. A failure there becomes a false return, with `digest`
        // left unset.
        try {
            length = programPartSize(im, readRelocations(im));
        } catch (const failure&) {
            return false;
        }
    }
    // Keeps the digest from reading past the bytes that the image really holds.
    length = std::min(length, program.size);
    digest = programDigest(program.data, length);
    return true;
}

void checkTraceFits(const runTrace& t, const image& im) {
    std::size_t length = 0;
    std::uint64_t digest = 0;
    // For a merged trace the messages name the first file.
    const std::string file = t.files.empty() ? std::string("?") : t.files.front();
    if (!tracedPart(im, t.zshell, length, digest))
        throw failure(STATUS_BAD_OPTION, "tolvane: trace '" + file +
                                             "' is of an Usgard program, but this image's relocation trailer does "
                                             "not read; nothing written\n");
    // Both must agree. The length is compared too, so that the message below can show in which of
    // the two the programs differ.
    if (length == t.length && digest == t.digest) return;
    throw failure(STATUS_BAD_OPTION, "tolvane: trace '" + file + "' is of another program: it ran " +
                                         std::to_string(t.length) + " bytes with digest " + digestText(t.digest) +
                                         ", this image's program part has " + std::to_string(length) +
                                         " bytes with digest " + digestText(digest) + "; nothing written\n");
}

}  // namespace tolvane
