// Shared pieces of the fuzz targets: the data files the disassembly reads, a
// whole in-process disassembly, and the checks every finished listing must pass.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "disassembly/disassembly.h"
#include "program/image.h"
#include "instructions/instset.h"
#include "instructions/symtab.h"
#include "cli/tolvane.h"

namespace fuzzing {

// A small table used when the shipped one cannot be found: enough lines for
// every instruction class, a two-byte opcode, a masked form and a bit form.
inline const char BUILTIN_TABLE[] =
    "\"built-in fuzz table\"\n"
    "NOP  \"\"      00   1 NOP 1\n"
    "LD   BC,*    01   3 NOP 1\n"
    "LD   HL,*    21   3 NOP 1\n"
    "LD   A,(*)   3A   3 NOP 1\n"
    "LD   (*),A   32   3 NOP 1\n"
    "LD   A,*     3E   2 NOP 1\n"
    "LD   A,(HL)  7E   1 NOP 1\n"
    "INC  HL      23   1 NOP 1\n"
    "OR   A       B7   1 NOP 1\n"
    "DJNZ *       10   2 R1  1\n"
    "JR   NZ,*    20   2 R1  1\n"
    "JR   *       18   2 R1  1\n"
    "JP   NZ,*    C2   3 NOP 1\n"
    "JP   *       C3   3 NOP 1\n"
    "JP   (HL)    E9   1 NOP 1\n"
    "CALL *       CD   3 NOP 1\n"
    "CALL Z,*     CC   3 NOP 1\n"
    "RET  \"\"      C9   1 NOP 1\n"
    "RET  Z       C8   1 NOP 1\n"
    "RETI \"\"      4DED 2 NOP 1\n"
    "LD   IX,*    21DD 4 NOP 1\n"
    "LD   A,(IX*) 7EDD 3 ZIX 1\n"
    "LD   (IX*),* 36DD 4 ZIX 1\n"
    "BIT  *,A     47CB 2 ZBIT 1\n"
    "BIT  *,(IX*) CBDD 4 ZBIT 1 0 46\n"
    "RLC  (IX*)   CBDD 4 ZIX 1 0 06\n";

inline const char BUILTIN_HEADER[] =
    "; built-in fuzz header\n"
    "ROM_CALL = $8C09\n"
    "CALL_Z = $8C0C\n"
    "TEXT_MEM .equ $8333\n"
    "GRAPH_MEM .equ $8641\n"
    "CONTRAST = $8374\n";

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string selfDir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, std::size_t(n));
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// A shipped data file: from the environment variable `env`, else from a data/
// folder next to the binary or above it, else from the source tree the target
// was built from, else the built-in text.
inline std::string dataFile(const char* env, const char* name, const char* builtin) {
    std::vector<std::string> tries;
    if (const char* p = std::getenv(env); p && *p) tries.push_back(p);
    std::string dir = selfDir();
    for (int up = 0; up < 5; ++up) {
        tries.push_back(dir + "/data/" + name);
        dir += "/..";
    }
#ifdef TOLVANE_SOURCE_DIR
    tries.push_back(std::string(TOLVANE_SOURCE_DIR) + "/data/" + name);
#endif
    for (const auto& t : tries) {
        std::string text = readFile(t);
        if (!text.empty()) return text;
    }
    std::fprintf(stderr, "fuzz: %s not found, using the built-in one\n", name);
    return builtin;
}

inline const std::string& shippedTable() {
    static const std::string text = dataFile("TOLVANE_FUZZ_TABLE", "TASM80.TAB", BUILTIN_TABLE);
    return text;
}
inline const std::string& shippedHeader() {
    static const std::string text = dataFile("TOLVANE_FUZZ_HEADER", "USGARD.H", BUILTIN_HEADER);
    return text;
}

[[noreturn]] inline void finding(const char* what, const std::string& listing) {
    std::fprintf(stderr, "fuzz: %s\n--- listing (first 2000 characters) ---\n%.2000s\n---\n", what,
                 listing.c_str());
    std::abort();
}

// What every listing looks like at its two ends, whatever the input.
inline void checkListing(const tolvane::disassembly& d, const std::string& out) {
    if (out.rfind("#include \"", 0) != 0) finding("the listing does not open with its include line", out);
    const std::string_view end = d.opt.lowercase ? "\n\n.end\n" : "\n\n.END\n";
    if (out.size() < end.size() || std::string_view(out).substr(out.size() - end.size()) != end)
        finding("the listing does not close with the end directive", out);
}

// The table and header of a run: text read on every run (the fuzzed one), or
// read once and copied into every run (the shipped ones).
struct tableInput {
    std::string_view text;
    const tolvane::instset* parsed[2] = {nullptr, nullptr};  // without and with -j
};
struct headerInput {
    std::string_view text;
    const tolvane::symtab* parsed = nullptr;
};

inline const tableInput& shippedTableInput() {
    static const tolvane::instset* both[2] = {nullptr, nullptr};
    static tableInput in;
    if (!both[0]) {
        for (int j = 0; j < 2; ++j) {
            auto* tab = new tolvane::instset;
            std::istringstream s(shippedTable());
            tolvane::readtableFrom(*tab, s, j != 0);
            both[j] = tab;
        }
        in.text = shippedTable();
        in.parsed[0] = both[0];
        in.parsed[1] = both[1];
    }
    return in;
}
inline const headerInput& shippedHeaderInput() {
    static headerInput in;
    if (!in.parsed) {
        auto* sym = new tolvane::symtab;
        std::istringstream s(shippedHeader());
        tolvane::readheaderFrom(*sym, s);
        in.text = shippedHeader();
        in.parsed = sym;
    }
    return in;
}

