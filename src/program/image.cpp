// Program image, relocation table and the per-offset maps.
#include "program/image.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/failure.h"
#include "program/container.h"

namespace tolvane {

namespace {

constexpr word NO_OFFSET = 0xFFFF;  // offsets never reach 65535
const char ZSHELL_HINT[] = " (for a ZShell program, use -n)";

std::string num(std::size_t v) { return std::to_string(v); }
// "1 byte", "5 bytes".
std::string bytesText(std::size_t v) { return num(v) + (v == 1 ? " byte" : " bytes"); }

word fileWordAt(const image& im, std::size_t pos) {
    auto at = [&im](std::size_t p) { return p < im.end ? im.file[p] : byte(0xFF); };
    return word(at(pos) | (at(pos + 1) << 8));
}

// Rebuilds the address index over the offsets below the current program size:
// walking downwards leaves the lowest offset for every address. Every change
// of the addresses or of the program size calls it.
void indexAddresses(image& im) {
    std::fill(im.firstOffset.begin(), im.firstOffset.end(), NO_OFFSET);
    for (std::size_t i = im.programSize; i-- > 0;) im.firstOffset[im.labels[i].addr] = word(i);
}

// Empty maps, every offset carrying its own value as address.
void createMaps(image& im) {
    const std::size_t size = im.programSize;
    im.codeMark.assign(size, 0);
    im.labels.clear();
    im.labels.resize(size);
    label* const labels = im.labels.data();
    for (std::size_t i = 0; i < size; ++i) labels[i].addr = word(i);
    im.relocBits.assign(65536 / 64, 0);
    im.anyRelocated = false;
    // Every address below the size is its own offset (what indexAddresses
    // gives for these addresses, in one pass).
    im.firstOffset.assign(65536, NO_OFFSET);
    word* const first = im.firstOffset.data();
    for (std::size_t i = 0; i < size; ++i) first[i] = word(i);
    im.names.assign(1, '\0');  // position 0 is the empty name
}

}  // namespace

void initSourceBytes(image& im, std::vector<byte> bytes) {
    const containerLayout& layout = im.plat->container;
    im.file = std::move(bytes);
    // A group file is read as its first variable alone.
    im.end = firstVariableLength(std::span<const byte>(im.file.data(), im.file.size()));
    const std::size_t e = im.end;
    // The header word locates the program part.
    if (e < layout.minimumSize)
        throw failure(STATUS_BAD_IMAGE, "tolvane: image is too short: " + bytesText(e) + ", a " + layout.extension +
                                            " header needs at least " + num(layout.minimumSize) + "\n");
    const std::size_t h = im.file[layout.headerWordAt] | (im.file[layout.headerWordAt + 1] << 8);
    im.programStart = h + layout.programBias;
    if (e < im.programStart + layout.tailBytes)
        throw failure(STATUS_BAD_IMAGE, "tolvane: image is too short for its header: the program part "
                                        "would start at file position " + num(im.programStart) +
                                            (e == im.file.size() ? ", but the file has " + bytesText(e)
                                                                 : ", but its first variable ends at file position " +
                                                                       num(e - 2)) +
                                            "\n");
    // Everything up to the bytes of the tail is the program part.
    const std::size_t size = e - im.programStart - layout.tailBytes;
    if (size > layout.maxProgramSize)
        throw failure(STATUS_BAD_IMAGE, "tolvane: program part is too large: " + bytesText(size) + ", at most " +
                                            num(layout.maxProgramSize) + " fit\n");
    im.programSize = word(size);
    createMaps(im);
}

void initSource(image& im, const std::string& filename) {
    const containerLayout& layout = im.plat->container;
    std::error_code ec;
    if (std::filesystem::is_directory(filename, ec))
        throw failure(STATUS_NO_SOURCE, "Source file not found.\n", true);
    std::ifstream in(filename, std::ios::binary);
    if (!in) throw failure(STATUS_NO_SOURCE, "Source file not found.\n", true);
    // Read straight through, so that pipes serve as well as files. A valid
    // image holds at most 64 KB of header and 64 KB of program part and a
    // relocation table of three bytes an entry; anything longer is refused
    // without reading it all.
    const std::size_t limit = (0xFFFF + layout.programBias) + layout.tailBytes + layout.maxProgramSize +
                              3 * layout.maxProgramSize + layout.displacementFromEnd;
    std::vector<byte> bytes;
    char block[1 << 14];
    // One byte beyond the limit is enough to refuse the image, so the read
    // stops there and memory stays bounded whatever the file or pipe holds.
    while (bytes.size() <= limit) {
        const std::size_t want = std::min(sizeof block, limit + 1 - bytes.size());
        in.read(block, std::streamsize(want));
        if (in.gcount() <= 0) break;
        bytes.insert(bytes.end(), block, block + in.gcount());
    }
    if (in.bad()) throw failure(STATUS_NO_SOURCE, "Source file not found.\n", true);
    if (bytes.size() > limit)
        throw failure(STATUS_BAD_IMAGE, "tolvane: image is too large: more than " + bytesText(limit) + "\n");
    initSourceBytes(im, std::move(bytes));
}

void remapAddresses(image& im, word xxxx, word yyyy) {
    const word base = word(xxxx - yyyy);
    for (std::size_t j = yyyy; j < im.programSize; ++j) im.labels[j].addr = word(base + j);
    indexAddresses(im);
}

relocTable readRelocations(const image& im) {
    const containerLayout& layout = im.plat->container;
    relocTable rt;
    const std::size_t e = im.end;
    // The entry count; a count of 0 only cuts the count word off.
    const word count = fileWordAt(im, e - layout.countFromEnd);
    if (count == 0) {
        if (im.programSize < layout.countWordBytes)
            throw failure(STATUS_BAD_RELOC, "tolvane: relocation trailer does not fit: the count is 0 but "
                                            "the program part has only " + bytesText(im.programSize) +
                                                ZSHELL_HINT + "\n");
        return rt;
    }
    // The displacement from its own position back to the table.
    const int disp = std::int16_t(fileWordAt(im, e - layout.displacementFromEnd));
    if (disp > 0)
        throw failure(STATUS_BAD_RELOC, "tolvane: relocation trailer is bad: the table displacement " +
                                            std::to_string(disp) + " points behind the trailer" +
                                            ZSHELL_HINT + "\n");
    const long start = long(e) - long(layout.displacementFromEnd) + disp;
    if (start < long(im.programStart))
        throw failure(STATUS_BAD_RELOC, "tolvane: relocation trailer is bad: the table would start at file "
                                        "position " + std::to_string(start) +
                                            ", in front of the program part at " + num(im.programStart) +
                                            ZSHELL_HINT + "\n");
    rt.tableStart = std::size_t(start);
    // The entries, each a step from the previous value or an escaped value;
    // every one of them must lie inside the file.
    rt.entries.resize(count);
    std::size_t pos = rt.tableStart;
    word v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const bool escaped = pos < e && im.file[pos] == 0;
        if (pos + (escaped ? 3 : 1) > e)
            throw failure(STATUS_BAD_RELOC, "tolvane: relocation table is bad: its " + num(count) +
                                                " entries run past the end of " +
                                                (e == im.file.size() ? "the file" : "its first variable") +
                                                ZSHELL_HINT + "\n");
        v = escaped ? fileWordAt(im, pos + 1) : word(v + im.file[pos]);
        pos += escaped ? 3 : 1;
        rt.entries[i] = v;
    }
    return rt;
}

