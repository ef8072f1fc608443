"""Build a TI-85 string-variable file (.85s) from a Z80 source.

    build85s.py SOURCE.asm OUT.85s [--zshell [--no-checksum]] [--name NAME]
                [--origin HEX] [--list]

The source is assembled with Debian's z80asm (it is z80asm source, not
TASM: the examples are written for it). It must not set its own
origin: the builder prepends an `org` line.

Usgard programs (the default) are assembled twice, at origin 0 and at a
probe origin (--origin, default 1234). A word whose value moves by exactly
the difference of the two origins holds an address inside the program and
goes into the relocation table; any other difference between the two
assemblies (a lone high or low byte of an address, for instance) is an
error, because the shell could not relocate it. A probe origin whose low
byte is 0 moves only the high bytes of the words, and then cannot tell a
lone high byte from a word; the default probe origin has a low byte.

The inline word behind a call of one of the shell's call or jump vectors
(CD and the vector's address, then the word: CALL_(x), JUMP_(x) and their
kin) moves with the origin too, but it is an offset that the vector adds
the program's address to when it runs; relocating it as well would add the
address twice. Such words never go into the table: only the program's own
absolute references (instruction operands, address-table words) do.

ZShell programs (--zshell) are assembled once, at the fixed origin given
by --origin (default 0), and get no relocation table. --no-checksum writes
00 where ZShell's one-byte checksum goes: a ZShell program whose last bytes
read as a plausible Usgard trailer only while that byte is 0 stays readable
without -n, which a test of that slip relies on.

File layout written (all words little-endian, E = file length, n = length
of the variable's name):
    0..7    "**TI85**"
    8..10   1A 0C 00
    11..52  comment, 42 bytes, padded with 0
    53..54  length of the data section (E - 57)
    55..    data section: header length (4 + n), variable data length,
            type 0C (string), n, name, variable data length again,
            string length, string content
    E-2     checksum: sum of the data section bytes modulo 65536
String content:
    Usgard:  00 F8 L, program bytes, then
             N > 0: relocation table, D (signed word: table start minus
                    the position of D), N (entry count)
             N = 0: one pad byte 00, N (0000)
    ZShell:  00 FD L, program bytes, C
The program bytes begin with the description, ended by its zero byte; L is
the description's length (the bytes before that zero). C is ZShell's
one-byte checksum: the sum of L and the program bytes, modulo 256.
Relocation table: the offsets of the relocated words, ascending; each entry
is one byte (the step from the previous entry, starting from 0) when the
step is 1..255, otherwise 00 followed by the entry as a word.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

from . import container, files, names, relocations
from .relocations import RelocationError

COMMENT = b"Tolvane example program"
DEFAULT_PROBE_ORIGIN = 0x1234

ORG_LINE = re.compile(r"^\s*(?:[A-Za-z_.][\w.]*:?\s+)?org\b", re.IGNORECASE)


class BuildError(Exception):
    pass


def word(value):
    return container.word(value)


def encode_relocations(entries):
    """Encode relocation entries (offsets, any order) into table bytes."""
    try:
        return relocations.encode(entries)
    except RelocationError as e:
        raise BuildError(str(e))


def decode_relocations(table, count):
    """Decode `count` entries from table bytes; the inverse of encode."""
    return relocations.decode(table, count)


def find_relocations(base, moved, delta):
    """Offsets of the words in `base` that hold `delta` less in `moved`
    (relocations.find_moved)."""
    try:
        return relocations.find_moved(base, moved, delta)
    except RelocationError as e:
        raise BuildError(str(e))


def program_relocations(base, moved, delta):
    """The relocation entries: the moving words, less the shell forms' words."""
    inline = relocations.shell_form_words(base)
    return [e for e in find_relocations(base, moved, delta) if e not in inline]


def usgard_trailer(entries):
    """The relocation table, D and N behind a Usgard program."""
    try:
        return relocations.usgard_trailer(entries)
    except RelocationError as e:
        raise BuildError(str(e))


def image_85s(name, program, entries, zshell, checksum=True):
    """The whole .85s file for a program part and its relocation entries."""
    try:
        return container.file_85s(name, container.string_content(program, entries, zshell, checksum=checksum),
                                  COMMENT)
    except ValueError as e:
        raise BuildError(str(e))


