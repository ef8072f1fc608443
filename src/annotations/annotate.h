// A control file applied to one disassembly: its declarations and shapes act
// after the command-line options, its names replace generated ones, its
// comments and notes are placed at the offsets of their addresses.
#pragma once

#include <ostream>
#include <string>

#include "annotations/control.h"
#include "disassembly/disassembly.h"

namespace tolvane {

// Declarations (code, data, origin) and shapes, in file order, acting like
// -c, -d and -o with the address map in force when each is read. Shape bytes
// are data: tracing stops at them. Lines that find no program byte warn on
// `warn`; an origin is judged against the program part without the
// relocation trailer `rt` (read, not yet applied).
void applyDeclarations(disassembly& d, const control& ctl, const relocTable& rt, std::ostream& warn);

// Once the program part has its final size: comment lines and notes at the
// offsets that carry their addresses.
void placeComments(disassembly& d, const control& ctl, std::ostream& warn);

// Before tracing: the equ lines become symbols, as the header's are (a name
// of the control file first among symbols of one value), and the listing
// defines them. An equ whose address a program byte carries does nothing,
// with a warning.
void defineEquates(disassembly& d, const control& ctl, std::ostream& warn);

// After tracing and inference: the offset and number lines, with the final
// address map, on the word operand of the instruction at their address (or
// whose first byte is there), or on the data word at their address (made a
// one-word words shape where no data word stands). An offset's target gets a
// label. The last line in file order wins on a word; lines that find no word
// warn on `warn`.
void applyWordForms(disassembly& d, const control& ctl, std::ostream& warn);
// Once the labels are final: a data word that an offset or number line
// settled, but that is written as bytes (a label stands on its second byte),
// is warned about.
void checkWordForms(const disassembly& d, const control& ctl, std::ostream& warn);

// With --infer in relocation mode, once the labels are final: a relocated
// word that a shape of the control file writes as bytes (a bytes or text
// shape over one of its bytes, a words shape whose words do not start at
// it) carries no `&` in the listing, so a rebuild would not relocate it;
// each one is warned about, at the line of the shape.
void checkRelocatedShapes(const disassembly& d, const control& ctl, std::ostream& warn);

// After tracing: every word of a words shape that holds a program address
// (relocated, or without relocation mode an address of the program that is
// no header address) is marked WORD_ADDRESS and labels that address, unless
// it is labelled already; a word that a number line settled is none.
void labelWordTargets(disassembly& d);

// Whether a word of a words shape is written at `a`: its two bytes are data,
// the second has no label, and nothing breaks the line between them.
bool formsWord(const disassembly& d, std::size_t a);
// Whether the listing writes a data word at `a`: a word of a words shape, or
// one that --infer found where no other shape of a control file says how the
// bytes are written (what the control file says wins).
inline bool isDataWord(const disassembly& d, std::size_t a) {
    const std::uint8_t shape = d.ann.at(a) & annotations::SHAPES;
    if (shape == annotations::SHAPE_WORDS) return formsWord(d, a) || dataWordAt(d.inf, a);
    return !shape && dataWordAt(d.inf, a);
}

// Whether the word at `off` of a words shape holds a program address.
bool wordIsAddress(const disassembly& d, std::size_t off);

// Before naming: the given names, on the labels of their addresses; inner
// labels are then named after them.
void giveNames(disassembly& d, const control& ctl, std::ostream& warn);
// After naming: a generated name that a given name takes is made unique with
// a suffix ("_1", "_2" ...), with a warning, and the inner labels of such a
// label follow it.
void keepGivenNamesApart(disassembly& d, const control& ctl, std::ostream& warn);

}  // namespace tolvane
