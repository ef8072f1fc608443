// The listing's model of its lines, made by the same walk that writes it:
// for every line its kind, its address, the label it defines and the labels
// it uses (--map=FILE, and the page's view). The walk drives an observed
// writer: each call of the writer is forwarded to the format's own writer,
// whose text then goes through a line counter that gives each new line the
// kind and address of the call that began it. The default path of the
// listing never comes here.
#pragma once

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "program/image.h"

namespace tolvane {

// What a line of the listing is. A directive is an include, equate, origin or
// end line; a label line defines a label of the program; a data line holds
// data bytes or words; a comment line is one of its own, above an item.
enum class lineKind : std::uint8_t { blank, comment, directive, label, instruction, data };

struct mappedLine {
    lineKind kind = lineKind::blank;
    bool hasAddress = false;        // label, instruction, data and origin lines
    word address = 0;               // the line's place in the program; an origin's address
    std::string defines;            // the label (or equate) this line defines, or ""
    std::vector<std::string> uses;  // the labels and equates the line names outside comments and strings
};

// Counts the listing's lines as its text goes through to `os`, and gives
// each line the kind and address of the writer's call that began it.
class lineCounter : public std::streambuf {
public:
    explicit lineCounter(std::ostream& os) : os_(os) {}

    // The next text comes from a call of this kind at this address. Where
    // `step` is given, the k-th line the call begins (from 0) is at the
    // address of step[k] instead, up to `steps` lines.
    void call(lineKind kind, bool hasAddress, word address, std::string_view defines = {},
              const label* step = nullptr, std::size_t steps = 0) {
        kind_ = kind;
        hasAddress_ = hasAddress;
        address_ = address;
        defines_ = defines;
        step_ = step;
        steps_ = steps;
        begun_ = 0;
    }
    // Ends a line left open at the end, keeps only the uses that name a
    // definition of the listing, and hands the lines over.
    std::vector<mappedLine> finish();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    void put(char c);
    void endLine();

    std::ostream& os_;
    std::vector<mappedLine> lines_;
    std::string text_;  // the open line
    bool open_ = false;
    lineKind kind_ = lineKind::directive;
    bool hasAddress_ = false;
    word address_ = 0;
    std::string defines_;
    const label* step_ = nullptr;
    std::size_t steps_ = 0;
    std::size_t begun_ = 0;  // lines the current call began
};

// The observed form of writer W: each call noted, forwarded, and its text
// flushed through the line counter (which the writer's buffer writes to).
template <class W>
class observedWriter : public W {
public:
    static constexpr bool BYTEWISE_DATA = W::BYTEWISE_DATA;
    static constexpr std::size_t WORDS_PER_LINE = W::WORDS_PER_LINE;
    using W::W;
    void observe(lineCounter& lines, const image& im) {
        lines_ = &lines;
        im_ = &im;
    }

    void begin(const std::string& headerName) { note(lineKind::directive, false, 0, [&] { W::begin(headerName); }); }
    void blankLine() { note(lineKind::blank, false, 0, [&] { W::blankLine(); }); }
    void originLine(word addr) { note(lineKind::directive, true, addr, [&] { W::originLine(addr); }); }
    void procSeparator() { note(lineKind::comment, false, 0, [&] { W::procSeparator(); }); }
    void commentLine(std::string_view text) { note(lineKind::comment, false, 0, [&] { W::commentLine(text); }); }
    void labelLine(std::string_view name, word addr) {
        note(lineKind::label, true, addr, [&] { W::labelLine(name, addr); }, name);
    }
    template <class D>
    void instruction(const D& di, word addr) {
        note(lineKind::instruction, true, addr, [&] { W::instruction(di, addr); });
    }
    void dataWords(std::size_t off, std::size_t count, word addr) {
        note(lineKind::data, true, addr, [&] { W::dataWords(off, count, addr); });
    }
    // The default format writes a data item one byte a line: each line at
    // its own byte's address.
    template <class D>
    void data(const D& di, std::size_t count, word addr) {
        note(lineKind::data, true, addr, [&] { W::data(di, count, addr); }, {}, &im_->labels[di.offset], count);
    }
    void dataByte(std::size_t off, bool labelled) {
        note(lineKind::data, true, im_->labels[off].addr, [&] { W::dataByte(off, labelled); });
    }
    void end() { note(lineKind::directive, false, 0, [&] { W::end(); }); }

private:
    template <class F>
    void note(lineKind kind, bool hasAddress, word addr, F&& forward, std::string_view defines = {},
              const label* step = nullptr, std::size_t steps = 0) {
        // text still in the buffer belongs to the calls before
        this->out_.flush();
        lines_->call(kind, hasAddress, addr, defines, step, steps);
        forward();
        this->out_.flush();
    }

    lineCounter* lines_ = nullptr;
    const image* im_ = nullptr;
};

// The model as --map=FILE writes it: one line a listing line,
// "LINE KIND ADDRESS LABEL USES" (docs/listing.md).
std::string mapText(const std::vector<mappedLine>& lines);

// The name of a kind as the map writes it.
const char* kindName(lineKind k);

}  // namespace tolvane
