// Reading the text files (instruction table, header): the line reader and the
// character and hexadecimal helpers both readers share.
#pragma once

#include <fstream>
#include <istream>
#include <string>

#include "base/types.h"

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

// Opens a text file for reading; false for a missing file or a directory.
bool openTextFile(std::ifstream& in, const std::string& filename);

// Whether a file's text is read with the 16 MiB cap: anything that is not a
// regular file (a pipe, a device).
bool readCapped(const std::string& filename);

inline bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
inline bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
// Value of one hexadecimal digit; other characters count by the same rule.
int hexDigit(char c);
// Four characters to a word, first digit most significant.
word hexword(const char* s);

}  // namespace tolvane
