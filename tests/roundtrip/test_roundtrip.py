#!/usr/bin/env python3
"""Tests of tools/roundtrip.py on hand-written final listings.

    test_roundtrip.py [-v]

Each case writes a listing and the image it stands for, runs the round trip
on them and compares its whole output and its exit status.  Needs z80asm and
binutils-z80 (the undocumented forms go through z80-unknown-coff-as).
Prints one line per failing case and "N passed, M failed"; exits 0 only when
nothing failed.
"""

import contextlib
import difflib
import io
import os
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent.parent / 'tools'))

from tolvanekit import container as image85s  # noqa: E402
from tolvanekit import roundtrip  # noqa: E402
from casetable import run_cases  # noqa: E402

HEADER = HERE / 'fixture.h'


def text(s):
    """Listing text; » stands for a tab."""
    return s.replace('»', '\t')


# Every kind of line: a quoted run with all three escapes, relocated word and
# byte operands, shell calls on a label, an inner label and a hexadecimal
# word, the three ROM call forms, index operands without displacement,
# JP (IX), undocumented forms, a byte that is no instruction, a symbol with a
# distance, a relative jump, a relocated data word.
FULL = text('''#include "fixture.h"

.ORG $0

.DB»"HI\\"\\\\\\'",0

MAIN:
»LD»HL,&DATA_0
»CALL_(PROC_1)
»ROM_CALL(D_ZT_STR)
»ROM_CALL($0E)
»ROM_CALL(FIND_PIXEL)
»LD»A,(IX)
»BIT»5,(IY)
»JP»(IX)
»ADD»A,IXH
»SLL»(HL)
».DB»$ED»;?Ins
»LD»A,&5
»LD»(VIDEO_MEM+5),A
MAIN_loop_0:
»JR»MAIN_loop_0
»JUMP_NZ(MAIN_loop_0+1)
»CALL_Z($1234)

;******
PROC_1:
»LD»(IX-2),255
»RET»

DATA_0:
.DB»"A\\"B\\\\",0,255
.DB»6,0


.END
''')
FULL_PROGRAM = bytes.fromhex(
    '48 49 22 5C 27 00'      # 0   description
    '21 3E 00'               # 6   MAIN: LD HL,DATA_0
    'CD 0F 8C 39 00'         # 9   CALL_(PROC_1)
    'CD 09 8C 0B'            # 14  ROM_CALL(D_ZT_STR)
    'CD 09 8C 0E'            # 18
    'CD 09 8C 80'            # 22
    'DD 7E 00'               # 26  LD A,(IX+0)
    'FD CB 00 6E'            # 29  BIT 5,(IY+0)
    'DD E9'                  # 33  JP (IX)
    'DD 84'                  # 35  ADD A,IXH
    'CB 36'                  # 37  SLL (HL)
    'ED'                     # 39
    '3E 05'                  # 40  LD A,5
    '32 05 FC'               # 42  LD (VIDEO_MEM+5),A
    '18 FE'                  # 45  MAIN_loop_0: JR MAIN_loop_0
    'CD 2A 8C 2E 00'         # 47  JUMP_NZ(MAIN_loop_0+1)
    'CD 0C 8C 34 12'         # 52  CALL_Z($1234)
    'DD 36 FE FF'            # 57  PROC_1: LD (IX-2),255
    'C9'                     # 61  RET
    '41 22 42 5C 00 FF'      # 62  DATA_0
    '06 00')                 # 68  a relocated data word
# LD HL and LD A carry the marks; the shell call words and the data word do not.
FULL_RELOCATIONS = [7, 12, 41, 50, 68]

