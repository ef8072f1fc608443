#!/usr/bin/env python3
"""The ground truth that tools/measure.py takes from a source, on a small one.

    measure_test.py

Code is the instruction lines and the inline word or byte of the shell
forms; addresses are the words that hold program labels, never numbers or
equates, and the offsets written as a label minus the first byte's label. Needs z80asm. Prints "N passed, M failed".
"""
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE.parent.parent / 'tools'))
from tolvanekit import measure  # noqa: E402

SOURCE = '''CALL_: equ $8C0F
ROM_CALL: equ $8C09
SCREEN: equ $FC00
	defm "Test"		; 0
	defb 0			; 4
main:	call CALL_		; 5
	defw sub		; 8: offset of a shell form, an address
	call ROM_CALL		; 10
	defb 8			; 13: ROM call number
	ld hl,table		; 14: address at 15
	ld bc,16		; 17: a number
	ld de,SCREEN		; 20: an equate
	ret			; 23
	defs 2			; 24: space between code
sub:	ret			; 26
table:	defw sub, 7		; 27: an address, then a number
	defb 1, 2, 3		; 31
'''
CODE = set(range(5, 24)) | {26}
ADDRESSES = {8, 15, 27}

# Offsets written as a label minus the first byte's label are addresses
# too; a number beside them is not.
OFFSETS = '''start:
	defm "T"		; 0
	defb 0			; 1
main:	ld de,sub - start	; 2: an offset at 3
	ret			; 5
sub:	ret			; 6
	defw sub - start, 6	; 7: an offset, then a number
'''
OFFSET_ADDRESSES = {3, 7}


def main():
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        src = Path(tmp) / 'src.asm'
        src.write_text(SOURCE)
        truth = measure.ground_truth(str(src), Path(tmp))
        src.write_text(OFFSETS)
        offsets = measure.ground_truth(str(src), Path(tmp))
    for what, got, want in (('program size', len(truth.program), 34),
                            ('code bytes', sorted(truth.code), sorted(CODE)),
                            ('addresses', sorted(truth.addresses), sorted(ADDRESSES)),
                            ('offsets', sorted(offsets.addresses), sorted(OFFSET_ADDRESSES))):
        if got == want:
            passed += 1
        else:
            failed += 1
            print('FAIL %s: got %r, want %r' % (what, got, want))
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
