; USGARD.H - Usgard 1.5 header shipped with Tolvane (TASM syntax)
;
; A header written for Tolvane. It gives Usgard 1.5's vectors (the ROM
; routines it provides and its own services, each called with a plain
; CALL), the shell's call forms (also ZShell's, which Usgard keeps), the
; routines of the TI-85's ROM and the RAM areas that Usgard programs use,
; and GET_KEY's key codes, so that the listing of an Usgard program names
; them and can be reassembled. Users may replace this file with their
; shell's own header (option -h).
;
; Tolvane reads only lines that begin with a letter or digit, and takes
; a symbol from a line that holds a name, blanks and a '$' followed by
; four hex digits. The key codes below are written in decimal without
; '$', so they never become address symbols. The ROM's routines are
; written in hex with an 'h' behind: the rebuild takes them, but the
; listing does not name addresses by them, since an Usgard program's own
; offsets (its .org is 0) lie in the same range. ROM_CALL's numbers (the
; ZShell form) are known to Tolvane and its rebuild by name.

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
#define RCALL_(addr)   call $8CC8 \ .dw addr	; a call that still returns when the program has moved

; ZShell's ROM calls, which Usgard keeps: the call is followed by the
; ROM call number byte.
#define ROM_CALL(index) call $8C09 \ .db index

; Usgard's vectors: the ROM's routines
TX_CHARPUT	.equ	$8C41	; A at the text cursor, translated
D_LT_STR	.equ	$8C44	; a string of a length byte at the text cursor
M_CHARPUT	.equ	$8C47	; A at the menu font cursor
D_ZM_STR	.equ	$8C4A	; a zero-terminated string in the menu font
D_LM_STR	.equ	$8C4D	; B characters at HL in the menu font
SCROLL_UP	.equ	$8C50	; the text screen one line up
TR_CHARPUT	.equ	$8C53	; A at the text cursor, raw
CLEARLCD	.equ	$8C56	; clears the display
D_HL_DECI	.equ	$8C59	; HL as a decimal number at the text cursor
CLEARTEXT	.equ	$8C5C	; clears the display and the text screen
D_ZT_STR	.equ	$8C5F	; a zero-terminated string at the text cursor
BUSY_OFF	.equ	$8C62	; the busy indicator off
BUSY_ON		.equ	$8C65	; the busy indicator on
RANDOM		.equ	$8C68	; A := a random number
FIND_PIXEL	.equ	$8C6B	; B = x, C = y from the bottom: HL := the byte's offset, A := its bit

; Usgard's vectors: its own services
FREEMEM		.equ	$8C77	; HL := the free memory
VAR_LENGTH	.equ	$8C7A	; DE := the length of the variable data at HL
ASCIIZ_LEN	.equ	$8C7D	; the length of a zero-terminated string
NEG_BC		.equ	$8C80	; HL := BC := -BC
MUL_HL		.equ	$8C83	; HL := H * L
COPY_STRING	.equ	$8C8C	; copies the string at HL to DE
APPEND		.equ	$8C95	; appends BC bytes from HL to the program's string
UNAPPEND	.equ	$8C98	; removes the last BC bytes appended
INT_INSTALL	.equ	$8C9B	; installs the interrupt routine at HL (carry: failed)
INT_REMOVE	.equ	$8C9E	; removes the last routine installed
INT_CLEAN	.equ	$8CA1	; removes every routine installed but the resident ones
VAR_NEW		.equ	$8CA4	; a new variable: HL its name, A its type, BC its size
VAR_DELETE	.equ	$8CA7	; deletes the variable named at HL
VAR_EXEC	.equ	$8CAA	; runs the program named at HL
VAR_GET		.equ	$8CAD	; finds the variable named at HL: DE its entry, HL its data
VAR_RESIZE	.equ	$8CB0	; gives the variable named at HL the size BC
SEARCH_VAT	.equ	$8CB3	; the next variable of type A in the table from HL
OTH_SHUTDOWN	.equ	$8CB6	; turns the calculator off until ON
DM_HL_DECI	.equ	$8CB9	; HL as a decimal number in the menu font
OTH_PAUSE	.equ	$8CBC	; waits for ENTER
OTH_CLEAR	.equ	$8CBF	; zeroes memory from HL, BC bytes
OTH_EXIT	.equ	$8CC2	; leaves the program from any depth
OTH_ARROW	.equ	$8CC5	; the arrow keys, F1, 2nd, EXIT and MORE held, a bit each
CHECK_APPEND	.equ	$8CCB	; whether the code HL, BC is appended already
RELOC		.equ	$8CCE	; relocates the variable named at HL
DERELOC		.equ	$8CD1	; undoes its relocation
OTH_FILL	.equ	$8CD4	; fills memory from HL with the byte at HL
RELOC_TAB	.equ	$8CD7	; relocates by a table: HL where, DE the table's end, A how

