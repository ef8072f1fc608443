"""Realistic Z80 code for bench/gen.py (the code and symbols families):
procedures with calls, shell calls, ROM calls, loops, branches, strings,
byte, word and jump tables, built with gen_prog.Prog."""

from gen_prog import CLEARLCD, D_ZT_STR, ROM_CALL, ROM_NUMBERS, SHELL, VIDEO_MEM, Prog, description, text

# ------------------------------------------------------- realistic Z80 code

R8 = [0, 1, 2, 3, 4, 5, 7]        # B C D E H L A
R8M = R8 + [6]                     # and (HL)


def simple(p, rng):
    """One instruction that references no program address."""
    k = rng.randrange(24)
    if k == 0:
        p.db(0x06 | rng.choice(R8) << 3, rng.randrange(256))          # LD r,n
    elif k == 1:
        a, b = rng.choice(R8M), rng.choice(R8)
        p.db(0x40 | a << 3 | b)                                        # LD r,r'
    elif k == 2:
        p.db(0x40 | rng.choice(R8) << 3 | 6)                           # LD r,(HL)
    elif k == 3:
        p.db(0x80 | rng.randrange(8) << 3 | rng.choice(R8M))           # ALU r
    elif k == 4:
        p.db(0xC6 | rng.randrange(8) << 3, rng.randrange(256))         # ALU n
    elif k == 5:
        p.db((0x04, 0x05)[rng.randrange(2)] | rng.choice(R8M) << 3)    # INC/DEC r
    elif k == 6:
        p.db((0x03, 0x0B, 0x09)[rng.randrange(3)] | rng.randrange(4) << 4)  # INC/DEC/ADD rr
    elif k == 7:
        p.db(rng.choice((0x07, 0x0F, 0x17, 0x1F, 0x2F, 0x37, 0x3F, 0xEB,
                         0xD9, 0x08, 0x27, 0x1A, 0x12, 0x0A, 0x02, 0xF9)))
    elif k == 8:
        p.db(0xCB, rng.choice((0, 1, 2, 3, 4, 5, 7)) << 3 | rng.choice(R8M))  # rotates/shifts
    elif k == 9:
        p.db(0xCB, (0x40, 0x80, 0xC0)[rng.randrange(3)] | rng.randrange(8) << 3 | rng.choice(R8M))
    elif k == 10:
        pre = rng.choice((0xDD, 0xFD))
        p.db(pre, 0x46 | rng.choice(R8) << 3, rng.randrange(-8, 24))    # LD r,(IX+d)
    elif k == 11:
        pre = rng.choice((0xDD, 0xFD))
        p.db(pre, 0x70 | rng.choice(R8), rng.randrange(-8, 24))        # LD (IX+d),r
    elif k == 12:
        pre = rng.choice((0xDD, 0xFD))
        p.db(pre, 0x36, rng.randrange(-8, 24), rng.randrange(256))     # LD (IX+d),n
    elif k == 13:
        pre = rng.choice((0xDD, 0xFD))
        p.db(pre, 0x86 | rng.randrange(8) << 3, rng.randrange(-8, 24))  # ALU (IX+d)
    elif k == 14:
        pre = rng.choice((0xDD, 0xFD))
        p.db(pre, 0xCB, rng.randrange(0, 40),
             (0x46, 0x86, 0xC6)[rng.randrange(3)] | rng.randrange(8) << 3)  # BIT/RES/SET b,(IY+d)
    elif k == 15:
        pre = rng.choice((0xDD, 0xFD))
        p.db(pre, rng.choice((0x23, 0x2B, 0x09, 0x19, 0x29)))  # INC/DEC/ADD IX
    elif k == 16:
        p.db(0xED, rng.choice((0xB0, 0xB8, 0x44, 0x67, 0x6F, 0xA0, 0xA8, 0x56)))
    elif k == 17:
        p.db(0xED, (0x42, 0x4A)[rng.randrange(2)] | rng.randrange(4) << 4)  # SBC/ADC HL,rr
    elif k == 18:
        p.db(0xED, (0x40, 0x41)[rng.randrange(2)] | rng.choice(R8) << 3)    # IN r,(C) / OUT (C),r
    elif k == 19:
        p.db(rng.choice((0xDB, 0xD3)), rng.randrange(8))                   # IN A,(n) / OUT (n),A
    elif k == 20:
        p.db(0x01 | rng.randrange(3) << 4)                                  # LD rr,nn constant
        p.dw(rng.choice((VIDEO_MEM, VIDEO_MEM + 16 * rng.randrange(64), 0x0010, 0x0100)))
    elif k == 21:
        p.db(0x3E, rng.randrange(256), 0xFE, rng.randrange(256))            # LD A,n / CP n
    elif k == 22:
        p.db(0x7E, 0x23, 0xB7)                                              # LD A,(HL) INC HL OR A
    else:
        p.db(0xAF)                                                          # XOR A


