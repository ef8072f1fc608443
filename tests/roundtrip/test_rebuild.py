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
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent.parent / 'tools'))

from tolvanekit import container as image85s  # noqa: E402
from tolvanekit import rebuild as rebuild85s  # noqa: E402
from casetable import run_cases  # noqa: E402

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

def counting_zero(data, zshell=False):
    """`data` with the description's length byte counting the description's
    zero, as a real Usgard 1.5 file has it (a ZShell checksum, which sums L,
    and the file checksum follow)."""
    data = bytearray(data)
    start = (data[55] | data[56] << 8) + 64
    data[start - 1] += 1
    if zshell:
        data[-3] = (data[-3] + 1) & 0xFF
    total = sum(data[55:-2]) & 0xFFFF
    data[-2:] = bytes((total & 0xFF, total >> 8))
    return bytes(data)


def with_comment(data, comment):
    """`data` with the 42 comment bytes replaced (padded with blanks)."""
    return data[:11] + comment.ljust(42, b' ') + data[53:]


# A real Usgard file: a lower-case name, its own comment padded with blanks,
# L counting the description's zero.
REAL_USGARD = with_comment(counting_zero(usgard(PROGRAM, [6, 19, 21], 'volfied')), b'Volfied by someone')
# A ZShell file with 00 for its checksum and the signature's other tail.
REAL_ZSHELL = zshell(PROGRAM, 'Zs', False)
REAL_ZSHELL = REAL_ZSHELL[:8] + b'\x1a\x0a\x00' + REAL_ZSHELL[11:]
# A ZShell original whose checksum byte is 00 because its bytes sum to 0: a
# real checksum, so an edited program gets its own.
ZERO_SUM = PROGRAM + bytes(((-image85s.zshell_checksum(PROGRAM + b'\0')) & 0xFF,))
assert image85s.zshell_checksum(ZERO_SUM) == 0
ZERO_ZSHELL = zshell(ZERO_SUM, 'Zs', True)
ZERO_ZSHELL = ZERO_ZSHELL[:8] + b'\x1a\x0a\x00' + ZERO_ZSHELL[11:]
SUMMED_ZSHELL = zshell(PROGRAM, 'Zs', True)
SUMMED_ZSHELL = SUMMED_ZSHELL[:8] + b'\x1a\x0a\x00' + SUMMED_ZSHELL[11:]
# One relocated operand written without its mark.
ONE_UNMARKED = LISTING.replace('LD\tHL,&DATA_0', 'LD\tHL,DATA_0')
NOT_RELOCATED = 'rebuild85s: warning: prog.asm:8: DATA_0 is a program address written without &: not relocated\n'
PROBABLY_ZSHELL = ('rebuild85s: warning: prog.asm:8: no & in the whole listing: an Usgard build of what is probably'
                   ' a ZShell listing (--zshell builds a ZShell program, --usgard says it is Usgard)\n')

