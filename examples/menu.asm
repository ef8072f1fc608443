; menu.asm - Tolvane example: a Usgard menu with a table of string pointers
;
; Prints the entries of a menu from a table of pointers to their strings,
; then runs the action of the entry chosen last time: its address comes
; from a second table of words, and the program pushes it and returns to
; it. Both tables are words that the shell relocates; only the second one
; holds code addresses, and the strings are never code.
;
; Source for Debian's z80asm. Build it with
;     python3 tools/build85s.py examples/menu.asm examples/menu.85s
; and disassemble it with
;     tolvane examples/menu.85s -tdata/TASM80.TAB -hdata/USGARD.H --infer

; shell calling forms: a call into the shell followed by an inline word
; (the target, an offset the shell adds the program's address to) or byte
; (the ROM call number)
CALL_: equ $8C0F
ROM_CALL: equ $8C09

; ROM call numbers
CLEARLCD: equ 8
D_ZT_STR: equ 11
; calculator addresses
CURSOR_ROW: equ $800C

	defm "Tolvane menu"
	defb 0

main:
	call ROM_CALL
	defb CLEARLCD
	ld hl,0
	ld (CURSOR_ROW),hl	; row 0, column 0
	ld hl,entries		; the table of string pointers
	ld b,3			; three entries
show_entries:
	ld e,(hl)		; DE := the entry's string
	inc hl
	ld d,(hl)
	inc hl
	push hl
	push bc
	ex de,hl
	call ROM_CALL
	defb D_ZT_STR
	call CALL_
	defw newline
	pop bc
	pop hl
	djnz show_entries

	ld a,(chosen)		; the action of the chosen entry
	add a,a
	ld e,a
	ld d,0
	ld hl,actions
	add hl,de
	ld a,(hl)
	inc hl
	ld h,(hl)
	ld l,a
	push hl			; return into the action
	ret

; newline: move the text cursor to the start of the next row
newline:
	ld hl,CURSOR_ROW
	inc (hl)
	inc hl
	ld (hl),0
	ret

; the actions, reached only through the action table
do_new:
	ld hl,starting
	call ROM_CALL
	defb D_ZT_STR
	ret
do_load:
	ld hl,(last_file)	; a word that points to a string
	call ROM_CALL
	defb D_ZT_STR
	ret
do_quit:
	call ROM_CALL
	defb CLEARLCD
	ret

; ---- data
entries:
	defw entry_new, entry_load, entry_quit
actions:
	defw do_new, do_load, do_quit
chosen:
	defb 1			; the entry chosen last time
last_file:
	defw file_name
entry_new:
	defm "New game"
	defb 0
entry_load:
	defm "Load game"
	defb 0
entry_quit:
	defm "Quit"
	defb 0
starting:
	defm "Starting a new game"
	defb 0
file_name:
	defm "SAVE1"
	defb 0
