#!/usr/bin/env python3
"""The TASM translator on the lines people write: each case is a few lines
put between an #include of the fixture header and the end directive, and
must assemble to the bytes given (followed by the warnings, a line each),
or fail with the message given (which names the file and line). Needs z80asm.

    test_tasm.py [-v]

Prints one line per failing case and "N passed, M failed".
"""

import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent.parent / 'tools'))

from tolvanekit import roundtrip  # noqa: E402
from casetable import run_cases  # noqa: E402

HEADER = HERE / 'fixture.h'

# name, the lines (line 3 on), the bytes (hex) or the error message
CASES = [
    # the lines people write that the tool's own layout never has
    ('instruction behind a tab', ['\tNOP'], '00'),
    ('instruction behind blanks', ['    NOP'], '00'),
    ('operands behind a blank', ['\tLD A,5'], '3e 05'),
    ('a directive in the first column', ['.db 1'], '01'),
    ('a label with its instruction', ['mylabel: NOP', '\tJR mylabel'], '00 18 fd'),
    ('a label with a comment', ['mylabel:\t; comment', '\tdjnz mylabel'], '10 fe'),
    ('a directive behind a tab', ['\t.DB\t1'], '01'),
    ('a label without colon in the first column', ['loop\tdec a', '\tjr nz,loop'], '3d 20 fd'),
    ('an indented label', ['\tnop', '  here:  ld b,here'], '00 06 01'),
    ('free case', ['\tLd   a , ( Hl )', '\tEX AF,af\'', '\tJp (iX)'], '7e 08 dd e9'),
    ('comments anywhere', ['\tld a,\';\'   ; a semicolon', '\t.db ";",0 ;two'], '3e 3b 3b 00'),
    # the directives
    ('.byte, .word, .text', ['.byte 1,2', '.word $1234,$', '.text "Hi"'], '01 02 34 12 02 00 48 69'),
    ('.block', ['.db 1', '.block 3', '.db 2'], '01 00 00 00 02'),
    ('.fill', ['.fill 3,$AA'], 'aa aa aa'),
    ('.equ, = and equ', ['N1 .equ 5', 'N2 = N1+1', 'N3: equ 7', '\tld a,N1', '\tld b,N2', '\tld c,N3'],
     '3e 05 06 06 0e 07'),
    ('.org changes the address only', ['.org $8000', 'start: ld hl,start'], '21 00 80'),
    ('passed-over directives', ['.list', '.nolist', '.title "x"', '\tnop'], '00'),
    ('#define', ['#define COUNT 3', '#define LOAD ld b,', '\tLOAD COUNT'], '06 03'),
    ('#ifdef', ['#define BIG', '#ifdef BIG', '\tld a,1', '#else', '\tld a,2', '#endif', '#ifndef BIG', '\tnop',
                '#endif'], '3e 01'),
    ('an equate of the header', ['\tld hl,VIDEO_MEM+1'], '21 01 fc'),
    ('shell macros in any spacing', ['\tCALL_( there )', 'there:\tROM_CALL(D_ZT_STR)'], 'cd 0f 8c 05 00 cd 09 8c 0b'),
    ('the relocation mark', ['\tnop', 'x: ld hl,&x', '\tld (&x),a', '.dw &x,x'], '00 21 01 00 32 01 00 01 00 01 00'),
    # expressions
    # TASM 3.x as real programs write it
    ('more than 16 values, a comma at the end', ['.db 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,', '.dw 1,2,'],
     '01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 01 00 02 00'),
    ("'X without its closing quote", ["\tld a,'A", "\tcp 'z ; the last letter", "\t.db 'a,'b"],
     '3e 41 fe 7a 61 62'),
    ('\\ between statements', ['\trlca \\ rlca', 'x: nop \\ jr x', '\tld a,\';\' \\ nop'],
     '07 07 00 18 fd 3e 3b 00'),
    ('\\ inside a #define', ['#define TWICE rlca \\ rlca', '\tTWICE'], '07 07'),
    ('#define with parameters', ['#define LDXY(x,y) ld b,x \\ ld c,y', '\tLDXY(1, (2+3)*2)', '\tLDXY(-1,\',\')'],
     '06 01 0e 0a 06 ff 0e 2c'),
    ('#defcont', ['#define THRICE(r) inc r', '#defcont \\ inc r', '#defcont \\ inc r', '\tTHRICE(b)'],
     '04 04 04'),
    ('#if and #elif with comparisons', ['N = 3', '#define V 2', '#if N == 1', '.db 1', '#elif N > 2 && V != 3',
                                       '.db 2', '#if 0', '#elif 1', '.db 9', '#endif', '#else', '.db 3', '#endif',
                                       '#if defined(V) && !defined(W)', '.db 5', '#endif', '#ifdef V', '.db 6',
                                       '#endif'],
     '02 09 05 06'),
    ('#include of code, assembled in place', ['\tnop', '#include "code.h"', '.include "code.h"', '\tnop'],
     '00 3e 01 3e 01 00'),
    ('symbols named like registers and conditions', ['c = 5', 'm = $1234', 'z .equ 7', '\tld a,c', '\tld hl,c',
                                                      '\tcall m', '\tcall m,m', '\tjp z,z', '\tld a,(m)',
                                                      '.db c,z+1', '\tret m', '\tjr c,$'],
     '79 21 05 00 cd 34 12 fc 34 12 ca 07 00 3a 34 12 05 08 f8 38 fe'),
    ('names that z80asm reads as registers or conditions', ['M_X = 2', 'C_ = 3', 'P_ = 4', 'PE_ = 5', 'NC_ = 6',
                                                             'A_B = 7', '\tcall M_X', '\tjp C_', '\tjp P_',
                                                             '\tcall PE_', '\tld hl,NC_', '\tld a,A_B',
                                                             '\tROM_CALL(M_X)'],
     'cd 02 00 c3 03 00 c3 04 00 cd 05 00 21 06 00 3e 07 cd 09 8c 02'),
    ('a message gives the renamed name back', ['\tjr M_far', 'M_far = $1000'],
     'prog.asm:3: error: relative jump out of range (4094) (jr M_far)'),
    ('an instruction word in the first column is a label', ['ret', '\tjp ret'],
     'c3 00 00\nprog.asm:3: ret stands in the first column, where TASM reads a label; indent it for the'
     ' instruction'),
    ('a byte too large: TASM truncates it and warns', ['\tnop', '\tld a,300'],
     '00 3e 2c\nprog.asm:4: byte value 300 (0x12c) truncated (ld a,300)'),
    ('.module and local labels', ['.module one', '_x: nop', '\tjr _x', '.module two', '_x: nop', '\tjr _x',
                                  '.module noname', 'y: jr y'],
     '00 18 fd 00 18 fd 18 fe'),
    ('names in another case, as TASM -i reads them', ['Here: nop', '\tjr here', '\tld hl,video_mem'],
     '00 18 fd 21 00 fc\nprog.asm:4: here stands for Here (TASM -i: names in any case)\nprog.asm:5: video_mem'
     ' stands for VIDEO_MEM (TASM -i: names in any case)'),
    ('equates of names defined below them', ['X = L+1', '\tld hl,X', 'L: nop', 'Y = Z2', 'Z2 = 7', '\tld a,Y'],
     '21 04 00 00 3e 07'),
    ('numbers', ['.db $1F,1Fh,0x1F,%00011111,11111b,@37,31,\'A\''], '1f 1f 1f 1f 1f 1f 1f 41'),
    ('left to right, as TASM', ['.db 1+2*3', '.db 2*(1+3)', '.db 20/3-1', '.db -1'], '09 08 05 ff'),
    ('$ and * are the line\'s address', ['\tnop', 'here: jr $', '\tld hl,*+1'], '00 18 fe 21 04 00'),
    ('bit operators', ['.db $F0&$3C|1, 1<<4, $F0>>4, $FF^$0F, ~0&$7F, 7%4'], '31 10 0f f0 7f 03'),
    # every operator at its place, left to right (C's precedence would give the second value)
    ('% before +: (1+7)%4, not 1+3', ['.db 1+7%4'], '00'),
    ('* after +: (2+3)*4, not 14', ['.db 2+3*4'], '14'),
    ('/ after -: (9-4)/2, not 7', ['.db 9-4/2'], '02'),
    ('& after |: ($F0|$0F)&$3C, not $FC', ['.db $F0|$0F&$3C'], '3c'),
    ('+ after ^: (2^3)+1, not 6', ['.db 2^3+1'], '02'),
    ('+ after <<: (1<<4)+1, not 32', ['.db 1<<4+1'], '11'),
    ('- after -: (10-2)-3, not 11', ['.db 10-2-3'], '05'),
    ('* after %: (7%4)*3, not 7%12', ['.db 7%4*3'], '09'),
    ('% after *: (2*7)%4', ['.db 2*7%4'], '02'),
    # the extremes of the number forms
    ('words at their extremes', ['.dw $FFFF,0,-1,65535,$0000'], 'ff ff 00 00 ff ff ff ff 00 00'),
    ('bytes at their extremes', ['.db -1,255,-128,0'], 'ff ff 80 00'),
    ('a word one past the largest', ['.dw 65536'], 'prog.asm:3: word 65536 does not fit in 16 bits'),
    # a value cut to its 8 or 16 bits builds as TASM builds it, and is warned about
    ('an operand one past the largest word', ['\tld hl,65536'],
     '21 00 00\nprog.asm:3: word value 65536 (0x10000) truncated (ld hl,65536)'),
    ('a byte one past the largest', ['.db 256'], '00\nprog.asm:3: byte value 256 (0x100) truncated (.db 256)'),
    ('a byte one under the smallest', ['.db -129'],
     '7f\nprog.asm:3: byte value -129 (0xffffff7f) truncated (.db -129)'),
    # the words the translator works out itself: an origin, a count
    ('an origin at the largest word', ['.org $FFFF', '\tnop', '.org -32768', '\tnop'], '00 00'),
    ('an origin one past the largest word', ['.org $FFFF+1', 'x: .dw x'],
     '00 00\nprog.asm:3: word value 65536 (0x10000) truncated (.org $FFFF+1)'),
    ('an origin one under the smallest word', ['.org -32769', 'x: .dw x'],
     'ff 7f\nprog.asm:3: word value -32769 (0xffff7fff) truncated (.org -32769)'),
    ('a count at the largest word, worked out', ['.block 65535-65534', '.fill 2*1,1'], '00 01 01'),
    ('a count one past the largest word, worked out', ['.block 65536+1', '.fill 65536+1,7'],
     '00 07\nprog.asm:3: word value 65537 (0x10001) truncated (.block 65536+1)\n'
     'prog.asm:4: word value 65537 (0x10001) truncated (.fill 65536+1,7)'),
    # a #define name never replaces the digits of a number
    ('a #define named like hexadecimal digits', ['#define BEEF 1', '\tld hl,$BEEF', '.db BEEF', '.dw 0BEEFh',
                                                 '.dw BEEF'], '21 ef be 01 ef be 01 00'),
    # conditionals inside conditionals
    ('an inner #else in a skipped block stays skipped',
     ['#ifdef NOPE', '#ifdef NOPE2', '\tld a,1', '#else', '\tld a,2', '#endif', '\tld a,3', '#else', '\tld a,4',
      '#endif'], '3e 04'),
    ('an inner block taken and skipped in a taken one',
     ['#define A', '#ifdef A', '#ifndef A', '\tld a,1', '#else', '\tld a,2', '#endif', '#else', '\tld a,3',
      '#endif'], '3e 02'),
    ('an inner #endif ends the inner block only', ['#ifndef NOPE', '#ifdef NOPE', '\tld a,1', '#endif', '\tld a,2',
                                                   '#endif'], '3e 02'),
    # an -l listing names its header in lower case: found in the listing's folder, not the current one
    ('an include in other case, beside the listing', ['#include "FIXTURE.H"', '\tld hl,VIDEO_MEM'], '21 00 fc'),
    ('index displacements', ['\tld a,(ix+2*3)', '\tld (iy-1),b', '\tbit 0,(ix)', '\tld a,(ix-1+2)'],
     'dd 7e 06 fd 70 ff dd cb 00 46 dd 7e 01'),
    # what it does not take, and errors at the user's line
    ('a macro of the header in the first column', ['ROM_CALL(D_ZT_STR)'],
     'prog.asm:3: ROM_CALL stands in the first column, where TASM reads a label; indent the instruction'
     ' (or write ROM_CALL: for a label)'),
    ('an unknown mnemonic', ['\tMOV A,B'], 'prog.asm:3: MOV is not an instruction, a directive or a macro of fixture.h'),
    ('an unknown directive', ['\t.chk 0'], 'prog.asm:3: the directive .chk is not taken by the reassembler'),
    ('a comparison outside #if', ['.db 1==1'],
     'prog.asm:3: the operator == is not taken (+ - * / % << >> & | ^ ~ and parentheses are)'),
    ('#if without #endif', ['#if 1'], 'prog.asm:4: #if, #ifdef or #ifndef without its #endif'),
    ('an unknown preprocessor line', ['#pragma x'], 'prog.asm:3: #pragma is not taken by the reassembler (it takes'
     ' #define, #defcont, #undef, #if, #ifdef, #ifndef, #elif, #else, #endif and #include)'),
    ('a macro called with too few arguments', ['#define LDXY(x,y) ld b,x \\ ld c,y', '\tLDXY(1)'],
     'prog.asm:4: LDXY takes 2 arguments, here 1'),
    ('a #define that grows without end', ['#define A A+A+A+A', '.dw A'],
     'prog.asm:4: #define texts make this line longer than 4096 characters'),
    ('a #define that stands for itself', ['#define A (A)', '.dw A'],
     'prog.asm:4: #define texts that stand for each other without end'),
    ('a division by zero', ['\tld a,1/0'], 'prog.asm:3: division by zero'),
    ('a remainder of a division by zero', ['\tld a,1%0'], 'prog.asm:3: remainder of a division by zero'),
    ('a division by an expression of value zero', ['N = 2', '\tld a,5/(N-2)'], 'prog.asm:4: division by zero'),
    ('a non-ASCII letter in an operand', ['\tld a,\xe9'], "prog.asm:3: unexpected character '\\xe9'"),
    ('a non-ASCII digit in an operand', ['\tld a,\xb2'], "prog.asm:3: unexpected character '\\xb2'"),
    ('a number of 5000 digits', ['\tld a,' + '9' * 5000], "prog.asm:3: a number of 5000 digits: TASM's values"
     ' have 16 bits'),
    ('a hexadecimal number of 5000 digits', ['\tld a,$' + 'F' * 5000], "prog.asm:3: a number of 5000 digits:"
     " TASM's values have 16 bits"),
    ('500 nested parentheses', ['\tld a,' + '(' * 500 + '1' + ')' * 500],
     'prog.asm:3: an expression nested more than 200 deep'),
    ('1000 signs', ['.db ' + '-' * 1000 + '1'], 'prog.asm:3: an expression nested more than 200 deep'),
    ('an #include nested without end', ['#include "self.h"'], 'self.h:1: #include nested more than 16 deep'),
    ('an error of the assembler', ['\tnop', '\tld (hl),(hl)'],
     'prog.asm:4: error: unable to resolve reference: (HL) (ld (hl),(hl))'),
    ('a register in an indirection', ['\tld a,(de+1)'], 'prog.asm:3: the register de cannot stand in an expression'),
    ('an index displacement past 127', ['N = 100', '\tld a,(ix+127)', '\tld (iy-128),b', '\tld a,(ix+N+28)'],
     'prog.asm:6: the index displacement 128 lies outside -128 to 127 (ld a,(ix+N+28))'),
    ('a program over 64 KB', ['.block 65535', '\tnop'],
     'the program assembles to 65536 bytes, more than the 65535 a program part holds'),
    ('an unknown name', ['\tld hl,nowhere'],
     'prog.asm:3: nowhere is neither a label of the listing nor defined in fixture.h'),
    ('a label twice', ['x: nop', 'x: nop'], 'prog.asm:4: x is defined twice (first at line 3)'),
    ('a label named like a header symbol', ['\tld hl,VIDEO_MEM', 'VIDEO_MEM: nop'],
     'prog.asm:4: the label VIDEO_MEM is also a symbol of fixture.h, so its uses would mean the label; rename the'
     ' label'),
    ('equates of header symbols: the same value, then another', ['VIDEO_MEM = $FC00', 'TEXT_MEM .equ $80DF+1'],
     'prog.asm:4: TEXT_MEM is also a symbol of fixture.h, of another value, so its uses would change; rename it'),
    ('a missing include', ['#include "none.h"'],
     'prog.asm:3: cannot find the included file "none.h" (looked beside prog.asm and in the current folder);'
     ' name the header with --header'),
    ('a relocation mark on a byte', ['.db &5'], 'prog.asm:3: relocation mark on a byte: only words are relocated'),
    ('a quoted run without its end', ['.db "ab'], 'prog.asm:3: unterminated quoted run'),
    ('a relocation mark inside an expression', ['x: nop', '\tld hl,1+&x'],
     'prog.asm:4: relocation mark not in front of an operand'),
    ('a register in an expression', ['\tld a,b+1'], 'prog.asm:3: the register b cannot stand in an expression'),
]


def run_case(case, work):
    name, lines, expected = case
    text = '#include "fixture.h"\n.org 0\n' + ''.join(line + '\n' for line in lines) + '.end\n'
    (work / 'code.h').write_text('#ifndef CODE_H\n#define CODE_H\nX = 1\n#endif\n\tld a,X\n')
    (work / 'self.h').write_text('#include "self.h"\n\tnop\n')
    (work / 'fixture.h').write_text(HEADER.read_text())
    try:
        source = roundtrip.translate(text.encode('latin-1').decode('latin-1'), 'prog.asm', work, strict=False)
        blob, _ = roundtrip.assemble_source(source, work, warn=True)
        got = '\n'.join([blob.hex(' ')] + source.warnings)
    except roundtrip.Failure as e:
        got = str(e)
    return [] if got == expected else ['  got      %s\n  expected %s' % (got, expected)]


def main():
    passed, failed = run_cases(CASES, run_case, 'tasm-test-', '-v' in sys.argv[1:])
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