# name, listing, output file, arguments, expected file (None: none written), expected stderr, status,
# the original that --like orig.85s names (or None), and other files beside the listing (optional)
CASES = [
    ('Usgard: the marks are the table', LISTING, 'menu.85s', [],
     usgard(PROGRAM, [6, 19, 21], 'MENU'), '', 0, None),
    ("Usgard's R_ labels mark the word at their value plus one",
     LISTING.replace('\tLD\tHL,&DATA_0', 'R_LOAD:\tLD\tHL,DATA_0').replace('.DW\t&DATA_1,', 'R_W = $-1\n.DW\tDATA_1,'),
     'menu.85s', [], usgard(PROGRAM, [6, 19, 21], 'MENU'), '', 0, None),
    ('an R_ label without a word behind it', LISTING.replace('\n\n.END', '\nR_END = $\n\n.END'), 'menu.85s',
     [], None, 'rebuild85s: prog.asm:23: R_END marks the word at $001E for relocation, but no line holds a word'
     ' there\n', 1, None),
    ('a long output name: its first 8 characters', LISTING, 'mainmenu2.85s', [],
     usgard(PROGRAM, [6, 19, 21], 'MAINMENU'), '', 0, None),
    ('lower case, name and comment', LISTING.replace('.DW', '.dw').replace('LD\t', 'ld\t'), 'x.85s',
     ['--name', 'GAME2', '--comment', 'a comment'], usgard(PROGRAM, [6, 19, 21], 'GAME2', b'a comment'), '', 0, None),
    ('no marks: an empty table, and the warning that it looks like ZShell', UNMARKED, 'menu.85s', [],
     usgard(PROGRAM, [], 'MENU'), PROBABLY_ZSHELL, 0, None),
    ('no marks with --usgard: each unmarked address warned', UNMARKED, 'menu.85s', ['--usgard'],
     usgard(PROGRAM, [], 'MENU'), NOT_RELOCATED +
     'rebuild85s: warning: prog.asm:18: DATA_1 is a program address written without &: not relocated\n' * 2, 0,
     None),
    ('one address without its mark', ONE_UNMARKED, 'menu.85s', [],
     usgard(PROGRAM, [19, 21], 'MENU'), NOT_RELOCATED, 0, None),
    ('ZShell with its checksum', UNMARKED, 'zs.85s', ['--zshell'], zshell(PROGRAM, 'ZS'), '', 0, None),
    ('ZShell: a CALL into the program', UNMARKED.replace('\tRET\t\n\n;', '\tCALL\tNZ,PROC_1\n\tRET\t\n\n;', 1),
     'zs.85s', ['--zshell'],
     zshell(bytes.fromhex('4D 65 6E 75 00 21 16 00 CD 0F 8C 11 00 C4 11 00 C9 CD 09 8C 0B C9 1C 00 1E 00 34 12 48 69'
                          ' 00 00'), 'ZS'),
     "rebuild85s: warning: prog.asm:10: CALL PROC_1 goes to a fixed address, but a ZShell program moves: the"
     " shell's call and jump forms reach the program's own code\n", 0, None),
    ('ZShell: a JP into the program', UNMARKED.replace('\tRET\t\n\n;', '\tJP\tNZ,PROC_1\n\tRET\t\n\n;', 1),
     'zs.85s', ['--zshell'],
     zshell(bytes.fromhex('4D 65 6E 75 00 21 16 00 CD 0F 8C 11 00 C2 11 00 C9 CD 09 8C 0B C9 1C 00 1E 00 34 12 48 69'
                          ' 00 00'), 'ZS'),
     "rebuild85s: warning: prog.asm:10: JP PROC_1 goes to a fixed address, but a ZShell program moves: the"
     " shell's call and jump forms reach the program's own code\n", 0, None),
    ('ZShell: a JP to a fixed address outside the program is not warned',
     UNMARKED.replace('\tRET\t\n\n;', '\tJP\tNZ,$0038\n\tRET\t\n\n;', 1), 'zs.85s', ['--zshell'],
     zshell(bytes.fromhex('4D 65 6E 75 00 21 16 00 CD 0F 8C 11 00 C2 38 00 C9 CD 09 8C 0B C9 1C 00 1E 00 34 12 48 69'
                          ' 00 00'), 'ZS'), '', 0, None),
    ('ZShell with 00 for the checksum', UNMARKED, 'zs.85s', ['--zshell', '--no-checksum'],
     zshell(PROGRAM, 'ZS', False), '', 0, None),
    ('ZShell with a mark', LISTING, 'zs.85s', ['--zshell'], None,
     'rebuild85s: prog.asm:8: a ZShell program has no relocation table, but the listing marks offset $0006 with &\n',
     1, None),
    ('a mark on a byte operand', LISTING.replace('\tCALL_(PROC_1)', '\tld b,&5\n\tCALL_(PROC_1)'), 'menu.85s', [],
     usgard(bytes.fromhex('4D 65 6E 75 00 21 15 00 06 05 CD 0F 8C 10 00 C9 CD 09 8C 0B C9 1B 00 1D 00 34 12 48 69 00 00'),
            [6, 9, 21, 23], 'MENU'),
     'rebuild85s: warning: prog.asm:9: & on an operand that is no word: the shell would add its address to offset'
     ' $0009 and the byte behind it (ld b,&5)\n', 0, None),
    ('a mark on an index displacement', LISTING.replace('\tCALL_(PROC_1)', '\tld (ix+1),&5\n\tCALL_(PROC_1)'),
     'menu.85s', [],
     usgard(bytes.fromhex('4D 65 6E 75 00 21 17 00 DD 36 01 05 CD 0F 8C 12 00 C9 CD 09 8C 0B C9 1D 00 1F 00 34 12 48 69'
                          ' 00 00'), [6, 10, 23, 25], 'MENU'),
     'rebuild85s: warning: prog.asm:9: & on an operand that is no word: the shell would add its address to offset'
     ' $000A and the byte behind it (ld (ix+1),&5)\n', 0, None),
    ('an unknown name', LISTING.replace('D_ZT_STR', 'D_XX_STR'), 'menu.85s', [], None,
     'rebuild85s: prog.asm:14: D_XX_STR is neither a label of the listing nor defined in fixture.h\n', 1, None),
    ('a lower-case variable name', LISTING, 'x.85s', ['--name', 'volfied'],
     usgard(PROGRAM, [6, 19, 21], 'volfied'), '', 0, None),
    ('a default name keeps what the rules allow', LISTING, 'CRUNCH_re.85S', [],
     usgard(PROGRAM, [6, 19, 21], 'CRUNCHRE'), '', 0, None),
    ('a default name begins with a letter', LISTING, '9lives.85s', [],
     usgard(PROGRAM, [6, 19, 21], 'LIVES'), '', 0, None),
    ('a bad variable name', LISTING, 'x.85s', ['--name', '9lives'], None,
     "rebuild85s: variable name '9lives': 1 to 8 letters (either case) and digits, a letter first\n", 1, None),
    ('a default name from a file name without a letter', LISTING, '_9.85s', [], None,
     'rebuild85s: no variable name can be made from _9.85s (1 to 8 letters (either case) and digits, a letter'
     ' first); give --name\n', 1, None),
    ('like a real Usgard file', LISTING, 'out.85s', ['--like', 'orig.85s'], REAL_USGARD, '', 0, REAL_USGARD),
    ('like a real ZShell file', UNMARKED, 'out.85s', ['--like', 'orig.85s'], REAL_ZSHELL, '', 0, REAL_ZSHELL),
    ('like a ZShell file whose bytes sum to a checksum of 00: the rebuild writes its own', UNMARKED, 'out.85s',
     ['--like', 'orig.85s'], SUMMED_ZSHELL, '', 0, ZERO_ZSHELL),
    # A label word without its mark is warned about unless its line carries
    # the offset mark (first among its notes, as Tolvane writes it, or behind
    # a note, in either case): whether the original relocates a word at that
    # position does not matter, since an edit moves the positions.
    ('like an original without the entry: still warned', ONE_UNMARKED, 'out.85s', ['--like', 'orig.85s'],
     with_comment(counting_zero(usgard(PROGRAM, [19, 21], 'volfied')), b'Volfied by someone'), NOT_RELOCATED, 0,
     with_comment(counting_zero(usgard(PROGRAM, [19, 21], 'volfied')), b'Volfied by someone')),
    ('the offset mark: not warned', ONE_UNMARKED.replace('HL,DATA_0', 'HL,DATA_0\t; offset'), 'menu.85s', [],
     usgard(PROGRAM, [19, 21], 'MENU'), '', 0, None),
    ('the offset mark with --like, before a note: not warned',
     ONE_UNMARKED.replace('HL,DATA_0', 'HL,DATA_0\t; offset; the menu'), 'out.85s', ['--like', 'orig.85s'],
     with_comment(counting_zero(usgard(PROGRAM, [19, 21], 'volfied')), b'Volfied by someone'), '', 0,
     with_comment(counting_zero(usgard(PROGRAM, [19, 21], 'volfied')), b'Volfied by someone')),
    ('the offset mark behind a note, upper case: not warned',
     ONE_UNMARKED.replace('HL,DATA_0', 'HL,DATA_0\t; the menu; OFFSET'), 'menu.85s', [],
     usgard(PROGRAM, [19, 21], 'MENU'), '', 0, None),
    ('a note that only holds the word: warned', ONE_UNMARKED.replace('HL,DATA_0', 'HL,DATA_0\t; offset of the menu'),
     'menu.85s', [], usgard(PROGRAM, [19, 21], 'MENU'), NOT_RELOCATED, 0, None),
    ('the offset mark on a .DW line covers its words',
     LISTING.replace('.DW\t&DATA_1,&DATA_1+2,$1234', '.DW\tDATA_1,DATA_1+2,$1234\t; offset'), 'menu.85s', [],
     usgard(PROGRAM, [6], 'MENU'), '', 0, None),
    ('the offset mark on another line does not cover the word',
     ONE_UNMARKED.replace('\tRET\t\n\n;', '\tRET\t; offset\n\n;', 1), 'menu.85s', [],
     usgard(PROGRAM, [19, 21], 'MENU'), NOT_RELOCATED, 0, None),
    ('like an original with the entry: warned', ONE_UNMARKED, 'out.85s', ['--like', 'orig.85s'],
     with_comment(counting_zero(usgard(PROGRAM, [19, 21], 'volfied')), b'Volfied by someone'), NOT_RELOCATED, 0,
     REAL_USGARD),
    ('like it, with another name and comment', LISTING, 'out.85s',
     ['--like', 'orig.85s', '--name', 'VOL2', '--comment', 'new'],
     counting_zero(usgard(PROGRAM, [6, 19, 21], 'VOL2', b'new')), '', 0, REAL_USGARD),
    ('like an Usgard file, but --zshell', UNMARKED, 'out.85s', ['--like', 'orig.85s', '--zshell'],
     with_comment(counting_zero(zshell(PROGRAM, 'volfied'), True), b'Volfied by someone'),
     'rebuild85s: warning: prog.asm:1: the original has the Usgard marker F8, but --zshell builds a ZShell'
     ' program\n', 0, REAL_USGARD),
    ('like it, with fewer marks than its table has entries (data words as bytes, as without --infer)',
     LISTING.replace('.DW\t&DATA_1,&DATA_1+2,$1234', '.DB\t25,0,27,0,$34,$12'), 'out.85s', ['--like', 'orig.85s'],
     with_comment(counting_zero(usgard(PROGRAM, [6], 'volfied')), b'Volfied by someone'),
     "rebuild85s: warning: prog.asm:1: the listing marks 1 word with &, the original's relocation table has 3: the"
     " words without their mark are not relocated (a listing made with --infer marks them)\n", 0, REAL_USGARD),
    ('like a file that is not one', LISTING, 'out.85s', ['--like', 'orig.85s'], None,
     'rebuild85s: orig.85s: not a .85s file (no **TI85** signature, or too short)\n', 1, b'README\n'),
    # an output file that the rebuild reads is refused and left as it is
    ('the output file is the listing', LISTING, 'prog.asm', [], LISTING.encode(),
     'rebuild85s: the output file prog.asm is the listing; nothing is written\n', 2, None),
    ('the output file is the original', LISTING, 'orig.85s', ['--like', 'orig.85s'], REAL_USGARD,
     'rebuild85s: the output file orig.85s is the original given with --like; nothing is written\n', 2,
     REAL_USGARD),
    ('the control file to write is the listing', LISTING, 'menu.85s', ['--write-ctl', 'prog.asm'], None,
     'rebuild85s: the output file prog.asm is the listing; nothing is written\n', 2, None),
    ('the control file to write is the output', LISTING, 'menu.85s', ['--write-ctl', 'menu.85s'], None,
     'rebuild85s: the control file menu.85s is the output file; nothing is written\n', 2, None),
    ('the output file is a link to the listing', LISTING, 'out.85s', [], LISTING.encode(),
     'rebuild85s: the output file out.85s is the listing; nothing is written\n', 2, None, {'out.85s': ('->', 'prog.asm')}),
    ('the output file is a hard link to the original', LISTING, 'out.85s', ['--like', 'orig.85s'], REAL_USGARD,
     'rebuild85s: the output file out.85s is the original given with --like; nothing is written\n', 2, REAL_USGARD,
     {'out.85s': ('=>', 'orig.85s')}),
    ('the output file is a link to a header in another folder', LISTING.replace('\n', '\n#include "inc/more.h"\n', 1),
     'more.h', [], b'MORE = 1\n', 'rebuild85s: the output file more.h is the header inc/more.h that the listing'
     ' includes; nothing is written\n', 2, None, {'inc/more.h': 'MORE = 1\n', 'more.h': ('->', 'inc/more.h')}),
    ('the output file is an included header', LISTING.replace('\n', '\n#include "more.h"\n', 1), 'more.h', [],
     b'MORE = 1\n', 'rebuild85s: the output file more.h is the header more.h that the listing includes; nothing is'
     ' written\n', 2, None, {'more.h': 'MORE = 1\n'}),
]


