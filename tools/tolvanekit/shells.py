"""The shells' entry points that the listings write as macros.

A call of one of the call or jump vectors is followed by an inline word, an
offset from the program's start that the vector adds the program's address
to; a call of the ROM call entry is followed by the ROM call's number byte.
"""

SHELL_CALLS = {
    'CALL_Z': 0x8C0C, 'CALL_': 0x8C0F, 'CALL_NZ': 0x8C12, 'CALL_C': 0x8C18,
    'CALL_NC': 0x8C1E, 'JUMP_Z': 0x8C24, 'JUMP_': 0x8C27, 'JUMP_NZ': 0x8C2A,
    'JUMP_C': 0x8C30, 'JUMP_NC': 0x8C36, 'RCALL_': 0x8CC8,
}
ROM_CALL_ENTRY = 0x8C09

# The ROM calls by number, as ROM_CALL(NAME) names them: under Usgard the
# same names are the addresses of its vectors, so ROM_CALL takes them by
# their number here.
ROM_CALL_NUMBERS = {name: k for k, name in enumerate((
    'TX_CHARPUT', 'D_LT_STR', 'M_CHARPUT', 'D_ZM_STR', 'D_LM_STR', 'GET_T_CUR', 'SCROLL_UP', 'TR_CHARPUT',
    'CLEARLCD', 'D_HL_DECI', 'CLEARTEXT', 'D_ZT_STR', 'BUSY_OFF', 'BUSY_ON'))}
ROM_CALL_NUMBERS['FIND_PIXEL'] = 0x80

# The vectors whose inline word is an offset, in address order.
SHELL_VECTORS = tuple(sorted(SHELL_CALLS.values()))
CALL_OPCODE = 0xCD
