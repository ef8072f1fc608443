// Fuzz target: fuzzed trace text as --trace reads it, its evidence added to
// --infer on the fixed image in both formats. A trace that reads is written
// back and reads as the same trace; it merges with itself into itself; its
// listings open and close as every listing does, and the control file of the
// run, read back without the trace, gives the listing without the notes of
// the run's changes.
#include <cstdint>
#include <sstream>
#include <string>

#include "annotations/annotate.h"
#include "annotations/control.h"
#include "annotations/ctlwrite.h"
#include "common.h"
#include "listing/listing.h"
#include "program/trace.h"

namespace {

// The listing with the trace `t` or the control file `ctl`; `early` says
// whether the run's code begins in front of the entry point (a code line
// there takes the entry point's place, as -c does, so the control file
// cannot give the same listing).
std::string listingWith(const tolvane::runTrace* t, const tolvane::control* ctl, bool final, std::string* written,
                        bool* early = nullptr) {
    const auto& table = fuzzing::shippedTableInput();
    const auto& header = fuzzing::shippedHeaderInput();
    auto d = std::make_unique<tolvane::disassembly>();
    static std::ostringstream warnings;
    warnings.str(std::string());
    tolvane::initSourceBytes(d->img, fuzzing::fixedImage());
    tolvane::applyArgument(*d, "--infer");
    if (final) tolvane::applyArgument(*d, "-f");
    const tolvane::relocTable rt = tolvane::readRelocations(d->img);
    if (ctl) tolvane::applyDeclarations(*d, *ctl, rt, warnings);
    d->tab = *table.parsed[0];
    d->sym = *header.parsed;
    if (t) d->trace = *t;
    tolvane::analyse(*d, rt, ctl, warnings);
    if (written) *written = tolvane::writeControl(*d, ctl);
    if (early) {
        const tolvane::programBytes program = d->img.program();
        std::size_t entry = 0;
        while (entry < d->img.programSize && program.at(entry) != 0) ++entry;
        *early = !d->ev.codeStarts.empty() && d->ev.codeStarts.front() <= entry;
    }
    std::ostringstream out;
    tolvane::writeListing(*d, out);
    fuzzing::checkListing(*d, out.str());
    return out.str();
}

// The listing without the notes of a run's changes.
std::string withoutRunNotes(const std::string& listing) {
    std::string out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("changed at run time by ");
        if (at != std::string::npos) {
            // "\t; changed ..." alone, or "; changed ..." behind a control
            // file's note: the note and its own separator go, and nothing of
            // the line in front of it (an operand column's tab stays)
            std::size_t cut = at;
            if (cut >= 2 && line.compare(cut - 2, 2, "; ") == 0) cut -= 2;
            if (cut >= 1 && line[cut - 1] == '\t') --cut;
            line.resize(cut);
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::shippedTableInput();
    fuzzing::shippedHeaderInput();
    fuzzing::fixedImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tolvane::runTrace t;
    try {
        std::istringstream in(text);
        t = tolvane::parseTrace(in, "fuzz.trace");
    } catch (const tolvane::failure& f) {
        fuzzing::expectTextRefused(f);
        return 0;
    }
    const std::string written = tolvane::writeTrace(t);
    std::istringstream back(written);
    const tolvane::runTrace again = tolvane::parseTrace(back, "fuzz.trace");
    if (tolvane::writeTrace(again) != written) fuzzing::finding("a written trace reads as another trace", written);
    tolvane::runTrace twice = t;
    tolvane::mergeTrace(twice, t);
    twice.runs = t.runs;
    if (tolvane::writeTrace(twice) != written) fuzzing::finding("a trace merged with itself changes", written);
    for (const bool final : {false, true}) {
        std::string ctlText;
        bool early = false;
        const std::string listing = listingWith(&t, nullptr, final, &ctlText, &early);
        if (early) continue;
        std::istringstream in(ctlText);
        const tolvane::control ctl = tolvane::parseControl(in, "fuzz.ctl");
        if (listingWith(nullptr, &ctl, final, nullptr) != withoutRunNotes(listing))
            fuzzing::finding("the control file of a run with a trace gives another listing", ctlText);
    }
    return 0;
}
