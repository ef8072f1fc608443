#include "data/USGARD.H"

.ORG $0

.DB 085		;=$55 ='U'	LD	D,L			; @ $0000 / $0000
.DB 115		;=$73 ='s'	LD	(HL),E			; @ $0001 / $0001
.DB 103		;=$67 ='g'	LD	H,A			; @ $0002 / $0002
.DB 097		;=$61 ='a'	LD	H,C			; @ $0003 / $0003
.DB 114		;=$72 ='r'	LD	(HL),D			; @ $0004 / $0004
.DB 100		;=$64 ='d'	LD	H,H			; @ $0005 / $0005
.DB 032		;=$20 =' '
.DB 103		;=$67 ='g'	JR	NZ,$006F			; @ $0006 / $0006
.DB 097		;=$61 ='a'	LD	H,C			; @ $0008 / $0008
.DB 109		;=$6D ='m'	LD	L,L			; @ $0009 / $0009
.DB 101		;=$65 ='e'	LD	H,L			; @ $000A / $000A
.DB 000		;=$00		NOP				; @ $000B / $000B

MAIN:
	ROM_CALL(CLEARLCD)			; @ $000C / $000C
	XOR	A			; @ $0010 / $0010
	LD	(RELOC_TAB+41),A			; @ $0011 / $0011
MAIN_ins_0:
	CALL	$5371			; @ $0014 / $0014
	CP	15			; @ $0017 / $0017
	RET	Z			; @ $0019 / $0019
	AND	3			; @ $001A / $001A
	ADD	A,A			; @ $001C / $001C
	LD	C,A			; @ $001D / $001D
	LD	B,0			; @ $001E / $001E
	LD	HL,&DATA_0			; @ $0020 / $0020
	ADD	HL,BC			; @ $0023 / $0023
	LD	E,(HL)			; @ $0024 / $0024
	INC	HL			; @ $0025 / $0025
	LD	D,(HL)			; @ $0026 / $0026
	LD	HL,(PROGRAM_ADDR)			; @ $0027 / $0027
	ADD	HL,DE			; @ $002A / $002A
	LD	DE,&MAIN_ins_0			; @ $002B / $002B
	PUSH	DE			; @ $002E / $002E
	PUSH	HL			; @ $002F / $002F
	RET				; @ $0030 / $0030

;******
PROC_1:
	LD	A,(RELOC_TAB+41)			; @ $0031 / $0031
	DEC	A			; @ $0034 / $0034
	JR	P4_0			; @ $0035 / $0035

;******
PROC_2:
	LD	A,(RELOC_TAB+41)			; @ $0037 / $0037
	INC	A			; @ $003A / $003A
	JR	P4_0			; @ $003B / $003B

;******
PROC_3:
	LD	A,(RELOC_TAB+41)			; @ $003D / $003D
	SUB	8			; @ $0040 / $0040
	JR	P4_0			; @ $0042 / $0042

;******
PROC_4:
	LD	A,(RELOC_TAB+41)			; @ $0044 / $0044
	ADD	A,8			; @ $0047 / $0047
P4_0:
	LD	(RELOC_TAB+41),A			; @ $0049 / $0049
	LD	L,A			; @ $004C / $004C
	LD	H,0			; @ $004D / $004D
	LD	DE,(PROGRAM_ADDR)			; @ $004F / $004F
	ADD	HL,DE			; @ $0053 / $0053
	LD	DE,DATA_1			; @ $0054 / $0054	; offset
	ADD	HL,DE			; @ $0057 / $0057
	LD	A,(HL)			; @ $0058 / $0058
	AND	3			; @ $0059 / $0059
	LD	E,A			; @ $005B / $005B
	LD	D,0			; @ $005C / $005C
	LD	H,D			; @ $005E / $005E
	LD	L,E			; @ $005F / $005F
	ADD	HL,HL			; @ $0060 / $0060
	ADD	HL,DE			; @ $0061 / $0061
	LD	DE,&P4_1			; @ $0062 / $0062
	ADD	HL,DE			; @ $0065 / $0065
	JP	(HL)			; @ $0066 / $0066
