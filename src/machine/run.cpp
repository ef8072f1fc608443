// The run loop: instructions on the core, the timer interrupt, the keys of
// the script, the traps into the ROM and the shells' vectors, the budget,
// run whole for tolvane-run or a slice at a time for the page; then the
// trace and the screens of the run.
#include "machine/run.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/format.h"
#include "machine/session.h"

namespace tolvane::machine {

namespace {

std::string dollarHex4(unsigned v) { return hexText(v & 0xFFFF, 4, "$"); }

// How long a program may wait for a key after the script ran out before the run ends.
constexpr std::uint64_t IDLE_T = CLOCK_HZ;  // 1 s
constexpr std::uint64_t MAX_CALL_LINES = 5000;

// Opcodes of JP nn / CALL nn and their conditional forms.
constexpr std::array<bool, 256> absoluteJumps = [] {
    std::array<bool, 256> t{};
    for (int op = 0; op < 256; ++op) t[std::size_t(op)] = op == 0xC3 || op == 0xCD || (op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC4;
    return t;
}();

screen screenOf(const session& s) {
    screen sc{};
    // the LCD shows 1024 bytes from its base (port 0); the run keeps 16 bytes a row
    std::uint16_t b = s.calc.lcdBase();
    for (unsigned i = 0; i < 1024; ++i) sc[i] = s.calc.mem[std::uint16_t(b + i)];
    return sc;
}

}  // namespace

std::string session::where(std::uint16_t a) const {
    return dollarHex4(calc.inProgram(a) ? unsigned(a - calc.base) : a);
}

void session::returnToShell() {
    const std::uint8_t bits = peek(SHELL_BITS);
    const char* name = usgard ? "USG_BITS" : "ZS_BITS";
    if (bits & 1) note(std::string(name) + " bit 0: the shell recomputes the checksum (the program changed itself)");
    if (bits & 2) note(std::string(name) + " bit 1: the shell quits to TI-OS at once");
    finish(endKind::returned, "returned to the shell");
}

std::string session::value(std::uint16_t v) const {
    if (calc.inProgram(v)) {
        char b[12];
        std::snprintf(b, sizeof b, "P+%04X", unsigned(v - calc.base));
        return b;
    }
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

std::string session::registers() const {
    const z80Registers& r = cpu.regs;
    // F is left out: after address arithmetic its bits depend on where the program sits
    // and A, when it holds a byte of a relocated word, is written as that byte of the address
    char a[4];
    std::snprintf(a, sizeof a, "%02X", r.a);
    std::string av = a;
    origin o = cpu.originOf(reg8::a);
    if (o < sumOrigin && relocByte[o]) {
        std::uint16_t at = std::uint16_t(relocByte[o] == 1 ? o : o - 1);
        std::uint16_t w = std::uint16_t(calc.mem[at] | calc.mem[std::uint16_t(at + 1)] << 8);
        if (std::uint8_t(relocByte[o] == 1 ? w : w >> 8) == r.a) av = (relocByte[o] == 1 ? "lo(" : "hi(") + value(w) + ")";
    }
    return "A=" + av + " BC=" + value(std::uint16_t(r.b << 8 | r.c)) +
           " DE=" + value(std::uint16_t(r.d << 8 | r.e)) + " HL=" + value(std::uint16_t(r.h << 8 | r.l)) +
           " IX=" + value(r.ix) + " IY=" + value(r.iy) + " SP=" + value(r.sp);
}

void session::logCall(std::uint16_t site, const std::string& what) {
    if (setup.quiet) return;
    ++callLines;
    if (callLines > MAX_CALL_LINES) {
        if (callLines == MAX_CALL_LINES + 1) log << "(further calls are not logged)\n";
        return;
    }
    log << where(site) << " " << what << "  " << registers() << '\n';
}

void session::keepScreen() {
    if (setup.keepScreens && waitScreens.size() < MAX_WAIT_SCREENS) waitScreens.push_back(screenOf(*this));
}

void session::press(const keyInfo* k, std::uint32_t holdMs) {
    held = k;
    heldUntil = cpu.tstates + std::uint64_t(holdMs) * (CLOCK_HZ / 1000);
    heldScanned = false;
    if (k->group == ON_GROUP) {
        calc.onHeld = true;
        if (calc.intControl & 1) {
            calc.intStatus |= 1;
            calc.intRequest = true;
        }
    } else {
        calc.matrix[k->group] = std::uint8_t(1 << k->bit);
    }
    note("key " + std::string(k->name) + " pressed");
}

void session::release() {
    if (!held) return;
    if (held->group == ON_GROUP) calc.onHeld = false;
    else calc.matrix[held->group] = 0;
    held = nullptr;
}

void session::keyWait() {
    if (held || cpu.tstates < waitUntil || ended) return;
    if (!inWait) {
        inWait = true;
        keepScreen();
    }
    while (!feeder.done()) {
        keyStep st = feeder.next();
        if (!st.key) {
            waitUntil = cpu.tstates + std::uint64_t(st.waitMs) * (CLOCK_HZ / 1000);
            if (waitUntil > cpu.tstates) return;
            continue;
        }
        inWait = false;
        press(st.key, st.holdMs);
        // a key pressed while the program asks for one is seen at once
        if (st.key->group != ON_GROUP) {
            poke(KEY_0, keyCode(*st.key));
            poke(LAST_KEY, keyCode(*st.key));
            heldScanned = true;
        }
        return;
    }
    if (!scriptOut) {
        scriptOut = true;
        idleSince = cpu.tstates;
    } else if (cpu.tstates - idleSince >= IDLE_T) {
        finish(endKind::keysRanOut, "the key script ran out while the program waited for a key");
    }
}

const char* endWord(endKind k) {
    return k == endKind::returned ? "returned"
           : k == endKind::budget ? "budget"
           : k == endKind::keysRanOut ? "keys"
                                      : "stopped";
}

void startRun(session& s, bool userKeys) {
    startProgram(s);
    s.tLimit = s.setup.steps || userKeys ? ~0ull : DEFAULT_SECONDS * CLOCK_HZ;
    s.stepLimit = s.setup.steps ? s.setup.steps : ~0ull;
    s.calc.instrStart = s.cpu.regs.pc;
}

void runSlice(session& s, slice& sl) {
    calculator& c = s.calc;
    z80<calculator>& cpu = s.cpu;
    z80Registers& r = cpu.regs;

    // the loop's counters in locals: the calls it makes cannot change them
    std::uint64_t steps = s.steps;
    const std::uint64_t stepLimit = s.stepLimit;
    const std::uint64_t stop = std::min(stepLimit, sl.lastStep);  // where the fast path leaves
    std::uint64_t nextTick = s.nextTick;
    const keyInfo* heldSeen = s.held;
    bool inWaitSeen = s.inWait;
    while (!s.ended && steps < sl.lastStep && cpu.tstates < sl.lastT) {
        // a wait for a key began, or a key went in
        if (s.held != heldSeen || s.inWait != inWaitSeen) {
            if ((s.held && s.held != heldSeen) || (s.inWait && !inWaitSeen)) sl.began = true;
            heldSeen = s.held;
            inWaitSeen = s.inWait;
        }
        if (sl.userKeys && s.scriptOut) {
            // no key of the user's left: the program sees none and goes on,
            // as on the calculator, or the slice stops there
            s.scriptOut = false;
            sl.idle = true;
            if (sl.stopAtWait) {
                sl.waiting = true;
                break;
            }
        }
        if (sl.stopAtWait && sl.began) break;
        // time-driven events: the timer, a key's release, the budget
        if (cpu.tstates >= nextTick) {
            nextTick += TIMER_PERIOD;
            if (c.intControl & 2) {
                c.intStatus |= 2;
                c.intRequest = true;
            }
            if (s.held && cpu.tstates >= s.heldUntil) s.release();
            if (cpu.tstates >= s.tLimit) {
                s.finish(endKind::budget, "the budget ran out: " + std::to_string(DEFAULT_SECONDS) +
                                              " s of calculator time");
                break;
            }
        }
        if (c.intRequest && r.iff1 && !cpu.eiDelay) {
            if (cpu.interrupt(r.im == 2 ? 0x00 : 0xFF)) c.intRequest = false;
        }
        const std::uint16_t pc = r.pc;
        // the budget counts instructions, calls into the ROM and the shell, and halted waits
        if (steps >= stepLimit) {
            s.finish(endKind::budget, "the budget ran out: " + std::to_string(stepLimit) + " instructions");
            break;
        }
        if (pc < 0x8000 || std::uint16_t(pc - SHELL_FIRST) < SHELL_END - SHELL_FIRST) {
            if (pc >= 0x8000) {
                if (!shellVector(s, pc))
                    s.finish(endKind::stopped, "stopped at " + dollarHex4(pc) +
                                                   ": a shell address with no known effect (called from " +
                                                   s.where(s.calc.instrStart) + ")");
            } else {
                romRoutine(s, pc);
            }
            // the call, and the routine's work, within the budget
            steps = std::min(stepLimit, steps + 1 + s.workSteps);
            s.workSteps = 0;
            continue;
        }
        if (r.halted) {
            // nothing runs until the next interrupt
            ++steps;
            bool wakes = r.iff1 && ((c.intControl & 2) || ((c.intControl & 1) && (!s.feeder.done() || sl.userKeys)));
            if (!wakes) {
                s.finish(endKind::stopped, "halted at " + s.where(std::uint16_t(pc - 1)) +
                                               " with no interrupt to wake the calculator");
                break;
            }
            if (!(c.intControl & 2)) {
                // switched off until ON: the next key is taken as ON
                s.keyWait();
                if (s.held) {
                    s.release();
                    s.press(findKey("on"));
                }
                cpu.tstates = std::max(cpu.tstates + 4, nextTick);
                continue;
            }
            if (cpu.tstates < nextTick) cpu.tstates = nextTick;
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
        } while (!c.attention && !r.halted && !c.intRequest && cpu.tstates < nextTick && steps < stop &&
                 at >= 0x8000 && std::uint16_t(at - SHELL_FIRST) >= SHELL_END - SHELL_FIRST);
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
    s.steps = steps;
    s.nextTick = nextTick;
}

runOutcome runProgram(const runSetup& setup, std::ostream& log) {
    auto sp = std::make_unique<session>(setup, log);
    session& s = *sp;
    startRun(s, false);
    slice whole;
    runSlice(s, whole);
    calculator& c = s.calc;
    if (c.ev.full) s.note("the trace's evidence reached " + std::to_string(MAX_EVIDENCE) + " entries of a kind: later ones are left out");
    log << "end: " << s.reason << '\n';

    runOutcome out;
    out.end = s.end;
    out.reason = s.reason;
    out.memory.assign(c.mem.begin(), c.mem.end());
    out.base = c.base;
    out.size = c.size;
    out.steps = s.steps;
    out.tstates = s.cpu.tstates;
    out.finalScreen = screenOf(s);
    out.waitScreens = std::move(s.waitScreens);

    out.tr = traceOf(s);
    return out;
}

}  // namespace tolvane::machine
