; demo.asm - Tolvane example: a small Usgard program with a relocation table
;
; Shows a title and three items on the text screen. Each item is drawn by
; a handler picked from a jump table of words (JP (HL)); then a settings
; record is tested through IX and a countdown is printed.
;
; Source for Debian's z80asm. Build it with
;     python3 tools/build85s.py examples/demo.asm examples/demo.85s
; which assembles it at two origins and writes every word that holds an
; address inside the program into the relocation table (instruction
; operands and the jump table's words). The target words of the shell
; calls are offsets that the shell's vectors add the program's address to
; themselves, so they are never relocated.
; Disassemble it with
;     tolvane examples/demo.85s -tdata/TASM80.TAB -hdata/USGARD.H
; The item handlers are reached only through the jump table, so they show
; as data until they are declared as code with -c (their offsets are the
; words of the jump table; build85s.py --list prints them).

; ---- shell calling forms: a call into the shell followed by an inline
; word (the target) or byte (the ROM call number). Written as plain
; "call" + "defw"/"defb" pairs; z80asm's macros match names by prefix,
; which the CALL_/CALL_Z family of names does not survive.
CALL_Z: equ $8C0C
CALL_: equ $8C0F
CALL_NC: equ $8C1E
JUMP_: equ $8C27
JUMP_NZ: equ $8C2A
ROM_CALL: equ $8C09

; ROM call numbers
TX_CHARPUT: equ 0
CLEARLCD: equ 8
D_ZT_STR: equ 11
; calculator addresses
CURSOR_ROW: equ $800C

; ---- program: the description text comes first, the entry point follows
; its terminating zero byte
	defm "Tolvane demo"
	defb 0

main:
	call ROM_CALL
	defb CLEARLCD
	ld hl,0
	ld (CURSOR_ROW),hl	; row 0, column 0
	ld hl,title
	call ROM_CALL
	defb D_ZT_STR
	call CALL_
	defw newline
	ld b,3			; three items
	ld c,0
items:
	push bc
	ld a,c
	call dispatch
	call CALL_
	defw newline
	pop bc
	inc c
	djnz items

	ld ix,settings
	ld a,(ix+1)		; item count
	or a
	call CALL_Z		; no items at all
	defw nothing
	bit 2,(ix+0)		; bit 2: show the countdown
	call JUMP_NZ
	defw countdown_on
	ld hl,quiet
	call ROM_CALL
	defb D_ZT_STR
	call JUMP_
	defw finish
countdown_on:
	call countdown
finish:
	call ROM_CALL		; a ROM call that has no name in the header
	defb 20
	ld a,(ix+2)
	cp 200
	call CALL_NC		; limit of 200 or above
	defw nothing
	ret

; newline: move the text cursor to the start of the next row
newline:
	ld hl,CURSOR_ROW
	inc (hl)
	inc hl
	ld (hl),0
	ret

; nothing: say that there is nothing to show
nothing:
	ld hl,empty
	call ROM_CALL
	defb D_ZT_STR
	ret

; countdown: print the digits 5 down to 1, with a pause after each
countdown:
	ld b,5
countdown_loop:
	ld a,b
	add a,'0'
	call ROM_CALL
	defb TX_CHARPUT
	ld de,$2000
countdown_wait:
	dec de
	ld a,d
	or e
	jr nz,countdown_wait
	djnz countdown_loop
	ret

; dispatch: run the handler of item A through the jump table
dispatch:
	add a,a
	ld e,a
	ld d,0
	ld hl,handlers
	add hl,de
	ld a,(hl)
	inc hl
	ld h,(hl)
	ld l,a
	jp (hl)

; the item handlers, reached only through the jump table
show_first:
	ld hl,item_first
	call ROM_CALL
	defb D_ZT_STR
	ret
show_second:
	ld hl,item_second
	call ROM_CALL
	defb D_ZT_STR
	ret
show_squares:
	ld hl,squares
	ld b,4
squares_loop:
	ld a,(hl)
	add a,'0'
	call ROM_CALL
	defb TX_CHARPUT
	inc hl
	djnz squares_loop
	ret

; ---- data
handlers:
	defw show_first, show_second, show_squares
settings:
	defb %00000100, 3, 150	; flags, item count, limit
squares:
	defb 0, 1, 4, 9
title:
	defm "TOLVANE DEMO"
	defb 0
item_first:
	defm "It's the first item"
	defb 0
item_second:
	defm "Second: \"quoted\""
	defb 0
quiet:
	defm "Quiet mode"
	defb 0
empty:
	defm "Nothing to show"
	defb 0
