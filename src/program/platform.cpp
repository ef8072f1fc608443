// The TI-85 platform: the .85s string-variable file and the Usgard calling forms.
#include "program/platform.h"

namespace tolvane {

namespace {

constexpr shellCall TI85_CALLS[] = {
    {0x8C0C, "CALL_Z", 2, inlineForm::TARGET_WORD, LABEL_PROC, false, shellCondition::Z},
    {0x8C0F, "CALL_", 2, inlineForm::TARGET_WORD, LABEL_PROC, false, shellCondition::ALWAYS},
    {0x8C12, "CALL_NZ", 2, inlineForm::TARGET_WORD, LABEL_PROC, false, shellCondition::NZ},
    {0x8C18, "CALL_C", 2, inlineForm::TARGET_WORD, LABEL_PROC, false, shellCondition::C},
    {0x8C1E, "CALL_NC", 2, inlineForm::TARGET_WORD, LABEL_PROC, false, shellCondition::NC},
    {0x8C24, "JUMP_Z", 2, inlineForm::TARGET_WORD, LABEL_JUMP, false, shellCondition::Z},
    {0x8C27, "JUMP_", 2, inlineForm::TARGET_WORD, LABEL_JUMP, true, shellCondition::ALWAYS},
    {0x8C2A, "JUMP_NZ", 2, inlineForm::TARGET_WORD, LABEL_JUMP, false, shellCondition::NZ},
    {0x8C30, "JUMP_C", 2, inlineForm::TARGET_WORD, LABEL_JUMP, false, shellCondition::C},
    {0x8C36, "JUMP_NC", 2, inlineForm::TARGET_WORD, LABEL_JUMP, false, shellCondition::NC},
    {0x8CC8, "RCALL_", 2, inlineForm::TARGET_WORD, LABEL_PROC, false, shellCondition::ALWAYS},
    {0x8C09, "ROM_CALL", 1, inlineForm::ROM_NUMBER, LABEL_NONE, false, shellCondition::ALWAYS},
};

constexpr const char* TI85_ROM_CALLS[] = {"TX_CHARPUT", "D_LT_STR",  "M_CHARPUT",  "D_ZM_STR", "D_LM_STR",
                                          "GET_T_CUR",  "SCROLL_UP", "TR_CHARPUT", "CLEARLCD", "D_HL_DECI",
                                          "CLEARTEXT",  "D_ZT_STR",  "BUSY_OFF",   "BUSY_ON"};

// Usgard's INT_INSTALL takes in HL a routine that runs on every interrupt.
constexpr codeArgument TI85_CODE_ARGUMENTS[] = {
    {0x8C9B, "INT_INSTALL", "HL"},
};

// The .85s file: a 53-byte file header and the variable entry, whose header
// word at position 55 puts the program part 64 bytes behind its value; the
// program part runs up to the byte in front of the two-byte checksum. A Usgard
// trailer ends with the table displacement and the entry count.
constexpr platform TI85 = {
    {55, 64, 57, 3, 4, 6, 2, 65535, ".85s"},
    TI85_CALLS,
    {TI85_ROM_CALLS, 0x80, "FIND_PIXEL"},
    0x8C3C,  // PROGRAM_ADDR
    0x0033,  // LD_HL_MHL
    0x8000,  // RAM from here on
    TI85_CODE_ARGUMENTS,
};

}  // namespace

const platform& ti85() { return TI85; }

const shellCall* findShellCall(const platform& p, word entry) {
    for (const shellCall& c : p.calls)
        if (c.entry == entry) return &c;
    return nullptr;
}

const char* romCallName(const platform& p, byte number) {
    if (number == p.romCalls.extraNumber) return p.romCalls.extraName;
    return number < p.romCalls.names.size() ? p.romCalls.names[number] : nullptr;
}

}  // namespace tolvane
