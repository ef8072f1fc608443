// Shared declarations of the disassembler: the basic integer types, the
// instruction classes and label kinds, the records every step works on, and
// the command-line driver.
//
// One disassembly is one `disassembly` record. Each loading step fills the
// part of it that it owns (the image, the instruction set, the symbol table)
// and the passes read and extend it; nothing lives outside it, so a process
// can run any number of disassemblies one after the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "annotations.h"

namespace tolvane {

using byte = std::uint8_t;
using sbyte = std::int8_t;
using word = std::uint16_t;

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

// Label kinds. A higher kind is the stronger one; tracing only raises kinds.
enum : byte {
    LABEL_NONE = 0,
    LABEL_REF = 1,   // target of a word load, or instruction holding an inner label
    LABEL_JUMP = 4,  // jump target, or code declared with -c
    LABEL_LOOP = 5,  // target of a backward relative jump
    LABEL_PROC = 6,  // call target: start of a procedure
    LABEL_MAIN = 7,  // entry point
    LABEL_DATA = 8,  // data declared with -d
};

// One line of the instruction table.
struct instDef {
    byte opbytes = 0;  // 1 or 2 opcode bytes
    byte bytes = 0;    // whole length, opcode bytes included
    byte type = CLASS_PLAIN;
    byte op0 = 0;      // first opcode byte in stream order
    byte op1 = 0;      // second opcode byte, 0 for one-byte opcodes
    byte mask = 0;     // fourth byte of a masked four-byte form
    byte masked = 0;   // 1 when `mask` takes part in matching
    char mnem[5] = {};
    char args[10] = {};  // operand template, '*' where an operand stands
    byte traits = 0;     // INST_* bits, worked out once when the line is read
};

// Traits of a table line that tracing and the instruction text ask about.
enum : byte {
    INST_COMMA = 1,      // the template holds a ',' (a condition)
    INST_JR = 2,         // mnemonic "JR"
    INST_JP = 4,         // mnemonic "JP"
    INST_CALL_NAME = 8,  // mnemonic "CALL"
};

// The label record of one program offset.
struct label {
    word addr = 0;          // Z80 address of the offset
    byte type = LABEL_NONE;
    byte dist = 0;          // inner label: distance back to its instruction's first byte
    std::uint32_t name = 0; // position of the name in the image's name pool; 0: no name
};

// One symbol of the header file.
struct symbol {
    word value = 0;
    std::string name;
};

// Exit statuses. 0, 1 and 2 are the classic ones; the others name the kinds of
// bad input and output trouble that the tool refuses instead of guessing at.
enum status : int {
    STATUS_OK = 0,
    STATUS_NO_TABLE = 1,        // instruction table cannot be opened
    STATUS_NO_SOURCE = 2,       // program image cannot be opened
    STATUS_BAD_OPTION = 3,      // -o, -c or -d value that does not read
    STATUS_BAD_IMAGE = 4,       // image too short for its header, or program part too large
    STATUS_BAD_RELOC = 5,       // relocation trailer outside the file's bounds
    STATUS_OUTPUT_IS_IMAGE = 6, // output file is the image, the table or the header
    STATUS_OUTPUT_FAILED = 7,   // output cannot be opened or written
    STATUS_NO_MEMORY = 8,       // the maps and tables do not fit in memory
};

// The one error type. `toListing` messages go where the listing goes (the
// classic messages of statuses 1 and 2); the others go to the error stream.
struct failure : std::runtime_error {
    int status;
    bool toListing;
    failure(int s, const std::string& message, bool listing = false)
        : std::runtime_error(message), status(s), toListing(listing) {}
};

// A declaration of the command line (-o, -c, -d) or of a control file, kept
// in the order it acted so that --write-ctl can replay the run.
struct declaration {
    char kind = 'c';     // 'o', 'c', 'd', or a shape: 'w' words, 'b' bytes, 't' text
    word addr = 0;       // the address; for 'o' the new address XXXX
    word offset = 0;     // 'o' only: the offset YYYY
    unsigned count = 0;  // shapes only: how many items
};

// Run options, set while the command line is read.
struct options {
    std::string sfile;
    std::string ofile;
    bool hasOfile = false;  // an output name was given (it may be empty)
    std::string tfile = "TASM80.TAB";
    std::string hfile = "USGARD.H";
    bool final = false;
    bool lowercase = false;
    bool reloc = true;
    bool labeladdr = false;
    bool jumptab = false;
    int symbolspan = 50;
    // Long options (written after the image as --name or --name=VALUE).
    std::string ctlFile;       // --ctl=FILE: control file read after the options
    bool hasCtl = false;
    std::string writeCtlFile;  // --write-ctl=FILE: control file of this run
    bool hasWriteCtl = false;
    bool xref = false;         // --xref: cross-reference comments above label lines
    std::vector<declaration> declarations;  // every -o, -c and -d, in argument order
};

// The program image stream: the whole file in memory, read at explicit
// positions. A read past the end of the file gives -1 (and still moves the
// position, so that positions stay plain arithmetic); `getFF` turns that into
// the byte $FF that such a read counts as.
struct source {
    const byte* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;

