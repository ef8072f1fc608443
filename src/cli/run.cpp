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
#include "machine/png.h"
#include "machine/run.h"

namespace tolvane {

namespace {

using namespace machine;

struct runArgs {
    std::string image;
    std::vector<std::string> with;
    std::string traceFile, screenFile, screensDir;
    bool help = false, version = false;
};

[[noreturn]] void badOption(const std::string& why) { throw failure(STATUS_BAD_OPTION, "tolvane-run: " + why + "\n"); }

std::vector<std::uint8_t> readFile(const std::string& path, int status, const std::string& what) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw failure(status, "tolvane-run: " + what + " " + path + " is a folder\n");
    std::ifstream f(path, std::ios::binary);
    if (!f) throw failure(status, "tolvane-run: cannot open " + what + " " + path + "\n");
    std::vector<std::uint8_t> bytes;
    char buf[65536];
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        bytes.insert(bytes.end(), buf, buf + f.gcount());
        if (bytes.size() > (1u << 24)) throw failure(STATUS_BAD_IMAGE, "tolvane-run: " + what + " " + path + " is larger than 16 MB\n");
    }
    return bytes;
}

// Writes `data` to `path` whole or not at all (base/wholefile.h): a
// temporary file in the same folder, synced and renamed over the name; the
// old file stays as it was when anything fails.
void writeWhole(const std::string& path, const std::string& data) {
    wholeFile f;
    bool ok = f.open(path);
    int why = errno;
    if (ok) {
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
            if (std::filesystem::equivalent(input, *path, ec))
                throw failure(STATUS_OUTPUT_IS_IMAGE, "tolvane-run: " + std::string(option) + "=" + *path + " is " +
                                                          what + "; nothing is written\n");
        }
    }
    if (!a.traceFile.empty() && !a.screenFile.empty()) {
        std::error_code ec;
        if (a.traceFile == a.screenFile || std::filesystem::equivalent(a.traceFile, a.screenFile, ec))
            throw failure(STATUS_OUTPUT_IS_IMAGE, "tolvane-run: --screen=" + a.screenFile +
                                                      " is the --trace file; nothing is written\n");
    }
}

std::string pngText(const screen& sc) {
    std::vector<std::uint8_t> png = screenPng(sc.data());
    return std::string(png.begin(), png.end());
}

bool readNumber(const std::string& text, int radix, std::uint64_t limit, std::uint64_t& v) {
    if (text.empty() || text.size() > 20) return false;
    v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        if (d >= radix) return false;
        v = v * std::uint64_t(radix) + std::uint64_t(d);
        if (v > limit) return false;
    }
    return true;
}

void parse(const std::vector<std::string>& args, runArgs& a, runSetup& s) {
    bool keysGiven = false, loadGiven = false, shellGiven = false;
    for (const std::string& arg : args) {
        if (arg == "--help") { a.help = true; continue; }
        if (arg == "--version") { a.version = true; continue; }
        if (arg.rfind("--", 0) != 0) {
            if (!a.image.empty()) badOption("one image only: \"" + a.image + "\" and \"" + arg + "\"");
            a.image = arg;
            continue;
        }
        std::size_t eq = arg.find('=');
        std::string name = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        bool hasValue = eq != std::string::npos;
        auto needValue = [&] {
            if (!hasValue || value.empty()) badOption(name + " needs a value: " + name + "=...");
        };
        auto noValue = [&] {
            if (hasValue) badOption(name + " takes no value");
        };
        if (name == "--zshell" || name == "--usgard") {
            noValue();
            shellKind k = name == "--zshell" ? shellKind::zshell : shellKind::usgard;
            if (shellGiven && s.shell != k) badOption("--zshell and --usgard exclude each other");
            shellGiven = true;
            s.shell = k;
        } else if (name == "--load") {
            needValue();
            std::uint64_t v;
            std::string h = value[0] == '$' ? value.substr(1) : value;
            if (!readNumber(h, 16, 0xFFFF, v)) badOption("--load needs a hexadecimal address XXXX, not \"" + value + "\"");
            if (loadGiven) badOption("--load given twice");
            loadGiven = true;
            s.load = std::uint16_t(v);
        } else if (name == "--with") {
            needValue();
            a.with.push_back(value);
        } else if (name == "--keys") {
            if (!hasValue) badOption("--keys needs a value: --keys='KEY KEY wait=MS ...' or --keys=random:SEED");
            if (keysGiven) badOption("--keys given twice");
            keysGiven = true;
            std::string err;
            if (!parseKeyScript(value, s.keys, err)) badOption(err);
        } else if (name == "--steps") {
            needValue();
            std::uint64_t v;
            if (!readNumber(value, 10, 1000000000000ull, v) || v == 0)
                badOption("--steps needs a number of instructions from 1 to 10^12, not \"" + value + "\"");
            s.steps = v;
        } else if (name == "--quiet") {
            noValue();
            s.quiet = true;
        } else if (name == "--skip-unknown") {
            noValue();
            s.skipUnknown = true;
        } else if (name == "--trace") {
            needValue();
            a.traceFile = value;
        } else if (name == "--screen") {
            needValue();
            a.screenFile = value;
        } else if (name == "--screens") {
            needValue();
            a.screensDir = value;
            s.keepScreens = true;
        } else {
            badOption("unknown option " + name + " (tolvane-run --help lists them)");
        }
    }
}

