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

#include "decode.h"
#include "image.h"
#include "output.h"
#include "text.h"

namespace tolvane {

// The lines both formats write alike.
class tasmLines {
public:
    tasmLines(outBuffer& out, const textContext& text, bool labelAddresses)
        : out_(out), text_(text), labelAddresses_(labelAddresses) {}

    void begin(const std::string& headerName);
    void blankLine() { out_.put('\n'); }
    void originLine(word addr);
    void procSeparator();
    void labelLine(std::string_view name, word addr);
    void end();

protected:
    // The instruction text of `di`, a tab in front of it.
    void putInstruction(const decoded& di);
    // A relocated data word at `off`: the mark and its target's label.
    void putDataWord(std::size_t off);
    // Whether a relocated data word starts at `off` (--infer).
    bool wordStart(std::size_t off) const { return text_.inf && dataWordAt(*text_.inf, off); }

    outBuffer& out_;
    textContext text_;
    bool labelAddresses_;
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
    // A relocated data word (--infer), with its value and position.
    void dataWords(std::size_t off, std::size_t count, word addr);
    // The first `count` bytes of the would-be instruction `di`; its text
    // follows when all of its bytes are data.
    void data(const decoded& di, std::size_t count, word addr);

private:
    void positionComment(word addr, std::size_t off);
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
    // `count` adjacent relocated data words (--infer) on one `.DW` line.
    void dataWords(std::size_t off, std::size_t count, word addr);
    // One data byte at offset `off`; `labelled` when a label line stands in front of it.
    void dataByte(std::size_t off, bool labelled);

private:
    unsigned values_ = 999;  // values on the current value line; above 15: start a new one
    bool quoted_ = false;    // a quoted run is open
    bool lineOpen_ = false;  // a value line is open (no line end written behind it yet)
};

}  // namespace tolvane
