// Run options, set while the command line is read, and the declarations of
// the command line and the control file.
#pragma once

#include <string>
#include <vector>

namespace tolvane {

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
    std::string mapFile;       // --map=FILE: the model of the listing's lines
    bool hasMap = false;
    bool xref = false;         // --xref: cross-reference comments above label lines
    std::vector<std::string> traceFiles;  // --trace=FILE, each time it is given: traces of runs
    std::vector<declaration> declarations;  // every -o, -c and -d, in argument order
};

}  // namespace tolvane
