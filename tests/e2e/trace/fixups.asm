; fixups.asm - a fixture of the trace tests: offsets that a run-time loop
; turns into addresses (an Usgard program)
;
; A table of records, each a screen row and the offset of the line of text
; to show there, is copied to RAM; a loop adds the base to the word of each
; copy, and a second loop shows each line at its row. The copy is made
; from the byte behind them down (LDDR). The offsets are
; written as a label minus `start`, so they carry no relocation entry: the
; program adds the base itself, to copies in RAM that the analysis does not
; follow. The routine that shows a line is called through a CALL whose
; target the program writes before it runs, a byte at a time (a word store
; over a CALL's operand the analysis follows; two byte stores it does not).
;
; Built by tests/e2e/trace_evidence.py with
;     python3 tools/build85s.py fixups.asm fixups.85s
; fixups.trace beside it is the trace of
;     tolvane-run fixups.85s --trace=fixups.trace
; it runs straight through, and needs no key.

ROM_CALL: equ $8C09
CLEARLCD: equ 8
D_ZT_STR: equ 11
CURSOR_ROW: equ $800C
CURSOR_COL: equ $800D
PROGRAM_ADDR: equ $8C3C
COPY: equ $8D00			; the records' copy in RAM
COUNT: equ 3			; records of three bytes

start:
	defm "Fixups"
	defb 0

main:
	call ROM_CALL
	defb CLEARLCD
	ld hl,records + 3 * COUNT	; the records to RAM, from the byte
	ld de,COPY + 3 * COUNT		; behind them down
	ld bc,3 * COUNT + 1
	lddr
	ld ix,COPY		; each copy's offset made an address
	ld b,COUNT
	ld de,3
fix:
	ld l,(ix+1)
	ld h,(ix+2)
	push de
	ld de,(PROGRAM_ADDR)
	add hl,de
	pop de
	ld (ix+1),l
	ld (ix+2),h
	add ix,de
	djnz fix
	ld hl,show_line		; the call below goes to show_line,
	ld a,l			; its target written a byte at a time
	ld (patch + 1),a
	ld a,h
	ld (patch + 2),a
	ld ix,COPY
	ld b,COUNT
lines:
	push bc
patch:
	call 0
	ld de,3
	add ix,de
	pop bc
	djnz lines
	ret

; show_line: the line of the record at IX, at its row
show_line:
	ld a,(ix+0)
	ld (CURSOR_ROW),a
	xor a
	ld (CURSOR_COL),a
	ld l,(ix+1)
	ld h,(ix+2)
	call ROM_CALL
	defb D_ZT_STR
	ret

records:
	defb 1
	defw title - start
	defb 3
	defw first - start
	defb 4
	defw second - start
title:
	defm "Fixed up at run time"
	defb 0
first:
	defm "first line"
	defb 0
second:
	defm "second line"
	defb 0
