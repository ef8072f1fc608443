// Listing writer and final-format data lines.
#include "listing.h"

#include "decode.h"
#include "image.h"
#include "infer.h"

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

    listing(disassembly& dis, writer& w) : d(dis), im(dis.img), out(w) {}

    std::size_t size() const { return im.programSize; }
    bool hasLabel(std::size_t off) const { return kindAt(im, off) != LABEL_NONE; }
    const char* directive() const { return d.opt.lowercase ? ".db\t" : ".DB\t"; }

    // Behind the instruction text: the position comment in the default format.
    void instructionTail(std::string_view text, std::size_t a) {
        out.put('\t');
        out.put(text);
        if (!d.opt.final) {
            out.put("\t\t\t; @ $");
            out.hex(im.labels[a].addr, 4);
            out.put(" / $");
            out.hex(unsigned(a), 4);
        }
        out.put('\n');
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
                dataWordAt(d, off))
                break;
            out.put("\n.DB ");
        }
        if (off < d.address) {
            // Early stop: the rest becomes the next items.
            out.put('\n');
            d.address = std::uint32_t(off);
            im.src.seek(im.header85s + off);
            return;
        }
        instructionTail(text, a);
    }

    // Final format: one data byte as a value of a value line.
    void value(std::size_t a) {
        const byte c = im.src.getFF();
        const bool labelled = hasLabel(a);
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
        if (printable(c)) {
            if (mode) {
                joins = true;
            } else if (long(a) < long(size()) - 4) {
                joins = true;
                for (std::size_t k = 1; k <= 3 && joins; ++k)
                    joins = !isCode(im, a + k) && !dataWordAt(d, a + k) && printable(im.src.at(im.header85s + a + k));
            }
        }
        const bool lineEnds = isCode(im, a + 1) || hasLabel(a + 1) || dataWordAt(d, a + 1);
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
            if (fcnt == 16 || lineEnds) {
                out.put("\"\n");
                lineOpen = false;
            } else {
                if (a + 1 == size()) out.put('"');
                lineOpen = true;
            }
        } else {
            // 7: a number.
            if (mode) out.put('"');
            if (fcnt != 0) out.put(',');
            mode = false;
            out.decimal(c);
            ++fcnt;
            if (fcnt == 16 || lineEnds) {
                out.put('\n');
                lineOpen = false;
            } else {
                lineOpen = true;
            }
        }
        // 8: on to the next byte.
        d.address = std::uint32_t(a + 1);
        im.src.seek(im.header85s + a + 1);
    }

    // A relocated data word, written with its target's label and the
    // relocation mark: one word per line with its value and position in the
    // default format; in the final format the following unlabelled words join
    // the line, up to eight.
    void dataWords(std::size_t a) {
        flip = false;
        mode = false;
        fcnt = 999;
        lineOpen = false;
        auto wordAt = [this](std::size_t p) {
            return word(im.src.at(im.header85s + p) | (im.src.at(im.header85s + p + 1) << 8));
        };
        std::size_t p = a;
        if (!d.opt.final) {
            const word w = wordAt(p);
            out.put(".DW &");
            out.put(decodeWord(d, w));
            out.put("\t\t;=$");
            out.hex(w, 4);
            out.put("\t\t\t; @ $");
            out.hex(im.labels[p].addr, 4);
            out.put(" / $");
            out.hex(unsigned(p), 4);
            out.put('\n');
            p += 2;
        } else {
            out.put(d.opt.lowercase ? ".dw\t" : ".DW\t");
            for (int count = 0;;) {
                if (count) out.put(',');
                out.put('&');
                out.put(decodeWord(d, wordAt(p)));
                p += 2;
                if (++count == 8 || !dataWordAt(d, p) || hasLabel(p) ||
                    unsigned(im.labels[p].addr) != unsigned(im.labels[p - 1].addr) + 1)
                    break;
            }
            out.put('\n');
        }
        d.address = std::uint32_t(p);
        im.src.seek(im.header85s + p);
    }

    void originLine(word addr) {
        // An origin line inside an open value line restarts the value line
        // behind it, so that the listing stays valid source: an open run is
        // closed here and goes on in new quotes.
        if (lineOpen) {
            if (mode) out.put('"');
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
            // 3: blank line.
            if (t == LABEL_PROC || t == LABEL_MAIN || (code && !flip) || (!code && (t != LABEL_NONE || flip)))
                out.put('\n');
            // 4: origin line where the address sequence breaks.
            if (a == 0 || unsigned(l.addr) != unsigned(im.labels[a - 1].addr) + 1) originLine(l.addr);
            // 5-6: procedure separator and label line.
            if (t == LABEL_PROC) out.put(";******\n");
            if (t != LABEL_NONE) {
                out.put(labelName(im, a));
                out.put(':');
                if (d.opt.labeladdr) {
                    out.put("\t\t\t\t; $");
                    out.hex(l.addr, 4);
                }
                out.put('\n');
            }
            // 7-10: the item.
            if (!code && dataWordAt(d, a)) {
                dataWords(a);
                continue;
            }
            if (d.opt.final && !code) {
                value(a);
                continue;
            }
            const std::string_view text = decodeInstr(d);
            lineOpen = false;
            if (code) {
                flip = true;
                instructionTail(text, a);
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
