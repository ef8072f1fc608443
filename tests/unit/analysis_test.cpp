// Code tracing, inner labels and label naming.
#include <random>

#include "support.h"

namespace tolvane::test {
namespace {

// Kinds and names after the three analysis passes, as "offset:name" for every
// labelled offset, and the code marks as a string of '0'/'1'.
struct analysed {
    std::string labels;
    std::string code;
};

analysed analyse(const bytes& file, const std::vector<std::string>& args = {}, const std::string& header = "") {
    loaded l = load(file, args, smallTable(), header);
    if (l.d->opt.reloc) applyRelocations(l.d->img, l.rt);
    traceCode(*l.d);
    findInnerLabels(*l.d);
    nameLabels(l.d->img);
    analysed a;
    for (std::size_t i = 0; i < l.d->img.programSize; ++i) {
        if (l.d->img.labels[i].kind != LABEL_NONE)
            a.labels += std::to_string(i) + ":" + std::string(labelName(l.d->img, i)) + " ";
        a.code += l.d->img.codeMark[i] ? '1' : '0';
    }
    return a;
}

TEST(entry, theByteBehindTheFirstZero) {
    EXPECT_EQ(analyse(make85s({1, 2, 3, 0, 0xC9, 0xC9}), {"-n"}).labels, "4:MAIN ");
    EXPECT_EQ(analyse(make85s({0, 0xC9, 0xC9}), {"-n"}).labels, "1:MAIN ");
    EXPECT_EQ(analyse(make85s({0, 0xC9, 0xC9}), {"-n"}).code, "010");
    // A declaration at or before the first zero stops the search.
    EXPECT_EQ(analyse(make85s({1, 0, 0xC9, 0xC9}), {"-n", "-d0000"}).labels, "0:DATA_0 ");
    EXPECT_EQ(analyse(make85s({1, 0, 0xC9, 0xC9}), {"-n", "-c0001"}).labels, "1:MAIN_0 ");
    // One on the entry offset keeps its kind.
    EXPECT_EQ(analyse(make85s({1, 0, 0xC9, 0xC9}), {"-n", "-d0002"}).labels, "2:DATA_0 ");
    EXPECT_EQ(analyse(make85s({1, 0, 0xC9, 0xC9}), {"-n", "-d0002"}).code, "0000");
    EXPECT_EQ(analyse(make85s({1, 0, 0xC9, 0xC9}), {"-n", "-c0002"}).code, "0010");
    // No zero byte: no entry label, nothing traced.
    EXPECT_EQ(analyse(make85s({1, 2, 3}), {"-n"}).code, "000");
    EXPECT_EQ(analyse(make85s({1, 2, 0}), {"-n"}).labels, "");
}

TEST(tracing, relativeJumps) {
    // offset 0: 0  1: MAIN: JR NZ,+2 (to 5)  3: DJNZ -2 (to 3, itself)  5: JR -6 (to 1)  7: data
    const analysed a = analyse(make85s({0, 0x20, 0x02, 0x10, 0xFE, 0x18, 0xFA, 0xAA}), {"-n"});
    EXPECT_EQ(a.labels, "1:MAIN 3:MAIN_loop_0 5:MAIN_0 ");
    EXPECT_EQ(a.code, "01111110");
    // Displacement 0: the target is the offset behind the jump, a loop label.
    EXPECT_EQ(analyse(make85s({0, 0x20, 0x00, 0xC9}), {"-n"}).labels, "1:MAIN 3:MAIN_loop_0 ");
}

TEST(tracing, callsJumpsAndLoads) {
    // offset 0: 0  1: MAIN: CALL 9  4: LD HL,12  7: JP 10  10: RET  (9 before it:) ...
    const bytes p = {0, 0xCD, 0x0A, 0x00, 0x21, 0x0C, 0x00, 0xC3, 0x0B, 0x00, 0xC9, 0xC9, 0xEE};
    EXPECT_EQ(analyse(make85s(p), {"-n"}).labels, "1:MAIN 10:PROC_1 11:P1_0 12:DATA_0 ");
    EXPECT_EQ(analyse(make85s(p), {"-n"}).code, "0111111111110");
    // In relocation mode only relocated operands are program addresses.
    EXPECT_EQ(analyse(make85s(p, std::vector<word>{2})).labels, "1:MAIN 10:PROC_1 ");
    EXPECT_EQ(analyse(make85s(p, std::vector<word>{8})).labels, "1:MAIN 11:MAIN_0 ");
    // Without relocation mode, header addresses are not.
    EXPECT_EQ(analyse(make85s(p), {"-n"}, "TEN = $000A\n").labels, "1:MAIN ");
    EXPECT_EQ(analyse(make85s(p), {"-n", "-s0"}, "NINE = $0009\n").labels, "1:MAIN 10:PROC_1 11:P1_0 12:DATA_0 ");
    EXPECT_EQ(analyse(make85s(p), {"-n", "-s1"}, "NINE = $0009\n").labels, "1:MAIN 11:MAIN_0 12:DATA_0 ");
}

TEST(tracing, jumpTableMode) {
    // MAIN: JP 4  (4:) RET ... with -j the run goes on behind the JP.
    const bytes p = {0, 0xC3, 0x06, 0x00, 0xC9, 0xAA, 0xC9};
    EXPECT_EQ(analyse(make85s(p), {"-n"}).code, "0111001");
    EXPECT_EQ(analyse(make85s(p), {"-n", "-j"}).code, "0111101");
    EXPECT_EQ(analyse(make85s(p), {"-n", "-j"}).labels, "1:MAIN 6:MAIN_0 ");
    // A jump through a register ends the run and labels nothing.
    EXPECT_EQ(analyse(make85s({0, 0xE9, 0xC9}), {"-n", "-j"}).code, "010");
}

TEST(tracing, shellCalls) {
    // MAIN: CALL_Z(23)  CALL_(24)  ROM_CALL(11)  JUMP_(25)  then data; 23..25: RET
    const bytes p = {0,    0xCD, 0x0C, 0x8C, 0x17, 0x00, 0xCD, 0x0F, 0x8C, 0x18, 0x00, 0xCD, 0x09,
                     0x8C, 0x0B, 0xCD, 0x27, 0x8C, 0x19, 0x00, 0xAA, 0xAA, 0xAA, 0xC9, 0xC9, 0xC9};
    for (auto args : {std::vector<std::string>{"-n"}, std::vector<std::string>{}}) {
        const bytes file = args.empty() ? make85s(p, std::vector<word>{}) : make85s(p);
        const analysed a = analyse(file, args);
        EXPECT_EQ(a.labels, "1:MAIN 23:PROC_1 24:PROC_2 25:P2_0 ") << args.size();
        EXPECT_EQ(a.code, "01111111111111111111000111") << args.size();
    }
    // The target of RCALL_ is a procedure.
    EXPECT_EQ(analyse(make85s({0, 0xCD, 0xC8, 0x8C, 0x06, 0x00, 0xC9}), {"-n"}).labels, "1:MAIN 6:PROC_1 ");
    // A conditional call of a shell address is an ordinary three-byte call.
    const analysed c = analyse(make85s({0, 0xC4, 0x0C, 0x8C, 0x00, 0xC9}), {"-n"});
    EXPECT_EQ(c.code, "011111");
}

TEST(tracing, runsStopBeforeDataAndTracedCode) {
    // MAIN: NOP NOP NOP RET, with -d on the third NOP.
    EXPECT_EQ(analyse(make85s({0, 0, 0, 0, 0xC9}), {"-n", "-d0003"}).code, "01100");
    // A run that meets code traced before stops there: MAIN jumps forward to 5,
    // which loops back to 3; the rescan's run from 3 stops in front of 5.
    const bytes back = {0, 0x18, 0x02, 0x00, 0x00, 0x00, 0x18, 0xFB, 0xC9};
    EXPECT_EQ(analyse(make85s(back), {"-n"}).code, "011111110");
    EXPECT_EQ(analyse(make85s(back), {"-n"}).labels, "1:MAIN 3:MAIN_loop_0 5:MAIN_0 ");
    // An instruction that reaches past the last byte marks only the bytes inside.
    EXPECT_EQ(analyse(make85s({0, 0, 0x21}), {"-n"}).code, "011");
}

TEST(innerLabels, distancesAndContainingInstructions) {
    // MAIN: LD HL,5 (a REF into its own operand)  JR -3 (into the LD's 2nd byte).
    const analysed a = analyse(make85s({0, 0x21, 0x03, 0x00, 0x18, 0xFC, 0xC9}), {"-n"});
    EXPECT_EQ(a.labels, "1:MAIN 2:MAIN+1 3:MAIN+2 ");
    // Into a four-byte instruction whose first byte has no kind.
    const bytes four = {0, 0, 0xDD, 0x36, 0x01, 0x02, 0x18, 0xFC, 0xAA};
    EXPECT_EQ(analyse(make85s(four), {"-n"}).labels, "1:MAIN 2:MAIN_ins_0 4:MAIN_ins_0+2 ");
    // Inside a shell call: the inline target word and a ROM call number.
    const bytes shell = {0, 0xCD, 0x0F, 0x8C, 0x04, 0x00, 0xCD, 0x09, 0x8C, 0x0A, 0xC9};
    EXPECT_EQ(analyse(make85s(shell), {"-n"}).labels, "1:MAIN 4:MAIN+3 ");
    // A shell function call spans 5 bytes, a ROM call 4: the CALL_'s target is
    // its own last byte, and the loop behind the ROM call stands outside it.
    const bytes spans = {0, 0xCD, 0x0F, 0x8C, 0x05, 0x00, 0xCD, 0x09, 0x8C, 0x0A, 0x18, 0xFE};
    EXPECT_EQ(analyse(make85s(spans), {"-n"}).labels, "1:MAIN 5:MAIN+4 10:MAIN_loop_0 ");
    const bytes rom = {0, 0, 0xCD, 0x09, 0x8C, 0x0B, 0x21, 0x05, 0x00, 0xC9};
    EXPECT_EQ(analyse(make85s(rom), {"-n"}).labels, "1:MAIN 2:MAIN_ins_0 5:MAIN_ins_0+3 ");
    // A label on the byte behind a conditional shell-address call is no inner label.
    const bytes cond = {0, 0xC4, 0x0C, 0x8C, 0x00, 0x18, 0xFD};
    EXPECT_EQ(analyse(make85s(cond), {"-n"}).labels, "1:MAIN 4:MAIN_loop_0 ");
}

TEST(naming, theSequenceAcrossProcedures) {
    loaded l = load(make85s(bytes(12, 0)), {"-n"});
    image& im = l.d->img;
    const byte kinds[] = {LABEL_REF, LABEL_MAIN, LABEL_JUMP, LABEL_LOOP, LABEL_PROC, LABEL_JUMP,
                          LABEL_REF, LABEL_DATA, LABEL_PROC, LABEL_LOOP, LABEL_DATA, LABEL_JUMP};
    for (std::size_t i = 0; i < 12; ++i) {
        im.labels[i].kind = kinds[i];
        im.codeMark[i] = i == 0 || i == 7 ? 0 : 1;
    }
    im.labels[11].dist = 1;  // an inner label inside the instruction at 10
    nameLabels(l.d->img);
    std::string names;
    for (std::size_t i = 0; i < 12; ++i) names += std::string(labelName(im, i)) + " ";
    EXPECT_EQ(names, "DATA_0 MAIN MAIN_0 MAIN_loop_0 PROC_1 P1_0 P1_ins_0 DATA_1 PROC_2 P2_loop_0 P2_ins_0 "
                     "P2_ins_0+1 ");
}

// The scan loop written out plainly: scan the whole program again and again,
// with a linear address search, until a scan raises no kind behind itself.
struct plainTracer {
    disassembly& d;
    image& im;
    const std::vector<word>& relocations;  // the table's entries, in relocation mode
    bool newrun = false;

