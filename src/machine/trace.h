// The trace a run writes (--trace=FILE): per program byte what the run did
// with it, the words the program added to its base with the instructions
// that used them, the words used as jump targets, and the code bytes written
// before they ran. Plain text, line by line, offsets as the listing gives
// them; traces of several runs of one program merge. docs/run.md gives the
// format.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::machine {

// What happened to a byte: the trace's flags x, o, r, w.
enum : std::uint8_t { B_EXEC = 1, B_OPERAND = 2, B_READ = 4, B_WRITE = 8 };

struct trace {
    std::uint32_t length = 0;          // bytes of the program part
    std::uint64_t digest = 0;          // FNV-1a 64 of those bytes as in the file
    std::string shell;                 // "usgard" or "zshell"
    std::vector<std::string> runs;     // the text after "run " of each run
    std::vector<std::uint8_t> flags;   // per offset: B_EXEC, B_OPERAND, B_READ, B_WRITE
    std::map<std::uint16_t, std::set<std::uint16_t>> offsets;   // word offset -> using instructions
    std::set<std::pair<std::uint16_t, std::uint16_t>> targets;  // (word offset, landing offset)
    std::map<std::uint16_t, std::set<std::uint16_t>> changed;   // byte offset -> writers
};

std::uint64_t fnv1a64(const std::uint8_t* p, std::size_t n);

// The trace as text.
std::string traceText(const trace& t);
// Reads a trace; false with a message (naming the line) when it does not read.
bool parseTrace(const std::string& text, trace& out, std::string& error);
// Adds `more` into `into` (same program): flags and sets united, runs appended.
void mergeTrace(trace& into, const trace& more);

}  // namespace tolvane::machine
