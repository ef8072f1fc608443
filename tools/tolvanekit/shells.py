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

# The vectors whose inline word is an offset, in address order.
SHELL_VECTORS = tuple(sorted(SHELL_CALLS.values()))
CALL_OPCODE = 0xCD
