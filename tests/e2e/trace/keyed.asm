; keyed.asm - a fixture of the trace tests: key handlers that only a run
; shows to be code (a ZShell program, no relocation table)
;
; The main loop reads a key and calls `dispatch`, which looks the key up in
; a table of records: a key byte, then the offset of its handler. A loop
; compares the keys; the handler's offset is added to the base and jumped
; to. The table's own offset reaches the addition through a word of RAM
; written a byte at a time, which the offset flow does not follow (it
; follows words stored whole): to the analysis the pointer the loop steps
; is unknown, the table is bytes, and so are the handlers, until a run has
; executed them.
;
; Built by tests/e2e/trace_evidence.py with
;     python3 tools/build85s.py --zshell keyed.asm keyed.85s
; keyed.trace beside it is the trace of
;     tolvane-run keyed.85s --keys='up down enter left exit' --trace=keyed.trace
; every instruction executes; LEFT is not in the table, so the search reads
; every record up to the table's end.

CALL_: equ $8C0F
ROM_CALL: equ $8C09
CLEARLCD: equ 8
D_ZT_STR: equ 11
CURSOR_ROW: equ $800C
PROGRAM_ADDR: equ $8C3C
GET_KEY: equ $5371		; A = the key pressed, 0 for none
K_EXIT: equ $37
TABLE: equ $8A6B		; a word of RAM

	defm "Keyed"
	defb 0

main:
	call ROM_CALL
	defb CLEARLCD
wait:
	call GET_KEY
	or a
	jr z,wait
	cp K_EXIT
	ret z
	call CALL_
	defw dispatch
	jr wait

; dispatch: runs the handler of the key in A, when the table has one
dispatch:
	ld b,a
	ld de,keys		; the table's offset, kept in TABLE
	ld a,e			; a byte at a time
	ld (TABLE),a
	ld a,d
	ld (TABLE+1),a
	ld de,(TABLE)
	ld hl,(PROGRAM_ADDR)
	add hl,de
find:
	ld a,(hl)
	or a
	ret z			; the end of the table: no handler
	cp b
	jr z,found
	inc hl
	inc hl
	inc hl
	jr find
found:
	inc hl
	ld e,(hl)
	inc hl
	ld d,(hl)
	ld hl,(PROGRAM_ADDR)
	add hl,de
	jp (hl)

; the handlers: each shows its message in the top line
on_up:
	ld de,msg_up
	jr show
on_down:
	ld de,msg_down
	jr show
on_enter:
	ld de,msg_enter
show:
	ld hl,0
	ld (CURSOR_ROW),hl
	ld hl,(PROGRAM_ADDR)
	add hl,de
	call ROM_CALL
	defb D_ZT_STR
	ret

; the key table: a key, the offset of its handler; a zero ends it
keys:
	defb $04
	defw on_up
	defb $01
	defw on_down
	defb $09
	defw on_enter
	defb 0

msg_up:
	defm "Up   "
	defb 0
msg_down:
	defm "Down "
	defb 0
msg_enter:
	defm "Enter"
	defb 0
