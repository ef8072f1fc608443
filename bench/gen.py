#!/usr/bin/env python3
"""Seeded benchmark inputs for tolvane.

    bench/gen.py OUTDIR [--seed N] [--sizes 4096,16384,65472] [--only FAMILY,...]

Writes, for every family and size, NAME.85s (the program image), NAME.bin
(the program part the disassembler works on, for the peer disassemblers),
NAME.trace (a full trace of a run of it, for --infer --trace=) and, for the
symbols family, the 500-symbol header SYM500.H; then
manifest.json, which bench/run reads. The same seed gives the same bytes.

A size is the program part as the tool measures it from the image: every
byte from the first program byte up to the byte in front of the checksum's
neighbour. For Usgard images that includes the relocation table and its
trailer; the .bin holds only the program bytes in front of the table.

Families:
  random   random bytes behind a short description (ZShell, -n)
  code     procedures with calls, shell calls, ROM calls, loops, branches,
           strings, byte, word and jump tables (Usgard)
  chain    a chain of backward relative jumps: the entry jumps to the last
           link and every link jumps back to the one in front of it, so each
           scan of the tracer finds exactly one more label (Usgard)
  labels   a label on nearly every byte: relative jumps to their own
           displacement byte, and word loads of every byte of a data area
           (Usgard)
  relocs   dense relocated words: loads, calls and jumps between many small
           procedures, and pointer tables (Usgard, thousands of entries)
  symbols  code whose word operands are header symbols, symbols plus a
           small distance and program addresses, read with a header of 500
           symbols (ZShell, -n)
  strings  long printable runs with quotes and backslashes, printed by a
           short code part (Usgard)
"""

import argparse
import json
import random
import sys
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
from tolvanekit import container as image85s  # noqa: E402

SIGNATURE = b"**TI85**\x1a\x0c\x00"
STRING_TYPE = 0x0C

# 4 KB, 16 KB and "64 KB": the largest multiple of 64 whose image still keeps
# every length field of the .85s layout within 16 bits.
SIZES = {"4K": 4096, "16K": 16384, "64K": 65472}

FAMILIES = ["random", "code", "chain", "labels", "relocs", "symbols", "strings"]
ZSHELL_FAMILIES = {"random", "symbols"}

# Shell function addresses and the ROM call entry.
SHELL = {
    "CALL_Z": 0x8C0C, "CALL_": 0x8C0F, "CALL_NZ": 0x8C12, "CALL_C": 0x8C18,
    "CALL_NC": 0x8C1E, "JUMP_Z": 0x8C24, "JUMP_": 0x8C27, "JUMP_NZ": 0x8C2A,
    "JUMP_C": 0x8C30, "JUMP_NC": 0x8C36, "RCALL_": 0x8CC8,
}
ROM_CALL = 0x8C09
ROM_NUMBERS = list(range(14)) + [0x80]
D_ZT_STR, CLEARLCD = 11, 8
VIDEO_MEM = 0xFC00

WORDS = ("score level lives game over press enter to start high the a of and "
         "player bonus time left right up down pause quit menu option sound "
         "speed hard easy normal bank data error memory low battery").split()


# ---------------------------------------------------------------- image file

def le16(v):
    return image85s.word(v)


def image_85s(name, content, comment=b"Tolvane benchmark input"):
    return image85s.file_85s(name, content, comment)


def usgard_content(prog, relocs):
    return image85s.string_content(prog, relocs, in_order=True)


def zshell_content(prog):
    return image85s.string_content(prog, zshell=True)


# ------------------------------------------------------------ program builder

