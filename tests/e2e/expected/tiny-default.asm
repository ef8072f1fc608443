#include "data/USGARD.H"

.ORG $0

.DB 084		;=$54 ='T'	LD	D,H			; @ $0000 / $0000
.DB 105		;=$69 ='i'	LD	L,C			; @ $0001 / $0001
.DB 110		;=$6E ='n'	LD	L,(HL)			; @ $0002 / $0002
.DB 121		;=$79 ='y'	LD	A,C			; @ $0003 / $0003
.DB 000		;=$00		NOP				; @ $0004 / $0004

MAIN:
	ROM_CALL(CLEARLCD)			; @ $0005 / $0005
	LD	B,21			; @ $0009 / $0009
MAIN_loop_0:
	LD	A,42			; @ $000B / $000B
	ROM_CALL(TX_CHARPUT)			; @ $000D / $000D
	DJNZ	MAIN_loop_0			; @ $0011 / $0011
	RET				; @ $0013 / $0013


.END
