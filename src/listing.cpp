// Listing writer and final-format data lines.
#include "listing.h"

#include "annotate.h"
#include "decode.h"
#include "image.h"

namespace tolvane {

namespace {

bool printable(int c) { return c >= 0x20 && c <= 0x7E; }

// State of one listing.
struct listing {
    disassembly& d;
    image& im;
    writer& out;
    bool flip = false;     // the last item was an instruction line of code
    unsigned fcnt = 999;   // values on the current value line
    bool mode = false;     // a quoted run is open
    bool lineOpen = false; // a value line is open (no line end written behind it yet)
    bool wordLineOpen = false;  // a line of data words is open
    unsigned wcnt = 0;          // words on the current line of data words
    std::string lineNotes;      // notes of the bytes on the open value line, written at its end
    const annotations& ann;

    listing(disassembly& dis, writer& w) : d(dis), im(dis.img), out(w), ann(dis.ann) {}

    std::size_t size() const { return im.programSize; }
    bool hasLabel(std::size_t off) const { return kindAt(im, off) != LABEL_NONE; }
    const char* directive() const { return d.opt.lowercase ? ".db\t" : ".DB\t"; }

    // The notes of the bytes from..to-1 at the end of their line.
    void notes(std::size_t from, std::size_t to) {
        if (ann.marks.empty()) return;
        bool first = true;
        for (std::size_t o = from; o < to; ++o)
            if (const std::string* n = ann.noteAt(o)) {
                out.put(first ? "\t; " : "; ");
                out.put(*n);
                first = false;
            }
    }

    // A value line holds several bytes: their notes wait for its end.
    void keepNote(std::size_t a) {
        if (const std::string* n = ann.noteAt(a)) {
            lineNotes += lineNotes.empty() ? "\t; " : "; ";
            lineNotes += *n;
        }
    }
    void lineEnd(bool newline = true) {
        if (!lineNotes.empty()) {
            out.put(lineNotes);
            lineNotes.clear();
        }
        if (newline) out.put('\n');
    }

    // The comment lines of the bytes from..to-1, above their item.
    void comments(std::size_t from, std::size_t to) {
        if (ann.comments.empty()) return;
        for (std::size_t o = from; o < to; ++o) {
            if (!ann.has(o, annotations::COMMENT)) continue;
            const auto [b, e] = annotations::of(ann.comments, o);
            for (auto it = b; it != e; ++it) {
                out.put(it->second.empty() ? ";" : "; ");
                out.put(it->second);
                out.put('\n');
            }
        }
    }

    // Position comment of offset a in the default format.
    void position(std::size_t a) {
        out.put("\t\t\t; @ $");
        out.hex(im.labels[a].addr, 4);
        out.put(" / $");
        out.hex(unsigned(a), 4);
    }

    // Behind the instruction text: the position comment in the default
    // format, and the notes of the bytes noteFrom..noteTo-1.
    void instructionTail(std::string_view text, std::size_t a, std::size_t noteFrom, std::size_t noteTo) {
        out.put('\t');
        out.put(text);
        if (!d.opt.final) position(a);
        notes(noteFrom, noteTo);
        out.put('\n');
    }

    bool isWordItem(std::size_t a) const { return formsWord(d, a); }

    // The value of the data word at a: the label of the address it holds
    // (marked "&" where it is relocated), or hexadecimal.
    void wordValue(std::size_t a) {
        const word value = word(im.src.at(im.header85s + a) | (im.src.at(im.header85s + a + 1) << 8));
        if (wordIsAddress(d, a)) {
            if (d.opt.reloc) out.put('&');
            if (const label* l = findLabel(im, value); l && l->type != LABEL_NONE) {
                out.put(std::string_view(im.names.data() + l->name));
                return;
            }
        }
        out.put('$');
        out.hex(value, 4);
    }

