#!/usr/bin/env python3
"""Seed corpora of the fuzz targets.

    make_seeds.py CORPUS_DIR [--root REPO]
        writes CORPUS_DIR/fuzz_image, CORPUS_DIR/fuzz_table and
        CORPUS_DIR/fuzz_header from the shipped examples (examples/*.85s),
        data/TASM80.TAB and data/USGARD.H where they exist, and from inputs
        generated here in any case.
    make_seeds.py --write-inc fuzz/fixed_image.inc [--root REPO]
        assembles fuzz/fixed_program.asm with z80asm and writes the fixed
        image of the table and header targets as a C array.

An input of fuzz_image is a small command-line part followed by the image:

    byte 0   flags: 1 -n, 2 -f, 4 -l, 8 -a, 16 -j, 32 -sN follows,
             64 the image gets a synthetic 74-byte file header (H = 10),
             128 option letters in upper case
    [2 bytes N, signed, low first, when flag 32]
    byte     count of further options (low 3 bits); bits 3 and 4 both set:
             the image is padded, and 3 bytes P (2 bytes, low first) and F follow
    options  selector byte s, then by s & 3:
             0  -oXXXX/YYYY, 4 bytes (XXXX, YYYY, low first)
             1  -cXXXX, 2 bytes;   2  -dXXXX, 2 bytes
             3  a raw option: a length byte L (L & 7), then L bytes behind "-"
             (s & 4: hexadecimal digits in lower case, s & 8: no leading zeros)
    rest     the image bytes; when padded, P bytes of value F are inserted
             in front of its last 6 bytes (relocation trailer and checksum)
"""

import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

FLAG_N, FLAG_F, FLAG_L, FLAG_A, FLAG_J, FLAG_S, FLAG_WRAP, FLAG_UPPER = (1 << i for i in range(8))


def word(v):
    return struct.pack("<H", v & 0xFFFF)


def encode_relocations(entries):
    out = bytearray()
    v = 0
    for e in entries:
        step = (e - v) & 0xFFFF
        if 1 <= step <= 255:
            out.append(step)
        else:
            out += b"\x00" + word(e)
        v = e
    return bytes(out)


def image(program, relocations=None, zshell=False, h=10, trailer=None):
    """A .85s image: header word H at 55..56, the program at H+64, then the
    relocation trailer (table, D at E-6, N at E-4) or a pad byte, and the
    checksum at E-2. `trailer` replaces the generated trailer bytes."""
    head = bytearray(b"**TI85**\x1a\x0c\x00" + b"Tolvane fuzz seed".ljust(42, b"\x00"))
    head += b"\x00\x00"  # data length, patched below
    head += word(h)
    head += bytes((h + 64) - len(head))
    if trailer is None:
        if zshell:
            trailer = b"\x00"
        elif relocations:
            table = encode_relocations(relocations)
            trailer = table + struct.pack("<h", -(len(table))) + word(len(relocations))
        else:
            trailer = b"\x00" + word(0)
    body = bytes(head) + bytes(program) + trailer
    data = body[55:]
    body = body[:53] + word(len(data)) + body[55:]
    return body + word(sum(data))


def command(flags=0, span=None, options=(), pad=None):
    """The command-line part of a fuzz_image input; pad: (P, F)."""
    out = bytearray([flags | (FLAG_S if span is not None else 0)])
    if span is not None:
        out += struct.pack("<h", span)
    out.append((len(options) & 7) | (0x18 if pad else 0))
    if pad:
        out += word(pad[0]) + bytes([pad[1]])
    for sel, payload in options:
        out.append(sel)
        out += payload
    return bytes(out)


def opt_o(xxxx, yyyy, sel=0):
    return (sel | 0, word(xxxx) + word(yyyy))


def opt_c(xxxx, sel=0):
    return (sel | 1, word(xxxx))


def opt_d(xxxx, sel=0):
    return (sel | 2, word(xxxx))


def opt_raw(text):
    return (3, bytes([len(text) & 7]) + text[:7])


def fixed_image(root):
    inc = os.path.join(root, "fuzz", "fixed_image.inc")
    with open(inc) as f:
        return bytes(int(x, 16) for x in re.findall(r"0x([0-9A-Fa-f]{2})", f.read()))


def assemble(source, origin):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "p.asm")
        out = os.path.join(tmp, "p.bin")
        with open(source) as f:
            text = f.read()
        with open(src, "w") as f:
            f.write("\torg $%04X\n" % origin + text)
        subprocess.run(["z80asm", "-o", out, src], check=True)
        with open(out, "rb") as f:
            return f.read()