class Prog:
    """Program bytes with named positions, patched words and displacements.

    Every word that holds a program address is recorded as relocated (in the
    order it is emitted, which is ascending), and the encoded size of the
    relocation table is kept up to date, so a generator knows at every step
    how much of its size budget is left."""

    def __init__(self, usgard):
        self.b = bytearray()
        self.usgard = usgard
        self.names = {}
        self.fixups = []
        self.relocs = []
        self.table = 0
        self._last = 0

    def pos(self):
        return len(self.b)

    def at(self, name):
        assert name not in self.names, name
        self.names[name] = len(self.b)

    def db(self, *vals):
        for v in vals:
            if isinstance(v, (bytes, bytearray)):
                self.b += v
            else:
                self.b.append(v & 0xFF)

    def dw(self, value):
        self.b += le16(value)

    def ref(self, name, add=0):
        """A word holding the address of `name` (+ `add`): relocated."""
        p = len(self.b)
        self.b += b"\0\0"
        self.fixups.append((p, "w", name, add))
        if self.usgard:
            step = p - self._last
            self.table += 1 if 1 <= step <= 255 else 3
            self._last = p
            self.relocs.append(p)

    def rel(self, name):
        """A relative-jump displacement byte to `name`."""
        self.fixups.append((len(self.b), "r", name, 0))
        self.b.append(0)

    def measured(self):
        """The program part the tool measures for this program as it stands."""
        if not self.usgard:
            return len(self.b)
        return len(self.b) + (self.table + 3 if self.relocs else 2)

    def finish(self, fallback):
        for p, kind, name, add in self.fixups:
            target = (self.names[name] if name in self.names else self.names[fallback]) + add
            if kind == "w":
                self.b[p:p + 2] = le16(target)
            else:
                d = target - (p + 1)
                assert -128 <= d <= 127, (name, d)
                self.b[p] = d & 0xFF
        return bytes(self.b), list(self.relocs)


def description(p, text):
    p.db(text.encode("ascii"), 0)


def text(rng, length):
    out = []
    while len(out) < length:
        w = rng.choice(WORDS)
        if rng.random() < 0.3:
            w = w.upper()
        out.extend(w.encode())
        out.append(rng.choice(b"  ,.!:"))
    return bytes(out[:length])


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


# ---------------------------------------------------------------- families

def gen_random(rng, budget):
    p = Prog(False)
    description(p, "Random bytes")
    p.db(bytes(rng.randrange(256) for _ in range(budget - p.pos())))
    return bytes(p.b), []


def gen_chain(rng, budget):
    """MAIN jumps to the last link; each link is a JR to the link in front
    of it; the first link returns."""
    p = Prog(True)
    description(p, "Rescan chain")
    p.at("MAIN")
    p.db(0xC3)
    p.ref("LAST")
    p.at("LINK0")
    p.db(0xC9)
    i = 1
    # Each link costs two bytes; the table holds the single entry.
    while budget - p.measured() >= 2:
        if budget - p.measured() < 4:
            p.at("LAST")
        p.at("LINK%d" % i)
        p.db(0x18)
        p.rel("LINK%d" % (i - 1))
        i += 1
    p.db(bytes(budget - p.measured()))
    assert p.measured() == budget
    return p.finish("MAIN")


def gen_labels(rng, budget):
    """JR NZ to its own displacement byte labels both bytes of every jump (the
    jump holds an inner label); word loads label every byte of a data area."""
    p = Prog(True)
    description(p, "Labels")
    p.at("MAIN")
    ndata = budget // 16
    # Measured: jumps + 3 * ndata loads + RET + ndata data + table (about
    # ndata bytes) + trailer.
    njumps = (budget - p.measured() - 5 * ndata - 16) // 2
    for _ in range(njumps):
        p.db(0x20, 0xFF)
    for i in range(ndata):
        p.db(0x21)
        p.ref("DATA", i)
    p.db(0xC9)
    p.at("DATA")
    p.db(bytes(rng.randrange(256) for _ in range(ndata)))
    p.db(bytes(budget - p.measured()))
    assert p.measured() == budget, (p.measured(), budget)
    return p.finish("MAIN")


