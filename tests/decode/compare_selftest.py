#!/usr/bin/env python3
"""Prove that compare.py catches faults: each case damages one thing in a
copy of the instruction table and expects compare.py to fail with a given
line, and the undamaged table to pass.

usage: compare_selftest.py --decoder BIN --table TAB

The last line is "N passed, M failed"; the exit status is 0 only when
every case behaved as expected.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def replace_line(pattern, new):
    """A damage: the one table line matching `pattern` becomes `new` (None
    drops it)."""
    def damage(lines):
        hits = [i for i, l in enumerate(lines) if re.match(pattern, l)]
        if len(hits) != 1:
            raise SystemExit('pattern %r matches %d lines' % (pattern, len(hits)))
        if new is None:
            del lines[hits[0]]
        else:
            lines[hits[0]] = new + '\n'
        return lines
    return damage


def add_line(new):
    def damage(lines):
        return lines[:-1] + [new + '\n'] + lines[-1:]
    return damage


# name, damage, line that compare.py must print (a regular expression)
CASES = [
    ('wrong register in a template',
     replace_line(r'LD\s+A,\(IX\*\)\s', 'LD    A,(IY*)    7EDD  3 ZIX  1'),
     r"^FAIL DD7E0512 \(LD A,\(IY\+5\), 3 bytes\): objdump gives \('ld a,\(ix\+5\)', 3\)"),
    ('wrong byte count',
     replace_line(r'LD\s+BC,\*\s', 'LD    BC,*       01    2 NOP  1'),
     r"^FAIL 01341256 \(LD BC,52, 2 bytes\): objdump gives \('ld bc,4660', 3\)"),
    ('relative jump without its rule word',
     replace_line(r'JR\s+NZ,\*\s', 'JR    NZ,*       20    2 NOP  1'),
     r"^FAIL 20341256 \(JR NZ,52, 2 bytes\): objdump gives \('jr nz,54', 2\)"),
    ('missing line',
     replace_line(r'EXX\s', None),
     r"^FAIL D9341256 \(\.DB \$D9 ;\?Ins, 1 bytes\): objdump gives \('exx', 1\)"),
    ('wrong mask of an index bit line',
     replace_line(r'SET\s+\*,\(IY\*\)\s', 'SET   *,(IY*)    CBFD  4 ZBIT 1 0 86'),
     r"^FAIL FDCB05C6 \(\.DB \$FD ;\?Ins, 1 bytes\): objdump gives \('set 0,\(iy\+5\)', 4\)"),
    ('a known difference that no longer holds',
     add_line('LD    (*),HL     63ED  4 NOP  1'),
     r"^FAIL ED633412 \(LD \(\$1234\),HL, 4 bytes\): .*known difference ed-ld-hl-duplicates expects"),
    ('an undocumented line the disassemblers do not know',
     add_line('NEG   ""         4CED  2 NOP  1'),
     r"^FAIL ED4C3412 \(NEG , 2 bytes\): objdump decodes nothing"),
]


def run_compare(decoder, table):
    r = subprocess.run([sys.executable, os.path.join(HERE, 'compare.py'),
                        '--decoder', decoder, '--table', table],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--decoder', required=True)
    ap.add_argument('--table', required=True)
    args = ap.parse_args()
    with open(args.table) as f:
        original = f.readlines()

    passed = failed = 0
    rc, out = run_compare(args.decoder, args.table)
    if rc == 0 and out.splitlines()[-1].endswith(' 0 failed'):
        passed += 1
    else:
        failed += 1
        print('FAIL the shipped table does not pass (status %d):\n%s' % (rc, out))

    with tempfile.TemporaryDirectory() as tmp:
        for name, damage, expected in CASES:
            path = os.path.join(tmp, 'damaged.tab')
            with open(path, 'w') as f:
                f.writelines(damage(list(original)))
            rc, out = run_compare(args.decoder, path)
            last = out.splitlines()[-1] if out else ''
            if rc == 1 and re.search(expected, out, re.M) and re.fullmatch(r'\d+ passed, [1-9]\d* failed', last):
                passed += 1
            else:
                failed += 1
                print('FAIL %s: status %d, expected a line matching %r in:\n%s' % (name, rc, expected, out))
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
