#include "data/USGARD.H"

.ORG $0

.DB 077		;=$4D ='M'	LD	C,L			; @ $0000 / $0000
.DB 097		;=$61 ='a'	LD	H,C			; @ $0001 / $0001
.DB 122		;=$7A ='z'	LD	A,D			; @ $0002 / $0002
.DB 101		;=$65 ='e'	LD	H,L			; @ $0003 / $0003
.DB 032		;=$20 =' '
.DB 108		;=$6C ='l'	JR	NZ,$0072			; @ $0004 / $0004
.DB 101		;=$65 ='e'	LD	H,L			; @ $0006 / $0006
.DB 118		;=$76 ='v'	HALT				; @ $0007 / $0007
.DB 101		;=$65 ='e'	LD	H,L			; @ $0008 / $0008
.DB 108		;=$6C ='l'	LD	L,H			; @ $0009 / $0009
.DB 000		;=$00		NOP				; @ $000A / $000A

MAIN:
	ROM_CALL(CLEARLCD)			; @ $000B / $000B
	XOR	A			; @ $000F / $000F
	LD	(RELOC_TAB+41),A			; @ $0010 / $0010
	CALL	$5371			; @ $0013 / $0013
	AND	3			; @ $0016 / $0016
	LD	C,A			; @ $0018 / $0018
	LD	B,0			; @ $0019 / $0019
	LD	HL,DATA_0			; @ $001B / $001B
	LD	DE,(PROGRAM_ADDR)			; @ $001E / $001E
	ADD	HL,DE			; @ $0022 / $0022
	ADD	HL,BC			; @ $0023 / $0023
	ADD	HL,BC			; @ $0024 / $0024
	CALL	$0033			; @ $0025 / $0025
	LD	DE,(PROGRAM_ADDR)			; @ $0028 / $0028
	ADD	HL,DE			; @ $002C / $002C
	JP	(HL)			; @ $002D / $002D

;******
PROC_1:
	LD	A,(RELOC_TAB+41)			; @ $002E / $002E
	DEC	A			; @ $0031 / $0031
	JR	P4_0			; @ $0032 / $0032

;******
PROC_2:
	LD	A,(RELOC_TAB+41)			; @ $0034 / $0034
	INC	A			; @ $0037 / $0037
	JR	P4_0			; @ $0038 / $0038

;******
PROC_3:
	LD	A,(RELOC_TAB+41)			; @ $003A / $003A
	SUB	8			; @ $003D / $003D
	JR	P4_0			; @ $003F / $003F

;******
PROC_4:
	LD	A,(RELOC_TAB+41)			; @ $0041 / $0041
	ADD	A,8			; @ $0044 / $0044
P4_0:
	LD	(RELOC_TAB+41),A			; @ $0046 / $0046
	CALL_(PROC_5)			; @ $0049 / $0049
	RET				; @ $004E / $004E

;******
PROC_5:
	LD	A,(RELOC_TAB+41)			; @ $004F / $004F
	LD	L,A			; @ $0052 / $0052
	LD	H,0			; @ $0053 / $0053
	LD	DE,(PROGRAM_ADDR)			; @ $0055 / $0055
	ADD	HL,DE			; @ $0059 / $0059
	LD	DE,DATA_2			; @ $005A / $005A
	ADD	HL,DE			; @ $005D / $005D
	LD	A,(HL)			; @ $005E / $005E
	AND	3			; @ $005F / $005F
	LD	L,A			; @ $0061 / $0061
	LD	H,0			; @ $0062 / $0062
	LD	D,H			; @ $0064 / $0064
	LD	E,L			; @ $0065 / $0065
	ADD	HL,HL			; @ $0066 / $0066
	ADD	HL,HL			; @ $0067 / $0067
	ADD	HL,DE			; @ $0068 / $0068
	LD	DE,P5_0			; @ $0069 / $0069
	ADD	HL,DE			; @ $006C / $006C
	LD	DE,(PROGRAM_ADDR)			; @ $006D / $006D
	ADD	HL,DE			; @ $0071 / $0071
	JP	(HL)			; @ $0072 / $0072
P5_0:
	JUMP_(P5_4)			; @ $0073 / $0073
P5_1:
	JUMP_(P5_5)			; @ $0078 / $0078
P5_2:
	JUMP_(P5_6)			; @ $007D / $007D
P5_3:
	JUMP_(P5_7)			; @ $0082 / $0082
