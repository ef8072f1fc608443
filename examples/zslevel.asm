; zslevel.asm - Tolvane example: a ZShell level that dispatches the way
; real ZShell games do
;
; A level of a small maze game. It reads a key and runs its handler from a
; table of handler offsets, moves the player, runs the action of the tile
; it stands on through a table of JUMP_ forms, draws a picture, prints a
; message picked on one of two paths, calls into a separately loaded
; engine and clears a buffer that runs to the end of the program.
;
; Every address inside the program is an offset that the code adds to the
; base address the shell keeps at PROGRAM_ADDR:
;   - a jump-vector table of JUMP_ forms, entered through JP (HL) at the
;     base plus the table's offset plus five times the tile number;
;   - the offset of a message loaded on either of two paths before the
;     call that adds it to the base;
;   - offsets added to a sum that holds the base already (the map row, the
;     picture, the tile actions), also in a called routine that adds the
;     register it was given to the one holding the base;
;   - tables of offsets (the messages, the key handlers) whose words are
;     read and added to the base; the key handlers' sum is jumped to;
;   - the engine's routines, called while the base is switched to the
;     engine's own address: those offsets are the engine's, not ours;
;   - the offset of the end of the buffer, just past the last byte.
; The game's state lives in a RAM variable outside the program.
;
; Source for Debian's z80asm. Build it with
;     python3 tools/build85s.py --zshell examples/zslevel.asm examples/zslevel.85s
; and disassemble it with
;     tolvane examples/zslevel.85s -n -tdata/TASM80.TAB -hdata/USGARD.H -f --infer

; shell calling forms: a call into the shell followed by an inline word
; (the target, an offset into the program) or byte (the ROM call number)
CALL_: equ $8C0F
JUMP_: equ $8C27
ROM_CALL: equ $8C09

; ROM call numbers
CLEARLCD: equ 8
D_ZT_STR: equ 11

; calculator addresses
CURSOR_ROW: equ $800C
PROGRAM_ADDR: equ $8C3C
LD_HL_MHL: equ $0033		; HL = the word at HL
GET_KEY: equ $5371		; A = the key pressed, 0 for none
VIDEO_MEM: equ $FC00
; RAM variables: the player's position and the engine's address
PLAYER: equ $8D00
ENGINE: equ $8D02
SAVED_BASE: equ $8D04
; offsets into the engine, a separate program
ENGINE_INIT: equ 14
ENGINE_SCROLL: equ 20

	defm "Maze level"
	defb 0

main:
	call ROM_CALL
	defb CLEARLCD
	xor a
	ld (PLAYER),a
	call GET_KEY
	and 3			; four keys
	ld c,a			; the key's handler: a word of the key table
	ld b,0
	ld hl,keys
	ld de,(PROGRAM_ADDR)
	add hl,de
	add hl,bc
	add hl,bc
	call LD_HL_MHL
	ld de,(PROGRAM_ADDR)
	add hl,de
	jp (hl)

; the key handlers: each moves the player and goes on at moved
key_up:
	ld a,(PLAYER)
	dec a
	jr key_store
key_down:
	ld a,(PLAYER)
	inc a
	jr key_store
key_left:
	ld a,(PLAYER)
	sub 8
	jr key_store
key_right:
	ld a,(PLAYER)
	add a,8
key_store:
	ld (PLAYER),a
	call CALL_
	defw moved
	ret

; moved: the tile under the player, its action and its message
moved:
	ld a,(PLAYER)
	ld l,a			; the map row of the player: the base first,
	ld h,0			; then the map's offset
	ld de,(PROGRAM_ADDR)
	add hl,de
	ld de,map
	add hl,de
	ld a,(hl)
	and 3
	ld l,a			; five bytes for each JUMP_ form
	ld h,0
	ld d,h
	ld e,l
	add hl,hl
	add hl,hl
	add hl,de
	ld de,actions
	add hl,de
	ld de,(PROGRAM_ADDR)
	add hl,de
	jp (hl)

; the tile actions, a table of JUMP_ forms
actions:
	call JUMP_
	defw act_floor
	call JUMP_
	defw act_wall
	call JUMP_
	defw act_door
	call JUMP_
	defw act_exit

act_floor:
	ret
act_wall:
	ld a,(PLAYER)
	inc a
	ld (PLAYER),a
	ret
act_door:
	ld hl,(PROGRAM_ADDR)	; the picture: the base in HL, its offset in
	ld de,door_pic		; DE, added by the routine called
	call CALL_
	defw draw
	ret
act_exit:
	ld a,(PLAYER)		; the message: one offset on each path
	or a
	ld de,msg_win
	jr nz,act_print
	ld de,msg_lose
act_print:
	call CALL_
	defw print
	call CALL_
	defw engine
	call CALL_
	defw clear
	ld a,1			; the second message of the table
	call JUMP_
	defw say

; draw: copies eight bytes from HL+DE to the display
draw:
	add hl,de
	ld de,VIDEO_MEM
	ld bc,8
	ldir
	ret

; print: the string at the offset in DE
print:
	ld hl,0
	ld (CURSOR_ROW),hl
	ld hl,(PROGRAM_ADDR)
	add hl,de
	call ROM_CALL
	defb D_ZT_STR
	ret

; say: message A of the message table
say:
	add a,a
	ld c,a
	ld b,0
	ld hl,messages
	ld de,(PROGRAM_ADDR)
	add hl,de
	add hl,bc
	ld e,(hl)
	inc hl
	ld d,(hl)
	ld hl,(PROGRAM_ADDR)
	add hl,de
	call ROM_CALL
	defb D_ZT_STR
	ret

; engine: runs two routines of the engine, whose address the engine left
; in a RAM variable; the shell's calls add the base, so the base is the
; engine's while they run
engine:
	ld hl,(PROGRAM_ADDR)
	ld (SAVED_BASE),hl
	ld hl,(ENGINE)
	ld (PROGRAM_ADDR),hl
	call CALL_
	defw ENGINE_INIT
	call CALL_
	defw ENGINE_SCROLL
	ld hl,(SAVED_BASE)
	ld (PROGRAM_ADDR),hl
	ret

; clear: zeroes the buffer, from its start up to the end of the program
clear:
	ld hl,buffer
	ld de,(PROGRAM_ADDR)
	add hl,de
	ex de,hl
	ld hl,buffer_end
	ld bc,(PROGRAM_ADDR)
	add hl,bc
clear_loop:
	xor a
	ld (de),a
	inc de
	push hl
	or a
	sbc hl,de
	pop hl
	jr nz,clear_loop
	ret

keys:
	defw key_up, key_down, key_left, key_right
messages:
	defw msg_win, msg_lose
map:
	defb 0, 1, 0, 2, 0, 3, 0, 1
door_pic:
	defb $3C, $42, $81, $81, $81, $81, $42, $3C
msg_win:
	defm "You won"
	defb 0
msg_lose:
	defm "Try again"
	defb 0
buffer:
	defs 16
buffer_end:
