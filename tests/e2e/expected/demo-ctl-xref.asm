#include "data/USGARD.H"

.ORG $0

.DB 084		;=$54 ='T'	LD	D,H			; @ $0000 / $0000
.DB 111		;=$6F ='o'	LD	L,A			; @ $0001 / $0001
.DB 108		;=$6C ='l'	LD	L,H			; @ $0002 / $0002
.DB 118		;=$76 ='v'	HALT				; @ $0003 / $0003
.DB 097		;=$61 ='a'	LD	H,C			; @ $0004 / $0004
.DB 110		;=$6E ='n'	LD	L,(HL)			; @ $0005 / $0005
.DB 101		;=$65 ='e'	LD	H,L			; @ $0006 / $0006
.DB 032		;=$20 =' '
.DB 100		;=$64 ='d'	JR	NZ,$006D			; @ $0007 / $0007
.DB 101		;=$65 ='e'	LD	H,L			; @ $0009 / $0009
.DB 109		;=$6D ='m'	LD	L,L			; @ $000A / $000A
.DB 111		;=$6F ='o'	LD	L,A			; @ $000B / $000B
.DB 000		;=$00		NOP				; @ $000C / $000C

MAIN:
	ROM_CALL(CLEARLCD)			; @ $000D / $000D
	LD	HL,$0000			; @ $0011 / $0011
	LD	(CURSOR_ROW),HL			; @ $0014 / $0014
	LD	HL,&DATA_3			; @ $0017 / $0017
	ROM_CALL(D_ZT_STR)			; @ $001A / $001A
	CALL_(newline)			; @ $001E / $001E
	LD	B,3			; @ $0023 / $0023
	LD	C,0			; @ $0025 / $0025
; jumped to by MAIN_loop_0+12
MAIN_loop_0:
	PUSH	BC			; @ $0027 / $0027
	LD	A,C			; @ $0028 / $0028
	CALL	&dispatch			; @ $0029 / $0029
	CALL_(newline)			; @ $002C / $002C
	POP	BC			; @ $0031 / $0031
	INC	C			; @ $0032 / $0032
	DJNZ	MAIN_loop_0			; @ $0033 / $0033
	LD	IX,&DATA_1			; @ $0035 / $0035
	LD	A,(IX+1)			; @ $0039 / $0039
	OR	A			; @ $003C / $003C
	CALL_Z(PROC_2)			; @ $003D / $003D
	BIT	2,(IX)			; @ $0042 / $0042
	JUMP_NZ(MAIN_0)			; @ $0046 / $0046
	LD	HL,&DATA_6			; @ $004B / $004B
	ROM_CALL(D_ZT_STR)			; @ $004E / $004E
	JUMP_(MAIN_1)			; @ $0052 / $0052
; jumped to by MAIN_loop_0+31
MAIN_0:
	CALL	&countdown			; @ $0057 / $0057
; jumped to by MAIN_loop_0+43
MAIN_1:
	ROM_CALL($14)			; @ $005A / $005A
	LD	A,(IX+2)			; @ $005E / $005E
	CP	200			; @ $0061 / $0061
	CALL_NC(PROC_2)			; @ $0063 / $0063
	RET				; @ $0068 / $0068

;******
; called by MAIN+17, MAIN_loop_0+5
newline:
	LD	HL,CURSOR_ROW			; @ $0069 / $0069
	INC	(HL)			; @ $006C / $006C
	INC	HL			; @ $006D / $006D
	LD	(HL),0			; @ $006E / $006E
	RET				; @ $0070 / $0070

;******
; called by MAIN_loop_0+22, MAIN_1+9
PROC_2:
	LD	HL,&DATA_7			; @ $0071 / $0071
	ROM_CALL(D_ZT_STR)			; @ $0074 / $0074
	RET				; @ $0078 / $0078

;******
; called by MAIN_0
countdown:
	LD	B,5			; @ $0079 / $0079
; jumped to by P3_loop_1+5
P3_loop_0:
	LD	A,B			; @ $007B / $007B
	ADD	A,48			; @ $007C / $007C
	ROM_CALL(TX_CHARPUT)			; @ $007E / $007E
	LD	DE,$2000			; @ $0082 / $0082
; jumped to by P3_loop_1+3
P3_loop_1:
	DEC	DE			; @ $0085 / $0085
	LD	A,D			; @ $0086 / $0086
	OR	E			; @ $0087 / $0087
	JR	NZ,P3_loop_1			; @ $0088 / $0088
	DJNZ	P3_loop_0			; @ $008A / $008A
	RET				; @ $008C / $008C

