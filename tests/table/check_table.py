#!/usr/bin/env python3
"""Prove an instruction table (TASM80.TAB line format) right against real
Z80 assemblers.

usage: check_table.py TABLE [--keep DIR]

Needs the Debian packages binutils-z80 and z80asm.  The items counted are
the form of the file, the table order, every instruction line, and every
byte sequence of the sweep.

What is checked:

* Form of every line: title line first, comment lines start with ';' or
  '/', instruction lines have exactly 6 fields (ending right after field 6)
  or 8 fields (masked four-byte lines), fields within their sizes, rule
  words known, no line longer than 78 characters (one read of the
  disassembler takes 79: the line and its line end).  The table is also
  read the way Tolvane reads it (79-character reads, field skipping, the
  masked/unmasked decision) and every record must equal what the line
  says.
* Class of every line, with and without jump-table mode, against the
  known control-flow and 16-bit-load opcodes of the Z80.
* Every line, with its '*' filled by several sample operands chosen by its
  rule, is assembled with GNU as (binutils-z80, -march=z80+full) and, for
  documented instructions, also with z80asm.  The bytes must be the line's
  opcode bytes in stream order, then the operand bytes (displacement,
  immediate, fourth byte with the bit number or'ed in), and as many as the
  line's byte count.  Matching those bytes against the whole table (first
  fitting line in table order, second byte masked with C7 on two-byte bit
  lines, fourth byte compared on masked lines) must find this very line,
  and turning the bytes back into text must give the text assembled.
* A sweep over the whole opcode space (every first byte, CB xx, ED xx,
  DD xx, FD xx, DD CB d xx, FD CB d xx): whatever line the table matches
  first must give text that reassembles to exactly those bytes.  A
  sequence that no line matches must be no distinct instruction: the
  disassembly by z80-unknown-coff-objdump must not reassemble to it, unless
  it is one of the undocumented forms the table leaves out on purpose (the
  DD CB / FD CB forms that also copy the result into a register).
* Order: every undocumented line comes after every documented line.

One line is printed per failure; the last line is "N passed, M failed".
The exit status is 0 only when nothing failed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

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


# ---------------------------------------------------------------------------
# Form of the physical lines

LINE_RE = re.compile(
    r'^(?P<mnem>[A-Z]{1,4})[ \t]+(?P<args>\S{1,9})[ \t]+'
    r'(?P<op>[0-9A-F]{2}|[0-9A-F]{4})[ \t]+(?P<n>[1-4])[ \t]+'
    r'(?P<rule>\S+)[ \t]+(?P<f6>\S)'
    r'(?:[ \t]+(?P<f7>\S)[ \t]+(?P<f8>[0-9A-F]{2}))?\n$')


def check_form(data, records, fail):
    """Physical-line checks; returns the number of failures."""
    bad = 0
    lines = data.split('\n')
    if data and not data.endswith('\n'):
        fail('line %d: last line has no line end' % len(lines))
        bad += 1
    if data.endswith('\n'):
        lines.pop()
    byline = {r['line']: r for r in records}
    for no, text in enumerate(lines, 1):
        if len(text) + 1 > READ_SIZE:
            fail('line %d: longer than %d characters' % (no, READ_SIZE - 1))
            bad += 1
        if no == 1:
            continue
        if text == '' or text[0] in ';/':
            continue
        if not is_alnum(text[0]):
            fail('line %d: neither comment nor instruction: %r' % (no, text))
            bad += 1
            continue
        m = LINE_RE.match(text + '\n')
        if not m:
            fail('line %d: malformed instruction line: %r' % (no, text))
            bad += 1
            continue
        r = byline.get(no)
        problems = []
        if r is None:
            problems.append('not read as an instruction')
        else:
            op = m.group('op')
            want = {'mnem': m.group('mnem'), 'args': m.group('args'),
                    'bytes': int(m.group('n')), 'rule': m.group('rule'),
                    'opbytes': len(op) // 2,
                    'op0': int(op[-2:], 16),
                    'op1': int(op[:2], 16) if len(op) == 4 else 0,
                    'masked': 1 if m.group('f8') else 0,
                    'mask': int(m.group('f8'), 16) if m.group('f8') else 0}
            for k, v in want.items():
                if r[k] != v:
                    problems.append('reader takes %s=%r, line says %r' % (k, r[k], v))
        if m.group('rule') not in RULES:
            problems.append('unknown rule word %r' % m.group('rule'))
        if m.group('f6') != '1':
            problems.append('field 6 is %r, not 1' % m.group('f6'))
        if m.group('f7') is not None and m.group('f7') != '0':
            problems.append('field 7 is %r, not 0' % m.group('f7'))
        if re.search('[a-z]', m.group('args')):
            problems.append('lower-case letters in the template')
        for p in problems:
            fail('line %d: %s' % (no, p))
        bad += len(problems)
    return bad


def check_record(r):
    """Rule and template consistency of one record; list of problems."""
    p = []
    n = r['bytes'] - r['opbytes']
    stars = r['args'].count('*')
    t = r['type']
    if not r['opbytes'] <= r['bytes'] <= 4:
        p.append('byte count %d with %d opcode bytes' % (r['bytes'], r['opbytes']))
        return p
    if r['opbytes'] == 2 and r['op0'] not in (0xCB, 0xDD, 0xED, 0xFD):
        p.append('two-byte opcode without a prefix byte')
    if r['opbytes'] == 1 and r['op0'] in (0xCB, 0xDD, 0xED, 0xFD):
        p.append('prefix byte as a one-byte instruction')
    if r['masked'] and not (r['opbytes'] == 2 and r['op0'] in (0xDD, 0xFD)
                            and r['op1'] == 0xCB and r['bytes'] == 4):
        p.append('masked line that is no DD CB / FD CB form')
    if r['opbytes'] == 2 and r['op0'] in (0xDD, 0xFD) and r['op1'] == 0xCB \
            and not r['masked']:
        p.append('DD CB / FD CB line without its fourth byte')
    if r['args'] == '""' and n:
        p.append('operand bytes but no operands')
    if t == CLASS_ZIX:
        reg = 'IX' if r['op0'] == 0xDD else 'IY' if r['op0'] == 0xFD else None
        if reg is None or r['args'].find('(%s*)' % reg) != r['args'].find('*') - 3:
            p.append('ZIX line whose first * is not the (%s*) displacement' % reg)
        want = 1 if n == 1 else (1 if r['masked'] else 2) if n == 2 else -1
        if stars != want:
            p.append('ZIX line with %d operand bytes has %d *' % (n, stars))
    elif t == CLASS_ZBIT:
        if not r['args'].startswith('*,'):
            p.append('ZBIT line whose first * is not the bit number')
        if r['bytes'] == r['opbytes']:
            if r['op0'] != 0xCB or r['op1'] & 0x38 or stars != 1:
                p.append('two-byte ZBIT line not written for bit 0 of the CB page')
        elif not r['masked'] or r['mask'] & 0x38 or stars != 2 or \
                '(I%s*)' % ('X' if r['op0'] == 0xDD else 'Y') not in r['args']:
            p.append('four-byte ZBIT line not written for bit 0 with a displacement')
    elif t == CLASS_R1:
        if n != 1 or stars != 1:
            p.append('R1 line needs one operand byte and one *')
    else:
        if stars != (1 if n else 0):
            p.append('%d operand bytes but %d *' % (n, stars))
    for jt in (0, 1):
        want = expected_class(r, jt)
        if r['type%d' % jt] != want:
            p.append('class %s%s, expected %s' % (
                CLASS_NAMES[r['type%d' % jt]], ' with -j' if jt else '',
                CLASS_NAMES[want]))
    return p


# ---------------------------------------------------------------------------
# Sample instances of a line

BYTES = [0, 90, 255]
WORDS = [0x0000, 0x1234, 0xFFFF]
DISPS = [0, 5, -3, 127, -128]
REL = [5, -2, 127, -128, 0]


def instances(r):
    """(values, stream bytes) for the samples of one line."""
    n = r['bytes'] - r['opbytes']
    head = [r['op0']] + ([r['op1']] if r['opbytes'] == 2 else [])
    t = r['type']
    out = []
    if t == CLASS_ZIX:
        for k, d in enumerate(DISPS):
            if n == 1:
                out.append(head + [d & 0xFF])
            elif r['masked']:
                out.append(head + [d & 0xFF, r['mask']])
            else:
                out.append(head + [d & 0xFF, BYTES[k % len(BYTES)]])
    elif t == CLASS_ZBIT:
        for b in range(8):
            if r['bytes'] == r['opbytes']:
                out.append([r['op0'], r['op1'] | b << 3])
            else:
                d = DISPS[b % len(DISPS)]
                out.append(head + [d & 0xFF, r['mask'] | b << 3])
    elif t == CLASS_R1:
        for d in REL:
            out.append(head + [d & 0xFF])
    elif n == 1:
        for v in BYTES:
            out.append(head + [v])
    elif n == 2:
        for w in WORDS:
            out.append(head + [w & 0xFF, w >> 8])
    else:
        out.append(head)
    return out


def instance_text(r, seq, label):
    """Fill the template from the sample values directly (not from the
    bytes), so that the decoding can be compared with it."""
    n = r['bytes'] - r['opbytes']
    vals = seq[r['opbytes']:]
    t = r['type']
    if t == CLASS_ZBIT:
        if r['bytes'] == r['opbytes']:
            fill = ['%d' % (seq[1] >> 3 & 7)]
        else:
            fill = ['%d' % (vals[1] >> 3 & 7), sbyte_text(vals[0])]
    elif t == CLASS_ZIX:
        fill = [sbyte_text(vals[0])] + ['%d' % v for v in vals[1:]]
    elif t == CLASS_R1:
        d = vals[0] - 256 if vals[0] >= 128 else vals[0]
        fill = ['%s%+d' % (label, 2 + d)]
    elif n == 2:
        fill = ['$%04X' % (vals[0] | vals[1] << 8)]
    else:
        fill = ['%d' % v for v in vals]
    args = r['args']
    if args.startswith('"'):
        return r['mnem']
    parts = args.split('*')
    text = parts[0]
    for k, rest in enumerate(parts[1:]):
        text += (fill[k] if k < len(fill) else '?') + rest
    return r['mnem'] + ' ' + text


# ---------------------------------------------------------------------------
# Assemblers

def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, universal_newlines=True)


def z80asm_text(text):
    # z80asm crashes on an index operand without displacement; JP (IX)
    # and JP (IY) have none to write
    if text.startswith('JP '):
        return text
    return re.sub(r'\((I[XY])\)', r'(\1+0)', text)


def assemble(tool, items, workdir):
    """Assemble texts; returns {key: bytes, or the assembler's complaint}.
    `items` is a list of (key, label, text): one source line
    "label: text" each, all in one file.  Lines the assembler refuses are
    taken out and the rest assembled again; when it names no line, the
    batch is halved until the culprits are found."""
    results = {}
    ext = '.asm' if tool == 'z80asm' else '.s'
    srcname = tool + ext
    base = os.path.join(workdir, tool)

    def batch(todo):
        if not todo:
            return
        src = []
        for key, label, text in todo:
            if tool == 'z80asm':
                text = z80asm_text(text)
            src.append('%s: %s' % (label, text))
        src.append('TEND:')
        with open(base + ext, 'w') as f:
            f.write('\n'.join(src) + '\n')
        if tool == 'z80asm':
            p = run([Z80ASM, '-o' + tool + '.bin', '-L' + tool + '.lab', srcname], workdir)
        else:
            p = run([GAS, '-march=z80+full', '-o', tool + '.o', srcname], workdir)
        if p.returncode != 0 or re.search(r'error', p.stdout, re.I):
            bad = {}
            for m in re.finditer(r'^%s:(\d+):\s*(.*)$' % re.escape(srcname),
                                 p.stdout, re.M):
                no = int(m.group(1))
                if 1 <= no <= len(todo) and no not in bad:
                    bad[no] = m.group(2).strip()
            if bad:
                for no, msg in bad.items():
                    results[todo[no - 1][0]] = '%s refused it: %s' % (tool, msg)
                batch([it for no, it in enumerate(todo, 1) if no not in bad])
            elif len(todo) == 1:
                msg = p.stdout.strip().splitlines()[:1] or ['exit status %d' % p.returncode]
                results[todo[0][0]] = '%s failed: %s' % (tool, msg[0])
            else:
                half = len(todo) // 2
                batch(todo[:half])
                batch(todo[half:])
            return
        addr = {}
        if tool == 'z80asm':
            with open(base + '.lab') as f:
                for line in f:
                    m = re.match(r'(\w+):\s+equ\s+\$([0-9A-Fa-f]+)', line)
                    if m:
                        addr[m.group(1)] = int(m.group(2), 16)
        else:
            run([OBJCOPY, '-O', 'binary', '-j', '.text', base + '.o', base + '.bin'], workdir)
            for line in run([NM, base + '.o'], workdir).stdout.splitlines():
                m = re.match(r'([0-9a-fA-F]+)\s+\w\s+(\w+)$', line)
                if m:
                    addr[m.group(2)] = int(m.group(1), 16)
        with open(base + '.bin', 'rb') as f:
            blob = f.read()
        labels = [label for _, label, _ in todo] + ['TEND']
        for k, (key, label, _) in enumerate(todo):
            if label in addr and labels[k + 1] in addr:
                results[key] = list(blob[addr[label]:addr[labels[k + 1]]])
            else:
                results[key] = '%s: no address for the line' % tool

    batch(list(items))
    return results


def objdump_texts(seqs, workdir):
    """z80-unknown-coff-objdump's text for each byte sequence (None for a
    plain defb)."""
    if not seqs:
        return []
    stride = 8
    blob = bytearray()
    for s in seqs:
        blob += bytes(s) + bytes(stride - len(s))
    path = os.path.join(workdir, 'undecoded.bin')
    with open(path, 'wb') as f:
        f.write(blob)
    p = run([OBJDUMP, '-D', '-b', 'binary', '-m', 'z80', path], workdir)
    found = {}
    for line in p.stdout.splitlines():
        m = re.match(r'\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(.*)$', line)
        if m:
            a = int(m.group(1), 16)
            if a % stride == 0:
                found[a // stride] = (len(m.group(2).split()), m.group(3).strip())
    out = []
    for k in range(len(seqs)):
        n, text = found.get(k, (0, 'defb'))
        out.append(None if text.startswith('defb') else (n, text))
    return out


# ---------------------------------------------------------------------------

def sweep_sequences():
    seqs = []
    for b in range(256):
        if b not in (0xCB, 0xDD, 0xED, 0xFD):
            seqs.append([b, 0x34, 0x12])
    for b in range(256):
        seqs.append([0xCB, b])
    for b in range(256):
        seqs.append([0xED, b, 0x34, 0x12])
    for p in (0xDD, 0xFD):
        for b in range(256):
            if b != 0xCB:
                seqs.append([p, b, 0xFB, 0x9C])
        for d in (0x07, 0xF9):
            for b in range(256):
                seqs.append([p, 0xCB, d, b])
    return seqs


def hexs(seq):
    return ' '.join('%02X' % b for b in seq)


def main():
    ap = argparse.ArgumentParser(description='Check a Z80 instruction table '
                                 'against real assemblers.')
    ap.add_argument('table')
    ap.add_argument('--keep', metavar='DIR',
                    help='keep the assembler sources and outputs in DIR')
    a = ap.parse_args()

    for tool in (GAS, OBJCOPY, NM, OBJDUMP, Z80ASM):
        if shutil.which(tool) is None:
            print('%s not found (Debian packages binutils-z80 and z80asm)' % tool)
            return 2
    try:
        with open(a.table, 'rb') as f:
            raw = f.read()
    except OSError as e:
        print('cannot read %s: %s' % (a.table, e))
        return 2
    data = raw.replace(b'\r\n', b'\n').decode('latin-1')

    passed = failed = 0

    def fail(msg):
        print(msg)

    records = read_table(data)
    nform = check_form(data, records, fail)
    if nform:
        failed += 1
    else:
        passed += 1
    if not records:
        fail('no instruction lines')
        failed += 1

    # table order: documented before undocumented
    und = [r['line'] for r in records if is_undocumented(r)]
    doc = [r['line'] for r in records if not is_undocumented(r)]
    if und and doc and min(und) < max(doc):
        fail('line %d: undocumented instruction before the documented line %d'
             % (min(und), max(doc)))
        failed += 1
    else:
        passed += 1

    if a.keep:
        workdir = a.keep
        os.makedirs(workdir, exist_ok=True)
    else:
        tmp = tempfile.TemporaryDirectory(prefix='check_table.')
        workdir = tmp.name

    # --- samples of every line and the sweep, assembled in one batch each
    gas_items, z80_items = [], []
    line_cases = []                    # (record, problems, [(key, seq, text)])
    for idx, r in enumerate(records):
        problems = check_record(r)
        cases = []
        if not problems:
            for k, seq in enumerate(instances(r)):
                key = ('L', idx, k)
                label = 'T%d' % len(gas_items)
                text = instance_text(r, seq, label)
                dec = find_inst(records, seq + [0xFF] * 4)
                if dec is not r:
                    problems.append('%s: bytes %s are matched first by line %s'
                                    % (text, hexs(seq), dec['line'] if dec else 'none'))
                    continue
                dtext = decode_text(r, seq, label)
                if dtext != text:
                    problems.append('bytes %s decode as %r, not %r' % (hexs(seq), dtext, text))
                    continue
                cases.append((key, seq, text))
                gas_items.append((key, text))
        line_cases.append((r, problems, cases))

    sweep = sweep_sequences()
    sweep_cases = []                   # (seq, record or None, key, length)
    undecoded = []
    for sidx, seq in enumerate(sweep):
        r = find_inst(records, seq)
        key = ('S', sidx)
        if r is None:
            undecoded.append(sidx)
            sweep_cases.append((seq, None, key, 0))
            continue
        sweep_cases.append((seq, r, key, r['bytes']))
    # an item's label is T and its index in gas_items
    for seq, r, key, n in sweep_cases:
        if r is not None:
            label = 'T%d' % len(gas_items)
            gas_items.append((key, decode_text(r, seq, label)))
    odump = objdump_texts([sweep[s] for s in undecoded], workdir)
    odump_len = {}
    for sidx, od in zip(undecoded, odump):
        if od is not None:
            key = ('O', sidx)
            odump_len[key] = od[0]
            gas_items.append((key, od[1]))

    # z80asm gets the documented instructions, under the same labels
    gas_text = dict(gas_items)
    recs_of = {}
    for r, problems, cases in line_cases:
        for key, seq, text in cases:
            recs_of[key] = r
    for seq, r, key, n in sweep_cases:
        if r is not None:
            recs_of[key] = r
    gas_label = {key: 'T%d' % k for k, (key, _) in enumerate(gas_items)}
    for key, text in gas_items:
        r = recs_of.get(key)
        if r is not None and not is_undocumented(r):
            z80_items.append((key, text))
    z80_text = dict(z80_items)

    gas = assemble('gas', [(k, gas_label[k], t) for k, t in gas_items], workdir)
    z80 = assemble('z80asm', [(k, gas_label[k], t) for k, t in z80_items], workdir)

    def compare(key, want):
        errs = []
        for name, res, texts in (('as', gas, gas_text), ('z80asm', z80, z80_text)):
            if key not in texts:
                continue
            got = res.get(key, '%s: not assembled' % name)
            if isinstance(got, str):
                errs.append('%r: %s' % (texts[key], got))
            elif got != want:
                errs.append('%r: %s gives %s, expected %s (%d bytes)'
                            % (texts[key], name, hexs(got), hexs(want), len(want)))
        return errs

    for r, problems, cases in line_cases:
        for key, seq, text in cases:
            problems.extend(compare(key, seq))
        head = 'line %d: %s %s' % (r['line'], r['mnem'], r['args'])
        if problems:
            failed += 1
            for p in problems:
                fail('%s: %s' % (head, p))
        else:
            passed += 1

    for seq, r, key, n in sweep_cases:
        if r is not None:
            errs = compare(key, seq[:n])
            if errs:
                failed += 1
                for e in errs:
                    fail('bytes %s (line %d): %s' % (hexs(seq[:n]), r['line'], e))
            else:
                passed += 1
            continue
        okey = ('O', key[1])
        if okey not in odump_len:
            passed += 1                     # no instruction at all
            continue
        got = gas.get(okey)
        ln = odump_len[okey]
        if isinstance(got, str):
            failed += 1
            fail('bytes %s: objdump reads %r, which as does not take back: %s'
                 % (hexs(seq[:ln]), gas_text[okey], got))
        elif got == seq[:ln]:
            if omitted_on_purpose(seq):
                passed += 1
            else:
                failed += 1
                fail('bytes %s: no line matches the instruction %r'
                     % (hexs(seq[:ln]), gas_text[okey]))
        else:
            passed += 1                     # an alias or no instruction

    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
