// tolvane-run's driver (see run.h).
#include "cli/run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/failure.h"
#include "base/wholefile.h"
#include "cli/check.h"
#include "cli/failures.h"
#include "machine/options.h"
#include "machine/png.h"
#include "machine/run.h"

namespace tolvane {

namespace {

using namespace machine;

// What the command line asks of this driver; the settings of the run itself go to runSetup. An
// empty name means that the option was not given, and the later steps test for just that.
struct runArgs {
    std::string image;
    std::vector<std::string> with;
    std::string traceFile, screenFile, screensDir;
    bool help = false, version = false;
};

// Writes `data` to `path` whole or not at all (base/wholefile.h): a
// temporary file in the same folder, synced and renamed over the name; the
// old file stays as it was when anything fails.
void writeWhole(const std::string& path, const std::string& data) {
    wholeFile f;
    bool ok = f.open(path);
    // errno is copied after each step, before a later call can change it; `why` matters only when
    // `ok` is false.
    int why = errno;
    if (ok) {
        // A stream need not set errno when it fails. Cleared first, it cannot hold an old reason,
        // and 0 leaves the reason out of the message.
        errno = 0;
        f.stream().write(data.data(), std::streamsize(data.size()));
        ok = bool(f.stream());
        why = errno;
        if (ok) {
            ok = f.commit();
            why = errno;
        }
    }
    if (!ok) {
        throw failure(STATUS_OUTPUT_FAILED, "tolvane-run: cannot write " + path +
                                                (why ? std::string(": ") + std::strerror(why) : std::string()) +
                                                "; nothing is written to it\n");
    }
}

// Refuses, with status 6 and before the run, an output that is one of the
// files the run reads (by any path or link) or another of its outputs.
void refuseOutputsOntoInputs(const runArgs& a) {
    std::vector<std::pair<std::string, std::string>> inputs = {{a.image, "the image"}};
    for (const std::string& w : a.with) inputs.push_back({w, "the --with file " + w});
    const std::pair<const std::string*, const char*> outputs[] = {{&a.traceFile, "--trace"},
                                                                  {&a.screenFile, "--screen"}};
    for (const auto& [path, option] : outputs) {
        if (path->empty()) continue;
        for (const auto& [input, what] : inputs) {
            std::error_code ec;
            // An output that does not exist yet gives false here, so only an existing file can
            // clash with an input.
            if (std::filesystem::equivalent(input, *path, ec))
                throw failure(STATUS_OUTPUT_IS_IMAGE, "tolvane-run: " + std::string(option) + "=" + *path + " is " +
                                                          what + "; nothing is written\n");
        }
    }
    if (!a.traceFile.empty() && !a.screenFile.empty()) {
        std::error_code ec;
        // The names are compared as text first: on a first run neither file may exist, and
        // equivalent() cannot match them then.
        if (a.traceFile == a.screenFile || std::filesystem::equivalent(a.traceFile, a.screenFile, ec))
            throw failure(STATUS_OUTPUT_IS_IMAGE, "tolvane-run: --screen=" + a.screenFile +
                                                      " is the --trace file; nothing is written\n");
    }
}

std::string pngText(const screen& sc) {
    std::vector<std::uint8_t> png = screenPng(sc.data());
    return std::string(png.begin(), png.end());
}

// Sorts the arguments into `a` for this driver and `s` for the run. --help and --version do not
// stop the reading, so an unknown option beside them is still refused.
void parse(const std::vector<std::string>& args, runArgs& a, runSetup& s) {
    optionsSeen seen;
    for (const std::string& arg : args) {
        if (arg == "--help") { a.help = true; continue; }
        if (arg == "--version") { a.version = true; continue; }
        if (arg.rfind("--", 0) != 0) {
            if (!a.image.empty()) refuseOption("one image only: \"" + a.image + "\" and \"" + arg + "\"");
            a.image = arg;
            continue;
        }
        const optionArg o = splitOption(arg);
        if (readRunOption(o, s, seen)) continue;
        if (o.name == "--with") {
            a.with.push_back(o.needValue());
        } else if (o.name == "--trace") {
            a.traceFile = o.needValue();
        } else if (o.name == "--screen") {
            a.screenFile = o.needValue();
        } else if (o.name == "--screens") {
            a.screensDir = o.needValue();
            s.keepScreens = true;
        } else {
            refuseOption("unknown option " + o.name + " (tolvane-run --help lists them)");
        }
    }
}

// Drops the number in front of a run's line, up to the first blank, so that runMachine can number
// the lines anew; a line without a blank is kept whole.
std::string endWordOf(const std::string& runLine) {
    std::size_t p = runLine.find(' ');
    return p == std::string::npos ? runLine : runLine.substr(p + 1);
}

}  // namespace

std::vector<std::uint8_t> readRunFile(const std::string& path, int status, const std::string& what) {
    std::error_code ec;
    // On Linux a folder can be opened as a stream and only its reads fail, which would pass for an
    // empty file.
    if (std::filesystem::is_directory(path, ec)) throw failure(status, "tolvane-run: " + what + " " + path + " is a folder\n");
    std::ifstream f(path, std::ios::binary);
    if (!f) throw failure(status, "tolvane-run: cannot open " + what + " " + path + "\n");
    std::vector<std::uint8_t> bytes;
    char buf[65536];
    // The last block is usually short: read() then fails, but gcount() still counts the bytes it
    // got, and the next round ends the loop with 0.
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        bytes.insert(bytes.end(), buf, buf + f.gcount());
        // Tested after each block, so a huge or endless file is given up at most one 64 KB block
        // past the limit; exactly 16777216 bytes still pass.
        if (bytes.size() > (1u << 24)) throw failure(STATUS_BAD_IMAGE, "tolvane-run: " + what + " " + path + " is larger than 16 MB\n");
    }
    return bytes;
}

