// The driver: command line, usage text and run sequence.
#include "cli/tolvane.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "analysis/analysis.h"
#include "annotations/annotate.h"
#include "program/container.h"
#include "annotations/control.h"
#include "annotations/ctlwrite.h"
#include "cli/datafiles.h"
#include "cli/failures.h"
#include "disassembly/disassembly.h"
#include "base/format.h"
#include "base/wholefile.h"
#include "analysis/evidence.h"
#include "analysis/infer.h"
#include "listing/listing.h"
#include "cli/longopts.h"
#include "analysis/naming.h"
#include "cli/preflight.h"
#include "annotations/runnotes.h"
#include "annotations/xref.h"
#include "program/trace.h"

namespace tolvane {

namespace {

const char* const USAGE[] = {
    "Tolvane, the TI-85/Usgard disassembler, version 1.0 by the Tolvane developers.\n",
    "\nUsage: TOLVANE sourcefile.85s [outputfile.asm] [options]\n",
    "Options:\n",
    " -tTablefile\t-> use Tablefile instead of .\\TASM80.TAB\n",
    " -hHeaderfile\t-> read Headerfile instead of .\\USGARD.H\n",
    " -oXXXX/YYYY\t-> assume and write .ORG $XXXX at file position $YYYY\n",
    " -cXXXX\t\t-> assume code block at $XXXX\n",
    " -dXXXX\t\t-> assume data block at $XXXX\n",
    " -f\t\t-> output in final format (omit positions, don't disasm data)\n",
    " -l\t\t-> produce lowercase instructions\n",
    " -sDDD\t\t-> assume header file symbols span DDD bytes forward (def. 50)\n",
    " -n\t\t-> no relocation, liberal labeling (ZShell mode)\n",
    " -a\t\t-> print addresses on label lines\n",
    " -j\t\t-> don't regard JP *:s as endind a code block (jump table mode)\n",
    "\nBest results are achieved by running the disassembly first with no\n",
    "options (except perhaps -n), checking the output, then running it again\n",
    "with -f and necessary -c and -d block declarations.\n",
    "\nNote: declare all -o statements in order and before any\n",
    "-c/-d statements, or false results may appear.\n",
};

failure badValue(const std::string& arg, const char* form) {
    return failure(STATUS_BAD_OPTION, "tolvane: option " + arg + " does not read as " + form + "\n");
}

// -s reads like the C library's text-to-integer conversion: leading blanks,
// an optional sign, the digits up to the first non-digit; no digits give 0.
int readDecimal(const std::string& value) {
    errno = 0;
    const long v = std::strtol(value.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

// ": No space left on device" and the like, when the system said why.
std::string reason(int error) { return error ? std::string(": ") + std::strerror(error) : std::string(); }

// The container's doubts about the image, on the error stream.
void warnAboutContainer(const image& im, bool zshellMode, std::ostream& err) {
    for (const std::string& w : containerWarnings(std::span<const byte>(im.file.data(), im.file.size()), zshellMode))
        err << w;
    err.flush();
}

// The classic message of a file that cannot be opened goes where it always
// went; this line beside it, on the error stream, names the file and the reason.
void nameUnopenedFile(const char* what, const std::string& name, std::ostream& err) {
    // A file that opens but refuses to be read has no reason to give.
    const std::string why = unreadableReason(name);
    err << "tolvane: cannot " << (why.empty() ? "read " : "open ") << what << " '" << name << "'"
        << (why.empty() ? "" : ": " + why) << "\n";
    err.flush();
}

}  // namespace

void usage(std::ostream& out) {
    for (const char* line : USAGE) out << line;
}

void applyArgument(disassembly& d, const std::string& arg) {
    if (arg == "--infer") {
        d.opt.infer = true;
        return;
    }
    if (isLongOption(arg)) return;  // the others are read by readLongOptions
    if (arg.empty() || arg[0] != '-') {
        d.opt.ofile = arg;
        d.opt.hasOfile = true;
        return;
    }
    if (arg.size() < 2) return;  // a lone "-" is ignored
    const std::string value = arg.substr(2);
    switch (toLowerAscii(arg[1])) {
    case 't':
        d.opt.tfile = value;
        break;
    case 'h':
        d.opt.hfile = value;
        break;
    case 'o': {
        unsigned short xxxx = 0, yyyy = 0;
        if (std::sscanf(value.c_str(), "%4hx/%4hx", &xxxx, &yyyy) != 2)
            throw badValue(arg, "-oXXXX/YYYY (two hexadecimal numbers of up to four digits)");
        remapAddresses(d.img, xxxx, yyyy);
        d.opt.declarations.push_back({'o', xxxx, yyyy, 0});
        break;
    }
    case 'c':
    case 'd': {
        const char letter = toLowerAscii(arg[1]);
        unsigned short xxxx = 0;
        if (std::sscanf(value.c_str(), "%4hx", &xxxx) != 1)
            throw badValue(arg, (std::string("-") + letter + "XXXX (a hexadecimal number of up to four digits)").c_str());
        // Stored directly, whatever kind was there: the last declaration wins.
        // An address that no offset carries declares nothing.
        if (label* l = findLabel(d.img, xxxx)) l->kind = letter == 'c' ? LABEL_JUMP : LABEL_DATA;
        d.opt.declarations.push_back({letter, xxxx, 0, 0});
        break;
    }
    case 'f':
        d.opt.final = true;
        break;
    case 'l':
        d.opt.lowercase = true;
        break;
    case 's':
        d.opt.symbolspan = readDecimal(value);
        break;
    case 'n':
        d.opt.reloc = false;
        break;
    case 'a':
        d.opt.labeladdr = true;
        break;
    case 'j':
        d.opt.jumptab = true;
        break;
    default:
        break;  // unknown letters are ignored
    }
}

void analyse(disassembly& d, const relocTable& rt, const control* ctl, std::ostream& warn) {
    if (d.opt.reloc) applyRelocations(d.img, rt);
    if (ctl) defineEquates(d, *ctl, warn);
    if (ctl) placeComments(d, *ctl, warn);
    traceCode(d);
    // The runs' evidence adds to what --infer finds: executed code first,
    // so that the inference sees it, then the words added to the base.
    const bool evidence = d.opt.infer && !d.trace.empty();
    if (evidence) {
        traceExecuted(d);
        warnOverruledDeclarations(d, ctl, warn);
    }
    inferAddresses(d);
    if (d.opt.infer) endAtProgramEnd(d);
    if (evidence) markRunOffsets(d);
    if (ctl) applyWordForms(d, *ctl, warn);
    if (!d.ann.marks.empty()) labelWordTargets(d);
    findInnerLabels(d);
    tieWordLabels(d);
    if (ctl) checkWordForms(d, *ctl, warn);
    if (ctl) checkRelocatedShapes(d, *ctl, warn);
    if (ctl) giveNames(d, *ctl, warn);
    nameLabels(d.img);
    if (ctl) keepGivenNamesApart(d, *ctl, warn);
    if (evidence) noteRunTimeChanges(d);
    if (d.opt.xref) findCrossReferences(d);
}

void disassemble(disassembly& d, const relocTable& rt, std::ostream& out) {
    analyse(d, rt, nullptr, out);
    writeListing(d, out);
}

namespace {

// What the first stage reads: the disassembly with its image, options, table
// and header, the control file, where the data files were found and the
// relocation table. A table that cannot be opened is kept as its failure: it
// is reported in the output, which is only opened in the last stage.
struct runInputs {
    std::unique_ptr<disassembly> d;
    control ctl;
    std::string tablePath;
    std::string headerPath;
    bool headerGiven = false;
    relocTable rt;
    std::optional<failure> noTable;
};

// Where the listing goes: standard output until an output file is opened.
struct listingTarget {
    std::ostream* stream;
    wholeFile file;
};

// The traces of --trace: each read, refused when it is of another program,
// and merged. Writing the listing or the control file onto one would
// destroy it.
void readTraces(disassembly& d, std::ostream& err) {
    for (const std::string& file : d.opt.traceFiles) {
        const std::pair<bool, const char*> outputs[] = {
            {d.opt.hasOfile, "output file "}, {d.opt.hasWriteCtl, "control file "}, {d.opt.hasMap, "map file "}};
        const std::string* targets[] = {&d.opt.ofile, &d.opt.writeCtlFile, &d.opt.mapFile};
        for (std::size_t k = 0; k < 3; ++k) {
            std::error_code ec;
            if (outputs[k].first && std::filesystem::equivalent(file, *targets[k], ec))
                throw failure(STATUS_OUTPUT_IS_IMAGE, "tolvane: " + std::string(outputs[k].second) + *targets[k] +
                                                          " is the trace " + file + " itself; nothing written\n");
        }
        runTrace t = readTrace(file);
        checkTraceFits(t, d.img);
        mergeTrace(d.trace, std::move(t));
    }
    if (d.trace.empty()) return;
    if (!d.opt.infer)
        err << "tolvane: warning: --trace adds to --infer, which this run does not have; the traces are not used\n";
    else if (d.trace.zshell == d.opt.reloc)
        err << "tolvane: warning: the traces are of runs under " << (d.trace.zshell ? "ZShell" : "Usgard")
            << ", but this listing is " << (d.opt.reloc ? "not in ZShell mode (-n)" : "in ZShell mode (-n)")
            << "; their evidence may not fit it\n";
}

// The map file may be none of the files the run reads or writes besides:
// `refuseInputs` refuses the first `count` of image, table, header and output
// file; here too the control files read and written.
template <class F>
void refuseMapTargets(const disassembly& d, std::size_t count, const F& refuseInputs) {
    refuseInputs(d.opt.mapFile, "map file", count);
    const std::pair<bool, const std::string*> controls[] = {{d.opt.hasCtl, &d.opt.ctlFile},
                                                            {d.opt.hasWriteCtl, &d.opt.writeCtlFile}};
    for (const auto& [given, file] : controls) {
        std::error_code ec;
        if (given && std::filesystem::equivalent(*file, d.opt.mapFile, ec))
            throw failure(STATUS_OUTPUT_IS_IMAGE, "tolvane: map file " + d.opt.mapFile + " is the control file " +
                                                      *file + " itself; nothing written\n");
    }
}

// Reads the inputs and refuses what cannot run, before any output file is
// opened or emptied. Returns STATUS_OK, or the status of a failure that it
// has reported already.
int readInputs(const std::vector<std::string>& args, runInputs& in, std::ostream& out, std::ostream& err, int outFd) {
    // "-t FILE" would make FILE the output file: refused before any file
    // is opened or emptied, as is "--ctl FILE".
    refuseBareFileOptions(args);
    in.d = std::make_unique<disassembly>();
    disassembly* const d = in.d.get();
    readLongOptions(args, d->opt);
    refuseOutputOntoControlFile(args, d->opt);
    for (const std::string& w : longOptionWarnings(args)) err << w;
    // The image is opened before any option is read, because -o, -c and -d
    // edit its maps at once, in argument order. Whether -n is among them
    // is plain from the arguments, so the container is judged at once,
    // also when its header does not fit.
    const bool zshellMode = optionGiven(args, 'n');
    d->opt.sfile = args[0];
    try {
        initSource(d->img, d->opt.sfile);
    } catch (const failure& f) {
        if (f.status == STATUS_NO_SOURCE) {
            // The classic message first, where it always goes.
            out << f.what();
            out.flush();
            nameUnopenedFile("image file", d->opt.sfile, err);
            return f.status;
        }
        // The bytes that were read, if any (a file too large is refused
        // before its bytes are kept; an empty one has nothing to judge).
        if (!d->img.file.empty()) warnAboutContainer(d->img, zshellMode, err);
        throw;
    }
    warnAboutContainer(d->img, zshellMode, err);
    for (std::size_t i = 1; i < args.size(); ++i) applyArgument(*d, args[i]);
    // The control file acts after the command-line options, once the
    // relocation trailer is read: its origins are judged against the
    // program part. A trailer that cannot be read is refused before the
    // output file is touched.
    if (d->opt.hasCtl) {
        in.ctl = readControl(d->opt.ctlFile);
        warnAboutModes(in.ctl, d->opt, err);
    }
    if (d->opt.reloc) in.rt = readRelocations(d->img);
    if (d->opt.hasCtl) applyDeclarations(*d, in.ctl, in.rt, err);
    // A default data file missing here is taken from beside the installed
    // executable; the include line keeps the name as the user knows it.
    const std::string exe = executablePath();
    in.tablePath = locateDataFile(d->opt.tfile, optionGiven(args, 't'), exe);
    in.headerGiven = optionGiven(args, 'h');
    // A header named without a folder (-hZSHELL.H) is looked up as the
    // default one is: here, then among the installed data files.
    const bool headerInFolder = d->opt.hfile.find('/') != std::string::npos;
    in.headerPath = locateDataFile(d->opt.hfile, in.headerGiven && headerInFolder, exe);
    // Writing the listing or the control file over a file the run reads
    // would destroy it.
    const std::pair<const std::string*, const char*> inputs[] = {
        {&d->opt.sfile, "the image file"}, {&in.tablePath, "the instruction table"},
        {&in.headerPath, "the header file"}, {&d->opt.ofile, "the output file"}};
    const auto refuseInputs = [&](const std::string& target, const char* role, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            std::error_code ec;
            if (std::filesystem::equivalent(*inputs[k].first, target, ec))
                throw failure(STATUS_OUTPUT_IS_IMAGE, "tolvane: " + std::string(role) + " " + target + " is " +
                                                          inputs[k].second + " itself; nothing written\n");
        }
    };
    if (d->opt.hasOfile) refuseInputs(d->opt.ofile, "output file", 3);
    // Standard output redirected onto a file the run reads ("> X.85s",
    // ">> X.85s") would destroy it as a named output file would.
    if (!d->opt.hasOfile && outFd >= 0) {
        std::vector<std::pair<const std::string*, const char*>> read(inputs, inputs + 3);
        if (d->opt.hasCtl) read.push_back({&d->opt.ctlFile, "the control file read with --ctl"});
        for (const std::string& t : d->opt.traceFiles) read.push_back({&t, "a trace given with --trace"});
        refuseStandardOutputOntoInput(outFd, read);
    }
    if (d->opt.hasWriteCtl) refuseInputs(d->opt.writeCtlFile, "control file", d->opt.hasOfile ? 4 : 3);
    if (d->opt.hasMap) refuseMapTargets(*d, d->opt.hasOfile ? 4 : 3, refuseInputs);
    readTraces(*d, err);
    // A missing table is reported in the output file, as it always was.
    try {
        readtable(d->tab, in.tablePath, d->opt.jumptab);
    } catch (const failure& f) {
        if (f.status != STATUS_NO_TABLE) throw;
        in.noTable = f;
    }
    if (!in.noTable) {
        if (d->tab.instructions.empty())
            err << "tolvane: warning: the instruction table '" << in.tablePath
                << "' holds no instruction line: every byte is listed as data (;?Ins)\n";
        if (in.headerGiven) {
            const std::string why = unreadableReason(in.headerPath);
            if (!why.empty())
                err << "tolvane: warning: cannot open header file '" << in.headerPath << "': " << why
                    << "; going on without header symbols\n";
        }
        err.flush();
        readheader(d->sym, in.headerPath);
        if (d->opt.hasCtl) checkNamesAgainstHeader(in.ctl, d->sym, *d->img.plat);
    }
    return STATUS_OK;
}

// The whole analysis, and the text of the control file of this run. Both come
// before the output file is opened, so that a control file that does not fit
// the program leaves it untouched. Without a table there is nothing to analyse.
std::string analyseInputs(runInputs& in, std::ostream& err) {
    std::string ctlText;
    if (in.noTable) return ctlText;
    disassembly& d = *in.d;
    analyse(d, in.rt, d.opt.hasCtl ? &in.ctl : nullptr, err);
    // What the traces showed is in the run record now: their memory goes
    // back before the listing is written.
    d.trace = runTrace{};
    if (d.opt.hasWriteCtl) {
        // Written onto the file that was read, the file keeps its own lines.
        std::error_code ec;
        const bool inPlace = d.opt.hasCtl && std::filesystem::equivalent(d.opt.ctlFile, d.opt.writeCtlFile, ec);
        ctlText = inPlace ? rewriteControl(d, in.ctl) : writeControl(d, d.opt.hasCtl ? &in.ctl : nullptr);
        // What --ctl would refuse is not written: the file must read back.
        if (ctlText.size() > CONTROL_FILE_LIMIT)
            throw failure(STATUS_OUTPUT_FAILED, "tolvane: the control file to write, '" + d.opt.writeCtlFile +
                                                    "', would be longer than 16 MiB, more than --ctl reads; "
                                                    "nothing written\n");
    }
    return ctlText;
}

// Opens the outputs and writes the listing and the control file of this run.
// Returns the run's status.
int writeOutputs(const runInputs& in, const std::string& ctlText, listingTarget& listing, std::ostream& err,
                 std::vector<mappedLine>* model) {
    const disassembly* const d = in.d.get();
    const std::optional<failure>& noTable = in.noTable;
    // The outputs are made whole in temporary files beside their targets
    // and renamed over them at the end: a failure leaves the old files.
    wholeFile ctlFile;
    if (d->opt.hasWriteCtl && !noTable && !ctlFile.open(d->opt.writeCtlFile))
        throw failure(STATUS_OUTPUT_FAILED, "tolvane: cannot open control file '" + d->opt.writeCtlFile +
                                                "' for writing" + reason(errno) + "\n");
    // Made only when asked for: a file stream costs its locale even unopened.
    std::optional<wholeFile> mapFile;
    if (d->opt.hasMap && !noTable) {
        mapFile.emplace();
        if (!mapFile->open(d->opt.mapFile))
            throw failure(STATUS_OUTPUT_FAILED, "tolvane: cannot open map file '" + d->opt.mapFile +
                                                    "' for writing" + reason(errno) + "\n");
    }
    if (d->opt.hasOfile) {
        if (!listing.file.open(d->opt.ofile))
            throw failure(STATUS_OUTPUT_FAILED, "tolvane: cannot open output file '" + d->opt.ofile +
                                                    "' for writing" + reason(errno) + "\n");
        listing.stream = &listing.file.stream();
    }
    std::ostream* const listingStream = listing.stream;
    if (noTable) {
        *listingStream << noTable->what();
        listingStream->flush();
        if (d->opt.hasOfile && !listing.file.commit())
            throw failure(STATUS_OUTPUT_FAILED, "tolvane: cannot write the listing to '" + d->opt.ofile + "'" +
                                                    reason(errno) + "\n");
        nameUnopenedFile("instruction table", in.tablePath, err);
        return noTable->status;
    }
    errno = 0;
    // The model of the lines only where it is asked for: the listing alone
    // goes its own, cheaper way.
    std::vector<mappedLine> lines;
    if (d->opt.hasMap || model)
        lines = writeListingMapped(*d, *listingStream);
    else
        writeListing(*d, *listingStream);
    listingStream->flush();
    bool written = bool(*listingStream);
    if (written && d->opt.hasWriteCtl) {
        errno = 0;
        ctlFile.stream() << ctlText;
        ctlFile.stream().flush();
        if (!ctlFile.stream())
            throw failure(STATUS_OUTPUT_FAILED, "tolvane: cannot write the control file '" + d->opt.writeCtlFile +
                                                    "'" + reason(errno) + "\n");
    }
    if (written && d->opt.hasOfile) written = listing.file.commit();
    if (!written)
        throw failure(STATUS_OUTPUT_FAILED,
                      "tolvane: cannot write the listing to " +
                          (d->opt.hasOfile ? "'" + d->opt.ofile + "'" : std::string("standard output")) +
                          reason(errno) + "\n");
    if (d->opt.hasWriteCtl && !ctlFile.commit())
        throw failure(STATUS_OUTPUT_FAILED, "tolvane: cannot write the control file '" + d->opt.writeCtlFile + "'" +
                                                reason(errno) + "\n");
    if (d->opt.hasMap) {
        errno = 0;
        mapFile->stream() << mapText(lines);
        mapFile->stream().flush();
        if (!mapFile->stream() || !mapFile->commit())
            throw failure(STATUS_OUTPUT_FAILED,
                          "tolvane: cannot write the map file '" + d->opt.mapFile + "'" + reason(errno) + "\n");
    }
    if (model) *model = std::move(lines);
    return STATUS_OK;
}

int runWith(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int outFd,
            std::vector<mappedLine>* model) {
    if (args.empty()) {
        usage(out);
        return STATUS_OK;
    }
    switch (longRequest(args)) {
    case request::help:
        usage(out);
        longOptionsHelp(out);
        return STATUS_OK;
    case request::version:
        out << versionLine();
        return STATUS_OK;
    case request::none:
        break;
    }
    listingTarget listing{&out, {}};
    try {
        runInputs in;
        if (const int status = readInputs(args, in, out, err, outFd); status != STATUS_OK) return status;
        const std::string ctlText = analyseInputs(in, err);
        return writeOutputs(in, ctlText, listing, err, model);
    } catch (...) {
        return failureStatus("tolvane", err, listing.stream);
    }
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int outFd) {
    return runWith(args, out, err, outFd, nullptr);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::vector<mappedLine>* model) {
    return runWith(args, out, err, -1, model);
}

}  // namespace tolvane