def run_case(case, work):
    name, listing, output, args, expected, err, status, original = case[:8]
    (work / 'prog.asm').write_text(listing)
    if original is not None:
        (work / 'orig.85s').write_bytes(original)
    # other files: a text, or ('->', target) for a symbolic link, ('=>', target) for a hard one
    for file, text in (case[8] if len(case) > 8 else {}).items():
        (work / file).parent.mkdir(parents=True, exist_ok=True)
        if isinstance(text, tuple):
            target = work / text[1]
            if text[0] == '->':
                (work / file).symlink_to(os.path.relpath(target, (work / file).parent))
            else:
                os.link(target, work / file)
        else:
            (work / file).write_text(text)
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


# --write-ctl: the control file of a listing with a second origin, an equate
# outside the program and one inside it, a comment line in front of an
# equate (the line that follows it has no address: dropped) and one in front
# of a label behind the separator line (kept, at the label).
CTL_LISTING = (LISTING.replace('.DB\t"Menu",0\n', '.DB\t"Menu",0\nINSIDE\t.equ\t5\n')
               .replace('MAIN:\n', '; the start\nSCREEN\t.equ\t$FC00\nMAIN:\n')
               .replace(';******\nPROC_1:', '; kept\n;******\nPROC_1:')
               .replace('DATA_1:\n', '.ORG $0020\nDATA_1:\n'))
