// Fuzz target: fuzzed symbol header text, disassembling the fixed image in
// ZShell mode, where every word operand that is no header address is labelled:
// once with the default symbol span and the default format, and once with a
// span of 1000 in the final format.
#include <cstdint>
#include <sstream>
#include <string>

#include "common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::shippedTableInput();
    fuzzing::fixedImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzing::headerInput header{std::string_view(reinterpret_cast<const char*>(data), size)};
    const auto& table = fuzzing::shippedTableInput();
    static std::ostringstream sink;
    if (!fuzzing::disassembleInProcess(fuzzing::fixedImage(), {"-n"}, table, header, sink))
        fuzzing::finding("the fixed image was refused", sink.str());
    if (!fuzzing::disassembleInProcess(fuzzing::fixedImage(), {"-n", "-s1000", "-f"}, table, header, sink))
        fuzzing::finding("the fixed image was refused with -s1000", sink.str());
    return 0;
}
