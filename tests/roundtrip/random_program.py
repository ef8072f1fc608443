"""The random programs of the round trip: seeded images of code, data,
strings and shell forms in either shell, the options that declare their
pieces, and with --infer the kind of image the shells hold.  Each case draws
from its own generator seeded with "SEED/INDEX"."""

import random
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / 'tools'))

from tolvanekit import container as image85s  # noqa: E402
from tolvanekit import header as headers, roundtrip  # noqa: E402

SHELL_ADDRS = sorted(roundtrip.SHELL_CALLS.values())
SHELL_ENTRIES = set(SHELL_ADDRS) | {roundtrip.ROM_CALL_ENTRY}
ROM_NUMBERS = list(range(14)) + [128]
ESCAPED = '"\'\\'
PRINTABLE = ''.join(chr(c) for c in range(0x20, 0x7F))


# ---------------------------------------------------------------- table

class Line:
    def __init__(self, mnem, args, ops, length, rule, mask):
        self.mnem, self.args, self.ops, self.length, self.rule, self.mask = mnem, args, ops, length, rule, mask
        self.operands = length - len(ops)

    @property
    def word(self):
        return self.rule == 'NOP' and self.operands == 2

    def __repr__(self):
        return '%s %s' % (self.mnem, self.args)


def read_table(path):
    lines = []
    for ln in Path(path).read_text(encoding='latin-1').splitlines()[1:]:
        if not ln or not ln[0].isalnum():
            continue
        f = ln.split()
        if len(f) < 6:
            continue
        code = f[2]
        if len(code) >= 4:
            ops = [int(code[2:4], 16), int(code[0:2], 16)]
        else:
            ops = [int(code[:2], 16)]
        mask = int(f[7][:2], 16) if len(f) >= 8 else None
        lines.append(Line(f[0], f[1], ops, int(f[3]), f[4], mask))
    return lines


class Tables:
    def __init__(self, lines):
        self.all = [ln for ln in lines if ln.length >= len(ln.ops)]
        self.words = [ln for ln in self.all if ln.word]
        self.calls = [ln for ln in self.words if ln.mnem == 'CALL']
        self.jumps = [ln for ln in self.words if ln.mnem == 'JP']
        self.loads = [ln for ln in self.words if ln.mnem == 'LD']
        self.relative = [ln for ln in self.all if ln.rule == 'R1']

        def find(mnem, args):
            return next((ln for ln in self.all if ln.mnem == mnem and ln.args == args), None)
        self.ret = find('RET', '""')
        self.jp = find('JP', '*')
        self.jr = find('JR', '*')
        self.enders = [ln for ln in (find('RET', '""'), find('JP', '(HL)'), find('RETI', '""'),
                                     find('RETN', '""'), find('JP', '(IX)')) if ln]


# ---------------------------------------------------------------- program model

