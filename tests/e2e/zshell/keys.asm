; keys.asm - a ZShell program in the style of real ones, for the shipped
; ZShell header: it calls the calculator's ROM directly (GET_KEY,
; UNPACK_HL, CP_HL_DE, LD_HL_MHL) and through the shell (ROM_CALL), and
; works on the calculator's RAM (GRAPH_MEM, VIDEO_MEM, TEXT_MEM,
; TEXT_MEM2, CONTRAST, the cursors, the key codes).
;
; Waits for a key, shows its code as a decimal number and as its last
; digit, raises the contrast for one key, draws a row of the graph buffer
; and copies the buffer onto the display, until a key with a code of 55
; or more ends it.
;
; Source for Debian's z80asm, built by the test with
;     tools/build85s.py --zshell keys.asm keys.85s

CALL_: equ $8C0F
JUMP_NZ: equ $8C2A
ROM_CALL: equ $8C09

CLEARLCD: equ 8
D_HL_DECI: equ 9
D_ZT_STR: equ 11

LD_HL_MHL: equ $0033
CP_HL_DE: equ $008E
UNPACK_HL: equ $009A
GET_KEY: equ $01BE

KEY_1: equ $8001
CONTRAST: equ $8007
CURSOR_ROW: equ $800C
CURSOR_COL: equ $800D
TEXT_MEM: equ $80DF
GRAPH_MEM: equ $8641
TEXT_MEM2: equ $8A6B
PROGRAM_ADDR: equ $8C3C
VIDEO_MEM: equ $FC00

	defm "Key codes"
	defb 0

main:
	call ROM_CALL
	defb CLEARLCD
	ld hl,GRAPH_MEM		; clear the graph buffer
	ld de,GRAPH_MEM+1
	ld bc,1023
	ld (hl),0
	ldir
	ld hl,(PROGRAM_ADDR)	; the title on the top row
	ld de,title
	add hl,de
	ld a,0
	ld (CURSOR_ROW),a
	ld (CURSOR_COL),a
	call ROM_CALL
	defb D_ZT_STR

wait:
	call GET_KEY
	or a
	jr z,wait
	ld l,a
	ld h,0
	ld (TEXT_MEM2),hl	; keep the code
	ld de,55		; 55 and more end the program
	call CP_HL_DE
	ret nc
	cp 10			; key code 10 raises the contrast
	jr nz,shown
	ld a,(CONTRAST)
	inc a
	ld (CONTRAST),a
	out (2),a
shown:
	ld hl,$0302		; row 2, column 3
	ld (CURSOR_ROW),hl
	ld hl,(TEXT_MEM2)
	call ROM_CALL
	defb D_HL_DECI
	ld hl,(TEXT_MEM2)
	call UNPACK_HL		; the last digit, as a character in the text screen
	add a,'0'
	ld (TEXT_MEM+20),a
	ld hl,TEXT_MEM2
	call LD_HL_MHL		; the code again, through its address
	ld a,l
	ld (GRAPH_MEM+512),a	; a mark in the middle of the buffer
	ld a,(KEY_1)
	or a
	call CALL_
	defw draw
	call JUMP_NZ
	defw wait
	jr wait

; draw: a row of set pixels in the graph buffer, then the buffer onto
; the display
draw:
	ld hl,GRAPH_MEM+256
	ld b,16
draw_row:
	ld (hl),$FF
	inc hl
	djnz draw_row
	ld hl,GRAPH_MEM
	ld de,VIDEO_MEM
	ld bc,1024
	ldir
	ret

title:
	defm "Press a key"
	defb 0
