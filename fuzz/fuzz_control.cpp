// Fuzz target: fuzzed control file text applied to the fixed image, in the
// default and the final format with cross-references, with --infer when the
// lowest bit of the first byte is set. A control file that reads gives a
// listing that opens and closes as every listing does, and the control file
// that run writes (a new one, and the one written onto the file read), read
// back, gives that listing again.
#include <cstdint>
#include <sstream>
#include <string>

#include "annotations/annotate.h"
#include "common.h"
#include "annotations/control.h"
#include "annotations/ctlwrite.h"
#include "listing/listing.h"

namespace {

// One run with control text `text`: false when the text is refused.
bool runWith(std::string_view text, bool final, bool infer, std::string& listing, std::string& written,
             std::string& rewritten) {
    const auto& table = fuzzing::shippedTableInput();
    const auto& header = fuzzing::shippedHeaderInput();
    auto d = std::make_unique<tolvane::disassembly>();
    static std::ostringstream warnings;
    warnings.str(std::string());
    try {
        tolvane::initSourceBytes(d->img, fuzzing::fixedImage());
        if (final) tolvane::applyArgument(*d, "-f");
        if (infer) tolvane::applyArgument(*d, "--infer");
        d->opt.xref = true;
        std::istringstream in{std::string(text)};
        const tolvane::control ctl = tolvane::parseControl(in, "fuzz.ctl");
        const tolvane::relocTable rt = tolvane::readRelocations(d->img);
        tolvane::applyDeclarations(*d, ctl, rt, warnings);
        d->tab = *table.parsed[0];
        d->sym = *header.parsed;
        tolvane::checkNamesAgainstHeader(ctl, d->sym, *d->img.plat);
        tolvane::analyse(*d, rt, &ctl, warnings);
        written = tolvane::writeControl(*d, &ctl);
        rewritten = tolvane::rewriteControl(*d, ctl);
        std::ostringstream out;
        tolvane::writeListing(*d, out);
        listing = out.str();
    } catch (const tolvane::failure& f) {
        fuzzing::expectTextRefused(f);
        return false;
    }
    fuzzing::checkListing(*d, listing);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::shippedTableInput();
    fuzzing::shippedHeaderInput();
    fuzzing::fixedImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool infer = size > 0 && (data[0] & 1);
    for (const bool final : {false, true}) {
        std::string first, written, rewritten, second, again, again2;
        if (!runWith(text, final, infer, first, written, rewritten)) continue;
        for (const std::string* file : {&written, &rewritten}) {
            const std::string how = file == &written ? "wrote" : "wrote onto its file";
            if (!runWith(*file, final, infer, second, again, again2))
                fuzzing::finding(("the control file a run " + how + " is refused").c_str(), *file);
            if (second != first)
                fuzzing::finding(("the control file a run " + how + " gives another listing").c_str(), *file);
        }
    }
    return 0;
}
