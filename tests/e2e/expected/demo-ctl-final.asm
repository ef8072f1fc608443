#include "data/USGARD.H"

.ORG $0

.DB	"Tolvane demo",0

MAIN:
	ROM_CALL(CLEARLCD)
	LD	HL,$0000
	LD	(CURSOR_ROW),HL
	LD	HL,&DATA_3
	ROM_CALL(D_ZT_STR)
	CALL_(newline)
	LD	B,3
	LD	C,0
MAIN_loop_0:
	PUSH	BC
	LD	A,C
	CALL	&dispatch
	CALL_(newline)
	POP	BC
	INC	C
	DJNZ	MAIN_loop_0
	LD	IX,&DATA_1
	LD	A,(IX+1)
	OR	A
	CALL_Z(PROC_2)
	BIT	2,(IX)
	JUMP_NZ(MAIN_0)
	LD	HL,&DATA_6
	ROM_CALL(D_ZT_STR)
	JUMP_(MAIN_1)
MAIN_0:
	CALL	&countdown
MAIN_1:
	ROM_CALL($14)
	LD	A,(IX+2)
	CP	200
	CALL_NC(PROC_2)
	RET	

;******
newline:
	LD	HL,CURSOR_ROW
	INC	(HL)
	INC	HL
	LD	(HL),0
	RET	

;******
PROC_2:
	LD	HL,&DATA_7
	ROM_CALL(D_ZT_STR)
	RET	

;******
countdown:
	LD	B,5
P3_loop_0:
	LD	A,B
	ADD	A,48
	ROM_CALL(TX_CHARPUT)
	LD	DE,$2000
P3_loop_1:
	DEC	DE
	LD	A,D
	OR	E
	JR	NZ,P3_loop_1
	DJNZ	P3_loop_0
	RET	

;******
; Runs the handler of item A through the jump table
dispatch:
	ADD	A,A
	LD	E,A
	LD	D,0
	LD	HL,&DATA_0
	ADD	HL,DE
	LD	A,(HL)
	INC	HL
	LD	H,(HL)
	LD	L,A
	JP	(HL)
P4_0:
	LD	HL,&DATA_4
	ROM_CALL(D_ZT_STR)
	RET	
P4_1:
	LD	HL,&DATA_5
	ROM_CALL(D_ZT_STR)
	RET	
P4_2:
	LD	HL,&DATA_2
	LD	B,4
P4_loop_0:
	LD	A,(HL)
	ADD	A,48
	ROM_CALL(TX_CHARPUT)
	INC	HL
	DJNZ	P4_loop_0
	RET	

DATA_0:
.DW	&P4_0,&P4_1,&P4_2

DATA_1:
.DB	4,3,150

DATA_2:
.DB	0,1,4,9

DATA_3:
.DB	"TOLVANE DEMO",0

DATA_4:
.DB	"It\'s the first i"
.DB	"tem",0

DATA_5:
.DB	"Second: \"quoted\""
.DB	0

DATA_6:
.DB	"Quiet mode",0

DATA_7:
.DB	"Nothing to show",0


.END
