"""The instruction table as the tool reads it, modelled independently of the
tool: the line reader (fields, classes, the rules NOP, ZIX, ZBIT and R1),
matching bytes against the records in table order, the text of a matched
instruction, and the opcode sets that decide each class.  check_table.py
checks the shipped table against real assemblers with it."""

import re


GAS = 'z80-unknown-coff-as'
OBJCOPY = 'z80-unknown-coff-objcopy'
NM = 'z80-unknown-coff-nm'
OBJDUMP = 'z80-unknown-coff-objdump'
Z80ASM = 'z80asm'

CLASS_PLAIN, CLASS_ZIX, CLASS_ZBIT, CLASS_R1 = 0, 1, 2, 3
CLASS_JUMP, CLASS_CALL, CLASS_END, CLASS_LOADWORD = 4, 5, 6, 7
CLASS_NAMES = ['PLAIN', 'ZIX', 'ZBIT', 'R1', 'JUMP', 'CALL', 'END', 'LOADWORD']

WHITESPACE = ' \t\n\v\f\r'
RULES = ('NOP', 'ZIX', 'ZBIT', 'R1')
MAX_RECORDS = 1000
READ_SIZE = 79          # characters one read of an 80-character buffer takes

# ---------------------------------------------------------------------------
# Reading the table exactly as the disassembler does


def digit_value(c):
    if 'A' <= c <= 'Z':
        return ord(c) - 55
    if 'a' <= c <= 'z':
        return ord(c) - 87
    return ord(c) - 48


def hex_byte(s, i):
    return (16 * digit_value(at(s, i)) + digit_value(at(s, i + 1))) % 256


def at(s, i):
    return s[i] if i < len(s) else '\0'


def is_alnum(c):
    return ('A' <= c <= 'Z') or ('a' <= c <= 'z') or ('0' <= c <= '9')


def skip_separator(s, i):
    if i < len(s):
        i += 1
    while at(s, i) in WHITESPACE:
        i += 1
    return i


def copy_field(s, i):
    j = i
    while j < len(s) and s[j] not in WHITESPACE:
        j += 1
    return s[i:j], j


def classify(mnem, args, rule, opbytes, nbytes, jumptab):
    if rule == 'ZIX':
        return CLASS_ZIX
    if rule == 'ZBIT':
        return CLASS_ZBIT
    if rule == 'R1':
        return CLASS_R1
    if mnem == 'CALL':
        return CLASS_CALL
    if mnem in ('RETI', 'RETN'):
        return CLASS_END
    if mnem == 'JP' and ',' not in args and (args.startswith('(') or not jumptab):
        return CLASS_END
    if mnem == 'RET' and args.startswith('"'):
        return CLASS_END
    if mnem == 'JP':
        return CLASS_JUMP
    if mnem == 'LD' and nbytes - opbytes == 2 and args.count('*') == 1:
        return CLASS_LOADWORD
    return CLASS_PLAIN


def read_inst(s):
    """Parse one line (with its line feed) the way the reader does."""
    r = {}
    r['mnem'], i = copy_field(s, 0)
    i = skip_separator(s, i)
    r['args'], i = copy_field(s, i)
    i = skip_separator(s, i)
    r['op0'] = hex_byte(s, i)
    r['op1'] = 0
    r['opbytes'] = 1
    i += 2
    if at(s, i) not in WHITESPACE:
        r['opbytes'] = 2
        r['op1'] = r['op0']
        r['op0'] = hex_byte(s, i)
        i += 2
    i = skip_separator(s, i)
    r['bytes'] = ord(at(s, i)) - 48
    i += 1
    i = skip_separator(s, i)
    rule, i = copy_field(s, i)
    r['rule'] = rule[:9]
    i = skip_separator(s, i)
    if at(s, i + 1) == '\n':
        r['masked'], r['mask'] = 0, 0
    else:
        r['masked'] = 1
        i += 1
        i = skip_separator(s, i)
        i += 1
        i = skip_separator(s, i)
        r['mask'] = hex_byte(s, i)
    for jt in (0, 1):
        r['type%d' % jt] = classify(r['mnem'], r['args'], r['rule'],
                                    r['opbytes'], r['bytes'], jt)
    r['type'] = r['type0']
    return r


def read_table(data):
    """Records in table order, each with the physical line number it came
    from.  `data` is the file's text with CR LF already turned into LF."""
    chunks = []
    for lineno, line in enumerate(re.findall(r'[^\n]*\n|[^\n]+$', data), 1):
        while line:
            chunks.append((lineno, line[:READ_SIZE]))
            line = line[READ_SIZE:]
    records = []
    for lineno, chunk in chunks[1:]:
        if len(records) >= MAX_RECORDS:
            break
        if is_alnum(chunk[0]):
            r = read_inst(chunk)
            r['line'] = lineno
            records.append(r)
    return records


