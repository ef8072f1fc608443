// Instruction table file and instruction matching.
#include "instructions/instset.h"

#include <cstring>
#include <fstream>

#include "base/textfile.h"
#include "base/failure.h"

namespace tolvane {

namespace {

constexpr std::size_t TABLE_CAPACITY = 1000;
constexpr std::size_t SECOND_INDEX_MIN = 8;  // records of one first byte worth a second-byte index

// Steps over the character at the cursor, whatever it is, and then over every
// whitespace character; never past the end of the line.
void skipSeparator(const char*& p) {
    if (*p) ++p;
    while (*p && isWhite(*p)) ++p;
}

// Copies a field up to the next whitespace character, keeping at most `cap`
// characters; the rest of an overlong field is passed over.
void copyField(const char*& p, char* dst, std::size_t cap) {
    std::size_t n = 0;
    for (; *p && !isWhite(*p); ++p)
        if (n < cap) dst[n++] = *p;
    dst[n] = '\0';
}

// Two characters to a byte; a character that is missing (end of line) is not read.
byte hexByte(const char*& p) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
        v = 16 * v + hexDigit(*p);
        if (*p) ++p;
    }
    return byte(v);
}

byte classify(const instDef& inst, const char* rule, bool jumptab) {
    const bool comma = std::strchr(inst.args, ',') != nullptr;
    if (!std::strcmp(rule, "ZIX")) return CLASS_ZIX;
    if (!std::strcmp(rule, "ZBIT")) return CLASS_ZBIT;
    if (!std::strcmp(rule, "R1")) return CLASS_R1;
    if (!std::strcmp(inst.mnem, "CALL")) return CLASS_CALL;
    if (!std::strcmp(inst.mnem, "RETI") || !std::strcmp(inst.mnem, "RETN")) return CLASS_END;
    if (!std::strcmp(inst.mnem, "JP") && !comma && (inst.args[0] == '(' || !jumptab)) return CLASS_END;
    if (!std::strcmp(inst.mnem, "RET") && inst.args[0] == '"') return CLASS_END;
    if (!std::strcmp(inst.mnem, "JP")) return CLASS_JUMP;
    if (!std::strcmp(inst.mnem, "LD") && inst.bytes - inst.opbytes == 2) {
        int stars = 0;
        for (const char* a = inst.args; *a; ++a) stars += *a == '*';
        if (stars == 1) return CLASS_LOADWORD;
    }
    return CLASS_PLAIN;
}

}  // namespace

void readInst(instDef& inst, const char* line, bool jumptab) {
    inst = instDef{};
    const char* p = line;
    // Mnemonic and operand template.
    copyField(p, inst.mnem, 4);
    skipSeparator(p);
    copyField(p, inst.args, 9);
    skipSeparator(p);
    // Opcode, two digits or four with the stream's second byte first.
    const byte first = hexByte(p);
    if (*p && !isWhite(*p)) {
        inst.opbytes = 2;
        inst.op1 = first;
        inst.op0 = hexByte(p);
    } else {
        inst.opbytes = 1;
        inst.op0 = first;
    }
    skipSeparator(p);
    // Byte count, one digit. An instruction is never shorter than its
    // opcode, so that every pass moves on at every instruction.
    inst.bytes = *p ? byte(*p - 48) : inst.opbytes;
    if (inst.bytes < inst.opbytes) inst.bytes = inst.opbytes;
    inst.operandBytes = byte(inst.bytes - inst.opbytes > 2 ? 0 : inst.bytes - inst.opbytes);
    if (*p) ++p;
    skipSeparator(p);
    // Rule word and classification.
    char rule[10];
    copyField(p, rule, 9);
    inst.cls = classify(inst, rule, jumptab);
    inst.traits = byte((std::strchr(inst.args, ',') ? INST_COMMA : 0) | (!std::strcmp(inst.mnem, "JR") ? INST_JR : 0) |
                       (!std::strcmp(inst.mnem, "JP") ? INST_JP : 0));
    // Field 6 ends the line, or fields 7 and 8 follow with the mask.
    skipSeparator(p);
    if (!*p || !p[1] || p[1] == '\n') return;
    ++p;
    skipSeparator(p);
    if (!*p) return;  // nothing behind field 6 but blanks: not masked
    ++p;
    skipSeparator(p);
    if (!*p) return;  // no field 8
    // Field 8's first two characters; a field of one character is read with
    // the character the line holds behind it (a blank or the line feed).
    inst.masked = 1;
    inst.mask = hexByte(p);
}

