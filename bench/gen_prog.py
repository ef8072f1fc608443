"""The builders of bench/gen.py's inputs: the .85s image around a program,
a program's bytes with named positions, relocated words and relative
displacements (Prog), and the shell's and the calculator's addresses and the
words of the text that the families use."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
from tolvanekit import container as image85s  # noqa: E402

SIGNATURE = b"**TI85**\x1a\x0c\x00"
STRING_TYPE = 0x0C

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
