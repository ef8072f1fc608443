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
KEY_0		.equ	$8000	; the code of the last new key press, 0 once GET_KEY read it
KEY_1		.equ	$8001	; the code of the key held now
KEY_2		.equ	$8002	; as KEY_1, $FF while several keys are down
KEY_STAT	.equ	$8004	; keyboard state bits (bit 2: a key is down)
LAST_KEY	.equ	$8006	; the last key pressed
CONTRAST	.equ	$8007	; display contrast (0-31), as last sent to port 2
CURSOR_ROW	.equ	$800C	; text cursor row (0-7)
CURSOR_COL	.equ	$800D	; text cursor column (0-20)
CURSOR_LET	.equ	$800E	; the character under the text cursor
BUSY_COUNTER	.equ	$8080	; busy indicator state
BUSY_BITMAP	.equ	$8081	; busy indicator picture
OP1		.equ	$8082	; the system's floating point and name registers, 11 bytes each
OP2		.equ	$808D
OP3		.equ	$8098
OP4		.equ	$80A3
OP5		.equ	$80AE
OP6		.equ	$80B9
CURR_INPUT	.equ	$80C6	; the current home screen input
BYTES_USED	.equ	$80CC	; user memory in use
TEXT_MEM	.equ	$80DF	; text screen contents, 8 x 21 characters
CHECKSUM	.equ	$81BE	; the system's memory checksum
CURSOR_X	.equ	$8333	; menu font cursor, pixel column
CURSOR_Y	.equ	$8334	; menu font cursor, pixel row
_IY_TABLE	.equ	$8346	; the system flags IY points to
GRAPH_MEM	.equ	$8641	; graph screen buffer, 1024 bytes
TEXT_MEM2	.equ	$8A6B	; a second text screen buffer, 168 bytes
USER_MEM	.equ	$8B1B	; the start of user memory
FIXED_POINT	.equ	$8B3A	; fixed decimal places ($FF: floating)
VAT_END		.equ	$8BEB	; one byte below the end of the variable table
PROGRAM_ADDR	.equ	$8C3C	; address of the running program
ROM_VERS	.equ	$8C3E	; the ROM version byte
ZSHELL_VER	.equ	$8C3F	; ZShell's version
ZS_BITS		.equ	$8C40	; bit 0: the program changed itself (the shell redoes the checksum); bit 1: leave to the system
VAT_START	.equ	$FA6F	; the variable table, growing down from here
VIDEO_MEM	.equ	$FC00	; display memory, 128 x 64 pixels

; GET_KEY's key codes (decimal: no address symbols)
K_NOKEY		.equ	0	; no key
K_DOWN		.equ	1
K_LEFT		.equ	2
K_RIGHT		.equ	3
K_UP		.equ	4
K_ENTER		.equ	9
K_PLUS		.equ	10
K_MINUS		.equ	11
K_STAR		.equ	12
K_SLASH		.equ	13
K_RAISE		.equ	14
K_CLEAR		.equ	15
K_SIGN		.equ	17	; (-)
K_3		.equ	18
K_6		.equ	19
K_9		.equ	20
K_RIGHTPAR	.equ	21
K_TAN		.equ	22
K_CUSTOM	.equ	23
K_DOT		.equ	25
K_2		.equ	26
K_5		.equ	27
K_8		.equ	28
K_LEFTPAR	.equ	29
K_COS		.equ	30
K_PRGM		.equ	31
K_DEL		.equ	32
K_0		.equ	33
K_1		.equ	34
K_4		.equ	35
K_7		.equ	36
K_EE		.equ	37
K_SIN		.equ	38
K_STAT		.equ	39
K_XVAR		.equ	40
K_ON		.equ	41
K_STO		.equ	42
K_COMMA		.equ	43
K_SQUARE	.equ	44
K_LN		.equ	45
K_LOG		.equ	46
K_GRAPH		.equ	47
K_ALPHA		.equ	48
K_F5		.equ	49
K_F4		.equ	50
K_F3		.equ	51
K_F2		.equ	52
K_F1		.equ	53
K_SECOND	.equ	54	; 2nd
K_EXIT		.equ	55
K_MORE		.equ	56
