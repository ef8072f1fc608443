// Listing: the assembly source written from the analysed program.
#pragma once

#include <ostream>

#include "tolvane.h"

namespace tolvane {

// A buffered writer over an output stream, with the few number formats the
// listing needs.
class writer {
public:
    explicit writer(std::ostream& os) : os_(os) { buf_.reserve(CAPACITY); }
    ~writer() { flush(); }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    void put(char c) {
        buf_.push_back(c);
        if (buf_.size() >= CAPACITY) flush();
    }
    void put(std::string_view s) {
        buf_.append(s);
        if (buf_.size() >= CAPACITY) flush();
    }
    void decimal(unsigned v);         // no leading zeros
    void decimal3(unsigned v);        // three digits with leading zeros
    void hex(unsigned v, int digits); // upper case, leading zeros
    void hexShort(unsigned v);        // upper case, no leading zeros
    void flush();

private:
    static constexpr std::size_t CAPACITY = 1 << 16;
    std::ostream& os_;
    std::string buf_;
};

// Writes the listing.
void phase4(disassembly& d, writer& out);

}  // namespace tolvane
