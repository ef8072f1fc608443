// The exit statuses and the one error type, which carries a status to the
// place that ends the run.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvane {

// Exit statuses. 0, 1 and 2 are the classic ones; the others name the kinds of
// bad input and output trouble that the tool refuses instead of guessing at.
enum status : int {
    STATUS_OK = 0,
    STATUS_NO_TABLE = 1,        // instruction table cannot be opened
    STATUS_NO_SOURCE = 2,       // program image cannot be opened
    STATUS_BAD_OPTION = 3,      // -o, -c or -d value that does not read; bare -t or -h
    STATUS_BAD_IMAGE = 4,       // image too short for its header, or program part too large
    STATUS_BAD_RELOC = 5,       // relocation trailer outside the file's bounds
    STATUS_OUTPUT_IS_IMAGE = 6, // output file is the image, the table or the header
    STATUS_OUTPUT_FAILED = 7,   // output cannot be opened or written
    STATUS_NO_MEMORY = 8,       // the maps and tables do not fit in memory
    STATUS_UNEXPECTED = 9,      // any other error the run cannot recover from
};

// The one error type. `toListing` messages go where the listing goes (the
// classic messages of statuses 1 and 2); the others go to the error stream.
struct failure : std::runtime_error {
    int status;
    bool toListing;
    failure(int s, const std::string& message, bool listing = false)
        : std::runtime_error(message), status(s), toListing(listing) {}
};

}  // namespace tolvane