def write_inc(root, path):
    source = os.path.join(root, "fuzz", "fixed_program.asm")
    a, b = assemble(source, 0), assemble(source, 0x1234)
    assert len(a) == len(b)
    relocs = []
    i = 0
    while i < len(a):
        if a[i] != b[i]:
            wa = a[i] | (a[i + 1] << 8)
            wb = b[i] | (b[i + 1] << 8)
            if (wb - wa) & 0xFFFF != 0x1234:
                sys.exit("fixed program: byte %d moves but is no relocatable word" % i)
            relocs.append(i)
            i += 2
        else:
            i += 1
    data = image(a, relocs)
    lines = ["// Generated by fuzz/make_seeds.py --write-inc from fuzz/fixed_program.asm:",
             "// a %d-byte program with %d relocated words, as a whole .85s image." % (len(a), len(relocs))]
    for k in range(0, len(data), 16):
        lines.append(" ".join("0x%02X," % x for x in data[k:k + 16]))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# Small programs for generated images (bytes in stream order).
PROGRAMS = [
    # title, entry: ROM_CALL(8), ld hl,msg(reloc at 9), CALL_(print), ret
    (b"AB\x00" + b"\xCD\x09\x8C\x08" + b"\x21\x12\x00" + b"\xCD\x0F\x8C\x15\x00" + b"\xC9" +
     b"\x00\x00" + b"Hi\x00\x7E\xB7\xC8\x23\x18\xFA", [8, 13]),
    # loop with djnz and a backward jr, a call into itself, a jp (hl)
    (b"\x00" + b"\x06\x05\xCD\x0A\x00\x10\xFB\xE9" + b"\x00" + b"\x3E\x01\xC9", [4]),
    # index and bit forms, undefined ED, unfinished prefixes at the end
    (b"\x00" + b"\xDD\x21\x00\x80\xDD\x7E\x05\xDD\xCB\x02\x46\xCB\x7F\xED\x00\xED\x4D\xDD\xFD\xCB", []),
    # the jump shell functions and RCALL_, with targets behind the end
    (b"\x00" + b"\xCD\x24\x8C\x08\x00\xCD\x27\x8C\xFF\xFF\xCD\xC8\x8C\x01\x00\xC9", [4, 9, 14]),
]


def image_seeds(root):
    seeds = []
    fixed = fixed_image(root)
    for flags in (0, FLAG_F, FLAG_F | FLAG_L | FLAG_A, FLAG_J, FLAG_N, FLAG_N | FLAG_F | FLAG_UPPER):
        seeds.append(command(flags) + fixed)
    seeds.append(command(0, span=0) + fixed)
    seeds.append(command(FLAG_N, span=-5) + fixed)
    seeds.append(command(0, options=[opt_o(0x4000, 0x0010), opt_c(0x4020), opt_d(0x4030)]) + fixed)
    seeds.append(command(FLAG_F, options=[opt_o(0xFFF0, 0), opt_o(0x9000, 0x40, 4), opt_c(0x9010, 8)]) + fixed)
    seeds.append(command(0, options=[opt_d(0x0005), opt_c(0x0005), opt_o(0, 4)]) + fixed)
    seeds.append(command(0, options=[opt_raw(b"o12"), opt_raw(b"x"), opt_raw(b"c")]) + fixed)
    for prog, relocs in PROGRAMS:
        seeds.append(command(0) + image(prog, relocs))
        seeds.append(command(FLAG_N | FLAG_F) + image(prog, zshell=True))
        seeds.append(command(FLAG_WRAP) + prog + encode_relocations(relocs) +
                     struct.pack("<h", -len(encode_relocations(relocs))) + word(len(relocs)) + b"\x00\x00")
    # trailers at and beyond their bounds
    prog = PROGRAMS[0][0]
    for trailer in (b"\x00" + word(0), b"\x05" + word(0xFFFF) + word(1), b"" + word(2) + word(1),
                    b"\x00\x34" + word(0xFFFE) + word(1), word(0x8000) + word(3), b"\x01\x01" + word(0xFFFE) + word(65535)):
        seeds.append(command(0) + image(prog, trailer=trailer))
    # header word at its extremes, a tiny and an empty program part
    seeds.append(command(0) + image(prog, h=0))
    seeds.append(command(0) + image(b"", zshell=True))
    seeds.append(command(FLAG_N) + image(b"\x00", zshell=True))
    big = bytearray(b"\x00" + b"\x21\x00\x00" * 21000)  # 63 KB of word loads
    seeds.append(command(FLAG_N) + image(bytes(big), zshell=True))
    # 65535-byte program parts whose last instruction runs past offset 65535
    for tail in (b"\xCD", b"\xCD\x0C\x8C", b"\xDD\xCB"):
        seeds.append(command(FLAG_N) + image(bytes(65535 - len(tail)) + tail, zshell=True))
    seeds.append(command(FLAG_N) + image(b"\x00\xC9" + b"\x01" * 65532 + b"\x21", zshell=True))
    # the same sizes through padding: 65535, 65536 and 65600 bytes of program part
    for extra in (0, 1, 65):
        seeds.append(command(FLAG_N, pad=(65535 - 7 + extra, 0x00)) + image(b"\x00\xC3\x00\x00\x21\x00\x00", zshell=True))
    seeds.append(command(0, pad=(40000, 0x3E)) + image(prog, trailer=word(0x8000) + word(3)))
    for path in sorted(os.listdir(os.path.join(root, "examples"))) if os.path.isdir(os.path.join(root, "examples")) else []:
        if path.lower().endswith(".85s"):
            with open(os.path.join(root, "examples", path), "rb") as f:
                data = f.read()
            for flags in (0, FLAG_F, FLAG_N, FLAG_N | FLAG_F | FLAG_J):
                seeds.append(command(flags) + data)
    return seeds


