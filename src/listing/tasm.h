// The TASM dialect of the listing, in one place: the spellings of the
// directives, the unknown-byte line, the macro calls of the shell forms and
// the comment columns. The instruction text and both format writers spell
// everything through these.
#pragma once

#include <cstring>
#include <string_view>

#include "base/format.h"
#include "base/types.h"

namespace tolvane::tasm {

// The include line around the header file's name.
inline constexpr std::string_view INCLUDE_OPEN = "#include \"";
inline constexpr std::string_view INCLUDE_CLOSE = "\"\n";

// The definition of a name a control file gives to an address outside the
// program, behind the include line: the name, this, four hexadecimal digits.
inline std::string_view equateOpen(bool lowercase) { return lowercase ? " .equ $" : " .EQU $"; }

// An origin line, a blank line on either side; the address follows in
// hexadecimal without leading zeros.
inline std::string_view originOpen(bool lowercase) { return lowercase ? "\n.org $" : "\n.ORG $"; }
inline constexpr std::string_view ORIGIN_CLOSE = "\n\n";

// The closing text.
inline std::string_view endLines(bool lowercase) { return lowercase ? "\n\n.end\n" : "\n\n.END\n"; }

// The line in front of a procedure's label.
inline constexpr std::string_view PROC_SEPARATOR = ";******\n";

// Label lines: the name, a colon, and under -a the address in a comment.
inline constexpr char LABEL_END = ':';
inline constexpr std::string_view LABEL_ADDRESS = "\t\t\t\t; $";

// Default format: the comment behind an instruction with its address and offset.
inline constexpr std::string_view POSITION = "\t\t\t; @ $";
inline constexpr std::string_view POSITION_OFFSET = " / $";
// Default format: one data byte a line, its value in decimal and in a comment
// in hexadecimal and as a character.
inline constexpr std::string_view DUMP_BYTE = ".DB ";
inline constexpr std::string_view DUMP_HEX = "\t\t;=$";
inline constexpr std::string_view DUMP_CHAR_OPEN = " ='";
inline constexpr char DUMP_CHAR_CLOSE = '\'';
inline constexpr char DUMP_NO_CHAR = '\t';
// Default format: a data word (of --infer or of a words shape), its value as
// written and in a comment in hexadecimal.
inline constexpr std::string_view DUMP_WORD = ".DW ";
inline constexpr std::string_view DUMP_WORD_HEX = "\t\t;=$";

// Comment lines above an item (";" alone for an empty text) and the
// end-of-line notes of a control file, several joined by NOTE_NEXT.
inline constexpr std::string_view COMMENT_LINE = "; ";
inline constexpr std::string_view EMPTY_COMMENT_LINE = ";";
inline constexpr std::string_view NOTE = "\t; ";
inline constexpr std::string_view NOTE_NEXT = "; ";
// In relocation mode, the end-of-line mark of a line whose word operand or
// data words are program labels written without the relocation mark because
// they are program offsets (the program adds its address to them itself). It
// comes first among the line's notes, so that a rebuild tells these words
// from an address that lost its mark.
inline constexpr std::string_view OFFSET_MARK = "offset";

// Final format: value lines of numbers and quoted strings.
inline std::string_view valueDirective(bool lowercase) { return lowercase ? ".db\t" : ".DB\t"; }
inline constexpr char VALUE_SEPARATOR = ',';
// Final format: data words (of --infer or of a words shape), separated like values.
inline std::string_view wordDirective(bool lowercase) { return lowercase ? ".dw\t" : ".DW\t"; }
// The relocation mark in front of an operand or a data word.
inline constexpr char RELOCATED = '&';
inline constexpr char QUOTE = '"';
// Characters written behind a backslash inside quotes.
inline bool needsEscape(byte c) { return c == '\'' || c == '"' || c == '\\'; }
inline constexpr char ESCAPE = '\\';

// The line of a byte that no table line matches, as an instruction text.
inline char* putUnknownByte(char* p, byte value, bool lowercase) {
    char* const start = p;
    std::memcpy(p, ".DB\t$", 5);
    p = putHex(p + 5, value, 2);
    std::memcpy(p, "\t;?Ins", 6);
    p += 6;
    if (lowercase)
        for (char* q = start; q != p; ++q) *q = toLowerAscii(*q);
    return p;
}

// A shell form is a macro call, `NAME(argument)`: its opening and its close.
inline char* openMacroCall(char* p, const char* macro) {
    const std::size_t n = std::strlen(macro);
    std::memcpy(p, macro, n);
    p += n;
    *p++ = '(';
    return p;
}
inline char* closeMacroCall(char* p) {
    *p++ = ')';
    return p;
}

}  // namespace tolvane::tasm
