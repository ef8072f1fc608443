// The page's run (see page_run.h). The loop is tolvane-run's own loop
// (machine::runSlice), run a slice at a time, so that a run with a key
// script ends on the same screen as the command line's.
#include "page_run.h"

#include "base/failure.h"
#include "machine/session.h"

namespace tolvane::web {

using namespace machine;

namespace {

[[noreturn]] void badOption(const std::string& why) { throw failure(STATUS_BAD_OPTION, "tolvane-run: " + why + "\n"); }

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

// The options of a run, with tolvane-run's messages.
void readOptions(const std::vector<std::string>& args, runSetup& s, bool& keysGiven) {
    bool loadGiven = false, shellGiven = false;
    for (const std::string& arg : args) {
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
        } else {
            badOption("the page's run takes --keys, --steps, --load, --zshell, --usgard, --skip-unknown and --quiet, not " +
                      name);
        }
    }
}

}  // namespace

pageRun::pageRun(std::vector<std::uint8_t> image, const std::vector<std::string>& options) {
    setup_.image = std::move(image);
    bool keysGiven = false;
    readOptions(options, setup_, keysGiven);
    interactive_ = !keysGiven;
    s_ = std::make_unique<session>(setup_, log_);
    // the user's keys: no budget of calculator time, the user pauses
    startRun(*s_, interactive_);
}

pageRun::~pageRun() = default;

// A key the user presses is the script's next key: the program gets it at
// its next wait for a key, as a scripted key.
bool pageRun::press(const std::string& name) {
    const keyInfo* k = findKey(name);
    if (!k) return false;
    if (s_->ended) return true;
    setup_.keys.steps.push_back(keyStep{k, 0});
    waiting_ = false;
    return true;
}

sliceEnd pageRun::advance(std::uint64_t maxSteps, std::uint64_t maxTstates, bool stopAtWait) {
    session& s = *s_;
    if (s.ended) {
        finishLog();
        return sliceEnd::ended;
    }
    if (waiting_ && stopAtWait) return sliceEnd::waiting;
    slice sl;
    sl.lastStep = steps_ + maxSteps;
    sl.lastT = s.cpu.tstates + maxTstates;
    sl.userKeys = interactive_;
    sl.stopAtWait = stopAtWait;
    runSlice(s, sl);
    steps_ = s.steps;
    waiting_ = sl.waiting;
    idle_ = sl.idle;
    if (s.ended) {
        finishLog();
        return sliceEnd::ended;
    }
    return waiting_ || sl.began ? sliceEnd::waiting : sliceEnd::budget;
}

void pageRun::finishLog() {
    if (logged_end_) return;
    logged_end_ = true;
    waiting_ = false;
    log_ << "end: " << s_->reason << '\n';
}

bool pageRun::ended() const { return s_->ended; }

std::string pageRun::endWord() const { return s_->ended ? machine::endWord(s_->end) : ""; }

std::string pageRun::reason() const { return s_->ended ? s_->reason : ""; }
std::uint64_t pageRun::tstates() const { return s_->cpu.tstates; }
std::uint16_t pageRun::pc() const { return s_->cpu.regs.pc; }
std::uint16_t pageRun::base() const { return s_->calc.base; }
std::uint32_t pageRun::size() const { return s_->calc.size; }

machine::screen pageRun::screen() const {
    machine::screen sc{};
    std::uint16_t b = s_->calc.lcdBase();
    for (unsigned i = 0; i < 1024; ++i) sc[i] = s_->calc.mem[std::uint16_t(b + i)];
    return sc;
}

std::vector<std::uint8_t> pageRun::flags() const { return programFlags(s_->calc); }

std::string pageRun::takeLog() {
    std::string text = log_.str();
    log_.str("");
    return text;
}

std::string pageRun::traceText() const { return writeTrace(traceOf(*s_)); }

}  // namespace tolvane::web