def table_seeds(root):
    seeds = []
    path = os.path.join(root, "data", "TASM80.TAB")
    if os.path.exists(path):
        with open(path, "rb") as f:
            shipped = f.read()
        seeds.append(shipped)
        seeds.append(shipped.replace(b"\n", b"\r\n"))
        seeds.append(shipped[: len(shipped) // 3])
    with open(os.path.join(HERE, "common.h"), "rb") as f:
        text = f.read().decode()
    builtin = re.search(r"BUILTIN_TABLE\[\] =\n(.*?);\n", text, re.S).group(1)
    small = "".join(eval(s) for s in re.findall(r'^\s*("(?:[^"\\]|\\.)*")', builtin, re.M)).encode()
    seeds.append(small)
    seeds.append(small.replace(b"\n", b"\r"))
    seeds.append(b"title\nLD A,* 3E 0 NOP 1\nJP * C3 1 NOP 1\nCALL * CD 2 NOP 1\nLD (IX*),* 36DD 9 ZIX 1 0 FF\n")
    seeds.append(b"title\n" + b"N" * 200 + b" \"\" 00 1 NOP 1\n" + b"X" * 79 + b"NOP \"\" 00 1 NOP 1\n")
    seeds.append(b"title\nA\nB C\nD E F\nG H 1\nI J 12 3\nK L 12 3 R\nM N 12 3 R1 1 \n")
    return seeds


def header_seeds(root):
    seeds = []
    path = os.path.join(root, "data", "USGARD.H")
    if os.path.exists(path):
        with open(path, "rb") as f:
            shipped = f.read()
        seeds.append(shipped)
        seeds.append(shipped.replace(b"\n", b"\r\n"))
    seeds.append(b"ROM_CALL = $8C09\nTEXT_MEM .equ $8333\nCONTRAST = $8374\nVAR = $0010\nTOP = $FFFE\n")
    seeds.append(b"SHORT = $12\nLOW = $8c3c\n" + b"N" * 40 + b" = $1234\n" + b"L" * 100 + b"$4000\n")
    seeds.append(b"".join(b"S%d = $%04X\n" % (i, (i * 97) & 0xFFFF) for i in range(520)))
    seeds.append(b"A $\nB $1\nC $12\nD $123\nE\x00 = $8000\n9X = $0000\n")
    return seeds


def write_corpus(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for s in seeds:
        name = hashlib.sha1(s).hexdigest()
        with open(os.path.join(directory, name), "wb") as f:
            f.write(s)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("corpus", nargs="?")
    ap.add_argument("--root", default=os.path.dirname(HERE))
    ap.add_argument("--write-inc")
    args = ap.parse_args()
    if args.write_inc:
        write_inc(args.root, args.write_inc)
        return
    if not args.corpus:
        ap.error("CORPUS_DIR is needed")
    write_corpus(os.path.join(args.corpus, "fuzz_image"), image_seeds(args.root))
    write_corpus(os.path.join(args.corpus, "fuzz_table"), table_seeds(args.root))
    write_corpus(os.path.join(args.corpus, "fuzz_header"), header_seeds(args.root))


if __name__ == "__main__":
    main()
