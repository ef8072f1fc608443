; The fixed program of the table and header fuzz targets, for Debian's z80asm.
; `python3 fuzz/make_seeds.py --write-inc fuzz/fixed_image.inc` assembles it
; twice (origins 0 and $1234), takes the words that move as its relocation
; table and writes the whole .85s image as a C array.
;
; It mixes everything the passes treat differently: shell function calls and
; ROM calls with their inline operands, relocated and fixed word operands,
; header addresses, index and bit instructions, relative and absolute jumps,
; a jump table, a procedure loop, strings, words and bytes that match no
; instruction.

	defm "Fuzz"
	defb 0
main:
	call $8C09		; ROM_CALL(CLEARLCD)
	defb 8
	ld hl,msg
	call $8C0F		; CALL_(print)
	defw print
	ld b,10
loop:
	push bc
	call sub1
	pop bc
	djnz loop
	ld ix,table
	ld iy,$8333
	ld a,(ix+3)
	ld (ix-2),a
	ld (iy+5),$7F
	bit 3,(iy+5)
	set 7,(ix+1)
	res 0,a
	rlc (ix+2)
	bit 6,b
	im 1
	in a,(1)
	out (1),a
	ld a,($8333)		; header addresses
	ld ($8374),a
	ld ($8C3C+10),a
	ld hl,(var)
	ld (var),hl
	ld de,$1234
	ld bc,(var)
	ld sp,$FC00
	ex de,hl
	ex af,af'
	exx
	jr nz,skip
	call $8C24		; JUMP_Z(main)
	defw main
skip:
	jp z,done
	call c,sub2
	call $8C1E		; CALL_NC(sub2)
	defw sub2
	ld a,(hl)
	add a,a
	ld e,a
	ld d,0
	ld hl,jtab
	add hl,de
	jp (hl)
jtab:
	jp main
	jp sub1
	jp sub2
done:
	call $8C09		; ROM_CALL(TX_CHARPUT)
	defb 0
	call $8CC8		; RCALL_(sub2)
	defw sub2
	ret
sub1:
	ld a,(hl)
	inc hl
	or a
	ret z
	call $8C09
	defb 0
	jr sub1
sub2:
	ldir
	neg
	rst $28
	halt
	reti
print:
	ld a,(hl)
	cp 0
	jr z,pend
	inc hl
	call $8C09
	defb 0
	jr print
pend:
	call $8C27		; JUMP_(main)
	defw main
msg:
	defm "Hello, fuzz"
	defb 0
var:
	defw 0
	defw main
table:
	defb 1,2,3,4,5,6,7,8
	defb $ED,$FF		; undefined ED form
	defb $DD,$DD,$FD,$CB	; prefixes that lead nowhere
	defm "TAIL"
	defb 0