# The same under -l -a: directives and mnemonics in lower case, names,
# symbols, hexadecimal digits and the shell macros as they are.
LOWER = text('''#include "fixture.h"

.org $0

.db»"HI\\"\\\\\\'",0

MAIN:»»»»; $0006
»ld»hl,&DATA_0
»CALL_(PROC_1)
»ROM_CALL(D_ZT_STR)
»ROM_CALL($0E)
»ROM_CALL(FIND_PIXEL)
»ld»a,(ix)
»bit»5,(iy)
»jp»(ix)
»add»a,ixh
»sll»(hl)
».db»$ed»;?ins
»ld»a,&5
»ld»(VIDEO_MEM+5),a
MAIN_loop_0:»»»»; $002D
»jr»MAIN_loop_0
»JUMP_NZ(MAIN_loop_0+1)
»CALL_Z($1234)

;******
PROC_1:»»»»; $0039
»ld»(ix-2),255
»ret»

DATA_0:»»»»; $003E
.db»"A\\"B\\\\",0,255
.db»6,0


.end
''')

# Origins that go back and repeat addresses: the bytes still follow each
# other in listing order.
BACKWARDS = text('''#include "fixture.h"

.ORG $10

.DB»0

MAIN:
»JR»MAIN_0

.ORG $4

.DB»1

MAIN_0:
»JR»MAIN

.ORG $10

.DB»2


.END
''')

# A program whose last instruction reaches one byte into the pad byte.
# The high byte of LD HL's operand lies behind the program part: in a ZShell
# image that is the string's checksum byte, $9A for these program bytes.
OVERRUN = text('''#include "fixture.h"

.ORG $0

.DB»0

MAIN:
»LD»A,7
»LD»HL,$9A34


.END
''')

# -o4000/0002 puts a break inside LD HL: the listing cannot write it.
HIDDEN = text('''#include "fixture.h"

.ORG $0

.DB»0

MAIN:
»LD»HL,$0005
MAIN_0:»»»»; $4002
»LD»A,1
»JR»MAIN_0


.END
''')

# -o8000/0005 breaks inside LD BC, which holds the inner label MAIN_ins_0+2.
INNER = text('''#include "fixture.h"

.ORG $0

.DB»0

MAIN:
»LD»HL,MAIN_ins_0+2
MAIN_ins_0:
»LD»BC,$1234
»RET»


.END
''')

SMALL = text('''#include "fixture.h"

.ORG $0

.DB»0

MAIN:
»RET»


.END
''')

EMPTY = text('''#include "fixture.h"


.END
''')


def edit(listing, old, new):
    old, new = text(old), text(new)
    assert listing.count(old) == 1, old
    return listing.replace(old, new)


# The relocated data word of FULL written as a marked word: with the shell
# call words unrelocated, the marks give the whole relocation table.
WHOLE = edit(FULL, '.DB»6,0', '.DW»&MAIN')
WHOLE_RELOCATIONS = [7, 41, 68]
# Several words on one line: marked labels, a number, an unmarked inner label.
WORDS = edit(WHOLE, '.DW»&MAIN', '.DW»&MAIN,$1234,PROC_1+1,&DATA_0')
WORDS_PROGRAM = FULL_PROGRAM + bytes.fromhex('34 12 3A 00 3E 00')

# A header written the way the shells' own headers are: upper-case
# directives, `NAME =$XXXX` and `NAME=$XXXX` without blanks, `.EQU`, `EQU`
# with an h-suffixed value, a macro whose call target is an equate defined
# further down, and a parameterless #DEFINE.
SHELL_STYLE_HEADER = '''; a shell header in the shells' own style
#DEFINE CALL_Z(addr)   CALL $8C0C \\ .DW addr
#DEFINE CALL_(addr)    CALL SHELL_CALL \\ .DW addr
#Define CALL_NZ(addr)  call $8C12 \\ .dw addr
#DEFINE CALL_C(addr)   CALL $8C18 \\ .DW addr
#DEFINE CALL_NC(addr)  CALL $8C1E \\ .DW addr
#DEFINE JUMP_Z(addr)   CALL $8C24 \\ .DW addr
#DEFINE JUMP_(addr)    CALL $8C27 \\ .DW addr
#DEFINE JUMP_NZ(addr)  CALL $8C2A \\ .DW addr
#DEFINE JUMP_C(addr)   CALL $8C30 \\ .DW addr
#DEFINE JUMP_NC(addr)  CALL $8C36 \\ .DW addr
#DEFINE RCALL_(addr)   CALL $8CC8 \\ .DW addr
#DEFINE ROM_CALL(index) CALL ROM_ENTRY \\ .DB index
SHELL_CALL =$8C0F
ROM_ENTRY=$8C09
TX_CHARPUT = 0
D_ZT_STR .EQU 11
FIND_PIXEL\t.EQU\t$80
#DEFINE TEXT_MEM $80DF
VIDEO_MEM\tEQU\t0FC00h
'''