namespace {

// The second-byte index: for each second byte s, the records in table order
// that the matching loop would not pass over at once: one-byte records (which
// match whatever follows), records whose second byte is s, and two-byte bit
// records written for a bit number that s & C7 gives.
void buildSecondIndex(instset& tab) {
    for (int first = 0; first < 256; ++first) {
        const auto& records = tab.byFirst[std::size_t(first)];
        tab.direct[std::size_t(first)] =
            !records.empty() && tab.instructions[records[0]].opbytes == 1 ? std::int16_t(records[0]) : std::int16_t(-1);
    }
    tab.bySecond.fill(-1);
    tab.secondStart.clear();
    tab.secondList.clear();
    std::array<std::vector<std::uint16_t>, 256> buckets;
    for (int first = 0; first < 256; ++first) {
        const auto& records = tab.byFirst[std::size_t(first)];
        if (records.size() < SECOND_INDEX_MIN) continue;
        for (auto& b : buckets) b.clear();
        std::array<bool, 256> closed{};
        auto add = [&](int s, std::uint16_t index) {
            if (!closed[std::size_t(s)]) buckets[std::size_t(s)].push_back(index);
        };
        for (std::uint16_t index : records) {
            const instDef& r = tab.instructions[index];
            if (r.opbytes == 1) {
                // Always matches: nothing behind it is tried.
                for (int s = 0; s < 256; ++s) {
                    add(s, index);
                    closed[std::size_t(s)] = true;
                }
                break;
            }
            if (r.cls == CLASS_ZBIT && r.bytes == r.opbytes) {
                for (int bit = 0; bit < 8; ++bit) {
                    const int s = (r.op1 & 0xC7) | (bit << 3);
                    if ((s & 0xC7) == r.op1 || s == r.op1) add(s, index);
                }
                if ((r.op1 & 0xC7) != r.op1) add(r.op1, index);  // only the exact second byte
            } else {
                add(r.op1, index);
            }
        }
        tab.bySecond[std::size_t(first)] = int(tab.secondStart.size());
        for (int s = 0; s < 256; ++s) {
            tab.secondStart.push_back(std::uint32_t(tab.secondList.size()));
            const auto& b = buckets[std::size_t(s)];
            tab.secondList.insert(tab.secondList.end(), b.begin(), b.end());
        }
        tab.secondStart.push_back(std::uint32_t(tab.secondList.size()));
    }
}

}  // namespace

void readtableFrom(instset& tab, std::istream& in, bool jumptab, bool capped) {
    tab.instructions.clear();
    for (auto& v : tab.byFirst) v.clear();
    lineReader reader(in, capped);
    tab.bySecond.fill(-1);
    tab.direct.fill(-1);
    const bool titled = reader.next();  // the first line is a title and never read
    while (titled && tab.instructions.size() < TABLE_CAPACITY && reader.next()) {
        if (!isAlnum(reader.line()[0])) continue;
        instDef inst;
        readInst(inst, reader.line(), jumptab);
        tab.byFirst[inst.op0].push_back(std::uint16_t(tab.instructions.size()));
        tab.instructions.push_back(inst);
    }
    // A table that cannot be read to its end counts as one that cannot be opened.
    if (reader.failed()) throw failure(STATUS_NO_TABLE, "Table file not found.\n", true);
    buildSecondIndex(tab);
}

void readtable(instset& tab, const std::string& filename, bool jumptab) {
    std::ifstream in;
    if (!openTextFile(in, filename)) throw failure(STATUS_NO_TABLE, "Table file not found.\n", true);
    readtableFrom(tab, in, jumptab, readCapped(filename));
}

const instDef* matchSearch(const instset& tab, programBytes program, std::size_t off) {
    const byte first = program.at(off);
    int second = -1;  // read at most once per call
    const std::uint16_t* it = tab.byFirst[first].data();
    const std::uint16_t* end = it + tab.byFirst[first].size();
    if (const int sub = tab.bySecond[first]; sub >= 0) {
        second = program.at(off + 1);
        const std::uint32_t* bounds = &tab.secondStart[std::size_t(sub + second)];
        it = tab.secondList.data() + bounds[0];
        end = tab.secondList.data() + bounds[1];
    }
    for (; it != end; ++it) {
        const instDef& r = tab.instructions[*it];
        if (r.opbytes == 1) return &r;
        if (second < 0) second = program.at(off + 1);
        // A two-byte bit instruction written for bit 0 matches every bit number.
        if (r.cls == CLASS_ZBIT && r.bytes == r.opbytes && r.op1 == (second & 0xC7)) return &r;
        if (r.op1 != second) continue;
        if (!r.masked) return &r;
        // Masked four-byte form: the fourth byte decides, the third (the
        // displacement) takes no part.
        const byte fourth = program.at(off + 3);
        if ((r.cls == CLASS_ZBIT && (fourth & 0xC7) == r.mask) || fourth == r.mask) return &r;
    }
    return nullptr;
}

}  // namespace tolvane
