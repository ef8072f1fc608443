// Control file: what a user has learnt about a program (declarations, label
// names, comments, data shapes), kept in a plain text file across runs.
//
// One directive a line, "#" starts a comment, addresses are hexadecimal as the
// options take them:
//
//     code    009A                 as -c009A
//     data    00B4                 as -d00B4
//     origin  9000/0005            as -o9000/0005
//     name    009A draw_menu       the label at 009A is called draw_menu
//     comment 009A Draws the menu  a comment line above 009A
//     note    00A2 wait for a key  an end-of-line comment at 00A2
//     words   00B4 3               three data words
//     bytes   00BA 7               seven data bytes, written as numbers
//     text    00C1 13              thirteen data bytes, written as a string
//     offset  00D0                 the word at 00D0, or the word operand of the
//                                  instruction at 00D0, is a program offset
//     number  00D3                 ... is a number, whatever it equals
//     equ     8173 health          the address 8173, outside the program, is
//                                  called health
//     modes   -n --infer           the mode options of the run that wrote the file
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "program/platform.h"
#include "instructions/symtab.h"
#include "base/failure.h"
#include "base/options.h"
#include "base/types.h"

namespace tolvane {

enum class directive : byte { code, data, origin, name, comment, note, words, bytes, text, offset, number, equ };

// One directive line.
struct controlLine {
    directive what = directive::code;
    std::size_t line = 0;  // line number in the file, from 1
    word addr = 0;         // the address; for an origin the new address XXXX
    word offset = 0;       // origin only: the offset YYYY from which it holds
    unsigned count = 0;    // words, bytes, text: how many items
    std::string text;      // name, comment or note; the name of an equ
};

// The mode options of a run that change what the addresses and words of a
// listing are: -n, --infer, -j and -s.
struct modeSet {
    bool zshell = false;   // -n
    bool infer = false;    // --infer
    bool jumptab = false;  // -j
    int symbolspan = 50;   // -s
    bool operator==(const modeSet&) const = default;
};

// A whole control file, its lines in file order.
struct control {
    std::string file;  // the name given on the command line, for messages
    std::vector<controlLine> lines;
    // The modes line, when the file has one.
    bool hasModes = false;
    std::size_t modesLine = 0;
    modeSet modes;
    std::string source;  // the file's text as read, for a rewrite in place
};

// The modes of a run, and their text as a modes line writes them: the
// options that differ from the defaults, in the order -n --infer -j -sDDD
// (empty for the defaults).
modeSet modesOf(const options& opt);
std::string modesText(const modeSet& m);

// A control file with a modes line read in a run with other modes: its
// addresses and shapes may not fit the listing, so a warning says so.
void warnAboutModes(const control& ctl, const options& opt, std::ostream& warn);

// The keyword of a directive, as the file writes it.
const char* directiveName(directive what);
// Bytes that one item of a shape directive covers (a word is two).
inline unsigned itemWidth(directive what) { return what == directive::words ? 2 : 1; }
inline bool isShape(directive what) {
    return what == directive::words || what == directive::bytes || what == directive::text;
}
// The lines that act in file order with the address map in force when each
// is read, as -o, -c and -d do.
inline bool isDeclaration(directive what) {
    return what == directive::code || what == directive::data || what == directive::origin || isShape(what);
}

// A control file is read for at most this many bytes (16 MiB).
inline constexpr std::size_t CONTROL_FILE_LIMIT = std::size_t(16) << 20;

// Reads control text. A bad line throws `failure` with status 3 and the
// one-line message "tolvane: FILE:LINE: what is wrong". A UTF-8 byte-order
// mark in front of the first line is passed over (an editor's, not a
// directive); the text keeps it.
control parseControl(std::istream& in, const std::string& file);
// Reads the named file; a file that cannot be read is refused with status 3.
control readControl(const std::string& file);

// Whether `name` can name a label: a TASM identifier (a letter or "_", then
// letters, digits and "_", at most 32 characters) that is no register or
// condition name. Returns the reason when it cannot, else an empty text.
std::string nameProblem(const std::string& name);

// Refuses (status 3) a name (of a name or equ line) that is also a header symbol, a shell macro or a
// ROM call name of the platform; TASM may fold case, so names are compared
// without regard to case.
void checkNamesAgainstHeader(const control& ctl, const symtab& sym, const platform& plat);

// The message of a bad line.
failure controlFailure(const control& ctl, std::size_t line, const std::string& what);

}  // namespace tolvane
