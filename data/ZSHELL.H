; ZSHELL.H - ZShell 4 header shipped with Tolvane (TASM syntax)
;
; A header written for Tolvane. It gives ZShell's calling forms, the ROM
; call numbers, a few routines of the TI-85's ROM, the calculator's RAM
; areas that programs use and the word in which ZShell keeps the running
; program's address, so that the listing of a ZShell program names them
; and can be reassembled. Give it with -h and ZShell mode:
;
;     tolvane GAME.85S -n -hZSHELL.H
;
; Tolvane reads only lines that begin with a letter or digit, and takes
; a symbol from a line that holds a name, blanks and a '$' followed by
; four hex digits. The ROM call numbers below are written in decimal
; without '$', so they never become address symbols.
;
; The ROM routines lie at low addresses. A header symbol also names the
; bytes above it (-s, 50 by default), so a plain number a little above
; one is written as that routine's name and a distance (LD_HL_MHL+13 for
; $0040); -s0 names exact addresses only.

; ZShell's call and jump vectors: each is followed by the target's offset
; in the program, to which the shell adds the program's address.
#define CALL_Z(addr)   call $8C0C \ .dw addr
#define CALL_(addr)    call $8C0F \ .dw addr
#define CALL_NZ(addr)  call $8C12 \ .dw addr
#define CALL_C(addr)   call $8C18 \ .dw addr
#define CALL_NC(addr)  call $8C1E \ .dw addr
#define JUMP_Z(addr)   call $8C24 \ .dw addr
#define JUMP_(addr)    call $8C27 \ .dw addr
#define JUMP_NZ(addr)  call $8C2A \ .dw addr
#define JUMP_C(addr)   call $8C30 \ .dw addr
#define JUMP_NC(addr)  call $8C36 \ .dw addr

; ROM calls through the shell: the call is followed by the ROM call
; number byte.
#define ROM_CALL(index) call $8C09 \ .db index

; ROM call numbers
TX_CHARPUT	.equ	0	; a character at the text cursor
D_LT_STR	.equ	1
M_CHARPUT	.equ	2	; a character at the menu font cursor
D_ZM_STR	.equ	3	; a zero-terminated string in the menu font
D_LM_STR	.equ	4
GET_T_CUR	.equ	5
SCROLL_UP	.equ	6
TR_CHARPUT	.equ	7
CLEARLCD	.equ	8	; clears the display
D_HL_DECI	.equ	9	; HL as a decimal number at the text cursor
CLEARTEXT	.equ	10
D_ZT_STR	.equ	11	; a zero-terminated string at the text cursor
BUSY_OFF	.equ	12	; the busy indicator off
BUSY_ON		.equ	13	; the busy indicator on
FIND_PIXEL	.equ	128	; the byte and the bit of a pixel

; Routines of the calculator's ROM, called directly
LD_HL_MHL	.equ	$0033	; HL := the word at HL
CP_HL_DE	.equ	$008E	; compares HL with DE (the flags only)
UNPACK_HL	.equ	$009A	; HL := HL / 10, A := the remainder
STORE_KEY	.equ	$01B1	; stores a key code
GET_KEY		.equ	$01BE	; A := the code of the key pressed, 0 for none

; The calculator's RAM
KEY_0		.equ	$8000	; key codes kept by the keyboard handler
KEY_1		.equ	$8001
KEY_2		.equ	$8002
KEY_STAT	.equ	$8004	; keyboard state bits
LAST_KEY	.equ	$8006	; the last key pressed
CONTRAST	.equ	$8007	; display contrast, as last sent to port 2
CURSOR_ROW	.equ	$800C	; text cursor row (0-7)
CURSOR_COL	.equ	$800D	; text cursor column (0-20)
CURSOR_LET	.equ	$800E	; the character under the text cursor
TEXT_MEM	.equ	$80DF	; text screen contents, 8 x 21 characters
CURSOR_X	.equ	$8333	; menu font cursor, pixel column
CURSOR_Y	.equ	$8334	; menu font cursor, pixel row
GRAPH_MEM	.equ	$8641	; graph screen buffer, 1024 bytes
TEXT_MEM2	.equ	$8A6B	; a second text screen buffer, 168 bytes
PROGRAM_ADDR	.equ	$8C3C	; address of the running program
VIDEO_MEM	.equ	$FC00	; display memory, 128 x 64 pixels