P5_4:
	RET				; @ $0087 / $0087
P5_5:
	LD	A,(RELOC_TAB+41)			; @ $0088 / $0088
	INC	A			; @ $008B / $008B
	LD	(RELOC_TAB+41),A			; @ $008C / $008C
	RET				; @ $008F / $008F
P5_6:
	LD	HL,(PROGRAM_ADDR)			; @ $0090 / $0090
	LD	DE,DATA_3			; @ $0093 / $0093
	CALL_(PROC_6)			; @ $0096 / $0096
	RET				; @ $009B / $009B
P5_7:
	LD	A,(RELOC_TAB+41)			; @ $009C / $009C
	OR	A			; @ $009F / $009F
	LD	DE,DATA_4			; @ $00A0 / $00A0
	JR	NZ,P5_8			; @ $00A3 / $00A3
	LD	DE,DATA_5			; @ $00A5 / $00A5
P5_8:
	CALL_(PROC_7)			; @ $00A8 / $00A8
	CALL_(PROC_8)			; @ $00AD / $00AD
	CALL_(PROC_9)			; @ $00B2 / $00B2
	LD	A,1			; @ $00B7 / $00B7
	JUMP_(P7_0)			; @ $00B9 / $00B9

;******
PROC_6:
	ADD	HL,DE			; @ $00BE / $00BE
	LD	DE,VIDEO_MEM			; @ $00BF / $00BF
	LD	BC,$0008			; @ $00C2 / $00C2
	LDIR				; @ $00C5 / $00C5
	RET				; @ $00C7 / $00C7

;******
PROC_7:
	LD	HL,$0000			; @ $00C8 / $00C8
	LD	(CURSOR_ROW),HL			; @ $00CB / $00CB
	LD	HL,(PROGRAM_ADDR)			; @ $00CE / $00CE
	ADD	HL,DE			; @ $00D1 / $00D1
	ROM_CALL(D_ZT_STR)			; @ $00D2 / $00D2
	RET				; @ $00D6 / $00D6
P7_0:
	ADD	A,A			; @ $00D7 / $00D7
	LD	C,A			; @ $00D8 / $00D8
	LD	B,0			; @ $00D9 / $00D9
	LD	HL,DATA_1			; @ $00DB / $00DB
	LD	DE,(PROGRAM_ADDR)			; @ $00DE / $00DE
	ADD	HL,DE			; @ $00E2 / $00E2
	ADD	HL,BC			; @ $00E3 / $00E3
	LD	E,(HL)			; @ $00E4 / $00E4
	INC	HL			; @ $00E5 / $00E5
	LD	D,(HL)			; @ $00E6 / $00E6
	LD	HL,(PROGRAM_ADDR)			; @ $00E7 / $00E7
	ADD	HL,DE			; @ $00EA / $00EA
	ROM_CALL(D_ZT_STR)			; @ $00EB / $00EB
	RET				; @ $00EF / $00EF

;******
PROC_8:
	LD	HL,(PROGRAM_ADDR)			; @ $00F0 / $00F0
	LD	(RELOC_TAB+45),HL			; @ $00F3 / $00F3
	LD	HL,(RELOC_TAB+43)			; @ $00F6 / $00F6
	LD	(PROGRAM_ADDR),HL			; @ $00F9 / $00F9
	CALL_($000E)			; @ $00FC / $00FC
	CALL_($0014)			; @ $0101 / $0101
	LD	HL,(RELOC_TAB+45)			; @ $0106 / $0106
	LD	(PROGRAM_ADDR),HL			; @ $0109 / $0109
	RET				; @ $010C / $010C

;******
PROC_9:
	LD	HL,DATA_6			; @ $010D / $010D
	LD	DE,(PROGRAM_ADDR)			; @ $0110 / $0110
	ADD	HL,DE			; @ $0114 / $0114
	EX	DE,HL			; @ $0115 / $0115
	LD	HL,PROGRAM_END			; @ $0116 / $0116
	LD	BC,(PROGRAM_ADDR)			; @ $0119 / $0119
	ADD	HL,BC			; @ $011D / $011D
P9_loop_0:
	XOR	A			; @ $011E / $011E
	LD	(DE),A			; @ $011F / $011F
	INC	DE			; @ $0120 / $0120
	PUSH	HL			; @ $0121 / $0121
	OR	A			; @ $0122 / $0122
	SBC	HL,DE			; @ $0123 / $0123
	POP	HL			; @ $0125 / $0125
	JR	NZ,P9_loop_0			; @ $0126 / $0126
	RET				; @ $0128 / $0128

