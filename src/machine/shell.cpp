// The shells as they start a program, and their call and jump vectors.
//
// Both shells run a program in place, inside its string variable: the first
// description byte sits at PROGRAM_ADDR, the entry is the byte after the
// description's zero, and a return address into the shell is on top of the
// stack. Usgard adds PROGRAM_ADDR to every word of the relocation table
// before the start. The vectors' behaviour is inferred from how programs use
// them (the shells' own code was not available): the inline word after
// CALL_/JUMP_ is an offset from PROGRAM_ADDR as it is at the time of the
// call, registers and flags pass through, and a conditional form that is not
// taken changes nothing but PC.
#include <cstdio>
#include <cstring>

#include "base/failure.h"
#include "base/format.h"
#include "machine/session.h"
#include "program/image.h"
#include "program/platform.h"

namespace tolvane::machine {

namespace {

std::string dollarHex4(unsigned v) { return hexText(v & 0xFFFF, 4, "$"); }

// The first variable of a .85s file: name, type and its data (size word and all).
struct fileVariable {
    std::string name;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
};

bool readVariable(const std::vector<std::uint8_t>& f, fileVariable& v) {
    if (f.size() < 63 || std::memcmp(f.data(), "**TI85**", 8) != 0) return false;
    std::size_t n = f[60];
    if (61 + n + 2 > f.size()) return false;
    v.type = f[59];
    v.name.assign(reinterpret_cast<const char*>(f.data() + 61), n);
    std::size_t len = f[61 + n] | f[62 + n] << 8;
    std::size_t at = 61 + n;  // the data length word, then the data
    if (at + 2 + len > f.size()) return false;
    // the variable's data as memory holds it (for a string: the string's
    // length word, then its bytes)
    v.data.assign(f.begin() + long(at + 2), f.begin() + long(at + 2 + len));
    return true;
}

bool conditionHolds(std::uint8_t f, shellCondition cond) {
    switch (cond) {
    case shellCondition::Z: return f & flag::Z;
    case shellCondition::NZ: return !(f & flag::Z);
    case shellCondition::C: return f & flag::C;
    case shellCondition::NC: return !(f & flag::C);
    default: return true;
    }
}

// RCALL_ is Usgard's own; ZShell has nothing at its address.
constexpr std::uint16_t RCALL = 0x8CC8;

}  // namespace

void startProgram(session& s) {
    const runSetup& setup = s.setup;
    image im;
    initSourceBytes(im, setup.image);
    const std::size_t ps = im.programStart;
    const std::uint8_t marker = im.file[ps - 2];
    bool usgard;
    if (setup.shell == shellKind::automatic) {
        if (marker != 0xFD && marker != 0xF8)
            throw failure(STATUS_BAD_IMAGE, "tolvane-run: no shell program: the string starts " +
                                                dollarHex4(im.file[ps - 3]).substr(3) + " " + dollarHex4(marker).substr(3) +
                                                ", not 00 FD (ZShell) or 00 F8 (Usgard); --zshell or --usgard "
                                                "runs it as one\n");
        usgard = marker == 0xF8;
    } else {
        usgard = setup.shell == shellKind::usgard;
    }
    s.usgard = usgard;
    std::size_t length = im.programSize;
    relocTable rt;
    if (usgard) {
        rt = readRelocations(im);  // throws a failure of status 5 for a table outside the file
        length = programPartSize(im, rt);
    }
    // the string: from its two marker bytes to the variable's end (the file's
    // checksum excluded)
    const std::size_t stringStart = ps - 3, stringStop = im.end - 2;
    const std::size_t stringLen = stringStop - stringStart;
    const std::uint32_t base = setup.load;
    const std::uint32_t dataAt = base - 5;  // the variable's data: the string's length word, then the string
    if (base < 0x8EC5 || base + (stringStop - ps) > VAT_START - 0x200)
        throw failure(STATUS_BAD_IMAGE, "tolvane-run: the program does not fit at " + dollarHex4(base) +
                                            ": its string of " + std::to_string(stringLen) +
                                            " bytes must lie between $8EC0 (the shells' data end there) and $F86F "
                                            "(the variables' table and the stack lie above)\n");
    s.calc.base = std::uint16_t(base);
    s.calc.size = std::uint32_t(length);
    s.programStart = ps;
    s.pokeWord(std::uint16_t(dataAt), std::uint16_t(stringLen));
    for (std::size_t i = 0; i < stringLen; ++i) s.calc.mem[dataAt + 2 + i] = im.file[stringStart + i];
    s.vars.push_back({"", 0x0C, std::uint16_t(dataAt), std::uint16_t(stringLen)});
    {
        fileVariable self;
        if (readVariable(setup.image, self)) s.vars.back().name = self.name;
    }
    // Usgard: the relocation table applied
    if (usgard) {
        for (word e : rt.entries) {
            if (e + 1u >= length) continue;  // a word outside the program part stays as it is
            std::uint16_t a = std::uint16_t(base + e);
            s.pokeWord(a, std::uint16_t(s.peekWord(a) + base));
            s.relocated.push_back(a);
            s.relocByte[a] = 1;
            s.relocByte[std::uint16_t(a + 1)] = 2;
        }
    }
    // the entry: the byte after the description's zero
    std::size_t z = 0;
    while (z < length && im.file[ps + z] != 0) ++z;
    if (z + 1 >= length)
        throw failure(STATUS_BAD_IMAGE, "tolvane-run: the program has no entry: no zero ends its description "
                                        "within its " + std::to_string(length) + " bytes\n");
    s.entry = std::uint16_t(base + z + 1);
    std::uint32_t next = (std::uint32_t(dataAt) + 2 + stringLen + 15) & ~15u;
    // --with: more variables, each after the last
    for (const variableFile& w : setup.with) {
        fileVariable v;
        if (!readVariable(w.bytes, v))
            throw failure(STATUS_BAD_IMAGE, "tolvane-run: --with=" + w.path + ": not a TI-85 variable file\n");
        if (next + v.data.size() > VAT_START - 0x200)
            throw failure(STATUS_BAD_IMAGE, "tolvane-run: --with=" + w.path + ": no room left in the calculator's memory\n");
        // the data as the file holds it (a string: its length word, then its bytes)
        for (std::size_t i = 0; i < v.data.size(); ++i) s.calc.mem[next + i] = v.data[i];
        s.vars.push_back({v.name, v.type, std::uint16_t(next), std::uint16_t(v.data.size() < 2 ? 0 : v.data.size() - 2)});
        next = (next + std::uint32_t(v.data.size()) + 15) & ~15u;
    }
    s.stringEnd = next;

    // the OS and shell RAM a program may read
    std::memset(s.calc.mem.data() + TEXT_MEM, ' ', 168);
    s.poke(CONTRAST, 0x10);
    s.poke(ROM_VERS, 0x8E);  // ROM 4.0
    s.poke(SHELL_VER, usgard ? 0x25 : 0x40);
    s.poke(PROG_BYTE, usgard ? 0xF8 : 0xFD);
    s.pokeWord(PROGRAM_ADDR, std::uint16_t(base));
    // the registers: the stack below the display with the return into the
    // shell on top (no source gives the shells' SP; the bytes below the
    // display are the only RAM no variable or table uses), IY at the OS's
    // flag bytes, interrupts on in IM 1 (programs rely on both)
    z80Registers& r = s.cpu.regs;
    r = z80Registers{};
    r.sp = 0xFC00;
    r.iy = IY_TABLE;
    r.im = 1;
    r.iff1 = r.iff2 = true;
    r.a = r.f = 0;
    s.push(SHELL_RETURN);
    s.pokeWord(ORGSP, r.sp);
    r.pc = s.entry;
    s.cpu.forgetOrigins();

    s.note(std::string("start: ") + (usgard ? "Usgard" : "ZShell") + " program of " + std::to_string(length) +
           " bytes, entry " + s.where(s.entry) +
           (usgard ? ", " + std::to_string(s.relocated.size()) + " words relocated" : std::string()));
}

bool shellVector(session& s, std::uint16_t pc) {
    z80Registers& r = s.cpu.regs;
    if (pc == SHELL_RETURN) {
        s.returnToShell();
        return true;
    }
    if (pc == EXEC_RETURN && s.usgard) {
        execReturned(s);
        return true;
    }
    // the shells' calling forms, as the disassembler's decoder knows them: the
    // inline bytes behind the call, what they hold, the condition, call or jump
    const shellCall* form = findShellCall(ti85(), pc);
    if (form && !(form->entry == RCALL && !s.usgard)) {
        const std::uint16_t ret = s.pop(), site = s.calc.instrStart;
        for (unsigned i = 0; i < form->inlineBytes; ++i) s.calc.flags[std::uint16_t(ret + i)] |= B_OPERAND;  // part of the call
        const std::uint16_t behind = std::uint16_t(ret + form->inlineBytes);
        if (form->form == inlineForm::ROM_NUMBER) {  // ROM_CALL: the routine's number
            const std::uint8_t index = s.peek(ret);
            r.pc = behind;
            if (!romCallIndex(s, index, site)) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "$%02X", index);
                if (s.setup.skipUnknown)
                    s.logCall(site, std::string(form->macro) + " " + buf + ": a ROM routine with no known effect: skipped");
                else
                    s.finish(endKind::stopped, "stopped at " + dollarHex4(pc) + ": a ROM routine with no known effect (" +
                                                   form->macro + " " + buf + ", called from " + s.where(site) + ")");
            }
            return true;
        }
        const std::uint16_t off = s.peekWord(ret);
        const std::uint16_t target = std::uint16_t(s.programAddr() + off);
        const bool taken = conditionHolds(r.f, form->condition);
        s.logCall(site, std::string(form->macro) + " " + s.where(target) + (taken ? "" : " (not taken)"));
        if (!taken) {
            r.pc = behind;
            return true;
        }
        // the inline word is an offset the shell adds to the base: evidence,
        // when the whole word lies in the program
        if (s.calc.inProgram(ret) && s.calc.inProgram(ret + 1u) && s.calc.inProgram(target)) {
            s.calc.ev.add(s.calc.ev.uses, std::uint64_t(ret) << 32 | std::uint64_t(site) << 16 | site);
            s.calc.jumpedThrough(site, ret, target);
        }
        if (form->targetKind == LABEL_PROC) s.push(behind);
        r.pc = target;
        return true;
    }
    if (s.usgard && usgardRoutine(s, pc, s.calc.instrStart)) return true;
    return false;
}

}  // namespace tolvane::machine
