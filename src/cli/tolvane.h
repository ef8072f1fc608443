// The disassembler's entry points, its run options and its one error type.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane {

// Exit statuses. 0, 1 and 2 are the classic ones; the others name the kinds of
// bad input and output trouble that the tool refuses instead of guessing at.
enum status : int {
    STATUS_OK = 0,
    STATUS_NO_TABLE = 1,        // instruction table cannot be opened
    STATUS_NO_SOURCE = 2,       // program image cannot be opened
    STATUS_BAD_OPTION = 3,      // -o, -c or -d value that does not read; bare -t or -h
    STATUS_BAD_IMAGE = 4,       // image too short for its header, or program part too large
    STATUS_BAD_RELOC = 5,       // relocation trailer outside the file's bounds
    STATUS_OUTPUT_IS_IMAGE = 6, // output file is the image, the table or the header
    STATUS_OUTPUT_FAILED = 7,   // output cannot be opened or written
    STATUS_NO_MEMORY = 8,       // the maps and tables do not fit in memory
    STATUS_UNEXPECTED = 9,      // any other error the run cannot recover from
};

// The one error type. `toListing` messages go where the listing goes (the
// classic messages of statuses 1 and 2); the others go to the error stream.
struct failure : std::runtime_error {
    int status;
    bool toListing;
    failure(int s, const std::string& message, bool listing = false)
        : std::runtime_error(message), status(s), toListing(listing) {}
};

// A declaration of the command line (-o, -c, -d) or of a control file, kept
// in the order it acted so that --write-ctl can replay the run.
struct declaration {
    char kind = 'c';        // 'o', 'c', 'd', or a shape: 'w' words, 'b' bytes, 't' text
    unsigned addr = 0;      // the address; for 'o' the new address XXXX
    unsigned offset = 0;    // 'o' only: the offset YYYY
    unsigned count = 0;     // shapes only: how many items
};

// Run options, set while the command line is read.
struct options {
    std::string sfile;
    std::string ofile;
    bool hasOfile = false;  // an output name was given (it may be empty)
    std::string tfile = "TASM80.TAB";
    std::string hfile = "USGARD.H";
    bool final = false;
    bool lowercase = false;
    bool reloc = true;
    bool labeladdr = false;
    bool jumptab = false;
    int symbolspan = 50;
    bool infer = false;  // --infer: use the evidence the program carries for addresses and code
    // Long options (written after the image as --name or --name=VALUE).
    std::string ctlFile;       // --ctl=FILE: control file read after the options
    bool hasCtl = false;
    std::string writeCtlFile;  // --write-ctl=FILE: control file of this run
    bool hasWriteCtl = false;
    bool xref = false;         // --xref: cross-reference comments above label lines
    std::vector<declaration> declarations;  // every -o, -c and -d, in argument order
};

struct disassembly;
struct relocTable;
struct control;

// The usage text.
void usage(std::ostream& out);

// Applies one argument after the image name: an option, or the output file name.
void applyArgument(disassembly& d, const std::string& arg);

// Runs the tool on a command line (without the program name). Writes the
// listing or messages to `out`/`err` or to the named output file and returns
// the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Applies the relocation table (when enabled) and analyses the program, on a
// disassembly whose image, table and header are loaded; `ctl`, when given,
// places its comments and names (its declarations have acted already).
// Warnings go to `warn`.
void analyse(disassembly& d, const relocTable& rt, const control* ctl, std::ostream& warn);

// Both steps and the listing, without a control file.
void disassemble(disassembly& d, const relocTable& rt, std::ostream& out);

}  // namespace tolvane
