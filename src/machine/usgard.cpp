// Usgard's routines of its vector table from $8C41, given by their effect:
// the ROM-call replacements, RANDOM, the variables' routines (over the run's
// own list; memory is not moved or given back), the interrupt routines
// (INT_INSTALL and its kin), APPEND, RELOC and its kin, VAR_EXEC and the
// return of a program it started, OTH_* and the rest.
//
// Where the header and the programs leave an effect open, the choice is the
// one real programs need, and says so; registers other than a routine's
// outputs are kept.
#include <algorithm>
#include <string>

#include "machine/display.h"
#include "machine/font.h"
#include "machine/routine.h"
#include "machine/variables.h"

namespace tolvane::machine {

namespace {

// Usgard's table: the ROM-call replacements first, then its own routines.
struct usgardEntry {
    std::uint16_t addr;
    const char* name;
    int index;  // a ROM_CALL index it stands for, or -1
};
const usgardEntry usgardTable[] = {
    {0x8C41, "TX_CHARPUT", 0}, {0x8C44, "D_LT_STR", 1},   {0x8C47, "M_CHARPUT", 2},  {0x8C4A, "D_ZM_STR", 3},
    {0x8C4D, "D_LM_STR", 4},   {0x8C50, "SCROLL_UP", 6},  {0x8C53, "TR_CHARPUT", 7}, {0x8C56, "CLEARLCD", 8},
    {0x8C59, "D_HL_DECI", 9},  {0x8C5C, "CLEARTEXT", 10}, {0x8C5F, "D_ZT_STR", 11},  {0x8C62, "BUSY_OFF", 12},
    {0x8C65, "BUSY_ON", 13},   {0x8C68, "RANDOM", -1},    {0x8C6B, "FIND_PIXEL", 0x80},
    {0x8C77, "FREEMEM", -1},   {0x8C7A, "VAR_LENGTH", -1}, {0x8C7D, "ASCIIZ_LEN", -1}, {0x8C80, "NEG_BC", -1},
    {0x8C83, "MUL_HL", -1},    {0x8C8C, "COPY_STRING", -1}, {0x8C95, "APPEND", -1},  {0x8C98, "UNAPPEND", -1},
    {0x8C9B, "INT_INSTALL", -1}, {0x8C9E, "INT_REMOVE", -1}, {0x8CA1, "INT_CLEAN", -1}, {0x8CA4, "VAR_NEW", -1},
    {0x8CA7, "VAR_DELETE", -1}, {0x8CAA, "VAR_EXEC", -1}, {0x8CAD, "VAR_GET", -1},   {0x8CB0, "VAR_RESIZE", -1},
    {0x8CB3, "SEARCH_VAT", -1}, {0x8CB6, "OTH_SHUTDOWN", -1}, {0x8CB9, "DM_HL_DECI", -1}, {0x8CBC, "OTH_PAUSE", -1},
    {0x8CBF, "OTH_CLEAR", -1}, {0x8CC2, "OTH_EXIT", -1},  {0x8CC5, "OTH_ARROW", -1}, {0x8CCB, "CHECK_APPEND", -1},
    {0x8CCE, "RELOC", -1},     {0x8CD1, "DERELOC", -1},   {0x8CD4, "OTH_FILL", -1},  {0x8CD7, "RELOC_TAB", -1},
};

void stopUnsimulated(session& s, std::uint16_t pc, const char* name, std::uint16_t site) {
    s.finish(endKind::stopped, "stopped at " + dollarHex4(pc) + ": a shell routine the run does not simulate (" + name +
                                   ", called from " + s.where(site) + ")");
}

}  // namespace

bool usgardRoutine(session& s, std::uint16_t pc, std::uint16_t) {
    const usgardEntry* e = nullptr;
    for (const usgardEntry& u : usgardTable)
        if (u.addr == pc) e = &u;
    if (!e) return false;
    std::uint16_t site = s.calc.instrStart;
    z80Registers& r = s.cpu.regs;
    s.logCall(site, e->name);
    s.cpu.tstates += ROUTINE_T;
    if (e->index >= 0) {
        indexRoutine(s, std::uint8_t(e->index), site);
        r.pc = s.pop();
        return true;
    }
    switch (pc) {
    case 0x8C68: {  // RANDOM: a fixed sequence, the same on every run
        s.randomState ^= s.randomState << 13;
        s.randomState ^= s.randomState >> 17;
        s.randomState ^= s.randomState << 5;
        setA(s, std::uint8_t(s.randomState >> 8));
        break;
    }
    case 0x8C77: setHl(s, std::uint16_t(VAT_START - 0x200 - s.stringEnd)); break;  // FREEMEM
    case 0x8C7A: setDe(s, s.peekWord(hl(s))); break;                                 // VAR_LENGTH
    case 0x8C7D: {  // ASCIIZ_LEN: the length into BC (the header names no register; BC is the choice)
        std::uint16_t p = hl(s), n = 0;
        while (n < 0xFFFF && readData(s, std::uint16_t(p + n))) ++n;
        s.bulk(n);
        setBc(s, n);
        break;
    }
    case 0x8C80: {  // NEG_BC
        std::uint16_t v = std::uint16_t(-bc(s));
        setBc(s, v);
        setHl(s, v);
        break;
    }
    case 0x8C83: setHl(s, std::uint16_t(r.h * r.l)); break;  // MUL_HL
    case 0x8C8C: {  // COPY_STRING: HL -> DE, the zero included
        std::uint16_t p = hl(s), q = de(s);
        for (int n = 0; n < 0x10000; ++n) {
            std::uint8_t c = readData(s, p);
            s.calc.write(q, c);
            p = std::uint16_t(p + 1);
            q = std::uint16_t(q + 1);
            s.bulk(1);
            if (!c) break;
        }
        break;
    }
    case 0x8C9B:  // INT_INSTALL
        if (s.intRoutines.size() >= 8) {
            setCarry(s, true);
        } else {
            s.intRoutines.push_back(hl(s));
            setCarry(s, false);
        }
        break;
    case 0x8C9E:  // INT_REMOVE
        if (!s.intRoutines.empty()) s.intRoutines.pop_back();
        break;
    case 0x8CA1: s.intRoutines.clear(); break;  // INT_CLEAN (the run has no TSRs)
    case 0x8CA4: {  // VAR_NEW: HL -> name, A = type, BC = size
        std::string name = nameAt(s, hl(s));
        std::uint32_t at = s.stringEnd, size = bc(s);
        if (name.empty() || findVariable(s, name) || at + 2 + size > VAT_START - 0x200) {
            setCarry(s, true);
            break;
        }
        s.pokeWord(std::uint16_t(at), std::uint16_t(size));
        for (std::uint32_t i = 0; i < size; ++i) s.poke(std::uint16_t(at + 2 + i), 0);
        s.bulk(size);
        s.vars.push_back({name, r.a, std::uint16_t(at), std::uint16_t(size)});
        s.stringEnd = (at + 2 + size + 15) & ~15u;
        setHl(s, std::uint16_t(at + 2));
        setDe(s, std::uint16_t(VAT_START - VAT_STEP * (s.vars.size() - 1)));
        setCarry(s, false);
        break;
    }
    case 0x8CA7: {  // VAR_DELETE: its memory is not given back
        std::string name = nameAt(s, hl(s));
        for (std::size_t i = 0; i < s.vars.size(); ++i)
            if (s.vars[i].name == name) {
                s.vars[i].name.clear();
                break;
            }
        break;
    }
    case 0x8CAD: {  // VAR_GET
        variable* v = findVariable(s, nameAt(s, hl(s)));
        if (!v) {
            setCarry(s, true);
            break;
        }
        setDe(s, std::uint16_t(VAT_START - VAT_STEP * std::uint16_t(v - s.vars.data())));
        setHl(s, std::uint16_t(v->data + 2));
        setCarry(s, false);
        break;
    }
    case 0x8CB0: {  // VAR_RESIZE: only the size word (the run moves no memory)
        variable* v = findVariable(s, nameAt(s, hl(s)));
        if (!v) {
            setCarry(s, true);
            break;
        }
        v->size = bc(s);
        s.pokeWord(v->data, v->size);
        setCarry(s, false);
        break;
    }
    case 0x8CB3: {  // SEARCH_VAT: A = type, HL = position (VAT_START first)
        std::uint16_t pos = hl(s);
        std::size_t i = pos > VAT_START ? s.vars.size() : std::size_t((VAT_START - pos) / VAT_STEP);
        while (i < s.vars.size() && (s.vars[i].name.empty() || s.vars[i].type != r.a)) ++i;
        if (i >= s.vars.size()) {
            setCarry(s, true);
            break;
        }
        const variable& v = s.vars[i];
        for (std::size_t k = 0; k < 9; ++k) s.poke(std::uint16_t(0x8EAB + k), k < v.name.size() ? std::uint8_t(v.name[k]) : 0);
        setDe(s, std::uint16_t(v.data + 2));
        setHl(s, std::uint16_t(VAT_START - VAT_STEP * (i + 1)));
        setCarry(s, false);
        break;
    }
    case 0x8CB6: break;  // OTH_SHUTDOWN: switched on again at once (no APD, no power)
    case 0x8CB9: {  // DM_HL_DECI
        for (char c : decimal5(hl(s))) {
            if (c == ' ') s.poke(CURSOR_X, std::uint8_t(std::min(255, s.peek(CURSOR_X) + smallWidth('0'))));
            else smallChar(s, std::uint8_t(c));
        }
        break;
    }
    case 0x8CBC: {  // OTH_PAUSE: until ENTER
        if (s.peek(KEY_0) == 0) s.keyWait();
        std::uint8_t k = s.peek(KEY_0);
        s.poke(KEY_0, 0);
        if (k) s.note(s.where(site) + " key " + std::string(keyNameOfCode(k)) + " (" + dollarHex2(k) + ") read by OTH_PAUSE");
        if (k != 9 && !s.ended) {
            s.cpu.tstates += TIMER_PERIOD;  // waits on: the vector runs again
            r.pc = pc;
            return true;
        }
        break;
    }
    case 0x8CBF:  // OTH_CLEAR: BC+1 bytes from HL (as Volfied clears its 1024-byte buffer with BC=1023)
        for (std::uint32_t i = 0; i <= bc(s); ++i) s.calc.write(std::uint16_t(hl(s) + i), 0);
        s.bulk(bc(s) + 1u);
        break;
    case 0x8CD4: {  // OTH_FILL: the byte at HL into the BC bytes after it
        std::uint8_t v = s.peek(hl(s));
        for (std::uint32_t i = 1; i <= bc(s); ++i) s.calc.write(std::uint16_t(hl(s) + i), v);
        s.bulk(bc(s));
        break;
    }
    case 0x8CC2: s.returnToShell(); return true;  // OTH_EXIT
    case 0x8CC5: {  // OTH_ARROW: groups 0 and 6 together, as port 1 reads them (0 = held)
        std::uint8_t held = std::uint8_t(s.calc.matrix[0] | s.calc.matrix[6]);
        if (!held) s.keyWait();
        setA(s, std::uint8_t(~(s.calc.matrix[0] | s.calc.matrix[6])));
        break;
    }
    case 0x8CD7:  // RELOC_TAB: HL = location, DE = end of the table (its count word's end), A = 0: add, else subtract
        relocateByTable(s, hl(s), de(s), r.a != 0);
        break;
    case 0x8CCE:    // RELOC: the variable named at HL gets its relocation table applied
    case 0x8CD1: {  // DERELOC: and undone
        variable* v = findVariable(s, nameAt(s, hl(s)));
        if (!v || v->size < 7) {
            setCarry(s, true);
            break;
        }
        // PROGRAM_ADDR of that program is its data + 5; its table ends the string
        const std::uint16_t end = std::uint16_t(v->data + 2 + v->size);
        relocateByTable(s, std::uint16_t(v->data + 5), end, pc == 0x8CD1);
        setCarry(s, false);
        break;
    }
    case 0x8C95: {  // APPEND: BC bytes from HL into a block of their own; HL = its address
        std::uint32_t at = s.stringEnd, n = bc(s);
        if (at + n > VAT_START - 0x200) {
            setCarry(s, true);
            break;
        }
        for (std::uint32_t i = 0; i < n; ++i) s.poke(std::uint16_t(at + i), s.peek(std::uint16_t(hl(s) + i)));
        s.bulk(n);
        s.appended.push_back(std::uint16_t(at));
        s.stringEnd = (at + n + 15) & ~15u;
        setHl(s, std::uint16_t(at));
        setCarry(s, false);
        break;
    }
    case 0x8CCB: {  // CHECK_APPEND: BC bytes at HL already appended? HL = that block, no carry; else carry
        std::uint16_t p = hl(s), n = bc(s);
        for (std::uint16_t block : s.appended) {
            std::uint16_t i = 0;
            while (i < n && s.peek(std::uint16_t(block + i)) == s.peek(std::uint16_t(p + i))) ++i;
            s.bulk(i + 1u);
            if (i == n) {
                setHl(s, block);
                setCarry(s, false);
                r.pc = s.pop();
                return true;
            }
        }
        setCarry(s, true);
        break;
    }
    case 0x8CAA: {  // VAR_EXEC: the shell program named at HL runs, as the shell starts one; carry on error
        variable* v = findVariable(s, nameAt(s, hl(s)));
        const std::uint8_t marker = v && v->size >= 4 ? s.peek(std::uint16_t(v->data + 3)) : 0;
        if (!v || s.peek(std::uint16_t(v->data + 2)) != 0 || (marker != 0xFD && marker != 0xF8) || s.execs.size() >= 16) {
            setCarry(s, true);
            break;
        }
        const std::uint16_t base = std::uint16_t(v->data + 5), end = std::uint16_t(v->data + 2 + v->size);
        std::uint16_t z = base;
        while (z != end && s.peek(z)) z = std::uint16_t(z + 1);
        s.bulk(std::uint16_t(z - base));
        if (z == end) {
            setCarry(s, true);
            break;
        }
        if (marker == 0xF8) relocateByTable(s, base, end, false);
        s.execs.push_back({s.programAddr(), base, marker == 0xF8 ? end : std::uint16_t(0)});
        s.pokeWord(PROGRAM_ADDR, base);
        s.push(EXEC_RETURN);
        s.note(s.where(site) + " VAR_EXEC starts \"" + v->name + "\"");
        r.pc = std::uint16_t(z + 1);
        return true;
    }
    case 0x8C98:  // UNAPPEND: the last block is forgotten (its memory is not given back)
        if (!s.appended.empty()) s.appended.pop_back();
        setCarry(s, false);
        break;
    default: stopUnsimulated(s, pc, e->name, site); return true;
    }
    if (!s.ended) r.pc = s.pop();
    return true;
}

void execReturned(session& s) {
    if (s.execs.empty()) {
        s.finish(endKind::stopped, "stopped at $8CDB: a return into VAR_EXEC that started no program");
        return;
    }
    const session::execFrame f = s.execs.back();
    s.execs.pop_back();
    if (f.tableEnd) relocateByTable(s, f.base, f.tableEnd, true);
    s.pokeWord(PROGRAM_ADDR, f.savedBase);
    setCarry(s, false);
    s.cpu.regs.pc = s.pop();
}

}  // namespace tolvane::machine
