// The offset flow: program offsets in both shells' code, tables of offsets,
// and the code that computed jumps reach through them. The values and their
// joins are in flowvalue, what each instruction does to them in flowops and
// floweffect, the solver in flowsolver, and the tables in offsettables.
#include "analysis/offsetflow.h"

#include <algorithm>

#include "analysis/flowsolver.h"
#include "analysis/offsettables.h"
#include "disassembly/disassembly.h"

namespace tolvane {

std::vector<std::size_t> flowOffsets(disassembly& d, codeVisitor* also) {
    const std::size_t n = d.img.programSize;
    inference& inf = d.inf;
    if (inf.offsetOperand.size() != n + 1) inf.offsetOperand.assign(n + 1, 0);
    if (inf.wordStart.size() != n + 1) inf.wordStart.assign(n + 1, 0);
    if (inf.offsetWords)
        for (std::uint8_t& w : inf.wordStart)
            if (w == DATAWORD_OFFSET) w = 0;
    inf.offsetWords = false;
    flow::offsetSolver f(d);
    f.solve(also);
    std::vector<std::size_t> code;
    flow::readTables(d, f.ops, f.tables, f.tabled, f.shapes, f.vectors, code);
    code.insert(code.end(), f.handed.begin(), f.handed.end());
    std::sort(code.begin(), code.end());
    code.erase(std::unique(code.begin(), code.end()), code.end());
    return code;
}

}  // namespace tolvane