P4_1:
	JP	&P4_5			; @ $0067 / $0067
P4_2:
	JP	&P4_6			; @ $006A / $006A
P4_3:
	JP	&PROC_5			; @ $006D / $006D
P4_4:
	JP	&P5_0			; @ $0070 / $0070
P4_5:
	RET				; @ $0073 / $0073
P4_6:
	LD	A,(RELOC_TAB+41)			; @ $0074 / $0074
	INC	A			; @ $0077 / $0077
	LD	(RELOC_TAB+41),A			; @ $0078 / $0078
	RET				; @ $007B / $007B

;******
PROC_5:
	LD	HL,(PROGRAM_ADDR)			; @ $007C / $007C
	LD	DE,DATA_2			; @ $007F / $007F	; offset
	CALL	&PROC_6			; @ $0082 / $0082
	RET				; @ $0085 / $0085
P5_0:
	LD	A,(RELOC_TAB+41)			; @ $0086 / $0086
	OR	A			; @ $0089 / $0089
	LD	DE,DATA_3			; @ $008A / $008A	; offset
	JR	NZ,P5_1			; @ $008D / $008D
	LD	DE,DATA_4			; @ $008F / $008F	; offset
P5_1:
	CALL	&PROC_7			; @ $0092 / $0092
	CALL	&PROC_8			; @ $0095 / $0095
	JP	&PROC_9			; @ $0098 / $0098

;******
PROC_6:
	ADD	HL,DE			; @ $009B / $009B
	LD	DE,VIDEO_MEM			; @ $009C / $009C
	LD	BC,$0008			; @ $009F / $009F
	LDIR				; @ $00A2 / $00A2
	RET				; @ $00A4 / $00A4

;******
PROC_7:
	LD	HL,$0000			; @ $00A5 / $00A5
	LD	(CURSOR_ROW),HL			; @ $00A8 / $00A8
	LD	HL,(PROGRAM_ADDR)			; @ $00AB / $00AB
	ADD	HL,DE			; @ $00AE / $00AE
	ROM_CALL(D_ZT_STR)			; @ $00AF / $00AF
	RET				; @ $00B3 / $00B3

;******
PROC_8:
	LD	HL,(PROGRAM_ADDR)			; @ $00B4 / $00B4
	LD	(RELOC_TAB+45),HL			; @ $00B7 / $00B7
	LD	HL,(RELOC_TAB+43)			; @ $00BA / $00BA
	LD	(PROGRAM_ADDR),HL			; @ $00BD / $00BD
	CALL_($000E)			; @ $00C0 / $00C0
	CALL_($0014)			; @ $00C5 / $00C5
	LD	HL,(RELOC_TAB+45)			; @ $00CA / $00CA
	LD	(PROGRAM_ADDR),HL			; @ $00CD / $00CD
	RET				; @ $00D0 / $00D0

;******
PROC_9:
	LD	IX,&DATA_5			; @ $00D1 / $00D1
	LD	IY,&PROGRAM_END			; @ $00D5 / $00D5
P9_loop_0:
	LD	(IX),0			; @ $00D9 / $00D9
	INC	IX			; @ $00DD / $00DD
	PUSH	IX			; @ $00DF / $00DF
	POP	HL			; @ $00E1 / $00E1
	PUSH	IY			; @ $00E2 / $00E2
	POP	DE			; @ $00E4 / $00E4
	OR	A			; @ $00E5 / $00E5
	SBC	HL,DE			; @ $00E6 / $00E6
	JR	NZ,P9_loop_0			; @ $00E8 / $00E8
	RET				; @ $00EA / $00EA

DATA_0:
.DW PROC_1		;=$0031			; @ $00EB / $00EB	; offset
.DW PROC_2		;=$0037			; @ $00ED / $00ED	; offset
.DW PROC_3		;=$003D			; @ $00EF / $00EF	; offset
.DW PROC_4		;=$0044			; @ $00F1 / $00F1	; offset

