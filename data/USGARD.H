; USGARD.H - shell header shipped with Tolvane (TASM syntax)
;
; This is a small stand-in header written for Tolvane. It gives the shell
; call macros, the ROM call numbers and a few calculator addresses, so
; that the listings Tolvane writes can be read and reassembled. Users
; may replace this file with their shell's own header (option -h).
;
; Tolvane reads only lines that begin with a letter or digit, and takes
; a symbol from a line that holds a name, blanks and a '$' followed by
; four hex digits. The ROM call numbers below are written in decimal
; without '$', so they never become address symbols.

; Shell function calls: each is followed by the target address word.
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
#define RCALL_(addr)   call $8CC8 \ .dw addr

; ROM calls: the call is followed by the ROM call number byte.
#define ROM_CALL(index) call $8C09 \ .db index

; ROM call numbers
TX_CHARPUT	.equ	0
D_LT_STR	.equ	1
M_CHARPUT	.equ	2
D_ZM_STR	.equ	3
D_LM_STR	.equ	4
GET_T_CUR	.equ	5
SCROLL_UP	.equ	6
TR_CHARPUT	.equ	7
CLEARLCD	.equ	8
D_HL_DECI	.equ	9
CLEARTEXT	.equ	10
D_ZT_STR	.equ	11
BUSY_OFF	.equ	12
BUSY_ON		.equ	13
FIND_PIXEL	.equ	128

; Calculator addresses
CURSOR_ROW	.equ	$800C	; text cursor row (0-7)
CURSOR_COL	.equ	$800D	; text cursor column (0-20)
TEXT_MEM	.equ	$80DF	; text screen contents, 8 x 21 characters
CURSOR_X	.equ	$8333	; menu font cursor, pixel column
CURSOR_Y	.equ	$8334	; menu font cursor, pixel row
GRAPH_MEM	.equ	$88B8	; graph screen buffer, 1024 bytes
PROGRAM_ADDR	.equ	$8C3C	; address of the running program
VIDEO_MEM	.equ	$FC00	; display memory, 128 x 64 pixels
