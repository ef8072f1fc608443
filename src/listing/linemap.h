// The listing's model of its lines, made by the same walk that writes it:
// for every line its kind, its address, the label it defines and the labels
// it uses (--map=FILE, and the page's view). The walk drives an observed
// writer: each call of the writer notes where its text begins, what kind of
// line it writes and at which address, and is forwarded to the format's own
// writer. Once the listing is written, its lines are read against those
// notes: each line has the kind and address of the call that wrote its first
// character. The default path of the listing never comes here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "listing/output.h"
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

// A call of the writer: where its text begins in the listing, the kind of
// the lines it begins and their address. Where `step` is given, the k-th
// line the call begins (from 0) is at the address of step[k] instead; behind
// the `steps` entries of `step` the addresses count on by one.
struct writerCall {
    std::size_t at;
    lineKind kind;
    bool hasAddress;
    word address;
    const label* step = nullptr;
    std::size_t steps = 0;
};

// The listing's text as it is written, kept whole.
class listingText : public std::streambuf {
public:
    std::string text;

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) text.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text.append(s, std::size_t(n));
        return n;
    }
};

// The observed form of writer W, whose buffer writes into `text`: each call
// noted, then forwarded.
template <class W>
class observedWriter : public W {
public:
    static constexpr bool BYTEWISE_DATA = W::BYTEWISE_DATA;
    static constexpr std::size_t WORDS_PER_LINE = W::WORDS_PER_LINE;
    using W::W;
    void observe(std::vector<writerCall>& calls, const listingText& text, const image& im) {
        calls_ = &calls;
        text_ = &text;
        im_ = &im;
    }

    void begin(const std::string& headerName) {
        note(lineKind::directive, false, 0);
        W::begin(headerName);
    }
    void blankLine() {
        note(lineKind::blank, false, 0);
        W::blankLine();
    }
    void originLine(word addr) {
        note(lineKind::directive, true, addr);
        W::originLine(addr);
    }
    void procSeparator() {
        note(lineKind::comment, false, 0);
        W::procSeparator();
    }
    void commentLine(std::string_view text) {
        note(lineKind::comment, false, 0);
        W::commentLine(text);
    }
    void labelLine(std::string_view name, word addr) {
        note(lineKind::label, true, addr);
        W::labelLine(name, addr);
    }
    template <class D>
    void instruction(const D& di, word addr) {
        note(lineKind::instruction, true, addr);
        W::instruction(di, addr);
    }
    void dataWords(std::size_t off, std::size_t count, word addr) {
        note(lineKind::data, true, addr);
        W::dataWords(off, count, addr);
    }
    // The default format writes a data item one byte a line: each line at
    // its own byte's address (a would-be instruction may run past the last
    // program byte: the addresses go on from there).
    template <class D>
    void data(const D& di, std::size_t count, word addr) {
        const std::size_t inside = std::min(count, im_->labels.size() - std::min(im_->labels.size(), di.offset));
        note(lineKind::data, true, addr, inside ? &im_->labels[di.offset] : nullptr, inside);
        W::data(di, count, addr);
    }
    void dataByte(std::size_t off, bool labelled) {
        note(lineKind::data, true, im_->labels[off].addr);
        W::dataByte(off, labelled);
    }
    void end() {
        note(lineKind::directive, false, 0);
        W::end();
    }

private:
    void note(lineKind kind, bool hasAddress, word addr, const label* step = nullptr, std::size_t steps = 0) {
        calls_->push_back({text_->text.size() + this->out_.pending(), kind, hasAddress, addr, step, steps});
    }

    std::vector<writerCall>* calls_ = nullptr;
    const listingText* text_ = nullptr;
    const image* im_ = nullptr;
};

// The lines of a listing `text` that the writer's `calls` (in order) wrote:
// each line the kind and address of the call that wrote its first character
// (a line alone with its line end is blank); a line that begins with ";" is
// a comment; a label line defines the name in front of its colon, an equate
// line its name; the uses are the names a line gives outside its comment and
// strings that some line defines.
std::vector<mappedLine> mapLines(std::string_view text, const std::vector<writerCall>& calls);

// The model as --map=FILE writes it: one line a listing line,
// "LINE KIND ADDRESS LABEL USES" (docs/listing.md).
std::string mapText(const std::vector<mappedLine>& lines);

// The name of a kind as the map writes it.
const char* kindName(lineKind k);

}  // namespace tolvane
