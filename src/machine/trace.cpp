// The trace's text, its reader and the merge of two traces (see trace.h).
#include "machine/trace.h"

#include <cstdio>
#include <sstream>

#include "base/format.h"

namespace tolvane::machine {

namespace {

const char FLAG_LETTERS[] = "xorw";
const std::uint8_t FLAG_BITS[] = {B_EXEC, B_OPERAND, B_READ, B_WRITE};

std::string flagText(std::uint8_t f) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        if (f & FLAG_BITS[i]) s += FLAG_LETTERS[i];
    return s;
}

std::string list(const std::set<std::uint16_t>& s) {
    std::string r;
    for (std::uint16_t v : s) {
        if (!r.empty()) r += ',';
        r += hex4(v);
    }
    return r;
}

bool readHex4(const std::string& s, std::uint16_t& v) {
    if (s.size() != 4) return false;
    unsigned r = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        r = r * 16 + unsigned(d);
    }
    v = std::uint16_t(r);
    return true;
}

bool readList(const std::string& s, std::set<std::uint16_t>& out) {
    std::size_t i = 0;
    while (i <= s.size()) {
        std::size_t j = s.find(',', i);
        if (j == std::string::npos) j = s.size();
        std::uint16_t v;
        if (!readHex4(s.substr(i, j - i), v)) return false;
        out.insert(v);
        i = j + 1;
    }
    return true;
}

}  // namespace

std::uint64_t fnv1a64(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string traceText(const trace& t) {
    std::string out = "tolvane-trace 1\n";
    char buf[64];
    std::snprintf(buf, sizeof buf, "program %u %016llx\n", t.length, static_cast<unsigned long long>(t.digest));
    out += buf;
    out += "shell " + t.shell + "\n";
    for (const std::string& r : t.runs) out += "run " + r + "\n";
    std::size_t i = 0;
    while (i < t.flags.size()) {
        std::uint8_t f = t.flags[i];
        std::size_t j = i;
        while (j + 1 < t.flags.size() && t.flags[j + 1] == f) ++j;
        if (f) {
            out += "bytes " + hex4(unsigned(i));
            if (j > i) out += "-" + hex4(unsigned(j));
            out += " " + flagText(f) + "\n";
        }
        i = j + 1;
    }
    for (const auto& [off, users] : t.offsets) out += "offset " + hex4(off) + " USED " + list(users) + "\n";
    for (const auto& [from, to] : t.targets) out += "target " + hex4(from) + " TO " + hex4(to) + "\n";
    for (const auto& [off, by] : t.changed) out += "changed " + hex4(off) + " BY " + list(by) + "\n";
    return out;
}

bool parseTrace(const std::string& text, trace& out, std::string& error) {
    out = trace{};
    std::istringstream in(text);
    std::string line;
    int n = 0;
    bool sawHeader = false, sawProgram = false;
    auto bad = [&](const std::string& why) {
        error = "line " + std::to_string(n) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++n;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string kw;
        ls >> kw;
        if (!sawHeader) {
            std::string v;
            ls >> v;
            if (kw != "tolvane-trace" || v != "1") return bad("not a trace of version 1 (\"tolvane-trace 1\" expected)");
            sawHeader = true;
            continue;
        }
        if (kw == "program") {
            std::string len, dig;
            ls >> len >> dig;
            if (len.empty() || len.size() > 6 || len.find_first_not_of("0123456789") != std::string::npos ||
                dig.size() != 16 || dig.find_first_not_of("0123456789abcdef") != std::string::npos)
                return bad("a program line is \"program LENGTH DIGEST\"");
            out.length = std::uint32_t(std::stoul(len));
            if (out.length > 0x10000) return bad("a program of more than 65536 bytes");
            out.digest = std::stoull(dig, nullptr, 16);
            out.flags.assign(out.length, 0);
            sawProgram = true;
        } else if (!sawProgram) {
            return bad("the program line must come before \"" + kw + "\"");
        } else if (kw == "shell") {
            ls >> out.shell;
        } else if (kw == "run") {
            std::string rest;
            std::getline(ls, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            out.runs.push_back(rest);
        } else if (kw == "bytes") {
            std::string range, fl;
            ls >> range >> fl;
            std::uint16_t a, b;
            std::size_t dash = range.find('-');
            if (!readHex4(range.substr(0, dash), a)) return bad("a bytes line needs an offset XXXX or range XXXX-YYYY");
            b = a;
            if (dash != std::string::npos && !readHex4(range.substr(dash + 1), b))
                return bad("a bytes line needs an offset XXXX or range XXXX-YYYY");
            if (b < a || b >= out.length) return bad("a bytes range outside the program");
            std::uint8_t f = 0;
            for (char c : fl) {
                std::size_t k = std::string(FLAG_LETTERS).find(c);
                if (k == std::string::npos) return bad("flags are letters of \"xorw\"");
                f |= FLAG_BITS[k];
            }
            for (unsigned k = a; k <= b; ++k) out.flags[k] |= f;
        } else if (kw == "offset" || kw == "changed") {
            std::string off, word, lst;
            ls >> off >> word >> lst;
            std::uint16_t o;
            std::set<std::uint16_t> s;
            if (!readHex4(off, o) || word != (kw == "offset" ? "USED" : "BY") || !readList(lst, s))
                return bad("an " + kw + " line is \"" + kw + " XXXX " + (kw == "offset" ? "USED" : "BY") + " XXXX[,XXXX...]\"");
            auto& m = kw == "offset" ? out.offsets : out.changed;
            m[o].insert(s.begin(), s.end());
        } else if (kw == "target") {
            std::string a, to, b;
            ls >> a >> to >> b;
            std::uint16_t x, y;
            if (!readHex4(a, x) || to != "TO" || !readHex4(b, y)) return bad("a target line is \"target XXXX TO YYYY\"");
            out.targets.insert({x, y});
        } else {
            return bad("unknown line \"" + kw + "\"");
        }
    }
    if (!sawProgram) {
        error = sawHeader ? "no program line" : "empty, not a trace";
        return false;
    }
    return true;
}

void mergeTrace(trace& into, const trace& more) {
    for (std::size_t i = 0; i < into.flags.size() && i < more.flags.size(); ++i) into.flags[i] |= more.flags[i];
    into.runs.insert(into.runs.end(), more.runs.begin(), more.runs.end());
    for (const auto& [k, v] : more.offsets) into.offsets[k].insert(v.begin(), v.end());
    into.targets.insert(more.targets.begin(), more.targets.end());
    for (const auto& [k, v] : more.changed) into.changed[k].insert(v.begin(), v.end());
}

}  // namespace tolvane::machine