def find_inst(records, seq):
    """First record that fits the bytes `seq`, or None."""
    def byte(k):
        return seq[k] if k < len(seq) else 0xFF
    b0 = byte(0)
    for r in records:
        if r['op0'] != b0:
            continue
        if r['opbytes'] == 1:
            return r
        b1 = byte(1)
        if r['type'] == CLASS_ZBIT and r['bytes'] == r['opbytes'] \
                and r['op1'] == b1 & 0xC7:
            return r
        if r['op1'] != b1:
            continue
        if not r['masked']:
            return r
        b3 = byte(3)
        if r['type'] == CLASS_ZBIT and b3 & 0xC7 == r['mask']:
            return r
        if b3 == r['mask']:
            return r
    return None


def sbyte_text(v):
    v &= 0xFF
    if v == 0:
        return ''
    return '+%d' % v if v < 128 else '-%d' % (256 - v)


def decode_text(r, seq, label):
    """The instruction text for the bytes `seq` matched by record `r`, with
    a relative target written as `label` plus a distance."""
    n = r['bytes'] - r['opbytes']
    ops = seq[r['opbytes']:r['bytes']]
    arg = ops[0] if n == 1 else ops[0] | ops[1] << 8 if n == 2 else 0
    t = r['type']
    out = []
    first = True
    if t == CLASS_ZBIT:
        x = seq[1] if r['bytes'] == r['opbytes'] else (arg >> 8) | (arg & 0xFF) << 8
    for c in r['args']:
        if c != '*':
            if c == '"' and t not in (CLASS_ZIX, CLASS_ZBIT, CLASS_R1):
                break
            out.append(c)
            continue
        if t == CLASS_ZIX:
            if first:
                out.append(sbyte_text(arg & 0xFF))
                arg >>= 8
            else:
                out.append('%d' % (arg & 0xFF))
        elif t == CLASS_ZBIT:
            if first:
                out.append('%d' % ((x & 0x38) >> 3))
                x >>= 8
            else:
                out.append(sbyte_text(x & 0xFF))
        elif t == CLASS_R1:
            d = arg & 0xFF
            d = d - 256 if d >= 128 else d
            out.append('%s%+d' % (label, 2 + d))
        elif n == 2:
            out.append('$%04X' % arg)
        else:
            out.append('%d' % (arg & 0xFF))
        first = False
    ops_text = ''.join(out)
    return r['mnem'] + (' ' + ops_text if ops_text else '')


# ---------------------------------------------------------------------------
# What the Z80 says, independent of the table

def opset(*seqs):
    return {tuple(s) for s in seqs}

END_OPS = opset([0xC3], [0xC9], [0xE9], [0xDD, 0xE9], [0xFD, 0xE9],
                [0xED, 0x45], [0xED, 0x4D])
JUMP_OPS = opset(*[[0xC2 + 8 * c] for c in range(8)])
CALL_OPS = opset([0xCD], *[[0xC4 + 8 * c] for c in range(8)])
R1_OPS = opset([0x10], [0x18], [0x20], [0x28], [0x30], [0x38])
LOADWORD_OPS = opset([0x01], [0x11], [0x21], [0x31], [0x22], [0x2A], [0x32],
                     [0x3A], [0xDD, 0x21], [0xDD, 0x22], [0xDD, 0x2A],
                     [0xFD, 0x21], [0xFD, 0x22], [0xFD, 0x2A],
                     [0xED, 0x43], [0xED, 0x4B], [0xED, 0x53], [0xED, 0x5B],
                     [0xED, 0x73], [0xED, 0x7B])


def expected_class(r, jumptab):
    if r['rule'] == 'ZIX':
        return CLASS_ZIX
    if r['rule'] == 'ZBIT':
        return CLASS_ZBIT
    key = (r['op0'],) if r['opbytes'] == 1 else (r['op0'], r['op1'])
    if key in R1_OPS:
        return CLASS_R1
    if key == (0xC3,) and jumptab:
        return CLASS_JUMP
    if key in END_OPS:
        return CLASS_END
    if key in JUMP_OPS:
        return CLASS_JUMP
    if key in CALL_OPS:
        return CLASS_CALL
    if key in LOADWORD_OPS:
        return CLASS_LOADWORD
    return CLASS_PLAIN


def is_undocumented(r):
    return (r['mnem'] == 'SLL' or re.search(r'I[XY][HL]', r['args']) is not None
            or r['args'] in ('F,(C)', '(C),0'))


def omitted_on_purpose(seq):
    """Undocumented DD CB / FD CB forms that also copy the result into a
    register; the table does not list them."""
    return (len(seq) == 4 and seq[0] in (0xDD, 0xFD) and seq[1] == 0xCB
            and seq[3] & 7 != 6)