def gen_relocs(rng, budget):
    """Small procedures made of relocated loads, calls and jumps, pointer
    tables between them and, now and then, a gap that needs an escaped
    relocation entry."""
    p = Prog(True)
    description(p, "Relocations")
    p.at("MAIN")
    p.db(0xCD)
    p.ref("U1")
    p.db(0xC9)
    p.at("VARS")
    p.db(bytes(256))
    k = 1
    while budget - p.measured() > 500:
        p.at("U%d" % k)
        back = "U%d" % max(1, k - 1 - rng.randrange(8))
        p.db(0x21); p.ref("U%d" % (k + 1))                # LD HL,&next
        p.db(0x11); p.ref("VARS", rng.randrange(256))     # LD DE,&var
        p.db(0x01); p.ref(back)                           # LD BC,&earlier
        p.db(0x22); p.ref("VARS", rng.randrange(255))     # LD (&var),HL
        p.db(0x3A); p.ref("VARS", rng.randrange(256))     # LD A,(&var)
        p.db(0xC4 | rng.randrange(8) << 3); p.ref(back)   # CALL cc,&earlier
        p.db(0xC2 | rng.randrange(8) << 3); p.ref("E%d" % k)  # JP cc,&end
        p.db(0xDD, 0x21); p.ref("VARS", rng.randrange(200))   # LD IX,&var
        p.at("E%d" % k)
        p.db(0xCD); p.ref("U%d" % (k + 1))                # CALL &next
        p.db(0xC9)
        if k % 16 == 0:
            for _ in range(24):                           # pointer table
                p.ref("U%d" % rng.randrange(1, k + 1))
        if k % 150 == 0:
            p.db(text(rng, 300), 0)                       # gap: escaped entry next
        k += 1
    p.at("U%d" % k)
    p.db(0xC9)
    p.db(bytes(budget - p.measured()))
    assert p.measured() == budget, (p.measured(), budget)
    return p.finish("MAIN")


def symbol_values(rng):
    """500 distinct symbol values, 48 to 72 apart, from $8000 upwards."""
    vals, v = [], 0x8000
    for _ in range(500):
        vals.append(v)
        v += rng.randrange(48, 73)
    assert vals[-1] <= 0xFFFF
    return vals


def symbol_header(values):
    lines = ["; 500 header symbols for the tolvane benchmark", ";"]
    for i, v in enumerate(values):
        lines.append("NAME%03d\t.equ\t$%04X" % (i, v))
    return "\n".join(lines) + "\n"


def gen_symbols(rng, budget, values):
    return gen_code(rng, budget, usgard=False, constants=values, title="Symbols")


