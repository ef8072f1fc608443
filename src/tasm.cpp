// The TASM dialect and the two listing formats.
#include "tasm.h"

#include <cstring>

#include "format.h"

namespace tolvane {

namespace {

bool printable(int c) { return c >= 0x20 && c <= 0x7E; }

const char* valueDirective(bool lowercase) { return lowercase ? ".db\t" : ".DB\t"; }

}  // namespace

char* tasm::putUnknownByte(char* p, byte value, bool lowercase) {
    const char* const start = p;
    std::memcpy(p, ".DB\t$", 5);
    p = putHex(p + 5, value, 2);
    std::memcpy(p, "\t;?Ins", 6);
    p += 6;
    if (lowercase)
        for (char* q = const_cast<char*>(start); q != p; ++q) *q = toLowerAscii(*q);
    return p;
}

char* tasm::openMacroCall(char* p, const char* macro) {
    const std::size_t n = std::strlen(macro);
    std::memcpy(p, macro, n);
    p += n;
    *p++ = '(';
    return p;
}

void tasmLines::begin(const std::string& headerName) {
    out_.put("#include \"");
    for (char ch : headerName) out_.put(text_.lowercase ? toLowerAscii(ch) : ch);
    out_.put("\"\n");
}

void tasmLines::originLine(word addr) {
    out_.put(text_.lowercase ? "\n.org $" : "\n.ORG $");
    out_.hexShort(addr);
    out_.put("\n\n");
}

void tasmLines::labelLine(std::string_view name, word addr) {
    out_.put(name);
    out_.put(':');
    if (labelAddresses_) {
        out_.put("\t\t\t\t; $");
        out_.hex(addr, 4);
    }
    out_.put('\n');
}

void tasmLines::end() { out_.put(text_.lowercase ? "\n\n.end\n" : "\n\n.END\n"); }

void tasmLines::putInstruction(const decoded& di) {
    out_.put('\t');
    const char* const e = putInstructionText(buffer_, text_, di);
    out_.put(std::string_view(buffer_, std::size_t(e - buffer_)));
}

void defaultWriter::positionComment(word addr, std::size_t off) {
    char comment[] = "\t\t\t; @ $AAAA / $OOOO";
    putHex(comment + 8, addr, 4);
    putHex(comment + 16, unsigned(off), 4);
    out_.put(std::string_view(comment, sizeof comment - 1));
}

void defaultWriter::instruction(const decoded& di, word addr) {
    putInstruction(di);
    positionComment(addr, di.offset);
    out_.put('\n');
}

void defaultWriter::data(const decoded& di, std::size_t count, word addr) {
    const programBytes program = text_.im.program();
    for (std::size_t k = 0; k < count; ++k) {
        const byte c = program.at(di.offset + k);
        out_.put(k ? "\n.DB " : ".DB ");
        out_.decimal3(c);
        out_.put("\t\t;=$");
        out_.hex(c, 2);
        if (printable(c)) {
            out_.put(" ='");
            out_.put(char(c));
            out_.put('\'');
        } else {
            out_.put('\t');
        }
    }
    if (count < di.length) {
        // Cut short by code or a label: the rest becomes the next items.
        out_.put('\n');
        return;
    }
    instruction(di, addr);
}

void finalWriter::originLine(word addr) {
    // An origin line inside an open value line restarts the value line
    // behind it, so that the listing stays valid source: an open run is
    // closed here and goes on in new quotes.
    if (lineOpen_) {
        if (quoted_) out_.put('"');
        values_ = 999;
        lineOpen_ = false;
    }
    tasmLines::originLine(addr);
}

void finalWriter::instruction(const decoded& di, word) {
    putInstruction(di);
    out_.put('\n');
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
        out_.put(valueDirective(lc));
        if (quoted_) {
            if (printable(c))
                out_.put('"');
            else
                quoted_ = false;
        }
        values_ = 0;
    }
    // Does c join a quoted run? A new run needs four printable data bytes.
    bool joins = false;
    if (printable(c)) {
        if (quoted_) {
            joins = true;
        } else if (long(off) < long(size) - 4) {
            joins = true;
            for (std::size_t k = 1; k <= 3 && joins; ++k) joins = !isCode(im, off + k) && printable(program.at(off + k));
        }
    }
    const bool lineEnds = isCode(im, off + 1) || kindAt(im, off + 1) != LABEL_NONE;
    if (joins) {
        // A character of a quoted run.
        if (!quoted_ && values_ != 0) {
            out_.put('\n');
            out_.put(valueDirective(lc));
            values_ = 0;
        }
        if (!quoted_) out_.put('"');
        quoted_ = true;
        if (c == '\'' || c == '"' || c == '\\') out_.put('\\');
        out_.put(char(c));
        ++values_;
        if (values_ == 16 || lineEnds) {
            out_.put("\"\n");
            lineOpen_ = false;
        } else {
            if (off + 1 == size) out_.put('"');
            lineOpen_ = true;
        }
    } else {
        // A number.
        if (quoted_) out_.put('"');
        if (values_ != 0) out_.put(',');
        quoted_ = false;
        out_.decimal(c);
        ++values_;
        if (values_ == 16 || lineEnds) {
            out_.put('\n');
            lineOpen_ = false;
        } else {
            lineOpen_ = true;
        }
    }
}

}  // namespace tolvane