; Routines of the calculator's ROM, called directly
LD_HL_MHL	.equ	00033h	; HL := the word at HL
CP_HL_DE	.equ	0008Eh	; compares HL with DE (the flags only)
UNPACK_HL	.equ	0009Ah	; HL := HL / 10, A := the remainder
UPDATE_APD	.equ	00115h	; restarts the automatic power down's timer
READ_KEY	.equ	00168h	; A := the key pressed, read from the ports
READ_KEYPAD	.equ	001A2h	; A := the keypad rows of the groups in A
STORE_KEY	.equ	001B1h	; stores a key code
GET_KEY		.equ	001BEh	; A := the code of the key pressed, 0 for none
DIV_HL_A	.equ	0009Ch	; HL := HL / A, A := the remainder (UNPACK_HL with A = 10 runs into it)
CLEAR_B_HL	.equ	021D2h	; zeroes B bytes from HL
DIV_A_16	.equ	021D9h	; A := A / 16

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
DELC_LEN	.equ	$800F	; the length of the deleted characters' buffer
DELC		.equ	$8010	; the deleted characters' buffer, 100 bytes
OP1		.equ	$8082	; the system's floating point and name registers, 11 bytes each
OP2		.equ	$808D
OP3		.equ	$8098
OP4		.equ	$80A3
OP5		.equ	$80AE
OP6		.equ	$80B9
TEXT_MEM	.equ	$80DF	; text screen contents, 8 x 21 characters
TEMP_STORAGE	.equ	$827C	; temporary storage, 128 bytes
CURSOR_X	.equ	$8333	; menu font cursor, pixel column
CURSOR_Y	.equ	$8334	; menu font cursor, pixel row
_IY_TABLE	.equ	$8346	; the system flags IY points to
GRAPH_MEM	.equ	$8641	; graph screen buffer, 1024 bytes
TEXT_MEM2	.equ	$8A6B	; a second text screen buffer, 168 bytes
FIRST_FREE	.equ	$8BE1	; the first free byte
VAT_START	.equ	$FA6F	; the variable table, growing down from here
VIDEO_MEM	.equ	$FC00	; display memory, 128 x 64 pixels

; Usgard's own data
PROG_BYTE	.equ	$8C08	; $F8 under Usgard
PROGRAM_ADDR	.equ	$8C3C	; address of the running program
ROM_VERS	.equ	$8C3E	; the ROM version byte
USG_VER		.equ	$8C3F	; Usgard's version ($25: 1.5)
USG_BITS	.equ	$8C40	; bit 0: the program changed itself (the shell redoes the checksum); bit 1: leave to the system
ORGSP		.equ	$8E8B	; the stack pointer Usgard saved before running the program
USGSHELL	.equ	$8EA2	; the name of Usgard's front-end shell, 9 bytes
VATName		.equ	$8EAB	; the name of the variable SEARCH_VAT found
DEST_ADDR	.equ	$8EB4	; the destination of the video routines
PAGE2ADDR	.equ	$8EB6	; the second layer of the grey-scale routines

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