    // A word of a words shape: in the final format up to eight on a line, in
    // the default format one a line with its position comment.
    void dataWord(std::size_t a) {
        const char* dw = d.opt.lowercase ? ".dw\t" : ".DW\t";
        flip = false;
        if (!d.opt.final) {
            out.put(dw);
            wordValue(a);
            position(a);
            notes(a, a + 2);
            out.put('\n');
        } else {
            if (lineOpen) {
                // A value line of single bytes ends in front of the word.
                if (mode) out.put('"');
                lineEnd();
                lineOpen = false;
            }
            mode = false;
            fcnt = 999;
            if (!wordLineOpen || hasLabel(a)) {
                out.put(dw);
                wcnt = 0;
            } else {
                out.put(',');
            }
            wordValue(a);
            ++wcnt;
            const std::size_t next = a + 2;
            wordLineOpen = wcnt < 8 && next < size() && isWordItem(next) && !hasLabel(next) &&
                           !ann.breaksBefore(next) &&
                           unsigned(im.labels[next].addr) == unsigned(im.labels[a + 1].addr) + 1;
            keepNote(a);
            keepNote(a + 1);
            if (!wordLineOpen) lineEnd(next < size());
        }
        d.address = std::uint32_t(a + 2);
        im.src.seek(im.header85s + a + 2);
    }

    // Default format: the bytes of the would-be instruction at a, one dump
    // line each, then its text, unless code or a label comes first.
    void dump(std::string_view text, std::size_t a) {
        flip = false;
        im.src.seek(im.header85s + a);
        out.put(".DB ");
        std::size_t off = a;
        for (;;) {
            const byte c = im.src.getFF();
            out.decimal3(c);
            out.put("\t\t;=$");
            out.hex(c, 2);
            if (printable(c)) {
                out.put(" ='");
                out.put(char(c));
                out.put('\'');
            } else {
                out.put('\t');
            }
            ++off;
            if (off >= d.address || isCode(im, off) || (hasLabel(off) && !im.labels[off].dist) ||
                ann.breaksBefore(off) || ann.has(off, annotations::WORD_START))
                break;
            notes(off - 1, off);
            out.put("\n.DB ");
        }
        if (off < d.address) {
            // Early stop: the rest becomes the next items.
            notes(off - 1, off);
            out.put('\n');
            d.address = std::uint32_t(off);
            im.src.seek(im.header85s + off);
            return;
        }
        instructionTail(text, a, off - 1, off);
    }

    // Final format: one data byte as a value of a value line.
    void value(std::size_t a) {
        const byte c = im.src.getFF();
        const bool labelled = hasLabel(a) || ann.breaksBefore(a);
        // 2-4: a new value line after code, at a label, or behind a full line.
        if (flip || labelled) mode = false;
        if (flip || fcnt > 15 || labelled) {
            out.put(directive());
            if (mode) {
                if (printable(c))
                    out.put('"');
                else
                    mode = false;
            }
            fcnt = 0;
        }
        flip = false;
        // 5: does c join a quoted run? A new run needs four printable data bytes.
        bool joins = false;
        const std::uint8_t shape = ann.at(a) & annotations::SHAPES;
        if (shape) {
            // A text shape is a string wherever its bytes are printable; the
            // other shapes are numbers.
            joins = shape == annotations::SHAPE_TEXT && printable(c);
        } else if (printable(c)) {
            if (mode) {
                joins = true;
            } else if (long(a) < long(size()) - 4) {
                joins = true;
                for (std::size_t k = 1; k <= 3 && joins; ++k)
                    joins = !isCode(im, a + k) && printable(im.src.at(im.header85s + a + k));
            }
        }
        const bool lineEnds = isCode(im, a + 1) || hasLabel(a + 1) ||
                              (a + 1 < size() && (ann.breaksBefore(a + 1) || ann.has(a + 1, annotations::WORD_START)));
        if (joins) {
            // 6: a character of a quoted run.
            if (!mode && fcnt != 0) {
                out.put('\n');
                out.put(directive());
                fcnt = 0;
            }
            if (!mode) out.put('"');
            mode = true;
            if (c == '\'' || c == '"' || c == '\\') out.put('\\');
            out.put(char(c));
            ++fcnt;
            keepNote(a);
            if (fcnt == 16 || lineEnds) {
                out.put('"');
                lineEnd();
                lineOpen = false;
            } else {
                if (a + 1 == size()) {
                    out.put('"');
                    lineEnd(false);
                }
                lineOpen = true;
            }
        } else {
            // 7: a number.
            if (mode) out.put('"');
            if (fcnt != 0) out.put(',');
            mode = false;
            out.decimal(c);
            ++fcnt;
            keepNote(a);
            if (fcnt == 16 || lineEnds) {
                lineEnd();
                lineOpen = false;
            } else {
                if (a + 1 == size()) lineEnd(false);
                lineOpen = true;
            }
        }
        // 8: on to the next byte.
        d.address = std::uint32_t(a + 1);
        im.src.seek(im.header85s + a + 1);
    }

