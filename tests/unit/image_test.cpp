// Program image arithmetic, address map changes, relocation table, label map.
#include "support.h"

namespace tolvane::test {
namespace {

// A raw file of `size` bytes whose header word is `h`.
// Whether raiseLabel raised the kind at `addr`: 1 or 0.
int raised(image& im, word addr, byte kind) { return raiseLabel(im, addr, kind) >= 0 ? 1 : 0; }

bytes rawFile(std::size_t size, word h) {
    bytes f(size, 0);
    for (std::size_t i = 0; i < size; ++i) f[i] = byte(i * 7 + 1);
    f[55] = byte(h);
    f[56] = byte(h >> 8);
    return f;
}

TEST(image, headerWordLocatesTheProgramPart) {
    image im;
    initSourceBytes(im, rawFile(200, 0x000A));
    EXPECT_EQ(im.programStart, 74u);
    EXPECT_EQ(im.programSize, 123);
    EXPECT_EQ(im.labels.size(), 123u);
    EXPECT_EQ(im.codeMark.size(), 123u);
    for (std::size_t i = 0; i < 123; ++i) {
        EXPECT_EQ(im.labels[i].addr, i);
        EXPECT_EQ(findOffset(im, word(i)), long(i));
    }
    EXPECT_EQ(findOffset(im, 123), -1);
}

TEST(image, tooShortOrTooLargeImagesAreRefused) {
    struct {
        std::size_t size;
        word h;
        int status;
    } cases[] = {{0, 0, 4},  {1, 0, 4},      {56, 0, 4},     {57, 0, 4},   {66, 0, 4},
                 {67, 0, 0}, {67 + 9, 9, 0}, {67 + 8, 9, 4}, {60, 0xFFFF, 4}, {65538 + 64, 0, 0},
                 {65539 + 64, 0, 4}};
    for (const auto& c : cases) {
        image im;
        int status = 0;
        try {
            initSourceBytes(im, c.size >= 57 ? rawFile(c.size, c.h) : bytes(c.size, 0));
        } catch (const failure& f) {
            status = f.status;
            EXPECT_EQ(std::count(f.what(), f.what() + std::strlen(f.what()), '\n'), 1);
        }
        EXPECT_EQ(status, c.status) << c.size << " bytes, H=" << c.h;
    }
}

// A group file: the variable entries of `files` in one data section.
bytes groupOf(const std::vector<bytes>& files) {
    bytes g(files[0].begin(), files[0].begin() + 55);
    for (const bytes& f : files) g.insert(g.end(), f.begin() + 55, f.end() - 2);
    g[53] = byte(g.size() - 55);
    g[54] = byte((g.size() - 55) >> 8);
    unsigned sum = 0;
    for (std::size_t i = 55; i < g.size(); ++i) sum += g[i];
    g.push_back(byte(sum));
    g.push_back(byte(sum >> 8));
    return g;
}

TEST(image, aGroupFileIsReadAsItsFirstVariableAlone) {
    const bytes usgard = make85s({'U', 0, 0x21, 0x06, 0x00, 0xC9, 'H', 0}, std::vector<word>{3}, "FIRST");
    const bytes zshell = make85s({'Z', 0, 0xC9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt, "SECOND");
    for (const bytes& first : {usgard, zshell}) {
        image alone, grouped;
        initSourceBytes(alone, first);
        initSourceBytes(grouped, groupOf({first, zshell, usgard}));
        SCOPED_TRACE(first.size());
        EXPECT_EQ(grouped.end, first.size());
        EXPECT_EQ(grouped.programSize, alone.programSize);
        const programBytes a = alone.program(), g = grouped.program();
        ASSERT_EQ(g.size, a.size);
        // The program part and the trailer are the first variable's; behind
        // it no byte of the next one is read.
        EXPECT_TRUE(std::equal(g.data, g.data + g.size - 2, a.data));
        EXPECT_EQ(g.at(g.size), 0xFF);
        if (&first == &usgard) {
            const relocTable rt = readRelocations(grouped);
            EXPECT_EQ(rt.entries, std::vector<word>{3});
            applyRelocations(grouped, rt);
            applyRelocations(alone, readRelocations(alone));
            EXPECT_EQ(grouped.programSize, alone.programSize);
        }
    }
    // Lengths that do not read as two whole variables leave the file as one:
    // a second entry running past the end, a data length that disagrees with
    // its repetition, a header length under 4.
    bytes broken = groupOf({zshell, usgard});
    const std::size_t second = zshell.size() - 2;  // where the second entry begins
    for (const std::pair<std::size_t, byte>& damage :
         {std::pair<std::size_t, byte>{second + 3, 0x7F}, {57, 0x33}, {second, 2}, {55, 0}}) {
        bytes f = broken;
        f[damage.first] = damage.second;
        image im;
        initSourceBytes(im, f);
        EXPECT_EQ(im.end, f.size()) << damage.first;
    }
    // A first variable too short for its own program part is refused.
    bytes tiny = make85s({}, std::nullopt, "T");
    tiny[57] = tiny[61 + 1] = 3;  // data length 3: the string's length word and its first byte
    tiny.erase(tiny.end() - 5, tiny.end() - 2);
    image im;
    try {
        initSourceBytes(im, groupOf({tiny, zshell}));
        ADD_FAILURE() << "accepted";
    } catch (const failure& e) {
        EXPECT_EQ(e.status, STATUS_BAD_IMAGE);
        EXPECT_NE(std::string(e.what()).find("but its first variable ends at file position"), std::string::npos)
            << e.what();
    }
}

struct remapCase {
    std::vector<std::pair<word, word>> changes;
    std::size_t size;
    std::vector<std::pair<std::size_t, word>> expected;  // offset, address
};

TEST(image, addressMapChanges) {
    const remapCase cases[] = {
        {{{0x4000, 0x0010}}, 0x100, {{0x0F, 0x0F}, {0x10, 0x4000}, {0x11, 0x4001}, {0xFF, 0x40EF}}},
        {{{0xFFF0, 0x0000}}, 0x20, {{0x0F, 0xFFFF}, {0x10, 0x0000}}},
        {{{0x1234, 0x0200}}, 0x100, {{0x00, 0x00}, {0xFF, 0xFF}}},
        {{{0x4000, 0x0010}, {0x8000, 0x0080}}, 0x100, {{0x7F, 0x406F}, {0x80, 0x8000}, {0xFF, 0x807F}}},
        {{{0x8000, 0x0080}, {0x4000, 0x0010}}, 0x100, {{0x80, 0x4070}, {0xFF, 0x40EF}}},
    };
    for (const auto& c : cases) {
        image im;
        initSourceBytes(im, rawFile(64 + 3 + c.size, 0));
        for (auto [x, y] : c.changes) remapAddresses(im, x, y);
        for (auto [off, addr] : c.expected) EXPECT_EQ(im.labels[off].addr, addr) << off;
    }
}

TEST(image, findLabelGivesTheLowestOffsetCarryingAnAddress) {
    image im;
    initSourceBytes(im, rawFile(64 + 3 + 16, 0));
    remapAddresses(im, 0x0000, 0x0004);
    EXPECT_EQ(findOffset(im, 2), 2);
    EXPECT_EQ(findOffset(im, 3), 3);
    EXPECT_EQ(findOffset(im, 4), 8);
    // raiseLabel acts on the lower offset; the higher one is never reached.
    EXPECT_EQ(raised(im, 2, LABEL_JUMP), 1);
    EXPECT_EQ(im.labels[2].kind, LABEL_JUMP);
    EXPECT_EQ(im.labels[6].kind, LABEL_NONE);
    remapAddresses(im, 0x0100, 0x0000);  // the index follows every change
    EXPECT_EQ(findOffset(im, 0x0106), 6);
    EXPECT_EQ(findOffset(im, 2), -1);
}

TEST(image, raiseLabelOnlyRaises) {
    image im;
    initSourceBytes(im, rawFile(64 + 3 + 16, 0));
    const std::vector<std::tuple<byte, int, byte>> steps = {
        {LABEL_JUMP, 1, LABEL_JUMP}, {LABEL_JUMP, 0, LABEL_JUMP}, {LABEL_PROC, 1, LABEL_PROC},
        {LABEL_LOOP, 0, LABEL_PROC}, {LABEL_REF, 0, LABEL_PROC}};
    for (auto [type, result, after] : steps) {
        EXPECT_EQ(raised(im, 5, type), result);
        EXPECT_EQ(im.labels[5].kind, after);
    }
    im.labels[7].kind = LABEL_DATA;
    EXPECT_EQ(raised(im, 7, LABEL_PROC), 0);
    EXPECT_EQ(raised(im, 7, LABEL_REF), 0);
    EXPECT_EQ(im.labels[7].kind, LABEL_DATA);
    EXPECT_EQ(raised(im, 0x4000, LABEL_JUMP), 0);
}

TEST(relocations, tableDecodingWithStepsEscapesAndWrap) {
    // 05 03 00 34 12 02: 0x0005, 0x0008, 0x1234, 0x1236.
    bytes program(0x20, 0xAA);
    bytes file = make85s(program, std::vector<word>{0x0005, 0x0008, 0x1234, 0x1236});
    image im;
    initSourceBytes(im, file);
    const std::size_t e = file.size();
    EXPECT_EQ(bytes(file.end() - 12, file.end() - 2), (bytes{0x05, 0x03, 0x00, 0x34, 0x12, 0x02, 0xFA, 0xFF, 4, 0}));
    const relocTable rt = readRelocations(im);
    EXPECT_EQ(rt.entries, (std::vector<word>{0x0005, 0x0008, 0x1234, 0x1236}));
    applyRelocations(im, rt);
    for (word r : {0x0005, 0x0008, 0x1234, 0x1236}) EXPECT_TRUE(isRelocated(im, r)) << r;
    EXPECT_FALSE(isRelocated(im, 0x0006));
    EXPECT_EQ(im.programSize, 0x20);
    EXPECT_EQ(im.programStart + im.programSize, e - 12);
    // A step that carries the value past $FFFF wraps to the low values; an
    // escape may go backwards, and equal entries stay.
    image w;
    bytes f2 = make85s(program);
    f2.resize(f2.size() - 3);  // drop the pad byte and checksum, write a table by hand
    const bytes table = {0x00, 0xF0, 0xFF, 0x20, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0xF6, 0xFF, 4, 0, 0, 0};
    f2.insert(f2.end(), table.begin(), table.end());
    initSourceBytes(w, f2);
    EXPECT_EQ(readRelocations(w).entries, (std::vector<word>{0xFFF0, 0x0010, 0x0003, 0x0003}));
}

TEST(relocations, countZeroCutsOnlyTheCountWord) {
    image im;
    initSourceBytes(im, make85s(bytes(10, 0x11), std::vector<word>{}));
    const word measured = im.programSize;
    const relocTable rt = readRelocations(im);
    EXPECT_TRUE(rt.entries.empty());
    applyRelocations(im, rt);
    EXPECT_EQ(im.programSize, measured - 2);
    EXPECT_EQ(im.programSize, 10);
    for (word off = 0; off < 16; ++off) EXPECT_FALSE(isRelocated(im, off));
}

TEST(relocations, isRelocatedAsksForOneOffset) {
    image im;
    initSourceBytes(im, make85s(bytes(0x20, 0), std::vector<word>{0x00, 0x11}));
    applyRelocations(im, readRelocations(im));
    EXPECT_TRUE(isRelocated(im, 0x11));
    EXPECT_FALSE(isRelocated(im, 0x10));
    EXPECT_FALSE(isRelocated(im, 0x12));
    // Offsets do not wrap: offset 0 is relocated, yet $10000 is not 0.
    EXPECT_TRUE(isRelocated(im, 0x00));
    EXPECT_FALSE(isRelocated(im, 0x10000));
    EXPECT_FALSE(isRelocated(im, 0x10011));
    image z;
    initSourceBytes(z, make85s(bytes(0x20, 0)));
    EXPECT_FALSE(isRelocated(z, 0x11));
}

TEST(relocations, addressesInTheTableBytesResolveToNoRecord) {
    image im;
    initSourceBytes(im, make85s(bytes(0x10, 0), std::vector<word>{0x02, 0x300}));
    EXPECT_EQ(findOffset(im, 0x11), 0x11);  // before the step, the table bytes are offsets too
    remapAddresses(im, 0x0100, 0x0011);
    applyRelocations(im, readRelocations(im));
    EXPECT_EQ(im.programSize, 0x10);
    EXPECT_EQ(findOffset(im, 0x0100), -1);
    EXPECT_EQ(findOffset(im, 0x000F), 0x0F);
}

TEST(relocations, trailersOutsideTheFileAreRefused) {
    auto withTrailer = [](std::size_t programLength, int disp, word count, const bytes& table) {
        bytes f = make85s(bytes(programLength, 0x77));
        f.resize(f.size() - 3);
        f.insert(f.end(), table.begin(), table.end());
        f.push_back(byte(disp));
        f.push_back(byte(disp >> 8));
        f.push_back(byte(count));
        f.push_back(byte(count >> 8));
        f.push_back(0);
        f.push_back(0);
        return f;
    };
    struct {
        bytes file;
        const char* problem;
    } cases[] = {
        {withTrailer(8, 2, 1, {}), "points behind the trailer"},
        {withTrailer(8, -0x8000, 1, {}), "in front of the program part"},
        {withTrailer(8, -2, 7, {1, 1}), "run past the end of the file"},
        {withTrailer(8, 0, 65535, {}), "run past the end of the file"},
        {withTrailer(8, -1, 5, {0}), "run past the end of the file"},
    };
    for (auto& c : cases) {
        image im;
        initSourceBytes(im, c.file);
        try {
            readRelocations(im);
            ADD_FAILURE() << c.problem;
        } catch (const failure& f) {
            EXPECT_EQ(f.status, STATUS_BAD_RELOC);
            EXPECT_NE(std::string(f.what()).find(c.problem), std::string::npos) << f.what();
            EXPECT_NE(std::string(f.what()).find("-n"), std::string::npos);
        }
    }
    // A displacement of 0 reads the table from the trailer itself: allowed
    // while it stays inside the file.
    image ok;
    initSourceBytes(ok, withTrailer(8, 0, 1, {}));
    EXPECT_EQ(readRelocations(ok).entries, std::vector<word>{0x0100});  // 00, then D's high byte and N's low byte
    // Count 0 with a program part of under 2 bytes.
    image tiny;
    initSourceBytes(tiny, rawFile(68, 0));
    EXPECT_THROW(readRelocations(tiny), failure);
}

}  // namespace
}  // namespace tolvane::test
