// A buffered writer over an output stream, with the few number formats the
// listing needs.
#pragma once

#include <cstring>
#include <ostream>
#include <string_view>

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
    void decimal(unsigned v);          // no leading zeros
    void decimal3(unsigned v);         // three digits with leading zeros
    void hex(unsigned v, int digits);  // upper case, leading zeros
    void hexShort(unsigned v);         // upper case, no leading zeros
    void flush();

private:
    static constexpr std::size_t CAPACITY = 1 << 15;
    std::ostream& os_;
    std::size_t n_ = 0;
    char buf_[CAPACITY];
};

}  // namespace tolvane