def image_with_marker(program, relocations, zshell, marker):
    """An image whose shell marker byte is replaced by `marker`."""
    data = bytearray(image85s.program_image(program, relocations, zshell))
    start = (data[55] | data[56] << 8) + 64
    data[start - 2] = marker
    # the file checksum covers the marker
    total = sum(data[55:-2]) & 0xFFFF
    data[-2:] = bytes((total & 0xFF, total >> 8))
    return bytes(data)


def header_without(name):
    return ''.join(ln + '\n' for ln in HEADER.read_text().splitlines() if not ln.startswith('#define ' + name + '('))


# Read with the other shell's layout, the program part has the wrong length.
USGARD_READING_OF_ZSHELL = (
    'FAIL bytes differ first at offset $0046 (the listing ends there); program part 1858 bytes, assembled 70\n'
    '  image     $003E: 41 22 42 5C 00 FF 06 00 [67] FD 1F\n'
    '  assembled $003E: 41 22 42 5C 00 FF 06 00\n')
ZSHELL_READING_OF_USGARD = (
    'FAIL bytes differ first at offset $0046 (the listing ends there); program part 78 bytes, assembled 70\n'
    '  image     $003E: 41 22 42 5C 00 FF 06 00 [07] 05 1D 09 12 FB FF 05\n'
    '  assembled $003E: 41 22 42 5C 00 FF 06 00\n'
    "FAIL prog.asm:8: & but no relocation entry $0007: '\\tLD\\tHL,&DATA_0'\n"
    "FAIL prog.asm:19: & but no relocation entry $0029: '\\tLD\\tA,&5'\n")

