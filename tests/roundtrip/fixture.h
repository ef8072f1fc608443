; Header for the round-trip translator's own tests: the shell macros, the
; ROM call numbers and two calculator addresses.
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
#define ROM_CALL(index) call $8C09 \ .db index
TX_CHARPUT	.equ	0
D_ZT_STR	.equ	11
FIND_PIXEL	.equ	128
TEXT_MEM	.equ	$80DF
VIDEO_MEM	.equ	$FC00
