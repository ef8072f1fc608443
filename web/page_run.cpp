// The page's run (see page_run.h). The loop is tolvane-run's own loop, cut
// into slices: the same order of the timer, the interrupt, the budget, the
// traps into the ROM and the shell, the halted waits and the instructions,
// so that a run with a key script ends on the same screen as the command
// line's.
#include "page_run.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/failure.h"
#include "machine/session.h"

namespace tolvane::web {

using namespace machine;

namespace {

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "$%04X", v & 0xFFFF);
    return b;
}

// As in tolvane-run: the opcodes of JP nn / CALL nn and their conditional forms.
constexpr std::array<bool, 256> absoluteJumps = [] {
    std::array<bool, 256> t{};
    for (int op = 0; op < 256; ++op) t[std::size_t(op)] = op == 0xC3 || op == 0xCD || (op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC4;
    return t;
}();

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
    session& s = *s_;
    startProgram(s);
    // the user's keys: no budget of calculator time, the user pauses
    s.tLimit = setup_.steps || interactive_ ? ~0ull : DEFAULT_SECONDS * CLOCK_HZ;
    s.stepLimit = setup_.steps ? setup_.steps : ~0ull;
    s.calc.instrStart = s.cpu.regs.pc;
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
    calculator& c = s.calc;
    z80<calculator>& cpu = s.cpu;
    z80Registers& r = cpu.regs;
    if (s.ended) {
        finishLog();
        return sliceEnd::ended;
    }
    if (waiting_ && stopAtWait) return sliceEnd::waiting;
    waiting_ = false;
    idle_ = false;
    const keyInfo* heldSeen = s.held;
    bool inWaitSeen = s.inWait;
    bool began = false;
    const std::uint64_t stepLimit = s.stepLimit;
    const std::uint64_t lastStep = steps_ + maxSteps;
    const std::uint64_t lastT = cpu.tstates + maxTstates;
    std::uint64_t steps = steps_;
    while (!s.ended && steps < lastStep && cpu.tstates < lastT) {
        // a wait for a key began, or a key went in
        if (s.held != heldSeen || s.inWait != inWaitSeen) {
            if ((s.held && s.held != heldSeen) || (s.inWait && !inWaitSeen)) began = true;
            heldSeen = s.held;
            inWaitSeen = s.inWait;
        }
        if (interactive_ && s.scriptOut) {
            // no key of the user's left: the program sees none and goes on,
            // as on the calculator, or the slice stops there
            s.scriptOut = false;
            idle_ = true;
            if (stopAtWait) {
                waiting_ = true;
                break;
            }
        }
        if (stopAtWait && began) break;
        if (cpu.tstates >= nextTick_) {
            nextTick_ += TIMER_PERIOD;
            if (c.intControl & 2) {
                c.intStatus |= 2;
                c.intRequest = true;
            }
            if (s.held && cpu.tstates >= s.heldUntil) s.release();
            if (cpu.tstates >= s.tLimit) {
                s.finish(endKind::budget, "the budget ran out: " + std::to_string(DEFAULT_SECONDS) + " s of calculator time");
                break;
            }
        }
        if (c.intRequest && r.iff1 && !cpu.eiDelay) {
            if (cpu.interrupt(r.im == 2 ? 0x00 : 0xFF)) c.intRequest = false;
        }
        const std::uint16_t pc = r.pc;
        if (steps >= stepLimit) {
            s.finish(endKind::budget, "the budget ran out: " + std::to_string(stepLimit) + " instructions");
            break;
        }
        if (pc < 0x8000 || std::uint16_t(pc - SHELL_FIRST) < SHELL_END - SHELL_FIRST) {
            if (pc >= 0x8000) {
                if (!shellVector(s, pc))
                    s.finish(endKind::stopped, "stopped at " + hex4(pc) + ": a shell address with no known effect (called from " +
                                                   s.where(s.calc.instrStart) + ")");
            } else {
                romRoutine(s, pc);
            }
            // the call, and the routine's work, within the budget (as in tolvane-run)
            steps = std::min(stepLimit, steps + 1 + s.workSteps);
            s.workSteps = 0;
            continue;
        }
        if (r.halted) {
            ++steps;
            bool wakes = r.iff1 && ((c.intControl & 2) || ((c.intControl & 1) && (!s.feeder.done() || interactive_)));
            if (!wakes) {
                s.finish(endKind::stopped, "halted at " + s.where(std::uint16_t(pc - 1)) + " with no interrupt to wake the calculator");
                break;
            }
            if (!(c.intControl & 2)) {
                // switched off until ON: the next key is taken as ON
                s.keyWait();
                if (s.held) {
                    s.release();
                    s.press(findKey("on"));
                }
                cpu.tstates = std::max(cpu.tstates + 4, nextTick_);
                continue;
            }
            if (cpu.tstates < nextTick_) cpu.tstates = nextTick_;
            continue;
        }
        // the fast path: plain instructions until something needs the loop
        std::uint16_t at = pc;
        do {
            c.instrStart = at;
            const std::uint8_t op = c.mem[at];
            cpu.step();
            ++steps;
            if (absoluteJumps[op] && r.pc != std::uint16_t(at + 3) && c.inProgram(at)) {
                std::uint16_t w = std::uint16_t(at + 1);
                if (r.pc == s.peekWord(w)) c.jumpedThrough(at, w, r.pc);
            }
            at = r.pc;
        } while (!c.attention && !r.halted && !c.intRequest && cpu.tstates < nextTick_ && steps < stepLimit &&
                 steps < lastStep && at >= 0x8000 && std::uint16_t(at - SHELL_FIRST) >= SHELL_END - SHELL_FIRST);
        if (c.attention) {
            c.attention = false;
            bool fromMemory = c.keyMemoryRead && s.peek(KEY_0) == 0;
            bool fromPort = c.keypadPolledIdle;
            c.keypadPolledIdle = c.keyMemoryRead = false;
            if (fromPort || fromMemory) s.keyWait();
            for (std::uint32_t e : c.oddPending) {
                unsigned kind = e >> 16;
                std::uint16_t at = std::uint16_t(e);
                s.note(s.where(at) + (kind == ODD_ROM       ? " writes into the ROM (ignored)"
                                      : kind == ODD_SHELL   ? " writes into the shell's own memory"
                                                            : " writes over the program's own code"));
            }
            c.oddPending.clear();
        }
    }
    steps_ = steps;
    s.steps = steps;
    if (s.ended) {
        finishLog();
        return sliceEnd::ended;
    }
    return waiting_ || began ? sliceEnd::waiting : sliceEnd::budget;
}

