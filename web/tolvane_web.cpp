// The page's entry into the library: one command-line run, with the listing
// and the messages handed back as bytes (and the model of the listing's
// lines, made by the walk that wrote it); and a run of the program on the
// simulated calculator, a slice at a time (page_run.h).
//
// The page writes the image, the table and the header into the in-memory file
// system and calls `run` with the same arguments that it shows as the command
// line, so the listing and the messages are the command-line tool's own, byte
// for byte.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/failure.h"
#include "cli/tolvane.h"
#include "listing/linemap.h"
#include "page_run.h"

namespace {

// A copy of `text` as a Uint8Array: listings are bytes, not UTF-16 text.
emscripten::val bytes(const std::string& text) {
    return emscripten::val::global("Uint8Array")
        .new_(emscripten::typed_memory_view(text.size(), reinterpret_cast<const unsigned char*>(text.data())));
}

emscripten::val bytesOf(const std::uint8_t* p, std::size_t n) {
    return emscripten::val::global("Uint8Array").new_(emscripten::typed_memory_view(n, p));
}

// Runs the tool on `args` (an array of strings, without the program name) and
// returns {status, out, err}: the exit status and what went to standard
// output and to standard error.
emscripten::val runTool(const emscripten::val& args) {
    const std::vector<std::string> argv = emscripten::vecFromJSArray<std::string>(args);
    std::ostringstream out, err;
    const int status = tolvane::run(argv, out, err);
    emscripten::val result = emscripten::val::object();
    result.set("status", status);
    result.set("out", bytes(out.str()));
    result.set("err", bytes(err.str()));
    return result;
}

// The model of the listing's lines as typed arrays, one entry a line:
// {kinds (lineKind's numbers), addresses (-1 where a line has none), names
// (every name a line defines, in line order, one text with a line end
// between two: one string for the page to split, not a call of JavaScript
// for each), nameLines (the line of each),
// useStarts (line i's uses are uses[useStarts[i]..useStarts[i+1]]), uses
// (indices into names)}.
emscripten::val modelOf(const std::vector<tolvane::mappedLine>& lines) {
    const std::size_t n = lines.size();
    std::vector<std::uint8_t> kinds(n);
    std::vector<std::int32_t> addresses(n), nameLines, useStarts(n + 1), uses;
    std::string names;
    std::unordered_map<std::string, std::int32_t> index;
    for (std::size_t i = 0; i < n; ++i) {
        const tolvane::mappedLine& l = lines[i];
        kinds[i] = std::uint8_t(l.kind);
        addresses[i] = l.hasAddress ? std::int32_t(l.address) : -1;
        if (!l.defines.empty() && index.emplace(l.defines, std::int32_t(nameLines.size())).second) {
            if (!nameLines.empty()) names += '\n';
            names += l.defines;
            nameLines.push_back(std::int32_t(i));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        useStarts[i] = std::int32_t(uses.size());
        for (const std::string& u : lines[i].uses)
            if (const auto it = index.find(u); it != index.end()) uses.push_back(it->second);
    }
    useStarts[n] = std::int32_t(uses.size());
    const auto ints = [](const std::vector<std::int32_t>& v) {
        return emscripten::val::global("Int32Array").new_(emscripten::typed_memory_view(v.size(), v.data()));
    };
    emscripten::val model = emscripten::val::object();
    model.set("kinds", bytesOf(kinds.data(), kinds.size()));
    model.set("addresses", ints(addresses));
    model.set("names", names);
    model.set("nameLines", ints(nameLines));
    model.set("useStarts", ints(useStarts));
    model.set("uses", ints(uses));
    return model;
}

// As runTool, and with the listing its model of lines from the same walk
// (listing/linemap.h): {status, out, err, model}; the model is null where no
// listing was written.
emscripten::val runMapped(const emscripten::val& args) {
    const std::vector<std::string> argv = emscripten::vecFromJSArray<std::string>(args);
    std::ostringstream out, err;
    std::vector<tolvane::mappedLine> lines;
    const int status = tolvane::run(argv, out, err, &lines);
    emscripten::val result = emscripten::val::object();
    result.set("status", status);
    result.set("out", bytes(out.str()));
    result.set("err", bytes(err.str()));
    result.set("model", status == 0 ? modelOf(lines) : emscripten::val::null());
    return result;
}

// A run on the calculator as the page sees it.
class calculatorRun {
public:
    explicit calculatorRun(std::unique_ptr<tolvane::web::pageRun> r) : run_(std::move(r)) {}

    // Runs a slice; returns "budget", "waiting" or "ended".
    std::string advance(double maxSteps, double maxTstates, bool stopAtWait) {
        auto e = run_->advance(std::uint64_t(maxSteps), std::uint64_t(maxTstates), stopAtWait);
        return e == tolvane::web::sliceEnd::ended ? "ended" : e == tolvane::web::sliceEnd::waiting ? "waiting" : "budget";
    }
    bool press(const std::string& name) { return run_->press(name); }
    emscripten::val screen() const {
        auto sc = run_->screen();
        return bytesOf(sc.data(), sc.size());
    }
    emscripten::val flags() const {
        auto f = run_->flags();
        return bytesOf(f.data(), f.size());
    }
    std::string log() { return run_->takeLog(); }
    std::string trace() const { return run_->traceText(); }
    emscripten::val status() const {
        emscripten::val v = emscripten::val::object();
        v.set("ended", run_->ended());
        v.set("waiting", run_->waiting());
        v.set("idle", run_->idle());
        v.set("end", run_->endWord());
        v.set("reason", run_->reason());
        v.set("steps", double(run_->steps()));
        v.set("tstates", double(run_->tstates()));
        v.set("pc", run_->pc());
        v.set("base", run_->base());
        v.set("size", run_->size());
        return v;
    }

private:
    std::unique_ptr<tolvane::web::pageRun> run_;
};

// Starts a run of `image` (a Uint8Array) with tolvane-run's options (an
// array of strings): {status: 0, run} or {status, err} with the command
// line's status and message.
emscripten::val startRun(const emscripten::val& image, const emscripten::val& options) {
    emscripten::val result = emscripten::val::object();
    try {
        auto r = std::make_unique<tolvane::web::pageRun>(emscripten::convertJSArrayToNumberVector<std::uint8_t>(image),
                                                         emscripten::vecFromJSArray<std::string>(options));
        result.set("status", 0);
        result.set("run", std::make_shared<calculatorRun>(std::move(r)));
    } catch (const tolvane::failure& f) {
        result.set("status", f.status);
        result.set("err", std::string(f.what()));
    }
    return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(tolvane_web) {
    emscripten::function("run", &runTool);
    emscripten::function("runMapped", &runMapped);
    emscripten::function("startRun", &startRun);
    emscripten::class_<calculatorRun>("CalculatorRun")
        .smart_ptr<std::shared_ptr<calculatorRun>>("CalculatorRunPtr")
        .function("advance", &calculatorRun::advance)
        .function("press", &calculatorRun::press)
        .function("screen", &calculatorRun::screen)
        .function("flags", &calculatorRun::flags)
        .function("log", &calculatorRun::log)
        .function("trace", &calculatorRun::trace)
        .function("status", &calculatorRun::status);
}