def assemble(source, origin, workdir, tag):
    """Assemble `source` at `origin` with z80asm; returns the bytes."""
    wrapper = os.path.join(workdir, "build_%s.asm" % tag)
    output = os.path.join(workdir, "build_%s.bin" % tag)
    with open(wrapper, "w") as f:
        f.write("\torg 0x%04X\n" % origin)
        f.write('\tinclude "%s"\n' % os.path.abspath(source))
    proc = subprocess.run(
        ["z80asm", "-I", os.path.dirname(os.path.abspath(source)),
         "-o", output, wrapper],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if proc.returncode != 0:
        raise BuildError("z80asm failed (status %d):\n%s"
                         % (proc.returncode, proc.stdout))
    try:
        with open(output, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def check_source(source):
    with open(source) as f:
        for number, line in enumerate(f, 1):
            code = line.split(";", 1)[0]
            if ORG_LINE.match(code):
                raise BuildError("%s:%d: the source sets its own origin; "
                                 "the builder provides it" % (source, number))


def default_name(source):
    return names.from_file_name(source)


# The comment line of a source that names its build command.
BUILD_COMMAND = re.compile(r";\s+python3 tools/build85s\.py (.*)$")


def source_build_args(source):
    """The arguments of the build command named in the source's comments, or
    None when it names none."""
    with open(source) as f:
        for line in f:
            m = BUILD_COMMAND.match(line)
            if m:
                return shlex.split(m.group(1))
    return None


def check_name(name):
    problem = names.problem(name)
    if problem:
        raise BuildError(problem)


def build(source, zshell=False, name=None, origin=None, checksum=True):
    """Returns (file bytes, relocation entries, program bytes)."""
    name = name if name is not None else default_name(source)
    check_name(name)
    check_source(source)
    with tempfile.TemporaryDirectory(prefix="build85s-") as workdir:
        if zshell:
            program = assemble(source, origin or 0, workdir, "fixed")
            entries = []
        else:
            delta = DEFAULT_PROBE_ORIGIN if origin is None else origin
            if delta == 0:
                raise BuildError("the probe origin must not be 0")
            program = assemble(source, 0, workdir, "base")
            moved = assemble(source, delta, workdir, "probe")
            entries = program_relocations(program, moved, delta)
    if not program:
        raise BuildError("the source assembles to no bytes")
    if 0 not in program:
        raise BuildError("the program has no zero byte: it must begin with "
                         "its description and the description's zero")
    return image_85s(name, program, entries, zshell, checksum), entries, program


def parse_hex(text):
    text = text.strip()
    for prefix in ("0x", "0X", "$"):
        if text.startswith(prefix):
            text = text[len(prefix):]
    value = int(text, 16)
    if not 0 <= value <= 0xFFFF:
        raise argparse.ArgumentTypeError("origin must be a 16-bit value")
    return value


def main(argv=None, prog="build85s"):
    ap = argparse.ArgumentParser(
        prog=prog,
        description="Assemble a Z80 source with z80asm and write a TI-85 "
                    ".85s string file for the Usgard or ZShell shell.")
    ap.add_argument("source")
    ap.add_argument("output")
    ap.add_argument("--zshell", action="store_true",
                    help="ZShell program: no relocation table")
    ap.add_argument("--no-checksum", action="store_true",
                    help="ZShell: write 00 in place of the one-byte checksum")
    ap.add_argument("--name", help="variable name, 1 to 8 letters (either case) and digits, a letter first "
                    "(default: the source's file name, upper case, what those rules allow, at most 8 characters)")
    ap.add_argument("--origin", type=parse_hex,
                    help="hex; ZShell: the origin the program is assembled "
                    "at (default 0); Usgard: the probe origin used to find "
                    "the relocated words (default 1234)")
    ap.add_argument("--list", action="store_true",
                    help="print the relocation offsets found")
    args = ap.parse_args(argv)
    try:
        if args.no_checksum and not args.zshell:
            raise BuildError("--no-checksum applies to ZShell programs only")
        image, entries, program = build(args.source, args.zshell, args.name,
                                        args.origin, not args.no_checksum)
    except (BuildError, OSError) as e:
        print("%s: %s" % (prog, e), file=sys.stderr)
        return 1
    try:
        files.write_whole(args.output, image)
    except OSError as e:
        print("%s: cannot write %s: %s; nothing is written" % (prog, files.shown(args.output), e.strerror),
              file=sys.stderr)
        return 1
    if args.list:
        for entry in entries:
            target = program[entry] | (program[entry + 1] << 8)
            print("$%04X -> $%04X" % (entry, target))
        print("%d relocation entries" % len(entries))
    return 0
