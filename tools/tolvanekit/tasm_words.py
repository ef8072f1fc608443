"""The words of the Z80's TASM dialect that the translator and the header
reader know: mnemonics, register and condition names, data directives."""

MNEMONICS = {
    'ADC', 'ADD', 'AND', 'BIT', 'CALL', 'CCF', 'CP', 'CPD', 'CPDR', 'CPI', 'CPIR', 'CPL', 'DAA', 'DEC', 'DI',
    'DJNZ', 'EI', 'EX', 'EXX', 'HALT', 'IM', 'IN', 'INC', 'IND', 'INDR', 'INI', 'INIR', 'JP', 'JR', 'LD', 'LDD',
    'LDDR', 'LDI', 'LDIR', 'NEG', 'NOP', 'OR', 'OTDR', 'OTIR', 'OUT', 'OUTD', 'OUTI', 'POP', 'PUSH', 'RES', 'RET',
    'RETI', 'RETN', 'RL', 'RLA', 'RLC', 'RLCA', 'RLD', 'RR', 'RRA', 'RRC', 'RRCA', 'RRD', 'RST', 'SBC', 'SCF',
    'SET', 'SLA', 'SRA', 'SRL', 'SUB', 'XOR', 'SLL', 'SLI', 'SL1',
}

# Register and condition names: never label or symbol references.
REGISTERS = {
    'A', 'B', 'C', 'D', 'E', 'H', 'L', 'I', 'R', 'F', 'AF', 'BC', 'DE', 'HL',
    'SP', 'IX', 'IY', 'IXH', 'IXL', 'IYH', 'IYL', 'NZ', 'Z', 'NC', 'PO', 'PE',
    'P', 'M', 'HX', 'LX', 'HY', 'LY',
}

# The index register halves under the names of TASM's table.
REGISTER_ALIASES = {'HX': 'IXH', 'LX': 'IXL', 'HY': 'IYH', 'LY': 'IYL'}

DATA_DIRECTIVES = {'.db', '.byte', '.dw', '.word', '.text', '.block', '.fill'}