std::string endWordOf(const std::string& runLine) {
    std::size_t p = runLine.find(' ');
    return p == std::string::npos ? runLine : runLine.substr(p + 1);
}

}  // namespace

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
        s.image = readFile(a.image, STATUS_NO_SOURCE, "image");
        for (const std::string& w : a.with) s.with.push_back({w, readFile(w, STATUS_NO_SOURCE, "--with file")});
        refuseOutputsOntoInputs(a);

        // an existing trace must be one of this program: read it before the run
        trace previous;
        bool merge = false;
        std::error_code ec;
        if (!a.traceFile.empty() && std::filesystem::exists(a.traceFile, ec)) {
            std::vector<std::uint8_t> old = readFile(a.traceFile, STATUS_OUTPUT_FAILED, "trace");
            std::string why;
            if (!parseTrace(std::string(old.begin(), old.end()), previous, why))
                throw failure(STATUS_OUTPUT_FAILED, "tolvane-run: --trace=" + a.traceFile +
                                                        " exists and is not a trace (" + why + "); not overwritten\n");
            merge = true;
        }

        runOutcome o = runProgram(s, err);

        // The folder of --screens first: a folder that cannot be made leaves
        // every file as it was.
        if (!a.screensDir.empty()) {
            std::filesystem::create_directories(a.screensDir, ec);
            if (!std::filesystem::is_directory(a.screensDir, ec))
                throw failure(STATUS_OUTPUT_FAILED, "tolvane-run: cannot make the folder " + a.screensDir +
                                                        "; nothing is written\n");
        }

        if (!a.traceFile.empty()) {
            trace t = o.tr;
            if (merge) {
                if (previous.length != t.length || previous.digest != t.digest)
                    throw failure(STATUS_OUTPUT_FAILED, "tolvane-run: --trace=" + a.traceFile +
                                                            " holds the trace of another program; not merged\n");
                mergeTrace(previous, t);
                t = previous;
            }
            for (std::size_t i = 0; i < t.runs.size(); ++i) t.runs[i] = std::to_string(i + 1) + " " + endWordOf(t.runs[i]);
            writeWhole(a.traceFile, traceText(t));
        }
        if (!a.screenFile.empty()) writeWhole(a.screenFile, pngText(o.finalScreen));
        if (!a.screensDir.empty()) {
            for (std::size_t i = 0; i < o.waitScreens.size(); ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "wait-%03zu.png", i + 1);
                writeWhole((std::filesystem::path(a.screensDir) / name).string(), pngText(o.waitScreens[i]));
            }
        }
        return o.end == endKind::returned ? RUN_RETURNED : o.end == endKind::stopped ? RUN_STOPPED : RUN_OUT_OF_TIME;
    } catch (const failure& f) {
        std::string m = f.what();
        if (m.rfind("tolvane: ", 0) == 0) m = "tolvane-run: " + m.substr(9);
        err << m;
        return f.status;
    } catch (const std::bad_alloc&) {
        err << "tolvane-run: out of memory\n";
        return STATUS_NO_MEMORY;
    } catch (const std::exception& e) {
        err << "tolvane-run: " << e.what() << "\n";
        return STATUS_UNEXPECTED;
    }
}

}  // namespace tolvane
