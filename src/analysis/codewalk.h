// The walk over traced code shared by the inner-label pass and inference.
#pragma once

#include <cstddef>

#include "instructions/decode.h"
#include "disassembly/disassembly.h"

namespace tolvane {

// Calls `visit(decoded, newRun)` for every instruction of traced code, walking
// each stretch of code marks instruction by instruction from its first offset.
// `newRun` is set where control does not fall in from the instruction before.
// Defined here so that each pass gets it inline: it runs for every instruction.
template <class Visit>
inline void walkCode(disassembly& d, Visit&& visit) {
    const image& im = d.img;
    const std::size_t n = im.programSize;
    std::size_t i = 0;
    while (i < n) {
        if (!im.codeMark[i]) {
            ++i;
            continue;
        }
        bool newRun = true;
        while (i < n && im.codeMark[i]) {
            const decoded s = decode(d.tab, im, i);
            visit(s, newRun);
            newRun = s.endsRun;
            i += s.length;
        }
    }
}

}  // namespace tolvane
