// A buffered writer over an output stream, with the few number formats the
// listing needs.
#pragma once

#include <cstring>
#include <ostream>
#include <string_view>

#include "base/format.h"

namespace tolvane {

class outBuffer {
public:
    explicit outBuffer(std::ostream& os) : os_(os) {}
    ~outBuffer() { flush(); }
    outBuffer(const outBuffer&) = delete;
    outBuffer& operator=(const outBuffer&) = delete;

    void put(char c) {
        if (n_ == CAPACITY) flush();
        buf_[n_] = c;
        ++n_;
    }
    void put(std::string_view s) {
        if (s.size() > CAPACITY - n_) {
            flush();
            if (s.size() > CAPACITY) {
                os_.write(s.data(), std::streamsize(s.size()));
                return;
            }
        }
        std::memcpy(buf_ + n_, s.data(), s.size());
        n_ += s.size();
    }
    // Room for `n` characters written in place: write them at the pointer
    // returned, then give the end to `commit`.
    char* room(std::size_t n) {
        if (n > CAPACITY - n_) flush();
        return buf_ + n_;
    }
    void commit(const char* end) { n_ = std::size_t(end - buf_); }
    // Decimal, no leading zeros.
    void decimal(unsigned v) {
        if (10 > CAPACITY - n_) flush();
        n_ = std::size_t(putDecimal(buf_ + n_, v) - buf_);
    }
    // Three decimal digits with leading zeros.
    void decimal3(unsigned v) {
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
    // Upper-case hexadecimal with leading zeros.
    void hex(unsigned v, int digits) {
        if (std::size_t(digits) > CAPACITY - n_) flush();
        n_ = std::size_t(putHex(buf_ + n_, v, digits) - buf_);
    }
    // Upper-case hexadecimal, no leading zeros.
    void hexShort(unsigned v) {
        int digits = 1;
        while (digits < 8 && (v >> (4 * digits))) ++digits;
        hex(v, digits);
    }
    // Characters written here and not yet handed to the stream.
    std::size_t pending() const { return n_; }
    void flush() {
        if (n_) os_.write(buf_, std::streamsize(n_));
        n_ = 0;
    }

private:
    static constexpr std::size_t CAPACITY = 1 << 15;
    std::ostream& os_;
    std::size_t n_ = 0;
    char buf_[CAPACITY];
};

}  // namespace tolvane