void pageRun::finishLog() {
    if (logged_end_) return;
    logged_end_ = true;
    waiting_ = false;
    log_ << "end: " << s_->reason << '\n';
}

bool pageRun::ended() const { return s_->ended; }

std::string pageRun::endWord() const {
    if (!s_->ended) return "";
    return s_->end == endKind::returned ? "returned"
           : s_->end == endKind::budget ? "budget"
           : s_->end == endKind::keysRanOut ? "keys"
                                            : "stopped";
}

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

std::vector<std::uint8_t> pageRun::flags() const {
    const calculator& c = s_->calc;
    std::vector<std::uint8_t> f(c.size);
    for (std::uint32_t i = 0; i < c.size; ++i) f[i] = c.flags[std::uint16_t(c.base + i)] & 15;
    return f;
}

std::string pageRun::takeLog() {
    std::string text = log_.str();
    log_.str("");
    return text;
}

std::string pageRun::traceText() const {
    const session& s = *s_;
    const calculator& c = s.calc;
    trace t;
    t.length = c.size;
    if (s.programStart + c.size <= setup_.image.size()) t.digest = fnv1a64(setup_.image.data() + s.programStart, c.size);
    t.shell = s.usgard ? "usgard" : "zshell";
    std::string word = s.ended ? endWord() : "stopped";
    char runLine[96];
    std::snprintf(runLine, sizeof runLine, "%u LOAD=%04X STEPS=%llu END=%s", 1u, c.base,
                  static_cast<unsigned long long>(steps_), word.c_str());
    t.runs.push_back(runLine);
    t.flags = flags();
    const std::uint16_t b = c.base;
    auto off = [&](unsigned a) { return std::uint16_t(a - b); };
    for (std::uint64_t u : c.ev.uses) {
        std::uint16_t w = std::uint16_t(u >> 32), add = std::uint16_t(u >> 16), use = std::uint16_t(u);
        if (!c.inProgram(w)) continue;
        auto& users = t.offsets[off(w)];
        if (c.inProgram(add)) users.insert(off(add));
        if (c.inProgram(use)) users.insert(off(use));
    }
    for (std::uint64_t g : c.ev.targets) t.targets.insert({off(unsigned(g >> 16)), off(unsigned(g & 0xFFFF))});
    for (std::uint32_t ch : c.ev.changes) {
        std::uint16_t a = std::uint16_t(ch >> 16), w = std::uint16_t(ch);
        if (c.inProgram(w)) t.changed[off(a)].insert(off(w));
    }
    return machine::traceText(t);
}

}  // namespace tolvane::web
