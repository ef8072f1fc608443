// Buffered listing output.
#include "output.h"

#include "format.h"

namespace tolvane {

// Numbers are formatted directly into the buffer at n_, so room for the longest possible text is
// secured by a flush beforehand; 4294967295 needs 10 characters.
void outBuffer::decimal(unsigned v) {
    if (10 > CAPACITY - n_) flush();
    n_ = std::size_t(putDecimal(buf_ + n_, v) - buf_);
}

void outBuffer::decimal3(unsigned v) {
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

void outBuffer::hex(unsigned v, int digits) {
    if (std::size_t(digits) > CAPACITY - n_) flush();
    n_ = std::size_t(putHex(buf_ + n_, v, digits) - buf_);
}

// Zero still gives one digit. The limit of 8 is tested before shifting, since a shift by 32 would
// be undefined.
void outBuffer::hexShort(unsigned v) {
    int digits = 1;
    while (digits < 8 && (v >> (4 * digits))) ++digits;
    hex(v, digits);
}

void outBuffer::flush() {
    if (n_) os_.write(buf_, std::streamsize(n_));
    n_ = 0;
}

}  // namespace tolvane
