// Label naming.
#include "analysis/naming.h"

#include <algorithm>

#include "base/format.h"

namespace tolvane {

namespace {
char* putText(char* p, const char* s) {
    while (*s) *p++ = *s++;
    return p;
}
}  // namespace

void nameLabels(image& im) {
    const std::size_t n = im.programSize;
    // Room for every name at once: no generated name is longer than 21
    // characters (P65535_loop_65535, or a name and a distance), so the pool
    // is never copied while it grows. Room for a name at every offset: the
    // pages no name reaches are never touched, so they cost no memory, and
    // no pass over the labels is needed to count them first.
    im.names.reserve(im.names.size() + n * 22);
    unsigned proc = 0, jumps = 0, loops = 0, ins = 0, data = 0;
    char name[32];
    for (std::size_t i = 0; i < n; ++i) {
        const label& l = im.labels[i];
        if (l.kind == LABEL_NONE) continue;
        char* p = name;
        if (l.dist) {
            // An inner label is named after the instruction that contains it.
            const std::string_view base = labelName(im, i - l.dist);
            p = std::copy(base.begin(), base.end(), p);
            *p++ = '+';
            p = putDecimal(p, l.dist);
        } else {
            // Inside a procedure the prefix is P and its number, before the first one MAIN.
            auto prefixed = [&](const char* kind, unsigned count) {
                p = proc ? putDecimal(putText(p, "P"), proc) : putText(p, "MAIN");
                p = putDecimal(putText(p, kind), count);
            };
            switch (l.kind) {
            case LABEL_REF:
            case LABEL_DATA:
                if (im.codeMark[i])
                    prefixed("_ins_", ins++);
                else
                    p = putDecimal(putText(p, "DATA_"), data++);
                break;
            case LABEL_JUMP:
                prefixed("_", jumps++);
                break;
            case LABEL_LOOP:
                prefixed("_loop_", loops++);
                break;
            case LABEL_PROC:
                ins = loops = jumps = 0;
                ++proc;
                p = putDecimal(putText(p, "PROC_"), proc);
                break;
            case LABEL_MAIN:
                p = putText(p, "MAIN");
                break;
            }
        }
        if (!l.name) setLabelName(im, i, std::string_view(name, std::size_t(p - name)));
    }
}

}  // namespace tolvane
