#!/usr/bin/env python3
"""Compare the instruction text of every Z80 opcode sequence, as Tolvane
decodes it through an instruction table, with two independent Z80
disassemblers.

usage: compare.py --decoder BIN --table TAB [--verbose]

BIN is the decode_all program (built from decode_all.cpp beside this
script), TAB the instruction table.  decode_all prints one line per byte
sequence: the four input bytes, the bytes the instruction consumed and its
text.  The same sequences are laid into one binary, each in a slot of its
own followed by zero bytes (NOPs), so that both disassemblers are back in
step at every slot start whatever they make of a sequence, and the binary
is disassembled with

* z80-unknown-coff-objdump -D -b binary -m z80 (Debian binutils-z80), and
* z80dasm -u -a -t (Debian z80dasm), in pieces of at most 64 KB.

Both sides are brought to one spelling: lower case, one blank after the
mnemonic and none between operands, every number in decimal ($1234, 0x1234
and 1234h alike), a zero index displacement dropped ("(ix+0)" is "(ix)"),
relative jump targets counted from the instruction's own address (Tolvane
decodes each sequence at address 0; objdump prints absolute targets,
z80dasm "$+n"), and the mnemonic SLI that both disassemblers use for the
undocumented shift written SLL, as TASM spells it.

A sequence passes when Tolvane's text and length equal objdump's, and also
z80dasm's wherever z80dasm decodes an instruction.  When a disassembler
does not decode the sequence either ("defb"), Tolvane must give the
one-byte fallback ".DB $XX ;?Ins" of the first byte; how many bytes a
disassembler puts into its own "defb" is its own choice and is not
compared.  A difference that is understood is listed in KNOWN below with
its reason; each entry states exactly which sequences it covers and what
Tolvane must give there, and an entry that no longer matches anything is
a failure too (the list must not go stale).

One line is printed per failure; with --verbose also one per known
difference.  The last line is "N passed, M failed"; the exit status is 0
only when nothing failed.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

OBJDUMP = 'z80-unknown-coff-objdump'
Z80DASM = 'z80dasm'
SLOT = 16               # bytes per sequence in the binary: 4 + 12 zero bytes
CHUNK = 65536 // SLOT   # slots per z80dasm run (it takes 64 KB at most)

UNDEFINED = 'undefined'  # canonical text of "no instruction here"

# Mnemonics that a disassembler spells otherwise than TASM.
SYNONYMS = {
    'sli': 'sll',   # the undocumented shift left that sets bit 0
}

RELATIVE = ('jr', 'djnz')

# ---------------------------------------------------------------------------
# Known, explained differences.  Each entry: a name, the reason, a test on
# the sequence (its four input bytes), the disassembler it concerns
# ('objdump', 'z80dasm' or 'both'), and what Tolvane must give for such a
# sequence (canonical text and length).  A sequence that fits an entry but
# where Tolvane gives anything else, or where the disassemblers agree with
# Tolvane after all, is a failure.

# ED second bytes that repeat LD (nn),HL and LD HL,(nn) of the main page.
ED_LDHL_DUP = {0x63, 0x6B}


def is_index(seq):
    return seq[0] in (0xDD, 0xFD)


def is_index_cb(seq):
    return is_index(seq) and seq[1] == 0xCB


def fallback(seq):
    """Tolvane's fallback for an unmatched first byte: one byte of .DB."""
    return ('.db %d' % seq[0], 1)


KNOWN = [
    {
        'name': 'ed-ld-hl-duplicates',
        'reason': 'ED 63 and ED 6B repeat LD (nn),HL and LD HL,(nn) of the '
                  'main page; objdump decodes them, the table leaves them as '
                  '.DB (TASM would assemble the text to the shorter main-page '
                  'form, so the listing would not rebuild the same bytes)',
        'match': lambda s: s[0] == 0xED and s[1] in ED_LDHL_DUP,
        'oracle': 'objdump',
        'tolvane': fallback,
    },
    {
        'name': 'index-cb-register-copy',
        'reason': 'undocumented DD CB / FD CB shifts, RES and SET whose low '
                  'three bits name a register that also receives the result '
                  '("rlc (ix+5),b"); TASM has no syntax for them and the table '
                  'leaves them as .DB',
        'match': lambda s: is_index_cb(s) and (s[3] & 7) != 6 and not (0x40 <= s[3] <= 0x7F),
        'oracle': 'both',
        'tolvane': fallback,
    },
    {
        'name': 'index-cb-bit-duplicates',
        'reason': 'undocumented DD CB / FD CB BIT forms with low three bits '
                  'other than 6, which do the same as BIT n,(IX+d); the table '
                  'leaves them as .DB (the text would reassemble to the '
                  'documented form); z80dasm writes them as if they also '
                  'copied into a register ("bit 4,(ix) & ld e,(ix)")',
        'match': lambda s: is_index_cb(s) and (s[3] & 7) != 6 and 0x40 <= s[3] <= 0x7F,
        'oracle': 'both',
        'tolvane': fallback,
    },
]

