"""The .85s files the bad-input cases are built from: a string variable
around a program part, a Usgard relocation table behind it, the data length
and checksum made right again, another variable type, group files."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from tolvanekit import container as image85s  # noqa: E402


# ---------------------------------------------------------------------------
# .85s images: header word H at file position 55..56, the program part at
# H + 64, then the trailer, and the checksum in the last two bytes.


def word(v):
    return struct.pack("<H", v & 0xFFFF)


def sword(v):
    return struct.pack("<h", v)


def image(program=b"", trailer=b"\x00", h=10, marker=0x00):
    """Header, program part, trailer bytes, checksum, as one string variable
    where the header word allows it. The default trailer is the single byte
    behind a ZShell program; the marker 00 says neither shell."""
    return image85s.raw_image(program, trailer, h, comment=b"bad input test", marker=marker)


def usgard(program, entries, disp=None, count=None):
    """A Usgard image: the relocation table of `entries` (one-byte steps, or an
    escaped word), the displacement D (default: back to the table start) and
    the count N (default: the number of entries)."""
    table = image85s.encode_relocations(entries)
    d = -len(table) if disp is None else disp
    n = len(entries) if count is None else count
    return image(program, bytes(table) + sword(d) + word(n))


def resealed(data):
    """The data length at 53 and the checksum made right for the bytes."""
    data = bytearray(data)
    data[53:55] = word(len(data) - 57)
    data[-2:] = word(sum(data[55:-2]))
    return bytes(data)


def with_type(data, vtype):
    data = bytearray(data)
    data[59] = vtype
    return resealed(data)


def group_of(data, count):
    """A group file: the first variable's entry `count` times."""
    entry = data[55:-2]
    return resealed(data[:55] + entry * count + b"\0\0")


def group_with(*files):
    """A group file: the variable entries of `files`, in order."""
    return resealed(files[0][:55] + b"".join(f[55:-2] for f in files) + b"\0\0")


# A small ZShell-style program: a title, then code that returns.
PROGRAM = b"OK\x00" + b"\x3E\x01" + b"\xC9"  # "OK", 0, ld a,1, ret
