// The two listing formats, side by side: the writers that the listing walk
// drives, one for the default format and one for the final format. They spell
// every line through the TASM dialect (tasm.h).
//
// A writer takes the listing walk's calls in order: begin, then per offset
// blankLine/originLine/procSeparator/labelLine as needed and one item
// (instruction, or data), then end. A new output format is a new writer with
// the same calls.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "disassembly/annotations.h"
#include "instructions/decode.h"
#include "program/image.h"
#include "listing/output.h"
#include "listing/tasm.h"
#include "listing/text.h"

namespace tolvane {

// The lines both formats write alike. `notes` holds what a control file adds
// (end-of-line notes, shapes); the writers read it by offset.
class tasmLines {
public:
    tasmLines(outBuffer& out, const textContext& text, bool labelAddresses, const annotations& notes)
        : out_(out), text_(text), labelAddresses_(labelAddresses), notes_(notes) {}

    void begin(const std::string& headerName);
    void blankLine() { out_.put('\n'); }
    void originLine(word addr);
    void procSeparator();
    // A comment line above an item or a label line (an empty text gives ";").
    void commentLine(std::string_view text);
    void labelLine(std::string_view name, word addr);
    // A comment behind the last item, in front of the end lines.
    void closingComment(std::string_view text);
    void end();

protected:
    // The instruction text of `di`, a tab in front of it.
    void putInstruction(const decoded& di);
    // The notes of the bytes from..to-1 at the end of their line, behind the
    // offset mark where `offset` (tasm::OFFSET_MARK).
    void putNotes(std::size_t from, std::size_t to, bool offset = false) {
        if (offset || !notes_.marks.empty()) putMarkedNotes(from, to, offset);
    }
    // Whether a line has neither notes nor the offset mark to write: no
    // control file marks a byte.
    bool noNotes(bool offset) const { return !offset && notes_.marks.empty(); }
    // A data word at `off`: the relocation mark where it is relocated, then
    // its target's label where it is a program address, else a number.
    void putDataWord(std::size_t off);
    // Whether a data word starts at `off`: one that --infer found, or a word
    // of a words shape.
    bool wordStart(std::size_t off) const {
        return (text_.inf && dataWordAt(*text_.inf, off)) || notes_.has(off, annotations::WORD_START);
    }

    outBuffer& out_;
    textContext text_;
    bool labelAddresses_;
    const annotations& notes_;
    char buffer_[TEXT_CAPACITY];

private:
    void putMarkedNotes(std::size_t from, std::size_t to, bool offset);
};

// Default format: every instruction line shows its address and offset, and
// data bytes stand one a line with their values, followed by the instruction
// they would be.
class defaultWriter : public tasmLines {
public:
    static constexpr bool BYTEWISE_DATA = false;
    static constexpr std::size_t WORDS_PER_LINE = 1;
    defaultWriter(outBuffer& out, const textContext& text, bool labelAddresses, const annotations& notes);

    void instruction(const decoded& di, word addr);
    // A data word (count is 1), with its value and position, as a dump line.
    void dataWords(std::size_t off, std::size_t count, word addr);
    // The first `count` bytes of the would-be instruction `di`; its text
    // follows when all of its bytes are data.
    void data(const decoded& di, std::size_t count, word addr);

private:
    // The dump line of every byte value, spelled once per listing, a line
    // feed behind its `length` characters.
    struct dumpLine {
        char text[31];
        byte length;
    };
    std::array<dumpLine, 256> dumps_;

    // The comment with the address and offset of a line, written at `p`.
    static char* putPosition(char* p, word addr, std::size_t off);
    // The instruction line of `di`, with the notes of the bytes from..to-1
    // (behind the offset mark where `offset`).
    void instructionLine(const decoded& di, word addr, std::size_t from, std::size_t to, bool offset = false);
};

// Final format: instructions alone, data bytes as value lines of up to 16
// values, printable runs in quotes, so that the listing reassembles.
class finalWriter : public tasmLines {
public:
    static constexpr bool BYTEWISE_DATA = true;
    static constexpr std::size_t WORDS_PER_LINE = 8;
    using tasmLines::tasmLines;

    void originLine(word addr);
    void instruction(const decoded& di, word addr);
    // `count` adjacent data words on one `.DW` line.
    void dataWords(std::size_t off, std::size_t count, word addr);
    // One data byte at offset `off`; `labelled` when a label line (or a
    // comment, or a shape's edge) stands in front of it.
    void dataByte(std::size_t off, bool labelled);
    // A comment behind the last item: an open value line ends first.
    void closingComment(std::string_view text);

private:
    // The notes of a value line wait for its end.
    void keepNote(std::size_t off);
    void lineEnd(bool newline = true);

    unsigned values_ = 999;  // values on the current value line; above 15: start a new one
    bool quoted_ = false;    // a quoted run is open
    bool lineOpen_ = false;  // a value line is open (no line end written behind it yet)
    std::string lineNotes_;  // notes of the bytes on the open line
};

// The instruction lines, inline here: the listing walk writes one for every
// instruction, and a call each would cost more than the line.

// Room for an instruction line up to its notes: a tab, the text, the position.
inline constexpr std::size_t LINE_ROOM = TEXT_CAPACITY + 64;

inline char* defaultWriter::putPosition(char* p, word addr, std::size_t off) {
    std::memcpy(p, tasm::POSITION.data(), tasm::POSITION.size());
    char* const a = p + tasm::POSITION.size();
    p = putHex4(a, addr);
    std::memcpy(p, tasm::POSITION_OFFSET.data(), tasm::POSITION_OFFSET.size());
    p += tasm::POSITION_OFFSET.size();
    // Where the program starts at address 0, every offset is its address.
    if (off == addr) {
        std::memcpy(p, a, 4);
        return p + 4;
    }
    return putHex4(p, unsigned(off));
}

inline void defaultWriter::instructionLine(const decoded& di, word addr, std::size_t from, std::size_t to,
                                           bool offset) {
    char* p = out_.room(LINE_ROOM);
    *p++ = '\t';
    p = putPosition(putInstructionTextFast(p, text_, di), addr, di.offset);
    if (noNotes(offset)) {
        *p++ = '\n';
        out_.commit(p);
        return;
    }
    out_.commit(p);
    putNotes(from, to, offset);
    out_.put('\n');
}

inline void defaultWriter::instruction(const decoded& di, word addr) {
    instructionLine(di, addr, di.offset, di.offset + di.length, text_.relocation && offsetLabelOperand(text_, di));
}

inline void finalWriter::instruction(const decoded& di, word) {
    const bool offset = text_.relocation && offsetLabelOperand(text_, di);
    char* p = out_.room(LINE_ROOM);
    *p++ = '\t';
    p = putInstructionTextFast(p, text_, di);
    if (noNotes(offset)) {
        *p++ = '\n';
        out_.commit(p);
    } else {
        out_.commit(p);
        putNotes(di.offset, di.offset + di.length, offset);
        out_.put('\n');
    }
    // The next data byte starts a value line of its own.
    values_ = 999;
    quoted_ = false;
    lineOpen_ = false;
}

}  // namespace tolvane