CTL_CASES = [
    ('the control file of a listing', CTL_LISTING,
     '# tolvane control file of menu.85s, written by tolvane-rebuild from prog.asm\n'
     '# Read it back with --ctl=FILE; rename labels, add comments, notes and shapes.\n\n'
     'origin  0020/0019\n\ncode    0005\n\n'
     'name    0005 MAIN\nname    000E PROC_1\nname    0013 DATA_0\nname    0020 DATA_1\n\n'
     'words   0013 3\n\nequ     FC00 SCREEN\n\ncomment 000E kept\n'),
]


def run_ctl_case(case, work):
    name, listing, expected = case
    (work / 'prog.asm').write_text(listing)
    got_err = io.StringIO()
    cwd = os.getcwd()
    os.chdir(work)
    try:
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(got_err):
            status = rebuild85s.main(['prog.asm', 'menu.85s', '--header', str(HEADER), '--write-ctl', 'prog.ctl'])
    finally:
        os.chdir(cwd)
    ctl = work / 'prog.ctl'
    got = ctl.read_text() if ctl.exists() else None
    if status == 0 and got_err.getvalue() == '' and got == expected:
        return []
    return ['  status %r, stderr %r\n  control file %r\n  expected     %r' % (status, got_err.getvalue(), got, expected)]


def main():
    passed, failed = run_cases(CASES, run_case, 'rebuild-test-')
    more = run_cases(CTL_CASES, run_ctl_case, 'rebuild-test-')
    passed, failed = passed + more[0], failed + more[1]
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
