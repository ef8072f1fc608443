// The page's run (see page_run.h). The loop is tolvane-run's own loop
// (machine::runSlice), run a slice at a time, so that a run with a key
// script ends on the same screen as the command line's.
#include "page_run.h"

#include "machine/options.h"
#include "machine/session.h"

namespace tolvane::web {

using namespace machine;

pageRun::pageRun(std::vector<std::uint8_t> image, const std::vector<std::string>& options) {
    setup_.image = std::move(image);
    optionsSeen seen;
    for (const std::string& arg : options) {
        const optionArg o = splitOption(arg);
        if (!readRunOption(o, setup_, seen))
            refuseOption("the page's run takes --keys, --steps, --load, --zshell, --usgard, --skip-unknown and --quiet, "
                         "not " + o.name);
    }
    interactive_ = !seen.keys;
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