    long find(word addr) {
        for (std::size_t i = 0; i < im.programSize; ++i)
            if (im.labels[i].addr == addr) return long(i);
        return -1;
    }
    void target(word addr, byte kind, std::size_t pos, bool rescan) {
        const long o = find(addr);
        if (o < 0 || im.labels[o].kind >= kind) return;
        im.labels[o].kind = kind;
        if (rescan && std::size_t(o) < pos) newrun = true;
    }
    bool address(word w, std::size_t at, const instDef& inst) {
        if (!d.opt.reloc) {
            bool sym = false;
            for (const symbol& s : d.sym.symbols)
                if (s.value == w || (s.value < w && int(w) - int(s.value) <= d.opt.symbolspan)) sym = true;
            if (!sym) return true;
        }
        for (word r : relocations)
            if (r == at + inst.opbytes) return true;
        return false;
    }
    std::size_t cursor = 0;  // the next byte to read
    byte readByte() { return im.program().at(cursor++); }
    word readWord() {
        word w = readByte();
        return word(w | (readByte() << 8));
    }
    // Index of a shell entry of the calling forms with a target word, or -1.
    static int shellIndex(word w) {
        const word entries[] = {0x8C0C, 0x8C0F, 0x8C12, 0x8C18, 0x8C1E, 0x8C24,
                                0x8C27, 0x8C2A, 0x8C30, 0x8C36, 0x8CC8};
        for (int i = 0; i < 11; ++i)
            if (entries[i] == w) return i;
        return -1;
    }
    std::size_t runFrom(std::size_t pos) {
        const std::size_t n = im.programSize;
        for (bool end = false; !end && pos < n;) {
            if (im.codeMark[pos] || im.labels[pos].kind == LABEL_DATA) break;
            static const instDef unmatched = [] {
                instDef u;
                u.opbytes = u.bytes = 1;
                return u;
            }();
            const instDef* inst = match(d.tab, im.program(), pos);
            if (!inst) inst = &unmatched;
            cursor = pos + inst->opbytes;
            const std::size_t at = pos;
            for (std::size_t k = at; k < at + inst->bytes && k < n; ++k) im.codeMark[k] = 1;
            pos += inst->bytes;
            const bool uncond = !std::strchr(inst->args, ',');
            if (inst->cls == CLASS_R1) {
                const word t = word(im.labels[pos - 2].addr + 2 + sbyte(readByte()));
                const long o = find(t);
                if (o >= 0) target(t, std::size_t(o) <= pos ? LABEL_LOOP : LABEL_JUMP, pos, true);
                end = !std::strcmp(inst->mnem, "JR") && uncond;
            } else if (inst->cls == CLASS_CALL) {
                const word w = readWord();
                if (uncond && shellIndex(w) >= 0) {
                    const int index = shellIndex(w);
                    target(readWord(), index >= 5 && index <= 9 ? LABEL_JUMP : LABEL_PROC, pos, true);
                    for (std::size_t k = pos; k < pos + 2 && k < n; ++k) im.codeMark[k] = 1;
                    pos += 2;
                    end = index == 6;
                } else if (uncond && w == 0x8C09) {
                    if (pos < n) im.codeMark[pos] = 1;
                    pos += 1;
                } else if (address(w, at, *inst)) {
                    target(w, LABEL_PROC, pos, true);
                }
            } else if (inst->cls == CLASS_END || inst->cls == CLASS_JUMP) {
                end = inst->cls == CLASS_END;
                if (!std::strcmp(inst->mnem, "JP") && inst->args[0] != '(') {
                    const word w = readWord();
                    if (address(w, at, *inst)) target(w, LABEL_JUMP, pos, true);
                }
            } else if (inst->cls == CLASS_LOADWORD) {
                const word w = readWord();
                if (address(w, at, *inst)) target(w, LABEL_REF, pos, false);
            }
        }
        return pos;
    }
    void run() {
        const std::size_t n = im.programSize;
        for (std::size_t pos = 0; pos < n && im.labels[pos].kind == LABEL_NONE;) {
            if (im.program().at(pos++) == 0) {
                if (pos < n && im.labels[pos].kind == LABEL_NONE) im.labels[pos].kind = LABEL_MAIN;
                break;
            }
        }
        do {
            newrun = false;
            for (std::size_t i = 0; i < n;) {
                const byte k = im.labels[i].kind;
                if (k >= LABEL_JUMP && k <= LABEL_MAIN && !im.codeMark[i])
                    i = runFrom(i);
                else if (im.codeMark[i])
                    while (i < n && im.codeMark[i]) ++i;
                else
                    ++i;
            }
        } while (newrun);
    }
};

void expectSameTracing(const bytes& file, const std::vector<std::string>& args, const std::string& header = "") {
    loaded fast = load(file, args, smallTable(), header), plain = load(file, args, smallTable(), header);
    if (fast.d->opt.reloc) {
        applyRelocations(fast.d->img, fast.rt);
        applyRelocations(plain.d->img, plain.rt);
    }
    traceCode(*fast.d);
    const std::vector<word> none;
    plainTracer{*plain.d, plain.d->img, plain.d->opt.reloc ? plain.rt.entries : none}.run();
    const image &a = fast.d->img, &b = plain.d->img;
    ASSERT_EQ(a.codeMark, b.codeMark);
    for (std::size_t i = 0; i < a.programSize; ++i) ASSERT_EQ(a.labels[i].kind, b.labels[i].kind) << i;
}

TEST(tracing, aChainWhereEveryScanFindsOneMoreLabel) {
    // MAIN jumps to the last of K two-byte blocks; each block jumps back to the
    // one before it, so every scan uncovers exactly one more loop label.
    const int K = 600;
    bytes p = {0, 0xC3, 0, 0};
    const std::size_t base = p.size();
    for (int k = 0; k < K; ++k) p.insert(p.end(), {0x18, 0xFC});
    p.insert(p.end(), {0xC9});
    const word last = word(base + 2 * (K - 1));
    p[2] = byte(last);
    p[3] = byte(last >> 8);
    p[base] = 0xC9;  // the first block returns
    p[base + 1] = 0x00;
    expectSameTracing(make85s(p), {"-n"});
    const analysed a = analyse(make85s(p), {"-n"});
    for (int k = 0; k < K; ++k) ASSERT_EQ(a.code[base + 2 * k], '1') << "block " << k;
}

TEST(tracing, randomProgramsTraceAsThePlainScanLoopDoes) {
    std::mt19937 rng(20261231);
    const byte pieces[][5] = {{0x18, 0, 0, 0, 2},    {0x20, 0, 0, 0, 2},    {0x10, 0, 0, 0, 2},
                              {0xCD, 0, 0, 0, 3},    {0xC4, 0, 0, 0, 3},    {0xC3, 0, 0, 0, 3},
                              {0xC2, 0, 0, 0, 3},    {0x21, 0, 0, 0, 3},    {0xC9, 0, 0, 0, 1},
                              {0x00, 0, 0, 0, 1},    {0xCD, 0x0F, 0x8C, 0, 5}, {0xCD, 0x27, 0x8C, 0, 5},
                              {0xCD, 0x09, 0x8C, 0, 4}, {0xE9, 0, 0, 0, 1}, {0x3E, 0, 0, 0, 2}};
    for (int round = 0; round < 300; ++round) {
        // Every tenth program spans several 4 KB blocks of the start set.
        const std::size_t size = round % 10 == 9 ? 4096 + rng() % 12288 : 8 + rng() % 400;
        bytes p;
        std::vector<word> relocs;
        p.push_back(byte(1 + rng() % 200));
        p.push_back(0);
        while (p.size() < size) {
            const auto& piece = pieces[rng() % std::size(pieces)];
            const std::size_t at = p.size();
            p.push_back(piece[0]);
            for (int k = 1; k < piece[4]; ++k) p.push_back(piece[k] ? piece[k] : byte(rng()));
            if (piece[4] == 2 && piece[0] != 0x3E) p.back() = byte(int(rng() % 40) - 20);
            if (piece[4] == 3 || piece[4] == 5) {
                const word t = word(rng() % (size + 8));
                p[p.size() - 2] = byte(t);
                p[p.size() - 1] = byte(t >> 8);
                if (rng() % 3) relocs.push_back(word(piece[4] == 3 ? at + 1 : at + 3));
            }
        }
        std::vector<std::string> args;
        const bool zshell = rng() % 2;
        if (zshell) args.push_back("-n");
        if (rng() % 3 == 0) args.push_back("-j");
        if (rng() % 4 == 0) args.push_back("-o" + std::to_string(rng() % 9) + "/" + std::to_string(rng() % 30));
        for (int k = rng() % 3; k > 0; --k) {
            char decl[16];
            std::snprintf(decl, sizeof decl, "-%c%04X", rng() % 2 ? 'c' : 'd', unsigned(rng() % size));
            args.push_back(decl);
        }
        std::sort(relocs.begin(), relocs.end());
        relocs.erase(std::unique(relocs.begin(), relocs.end()), relocs.end());
        SCOPED_TRACE("round " + std::to_string(round));
        expectSameTracing(zshell ? make85s(p) : make85s(p, relocs), args, "S = $0030\n");
    }
}

}  // namespace
}  // namespace tolvane::test