void runUsage(std::ostream& out) {
    out << "usage: tolvane-run IMAGE.85s [options]\n"
           "  --keys='KEY KEY:MS wait=MS'   keys pressed when the program waits for one (KEY:MS holds it)\n"
           "  --keys=random:SEED            random keys, the same for the same seed\n"
           "  --steps=N                     a budget of N instructions (default: 30 s of calculator time)\n"
           "  --load=XXXX                   PROGRAM_ADDR, where the program's first byte goes (default 9D00)\n"
           "  --zshell, --usgard            the shell that runs it (default: from the marker byte)\n"
           "  --with=FILE.85s               one more variable in the calculator's memory (repeatable)\n"
           "  --trace=FILE                  what ran, was read and written; merges into a trace of the same program\n"
           "  --screen=FILE.png             the screen at the end, 4x\n"
           "  --screens=DIR                 also the screen at every wait for a key (DIR/wait-NNN.png)\n"
           "  --skip-unknown                a ROM routine with no known effect returns instead of stopping the run\n"
           "  --quiet                       log only the reason the run ended\n"
           "exit status: 0 returned to the shell, 10 budget or keys ran out, 11 stopped;\n"
           "2 image not readable, 3 bad option, 4 bad image, 5 bad relocation table, 6 output onto an input,\n"
           "7 output not written\n";
}

