// Fuzz target: a run of a fuzzed image under a fuzzed key script on the
// simulated calculator, with a small budget. Besides the sanitizers it checks
// that the run ends with a reason (or a failure with a status), that its
// trace reads back as the same text, and that a merge of the trace with
// itself keeps the flags.
//
// Input layout (make_seeds.py writes seeds in it):
//   byte 0   flags: 1 --zshell, 2 --usgard (both: the marker decides),
//            4 --skip-unknown, 8 --keys=random:SEED with the next byte as the seed,
//            16 --load from the next two bytes (low first)
//   [seed byte] [2 load bytes]
//   byte     length K of the key script (K & 63)
//   K bytes  the key script, as text
//   rest     the image bytes
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/failure.h"
#include "machine/run.h"
#include "machine/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane;
    using namespace tolvane::machine;
    std::size_t i = 0;
    auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    runSetup s;
    const std::uint8_t flags = next();
    if ((flags & 3) == 1) s.shell = shellKind::zshell;
    if ((flags & 3) == 2) s.shell = shellKind::usgard;
    s.skipUnknown = flags & 4;
    std::string script;
    if (flags & 8) script = "random:" + std::to_string(next());
    if (flags & 16) {
        unsigned lo = next();
        s.load = std::uint16_t(lo | unsigned(next()) << 8);
    }
    const std::size_t k = next() & 63;
    if (!(flags & 8))
        for (std::size_t j = 0; j < k && i < size; ++j) script += char(next());
    std::string why;
    if (!parseKeyScript(script, s.keys, why)) {
        if (why.empty()) std::abort();  // a refused script always says why
        return 0;
    }
    s.image.assign(data + i, data + size);
    s.steps = 20000;
    s.keepScreens = true;
    std::ostringstream log;
    try {
        runOutcome o = runProgram(s, log);
        if (o.reason.empty() || o.steps > s.steps) std::abort();
        // the run's trace reads back as itself
        const std::string text = writeTrace(o.tr);
        std::istringstream in(text);
        runTrace back;
        try {
            back = parseTrace(in, "fuzz.trace");
        } catch (const tolvane::failure&) {
            std::abort();
        }
        if (writeTrace(back) != text) std::abort();
        mergeTrace(back, o.tr);
        if (back.flags != o.tr.flags || back.runs.size() != 2) std::abort();
    } catch (const tolvane::failure& f) {
        if (f.status < 2 || f.status > 9 || std::string(f.what()).empty()) std::abort();
    }
    return 0;
}
