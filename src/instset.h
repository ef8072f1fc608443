// Instruction knowledge: the TASM instruction table file and the matching of
// program bytes against its lines.
#pragma once

#include <istream>

#include "tolvane.h"

namespace tolvane {

// Reads a text file the way a text stream read through an 80-character buffer
// does: a CR LF pair becomes one line feed, and each read returns at most 79
// characters, ending behind a line feed. The rest of a longer line comes back
// by the next read. A NUL byte ends the text of a read, as it does a C string.
// A reader that is `capped` stops after 16 MiB: that is for sources that are
// no regular file (a pipe, a device that never ends), which must not hold the
// run; a regular file is read to its end, however large.
class lineReader {
public:
    explicit lineReader(std::istream& in, bool capped = false) : in_(in.rdbuf()), capped_(capped) {}
    // Reads the next piece; false at end of file.
    bool next();
    // The piece read, NUL-terminated.
    const char* line() const { return line_; }
    // True when reading stopped at a read error rather than at the end of the file.
    bool failed() const { return failed_; }

private:
    // The next character of the file, or -1 at its end; read in blocks.
    int peek() {
        if (pos_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(block_[pos_]);
    }
    bool refill();

    std::streambuf* in_;
    char block_[4096];
    std::size_t pos_ = 0, end_ = 0;
    bool capped_;
    std::size_t total_ = 0;  // bytes read so far
    bool failed_ = false;
    char line_[80] = {};
};

bool isWhite(char c);
bool isAlnum(char c);
// Value of one hexadecimal digit; other characters count by the same rule.
int hexDigit(char c);
// Four characters to a word, first digit most significant.
word hexword(const char* s);

// Parses one table line into `inst`.
void readInst(instDef& inst, const char* line, bool jumptab);
// Reads the table file; throws `failure` with status 1 when it cannot be opened.
void readtable(instset& tab, const std::string& filename, bool jumptab);
// Reads table text from a stream; a `capped` stream is read for at most 16 MiB.
void readtableFrom(instset& tab, std::istream& in, bool jumptab, bool capped = false);

// Whether a file's text is read with the 16 MiB cap: anything that is not a
// regular file (a pipe, a device).
bool readCapped(const std::string& filename);

// Matches the instruction at the stream's position: returns the first fitting
// record in table order, the fallback record `db` for an unmatched byte, or
// nullptr when the first byte lies past the end of the file. The stream is left
// behind the opcode bytes of the match (behind the first byte on a miss).
const instDef* findInst(instset& tab, source& src);

}  // namespace tolvane
