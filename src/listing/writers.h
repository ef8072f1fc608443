// The two listing formats, side by side: the writers that the listing walk
// drives, one for the default format and one for the final format. They spell
// every line through the TASM dialect (tasm.h).
//
// A writer takes the listing walk's calls in order: begin, then per offset
// blankLine/originLine/procSeparator/labelLine as needed and one item
// (instruction, or data), then end. A new output format is a new writer with
// the same calls.
#pragma once

#include <string>
#include <string_view>

#include "disassembly/annotations.h"
#include "instructions/decode.h"
#include "program/image.h"
#include "listing/output.h"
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
    void putNotes(std::size_t from, std::size_t to, bool offset = false);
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
};

// Default format: every instruction line shows its address and offset, and
// data bytes stand one a line with their values, followed by the instruction
// they would be.
class defaultWriter : public tasmLines {
public:
    static constexpr bool BYTEWISE_DATA = false;
    static constexpr std::size_t WORDS_PER_LINE = 1;
    using tasmLines::tasmLines;

    void instruction(const decoded& di, word addr);
    // A data word (count is 1), with its value and position, as a dump line.
    void dataWords(std::size_t off, std::size_t count, word addr);
    // The first `count` bytes of the would-be instruction `di`; its text
    // follows when all of its bytes are data.
    void data(const decoded& di, std::size_t count, word addr);

private:
    void positionComment(word addr, std::size_t off);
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

}  // namespace tolvane