DATA_0:
.DW PROC_1		;=$002E			; @ $0129 / $0129
.DW PROC_2		;=$0034			; @ $012B / $012B
.DW PROC_3		;=$003A			; @ $012D / $012D
.DW PROC_4		;=$0041			; @ $012F / $012F

DATA_1:
.DW DATA_4		;=$0145			; @ $0131 / $0131
.DW DATA_5		;=$014D			; @ $0133 / $0133

DATA_2:
.DB 000		;=$00		NOP				; @ $0135 / $0135
.DB 001		;=$01	
.DB 000		;=$00	
.DB 002		;=$02		LD	BC,$0200			; @ $0136 / $0136
.DB 000		;=$00		NOP				; @ $0139 / $0139
.DB 003		;=$03		INC	BC			; @ $013A / $013A
.DB 000		;=$00		NOP				; @ $013B / $013B
.DB 001		;=$01	

DATA_3:
.DB 060		;=$3C ='<'	INC	A			; @ $013D / $013D
.DB 066		;=$42 ='B'	LD	B,D			; @ $013E / $013E
.DB 129		;=$81		ADD	A,C			; @ $013F / $013F
.DB 129		;=$81		ADD	A,C			; @ $0140 / $0140
.DB 129		;=$81		ADD	A,C			; @ $0141 / $0141
.DB 129		;=$81		ADD	A,C			; @ $0142 / $0142
.DB 066		;=$42 ='B'	LD	B,D			; @ $0143 / $0143
.DB 060		;=$3C ='<'	INC	A			; @ $0144 / $0144

DATA_4:
.DB 089		;=$59 ='Y'	LD	E,C			; @ $0145 / $0145
.DB 111		;=$6F ='o'	LD	L,A			; @ $0146 / $0146
.DB 117		;=$75 ='u'	LD	(HL),L			; @ $0147 / $0147
.DB 032		;=$20 =' '
.DB 119		;=$77 ='w'	JR	NZ,$01C1			; @ $0148 / $0148
.DB 111		;=$6F ='o'	LD	L,A			; @ $014A / $014A
.DB 110		;=$6E ='n'	LD	L,(HL)			; @ $014B / $014B
.DB 000		;=$00		NOP				; @ $014C / $014C

DATA_5:
.DB 084		;=$54 ='T'	LD	D,H			; @ $014D / $014D
.DB 114		;=$72 ='r'	LD	(HL),D			; @ $014E / $014E
.DB 121		;=$79 ='y'	LD	A,C			; @ $014F / $014F
.DB 032		;=$20 =' '
.DB 097		;=$61 ='a'	JR	NZ,$01B3			; @ $0150 / $0150
.DB 103		;=$67 ='g'	LD	H,A			; @ $0152 / $0152
.DB 097		;=$61 ='a'	LD	H,C			; @ $0153 / $0153
.DB 105		;=$69 ='i'	LD	L,C			; @ $0154 / $0154
.DB 110		;=$6E ='n'	LD	L,(HL)			; @ $0155 / $0155
.DB 000		;=$00		NOP				; @ $0156 / $0156

DATA_6:
.DB 000		;=$00		NOP				; @ $0157 / $0157
.DB 000		;=$00		NOP				; @ $0158 / $0158
.DB 000		;=$00		NOP				; @ $0159 / $0159
.DB 000		;=$00		NOP				; @ $015A / $015A
.DB 000		;=$00		NOP				; @ $015B / $015B
.DB 000		;=$00		NOP				; @ $015C / $015C
.DB 000		;=$00		NOP				; @ $015D / $015D
.DB 000		;=$00		NOP				; @ $015E / $015E
.DB 000		;=$00		NOP				; @ $015F / $015F
.DB 000		;=$00		NOP				; @ $0160 / $0160
.DB 000		;=$00		NOP				; @ $0161 / $0161
.DB 000		;=$00		NOP				; @ $0162 / $0162
.DB 000		;=$00		NOP				; @ $0163 / $0163
.DB 000		;=$00		NOP				; @ $0164 / $0164
.DB 000		;=$00		NOP				; @ $0165 / $0165
.DB 000		;=$00		NOP				; @ $0166 / $0166

PROGRAM_END:


.END
