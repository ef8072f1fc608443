// The page's entry into the library: one command-line run, with the listing
// and the messages handed back as bytes.
//
// The page writes the image, the table and the header into the in-memory file
// system and calls `run` with the same arguments that it shows as the command
// line, so the listing and the messages are the command-line tool's own, byte
// for byte.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/tolvane.h"

namespace {

// A copy of `text` as a Uint8Array: listings are bytes, not UTF-16 text.
emscripten::val bytes(const std::string& text) {
    return emscripten::val::global("Uint8Array")
        .new_(emscripten::typed_memory_view(text.size(), reinterpret_cast<const unsigned char*>(text.data())));
}

// Runs the tool on `args` (an array of strings, without the program name) and
// returns {status, out, err}: the exit status and what went to standard
// output and to standard error.
emscripten::val runTool(const emscripten::val& args) {
    const std::vector<std::string> argv = emscripten::vecFromJSArray<std::string>(args);
    std::ostringstream out, err;
    const int status = tolvane::run(argv, out, err);
    emscripten::val result = emscripten::val::object();
    result.set("status", status);
    result.set("out", bytes(out.str()));
    result.set("err", bytes(err.str()));
    return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(tolvane_web) { emscripten::function("run", &runTool); }