;******
; Runs the handler of item A through the jump table
; called by MAIN_loop_0+2
dispatch:
	ADD	A,A			; @ $008D / $008D
	LD	E,A			; @ $008E / $008E
	LD	D,0			; @ $008F / $008F
	LD	HL,&DATA_0			; @ $0091 / $0091
	ADD	HL,DE			; @ $0094 / $0094
	LD	A,(HL)			; @ $0095 / $0095
	INC	HL			; @ $0096 / $0096
	LD	H,(HL)			; @ $0097 / $0097
	LD	L,A			; @ $0098 / $0098
	JP	(HL)			; @ $0099 / $0099
; table DATA_0
P4_0:
	LD	HL,&DATA_4			; @ $009A / $009A
	ROM_CALL(D_ZT_STR)			; @ $009D / $009D
	RET				; @ $00A1 / $00A1
; table DATA_0+2
P4_1:
	LD	HL,&DATA_5			; @ $00A2 / $00A2
	ROM_CALL(D_ZT_STR)			; @ $00A5 / $00A5
	RET				; @ $00A9 / $00A9
; table DATA_0+4
P4_2:
	LD	HL,&DATA_2			; @ $00AA / $00AA
	LD	B,4			; @ $00AD / $00AD
; jumped to by P4_loop_0+8
P4_loop_0:
	LD	A,(HL)			; @ $00AF / $00AF
	ADD	A,48			; @ $00B0 / $00B0
	ROM_CALL(TX_CHARPUT)			; @ $00B2 / $00B2
	INC	HL			; @ $00B6 / $00B6
	DJNZ	P4_loop_0			; @ $00B7 / $00B7
	RET				; @ $00B9 / $00B9

; loaded by dispatch+4
DATA_0:
.DW &P4_0		;=$009A			; @ $00BA / $00BA
.DW &P4_1		;=$00A2			; @ $00BC / $00BC
.DW &P4_2		;=$00AA			; @ $00BE / $00BE

; loaded by MAIN_loop_0+14
DATA_1:
.DB 004		;=$04		INC	B			; @ $00C0 / $00C0
.DB 003		;=$03		INC	BC			; @ $00C1 / $00C1
.DB 150		;=$96		SUB	(HL)			; @ $00C2 / $00C2

; loaded by P4_2
DATA_2:
.DB 000		;=$00		NOP				; @ $00C3 / $00C3
.DB 001		;=$01	
.DB 004		;=$04	
.DB 009		;=$09		LD	BC,$0904			; @ $00C4 / $00C4

; loaded by MAIN+10
DATA_3:
.DB 084		;=$54 ='T'	LD	D,H			; @ $00C7 / $00C7
.DB 079		;=$4F ='O'	LD	C,A			; @ $00C8 / $00C8
.DB 076		;=$4C ='L'	LD	C,H			; @ $00C9 / $00C9
.DB 086		;=$56 ='V'	LD	D,(HL)			; @ $00CA / $00CA
.DB 065		;=$41 ='A'	LD	B,C			; @ $00CB / $00CB
.DB 078		;=$4E ='N'	LD	C,(HL)			; @ $00CC / $00CC
.DB 069		;=$45 ='E'	LD	B,L			; @ $00CD / $00CD
.DB 032		;=$20 =' '
.DB 068		;=$44 ='D'	JR	NZ,$0114			; @ $00CE / $00CE
.DB 069		;=$45 ='E'	LD	B,L			; @ $00D0 / $00D0
.DB 077		;=$4D ='M'	LD	C,L			; @ $00D1 / $00D1
.DB 079		;=$4F ='O'	LD	C,A			; @ $00D2 / $00D2
.DB 000		;=$00		NOP				; @ $00D3 / $00D3