# name, listing, program, relocations, ZShell image, arguments, expected output, exit status
# (relocations are stored in ascending order, as the shells write them, unless
# given as ('stored as given', entries))
CASES = [
    ('every line form', FULL, FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     'OK prog.asm\n', 0),
    ('lower case and label addresses', LOWER, FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     'OK prog.asm\n', 0),
    ('the same program without relocation table', edit(edit(FULL, '&DATA_0', 'DATA_0'), '&5', '5'),
     FULL_PROGRAM, None, True, ['--zshell'],
     'OK prog.asm\n', 0),
    ('a ZShell image tells by its marker', edit(edit(FULL, '&DATA_0', 'DATA_0'), '&5', '5'),
     FULL_PROGRAM, None, True, [],
     'OK prog.asm\n', 0),
    ('a ZShell image read as a Usgard one', edit(edit(FULL, '&DATA_0', 'DATA_0'), '&5', '5'),
     FULL_PROGRAM, None, True, ['--usgard'],
     USGARD_READING_OF_ZSHELL, 1),
    ('a Usgard image read as a ZShell one', FULL, FULL_PROGRAM, FULL_RELOCATIONS, False, ['--zshell'],
     ZSHELL_READING_OF_USGARD, 1),
    ('a header in the shells\' own style', edit(FULL, '"fixture.h"', '"shell.h"'),
     FULL_PROGRAM, FULL_RELOCATIONS, False, ['--header', 'shell.h'],
     'OK prog.asm\n', 0),
    ('relocation mark missing', edit(FULL, '&DATA_0', 'DATA_0'), FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     "FAIL prog.asm:8: missing & (relocation entry $0007): '\\tLD\\tHL,DATA_0'\n", 1),
    ('relocation mark without entry', FULL, FULL_PROGRAM, [7, 12, 50, 68], False, [],
     "FAIL prog.asm:19: & but no relocation entry $0029: '\\tLD\\tA,&5'\n", 1),
    ('relocation mark in a shell macro',
     edit(FULL, '»CALL_(PROC_1)', '»CALL_(&PROC_1)'), FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     'FAIL prog.asm:9: relocation mark inside a shell macro\n', 1),
    ('a byte differs', edit(FULL, 'LD»(IX-2),255', 'LD»(IX-3),255'), FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     "FAIL bytes differ first at offset $003B (prog.asm:28: '\\tLD\\t(IX-3),255'); program part 70 bytes, assembled 70\n"
     "  image     $0033: 00 CD 0C 8C 34 12 DD 36 [FE] FF C9 41 22 42 5C 00\n"
     "  assembled $0033: 00 CD 0C 8C 34 12 DD 36 [FD] FF C9 41 22 42 5C 00\n", 1),
    ('the listing is short', edit(FULL, '.DB»6,0\n', ''), FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     'FAIL bytes differ first at offset $0044 (the listing ends there); program part 70 bytes, assembled 68\n'
     '  image     $003C: FF C9 41 22 42 5C 00 FF [06] 00\n'
     '  assembled $003C: FF C9 41 22 42 5C 00 FF\n', 1),
    ('a label address written wrong', edit(FULL, 'PROC_1:', 'PROC_1:»»»»; $003A'),
     FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     'FAIL prog.asm:27: label PROC_1 is written with $003A but assembles to $0039\n', 1),
    ('origins going back', BACKWARDS, bytes.fromhex('00 18 F2 01 18 0A 02'), None, True, ['--zshell'],
     'OK prog.asm\n', 0),
    ('an instruction past the end', OVERRUN, bytes.fromhex('00 3E 07 21 34'), None, True, ['--zshell'],
     'note overrun: the instruction of line 9 runs 1 byte(s) past the end of the program part\n'
     'FAIL the listing assembles to more bytes than the program part, so a rebuild would be longer '
     '(tolvane --infer ends the listing where the program does)\n', 1),
    ('past the end, with other bytes', edit(OVERRUN, '$9A34', '$1234'), bytes.fromhex('00 3E 07 21 34'), None,
     True, ['--zshell'],
     'FAIL prog.asm:9: the instruction runs past the end of the program part; its bytes there are 12,'
     ' the file holds 9a\n', 1),
    ('address break inside an instruction', HIDDEN, bytes.fromhex('00 21 05 00 3E 01 18 FC'), None, True,
     ['--zshell', '--map', '4000/0002'],
     'note hidden-origin: the address sequence breaks inside the instruction of line 8 (offset $0001);'
     ' origin $4002 added before line 10\nOK prog.asm\n', 0),
    ('the same without the map', HIDDEN, bytes.fromhex('00 21 05 00 3E 01 18 FC'), None, True, ['--zshell'],
     'FAIL prog.asm:9: label MAIN_0 is written with $4002 but assembles to $0004\n', 1),
    ('origin line missing', HIDDEN, bytes.fromhex('00 21 05 00 3E 01 18 FC'), None, True,
     ['--zshell', '--map', '4002/0004'],
     'FAIL prog.asm:10: assembled at $0004, but offset $0004 has the address $4002\n'
     'FAIL prog.asm:9: label MAIN_0 is written with $4002 but assembles to $0004\n', 1),
    ('origins that follow the map', BACKWARDS, bytes.fromhex('00 18 F2 01 18 0A 02'), None, True,
     ['--zshell', '--map', '0010/0000', '--map', '0004/0003', '--map', '0010/0006'],
     'OK prog.asm\n', 0),
    ('an origin at the wrong address', BACKWARDS, bytes.fromhex('00 18 F2 01 18 0A 02'), None, True,
     ['--zshell', '--map', '0010/0000', '--map', '0004/0003'],
     'FAIL prog.asm:19: assembled at $0010, but offset $0006 has the address $0007\n', 1),
    ('an origin where the addresses go on', edit(BACKWARDS, '.ORG $4', '.ORG $13'),
     bytes.fromhex('00 18 01 01 18 FB 02'), None, True, ['--zshell', '--map', '0010/0000', '--map', '0010/0006'],
     'FAIL prog.asm:10: origin line where the address sequence does not break (offset $0003)\n', 1),
    ('inner label across an address break', INNER, bytes.fromhex('00 21 01 80 01 34 12 C9'), None, True,
     ['--zshell', '--map', '8000/0005'],
     'note hidden-origin: the address sequence breaks inside the instruction of line 10 (offset $0004);'
     ' origin $8002 added before line 11\n'
     'note inner-label-across-break: line 8: MAIN_ins_0+2 names offset $0006 across an address break;'
     ' its address $8001 used instead\nOK prog.asm\n', 0),
    ('empty relocation table', SMALL, bytes.fromhex('00 C9'), [], False, [],
     'OK prog.asm\n', 0),
    ('the same image read without relocation table', SMALL, bytes.fromhex('00 C9'), [], False, ['--zshell'],
     'FAIL bytes differ first at offset $0002 (the listing ends there); program part 4 bytes, assembled 2\n'
     '  image     $0000: 00 C9 [00] 00\n'
     '  assembled $0000: 00 C9\n', 1),
    ('empty program', EMPTY, b'', None, True, ['--zshell'],
     'OK prog.asm\n', 0),
    ("' without backslash", edit(FULL, '\\\\\\\'",0', '\\\\\'",0'), FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     "FAIL prog.asm:5: ' without its backslash in a quoted run\n", 1),
    ('unknown escape', edit(FULL, '"A\\"B', '"A\\qB'), FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     'FAIL prog.asm:32: unknown escape in quoted run\n', 1),
    ('seventeen values on a line', edit(FULL, '.DB»6,0', '.DB»6,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0'),
     FULL_PROGRAM + bytes(15), FULL_RELOCATIONS, False, [],
     'FAIL prog.asm:33: 17 values on one value line (at most 16)\n', 1),
    ('sixteen values with a quoted run', edit(FULL, '.DB»6,0', '.DB»6,0,0,0,0,0,0,0,0,0,0,0,0,"AB\\\\"'),
     FULL_PROGRAM + bytes(11) + b'AB\\', FULL_RELOCATIONS, False, [],
     'OK prog.asm\n', 0),
    ('an instruction in the first column', edit(FULL, '»RET»\n', 'RET\n'), FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     'FAIL prog.asm:29: RET stands in the first column, where TASM reads a label; indent the instruction'
     ' (or write RET: for a label)\n', 1),
    ('no end directive', edit(FULL, '.END\n', ''), FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     'FAIL prog.asm: the listing has no end directive\n', 1),
    ('undefined name', edit(FULL, 'VIDEO_MEM+5', 'SCREEN+5'), FULL_PROGRAM, FULL_RELOCATIONS, False, [],
     'FAIL prog.asm:20: SCREEN is neither a label of the listing nor defined in fixture.h\n', 1),
    ('macro missing from the header', FULL, FULL_PROGRAM, FULL_RELOCATIONS, False, ['--header', 'other.h'],
     'FAIL prog.asm:9: CALL_ is not defined in other.h\n', 1),
    ('the header from the #include line, beside the listing', FULL, FULL_PROGRAM, FULL_RELOCATIONS, False,
     ['--from-include'], 'OK prog.asm\n', 0),
    ('the included header missing', edit(FULL, '"fixture.h"', '"none.h"'), FULL_PROGRAM, FULL_RELOCATIONS, False,
     ['--from-include'], 'FAIL prog.asm:1: cannot find the included file "none.h" (looked beside prog.asm and in the'
     ' current folder); name the header with --header\n', 1),
    ('TASM as people write it', text('''#include "fixture.h"
    .org 0
    .db "HI\\"\\\\\\'",0
main:   ld hl,&DATA_0       ; a label with its instruction
        CALL_(proc)
        rom_call(D_ZT_STR)
        ROM_CALL($0E)
        ROM_CALL(FIND_PIXEL)
        ld a,(ix) \t
        bit 5,(iy)
        jp (ix)
        add a,ixh
        sll (hl)
        .db $ED
        ld a,&5
        ld (VIDEO_MEM+5),a
loop    jr loop
        JUMP_NZ(loop+1)
        CALL_Z(1234h)
proc:
        ld (ix-2),255
        ret
DATA_0  .db "A\\"B\\\\",0,255
        .db 6,0
        .end
'''), FULL_PROGRAM, FULL_RELOCATIONS, False, [], 'OK prog.asm\n', 0),
    ('image missing', FULL, None, None, False, [],
     '', 2),
    ('the whole table from the marks', WHOLE, FULL_PROGRAM, WHOLE_RELOCATIONS, False, ['--whole-table'],
     'OK prog.asm\n', 0),
    ('marked words, numbers and inner labels on one line', WORDS, WORDS_PROGRAM, WHOLE_RELOCATIONS + [74], False,
     ['--whole-table'], 'OK prog.asm\n', 0),
    ('a data word without its mark', edit(WHOLE, '&MAIN', 'MAIN'), FULL_PROGRAM, WHOLE_RELOCATIONS, False,
     ['--whole-table'], "FAIL relocation entry $0044 has no & in the listing (prog.asm:33: '.DW\\tMAIN')\n", 1),
    ('an entry on a shell call word', WHOLE, FULL_PROGRAM, [7, 12, 41, 68], False, ['--whole-table'],
     "FAIL relocation entry $000C has no & in the listing (prog.asm:9: '\\tCALL_(PROC_1)')\n", 1),
    ('an entry behind the program part', WHOLE, FULL_PROGRAM, WHOLE_RELOCATIONS + [70], False, ['--whole-table'],
     'FAIL relocation entry $0046 has no & in the listing (behind the last line)\n', 1),
    ('a mark without its entry', WHOLE, FULL_PROGRAM, [7, 68], False, ['--whole-table'],
     "FAIL prog.asm:19: & on offset $0029, which the relocation table does not hold: '\\tLD\\tA,&5'\n", 1),
    ('an entry twice', WHOLE, FULL_PROGRAM, WHOLE_RELOCATIONS + [68], False, ['--whole-table'],
     'FAIL the relocation table holds the marked offsets, but not as 3 ascending entries: $0007 $0029 $0044 $0044\n',
     1),
    ('the entries out of order', WHOLE, FULL_PROGRAM, ('stored as given', [7, 68, 41]), False, ['--whole-table'],
     'FAIL the relocation table holds the marked offsets, but not as 3 ascending entries: $0007 $0044 $0029\n', 1),
    ('marks in a program without relocation table', WHOLE, FULL_PROGRAM, None, True, ['--zshell', '--whole-table'],
     "FAIL prog.asm:8: & on offset $0007, which the relocation table does not hold: '\\tLD\\tHL,&DATA_0'\n"
     "FAIL prog.asm:19: & on offset $0029, which the relocation table does not hold: '\\tLD\\tA,&5'\n"
     "FAIL prog.asm:33: & on offset $0044, which the relocation table does not hold: '.DW\\t&MAIN'\n", 1),
    ('data words only checked against the operands without the option', WHOLE, FULL_PROGRAM, FULL_RELOCATIONS,
     False, [], 'OK prog.asm\n', 0),
    ('address break inside a data word', text('#include "fixture.h"\n\n.ORG $0\n\n.DB»0\n\nMAIN:\n»RET»\n\n'
                                               'DATA_0:\n.DW»&MAIN\n.DB»7\n\n\n.END\n'),
     bytes.fromhex('00 C9 01 00 07'), [2], False, ['--whole-table', '--map', '4000/0003'],
     'note hidden-origin: the address sequence breaks inside the data words of line 11 (offset $0002);'
     ' origin $4001 added before line 12\nOK prog.asm\n', 0),
    ('a bad word', edit(WHOLE, '&MAIN', '&MAIN,'), FULL_PROGRAM, WHOLE_RELOCATIONS, False, ['--whole-table'],
     "FAIL prog.asm:33: bad word ''\n", 1),
]