def gen_strings(rng, budget):
    """One load and ROM call per string, then the strings: runs of several
    hundred printable bytes with quotes, apostrophes and backslashes, now and
    then a byte that is not printable."""
    p = Prog(True)
    description(p, "Strings")
    p.at("MAIN")
    p.db(0xCD); p.dw(ROM_CALL); p.db(CLEARLCD)
    nstr = max(2, budget // 420)
    for i in range(nstr):
        p.db(0x21); p.ref("S%d" % i)
        p.db(0xCD); p.dw(ROM_CALL); p.db(D_ZT_STR)
    p.db(0xC9)
    left = budget - p.measured()
    cuts = sorted(rng.sample(range(8, left - 8), nstr - 1))
    lengths = [b - a for a, b in zip([0] + cuts, cuts + [left])]
    for i, n in enumerate(lengths):
        p.at("S%d" % i)
        s = bytearray(text(rng, n - 1))
        for j in range(len(s)):
            r = rng.random()
            if r < 0.01:
                s[j] = rng.choice(b"\"'\\")
            elif r < 0.013:
                s[j] = rng.choice((0x0A, 0xD6, 0x7F, 0x1F))
        p.db(s, 0)
    assert p.measured() == budget, (p.measured(), budget)
    return p.finish("MAIN")


# -------------------------------------------------------------- full trace

TRACE_FLAGS = ("x", "o", "o", "xo", "r", "x", "rw", "o", "xorw")


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def full_trace(program, relocs, zshell):
    """The text of a trace of `program` (the bytes of its program part) in
    which every byte has flags that change from byte to byte (a bytes line
    for nearly every byte), every eighth word was added to the base, every
    relocated word was jumped through, and every 256th byte was changed before
    it ran (a program patches a few of its bytes, not a part of them all)."""
    n = len(program)
    out = ["tolvane-trace 1\n", "program %d %016x\n" % (n, fnv1a64(program)),
           "shell %s\n" % ("zshell" if zshell else "usgard"), "run 1 LOAD=9D95 STEPS=1000000 END=budget\n"]
    k = 0
    while k < n:
        f = TRACE_FLAGS[(k * 7 + k // 5) % len(TRACE_FLAGS)]
        e = k
        while e + 1 < n and TRACE_FLAGS[((e + 1) * 7 + (e + 1) // 5) % len(TRACE_FLAGS)] == f:
            e += 1
        out.append("bytes %04X%s %s\n" % (k, "-%04X" % e if e > k else "", f))
        k = e + 1
    for w in range(0, n - 1, 8):
        out.append("offset %04X USED %04X,%04X\n" % (w, (w * 3) % n, (w * 5 + 1) % n))
    for r in relocs:
        if r + 1 < n:
            out.append("target %04X TO %04X\n" % (r, (program[r] | program[r + 1] << 8) % n))
    for c in range(0, n, 256):
        out.append("changed %04X BY %04X,%04X\n" % (c, (c * 11) % n, (c * 13 + 3) % n))
    return "".join(out)


# ------------------------------------------------------------------- driver

def seed_for(seed, family, size):
    return zlib.crc32(("%d/%s/%d" % (seed, family, size)).encode())


def generate(outdir, seed=85, sizes=None, only=None):
    """Writes every input and returns the manifest (a list of records)."""
    outdir = Path(outdir)
    outdir.mkdir(parents=True, exist_ok=True)
    sizes = sizes or SIZES
    manifest = []
    sym_values = symbol_values(random.Random(seed_for(seed, "symbols", 0)))
    header = outdir / "SYM500.H"
    header.write_text(symbol_header(sym_values))
    for family in FAMILIES:
        if only and family not in only:
            continue
        for label, size in sizes.items():
            rng = random.Random(seed_for(seed, family, size))
            if family == "random":
                prog, relocs = gen_random(rng, size)
            elif family == "code":
                prog, relocs = gen_code(rng, size)
            elif family == "chain":
                prog, relocs = gen_chain(rng, size)
            elif family == "labels":
                prog, relocs = gen_labels(rng, size)
            elif family == "relocs":
                prog, relocs = gen_relocs(rng, size)
            elif family == "symbols":
                prog, relocs = gen_symbols(rng, size, sym_values)
            else:
                prog, relocs = gen_strings(rng, size)
            zshell = family in ZSHELL_FAMILIES
            content = zshell_content(prog) if zshell else usgard_content(prog, relocs)
            name = "%s-%s" % (family, label)
            img = image_85s(b"BENCH", content)
            # The tool's measure of the program part.
            assert len(img) - (4 + 5 + 64) - 3 == size, (name, len(img))
            (outdir / (name + ".85s")).write_bytes(img)
            (outdir / (name + ".bin")).write_bytes(prog)
            # The program part as a run sees it: ZShell's all of it, Usgard's
            # in front of the relocation table.
            start = img[55] + 256 * img[56] + 64
            part = img[start:start + (size if zshell else len(prog))]
            (outdir / (name + ".trace")).write_text(full_trace(part, relocs, zshell))
            manifest.append({
                "name": name, "family": family, "size": label, "measured": size,
                "program": len(prog), "relocations": len(relocs),
                "zshell": zshell,
                "header": str(header) if family == "symbols" else None,
                "image": str(outdir / (name + ".85s")),
                "bin": str(outdir / (name + ".bin")),
                "trace": str(outdir / (name + ".trace")),
            })
    (outdir / "manifest.json").write_text(json.dumps(manifest, indent=1) + "\n")
    return manifest


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--seed", type=int, default=85)
    ap.add_argument("--sizes", help="comma-separated sizes in bytes (default 4096,16384,65472)")
    ap.add_argument("--only", help="comma-separated families")
    a = ap.parse_args(argv)
    sizes = None
    if a.sizes:
        sizes = {}
        for s in a.sizes.split(","):
            n = int(s, 0)
            sizes["%dK" % (n // 1024) if n % 1024 == 0 else str(n)] = n
    only = set(a.only.split(",")) if a.only else None
    for rec in generate(a.outdir, a.seed, sizes, only):
        print("%-14s measured %5d  program %5d  relocations %5d%s" % (
            rec["name"], rec["measured"], rec["program"], rec["relocations"],
            "  (-n)" if rec["zshell"] else ""))


if __name__ == "__main__":
    sys.exit(main())