# ---------------------------------------------------------------------------
# Bringing texts to one spelling


def hex_value(m):
    return str(int(m.group(1), 16))


def canon_operands(ops, rel_target):
    """Operands without blanks, numbers in decimal, (ix+0) as (ix).
    rel_target turns the jump target of a relative jump into a distance from
    the instruction's address."""
    ops = ops.replace(' ', '').replace('\t', '')
    ops = re.sub(r'0x([0-9a-f]+)', hex_value, ops)
    ops = re.sub(r'\$([0-9a-f]+)', hex_value, ops)
    ops = re.sub(r'(?<![0-9a-z])([0-9][0-9a-f]*)h(?![0-9a-z])', hex_value, ops)
    ops = re.sub(r'(?<![0-9a-z])([0-9]+)(?![0-9a-z])', lambda m: str(int(m.group(1))), ops)
    ops = re.sub(r'\((i[xy])[+-]0\)', r'(\1)', ops)
    if rel_target is not None:
        parts = ops.split(',')
        parts[-1] = str(rel_target(parts[-1]) & 0xFFFF)
        ops = ','.join(parts)
    return ops


def canon(text, rel_target=None):
    mnem, _, ops = text.strip().lower().replace('\t', ' ', 1).partition(' ')
    mnem = SYNONYMS.get(mnem, mnem)
    ops = ops.strip()
    is_rel = mnem in RELATIVE
    ops = canon_operands(ops, rel_target if is_rel else None)
    return mnem + (' ' + ops if ops else '')


def canon_tolvane(text):
    m = re.fullmatch(r'\.DB\t\$([0-9A-F]{2})\t;\?Ins', text)
    if m:
        # the fallback record of an unmatched byte
        return '.db %d' % int(m.group(1), 16)
    return canon(text, int)


# ---------------------------------------------------------------------------
# The disassemblers


def run(cmd):
    try:
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except OSError as e:
        sys.exit('cannot run %s: %s (the disassemblers come with the Debian '
                 'packages binutils-z80 and z80dasm)' % (cmd[0], e.strerror))
    if r.returncode != 0:
        sys.exit('%s failed (%d): %s' % (cmd[0], r.returncode, r.stderr.strip()))
    return r.stdout


OBJDUMP_LINE = re.compile(r'^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )*[0-9a-f]{2})\s*\t(.*)$')


