// Fuzz target: fuzzed control file text applied to the fixed image, in the
// default and the final format with cross-references. A control file that
// reads gives a listing that opens and closes as every listing does, and the
// control file that run writes, read back, gives that listing again.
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
bool runWith(std::string_view text, bool final, std::string& listing, std::string& written) {
    const auto& table = fuzzing::shippedTableInput();
    const auto& header = fuzzing::shippedHeaderInput();
    auto d = std::make_unique<tolvane::disassembly>();
    static std::ostringstream warnings;
    warnings.str(std::string());
    try {
        tolvane::initSourceBytes(d->img, fuzzing::fixedImage());
        if (final) tolvane::applyArgument(*d, "-f");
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
        std::ostringstream out;
        tolvane::writeListing(*d, out);
        listing = out.str();
    } catch (const tolvane::failure& f) {
        if (f.status != tolvane::STATUS_BAD_OPTION || f.toListing || std::string_view(f.what()).empty()) {
            std::fprintf(stderr, "fuzz: unexpected failure status %d: %s", f.status, f.what());
            std::abort();
        }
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
    for (const bool final : {false, true}) {
        std::string first, written, second, again;
        if (!runWith(text, final, first, written)) continue;
        if (!runWith(written, final, second, again))
            fuzzing::finding("the control file a run wrote is refused", written);
        if (second != first) fuzzing::finding("the control file a run wrote gives another listing", written);
    }
    return 0;
}
