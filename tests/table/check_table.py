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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The model of the table, beside this file.
from table_model import (  # noqa: E402
    CLASS_NAMES,
    CLASS_R1,
    CLASS_ZBIT,
    CLASS_ZIX,
    GAS,
    NM,
    OBJCOPY,
    OBJDUMP,
    READ_SIZE,
    RULES,
    Z80ASM,
    at,
    decode_text,
    expected_class,
    find_inst,
    is_alnum,
    is_undocumented,
    omitted_on_purpose,
    read_table,
    sbyte_text,
)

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