    void seek(std::size_t p) { pos = p; }
    int get() { return pos < size ? data[pos++] : (++pos, -1); }
    byte getFF() { return pos < size ? data[pos++] : (++pos, byte(0xFF)); }
    byte at(std::size_t p) const { return p < size ? data[p] : byte(0xFF); }
    // A little-endian word, each byte past the end counting as $FF.
    word getWordFF() {
        const byte low = getFF();
        return word(low | (getFF() << 8));
    }
};

// ASCII lower case; listings lower-case only ASCII letters.
inline char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Program image, offset maps and relocation list.
struct image {
    std::vector<byte> file;
    source src;
    std::size_t header85s = 0;   // file position of offset 0
    word programSize = 0;        // current size of the program part
    std::size_t mapSize = 0;     // size the maps were created with
    std::vector<label> labels;   // one per offset
    std::vector<byte> blocks;    // code marks, one per offset
    word relCnt = 0;
    std::vector<word> relocations;
    std::vector<std::uint64_t> relocBits;  // set of relocated offsets
    std::vector<word> firstOffset;         // address -> lowest offset carrying it
    bool addrIndexStale = true;
    std::string names;                     // label name pool, each name NUL-terminated
};

// Instruction table and matching state.
struct instset {
    std::vector<instDef> instructions;
    int tableSize = 0;
    std::array<std::vector<std::uint16_t>, 256> byFirst;  // record indexes by first opcode byte
    // For first bytes with many records (the prefixes), the records that can
    // match each second byte, still in table order: bySecond[first] is the
    // start of 257 offsets into secondList, or -1.
    std::array<int, 256> bySecond{};
    std::vector<std::uint32_t> secondStart;
    std::vector<std::uint16_t> secondList;
    instDef db;         // fallback record of the last unmatched byte
    byte bit_op1 = 0;   // second byte of the last two-byte bit instruction matched
};

// Header symbols, sorted greatest value first.
struct symtab {
    std::vector<symbol> symbols;
    word symbolCnt = 0;
};

// The relocation table as read from the image's trailer, before it is applied.
struct relocTable {
    word count = 0;              // 0: no table, only the count word
    std::size_t tableStart = 0;  // file position of the table
    std::vector<word> entries;
};

// One whole disassembly.
struct disassembly {
    options opt;
    image img;
    instset tab;
    symtab sym;
    annotations ann;  // comments, notes, shapes and cross-references; empty without --ctl and --xref
    std::uint32_t address = 0;  // offset of the next byte to decode or write
    // Storage of the last instruction text and of the last word operand text.
    // No operand text is longer than a 32-character symbol, "+" and a
    // distance, so a template of nine characters never fills the buffer.
    char text[512] = {};
    std::size_t textLength = 0;
    char wordText[48] = {};
};

// Number formatting shared by the instruction text and the listing writer:
// each writes at `p` and returns the position behind the text.
inline constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
inline char* putDecimal(char* p, unsigned v) {
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = tmp[--n];
    return p;
}
inline char* putHex(char* p, unsigned v, int digits) {
    for (int k = digits - 1; k >= 0; --k) *p++ = HEX_DIGITS[(v >> (4 * k)) & 15];
    return p;
}

// The usage text.
void usage(std::ostream& out);

// Applies one argument after the image name: an option, or the output file name.
void applyArgument(disassembly& d, const std::string& arg);

// Runs the tool on a command line (without the program name). Writes the
// listing or messages to `out`/`err` or to the named output file and returns
// the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

struct control;

// Runs the relocation step (when enabled) and the passes on a disassembly
// whose image, table and header are loaded; `ctl`, when given, places its
// comments and names (its declarations have acted already). Warnings go to `warn`.
void analyse(disassembly& d, const relocTable& rt, const control* ctl, std::ostream& warn);
// Writes the listing of an analysed disassembly.
void writeListing(disassembly& d, std::ostream& out);
// Both, without a control file.
void disassemble(disassembly& d, const relocTable& rt, std::ostream& out);

}  // namespace tolvane
