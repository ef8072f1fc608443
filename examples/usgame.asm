; usgame.asm - Tolvane example: a Usgard game loop that dispatches the
; way real Usgard programs do
;
; Reads a key and runs its handler, whose offset comes from a key table
; of offsets: the table's words carry no relocation entry, so the program
; adds the base address the shell keeps at PROGRAM_ADDR to them and
; returns to the sum. The handlers move the player, run the tile's action
; through a jump-vector table of JP instructions, print a message picked
; on one of two paths, draw a picture found in a sum that holds the base
; already (also in a called routine), call into a separately loaded
; engine while the base is switched to the engine's address, and clear a
; buffer that runs to the end of the program. The player's position is a
; RAM variable outside the program.
;
; Source for Debian's z80asm. Build it with
;     python3 tools/build85s.py examples/usgame.asm examples/usgame.85s
; which relocates every word that holds an address inside the program
; (instruction operands, the JP instructions of the vector table); the
; offsets are written as a label minus `start`, the program's first
; byte, so they stay where they are and get no relocation entry.
; Disassemble it with
;     tolvane examples/usgame.85s -tdata/TASM80.TAB -hdata/USGARD.H -f --infer

; shell calling forms: a call into the shell followed by an inline word
; (the target, an offset that the shell adds the base to) or byte (the
; ROM call number)
CALL_: equ $8C0F
ROM_CALL: equ $8C09

; ROM call numbers
CLEARLCD: equ 8
D_ZT_STR: equ 11

; calculator addresses
CURSOR_ROW: equ $800C
PROGRAM_ADDR: equ $8C3C
GET_KEY: equ $5371		; A = the key pressed, 0 for none
VIDEO_MEM: equ $FC00
; RAM variables: the player's position, the engine's address, the base
PLAYER: equ $8D00
ENGINE: equ $8D02
SAVED_BASE: equ $8D04
; offsets into the engine, a separate program
ENGINE_INIT: equ 14
ENGINE_DRAW: equ 20

start:
	defm "Usgard game"
	defb 0

main:
	call ROM_CALL
	defb CLEARLCD
	xor a
	ld (PLAYER),a
loop:
	call GET_KEY
	cp 15			; EXIT
	ret z
	and 3			; four keys
	add a,a
	ld c,a
	ld b,0
	ld hl,keys		; the handler's offset from the key table
	add hl,bc
	ld e,(hl)
	inc hl
	ld d,(hl)
	ld hl,(PROGRAM_ADDR)
	add hl,de
	ld de,loop		; the handler returns to the loop
	push de
	push hl
	ret

; the key handlers: each moves the player, then runs the tile's action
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
	ld l,a			; the tile: the base first, then the map's offset
	ld h,0
	ld de,(PROGRAM_ADDR)
	add hl,de
	ld de,map - start
	add hl,de
	ld a,(hl)
	and 3
	ld e,a			; three bytes for each JP
	ld d,0
	ld h,d
	ld l,e
	add hl,hl
	add hl,de
	ld de,vectors
	add hl,de
	jp (hl)

; the tile actions, a jump-vector table
vectors:
	jp act_floor
	jp act_wall
	jp act_door
	jp act_exit

act_floor:
	ret
act_wall:
	ld a,(PLAYER)
	inc a
	ld (PLAYER),a
	ret
act_door:
	ld hl,(PROGRAM_ADDR)	; the picture: the base in HL, its offset in
	ld de,door_pic - start	; DE, added by the routine called
	call draw
	ret
act_exit:
	ld a,(PLAYER)		; the message: one offset on each path
	or a
	ld de,msg_win - start
	jr nz,act_print
	ld de,msg_lose - start
act_print:
	call print
	call engine
	jp clear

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
	defw ENGINE_DRAW
	ld hl,(SAVED_BASE)
	ld (PROGRAM_ADDR),hl
	ret

; clear: zeroes the buffer, from its start up to the end of the program
clear:
	ld ix,buffer
	ld iy,buffer_end
clear_loop:
	ld (ix+0),0
	inc ix
	push ix
	pop hl
	push iy
	pop de
	or a
	sbc hl,de
	jr nz,clear_loop
	ret

keys:
	defw key_up - start, key_down - start, key_left - start, key_right - start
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