class El:
    """A piece of the program: bytes and the operands still to be filled in."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.fix = []      # (kind, index, target, reloc): kind 'w' word, 'r' displacement
        self.extra = []    # further relocation entries inside the piece (index)
        self.off = None


class Chunk:
    def __init__(self, kind):
        self.kind = kind   # 'desc', 'main', 'proc', 'jump', 'orphan', 'data'
        self.els = []
        self.off = None


class Gen:
    def __init__(self, rng, tables, header_values, reloc, clean=False):
        self.r = rng
        self.clean = clean  # only what a real shell program holds (see --infer)
        self.t = tables
        self.header_values = header_values
        self.reloc = reloc
        self.chunks = []
        self.huge = False

    # targets -------------------------------------------------------
    def code_target(self):
        codes = [i for i, c in enumerate(self.chunks) if c.kind in ('main', 'proc', 'jump', 'orphan')]
        r = self.r.random()
        if r < 0.75:
            return ('chunk', self.r.choice(codes), 'start')
        if r < 0.92 or self.clean:
            return ('chunk', self.r.choice(codes), 'el')
        return ('any',)

    def call_target(self):
        procs = [i for i, c in enumerate(self.chunks) if c.kind == 'proc']
        if procs and self.r.random() < 0.8:
            return ('chunk', self.r.choice(procs), 'start')
        return self.code_target()

    def data_target(self):
        datas = [i for i, c in enumerate(self.chunks) if c.kind == 'data']
        r = self.r.random()
        if datas and r < 0.6:
            return ('chunk', self.r.choice(datas), 'start')
        if datas and r < 0.8:
            return ('chunk', self.r.choice(datas), 'el')
        return ('any',)

    def outside_word(self, call=False):
        r = self.r.random()
        if self.header_values and r < 0.4:
            return ('abs', (self.r.choice(self.header_values) + self.r.choice((0, 0, 1, 2, 20, 50, 51, 60))) & 0xFFFF)
        if r < 0.55 and not call:
            return ('abs', self.r.choice(SHELL_ADDRS + [0x8C09]))
        return ('abs', self.r.randrange(0x10000))

    # instructions --------------------------------------------------
    def fill(self, line, word_target=None, reloc=None):
        """An instruction of `line` with random operands."""
        r = self.r
        el = El(line.ops)
        if line.rule == 'ZBIT':
            bit = r.randrange(8) << 3
            if line.mask is not None:
                el.data += bytes((self.disp(), (line.mask | bit) & 0xFF))
            else:
                el.data[-1] |= bit
        elif line.rule == 'ZIX':
            el.data.append(self.disp())
            if line.mask is not None:
                el.data.append(line.mask)
            elif line.operands == 2:
                el.data.append(r.randrange(256))
        elif line.rule == 'R1':
            el.data.append(0)
            el.fix.append(('r', len(el.data) - 1, ('near',), False))
        elif line.operands == 1:
            el.data.append(r.choice((0, 1, 255, r.randrange(256))))
            if self.reloc and r.random() < 0.03 and not self.clean:
                el.extra.append(len(el.data) - 1)
        elif line.operands == 2:
            el.data += b'\x00\x00'
            if word_target is None:
                if r.random() < 0.65:
                    word_target = self.data_target() if line.mnem == 'LD' else self.code_target()
                    reloc = True if reloc is None else reloc
                else:
                    word_target = self.outside_word(call=line.mnem == 'CALL' and ',' not in line.args)
                    reloc = r.random() < 0.05 if reloc is None else reloc
                    reloc = reloc and not self.clean
            el.fix.append(('w', len(el.data) - 2, word_target, bool(reloc)))
        for _ in range(max(0, line.length - len(el.data))):
            el.data.append(r.randrange(256))
        return el

    def disp(self):
        return self.r.choice((0, 0, 1, 0x7F, 0x80, 0xFF, 0xFE, self.r.randrange(256)))

    def shell_call(self, index=None):
        addr = self.r.choice(SHELL_ADDRS) if index is None else SHELL_ADDRS[index]
        el = El([0xCD, addr & 0xFF, addr >> 8, 0, 0])
        if self.r.random() < 0.85:
            target = self.call_target() if addr not in (0x8C24, 0x8C27, 0x8C2A, 0x8C30, 0x8C36) else self.code_target()
            el.fix.append(('w', 3, target, not self.clean))   # the shells never relocate it
        else:
            el.fix.append(('w', 3, self.outside_word(), False))
        return el

    def rom_call(self):
        n = self.r.choice(ROM_NUMBERS) if self.r.random() < 0.85 else self.r.randrange(256)
        return El([0xCD, 0x09, 0x8C, n])

    def instruction(self):
        r = self.r
        t = self.t
        k = r.random()
        if k < 0.42:
            return self.fill(r.choice(t.all))
        if k < 0.54 and t.calls:
            return self.fill(r.choice(t.calls), self.call_target(), True)
        if k < 0.60 and t.jumps:
            line = r.choice([ln for ln in t.jumps if ',' in ln.args] or t.jumps)
            return self.fill(line, self.code_target(), True)
        if k < 0.70 and t.loads:
            return self.fill(r.choice(t.loads), self.data_target(), True)
        if k < 0.78 and t.relative:
            return self.fill(r.choice(t.relative))
        if k < 0.84:
            return self.shell_call()
        if k < 0.89:
            return self.rom_call()
        if k < 0.95 and t.words:
            line = r.choice(t.words)
            return self.fill(line, self.outside_word(call=line.mnem == 'CALL' and ',' not in line.args),
                             r.random() < 0.05 and not self.clean)
        if self.clean:
            return self.fill(r.choice(t.all))
        # bytes that are no instruction, or a prefix in front of something else
        first = r.choice((0xDD, 0xFD, 0xED, 0xCB, 0xDD, 0xED))
        return El([first] + [r.randrange(256) for _ in range(r.randint(0, 2))])

    def ending(self):
        r = self.r
        k = r.random()
        if k < 0.40 and self.t.ret:
            return self.fill(self.t.ret)
        if k < 0.55 and self.t.jp and not self.clean:   # under -j it does not end the code
            return self.fill(self.t.jp, self.code_target(), True)
        if k < 0.70 and self.t.jr:
            return self.fill(self.t.jr)
        if k < 0.80:
            return self.shell_call(6)   # JUMP_
        if (k < 0.90 or self.clean) and self.t.enders:
            return self.fill(r.choice(self.t.enders))
        return None                     # falls through into what follows

    # data ----------------------------------------------------------
    def text(self, n):
        r = self.r
        return ''.join(r.choice(ESCAPED) if r.random() < 0.15 else r.choice(PRINTABLE) for _ in range(n))

    def data_piece(self):
        r = self.r
        if r.random() < 0.03:
            # a long stretch, so that relocation entries need their three-byte form
            return El(bytes(r.randrange(256) for _ in range(r.randint(256, 700))))
        if r.random() < 0.002 and not self.huge:
            self.huge = True     # one long program part now and then (offsets far above 255)
            return El(bytes(r.randrange(256) for _ in range(r.randint(20000, 40000))))
        k = r.random()
        if k < 0.35:
            s = self.text(r.choice((r.randint(1, 6), r.randint(4, 40))))
            return El(s.encode('ascii') + (b'\x00' if r.random() < 0.6 else b''))
        if k < 0.55:
            return El(bytes(r.randrange(256) for _ in range(r.randint(1, 24))))
        if k < 0.65:
            return El(bytes([r.choice((0, 1, 255))]) * r.randint(1, 20))
        if k < 0.85:
            el = El(b'\x00\x00')
            if r.random() < 0.7:
                target = self.data_target() if r.random() < 0.5 else self.code_target()
                el.fix.append(('w', 0, target, True))
            else:
                el.fix.append(('w', 0, self.outside_word(), False))
            return el
        return El(bytes(r.randrange(0x80, 0x100) for _ in range(r.randint(1, 6))))

    # the whole program ---------------------------------------------
    def build(self):
        r = self.r
        desc = Chunk('desc')
        if r.random() < 0.9:
            desc.els.append(El(self.text(r.randint(0, 30)).encode('ascii')))
        desc.els.append(El(b'\x00'))
        kinds = ['main'] + [r.choice(('proc', 'proc', 'jump', 'data', 'data', 'orphan'))
                            for _ in range(r.randint(1, 7))]
        self.chunks = [desc] + [Chunk(k) for k in kinds]
        rest = self.chunks[2:]
        r.shuffle(rest)
        self.chunks[2:] = rest
        for c in self.chunks[1:]:
            if c.kind == 'data':
                c.els = [self.data_piece() for _ in range(r.randint(1, 6))]
            else:
                c.els = [self.instruction() for _ in range(r.randint(1, 18))]
                end = self.ending()
                if end is not None:
                    c.els.append(end)
        off = 0
        for c in self.chunks:
            c.off = off
            for el in c.els:
                el.off = off
                off += len(el.data)
        return off

    def resolve(self, amap):
        """Fill in the operands with the addresses of `amap`; returns the program and the relocation entries."""
        r = self.r
        size = len(amap)
        prog = bytearray()
        for c in self.chunks:
            for el in c.els:
                prog += el.data
        entries = set()
        for c in self.chunks:
            for el in c.els:
                for kind, idx, target, reloc in el.fix:
                    at = el.off + idx
                    if kind == 'w':
                        value = self.target_address(target, amap)
                        prog[at] = value & 0xFF
                        prog[at + 1] = value >> 8
                        if reloc and self.reloc:
                            entries.add(at)
                    else:
                        prog[at] = self.displacement(el.off, amap, c)
                for idx in el.extra:
                    entries.add(el.off + idx)
        if self.reloc and not self.clean and r.random() < 0.15:
            entries.update(r.randrange(size) for _ in range(r.randint(1, 3)))
        if r.random() < 0.05:
            entries = set()      # an empty table: pad byte and count 0
        entries = sorted(entries)
        if entries and not self.clean and r.random() < 0.05:
            # not as the shells write them: repeats, steps back, entries behind the program
            entries += [r.choice(entries) for _ in range(r.randint(1, 3))] + [size + r.randrange(40)]
            r.shuffle(entries)
        return prog, entries

    def target_address(self, target, amap):
        r = self.r
        if target[0] == 'abs':
            return target[1]
        if target[0] == 'any':
            return amap[r.randrange(len(amap))]
        c = self.chunks[target[1]]
        off = c.off if target[2] == 'start' or not c.els else r.choice(c.els).off
        return amap[min(off, len(amap) - 1)]

    def displacement(self, p, amap, chunk):
        r = self.r
        base = amap[p] + 2
        size = len(amap)
        if self.clean:
            # instruction starts only: a relative jump into data would make it code
            starts = [el.off for el in chunk.els] + [c.off for c in self.chunks
                                                     if c.kind in ('main', 'proc', 'jump', 'orphan')]
        elif r.random() < 0.6:
            starts = [el.off for el in chunk.els] + [c.off for c in self.chunks]
        else:
            starts = list(range(max(0, p - 130), min(size, p + 131)))
        fits = [t for t in starts if -128 <= ((amap[t] - base + 0x8000) & 0xFFFF) - 0x8000 <= 127]
        if fits:
            return (amap[r.choice(fits)] - base) & 0xFF
        if self.clean:
            return 0xFE     # to itself
        return r.randrange(256)


# ---------------------------------------------------------------- options

def choose_options(rng, gen, size, zshell):
    """Tool options, and the -o pairs in their order."""
    maps = []
    for _ in range(rng.choice((0, 0, 0, 0, 1, 1, 1, 2, 3))):
        y = rng.randrange(size) if size and rng.random() < 0.95 else size + rng.randint(0, 9)
        x = rng.choice((rng.randrange(0x10000), y, 0, 0x4000, 0xFFF0 + rng.randrange(16),
                        (0x10000 - size // 2) & 0xFFFF, rng.randrange(0x100),
                        0x8C00 + rng.randrange(0x100), 0x8000 + rng.randrange(0x100)))
        maps.append((x, y))
    if rng.random() < 0.75:
        maps.sort(key=lambda m: m[1])
    decl = []
    for c in gen.chunks:
        if c.kind == 'orphan' and rng.random() < 0.8:
            decl.append(('c', c.off))
        if c.kind == 'data' and rng.random() < 0.4:
            decl.append(('d', c.off))
    for _ in range(rng.choice((0, 0, 1, 2))):
        at = (rng.choice('cd'), rng.randrange(size) if size else 0)
        if not gen.clean:    # an arbitrary offset may cut a relocated word in two
            decl.append(at)
    order = [('o', m) for m in maps] + decl
    if rng.random() < 0.1:
        rng.shuffle(order)
    if gen.clean:
        amap = roundtrip.address_map([v for kind, v in order if kind == 'o'], size)
        if len(set(amap)) < size or SHELL_ENTRIES & set(amap):
            # two offsets with one address: a target may stand for either, so
            # the code traced may not be the program's code; a call of a
            # program address that is a shell vector's reads as a shell form,
            # which carries no relocation mark
            order = [(kind, v) for kind, v in order if kind != 'o']
    opts = []
    done = []
    for kind, v in order:
        if kind == 'o':
            opts.append('-o%04X/%04X' % v)
            done.append(v)
        else:
            amap = roundtrip.address_map(done, max(size, v + 1))
            opts.append('-%s%04X' % (kind, amap[v]))
    flags = ['-n'] if zshell else []
    for flag, p in (('-l', 0.3), ('-a', 0.25), ('-j', 0.15)):
        if rng.random() < p:
            flags.append(flag)
    if rng.random() < 0.15:
        flags.append('-s%d' % rng.choice((0, 10, 100, 300)))
    # the flags go anywhere; -o, -c and -d keep their order among themselves
    result = opts
    for flag in flags:
        result.insert(rng.randint(0, len(result)), flag)
    return result, done


# ---------------------------------------------------------------- one case

def header_values(path):
    equates = headers.read_header(path).equates
    return sorted({v for n, v in equates.items() if v > 255})


def make_case(seed, index, tables, hvalues, infer=False):
    rng = random.Random('%s/%d' % (seed, index))
    zshell = rng.random() < 0.35
    gen = Gen(rng, tables, hvalues, reloc=not zshell, clean=infer)
    size = gen.build()
    opts, maps = choose_options(rng, gen, size, zshell)
    if infer:
        opts.insert(rng.randint(0, len(opts)), '--infer')
    amap = roundtrip.address_map(maps, size)
    prog, entries = gen.resolve(amap)
    image = image85s.program_image(prog, entries, zshell, image85s.random_name(rng), in_order=True)
    to_file = rng.random() < 0.2
    return image, opts, maps, zshell, to_file