    void originLine(word addr) {
        // An origin line inside an open value line restarts the value line
        // behind it, so that the listing stays valid source: an open run is
        // closed here and goes on in new quotes.
        if (lineOpen) {
            if (mode) out.put('"');
            lineEnd(false);
            fcnt = 999;
            lineOpen = false;
        }
        out.put(d.opt.lowercase ? "\n.org $" : "\n.ORG $");
        out.hexShort(addr);
        out.put("\n\n");
    }

    void run() {
        // 1-2: start values and the include line.
        im.src.seek(im.header85s);
        out.put("#include \"");
        for (char ch : d.opt.hfile) out.put(d.opt.lowercase ? toLowerAscii(ch) : ch);
        out.put("\"\n");
        d.address = 0;
        while (d.address < size()) {
            const std::size_t a = d.address;
            const label& l = im.labels[a];
            const byte t = l.type;
            const bool code = im.blocks[a] != 0;
            // A word of a words shape, or the text of a code item or of the
            // default format's would-be instruction; a code item's extent is
            // known before its comments are written.
            const bool isWord = !code && isWordItem(a);
            std::string_view text;
            if (!isWord && (code || !d.opt.final)) text = decodeInstr(d);
            const std::size_t end = code ? std::size_t(d.address) : a + 1;
            // 3: blank line.
            if (t == LABEL_PROC || t == LABEL_MAIN || (code && !flip) || (!code && (t != LABEL_NONE || flip)))
                out.put('\n');
            // 4: origin line where the address sequence breaks.
            if (a == 0 || unsigned(l.addr) != unsigned(im.labels[a - 1].addr) + 1) originLine(l.addr);
            // 5-6: procedure separator and label line.
            if (t == LABEL_PROC) out.put(";******\n");
            comments(a, end);
            if (t != LABEL_NONE) {
                if (const std::string* x = ann.xrefAt(a)) {
                    out.put("; ");
                    out.put(*x);
                    out.put('\n');
                }
                out.put(labelName(im, a));
                out.put(':');
                if (d.opt.labeladdr) {
                    out.put("\t\t\t\t; $");
                    out.hex(l.addr, 4);
                }
                out.put('\n');
            }
            // 7-10: the item.
            if (isWord) {
                dataWord(a);
                continue;
            }
            wordLineOpen = false;
            if (d.opt.final && !code) {
                value(a);
                continue;
            }
            lineOpen = false;
            if (code) {
                flip = true;
                instructionTail(text, a, a, end);
            } else {
                dump(text, a);
            }
        }
        // 11: closing text.
        out.put(d.opt.lowercase ? "\n\n.end\n" : "\n\n.END\n");
    }
};

}  // namespace

void writer::decimal(unsigned v) {
    if (10 > CAPACITY - n_) flush();
    n_ = std::size_t(putDecimal(buf_ + n_, v) - buf_);
}

void writer::decimal3(unsigned v) {
    if (v >= 1000) {
        decimal(v);
        return;
    }
    if (3 > CAPACITY - n_) flush();
    char* p = buf_ + n_;
    p[0] = char('0' + v / 100);
    p[1] = char('0' + v / 10 % 10);
    p[2] = char('0' + v % 10);
    n_ += 3;
}

void writer::hex(unsigned v, int digits) {
    if (std::size_t(digits) > CAPACITY - n_) flush();
    n_ = std::size_t(putHex(buf_ + n_, v, digits) - buf_);
}

void writer::hexShort(unsigned v) {
    int digits = 1;
    while (digits < 8 && (v >> (4 * digits))) ++digits;
    hex(v, digits);
}

void writer::flush() {
    if (n_) os_.write(buf_, std::streamsize(n_));
    n_ = 0;
}

void phase4(disassembly& d, writer& out) {
    listing l(d, out);
    l.run();
}

}  // namespace tolvane