// Whether `t` is a name the disassembler makes up for a label: MAIN, MAIN_n,
// MAIN_ins_n, MAIN_loop_n, PROC_n, Pn_m, Pn_ins_m, Pn_loop_m or DATA_n.
inline bool isGeneratedName(std::string_view t) {
    auto digits = [](std::string_view s) {
        if (s.empty()) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    auto numbered = [&](std::string_view rest) {  // n, ins_n or loop_n
        if (rest.rfind("ins_", 0) == 0) return digits(rest.substr(4));
        if (rest.rfind("loop_", 0) == 0) return digits(rest.substr(5));
        return digits(rest);
    };
    if (t == "MAIN") return true;
    if (t.rfind("MAIN_", 0) == 0) return numbered(t.substr(5));
    if (t.rfind("PROC_", 0) == 0) return digits(t.substr(5));
    if (t.rfind("DATA_", 0) == 0) return digits(t.substr(5));
    if (t.size() > 1 && t[0] == 'P') {
        const auto us = t.find('_');
        return us != std::string_view::npos && digits(t.substr(1, us - 1)) && numbered(t.substr(us + 1));
    }
    return false;
}

// The listing as assembler source: every label name that an instruction or a
// value line uses (outside comments and strings) has its label line, and no
// label line is written twice.
inline void checkLabelsDefined(const std::string& out) {
    std::vector<std::string_view> defined, used;
    std::string_view all(out);
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t eol = all.find('\n', pos);
        if (eol == std::string_view::npos) eol = all.size();
        const std::string_view line = all.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.rfind("#include", 0) == 0) continue;
        bool inString = false;
        std::size_t i = 0;
        auto ident = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        };
        while (i < line.size()) {
            const char c = line[i];
            if (inString) {
                if (c == '\\') ++i;
                else if (c == '"') inString = false;
                ++i;
                continue;
            }
            if (c == ';') break;
            if (c == '"') {
                inString = true;
                ++i;
                continue;
            }
            if (!ident(c)) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < line.size() && ident(line[j])) ++j;
            const std::string_view tok = line.substr(i, j - i);
            if (isGeneratedName(tok)) {
                if (i == 0 && j < line.size() && line[j] == ':') defined.push_back(tok);
                else used.push_back(tok);
            }
            i = j;
        }
    }
    std::sort(defined.begin(), defined.end());
    for (std::size_t k = 1; k < defined.size(); ++k)
        if (defined[k] == defined[k - 1]) finding(("label line written twice: " + std::string(defined[k])).c_str(), out);
    for (const auto& u : used)
        if (!std::binary_search(defined.begin(), defined.end(), u))
            finding(("label used but never defined: " + std::string(u)).c_str(), out);
}

// One whole disassembly in process: image, options in order, relocation
// trailer, table, header, the passes and the listing. A `failure` is a defined
// refusal of the input and ends the run quietly; the function returns whether
// a listing was written.
inline bool disassembleInProcess(std::vector<tolvane::byte> image, const std::vector<std::string>& args,
                                 const tableInput& table, const headerInput& header, std::ostringstream& sink,
                                 bool checkLabels = false) {
    sink.str(std::string());
    sink.clear();
    auto d = std::make_unique<tolvane::disassembly>();
    try {
        tolvane::initSourceBytes(d->img, std::move(image));
        for (const auto& a : args) tolvane::applyArgument(*d, a);
        tolvane::relocTable rt;
        if (d->opt.reloc) rt = tolvane::readRelocations(d->img);
        if (const tolvane::instset* t = table.parsed[d->opt.jumptab ? 1 : 0]) {
            d->tab = *t;
        } else {
            std::istringstream tableStream{std::string(table.text)};
            tolvane::readtableFrom(d->tab, tableStream, d->opt.jumptab);
        }
        if (header.parsed) {
            d->sym = *header.parsed;
        } else {
            std::istringstream headerStream{std::string(header.text)};
            tolvane::readheaderFrom(d->sym, headerStream);
        }
        tolvane::disassemble(*d, rt, sink);
    } catch (const tolvane::failure& f) {
        if (f.status < tolvane::STATUS_BAD_OPTION || f.status > tolvane::STATUS_BAD_RELOC) {
            std::fprintf(stderr, "fuzz: unexpected failure status %d: %s", f.status, f.what());
            std::abort();
        }
        if (f.toListing || std::string_view(f.what()).empty()) finding("a refusal without an error message", "");
        return false;
    }
    const std::string out = sink.str();
    checkListing(*d, out);
    if (checkLabels) checkLabelsDefined(out);
    return true;
}

// A few hundred bytes of mixed Usgard code (shell calls, relocated words,
// index and bit instructions, a jump table, strings and undefined opcodes),
// assembled from fixed_program.asm into a whole .85s image.
// A text the user writes (a control file, a trace) that does not read is
// refused with status 3 and a message on standard error; any other failure
// is a finding.
inline void expectTextRefused(const tolvane::failure& f) {
    if (f.status != tolvane::STATUS_BAD_OPTION || f.toListing || std::string_view(f.what()).empty()) {
        std::fprintf(stderr, "fuzz: unexpected failure status %d: %s", f.status, f.what());
        std::abort();
    }
}

inline const std::vector<tolvane::byte>& fixedImage() {
    static const std::vector<tolvane::byte> bytes = {
#include "fixed_image.inc"
    };
    return bytes;
}

}  // namespace fuzzing
