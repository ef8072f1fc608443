#include "data/usgard.h"

.org $0

.db	"ZShell demo",0

MAIN:				; $000C
	ROM_CALL(CLEARLCD)
	ld	hl,VIDEO_MEM
	ld	b,16
MAIN_loop_0:				; $0015
	ld	(hl),255
	inc	hl
	djnz	MAIN_loop_0
	ld	hl,CURSOR_ROW
	ld	(hl),2
	inc	hl
	ld	(hl),0
	ld	de,DATA_0
	CALL_(PROC_2)
	ld	de,DATA_2
	CALL_(PROC_1)
	inc	(hl)
	ld	a,(hl)
	cp	100
	JUMP_NC(MAIN_0)
	ld	l,a
	ld	h,0
	ROM_CALL(D_HL_DECI)
	ret	
MAIN_0:				; $0043
	ld	de,DATA_1
	CALL_(PROC_2)
	ret	

;******
PROC_1:				; $004C
	ld	hl,(PROGRAM_ADDR)
	add	hl,de
	ret	

;******
PROC_2:				; $0051
	CALL_(PROC_1)
	ROM_CALL(D_ZT_STR)
	ret	

DATA_0:				; $005B
.db	"Hello, ZShell! R"
.db	"uns:",0

DATA_1:				; $0070
.db	"That\'s enough.",0

DATA_2:				; $007F
.db	0

.end