// Reads the inputs, refuses clashing outputs, runs the program, then writes the trace and the
// screens in that order. A run that was stopped or ran out of time still writes them; a throw ends
// the work early, with the status from failureStatus.
int runMachine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // --check compares runs of two programs, or of one at two addresses (check.h).
    for (const std::string& arg : args)
        if (arg == "--check") return runCheck(args, out, err);
    try {
        runArgs a;
        runSetup s;
        parse(args, a, s);
        if (a.help) {
            runUsage(out);
            return 0;
        }
        if (a.version) {
            out << "tolvane-run " << TOLVANE_VERSION << "\n";
            return 0;
        }
        if (a.image.empty()) {
            runUsage(err);
            return STATUS_BAD_OPTION;
        }
        s.image = readRunFile(a.image, STATUS_NO_SOURCE, "image");
        for (const std::string& w : a.with) s.with.push_back({w, readRunFile(w, STATUS_NO_SOURCE, "--with file")});
        // The inputs were read just now, so they exist and can be compared; the old trace is not
        // opened before this.
        refuseOutputsOntoInputs(a);

        // an existing trace must be one of this program: read it before the run
        runTrace previous;
        std::error_code ec;
        if (!a.traceFile.empty() && std::filesystem::exists(a.traceFile, ec)) {
            // The trace is an output that is merged into, so failing to open it counts as a failed
            // output, not as a missing source.
            const std::vector<std::uint8_t> old = readRunFile(a.traceFile, STATUS_OUTPUT_FAILED, "trace");
            std::istringstream in(std::string(old.begin(), old.end()));
            try {
                previous = parseTrace(in, a.traceFile);
            } catch (const failure& f) {
                // tolvane's "tolvane: FILE:LINE: what is wrong", with the file left as it is
                std::string why = f.what();
                // 9 is the length of "tolvane: "; the newline goes too, so that the rest of the
                // sentence can follow.
                if (why.rfind("tolvane: ", 0) == 0) why.erase(0, 9);
                while (!why.empty() && why.back() == '\n') why.pop_back();
                throw failure(STATUS_OUTPUT_FAILED, "tolvane-run: " + why + "; the trace is not overwritten\n");
            }
        }

        runOutcome o = runProgram(s, err);

        // The folder of --screens first: a folder that cannot be made leaves
        // every file as it was.
        if (!a.screensDir.empty()) {
            // The result and `ec` are not looked at: the call returns false for a folder that is
            // already there, and is_directory() settles both cases.
            std::filesystem::create_directories(a.screensDir, ec);
            if (!std::filesystem::is_directory(a.screensDir, ec))
                throw failure(STATUS_OUTPUT_FAILED, "tolvane-run: cannot make the folder " + a.screensDir +
                                                        "; nothing is written\n");
        }

        if (!a.traceFile.empty()) {
            // Only the trace is moved out of `o`; its screens and its end are still needed below.
            runTrace t = std::move(o.tr);
            if (!previous.empty()) {
                // The length and digest to compare with come from this run's trace, so the test
                // has to wait until now; a throw here comes before the old trace is replaced.
                if (previous.length != t.length || previous.digest != t.digest)
                    throw failure(STATUS_OUTPUT_FAILED, "tolvane-run: --trace=" + a.traceFile +
                                                            " holds the trace of another program; not merged\n");
                mergeTrace(previous, std::move(t));
                t = std::move(previous);
            }
            // Numbers the runs from 1 through the merged list: lines "1 A" and "1 B" become "1 A"
            // and "2 B".
            for (std::size_t i = 0; i < t.runs.size(); ++i) t.runs[i] = std::to_string(i + 1) + " " + endWordOf(t.runs[i]);
            writeWhole(a.traceFile, writeTrace(t));
        }
        if (!a.screenFile.empty()) writeWhole(a.screenFile, pngText(o.finalScreen));
        if (!a.screensDir.empty()) {
            for (std::size_t i = 0; i < o.waitScreens.size(); ++i) {
                char name[32];
                // At least three digits, so the names sort by wait up to 999; the 1000th is
                // wait-1000.png. Even 20 digits fit the 32 bytes.
                std::snprintf(name, sizeof name, "wait-%03zu.png", i + 1);
                writeWhole((std::filesystem::path(a.screensDir) / name).string(), pngText(o.waitScreens[i]));
            }
        }
        // Any end but these two counts as budget or keys used up.
        return o.end == endKind::returned ? RUN_RETURNED : o.end == endKind::stopped ? RUN_STOPPED : RUN_OUT_OF_TIME;
    } catch (...) {
        return failureStatus("tolvane-run", err);
    }
}

}  // namespace tolvane
