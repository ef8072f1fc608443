#!/usr/bin/env python3
"""Tests of tools/rebuild85s.py on hand-written final listings.

    test_rebuild.py

Each case writes a listing, runs the rebuild and compares the written file
(or its absence), standard error and the exit status. Needs z80asm.
Prints one line per failing case and "N passed, M failed".
"""

import contextlib
import io
import os
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, str(HERE.parent.parent / 'tools'))

import image85s  # noqa: E402
import rebuild85s  # noqa: E402

HEADER = HERE / 'fixture.h'

# A relocated operand, a shell call (never relocated), a string table of two
# marked words and a number word.
LISTING = '''#include "fixture.h"

.ORG $0

.DB\t"Menu",0

MAIN:
\tLD\tHL,&DATA_0
\tCALL_(PROC_1)
\tRET\t

;******
PROC_1:
\tROM_CALL(D_ZT_STR)
\tRET\t

DATA_0:
.DW\t&DATA_1,&DATA_1+2,$1234

DATA_1:
.DB\t"Hi",0,0


.END
'''
def usgard(program, entries, name, comment=b'Tolvane example program'):
    return image85s.file_85s(name, image85s.string_content(program, entries), comment)


def zshell(program, name, checksum=True):
    return image85s.file_85s(name, image85s.string_content(program, None, True, checksum=checksum),
                             b'Tolvane example program')


# PROC_1 is at 14, DATA_0 at 19, DATA_1 at 25.
PROGRAM = bytes.fromhex('4D 65 6E 75 00 21 13 00 CD 0F 8C 0E 00 C9 CD 09 8C 0B C9'
                        '19 00 1B 00 34 12 48 69 00 00')
UNMARKED = LISTING.replace('&', '')

# name, listing, output file, arguments, expected file (None: none written), expected stderr, status
CASES = [
    ('Usgard: the marks are the table', LISTING, 'menu.85s', [],
     usgard(PROGRAM, [6, 19, 21], 'MENU'), '', 0),
    ('a long output name: its first 8 characters', LISTING, 'mainmenu2.85s', [],
     usgard(PROGRAM, [6, 19, 21], 'MAINMENU'), '', 0),
    ('lower case, name and comment', LISTING.replace('.DW', '.dw').replace('LD\t', 'ld\t'), 'x.85s',
     ['--name', 'GAME2', '--comment', 'a comment'], usgard(PROGRAM, [6, 19, 21], 'GAME2', b'a comment'), '', 0),
    ('no marks: an empty table', UNMARKED, 'menu.85s', [], usgard(PROGRAM, [], 'MENU'), '', 0),
    ('ZShell with its checksum', UNMARKED, 'zs.85s', ['--zshell'], zshell(PROGRAM, 'ZS'), '', 0),
    ('ZShell with 00 for the checksum', UNMARKED, 'zs.85s', ['--zshell', '--no-checksum'],
     zshell(PROGRAM, 'ZS', False), '', 0),
    ('ZShell with a mark', LISTING, 'zs.85s', ['--zshell'], None,
     'rebuild85s: line 8: a ZShell program has no relocation table, but the listing marks offset $0006 with &\n', 1),
    ('an unknown name', LISTING.replace('D_ZT_STR', 'D_XX_STR'), 'menu.85s', [], None,
     'rebuild85s: D_XX_STR is neither a label of the listing nor defined in fixture.h\n', 1),
    ('a bad variable name', LISTING, '9lives.85s', [], None,
     "rebuild85s: variable name '9LIVES': 1 to 8 upper-case letters and digits, starting with a letter\n", 1),
]


def run_case(case, work):
    name, listing, output, args, expected, err, status = case
    (work / 'prog.asm').write_text(listing)
    got_err = io.StringIO()
    cwd = os.getcwd()
    os.chdir(work)
    try:
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(got_err):
            got_status = rebuild85s.main(['prog.asm', output, '--header', str(HEADER)] + args)
    finally:
        os.chdir(cwd)
    problems = []
    out = work / output
    got = out.read_bytes() if out.exists() else None
    if got != expected:
        problems.append('  file: got %s\n        want %s' % (got.hex(' ') if got else None,
                                                          expected.hex(' ') if expected else None))
    if got_err.getvalue() != err:
        problems.append('  stderr: %r, expected %r' % (got_err.getvalue(), err))
    if got_status != status:
        problems.append('  exit status %r, expected %r' % (got_status, status))
    return problems


def main():
    passed = failed = 0
    for case in CASES:
        with tempfile.TemporaryDirectory(prefix='rebuild-test-') as tmp:
            problems = run_case(case, Path(tmp))
        if problems:
            failed += 1
            print('FAIL %s' % case[0])
            print('\n'.join(problems))
        else:
            passed += 1
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