def run_case(case, work):
    name, listing, program, relocations, zshell, args, expected, status = case
    (work / 'prog.asm').write_text(listing)
    if program is not None:
        in_order = isinstance(relocations, tuple)
        entries = relocations[1] if in_order else relocations
        (work / 'prog.85s').write_bytes(image85s.program_image(program, entries, zshell, in_order=in_order))
    (work / 'other.h').write_text(header_without('CALL_'))
    (work / 'shell.h').write_text(SHELL_STYLE_HEADER)
    (work / 'fixture.h').write_text(HEADER.read_text())
    if '--from-include' in args:
        args = [a for a in args if a != '--from-include']   # the header the #include line names, beside the listing
    elif '--header' not in args:
        args = args + ['--header', str(HEADER)]
    out = io.StringIO()
    cwd = os.getcwd()
    os.chdir(work)
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            try:
                got_status = roundtrip.main(['prog.asm', 'prog.85s'] + args)
            except SystemExit as e:
                got_status = e.code
    finally:
        os.chdir(cwd)
    got = out.getvalue()
    problems = []
    if got != expected:
        problems += ['  ' + ln.rstrip('\n') for ln in
                     difflib.unified_diff(expected.splitlines(True), got.splitlines(True), 'expected', 'got')]
    if got_status != status:
        problems.append('  exit status %r, expected %r' % (got_status, status))
    return problems


