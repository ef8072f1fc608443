// The trace of a run: what the bytes of a program did while tolvane-run ran
// it, kept in a plain text file that tolvane --trace=FILE reads back.
//
// One fact a line, "#" starts a comment, offsets are program offsets (0000
// is the first byte of the program part) as four hexadecimal digits:
//
//     tolvane-trace 1                  the format and its version, first
//     program 412 0123456789abcdef     the program part's length and digest
//     shell usgard                     or zshell: the shell it ran under
//     run 1 LOAD=9D95 STEPS=5000 END=returned    one line per run (informational)
//     bytes 0005-0012 xo               bytes with the same flags: x executed as an
//                                      instruction's first byte, o as a later
//                                      byte, r read, w written
//     offset 0040 USED 0021,0023       the word at 0040 was added to the base, by
//                                      and then used by the instructions there
//     target 0050 TO 0062              the relocated word at 0050 was jumped or
//                                      called through, landing at 0062
//     changed 0030 BY 0011             the byte at 0030 was written, by the
//                                      instruction at 0011, before it executed
//
// The traces of several runs of one program merge: flags and facts are
// united, the run lines kept in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "base/types.h"
#include "program/image.h"

namespace tolvane {

// The flags of a program byte.
enum : std::uint8_t {
    TRACE_EXECUTED = 1,  // x: the first byte of an executed instruction (a prefix counts)
    TRACE_OPERAND = 2,   // o: a later byte of an executed instruction
    TRACE_READ = 4,      // r: read as data
    TRACE_WRITTEN = 8,   // w: written
};

// One fact of an offset, word or target line: the offset `at` and one
// offset that goes with it (a user, the landing, a writer).
struct traceFact {
    word at = 0;
    word with = 0;
    bool operator==(const traceFact&) const = default;
};

// Puts facts in the record's order: ascending by `at`, then `with`, without
// repeats.
void settleFacts(std::vector<traceFact>& facts);

// The digest of a program part: FNV-1a, 64 bits, of its bytes as the file
// holds them (before relocation).
std::uint64_t programDigest(const byte* data, std::size_t size);

// One trace file, or the merge of several.
struct runTrace {
    std::vector<std::string> files;  // the names given on the command line, in order
    std::size_t length = 0;          // bytes of the program part
    std::uint64_t digest = 0;
    bool zshell = false;             // the run's shell: ZShell (else Usgard)
    std::vector<std::string> runs;   // what stands behind "run " on each run line
    std::vector<std::uint8_t> flags; // per offset below `length`: TRACE_* flags
    // Each ascending by `at`, then `with`, without repeats.
    std::vector<traceFact> offsets;  // word `at` added to the base; `with` an instruction that used it
    std::vector<traceFact> targets;  // relocated word `at` jumped or called through, landing at `with`
    std::vector<traceFact> changes;  // byte `at` written, by the instruction at `with`, before it ran

    bool empty() const { return files.empty(); }
    std::uint8_t flagsAt(std::size_t off) const { return off < flags.size() ? flags[off] : 0; }
};

// Reads trace text. A bad line throws `failure` with status 3 and the
// one-line message "tolvane: FILE:LINE: what is wrong".
runTrace parseTrace(std::istream& in, const std::string& file);
// Reads the named file; a file that cannot be read is refused with status 3.
runTrace readTrace(const std::string& file);

// The trace text of `t`, as tolvane-run writes it (one target line a fact);
// parseTrace reads it back.
std::string writeTrace(const runTrace& t);

// Adds `more`, a trace of the same program, to `into` (empty, or of the
// same program): flags and facts united, run lines appended.
void mergeTrace(runTrace& into, runTrace more);

// The program part of `im` as a run under the trace's shell sees it: a
// ZShell program all of it, an Usgard program without its relocation
// trailer. Returns false when the trailer does not read.
bool tracedPart(const image& im, bool zshell, std::size_t& length, std::uint64_t& digest);

// Refuses (status 3) a trace whose program part is not the image's: a trace
// of another program, or of another version of it.
void checkTraceFits(const runTrace& t, const image& im);

}  // namespace tolvane
