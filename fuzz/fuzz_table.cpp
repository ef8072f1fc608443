// Fuzz target: fuzzed instruction table text, disassembling the fixed image
// twice: with the defaults, and with -n -j -f -l -a.
#include <cstdint>
#include <sstream>
#include <string>

#include "common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::shippedHeaderInput();
    fuzzing::fixedImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzing::tableInput table{std::string_view(reinterpret_cast<const char*>(data), size)};
    const auto& header = fuzzing::shippedHeaderInput();
    static std::ostringstream sink;
    if (!fuzzing::disassembleInProcess(fuzzing::fixedImage(), {}, table, header, sink))
        fuzzing::finding("the fixed image was refused", sink.str());
    if (!fuzzing::disassembleInProcess(fuzzing::fixedImage(), {"-n", "-j", "-f", "-l", "-a"}, table, header, sink))
        fuzzing::finding("the fixed image was refused under -n", sink.str());
    return 0;
}