word programPartSize(const image& im, const relocTable& rt) {
    // Measured from the size as first measured, so that it holds before and
    // after the table is applied.
    if (rt.entries.empty()) return word(im.labels.size() - im.plat->container.countWordBytes);
    return word(rt.tableStart - im.programStart);
}

void applyRelocations(image& im, const relocTable& rt) {
    im.programSize = programPartSize(im, rt);
    for (word r : rt.entries) im.relocBits[r >> 6] |= std::uint64_t(1) << (r & 63);
    if (!rt.entries.empty()) im.anyRelocated = true;
    indexAddresses(im);
}

long findOffset(const image& im, word addr) {
    const word o = im.firstOffset[addr];
    return o == NO_OFFSET ? -1 : long(o);
}

const label* findLabel(const image& im, word addr) {
    const long o = findOffset(im, addr);
    return o < 0 ? nullptr : &im.labels[std::size_t(o)];
}

label* findLabel(image& im, word addr) {
    const long o = findOffset(im, addr);
    return o < 0 ? nullptr : &im.labels[std::size_t(o)];
}

long raiseLabel(image& im, word addr, byte kind) {
    const long o = findOffset(im, addr);
    if (o < 0 || im.labels[std::size_t(o)].kind >= kind) return -1;
    im.labels[std::size_t(o)].kind = kind;
    return o;
}

std::string_view labelName(const image& im, std::size_t off) {
    return std::string_view(im.names.data() + im.labels[off].name);
}

void setLabelName(image& im, std::size_t off, std::string_view name) {
    im.labels[off].name = std::uint32_t(im.names.size());
    im.names.append(name);
    im.names.push_back('\0');
}

}  // namespace tolvane
