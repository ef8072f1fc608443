; zsdemo.asm - Tolvane example: a small ZShell program (no relocation table)
;
; Draws a bar across the top of the display, then prints a greeting and
; the number of times it has been run. The program is assembled at origin
; 0: the shell's calls take offsets into the program, and data is found by
; adding an offset to the address of the program, which the shell keeps at
; PROGRAM_ADDR.
;
; Source for Debian's z80asm. Build it with
;     python3 tools/build85s.py --zshell --no-checksum examples/zsdemo.asm examples/zsdemo.85s
; (--no-checksum writes 00 where ZShell's one-byte checksum goes: so the
; program's last bytes still read as an empty relocation table, and the
; tests can show what a ZShell program read without -n looks like)
; and disassemble it with
;     tolvane examples/zsdemo.85s -n -tdata/TASM80.TAB -hdata/USGARD.H
; With -n every word operand that is no calculator address from the header
; is taken to be an address in the program and gets a label.

; shell calling forms: a call into the shell followed by an inline word
; (the target) or byte (the ROM call number)
CALL_: equ $8C0F
JUMP_NC: equ $8C36
ROM_CALL: equ $8C09

; ROM call numbers
CLEARLCD: equ 8
D_HL_DECI: equ 9
D_ZT_STR: equ 11

; calculator addresses
CURSOR_ROW: equ $800C
PROGRAM_ADDR: equ $8C3C
VIDEO_MEM: equ $FC00

	defm "ZShell demo"
	defb 0

main:
	call ROM_CALL
	defb CLEARLCD
	ld hl,VIDEO_MEM		; a bar of 16 bytes across the top row
	ld b,16
bar:
	ld (hl),$FF
	inc hl
	djnz bar

	ld hl,CURSOR_ROW	; row 2, column 0
	ld (hl),2
	inc hl
	ld (hl),0
	ld de,greeting
	call CALL_
	defw print

	ld de,counter		; count the runs: the counter is part of
	call CALL_		; the program's string, so it is kept
	defw locate
	inc (hl)
	ld a,(hl)
	cp 100
	call JUMP_NC
	defw too_many
	ld l,a
	ld h,0
	call ROM_CALL
	defb D_HL_DECI
	ret
too_many:
	ld de,enough
	call CALL_
	defw print
	ret

; locate: HL := the address of offset DE of the program
locate:
	ld hl,(PROGRAM_ADDR)
	add hl,de
	ret

; print: show the zero-terminated string at offset DE of the program
print:
	call CALL_
	defw locate
	call ROM_CALL
	defb D_ZT_STR
	ret

greeting:
	defm "Hello, ZShell! Runs:"
	defb 0
enough:
	defm "That's enough."
	defb 0
counter:
	defb 0
