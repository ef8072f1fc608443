#include "data/usgard.h"

.org $0

.db	"Tolvane demo",0

MAIN:				; $000D
	ROM_CALL(CLEARLCD)
	ld	hl,$0000
	ld	(CURSOR_ROW),hl
	ld	hl,&DATA_3
	ROM_CALL(D_ZT_STR)
	CALL_(PROC_1)
	ld	b,3
	ld	c,0
MAIN_loop_0:				; $0027
	push	bc
	ld	a,c
	call	&PROC_4
	CALL_(PROC_1)
	pop	bc
	inc	c
	djnz	MAIN_loop_0
	ld	ix,&DATA_1
	ld	a,(ix+1)
	or	a
	CALL_Z(PROC_2)
	bit	2,(ix)
	JUMP_NZ(MAIN_0)
	ld	hl,&DATA_6
	ROM_CALL(D_ZT_STR)
	JUMP_(MAIN_1)
MAIN_0:				; $0057
	call	&PROC_3
MAIN_1:				; $005A
	ROM_CALL($14)
	ld	a,(ix+2)
	cp	200
	CALL_NC(PROC_2)
	ret	

;******
PROC_1:				; $0069
	ld	hl,CURSOR_ROW
	inc	(hl)
	inc	hl
	ld	(hl),0
	ret	

;******
PROC_2:				; $0071
	ld	hl,&DATA_7
	ROM_CALL(D_ZT_STR)
	ret	

;******
PROC_3:				; $0079
	ld	b,5
P3_loop_0:				; $007B
	ld	a,b
	add	a,48
	ROM_CALL(TX_CHARPUT)
	ld	de,$2000
P3_loop_1:				; $0085
	dec	de
	ld	a,d
	or	e
	jr	nz,P3_loop_1
	djnz	P3_loop_0
	ret	

;******
PROC_4:				; $008D
	add	a,a
	ld	e,a
	ld	d,0
	ld	hl,&DATA_0
	add	hl,de
	ld	a,(hl)
	inc	hl
	ld	h,(hl)
	ld	l,a
	jp	(hl)
P4_0:				; $009A
	ld	hl,&DATA_4
	ROM_CALL(D_ZT_STR)
	ret	
P4_1:				; $00A2
	ld	hl,&DATA_5
	ROM_CALL(D_ZT_STR)
	ret	
P4_2:				; $00AA
	ld	hl,&DATA_2
	ld	b,4
P4_loop_0:				; $00AF
	ld	a,(hl)
	add	a,48
	ROM_CALL(TX_CHARPUT)
	inc	hl
	djnz	P4_loop_0
	ret	

DATA_0:				; $00BA
.db	154,0,162,0,170,0

DATA_1:				; $00C0
.db	4,3,150

DATA_2:				; $00C3
.db	0,1,4,9

DATA_3:				; $00C7
.db	"TOLVANE DEMO",0

DATA_4:				; $00D4
.db	"It\'s the first i"
.db	"tem",0

DATA_5:				; $00E8
.db	"Second: \"quoted\""
.db	0

DATA_6:				; $00F9
.db	"Quiet mode",0

DATA_7:				; $0104
.db	"Nothing to show",0


.end
