// The program image: the file, where its program part lies, the relocation
// table, and the per-offset maps (addresses, label kinds, names, code marks)
// with the address-keyed label operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "program/labels.h"
#include "program/platform.h"
#include "base/types.h"

namespace tolvane {

// The program bytes from offset 0 to the end of the program's variable.
// Offsets behind the program part read the trailer's bytes; offsets behind
// the variable read $FF.
struct programBytes {
    const byte* data = nullptr;
    std::size_t size = 0;

    byte at(std::size_t off) const { return off < size ? data[off] : byte(0xFF); }
    word wordAt(std::size_t off) const { return word(at(off) | (at(off + 1) << 8)); }
};

struct image {
    const platform* plat = &ti85();
    std::vector<byte> file;
    // Where the program's variable ends the file: its length, or for a group
    // file the length it would have with its first variable alone. The
    // program part and the trailer are measured back from here.
    std::size_t end = 0;
    std::size_t programStart = 0;           // file position of offset 0
    word programSize = 0;                   // current size of the program part
    std::vector<label> labels;              // one per offset of the program part as first measured
    std::vector<byte> codeMark;             // one per offset: nonzero for traced code
    std::vector<std::uint64_t> relocBits;   // the set of relocated offsets
    bool anyRelocated = false;              // the set is not empty (a ZShell program's is)
    std::vector<word> firstOffset;          // address -> lowest offset below programSize carrying it
    std::string names;                      // label name pool, each name NUL-terminated

    programBytes program() const {
        return {file.data() + programStart, end - programStart};
    }
};

// The relocation table as read from the image's trailer, before it is applied.
struct relocTable {
    std::size_t tableStart = 0;  // file position of the table
    std::vector<word> entries;   // empty: a count of 0, only the count word
};

// Opens and measures the image file. Throws `failure` when it cannot be read
// (status 2) or is too short for its own header or too large (status 4).
void initSource(image& im, const std::string& filename);
// The same on bytes already in memory (tests, fuzzing, a page in the browser).
void initSourceBytes(image& im, std::vector<byte> bytes);

// Address map change of -o: offset `yyyy` and every later offset get
// consecutive addresses from `xxxx` on, wrapping at 16 bits.
void remapAddresses(image& im, word xxxx, word yyyy);

// Reads the relocation trailer without changing the image. Throws `failure`
// (status 5) for a trailer outside the file's bounds.
relocTable readRelocations(const image& im);
// The size of the program part without the trailer of `rt`: the program part
// ends where the table begins, and a count of 0 cuts only the count word off.
word programPartSize(const image& im, const relocTable& rt);
// Applies a table read by readRelocations: marks the relocated offsets and
// shortens the program part to programPartSize.
void applyRelocations(image& im, const relocTable& rt);

// Whether the word at offset `off` is relocated.
inline bool isRelocated(const image& im, std::size_t off) {
    return im.anyRelocated && off <= 0xFFFF && ((im.relocBits[off >> 6] >> (off & 63)) & 1);
}

// Lowest offset below the current program size that carries `addr`, or -1.
long findOffset(const image& im, word addr);
// The label record of that offset, or nullptr.
const label* findLabel(const image& im, word addr);
label* findLabel(image& im, word addr);
// Raises the kind at `addr` to `kind`; returns the offset whose kind was
// raised, or -1 when no offset carries `addr` or its kind is as strong.
long raiseLabel(image& im, word addr, byte kind);

// Code mark and kind of an offset; offsets at or beyond the program size count
// as unlabelled data.
inline bool isCode(const image& im, std::size_t off) { return off < im.programSize && im.codeMark[off] != 0; }
inline byte kindAt(const image& im, std::size_t off) {
    return off < im.programSize ? im.labels[off].kind : byte(LABEL_NONE);
}
// Address of an offset; outside the maps an offset stands for itself.
inline word addrAt(const image& im, long off) {
    return off >= 0 && std::size_t(off) < im.labels.size() ? im.labels[std::size_t(off)].addr : word(off);
}

std::string_view labelName(const image& im, std::size_t off);
void setLabelName(image& im, std::size_t off, std::string_view name);

}  // namespace tolvane
