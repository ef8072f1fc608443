#include "data/USGARD.H"

.ORG $0

.DB	"Fixups",0

MAIN:
	ROM_CALL(CLEARLCD)
	LD	HL,&DATA_0
	LD	DE,RELOC_TAB+50
	LD	BC,$000A
	LDDR	
	LD	IX,RELOC_TAB+41
	LD	B,3
	LD	DE,$0003
MAIN_loop_0:
	LD	L,(IX+1)
	LD	H,(IX+2)
	PUSH	DE
	LD	DE,(PROGRAM_ADDR)
	ADD	HL,DE
	POP	DE
	LD	(IX+1),L
	LD	(IX+2),H
	ADD	IX,DE
	DJNZ	MAIN_loop_0
	LD	HL,&MAIN_0
	LD	A,L
	LD	(&MAIN_ins_0+1),A
	LD	A,H
	LD	(&MAIN_ins_0+2),A
	LD	IX,RELOC_TAB+41
	LD	B,3
MAIN_loop_1:
	PUSH	BC
MAIN_ins_0:
	CALL	$0000	; changed at run time by MAIN_loop_0+27, MAIN_loop_0+31
	LD	DE,$0003
	ADD	IX,DE
	POP	BC
	DJNZ	MAIN_loop_1
	RET	
MAIN_0:
	LD	A,(IX)
	LD	(CURSOR_ROW),A
	XOR	A
	LD	(CURSOR_COL),A
	LD	L,(IX+1)
	LD	H,(IX+2)
	ROM_CALL(D_ZT_STR)
	RET	

.DB	1
.DW	DATA_0	; offset
.DB	3
.DW	DATA_1	; offset
.DB	4
.DW	DATA_2	; offset

DATA_0:
.DB	"Fixed up at run "
.DB	"time",0

DATA_1:
.DB	"first line",0

DATA_2:
.DB	"second line",0

.END
