; zsdraw.asm - Tolvane example: a ZShell program that reaches its data
; through the program's address
;
; Prints a title, copies a pattern onto the display, prints a score and
; says goodbye. A ZShell program does not know where it runs: it finds
; each piece of its data by adding the piece's offset in the program to
; the program's address, which the shell keeps at PROGRAM_ADDR. The
; offsets are loaded before or after the address, and added through HL,
; BC, DE and IX. The other word operands are plain numbers: 0, a byte
; count, a cursor position and a delay count.
;
; Source for Debian's z80asm. Build it with
;     python3 tools/build85s.py --zshell examples/zsdraw.asm examples/zsdraw.85s
; and disassemble it with
;     tolvane examples/zsdraw.85s -n -tdata/TASM80.TAB -hdata/USGARD.H --infer

; shell calling forms: a call into the shell followed by an inline word
; (the target, an offset into the program) or byte (the ROM call number)
CALL_: equ $8C0F
ROM_CALL: equ $8C09

; ROM call numbers
CLEARLCD: equ 8
D_HL_DECI: equ 9
D_ZT_STR: equ 11

; calculator addresses
CURSOR_ROW: equ $800C
PROGRAM_ADDR: equ $8C3C
VIDEO_MEM: equ $FC00

	defm "ZShell drawing"
	defb 0

main:
	call ROM_CALL
	defb CLEARLCD
	ld hl,0
	ld (CURSOR_ROW),hl	; row 0, column 0
	ld hl,(PROGRAM_ADDR)	; the title: the address first, then the offset
	ld de,title
	add hl,de
	call ROM_CALL
	defb D_ZT_STR

	ld bc,pattern		; the pattern: the offset first, in BC
	ld hl,(PROGRAM_ADDR)
	add hl,bc
	ld de,VIDEO_MEM+32	; the display's third pixel row
	ld bc,16		; 16 bytes: one pixel row
	ldir

	ld ix,(PROGRAM_ADDR)	; the score record, through IX
	ld de,score
	add ix,de
	ld l,(ix+0)
	ld h,(ix+1)
	ld de,$0403		; row 3, column 4
	ld (CURSOR_ROW),de
	call ROM_CALL
	defb D_HL_DECI

	call CALL_
	defw pause
	ld hl,goodbye		; the offset in HL, the address in DE
	ld de,(PROGRAM_ADDR)
	add hl,de
	call ROM_CALL
	defb D_ZT_STR
	ret

; pause: count BC down from 5000
pause:
	ld bc,5000
pause_loop:
	dec bc
	ld a,b
	or c
	jr nz,pause_loop
	ret

title:
	defm "Drawing test"
	defb 0
pattern:
	defb $FF, $81, $BD, $A5, $A5, $BD, $81, $FF
	defb $FF, $81, $BD, $A5, $A5, $BD, $81, $FF
score:
	defw 1234
goodbye:
	defm "Goodbye"
	defb 0