; loaded by P4_0
DATA_4:
.DB 073		;=$49 ='I'	LD	C,C			; @ $00D4 / $00D4
.DB 116		;=$74 ='t'	LD	(HL),H			; @ $00D5 / $00D5
.DB 039		;=$27 ='''	DAA				; @ $00D6 / $00D6
.DB 115		;=$73 ='s'	LD	(HL),E			; @ $00D7 / $00D7
.DB 032		;=$20 =' '
.DB 116		;=$74 ='t'	JR	NZ,$014E			; @ $00D8 / $00D8
.DB 104		;=$68 ='h'	LD	L,B			; @ $00DA / $00DA
.DB 101		;=$65 ='e'	LD	H,L			; @ $00DB / $00DB
.DB 032		;=$20 =' '
.DB 102		;=$66 ='f'	JR	NZ,$0144			; @ $00DC / $00DC
.DB 105		;=$69 ='i'	LD	L,C			; @ $00DE / $00DE
.DB 114		;=$72 ='r'	LD	(HL),D			; @ $00DF / $00DF
.DB 115		;=$73 ='s'	LD	(HL),E			; @ $00E0 / $00E0
.DB 116		;=$74 ='t'	LD	(HL),H			; @ $00E1 / $00E1
.DB 032		;=$20 =' '
.DB 105		;=$69 ='i'	JR	NZ,$014D			; @ $00E2 / $00E2
.DB 116		;=$74 ='t'	LD	(HL),H			; @ $00E4 / $00E4
.DB 101		;=$65 ='e'	LD	H,L			; @ $00E5 / $00E5
.DB 109		;=$6D ='m'	LD	L,L			; @ $00E6 / $00E6
.DB 000		;=$00		NOP				; @ $00E7 / $00E7

; loaded by P4_1
DATA_5:
.DB 083		;=$53 ='S'	LD	D,E			; @ $00E8 / $00E8
.DB 101		;=$65 ='e'	LD	H,L			; @ $00E9 / $00E9
.DB 099		;=$63 ='c'	LD	H,E			; @ $00EA / $00EA
.DB 111		;=$6F ='o'	LD	L,A			; @ $00EB / $00EB
.DB 110		;=$6E ='n'	LD	L,(HL)			; @ $00EC / $00EC
.DB 100		;=$64 ='d'	LD	H,H			; @ $00ED / $00ED
.DB 058		;=$3A =':'
.DB 032		;=$20 =' '
.DB 034		;=$22 ='"'	LD	A,($2220)			; @ $00EE / $00EE
.DB 113		;=$71 ='q'	LD	(HL),C			; @ $00F1 / $00F1
.DB 117		;=$75 ='u'	LD	(HL),L			; @ $00F2 / $00F2
.DB 111		;=$6F ='o'	LD	L,A			; @ $00F3 / $00F3
.DB 116		;=$74 ='t'	LD	(HL),H			; @ $00F4 / $00F4
.DB 101		;=$65 ='e'	LD	H,L			; @ $00F5 / $00F5
.DB 100		;=$64 ='d'	LD	H,H			; @ $00F6 / $00F6
.DB 034		;=$22 ='"'
.DB 000		;=$00	

; loaded by MAIN_loop_0+36
DATA_6:
.DB 081		;=$51 ='Q'	LD	D,C			; @ $00F9 / $00F9
.DB 117		;=$75 ='u'	LD	(HL),L			; @ $00FA / $00FA
.DB 105		;=$69 ='i'	LD	L,C			; @ $00FB / $00FB
.DB 101		;=$65 ='e'	LD	H,L			; @ $00FC / $00FC
.DB 116		;=$74 ='t'	LD	(HL),H			; @ $00FD / $00FD
.DB 032		;=$20 =' '
.DB 109		;=$6D ='m'	JR	NZ,$016D			; @ $00FE / $00FE
.DB 111		;=$6F ='o'	LD	L,A			; @ $0100 / $0100
.DB 100		;=$64 ='d'	LD	H,H			; @ $0101 / $0101
.DB 101		;=$65 ='e'	LD	H,L			; @ $0102 / $0102
.DB 000		;=$00		NOP				; @ $0103 / $0103

; loaded by PROC_2
DATA_7:
.DB 078		;=$4E ='N'	LD	C,(HL)			; @ $0104 / $0104
.DB 111		;=$6F ='o'	LD	L,A			; @ $0105 / $0105
.DB 116		;=$74 ='t'	LD	(HL),H			; @ $0106 / $0106
.DB 104		;=$68 ='h'	LD	L,B			; @ $0107 / $0107
.DB 105		;=$69 ='i'	LD	L,C			; @ $0108 / $0108
.DB 110		;=$6E ='n'	LD	L,(HL)			; @ $0109 / $0109
.DB 103		;=$67 ='g'	LD	H,A			; @ $010A / $010A
.DB 032		;=$20 =' '
.DB 116		;=$74 ='t'	JR	NZ,$0181			; @ $010B / $010B
.DB 111		;=$6F ='o'	LD	L,A			; @ $010D / $010D
.DB 032		;=$20 =' '
.DB 115		;=$73 ='s'	JR	NZ,$0183			; @ $010E / $010E
.DB 104		;=$68 ='h'	LD	L,B			; @ $0110 / $0110
.DB 111		;=$6F ='o'	LD	L,A			; @ $0111 / $0111
.DB 119		;=$77 ='w'	LD	(HL),A			; @ $0112 / $0112
.DB 000		;=$00		NOP				; @ $0113 / $0113


.END