class CodeGen:
    """Procedures, calls between them and the data they use."""

    def __init__(self, p, rng, constants=None):
        self.p = p
        self.rng = rng
        self.nproc = 0          # procedures defined
        self.ndata = 0          # data labels defined
        self.pending = []       # data labels referenced before they exist
        self.local = 0
        self.forward = 0
        # Word constants that are not program addresses (header symbols for
        # the symbols family); None: calculator addresses of the usual kind.
        self.constants = constants

    def newlocal(self):
        self.local += 1
        return "L%d" % self.local

    def data_ref(self):
        """Name of a data label to reference: an earlier one, or a new one
        that a later data unit defines."""
        rng = self.rng
        if self.ndata and rng.random() < 0.6:
            return "D%d" % rng.randrange(self.ndata)
        self.forward += 1
        name = "F%d" % self.forward
        self.pending.append(name)
        return name

    def data_label(self):
        p = self.p
        if self.pending:
            p.at(self.pending.pop(0))
        p.at("D%d" % self.ndata)
        self.ndata += 1

    def proc_ref(self, k):
        rng = self.rng
        if k > 1 and rng.random() < 0.5:
            return "P%d" % rng.randrange(1, k)
        return "P%d" % (k + 1)

    def constant(self):
        rng = self.rng
        if self.constants:
            v = rng.choice(self.constants)
            return v + (rng.randrange(1, 40) if rng.random() < 0.3 else 0)
        return rng.choice((VIDEO_MEM, 0x8000 + rng.randrange(0x400), 0x4000 + rng.randrange(0x1000)))

    def statement(self, k, depth=0):
        p, rng = self.p, self.rng
        r = rng.random()
        if r < 0.40:
            simple(p, rng)
        elif r < 0.47:                                   # LD rr,&data / LD IX,&data
            if rng.random() < 0.8:
                p.db(0x01 | rng.randrange(3) << 4)
            else:
                p.db(rng.choice((0xDD, 0xFD)), 0x21)
            p.ref(self.data_ref())
        elif r < 0.53:                                   # loads from and to variables
            op = rng.choice(((0x3A,), (0x32,), (0x2A,), (0x22,), (0xED, 0x53), (0xED, 0x4B)))
            p.db(*op)
            p.ref(self.data_ref(), rng.randrange(4))
        elif r < 0.58:                                   # word constant, not an address
            p.db(rng.choice((0x21, 0x11, 0x01, 0x2A, 0x22, 0x32, 0x3A)))
            p.dw(self.constant())
        elif r < 0.62:                                   # call of a fixed address
            p.db(0xCD if rng.random() < 0.7 else 0xC4 | rng.randrange(8) << 3)
            p.dw(self.constant())
        elif r < 0.68:                                   # call of a procedure
            p.db(0xCD if rng.random() < 0.7 else 0xC4 | rng.randrange(8) << 3)
            p.ref(self.proc_ref(k))
        elif r < 0.73:                                   # shell function call
            fn = rng.choice(("CALL_", "CALL_", "CALL_Z", "CALL_NZ", "CALL_C", "CALL_NC", "RCALL_"))
            p.db(0xCD)
            p.dw(SHELL[fn])
            p.ref(self.proc_ref(k))
        elif r < 0.78:                                   # ROM call
            p.db(0xCD)
            p.dw(ROM_CALL)
            p.db(rng.choice(ROM_NUMBERS) if rng.random() < 0.95 else rng.randrange(14, 128))
        elif r < 0.81:                                   # print a string
            p.db(0x21)
            p.ref(self.data_ref())
            p.db(0xCD)
            p.dw(ROM_CALL)
            p.db(D_ZT_STR)
        elif r < 0.86 and depth == 0:                    # counted loop
            top = self.newlocal()
            p.db(0x06, rng.randrange(1, 256))
            p.at(top)
            for _ in range(rng.randrange(1, 5)):
                simple(p, rng)
            if rng.random() < 0.6:
                p.db(0x10)                               # DJNZ
            else:
                p.db(0x0D, 0x20)                         # DEC C / JR NZ
            p.rel(top)
        elif r < 0.91 and depth == 0:                    # branch over a few instructions
            skip = self.newlocal()
            p.db(0xFE, rng.randrange(256), 0x20 | rng.randrange(4) << 3)
            p.rel(skip)
            for _ in range(rng.randrange(1, 5)):
                self.statement(k, depth + 1)
            p.at(skip)
        elif r < 0.94 and depth == 0:                    # absolute conditional jump forward
            skip = self.newlocal()
            p.db(0xC2 | rng.randrange(8) << 3)
            p.ref(skip)
            for _ in range(rng.randrange(1, 4)):
                simple(p, rng)
            if rng.random() < 0.3:
                p.db(0xCD)
                p.dw(SHELL[rng.choice(("JUMP_Z", "JUMP_NZ", "JUMP_C", "JUMP_NC"))])
                p.ref(skip)
            p.at(skip)
        elif r < 0.97 and depth == 0:                    # jump over data inside the code
            skip = self.newlocal()
            if rng.random() < 0.7:
                p.db(0xC3)
            else:
                p.db(0xCD)
                p.dw(SHELL["JUMP_"])
            p.ref(skip)
            self.data_unit(small=True)
            p.at(skip)
        else:
            simple(p, rng)

    def proc(self, k, count):
        p, rng = self.p, self.rng
        p.at("P%d" % k)
        self.nproc = k
        pairs = [((0xC5,), (0xC1,)), ((0xD5,), (0xD1,)), ((0xE5,), (0xE1,)),
                 ((0xDD, 0xE5), (0xDD, 0xE1)), ((0xF5,), (0xF1,))]
        pushes = rng.sample(pairs, rng.randrange(4))
        for push, _ in pushes:
            p.db(*push)
        chained = rng.randrange(count)
        for i in range(count):
            if i == chained:
                # Every procedure reaches the next one, so all of them are code.
                if rng.random() < 0.7:
                    p.db(0xCD)
                else:
                    p.db(0xCD)
                    p.dw(SHELL["CALL_"])
                p.ref("P%d" % (k + 1))
            self.statement(k)
        for _, pop in reversed(pushes):
            p.db(*pop)
        p.db(0xC9)

    def data_unit(self, small=False):
        p, rng = self.p, self.rng
        kind = rng.randrange(5)
        self.data_label()
        if kind <= 1 or small:                           # string
            p.db(text(rng, rng.randrange(6, 24 if small else 60)), 0)
        elif kind == 2:                                  # byte table
            p.db(bytes(rng.randrange(256) for _ in range(rng.randrange(8, 48))))
        elif kind == 3 and self.nproc > 1:               # pointer table
            for _ in range(rng.randrange(2, 12)):
                p.ref("P%d" % rng.randrange(1, self.nproc + 1))
        else:                                            # variables
            p.db(bytes(rng.randrange(2, 16)))

    def jump_table(self, k):
        """A procedure that dispatches through a table of procedure addresses."""
        p, rng = self.p, self.rng
        p.at("P%d" % k)
        self.nproc = k
        tbl = self.newlocal()
        p.db(0xCD)
        p.ref("P%d" % (k + 1))
        p.db(0x87, 0x5F, 0x16, 0x00, 0x21)       # ADD A,A / LD E,A / LD D,0 / LD HL,
        p.ref(tbl)
        p.db(0x19, 0x7E, 0x23, 0x66, 0x6F, 0xE9)  # ADD HL,DE / LD A,(HL) / INC HL / LD H,(HL) / LD L,A / JP (HL)
        p.at(tbl)
        for _ in range(rng.randrange(3, 10)):
            p.ref("P%d" % rng.randrange(1, k + 2))


def gen_code(rng, budget, usgard=True, constants=None, title="Tolvane benchmark code"):
    p = Prog(usgard)
    description(p, title)
    g = CodeGen(p, rng, constants)
    p.at("MAIN")
    p.db(0xCD)
    p.dw(ROM_CALL)
    p.db(CLEARLCD)
    p.db(0xFD, 0x21)
    p.dw(constants[0] if constants else 0x8000)  # LD IY,nn: a fixed address
    p.db(0xCD)
    p.ref("P1")
    p.db(0xC9)
    k = 1
    while budget - p.measured() > 400:
        left = budget - p.measured()
        count = max(2, min(rng.randrange(4, 18), (left - 300) // 80))
        if rng.random() < 0.06 and k > 2:
            g.jump_table(k)
        else:
            g.proc(k, count)
        k += 1
        while rng.random() < 0.35 and budget - p.measured() > 400:
            g.data_unit()
    # The last procedure's successor and every label still pending.
    p.at("STUB")
    p.db(0xAF, 0xC9)
    for name in g.pending:
        p.names.setdefault(name, p.names["STUB"])
    p.db(bytes(budget - p.measured()))
    assert p.measured() == budget, (p.measured(), budget)
    return p.finish("STUB")
