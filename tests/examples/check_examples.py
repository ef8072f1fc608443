#!/usr/bin/env python3
"""Checks the shipped example programs and the .85s builder.

    check_examples.py [REPO]

- every examples/*.asm is rebuilt with the build command written in its
  own comment block, and the result must equal the shipped .85s byte for
  byte; every shipped .85s must have a source;
- every shipped .85s is taken apart field by field (independently of the
  builder) and its program part must be what z80asm makes of the source;
- the relocation table encoding, the search for relocated words, the file
  layout of small hand-made programs and the builder's refusals.

Prints one line per failure and `N passed, M failed`; exits 0 only when
nothing failed. Needs z80asm.
"""

import glob
import os
import subprocess
import sys
import tempfile

REPO = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), "..", ".."))
BUILDER = os.path.join(REPO, "tools", "build85s.py")
sys.dont_write_bytecode = True     # keep tools/ free of __pycache__
sys.path.insert(0, os.path.join(REPO, "tools"))
from tolvanekit import build as build85s  # noqa: E402

passed = 0
failed = 0


def check(ok, what, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL: %s%s" % (what, ("\n      " + detail) if detail else ""))


def hexbytes(text):
    return bytes.fromhex(text)


def run_builder(args):
    return subprocess.run([sys.executable, BUILDER] + args, cwd=REPO,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)


def w(data, pos):
    return data[pos] | (data[pos + 1] << 8)


def parse_85s(data, zshell, checksum=True):
    """Take a .85s file apart; returns (name, program, relocation entries).

    Raises AssertionError with a message when a field is wrong."""
    e = len(data)
    assert data[:11] == b"**TI85**\x1a\x0c\x00", "signature"
    assert w(data, 53) == e - 57, "data section length"
    assert w(data, e - 2) == sum(data[55:e - 2]) & 0xFFFF, "checksum"
    h = w(data, 55)
    n = data[60]
    assert h == 4 + n and 1 <= n <= 8, "variable header length"
    assert data[59] == 0x0C, "variable type"
    name = data[61:61 + n].decode("ascii")
    assert name == name.upper(), "name in upper case"
    content_len = e - 2 - (65 + n)
    assert w(data, 57) == 2 + content_len, "variable data length"
    assert w(data, 61 + n) == 2 + content_len, "second variable data length"
    assert w(data, 63 + n) == content_len, "string length"
    start = h + 64
    assert data[65 + n] == 0, "zero in front of the shell marker"
    assert data[66 + n] == (0xFD if zshell else 0xF8), "shell marker"
    description = data[start:].split(b"\x00", 1)[0]
    assert data[67 + n] == len(description), "L, the description's length"
    if zshell:
        want = sum(data[67 + n:e - 3]) & 0xFF if checksum else 0
        assert data[e - 3] == want, "ZShell checksum" if checksum else "00 in its place"
        return name, data[start:e - 3], []
    count = w(data, e - 4)
    if count == 0:
        assert data[e - 5] == 0, "pad byte"
        return name, data[start:e - 5], []
    d = w(data, e - 6)
    d -= 0x10000 if d & 0x8000 else 0
    t = e - 6 + d
    assert start <= t < e - 6, "table position"
    entries, used = build85s.decode_relocations(data[t:e - 6], count)
    assert t + used == e - 6, "the table ends at the displacement word"
    return name, data[start:t], entries


SHELL_VECTORS = {0x8C0C, 0x8C0F, 0x8C12, 0x8C18, 0x8C1E, 0x8C24, 0x8C27,
                 0x8C2A, 0x8C30, 0x8C36, 0x8CC8}


def shell_words(program):
    """Offsets of the inline words behind CD and a shell vector's address."""
    return {p + 3 for p in range(len(program) - 4)
            if program[p] == 0xCD and w(program, p + 1) in SHELL_VECTORS}


def assemble_plain(source, origin):
    """The source's bytes as z80asm makes them, without the builder."""
    with tempfile.TemporaryDirectory() as tmp:
        wrapper = os.path.join(tmp, "w.asm")
        out = os.path.join(tmp, "w.bin")
        with open(wrapper, "w") as f:
            f.write("\torg %d\n\tinclude \"%s\"\n" % (origin, source))
        subprocess.run(["z80asm", "-o", out, wrapper], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return f.read()


# ---------------------------------------------------------------- examples

def check_examples():
    sources = sorted(glob.glob(os.path.join(REPO, "examples", "*.asm")))
    shipped = sorted(glob.glob(os.path.join(REPO, "examples", "*.85s")))
    check(len(sources) >= 2, "at least two example sources")
    for image in shipped:
        check(os.path.exists(image[:-4] + ".asm"),
              "%s has a source" % os.path.basename(image))
    for source in sources:
        base = os.path.basename(source)
        args = build85s.source_build_args(source)
        if args is None:
            check(False, "%s names its build command" % base)
            continue
        target = os.path.join("examples", base[:-4] + ".85s")
        check(target in args, "%s: its build command writes %s"
              % (base, target), " ".join(args))
        if target not in args:
            continue
        zshell = "--zshell" in args
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out.85s")
            cmd = [out if a == target else a for a in args] + ["--list"]
            proc = run_builder(cmd)
            check(proc.returncode == 0, "%s builds (status 0)" % base,
                  proc.stderr.strip())
            if proc.returncode != 0:
                continue
            with open(out, "rb") as f:
                rebuilt = f.read()
        with open(os.path.join(REPO, target), "rb") as f:
            data = f.read()
        check(rebuilt == data, "%s: rebuilt file equals the shipped %s"
              % (base, target))
        try:
            name, program, entries = parse_85s(data, zshell, "--no-checksum" not in args)
        except AssertionError as e:
            check(False, "%s: layout of the shipped file" % base, str(e))
            continue
        check(name == base[:-4].upper()[:8], "%s: variable name" % base)
        check(program == assemble_plain(source, 0),
              "%s: program part is the source assembled at 0" % base)
        listed = ["$%04X -> $%04X" % (e, w(program, e)) for e in entries]
        listed.append("%d relocation entries" % len(entries))
        check(proc.stdout.splitlines() == listed,
              "%s: --list prints the entries of the shipped table" % base,
              proc.stdout)
        check(entries == sorted(set(entries)) and
              all(w(program, e) <= len(program) for e in entries),
              "%s: entries ascend and each word points into the program "
              "or just past its end" % base)
        if zshell:
            continue
        inline = shell_words(program)
        check(not inline & set(entries), "%s: no shell call's inline word is "
              "relocated" % base, "entries %r" % sorted(inline & set(entries)))
        # The assembler moves the program's own references and the shell
        # forms' words alike; the shell adds the address to the latter itself.
        # A shell form's word that is an offset into another program (called
        # while the base is switched) is a number and stays.
        moved = assemble_plain(source, 0x0777)
        inline = {e for e in inline if w(moved, e) != w(program, e)}
        expect = bytearray(program)
        for e in set(entries) | inline:
            v = (w(program, e) + 0x0777) & 0xFFFF
            expect[e:e + 2] = bytes((v & 0xFF, v >> 8))
        check(bytes(expect) == moved, "%s: relocating the entries and the "
              "shell forms' words gives the program assembled at $0777" % base)


# ----------------------------------------------------- relocation encoding

def check_encoding():
    cases = [
        ([], ""),
        ([5], "05"),
        ([1, 256], "01 FF"),                     # steps 1 and 255
        ([0], "00 00 00"),                       # step 0 at the start
        ([7, 7], "07 00 07 00"),                 # step 0
        ([10, 266], "0A 00 0A 01"),              # step 256
        ([0x12C], "00 2C 01"),                   # first step above 255
        ([0x20, 0x10], "20 00 10 00"),           # backwards
        ([5, 8, 0x1234, 0x1236], "05 03 00 34 12 02"),
        ([0xFFFF], "00 FF FF"),
    ]
    for entries, text in cases:
        got = build85s.encode_relocations(entries)
        check(got == hexbytes(text), "encode %r" % entries,
              "got %s, want %s" % (got.hex(" ").upper(), text))
        back, used = build85s.decode_relocations(got, len(entries))
        check(back == entries and used == len(got), "decode %r" % entries)
    one_byte = all(build85s.encode_relocations([100, 100 + s]) ==
                   bytes((100, s)) for s in range(1, 256))
    check(one_byte, "every step 1..255 is one byte")
    three = all(build85s.encode_relocations([300, 300 + s]) ==
                bytes((0x00, 0x2C, 0x01, 0x00)) + build85s.word(300 + s)
                for s in (0, 256, 1000, -1, -300))
    check(three, "steps 0, above 255 and backwards are 00 lo hi")
    trailers = [
        ([], "00 00 00"),
        ([5, 8, 0x1234, 0x1236], "05 03 00 34 12 02 FA FF 04 00"),
        ([3], "03 FF FF 01 00"),
    ]
    for entries, text in trailers:
        got = build85s.usgard_trailer(entries)
        check(got == hexbytes(text), "trailer for %r" % entries,
              "got %s, want %s" % (got.hex(" ").upper(), text))


def check_find_relocations():
    program = hexbytes("21 10 00 C3 13 00 00 3E 05 12 00 15 00")
    words = {1, 4, 9, 11}       # four words; 9 and 11 are adjacent

    def moved(delta, lone=None):
        out = bytearray(program)
        for p in words:
            v = (w(program, p) + delta) & 0xFFFF
            out[p:p + 2] = bytes((v & 0xFF, v >> 8))
        if lone is not None:
            out[lone] = (out[lone] + (delta >> 8)) & 0xFF
        return bytes(out)

    for delta in (0x1234, 0x1000, 0x0001, 0xFF00, 0x8001):
        got = build85s.find_relocations(program, moved(delta), delta)
        check(got == sorted(words), "find words moved by $%04X" % delta,
              "got %r" % got)
    for delta, lone, what in ((0x1234, 8, "a lone high byte"),
                              (0x1234, 7, "a changed opcode byte")):
        try:
            build85s.find_relocations(program, moved(delta, lone), delta)
            check(False, "%s is refused" % what)
        except build85s.BuildError:
            check(True, "%s is refused" % what)
    try:
        build85s.find_relocations(program, program + b"\x00", 0x1234)
        check(False, "assemblies of different length are refused")
    except build85s.BuildError:
        check(True, "assemblies of different length are refused")


# ------------------------------------------------------ whole small files

HEAD = "2A 2A 54 49 38 35 2A 2A 1A 0C 00" + " " + \
    "54 6F 6C 76 61 6E 65 20 65 78 61 6D 70 6C 65 20 70 72 6F 67 72 61 6D" + \
    " 00" * 19

SMALL = [
    # a word that points into the program: one entry
    ("usgard", [], 'defm "A"\ndefb 0\nld hl,x\nx: ret\n',
     HEAD + " 19 00 05 00 10 00 0C 01 41 10 00 0E 00"
     " 00 F8 01 41 00 21 05 00 C9 03 FF FF 01 00 AC 04"),
    # the inline word of a shell call is an offset, never an entry; the
    # load's operand is
    ("usgard", [], 'defm "A"\ndefb 0\ncall $8C0F\ndefw x\nld hl,x\nx: ret\n',
     HEAD + " 1E 00 05 00 15 00 0C 01 41 15 00 13 00"
     " 00 F8 01 41 00 CD 0F 8C 0A 00 21 0A 00 C9 08 FF FF 01 00 37 06"),
    # no word points into the program: pad byte and a count of 0
    ("usgard", ["--name", "T2"], 'defm "A"\ndefb 0\nret\n',
     HEAD + " 15 00 06 00 0B 00 0C 02 54 32 0B 00 09 00"
     " 00 F8 01 41 00 C9 00 00 00 BC 02"),
    # ZShell: no table, the one-byte checksum; the origin is the one given
    ("zshell", ["--zshell", "--origin", "8000"],
     'defm "A"\ndefb 0\nld hl,x\nx: ret\n',
     HEAD + " 15 00 05 00 0C 00 0C 01 41 0C 00 0A 00"
     " 00 FD 01 41 00 21 05 80 C9 B1 D4 03"),
]


def check_small_files():
    with tempfile.TemporaryDirectory() as tmp:
        for i, (kind, opts, text, want) in enumerate(SMALL):
            src = os.path.join(tmp, "a.asm")
            out = os.path.join(tmp, "a.85s")
            with open(src, "w") as f:
                f.write(text)
            proc = run_builder([src, out] + opts)
            ok = proc.returncode == 0
            got = open(out, "rb").read() if ok else b""
            check(ok and got == hexbytes(want),
                  "small %s file %d, whole file" % (kind, i),
                  proc.stderr.strip() or "got  " + got.hex(" ").upper()
                  + "\n      want " + want)
            if ok:
                os.remove(out)

        refused = [
            ("an origin in the source", "org 100\nret\n", []),
            ("a lone high byte of an address",
             'defm "A"\ndefb 0\nx: ld a,x >> 8\nret\n', []),
            ("a source z80asm rejects", "ld a,nowhere\n", []),
            ("a name of more than 8 characters", "ret\n",
             ["--name", "toolongname"]),
            ("a program without the description's zero", "ret\n", []),
        ]
        for what, text, opts in refused:
            src = os.path.join(tmp, "r.asm")
            out = os.path.join(tmp, "r.85s")
            with open(src, "w") as f:
                f.write(text)
            proc = run_builder([src, out] + opts)
            check(proc.returncode == 1 and not os.path.exists(out)
                  and proc.stderr.startswith("build85s: "),
                  "refuses %s (status 1, no file)" % what,
                  "status %d: %s" % (proc.returncode, proc.stderr.strip()))


def main():
    check_encoding()
    check_find_relocations()
    check_small_files()
    check_examples()
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
