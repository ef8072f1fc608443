"""The full trace of a run that bench/gen.py writes beside every input
(NAME.trace, for --infer --trace=): every byte flagged, offsets, targets and
patched bytes, so that reading a trace and its evidence is measured at its
largest."""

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
