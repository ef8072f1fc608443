// Test helpers: .85s images built in memory, a small instruction table, and a
// whole disassembly run in process.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "instructions/decode.h"
#include "disassembly/disassembly.h"
#include "program/image.h"
#include "image85s.h"
#include "instructions/instset.h"
#include "listing/listing.h"
#include "analysis/naming.h"
#include "program/platform.h"
#include "instructions/symtab.h"
#include "listing/text.h"
#include "base/textfile.h"
#include "cli/tolvane.h"

namespace tolvane::test {

// A small table in the TASM line format, enough for the tests' programs.
inline const char* smallTable() {
    // The first line is a title and yields no instruction. An opcode of two bytes stands with its
    // later byte first: 4BED is ED 4B in the program. The number behind it is the instruction's
    // whole length, so LD BC,(*) has 4: two opcode bytes and a word.
    return "Small Z80 table for the tests\n"
           "NOP \"\" 00 1 NOP 1\n"
           "LD BC,* 01 3 NOP 1\n"
           "INC A 3C 1 NOP 1\n"
           "LD A,* 3E 2 NOP 1\n"
           "LD HL,* 21 3 NOP 1\n"
           "LD (*),HL 22 3 NOP 1\n"
           "LD A,(*) 3A 3 NOP 1\n"
           "LD A,(IX*) 7EDD 3 ZIX 1\n"
           "LD (IX*),* 36DD 4 ZIX 1\n"
           "LD IX,* 21DD 4 NOP 1\n"
           "JP (IX) E9DD 2 NOP 1\n"
           "RLC (IX*) CBDD 4 ZIX 1 0 06\n"
           "BIT *,(IX*) CBDD 4 ZBIT 1 0 46\n"
           "BIT *,B 40CB 2 ZBIT 1\n"
           "SET *,A C7CB 2 ZBIT 1\n"
           "RLC B 00CB 2 NOP 1\n"
           "DJNZ * 10 2 R1 1\n"
           "JR * 18 2 R1 1\n"
           "JR NZ,* 20 2 R1 1\n"
           "CALL * CD 3 NOP 1\n"
           "CALL NZ,* C4 3 NOP 1\n"
           "JP * C3 3 NOP 1\n"
           "JP NZ,* C2 3 NOP 1\n"
           "JP (HL) E9 1 NOP 1\n"
           "RET \"\" C9 1 NOP 1\n"
           "RET NZ C0 1 NOP 1\n"
           "LD A,I 57ED 2 NOP 1\n"
           "LD BC,(*) 4BED 4 NOP 1\n";
}

// A disassembly loaded in process, ready for the passes.
struct loaded {
    // Held on the heap, so the disassembly keeps its address when a loaded is returned or moved.
    std::unique_ptr<disassembly> d = std::make_unique<disassembly>();
    // Stays empty when the arguments turn relocation off, as -n does.
    relocTable rt;
};

// Stops before any pass runs, so a test can still change the state, such as setting d->trace, and
// then call analyse or disassemble itself.
inline loaded load(const bytes& file, const std::vector<std::string>& args = {},
                   const std::string& table = smallTable(), const std::string& header = "") {
    loaded l;
    initSourceBytes(l.d->img, file);
    // The options must be in place before the next steps: opt.reloc decides whether relocations
    // are read, and opt.jumptab goes into the table reader.
    for (const auto& a : args) applyArgument(*l.d, a);
    if (l.d->opt.reloc) l.rt = readRelocations(l.d->img);
    std::istringstream t(table), h(header);
    readtableFrom(l.d->tab, t, l.d->opt.jumptab);
    readheaderFrom(l.d->sym, h);
    return l;
}

// The whole listing of a program.
inline std::string listingOf(const bytes& file, const std::vector<std::string>& args = {},
                             const std::string& table = smallTable(), const std::string& header = "") {
    loaded l = load(file, args, table, header);
    std::ostringstream out;
    disassemble(*l.d, l.rt, out);
    return out.str();
}

// A scratch directory for tests that need files on disk.
struct scratch {
    std::filesystem::path dir;
    scratch() {
        // One counter serves the whole process and the process id keeps parallel test processes
        // apart: the second scratch of process 4711 gets tolvane-test-4711-2.
        static int counter = 0;
        dir = std::filesystem::temp_directory_path() /
              ("tolvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // An earlier process with the same id may have left a directory behind; its files must not
        // show up in this test.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~scratch() { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned. An existing file of that name is replaced, and binary mode keeps
        // CR LF as given.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    std::string write(const std::string& name, const bytes& data) const {
        // Built from the range, so zero bytes inside an image do not end it.
        return write(name, std::string(data.begin(), data.end()));
    }
    // Creates nothing; it also serves for files the tool is to write.
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

// One run of the tool in process: its status and both streams.
struct result {
    int status;
    std::string out, err;
};

inline result runTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
}

inline std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tolvane::test
