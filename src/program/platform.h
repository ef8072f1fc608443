// What one calculator and its shells fix: the layout of the file that carries
// a program, and the calls into the shell that are written as the shell's
// macros. A program for another shell or calculator gets a platform record of
// its own; the passes and the listing only read it.
#pragma once

#include <cstddef>
#include <span>

#include "program/labels.h"
#include "base/types.h"

namespace tolvane {

// Where the program part and the relocation trailer lie in the file.
struct containerLayout {
    std::size_t headerWordAt;    // file position of the little-endian header word H
    std::size_t programBias;     // the program part starts at file position H + programBias
    std::size_t minimumSize;     // no shorter file holds the header word
    std::size_t tailBytes;       // bytes behind the program part that never belong to it
    std::size_t countFromEnd;    // relocation count word, counted back from the end of the file
    std::size_t displacementFromEnd;  // table displacement word, counted back from the end
    std::size_t countWordBytes;  // a count of 0 cuts only the count word off the program part
    std::size_t maxProgramSize;  // longest program part
    const char* extension;       // the file type, for messages
};

// What the inline bytes behind a shell call hold.
enum class inlineForm : byte {
    TARGET_WORD,  // the address the shell calls or jumps to
    ROM_NUMBER,   // the number of a ROM routine
};

// The flags under which a calling form calls or jumps to its target.
enum class shellCondition : byte { ALWAYS, Z, NZ, C, NC };

// One calling form: `CALL entry` followed by inline bytes, written as
// `macro(inline)`. Only an unconditional call reaches the shell this way.
// The disassembler's decoder and the run (tolvane-run) both read it.
struct shellCall {
    word entry;
    const char* macro;
    byte inlineBytes;
    inlineForm form;
    byte targetKind;  // label kind of an inline target: LABEL_PROC when the shell
                      // calls it (and comes back behind the inline bytes), LABEL_JUMP
                      // when it jumps there
    bool endsRun;     // the shell does not come back behind the call
    shellCondition condition;
};

// Names of the ROM routine numbers: `names[n]` for n below their count, and
// one number outside that range with a name of its own.
struct romCallNames {
    std::span<const char* const> names;
    byte extraNumber;
    const char* extraName;
};

// A shell routine handed the address of code: `LD HL,&handler / CALL entry`.
struct codeArgument {
    word entry;
    const char* name;
    const char* pair;  // the register pair that holds the address, e.g. "HL"
};

struct platform {
    containerLayout container;
    std::span<const shellCall> calls;
    romCallNames romCalls;
    // The word in which a shell without relocation (ZShell) keeps the running
    // program's address; the program reaches its data by adding it to an offset.
    word programAddress;
    // The ROM routine that loads HL with the word HL points at (a program
    // reads a table of words through it).
    word loadWordAtHL;
    // The first address above the calculator's ROM: a ROM routine is named
    // only at its exact address under --infer, a RAM area also with a distance.
    word ramStart;
    // The shell routines that take the address of a routine of the program
    // that the shell will call later, and the register pair that holds it.
    std::span<const codeArgument> codeArguments;
};

// The TI-85 with Usgard (and ZShell, which shares its calling forms).
const platform& ti85();

// The calling form whose entry is `entry`, or nullptr.
const shellCall* findShellCall(const platform& p, word entry);
// The name of ROM routine `number`, or nullptr.
const char* romCallName(const platform& p, byte number);

}  // namespace tolvane
