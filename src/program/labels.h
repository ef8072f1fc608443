// The label record of one program offset and the label kinds.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace tolvane {

// Label kinds. A higher kind is the stronger one; tracing only raises kinds.
enum : byte {
    LABEL_NONE = 0,
    LABEL_REF = 1,   // target of a word load, or instruction holding an inner label
    LABEL_JUMP = 4,  // jump target, or code declared with -c
    LABEL_LOOP = 5,  // target of a backward relative jump
    LABEL_PROC = 6,  // call target: start of a procedure
    LABEL_MAIN = 7,  // entry point
    LABEL_DATA = 8,  // data declared with -d
};

// Kinds from which a run of code is traced.
inline bool isStartKind(byte kind) { return kind >= LABEL_JUMP && kind <= LABEL_MAIN; }

struct label {
    word addr = 0;           // Z80 address of the offset
    byte kind = LABEL_NONE;
    byte dist = 0;           // inner label: distance back to its instruction's first byte
    std::uint32_t name = 0;  // position of the name in the image's name pool; 0: no name
};

}  // namespace tolvane