def objdump(path, count):
    """Per slot: (canonical text, length), or None when no line starts there."""
    found = {}
    for line in run([OBJDUMP, '-D', '-b', 'binary', '-m', 'z80', path]).splitlines():
        m = OBJDUMP_LINE.match(line)
        if not m:
            continue
        addr = int(m.group(1), 16)
        if addr % SLOT:
            continue
        length = len(m.group(2).split())
        text = m.group(3)
        if text.startswith('defb'):
            found[addr // SLOT] = (UNDEFINED, length)
        else:
            found[addr // SLOT] = (canon(text, lambda t, a=addr: int(t) - a), length)
    return [found.get(i) for i in range(count)]


Z80DASM_LINE = re.compile(r'^\t(.*?)\s*;([0-9a-f]{4})\t((?:[0-9a-f]{2} )+)\t')


def z80dasm_relative(t):
    # "$+n" / "$-n": target counted from the instruction's own address
    m = re.fullmatch(r'\$([+-][0-9]+)', t)
    if not m:
        raise ValueError('z80dasm relative target %r' % t)
    return int(m.group(1))


def z80dasm(path, count, tmp):
    data = open(path, 'rb').read()
    result = []
    for start in range(0, count, CHUNK):
        n = min(CHUNK, count - start)
        piece = os.path.join(tmp, 'piece.bin')
        with open(piece, 'wb') as f:
            f.write(data[start * SLOT:(start + n) * SLOT])
        found = {}
        for line in run([Z80DASM, '-u', '-a', '-t', '-g', '0', piece]).splitlines():
            m = Z80DASM_LINE.match(line)
            if not m:
                continue
            addr = int(m.group(2), 16)
            if addr % SLOT:
                continue
            length = len(m.group(3).split())
            text = m.group(1)
            if text.startswith('defb'):
                found[addr // SLOT] = (UNDEFINED, length)
            elif ' & ' in text:
                # "rlc (ix+5) & ld b,(ix+5)": z80dasm's spelling of the
                # undocumented forms that also copy into a register
                found[addr // SLOT] = ('copy ' + canon(text.split(' & ')[0]), length)
            else:
                found[addr // SLOT] = (canon(text, z80dasm_relative), length)
        result.extend(found.get(i) for i in range(n))
    return result


# ---------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--decoder', required=True, help='the decode_all program')
    ap.add_argument('--table', required=True, help='instruction table file')
    ap.add_argument('--verbose', action='store_true', help='also list the known differences')
    args = ap.parse_args()

    out = run([args.decoder, args.table])
    cases = []
    for line in out.splitlines():
        given, used, text = line.split(' ', 2)
        # at most four bytes, so that every disassembler is back in step
        # within the slot; the bytes consumed are the first of them
        if len(given) > 8 or not given.startswith(used) or not used:
            sys.exit('decode_all: bad line %r' % line)
        cases.append((bytes.fromhex(given), len(used) // 2, text))
    if not cases:
        sys.exit('decode_all printed nothing')

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'all.bin')
        with open(path, 'wb') as f:
            for seq, _, _ in cases:
                f.write(seq + bytes(SLOT - len(seq)))
        od = objdump(path, len(cases))
        zd = z80dasm(path, len(cases), tmp)

    passed = failed = 0
    used_known = {k['name']: 0 for k in KNOWN}

    def fail(msg):
        nonlocal failed
        failed += 1
        print('FAIL ' + msg)

    for i, (seq, length, text) in enumerate(cases):
        tv = (canon_tolvane(text), length)
        label = '%s (%s, %d bytes)' % (seq.hex().upper(), text.replace('\t', ' '), length)
        problems = []   # always failures
        diffs = []      # (disassembler, its result): failures unless known
        for name, res in (('objdump', od[i]), ('z80dasm', zd[i])):
            if res is None:
                problems.append('%s out of step: no line at the slot start' % name)
            elif res[0] == UNDEFINED:
                if tv != fallback(seq):
                    problems.append('%s decodes nothing, Tolvane %r' % (name, tv))
            elif res != tv:
                diffs.append((name, res))
        known = next((k for k in KNOWN if k['match'](seq)), None)
        if known:
            # Tolvane must give what the entry says, and the entry must
            # cover every disassembler that differs.
            want = known['tolvane'](seq)
            covered = ('objdump', 'z80dasm') if known['oracle'] == 'both' else (known['oracle'],)
            if tv != want:
                problems.append('known difference %s expects Tolvane %r, got %r' % (known['name'], want, tv))
            elif not diffs:
                problems.append('known difference %s: the disassemblers agree after all' % known['name'])
            else:
                used_known[known['name']] += 1
                if args.verbose:
                    print('known %s: %s; %s' % (known['name'], label,
                                                 ', '.join('%s %r' % d for d in diffs)))
            diffs = [(name, res) for name, res in diffs if name not in covered]
        problems += ['%s gives %r, Tolvane %r' % (name, res, tv) for name, res in diffs]
        if problems:
            fail(label + ': ' + '; '.join(problems))
        else:
            passed += 1

    for k in KNOWN:
        n = used_known[k['name']]
        if n == 0:
            fail('known difference %s no longer occurs; drop it from the list' % k['name'])
        else:
            print('known difference %s: %d sequences (%s)' % (k['name'], n, k['reason']))
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
