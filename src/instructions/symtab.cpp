// Symbol header file.
#include "instructions/symtab.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "base/textfile.h"

namespace tolvane {

namespace {
constexpr std::size_t SYMBOL_CAPACITY = 500;
constexpr std::size_t NAME_CAPACITY = 32;
}  // namespace

void readheaderFrom(symtab& sym, std::istream& in, bool capped) {
    sym.symbols.clear();
    lineReader reader(in, capped);
    while (reader.next()) {
        const char* line = reader.line();
        // Only lines that begin with a letter or digit carry a symbol.
        if (!isAlnum(line[0])) continue;
        // A full table takes no more symbols; the rest of the file is ignored.
        if (sym.symbols.size() == SYMBOL_CAPACITY) break;
        // The name, up to whitespace or 32 characters.
        const char* p = line;
        std::size_t n = 0;
        while (p[n] && !isWhite(p[n]) && n < NAME_CAPACITY) ++n;
        std::string name(p, n);
        // The first dollar sign behind the name, within the line.
        const char* dollar = std::strchr(p + n, '$');
        if (!dollar) continue;
        // A value needs a letter or digit as the third character behind
        // the dollar sign; four characters are then read as the value.
        if (!dollar[1] || !dollar[2] || !isAlnum(dollar[3])) continue;
        sym.symbols.push_back(symbol{hexword(dollar + 1), std::move(name)});
    }
    // Greatest value first; symbols of equal value keep the file's order.
    std::stable_sort(sym.symbols.begin(), sym.symbols.end(),
                     [](const symbol& a, const symbol& b) { return a.value > b.value; });
}

void readheader(symtab& sym, const std::string& filename) {
    std::ifstream in;
    if (openTextFile(in, filename)) readheaderFrom(sym, in, readCapped(filename));
}

const symbol* nearestSymbol(const symtab& sym, word arg) {
    auto it = std::partition_point(sym.symbols.begin(), sym.symbols.end(),
                                   [arg](const symbol& s) { return s.value > arg; });
    return it == sym.symbols.end() ? nullptr : &*it;
}

bool isSymbol(const symtab& sym, word arg, int symbolspan) {
    const symbol* s = nearestSymbol(sym, arg);
    return s && (s->value == arg || int(arg) - int(s->value) <= symbolspan);
}

}  // namespace tolvane
