; The benchmark's program: loops over memory as games do (fills, sums,
; copies, bit work through IX, a table of offsets added to the base, calls).
progaddr: equ 08C3Ch
        org 09000h
start:  ld sp,0F000h
        ld hl,09000h
        ld (progaddr),hl
outer:  ld hl,0C000h        ; fill 256 bytes with a rotating pattern
        ld b,0
        ld a,055h
fill:   ld (hl),a
        inc hl
        rlca
        djnz fill
        ld hl,0C000h        ; sum them into DE
        ld de,0
        ld b,0
sum:    ld a,(hl)
        add a,e
        ld e,a
        jr nc,nocarry
        inc d
nocarry: inc hl
        djnz sum
        ld (0C200h),de
        ld hl,0C000h        ; copy them
        ld de,0C100h
        ld bc,256
        ldir
        ld b,16             ; offsets from a table, added to the base
lookup: push bc
        ld a,b
        and 3
        add a,a
        ld e,a
        ld d,0
        ld hl,table-09000h
        ld bc,(progaddr)
        add hl,bc
        add hl,de
        ld a,(hl)
        inc hl
        ld h,(hl)
        ld l,a
        add hl,bc
        ld a,(hl)
        call halve
        pop bc
        djnz lookup
        ld ix,0C000h        ; bit work through IX
        ld b,64
bits:   ld a,(ix+0)
        rrca
        rl (ix+1)
        bit 3,(ix+2)
        jr z,skip
        set 7,(ix+3)
skip:   inc ix
        djnz bits
        ld hl,0             ; 16x8 multiply by shifts and adds
        ld de,1234
        ld a,173
        ld b,8
mul:    add hl,hl
        rla
        jr nc,noadd
        add hl,de
noadd:  djnz mul
        exx
        ex af,af'
        ld hl,0C100h        ; a search
        ld bc,256
        ld a,0AAh
        cpir
        ex af,af'
        exx
        jp outer
halve:  ld c,a
        srl c
        rr c
        ret
table:  dw data0-09000h, data1-09000h, data2-09000h, data3-09000h
data0:  db 1
data1:  db 2
data2:  db 3
data3:  db 4
