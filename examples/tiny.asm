; tiny.asm - Tolvane example: the smallest kind of Usgard program
;
; Clears the screen and prints a row of stars. It uses only relative jumps
; and ROM calls, so no word in it holds an address inside the program and
; its relocation table has no entries: the file ends with a pad byte and
; an entry count of 0.
;
; Source for Debian's z80asm. Build it with
;     python3 tools/build85s.py examples/tiny.asm examples/tiny.85s
; and disassemble it with
;     tolvane examples/tiny.85s -tdata/TASM80.TAB -hdata/USGARD.H

ROM_CALL: equ $8C09		; followed by the ROM call number byte
TX_CHARPUT: equ 0
CLEARLCD: equ 8

	defm "Tiny"
	defb 0

	call ROM_CALL
	defb CLEARLCD
	ld b,21			; one text row
stars:
	ld a,'*'
	call ROM_CALL
	defb TX_CHARPUT
	djnz stars
	ret
