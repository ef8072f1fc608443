// The instruction set: the TASM instruction table file and the matching of
// program bytes against its lines.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "program/image.h"
#include "base/types.h"

namespace tolvane {

// Instruction classes: how tracing and the instruction text treat a table line.
enum : byte {
    CLASS_PLAIN = 0,     // ordinary instruction
    CLASS_ZIX = 1,       // first operand is a signed index displacement
    CLASS_ZBIT = 2,      // bit number coded inside an opcode byte
    CLASS_R1 = 3,        // relative jump with a one-byte displacement
    CLASS_JUMP = 4,      // absolute jump that does not end a run of code
    CLASS_CALL = 5,      // call
    CLASS_END = 6,       // a run of code ends behind it (return, jump)
    CLASS_LOADWORD = 7,  // load with one 16-bit operand
};

// Traits of a table line that decoding asks about, worked out when it is read.
enum : byte {
    INST_COMMA = 1,  // the template holds a ',' (a condition)
    INST_JR = 2,     // mnemonic "JR"
    INST_JP = 4,     // mnemonic "JP"
};

// One line of the instruction table.
struct instDef {
    // These four first, in the order of their copies in a decoded
    // instruction, which takes them in one move.
    byte bytes = 0;    // whole length, opcode bytes included
    byte cls = CLASS_PLAIN;
    byte opbytes = 0;  // 1 or 2 opcode bytes
    byte operandBytes = 0;  // bytes behind the opcode: 0, 1 or 2 (0 for a longer rest)
    byte op0 = 0;      // first opcode byte in stream order
    byte op1 = 0;      // second opcode byte, 0 for one-byte opcodes
    byte mask = 0;     // fourth byte of a masked four-byte form
    byte masked = 0;   // 1 when `mask` takes part in matching
    char mnem[5] = {};
    char args[10] = {};  // operand template, '*' where an operand stands
    byte traits = 0;     // INST_* bits
};

// The table, indexed for matching.
struct instset {
    std::vector<instDef> instructions;  // in table order
    std::array<std::vector<std::uint16_t>, 256> byFirst;  // record indexes by first opcode byte
    // For first bytes with many records (the prefixes), the records that can
    // match each second byte, still in table order: bySecond[first] is the
    // start of 257 offsets into secondList, or -1.
    std::array<int, 256> bySecond{};
    std::vector<std::uint32_t> secondStart;
    std::vector<std::uint16_t> secondList;
    // The record every byte sequence with this first byte matches (its first
    // record has a one-byte opcode), or -1: most first bytes need no search.
    std::array<std::int16_t, 256> direct = none();

    static constexpr std::array<std::int16_t, 256> none() {
        std::array<std::int16_t, 256> a{};
        for (auto& v : a) v = -1;
        return a;
    }
};

// Parses one table line into `inst`.
void readInst(instDef& inst, const char* line, bool jumptab);
// Reads the table file; throws `failure` with status 1 when it cannot be opened.
void readtable(instset& tab, const std::string& filename, bool jumptab);
// Reads table text from a stream; a `capped` stream is read for at most 16 MiB.
void readtableFrom(instset& tab, std::istream& in, bool jumptab, bool capped = false);

// The first line in table order that matches the bytes at offset `off`, or
// nullptr when none does.
const instDef* matchSearch(const instset& tab, programBytes program, std::size_t off);
inline const instDef* match(const instset& tab, programBytes program, std::size_t off) {
    if (const int d = tab.direct[program.at(off)]; d >= 0) return &tab.instructions[std::size_t(d)];
    return matchSearch(tab, program, off);
}

}  // namespace tolvane
