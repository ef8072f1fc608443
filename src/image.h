// Program image: where the program part lies in the .85s file, the per-offset
// maps (addresses, label kinds, names, code marks), the relocation table and the
// address-keyed label operations.
#pragma once

#include "tolvane.h"

namespace tolvane {

// Opens and measures the image file. Throws `failure` when it cannot be read
// (status 2) or is too short for its own header or too large (status 4).
void initSource(image& im, const std::string& filename);
// The same on bytes already in memory (tests, fuzzing).
void initSourceBytes(image& im, std::vector<byte> bytes);

// Address map change of -o: offset `yyyy` and every later offset get
// consecutive addresses from `xxxx` on, wrapping at 16 bits.
void remapAddresses(image& im, word xxxx, word yyyy);

// Reads the relocation trailer without changing the image. Throws `failure`
// (status 5) for a trailer outside the file's bounds.
relocTable readRelocations(const image& im);
// Applies a table read by readRelocations: sets the relocation list and
// shortens the program part.
void applyRelocations(image& im, const relocTable& rt);
// Both steps at once.
void findRelocations(image& im);

// Whether the operand word of the instruction at offset `addr` is relocated.
bool hasReloc(const image& im, std::size_t addr, const instDef& inst);

// Lowest offset below the current program size that carries `addr`, or -1.
long findOffset(image& im, word addr);
// The label record of that offset, or nullptr.
label* findLabel(image& im, word addr);
// Raises the kind at `addr` to `type`; returns 1 if it was raised, else 0.
int addLabel(image& im, word addr, byte type);
// Like addLabel, but returns the offset whose kind was raised, or -1.
long raiseLabel(image& im, word addr, byte type);

// Code mark and kind of an offset; offsets at or beyond the program size count
// as unlabelled data.
inline bool isCode(const image& im, std::size_t off) {
    return off < im.programSize && im.blocks[off] != 0;
}
inline byte kindAt(const image& im, std::size_t off) {
    return off < im.programSize ? im.labels[off].type : byte(LABEL_NONE);
}
// Address of an offset; outside the maps an offset stands for itself.
inline word addrAt(const image& im, long off) {
    return off >= 0 && std::size_t(off) < im.mapSize ? im.labels[off].addr : word(off);
}

std::string_view labelName(const image& im, std::size_t off);
void setLabelName(image& im, std::size_t off, std::string_view name);

}  // namespace tolvane
