#!/usr/bin/env python3
"""Shows that check_table.py catches each kind of fault: the table given is
damaged in one way at a time, and the check must fail with the expected
message (and pass on the undamaged table).

usage: check_table_selftest.py TABLE
"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, 'check_table.py')


def sub(pattern, repl, count=1):
    """An edit that replaces the first `count` matches of a whole-line
    pattern; it must match."""
    def edit(text):
        new, n = re.subn(pattern, repl, text, count=count, flags=re.M)
        if n == 0:
            raise ValueError('pattern %r not in the table' % pattern)
        return new
    return edit


def append(line):
    return lambda text: text + line + '\n'


# (name, edit, text that must appear in the output)
MUTATIONS = [
    ('wrong opcode', sub(r'^(LD +B,C +)41 ', r'\g<1>42 '),
     "'LD B,C': as gives 41, expected 42 (1 bytes)"),
    ('wrong byte count', sub(r'^(JP +\* +C3 +)3', r'\g<1>2'),
     "JP *: 'JP 90': as gives C3 5A 00, expected C3 5A (2 bytes)"),
    ('opcode bytes in stream order', sub(r'^(RLC +\(IX\*\) +)CBDD', r'\1DDCB'),
     'masked line that is no DD CB / FD CB form'),
    ('displacement line without ZIX', sub(r'^(LD +A,\(IX\*\) +7EDD +3 )ZIX', r'\1NOP '),
     "'LD A,(IX251)': as gives 3A 00 00, expected DD 7E FB (3 bytes)"),
    ('wrong fourth byte', sub(r'^(RLC +\(IX\*\) +CBDD +4 ZIX +1 0 )06', r'\g<1>07'),
     'no line matches the instruction'),
    ('bit line not for bit 0', sub(r'^(BIT +\*,B +)40CB', r'\g<1>48CB'),
     'two-byte ZBIT line not written for bit 0'),
    ('trailing blank', sub(r'^(NOP +"" +00 +1 NOP +1)$', r'\1 '),
     'malformed instruction line'),
    ('lower-case template', sub(r'^(INC +)B( +04 )', r'\1b\2'),
     'lower-case letters in the template'),
    ('missing instruction', sub(r'^RETI .*\n', ''),
     "bytes ED 4D: no line matches the instruction 'reti'"),
    ('shadowing duplicate', sub(r'^(LD +B,B +40 .*)$', r'\1\nLD    B,C        40    1 NOP  1'),
     "LD B,C: bytes 40 are matched first by line"),
    ('undocumented line too early', sub(r'^(NOP .*)$', r'\1\nSLL   B          30CB  2 NOP  1'),
     'undocumented instruction before the documented line'),
    ('relative jump without R1', sub(r'^(JR +\* +18 +2 )R1 ', r'\1NOP '),
     'class PLAIN, expected R1'),
    ('16-bit load with two operands', sub(r'^(LD +)HL,\*( +21 )', r'\1*,*\2'),
     '2 operand bytes but 2 *'),
    ('line longer than one read', append('; ' + 'x' * 80),
     'longer than 78 characters'),
    ('stray line', append(' LD A,B 78 1 NOP 1'),
     'neither comment nor instruction'),
]


def check(path):
    p = subprocess.run([sys.executable, CHECK, path], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, universal_newlines=True)
    return p.returncode, p.stdout


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip())
        return 2
    with open(sys.argv[1]) as f:
        table = f.read()
    passed = failed = 0
    rc, out = check(sys.argv[1])
    last = out.strip().splitlines()[-1:] or ['']
    if rc == 0 and re.fullmatch(r'\d+ passed, 0 failed', last[0]):
        passed += 1
    else:
        failed += 1
        print('undamaged table: exit %d, %s' % (rc, last[0]))
    with tempfile.TemporaryDirectory(prefix='check_table_selftest.') as tmp:
        for name, edit, want in MUTATIONS:
            path = os.path.join(tmp, 'TASM80.TAB')
            with open(path, 'w') as f:
                f.write(edit(table))
            rc, out = check(path)
            last = out.strip().splitlines()[-1:] or ['']
            if rc == 1 and want in out and re.fullmatch(r'\d+ passed, [1-9]\d* failed', last[0]):
                passed += 1
            else:
                failed += 1
                print('%s: exit %d, %r not reported; output ends %r'
                      % (name, rc, want, out[-300:]))
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