DATA_1:
.DB 000		;=$00		NOP				; @ $00F3 / $00F3
.DB 001		;=$01	
.DB 000		;=$00	
.DB 002		;=$02		LD	BC,$0200			; @ $00F4 / $00F4
.DB 000		;=$00		NOP				; @ $00F7 / $00F7
.DB 003		;=$03		INC	BC			; @ $00F8 / $00F8
.DB 000		;=$00		NOP				; @ $00F9 / $00F9
.DB 001		;=$01	

DATA_2:
.DB 060		;=$3C ='<'	INC	A			; @ $00FB / $00FB
.DB 066		;=$42 ='B'	LD	B,D			; @ $00FC / $00FC
.DB 129		;=$81		ADD	A,C			; @ $00FD / $00FD
.DB 129		;=$81		ADD	A,C			; @ $00FE / $00FE
.DB 129		;=$81		ADD	A,C			; @ $00FF / $00FF
.DB 129		;=$81		ADD	A,C			; @ $0100 / $0100
.DB 066		;=$42 ='B'	LD	B,D			; @ $0101 / $0101
.DB 060		;=$3C ='<'	INC	A			; @ $0102 / $0102

DATA_3:
.DB 089		;=$59 ='Y'	LD	E,C			; @ $0103 / $0103
.DB 111		;=$6F ='o'	LD	L,A			; @ $0104 / $0104
.DB 117		;=$75 ='u'	LD	(HL),L			; @ $0105 / $0105
.DB 032		;=$20 =' '
.DB 119		;=$77 ='w'	JR	NZ,$017F			; @ $0106 / $0106
.DB 111		;=$6F ='o'	LD	L,A			; @ $0108 / $0108
.DB 110		;=$6E ='n'	LD	L,(HL)			; @ $0109 / $0109
.DB 000		;=$00		NOP				; @ $010A / $010A

DATA_4:
.DB 084		;=$54 ='T'	LD	D,H			; @ $010B / $010B
.DB 114		;=$72 ='r'	LD	(HL),D			; @ $010C / $010C
.DB 121		;=$79 ='y'	LD	A,C			; @ $010D / $010D
.DB 032		;=$20 =' '
.DB 097		;=$61 ='a'	JR	NZ,$0171			; @ $010E / $010E
.DB 103		;=$67 ='g'	LD	H,A			; @ $0110 / $0110
.DB 097		;=$61 ='a'	LD	H,C			; @ $0111 / $0111
.DB 105		;=$69 ='i'	LD	L,C			; @ $0112 / $0112
.DB 110		;=$6E ='n'	LD	L,(HL)			; @ $0113 / $0113
.DB 000		;=$00		NOP				; @ $0114 / $0114

DATA_5:
.DB 000		;=$00		NOP				; @ $0115 / $0115
.DB 000		;=$00		NOP				; @ $0116 / $0116
.DB 000		;=$00		NOP				; @ $0117 / $0117
.DB 000		;=$00		NOP				; @ $0118 / $0118
.DB 000		;=$00		NOP				; @ $0119 / $0119
.DB 000		;=$00		NOP				; @ $011A / $011A
.DB 000		;=$00		NOP				; @ $011B / $011B
.DB 000		;=$00		NOP				; @ $011C / $011C
.DB 000		;=$00		NOP				; @ $011D / $011D
.DB 000		;=$00		NOP				; @ $011E / $011E
.DB 000		;=$00		NOP				; @ $011F / $011F
.DB 000		;=$00		NOP				; @ $0120 / $0120
.DB 000		;=$00		NOP				; @ $0121 / $0121
.DB 000		;=$00		NOP				; @ $0122 / $0122
.DB 000		;=$00		NOP				; @ $0123 / $0123
.DB 000		;=$00		NOP				; @ $0124 / $0124

PROGRAM_END:


.END
