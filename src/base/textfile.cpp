// Line reader and character helpers of the text files.
#include "base/textfile.h"

#include <algorithm>
#include <exception>
#include <filesystem>

namespace tolvane {

namespace {
constexpr std::size_t READ_LIMIT = 79;  // characters per read of an 80-character buffer
constexpr std::size_t TEXT_LIMIT = std::size_t(16) << 20;
}  // namespace

bool lineReader::refill() {
    pos_ = 0;
    end_ = 0;
    if ((capped_ && total_ >= TEXT_LIMIT) || failed_) return false;
    // A file stream reports a read error (a directory, a device that refuses
    // to be read) by throwing; the text then ends where the error came.
    try {
        end_ = std::size_t(std::max<std::streamsize>(0, in_->sgetn(block_, sizeof block_)));
    } catch (const std::exception&) {
        failed_ = true;
    }
    total_ += end_;
    return end_ != 0;
}

bool lineReader::next() {
    std::size_t n = 0;
    while (n < READ_LIMIT) {
        int c = peek();
        if (c < 0) break;
        ++pos_;
        if (c == '\r' && peek() == '\n') {
            ++pos_;
            c = '\n';
        }
        line_[n++] = char(c);
        if (c == '\n') break;
    }
    line_[n] = '\0';
    return n != 0;
}

bool openTextFile(std::ifstream& in, const std::string& filename) {
    std::error_code ec;
    if (std::filesystem::is_directory(filename, ec)) return false;
    in.open(filename, std::ios::binary);
    return in.is_open();
}

bool readCapped(const std::string& filename) {
    std::error_code ec;
    return !std::filesystem::is_regular_file(filename, ec);
}

int hexDigit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 55;
    if (c >= 'a' && c <= 'z') return c - 87;
    return static_cast<unsigned char>(c) - 48;
}

word hexword(const char* s) {
    return word(4096 * hexDigit(s[0]) + 256 * hexDigit(s[1]) + 16 * hexDigit(s[2]) + hexDigit(s[3]));
}

}  // namespace tolvane
