// Program image, offset maps, relocation table and label map.
#include "image.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tolvane {

namespace {

constexpr word NO_OFFSET = 0xFFFF;  // offsets never reach 65535
const char ZSHELL_HINT[] = " (for a ZShell program, use -n)";

std::string num(std::size_t v) { return std::to_string(v); }
// "1 byte", "5 bytes".
std::string bytesText(std::size_t v) { return num(v) + (v == 1 ? " byte" : " bytes"); }

void createMaps(image& im) {
    const std::size_t size = im.programSize;
    im.mapSize = size;
    im.blocks.assign(size, 0);
    im.labels.assign(size, label{});
    for (std::size_t i = 0; i < size; ++i) im.labels[i].addr = word(i);
    im.relocBits.assign(65536 / 64, 0);
    im.firstOffset.assign(65536, NO_OFFSET);
    im.addrIndexStale = true;
    im.names.assign(1, '\0');  // position 0 is the empty name
    im.relCnt = 0;
    im.relocations.clear();
}

// Rebuilds the address index over the offsets below the current program size:
// walking downwards leaves the lowest offset for every address.
void rebuildAddrIndex(image& im) {
    std::fill(im.firstOffset.begin(), im.firstOffset.end(), NO_OFFSET);
    for (std::size_t i = im.programSize; i-- > 0;) im.firstOffset[im.labels[i].addr] = word(i);
    im.addrIndexStale = false;
}

word wordAt(const image& im, std::size_t pos) { return word(im.src.at(pos) | (im.src.at(pos + 1) << 8)); }

}  // namespace

void initSourceBytes(image& im, std::vector<byte> bytes) {
    im.file = std::move(bytes);
    im.src = source{im.file.data(), im.file.size(), 0};
    const std::size_t e = im.file.size();
    // 1-3: the header word at file position 55 locates the program part.
    if (e < 57)
        throw failure(STATUS_BAD_IMAGE, "tolvane: image is too short: " + bytesText(e) +
                                            ", a .85s header needs at least 57\n");
    const std::size_t h = im.file[55] | (im.file[56] << 8);
    im.header85s = h + 64;
    if (e < im.header85s + 3)
        throw failure(STATUS_BAD_IMAGE, "tolvane: image is too short for its header: the program part "
                                        "would start at file position " + num(im.header85s) +
                                            ", but the file has " + bytesText(e) + "\n");
    // 4-5: everything up to the byte in front of the checksum is the program part.
    const std::size_t size = e - im.header85s - 3;
    if (size > 65535)
        throw failure(STATUS_BAD_IMAGE, "tolvane: program part is too large: " + bytesText(size) +
                                            ", at most 65535 fit\n");
    im.programSize = word(size);
    // 6-7: empty maps, every offset carrying its own value as address.
    createMaps(im);
    im.src.seek(e);
}

void initSource(image& im, const std::string& filename) {
    std::error_code ec;
    if (std::filesystem::is_directory(filename, ec))
        throw failure(STATUS_NO_SOURCE, "Source file not found.\n", true);
    std::ifstream in(filename, std::ios::binary);
    if (!in) throw failure(STATUS_NO_SOURCE, "Source file not found.\n", true);
    // Read straight through, so that pipes serve as well as files. A valid
    // image holds at most 64 KB of header and 64 KB of program part and a
    // relocation table; anything longer is refused without reading it all.
    const std::size_t limit = 65599 + 3 + 65535 + 3 * 65535 + 6;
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
    im.addrIndexStale = true;
}

relocTable readRelocations(const image& im) {
    relocTable rt;
    const std::size_t e = im.file.size();
    // 1-2: the entry count; a count of 0 only cuts the count word off.
    rt.count = wordAt(im, e - 4);
    if (rt.count == 0) {
        if (im.programSize < 2)
            throw failure(STATUS_BAD_RELOC, "tolvane: relocation trailer does not fit: the count is 0 but "
                                            "the program part has only " + bytesText(im.programSize) +
                                                ZSHELL_HINT + "\n");
        return rt;
    }
    // 3: the displacement from its own position back to the table.
    const int disp = std::int16_t(wordAt(im, e - 6));
    if (disp > 0)
        throw failure(STATUS_BAD_RELOC, "tolvane: relocation trailer is bad: the table displacement " +
                                            std::to_string(disp) + " points behind the trailer" +
                                            ZSHELL_HINT + "\n");
    const long start = long(e) - 6 + disp;
    if (start < long(im.header85s))
        throw failure(STATUS_BAD_RELOC, "tolvane: relocation trailer is bad: the table would start at file "
                                        "position " + std::to_string(start) +
                                            ", in front of the program part at " + num(im.header85s) +
                                            ZSHELL_HINT + "\n");
    rt.tableStart = std::size_t(start);
    // 5-6: the entries, each a step from the previous value or an escaped
    // value; every one of them must lie inside the file.
    rt.entries.resize(rt.count);
    std::size_t pos = rt.tableStart;
    word v = 0;
    for (std::size_t i = 0; i < rt.count; ++i) {
        const bool escaped = pos < e && im.file[pos] == 0;
        if (pos + (escaped ? 3 : 1) > e)
            throw failure(STATUS_BAD_RELOC, "tolvane: relocation table is bad: its " + num(rt.count) +
                                                " entries run past the end of the file" + ZSHELL_HINT + "\n");
        v = escaped ? wordAt(im, pos + 1) : word(v + im.file[pos]);
        pos += escaped ? 3 : 1;
        rt.entries[i] = v;
    }
    return rt;
}

void applyRelocations(image& im, const relocTable& rt) {
    if (rt.count == 0) {
        im.programSize = word(im.programSize - 2);
        return;
    }
    // 4: the program part ends where the table begins.
    im.programSize = word(rt.tableStart - im.header85s);
    im.relCnt = rt.count;
    im.relocations = rt.entries;
    for (word r : im.relocations) im.relocBits[r >> 6] |= std::uint64_t(1) << (r & 63);
}

void findRelocations(image& im) { applyRelocations(im, readRelocations(im)); }

bool hasReloc(const image& im, std::size_t addr, const instDef& inst) {
    const std::size_t target = addr + inst.opbytes;  // full width: no 16-bit wrap
    if (im.relCnt == 0 || target > 0xFFFF) return false;
    return (im.relocBits[target >> 6] >> (target & 63)) & 1;
}

long findOffset(image& im, word addr) {
    if (im.addrIndexStale) rebuildAddrIndex(im);
    const word o = im.firstOffset[addr];
    return o == NO_OFFSET || o >= im.programSize ? -1 : long(o);
}

label* findLabel(image& im, word addr) {
    const long o = findOffset(im, addr);
    return o < 0 ? nullptr : &im.labels[std::size_t(o)];
}

long raiseLabel(image& im, word addr, byte type) {
    const long o = findOffset(im, addr);
    if (o < 0 || im.labels[std::size_t(o)].type >= type) return -1;
    im.labels[std::size_t(o)].type = type;
    return o;
}

int addLabel(image& im, word addr, byte type) { return raiseLabel(im, addr, type) >= 0 ? 1 : 0; }

std::string_view labelName(const image& im, std::size_t off) {
    return std::string_view(im.names.data() + im.labels[off].name);
}

void setLabelName(image& im, std::size_t off, std::string_view name) {
    im.labels[off].name = std::uint32_t(im.names.size());
    im.names.append(name);
    im.names.push_back('\0');
}

}  // namespace tolvane
