// The evidence of runs (--trace) in the analysis of --infer. A run shows
// what the bytes alone cannot: which bytes executed, which words the
// program added to its base, which relocated words it jumped through.
//
// Evidence wins over the static judgement and only adds to it: a byte that
// executed as an instruction's first byte is code, and tracing goes on from
// it; a word that a run added to the base is a program offset, written with
// its target's label; the landing of a relocated word that a run jumped or
// called through is code. A declaration of data (-d, a control file's data
// line or shape) wins over evidence: its bytes stay data, and the clash is
// kept for a warning (evidence.h of the run record).
#pragma once

namespace tolvane {

struct disassembly;

// After the first tracing, before the inference: traces the code the runs
// executed that nothing reaches yet. Each offset where such code begins
// gets a jump label and is kept in `evidence::codeStarts`.
void traceExecuted(disassembly& d);

// After the inference: the words the runs added to the base become program
// offsets (instruction operands and data words without a relocation entry),
// kept in `evidence::offsetWords`, and their targets get labels.
void markRunOffsets(disassembly& d);

}  // namespace tolvane
