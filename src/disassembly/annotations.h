// What a control file and the cross-references add to a listing, by offset:
// comment lines above an item, end-of-line notes, the data shapes (words,
// bytes, text), what a word is (a program offset or a number) and the
// cross-reference comment above a label line; and the names of addresses
// outside the program that the listing defines at its top.
//
// Empty unless --ctl or --xref is given; every query then answers "nothing",
// so a run without those options writes the listing it always wrote.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

struct annotations {
    // Per-offset marks.
    enum : std::uint8_t {
        COMMENT = 1,       // comment lines stand above the item here
        NOTE = 2,          // an end-of-line note belongs to this byte
        SHAPE_WORDS = 4,   // the byte lies in a words shape
        SHAPE_BYTES = 8,   // ... in a bytes shape
        SHAPE_TEXT = 16,   // ... in a text shape
        SHAPE_START = 32,  // first byte of a shape
        WORD_START = 64,   // first byte of a word of a words shape
        WORD_ADDRESS = 128,  // ... and the word holds a program address
        SHAPES = SHAPE_WORDS | SHAPE_BYTES | SHAPE_TEXT,
    };
    std::vector<std::uint8_t> marks;  // one per offset of the maps, or empty

    // What a control file says a word is, at the offset of its first byte
    // (an instruction's word operand or a data word).
    static constexpr std::uint8_t WORD_AS_FOUND = 0;  // what the analysis makes of it
    static constexpr std::uint8_t WORD_OFFSET = 1;    // a program offset: written as its target's label
    static constexpr std::uint8_t WORD_NUMBER = 2;    // a number, whatever it equals
    std::vector<std::uint8_t> wordForms;  // one per offset of the maps, or empty
    std::uint8_t wordFormAt(std::size_t off) const { return off < wordForms.size() ? wordForms[off] : WORD_AS_FOUND; }

    // The equ lines that the listing defines behind its include line, in file
    // order: address and name.
    std::vector<std::pair<std::uint16_t, std::string>> equates;

    using text = std::pair<std::uint32_t, std::string>;  // offset, text
    std::vector<text> comments;  // in offset order; lines of one offset in file order
    std::vector<text> notes;     // in offset order, one per offset
    std::vector<text> xrefs;     // in offset order, one per labelled offset

    std::uint8_t at(std::size_t off) const { return off < marks.size() ? marks[off] : 0; }
    bool has(std::size_t off, std::uint8_t m) const { return (at(off) & m) != 0; }

    // A value line of data ends in front of `off` and a dump stops there: a
    // comment stands above it, or a shape begins or ends there.
    bool breaksBefore(std::size_t off) const {
        if (marks.empty()) return false;
        const std::uint8_t here = at(off), before = off ? at(off - 1) : 0;
        return (here & (COMMENT | SHAPE_START)) || ((before & SHAPES) && (here & SHAPES) != (before & SHAPES));
    }

    // The texts of one offset, in their order.
    static std::pair<std::vector<text>::const_iterator, std::vector<text>::const_iterator> of(
        const std::vector<text>& v, std::size_t off) {
        return std::equal_range(v.begin(), v.end(), text{std::uint32_t(off), std::string()},
                                [](const text& a, const text& b) { return a.first < b.first; });
    }
    const std::string* noteAt(std::size_t off) const {
        if (!has(off, NOTE)) return nullptr;
        const auto [b, e] = of(notes, off);
        return b == e ? nullptr : &b->second;
    }
    const std::string* xrefAt(std::size_t off) const {
        if (xrefs.empty()) return nullptr;
        const auto [b, e] = of(xrefs, off);
        return b == e ? nullptr : &b->second;
    }
};

}  // namespace tolvane
