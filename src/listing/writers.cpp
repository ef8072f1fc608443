// The two listing formats.
#include "listing/writers.h"

#include <cstring>

#include "base/format.h"
#include "listing/tasm.h"

namespace tolvane {

void tasmLines::begin(const std::string& headerName) {
    out_.put(tasm::INCLUDE_OPEN);
    for (char ch : headerName) out_.put(text_.lowercase ? toLowerAscii(ch) : ch);
    out_.put(tasm::INCLUDE_CLOSE);
    // The addresses a control file names, defined where the header's symbols are.
    for (const auto& [value, name] : notes_.equates) {
        out_.put(name);
        out_.put(tasm::equateOpen(text_.lowercase));
        out_.hex(value, 4);
        out_.put('\n');
    }
}

void tasmLines::originLine(word addr) {
    out_.put(tasm::originOpen(text_.lowercase));
    out_.hexShort(addr);
    out_.put(tasm::ORIGIN_CLOSE);
}

void tasmLines::procSeparator() { out_.put(tasm::PROC_SEPARATOR); }

void tasmLines::labelLine(std::string_view name, word addr) {
    out_.put(name);
    out_.put(tasm::LABEL_END);
    if (labelAddresses_) {
        out_.put(tasm::LABEL_ADDRESS);
        out_.hex(addr, 4);
    }
    out_.put('\n');
}

void tasmLines::closingComment(std::string_view text) {
    out_.put(tasm::COMMENT_LINE);
    out_.put(text);
}

void tasmLines::commentLine(std::string_view text) {
    out_.put(text.empty() ? tasm::EMPTY_COMMENT_LINE : tasm::COMMENT_LINE);
    out_.put(text);
    out_.put('\n');
}

void tasmLines::putMarkedNotes(std::size_t from, std::size_t to, bool offset) {
    if (offset) {
        out_.put(tasm::NOTE);
        out_.put(tasm::OFFSET_MARK);
    }
    if (notes_.marks.empty()) return;
    bool first = !offset;
    for (std::size_t o = from; o < to; ++o)
        if (const std::string* n = notes_.noteAt(o)) {
            out_.put(first ? tasm::NOTE : tasm::NOTE_NEXT);
            out_.put(*n);
            first = false;
        }
}

void tasmLines::end() { out_.put(tasm::endLines(text_.lowercase)); }

void tasmLines::putInstruction(const decoded& di) {
    char* p = out_.room(TEXT_CAPACITY + 1);
    *p++ = '\t';
    out_.commit(putInstructionText(p, text_, di));
}

void tasmLines::putDataWord(std::size_t off) {
    const image& im = text_.im;
    // A word that --infer found is a program address (relocated) or offset
    // (not); a word of a words shape is one where its mark says so. What a
    // control file says the word is wins; a number keeps the relocation mark
    // of a relocated word.
    const std::uint8_t form = notes_.wordFormAt(off);
    const bool number = form == annotations::WORD_NUMBER;
    const bool inferred = text_.inf && dataWordAt(*text_.inf, off);
    const bool address = !number && (inferred || notes_.has(off, annotations::WORD_ADDRESS));
    if ((address || number) && isRelocated(im, off)) out_.put(tasm::RELOCATED);
    const word value = im.program().wordAt(off);
    const char* const e = number    ? putHexNumber(buffer_, value)
                          : address ? putWordText(buffer_, text_, value)
                                    : putNumberText(buffer_, text_, value);
    out_.put(std::string_view(buffer_, std::size_t(e - buffer_)));
}

defaultWriter::defaultWriter(outBuffer& out, const textContext& text, bool labelAddresses, const annotations& notes)
    : tasmLines(out, text, labelAddresses, notes) {
    for (unsigned c = 0; c < 256; ++c) {
        dumpLine& l = dumps_[c];
        char* p = l.text;
        auto put = [&p](std::string_view s) {
            std::memcpy(p, s.data(), s.size());
            p += s.size();
        };
        put(tasm::DUMP_BYTE);
        *p++ = char('0' + c / 100);
        *p++ = char('0' + c / 10 % 10);
        *p++ = char('0' + c % 10);
        put(tasm::DUMP_HEX);
        p = putHex2(p, c);
        if (isPrintable(int(c))) {
            put(tasm::DUMP_CHAR_OPEN);
            *p++ = char(c);
            *p++ = tasm::DUMP_CHAR_CLOSE;
        } else {
            *p++ = tasm::DUMP_NO_CHAR;
        }
        l.length = byte(p - l.text);
        *p = '\n';
    }
}

void defaultWriter::dataWords(std::size_t off, std::size_t, word addr) {
    out_.put(tasm::DUMP_WORD);
    putDataWord(off);
    out_.put(tasm::DUMP_WORD_HEX);
    out_.hex(text_.im.program().wordAt(off), 4);
    out_.commit(putPosition(out_.room(64), addr, off));
    putNotes(off, off + 2, offsetLabelWord(text_, off));
    out_.put('\n');
}

void defaultWriter::data(const decoded& di, std::size_t count, word addr) {
    const programBytes program = text_.im.program();
    const bool plain = noNotes(false);
    for (std::size_t k = 0; k < count; ++k) {
        if (k) {
            putNotes(di.offset + k - 1, di.offset + k);
            out_.put('\n');
        }
        // The whole dump line in one copy; its line feed goes along where no
        // note can follow and another byte does.
        const dumpLine& l = dumps_[program.at(di.offset + k)];
        char* p = out_.room(sizeof l.text);
        std::memcpy(p, l.text, sizeof l.text);
        if (plain && k + 1 < count) {
            out_.commit(p + l.length + 1);
            for (++k; k + 1 < count; ++k) {
                const dumpLine& m = dumps_[program.at(di.offset + k)];
                p = out_.room(sizeof m.text);
                std::memcpy(p, m.text, sizeof m.text);
                out_.commit(p + m.length + 1);
            }
            const dumpLine& m = dumps_[program.at(di.offset + k)];
            p = out_.room(sizeof m.text);
            std::memcpy(p, m.text, sizeof m.text);
            out_.commit(p + m.length);
            break;
        }
        out_.commit(p + l.length);
    }
    if (count < di.length) {
        // Cut short by code or a label: the rest becomes the next items.
        putNotes(di.offset + count - 1, di.offset + count);
        out_.put('\n');
        return;
    }
    instructionLine(di, addr, di.offset + count - 1, di.offset + count);
}

void finalWriter::originLine(word addr) {
    // An origin line inside an open value line restarts the value line
    // behind it, so that the listing stays valid source: an open run is
    // closed here and goes on in new quotes.
    if (lineOpen_) {
        if (quoted_) out_.put(tasm::QUOTE);
        lineEnd(false);
        values_ = 999;
        lineOpen_ = false;
    }
    tasmLines::originLine(addr);
}

void finalWriter::closingComment(std::string_view text) {
    if (lineOpen_) {
        if (quoted_) out_.put(tasm::QUOTE);
        lineEnd();
        values_ = 999;
        quoted_ = false;
        lineOpen_ = false;
    }
    tasmLines::closingComment(text);
}

void finalWriter::keepNote(std::size_t off) {
    if (const std::string* n = notes_.noteAt(off)) {
        lineNotes_ += lineNotes_.empty() ? tasm::NOTE : tasm::NOTE_NEXT;
        lineNotes_ += *n;
    }
}

void finalWriter::lineEnd(bool newline) {
    if (!lineNotes_.empty()) {
        out_.put(lineNotes_);
        lineNotes_.clear();
    }
    if (newline) out_.put('\n');
}

void finalWriter::dataWords(std::size_t off, std::size_t count, word) {
    if (lineOpen_) {
        // A value line of single bytes ends in front of the words.
        if (quoted_) out_.put(tasm::QUOTE);
        lineEnd();
    }
    out_.put(tasm::wordDirective(text_.lowercase));
    // The offset mark comes first among the line's notes.
    for (std::size_t k = 0; k < count; ++k)
        if (offsetLabelWord(text_, off + 2 * k)) {
            lineNotes_ += tasm::NOTE;
            lineNotes_ += tasm::OFFSET_MARK;
            break;
        }
    for (std::size_t k = 0; k < count; ++k) {
        if (k) out_.put(tasm::VALUE_SEPARATOR);
        putDataWord(off + 2 * k);
        keepNote(off + 2 * k);
        keepNote(off + 2 * k + 1);
    }
    lineEnd();
    // The next data byte starts a value line of its own.
    values_ = 999;
    quoted_ = false;
    lineOpen_ = false;
}

void finalWriter::dataByte(std::size_t off, bool labelled) {
    const image& im = text_.im;
    const programBytes program = im.program();
    const std::size_t size = im.programSize;
    const bool lc = text_.lowercase;
    const byte c = program.at(off);
    // A new value line at a label or behind a full line; an open run goes on
    // in quotes on the new line if it can.
    if (labelled) quoted_ = false;
    if (values_ > 15 || labelled) {
        out_.put(tasm::valueDirective(lc));
        if (quoted_) {
            if (isPrintable(c))
                out_.put(tasm::QUOTE);
            else
                quoted_ = false;
        }
        values_ = 0;
    }
    // Does c join a quoted run? A new run needs four printable data bytes. A
    // text shape is a string wherever its bytes are printable; the other
    // shapes are numbers.
    bool joins = false;
    if (const std::uint8_t shape = notes_.at(off) & annotations::SHAPES) {
        joins = shape == annotations::SHAPE_TEXT && isPrintable(c);
    } else if (isPrintable(c)) {
        if (quoted_) {
            joins = true;
        } else if (long(off) < long(size) - 4) {
            joins = true;
            for (std::size_t k = 1; k <= 3 && joins; ++k)
                joins = !isCode(im, off + k) && !wordStart(off + k) && isPrintable(program.at(off + k));
        }
    }
    // A line that ends here ends for good: what follows is code, a label or a
    // word, or under a shape that writes the bytes of a word (the listing
    // walk decides) another value line.
    const bool lineEnds = isCode(im, off + 1) || kindAt(im, off + 1) != LABEL_NONE || wordStart(off + 1) ||
                          (off + 1 < size && notes_.breaksBefore(off + 1));
    keepNote(off);
    if (joins) {
        // A character of a quoted run.
        if (!quoted_ && values_ != 0) {
            out_.put('\n');
            out_.put(tasm::valueDirective(lc));
            values_ = 0;
        }
        if (!quoted_) out_.put(tasm::QUOTE);
        quoted_ = true;
        if (tasm::needsEscape(c)) out_.put(tasm::ESCAPE);
        out_.put(char(c));
        ++values_;
        if (values_ == 16 || lineEnds) {
            out_.put(tasm::QUOTE);
            lineEnd();
            lineOpen_ = false;
            if (lineEnds) values_ = 999;
        } else {
            if (off + 1 == size) {
                out_.put(tasm::QUOTE);
                lineEnd(false);
            }
            lineOpen_ = true;
        }
    } else {
        // A number.
        if (quoted_) out_.put(tasm::QUOTE);
        if (values_ != 0) out_.put(tasm::VALUE_SEPARATOR);
        quoted_ = false;
        out_.decimal(c);
        ++values_;
        if (values_ == 16 || lineEnds) {
            lineEnd();
            lineOpen_ = false;
            if (lineEnds) values_ = 999;
        } else {
            if (off + 1 == size) lineEnd(false);
            lineOpen_ = true;
        }
    }
}


}  // namespace tolvane
