#include "data/USGARD.H"

.ORG $0

.DB 075		;=$4B ='K'	LD	C,E			; @ $0000 / $0000
.DB 101		;=$65 ='e'	LD	H,L			; @ $0001 / $0001
.DB 121		;=$79 ='y'	LD	A,C			; @ $0002 / $0002
.DB 101		;=$65 ='e'	LD	H,L			; @ $0003 / $0003
.DB 100		;=$64 ='d'	LD	H,H			; @ $0004 / $0004
.DB 000		;=$00		NOP				; @ $0005 / $0005

MAIN:
	ROM_CALL(CLEARLCD)			; @ $0006 / $0006
MAIN_loop_0:
	CALL	$5371			; @ $000A / $000A
	OR	A			; @ $000D / $000D
	JR	Z,MAIN_loop_0			; @ $000E / $000E
	CP	55			; @ $0010 / $0010
	RET	Z			; @ $0012 / $0012
	CALL_(PROC_1)			; @ $0013 / $0013
	JR	MAIN_loop_0			; @ $0018 / $0018

;******
PROC_1:
	LD	B,A			; @ $001A / $001A
	LD	DE,DATA_0			; @ $001B / $001B
	LD	A,E			; @ $001E / $001E
	LD	(TEXT_MEM2),A			; @ $001F / $001F
	LD	A,D			; @ $0022 / $0022
	LD	(TEXT_MEM2+1),A			; @ $0023 / $0023
	LD	DE,(TEXT_MEM2)			; @ $0026 / $0026
	LD	HL,(PROGRAM_ADDR)			; @ $002A / $002A
	ADD	HL,DE			; @ $002D / $002D
P1_loop_0:
	LD	A,(HL)			; @ $002E / $002E
	OR	A			; @ $002F / $002F
	RET	Z			; @ $0030 / $0030
	CP	B			; @ $0031 / $0031
	JR	Z,P1_0			; @ $0032 / $0032
	INC	HL			; @ $0034 / $0034
	INC	HL			; @ $0035 / $0035
	INC	HL			; @ $0036 / $0036
	JR	P1_loop_0			; @ $0037 / $0037
P1_0:
	INC	HL			; @ $0039 / $0039
	LD	E,(HL)			; @ $003A / $003A
	INC	HL			; @ $003B / $003B
	LD	D,(HL)			; @ $003C / $003C
	LD	HL,(PROGRAM_ADDR)			; @ $003D / $003D
	ADD	HL,DE			; @ $0040 / $0040
	JP	(HL)			; @ $0041 / $0041
P1_1:
	LD	DE,DATA_1			; @ $0042 / $0042
	JR	P1_4			; @ $0045 / $0045
P1_2:
	LD	DE,DATA_2			; @ $0047 / $0047
	JR	P1_4			; @ $004A / $004A
P1_3:
	LD	DE,DATA_3			; @ $004C / $004C
P1_4:
	LD	HL,$0000			; @ $004F / $004F
	LD	(CURSOR_ROW),HL			; @ $0052 / $0052
	LD	HL,(PROGRAM_ADDR)			; @ $0055 / $0055
	ADD	HL,DE			; @ $0058 / $0058
	ROM_CALL(D_ZT_STR)			; @ $0059 / $0059
	RET				; @ $005D / $005D

DATA_0:
.DB 004		;=$04		INC	B			; @ $005E / $005E
.DW P1_1		;=$0042			; @ $005F / $005F
.DB 001		;=$01	
.DW P1_2		;=$0047			; @ $0062 / $0062
.DB 009		;=$09		ADD	HL,BC			; @ $0064 / $0064
.DW P1_3		;=$004C			; @ $0065 / $0065
.DB 000		;=$00		NOP				; @ $0067 / $0067

DATA_1:
.DB 085		;=$55 ='U'	LD	D,L			; @ $0068 / $0068
.DB 112		;=$70 ='p'	LD	(HL),B			; @ $0069 / $0069
.DB 032		;=$20 =' '
.DB 032		;=$20 =' '	JR	NZ,$008C			; @ $006A / $006A
.DB 032		;=$20 =' '
.DB 000		;=$00		JR	NZ,DATA_2			; @ $006C / $006C

DATA_2:
.DB 068		;=$44 ='D'	LD	B,H			; @ $006E / $006E
.DB 111		;=$6F ='o'	LD	L,A			; @ $006F / $006F
.DB 119		;=$77 ='w'	LD	(HL),A			; @ $0070 / $0070
.DB 110		;=$6E ='n'	LD	L,(HL)			; @ $0071 / $0071
.DB 032		;=$20 =' '
.DB 000		;=$00		JR	NZ,DATA_3			; @ $0072 / $0072

DATA_3:
.DB 069		;=$45 ='E'	LD	B,L			; @ $0074 / $0074
.DB 110		;=$6E ='n'	LD	L,(HL)			; @ $0075 / $0075
.DB 116		;=$74 ='t'	LD	(HL),H			; @ $0076 / $0076
.DB 101		;=$65 ='e'	LD	H,L			; @ $0077 / $0077
.DB 114		;=$72 ='r'	LD	(HL),D			; @ $0078 / $0078
.DB 000		;=$00		NOP				; @ $0079 / $0079


.END
