"""The other families of bench/gen.py's inputs: random bytes, the chain of
backward jumps, a label on most bytes, dense relocations, 500 header symbols
(with the code of gen_code.py) and long strings."""

from gen_code import gen_code
from gen_prog import CLEARLCD, D_ZT_STR, ROM_CALL, Prog, description, text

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