# Which shell an image belongs to, without --zshell or --usgard: the marker
# byte decides; with neither marker, the trailer.
DETECTION = [
    ('ZShell marker', image_with_marker(FULL_PROGRAM, None, True, 0xFD), True),
    ('Usgard marker', image_with_marker(FULL_PROGRAM, FULL_RELOCATIONS, False, 0xF8), False),
    ('Usgard marker on a ZShell layout', image_with_marker(FULL_PROGRAM, None, True, 0xF8), False),
    ('ZShell marker on a Usgard layout', image_with_marker(FULL_PROGRAM, FULL_RELOCATIONS, False, 0xFD), True),
    ('no marker, a relocation table that ends at D', image_with_marker(FULL_PROGRAM, FULL_RELOCATIONS, False, 0), False),
    ('no marker, an empty relocation table', image_with_marker(FULL_PROGRAM, [], False, 0), False),
    ('no marker, ZShell\'s checksum', image_with_marker(FULL_PROGRAM, None, True, 0), True),
    ('no marker, neither trailer fits', image_with_marker(FULL_PROGRAM, None, True, 0)[:-3] + b'\x55\x00\x00', False),
    ('too short for a header', b'**TI85**', False),
]


def check_detection():
    problems = []
    for name, image, zshell in DETECTION:
        got = image85s.detect_zshell(image)
        if got != zshell:
            problems.append('FAIL detect %s: %s, expected %s' % (name, 'ZShell' if got else 'Usgard',
                                                                 'ZShell' if zshell else 'Usgard'))
    return problems


def main():
    passed, failed = run_cases(CASES, run_case, 'roundtrip-test-', '-v' in sys.argv[1:])
    problems = check_detection()
    for problem in problems:
        print(problem)
    failed += len(problems)
    passed += len(DETECTION) - len(problems)
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
