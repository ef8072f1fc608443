// Label naming.
#pragma once

#include "program/image.h"

namespace tolvane {

// Names every label that has a kind and no name yet: MAIN, PROC_n, and inside
// a procedure Pn_m, Pn_loop_m and Pn_ins_m (MAIN_… before the first one),
// DATA_n for data, and an inner label its instruction's name and distance.
// A name given before keeps its place; the numbering goes on as if generated.
void nameLabels(image& im);

}  // namespace tolvane
