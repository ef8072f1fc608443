// The ROM routines that shell programs call, given by their documented
// effect (the calculator's ROM itself cannot be shipped): those at their ROM
// addresses (RST 10h's variable search, LD_HL_MHL, CP_HL_DE, GET_KEY and the
// rest), ZShell's ROM_CALL by its index (display.cpp), and the timer
// interrupt's handler with its key scan; any other call into the ROM stops
// the run.
//
// Registers other than a routine's outputs are kept.
#include <string>

#include "machine/display.h"
#include "machine/routine.h"
#include "machine/variables.h"
#include "program/platform.h"

namespace tolvane::machine {

namespace {

// GET_KEY: the key the interrupt last saw pressed, once; 0 when none.
void getKey(session& s, std::uint16_t site, const char* name) {
    if (s.peek(KEY_0) == 0) s.keyWait();
    std::uint8_t k = s.peek(KEY_0);
    s.poke(KEY_0, 0);
    setA(s, k);
    if (k) s.note(s.where(site) + " key " + std::string(keyNameOfCode(k)) + " (" + dollarHex2(k) + ") read by " + name);
}

}  // namespace

bool romCallIndex(session& s, std::uint8_t index, std::uint16_t site) {
    if (!romCallName(ti85(), index)) return false;  // the routines ROM_CALL has a name for, all simulated
    s.logCall(site, "ROM_CALL " + indexName(index));
    s.cpu.tstates += ROUTINE_T;
    return indexRoutine(s, index, site);
}

void scanKeys(session& s) {
    std::uint8_t code = s.held ? keyCode(*s.held) : 0;
    if (s.held && !s.heldScanned) {
        s.poke(KEY_0, code);
        s.poke(LAST_KEY, code);
        s.heldScanned = true;
    }
    s.poke(KEY_1, code);
    s.poke(KEY_2, code);
    s.poke(KEY_STAT, std::uint8_t(code ? s.peek(KEY_STAT) | 4 : s.peek(KEY_STAT) & ~4));
}

void romRoutine(session& s, std::uint16_t pc) {
    z80Registers& r = s.cpu.regs;
    std::uint16_t site = s.calc.instrStart;
    // the timer interrupt (IM 1), and the program's own RST 38h
    if (pc == 0x0038) {
        if (s.calc.intStatus & 2) scanKeys(s);
        s.calc.intStatus = 0;
        s.intSaved = r;
        s.intNext = 0;
        pc = 0x0039;
    }
    if (pc == 0x0039) {  // the next installed routine, or the end of the handler
        if (s.intNext < s.intRoutines.size()) {
            s.push(0x0039);
            r.pc = s.intRoutines[s.intNext++];
            return;
        }
        std::uint16_t sp = r.sp;
        bool halted = r.halted;
        r = s.intSaved;
        r.sp = sp;
        r.halted = halted;
        r.pc = s.pop();
        r.iff1 = r.iff2 = true;
        s.cpu.tstates += ROUTINE_T;
        return;
    }
    const char* name = nullptr;
    bool page4 = s.calc.romPage == 4;
    s.cpu.tstates += ROUTINE_T;
    switch (pc) {
    case 0x0010: {  // RST 10h: the variable named in OP1 (+1 length, +2 name)
        name = "RST 10h (find variable)";
        std::uint8_t n = s.peek(OP1 + 1);
        std::string want;
        for (int i = 0; i < n && i < 8; ++i) want += char(s.peek(std::uint16_t(OP1 + 2 + i)));
        variable* v = findVariable(s, want);
        s.logCall(site, std::string(name) + " \"" + want + "\"" + (v ? "" : ": not found"));
        if (v) setDe(s, v->data);
        setCarry(s, v == nullptr);
        r.pc = s.pop();
        return;
    }
    case 0x0033: {  // LD_HL_MHL
        s.logCall(site, "LD_HL_MHL");
        usedAsAddress(s, site, reg8::l, reg8::h);
        std::uint16_t a = hl(s);
        std::uint8_t lo = readData(s, a), hi = readData(s, std::uint16_t(a + 1));
        origin olo = s.cpu.memoryOrigin(a), ohi = s.cpu.memoryOrigin(std::uint16_t(a + 1));
        setHl(s, std::uint16_t(hi << 8 | lo), olo, ohi);
        setA(s, lo, olo);
        r.pc = s.pop();
        return;
    }
    case 0x008E: {  // CP_HL_DE: the flags of HL - DE
        s.logCall(site, "CP_HL_DE");
        unsigned x = hl(s), y = de(s), d = (x - y) & 0xFFFF;
        std::uint8_t f = flag::N;
        if (x < y) f |= flag::C;
        if (!d) f |= flag::Z;
        if (d & 0x8000) f |= flag::S;
        if (((x ^ y) & (x ^ d)) & 0x8000) f |= flag::PV;
        if (((x ^ y ^ d) >> 8) & 0x10) f |= flag::H;
        f |= std::uint8_t((d >> 8) & (flag::X | flag::Y));
        r.f = f;
        r.pc = s.pop();
        return;
    }
    case 0x009A: {  // UNPACK_HL
        s.logCall(site, "UNPACK_HL");
        std::uint16_t v = hl(s);
        setA(s, std::uint8_t(v % 10));
        setHl(s, std::uint16_t(v / 10));
        r.pc = s.pop();
        return;
    }
    case 0x009C: {  // DIV_HL_A: UNPACK_HL's body, 2 bytes on (Volfied calls it); by 0: HL = $FFFF, A = 0
        s.logCall(site, "DIV_HL_A");
        std::uint16_t v = hl(s);
        std::uint8_t d = r.a;
        setA(s, d ? std::uint8_t(v % d) : 0);
        setHl(s, d ? std::uint16_t(v / d) : 0xFFFF);
        r.pc = s.pop();
        return;
    }
    case 0x21D2: {  // CLEAR_B_HL (named by Volfied's source): B zero bytes from HL; HL ends behind them, B = 0
        s.logCall(site, "CLEAR_B_HL");
        std::uint16_t p = hl(s);
        unsigned n = r.b ? r.b : 256;
        for (unsigned i = 0; i < n; ++i) s.calc.write(std::uint16_t(p + i), 0);
        s.bulk(n);
        setHl(s, std::uint16_t(p + n));
        r.b = 0;
        s.cpu.setOrigin(reg8::b, noOrigin);
        r.pc = s.pop();
        return;
    }
    case 0x21D9:  // DIV_A_16 (named by Volfied's source): A = A / 16
        s.logCall(site, "DIV_A_16");
        setA(s, std::uint8_t(r.a >> 4));
        r.pc = s.pop();
        return;
    case 0x0115: name = "UPDATE_APD"; break;  // no APD in the run
    case 0x01B1:
        s.logCall(site, "STORE_KEY");
        s.poke(KEY_0, r.a);
        r.pc = s.pop();
        return;
    case 0x01A2: {  // READ_KEYPAD: A = group mask -> A = B = the row
        s.logCall(site, "READ_KEYPAD");
        std::uint8_t held = 0;
        for (int g = 0; g < 7; ++g)
            if (!(r.a >> g & 1)) held |= s.calc.matrix[std::size_t(g)];
        if (!held) s.keyWait();
        held = 0;
        for (int g = 0; g < 7; ++g)
            if (!(r.a >> g & 1)) held |= s.calc.matrix[std::size_t(g)];
        setA(s, std::uint8_t(~held));
        r.b = r.a;
        s.cpu.setOrigin(reg8::b, noOrigin);
        r.pc = s.pop();
        return;
    }
    case 0x0168:  // READ_KEY (through the ports: as GET_KEY in the run)
    case 0x01BE:  // GET_KEY
        getKey(s, site, pc == 0x0168 ? "READ_KEY" : "GET_KEY");
        r.pc = s.pop();
        return;
    case 0x5371:  // GET_KEY as older ZShell headers name it, on ROM page 4
        if (!page4) break;
        getKey(s, site, "GET_KEY");
        r.pc = s.pop();
        return;
    case 0x6C9A:  // FIND_PIXEL's body on ROM page 4, called directly by some programs
        if (!page4) break;
        s.logCall(site, "FIND_PIXEL ($6C9A)");
        findPixel(s);
        r.pc = s.pop();
        return;
    default: break;
    }
    if (name) {
        s.logCall(site, name);
        r.pc = s.pop();
        return;
    }
    if (s.setup.skipUnknown) {
        s.logCall(site, dollarHex4(pc) + ": a ROM routine with no known effect: skipped");
        r.pc = s.pop();
        return;
    }
    s.finish(endKind::stopped,
             "stopped at " + dollarHex4(pc) + ": a ROM routine with no known effect (called from " + s.where(site) + ")");
}

}  // namespace tolvane::machine