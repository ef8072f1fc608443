"""Builds .85s string-variable images the way the shells store their programs.

Content of the string:
  - ZShell programs:  00 FD L, the program bytes, C;
  - Usgard programs:  00 F8 L, the program bytes, the relocation table, its
    displacement word D (the table starts at E - 6 + D) and the entry count
    N; with no entries one pad byte 00 and the count 0000 alone.
The program bytes begin with the description, which ends at the first zero
byte; L is its length (the bytes before that zero, at most 255). C, ZShell's
one-byte checksum, is the sum of the string's bytes from L to the last
program byte, modulo 256.
"""


ZSHELL_MARKER = 0xFD
USGARD_MARKER = 0xF8


def word(v):
    return bytes((v & 0xFF, (v >> 8) & 0xFF))


def encode_relocations(entries):
    """The table bytes for the word offsets `entries`, in their order (ascending
    as the shells write them; a step back or a repeat takes the escaped form)."""
    out = bytearray()
    v = 0
    for e in entries:
        if not 0 <= e <= 0xFFFF:
            raise ValueError("relocation entry %r out of range" % e)
        step = e - v
        if 1 <= step <= 255:
            out.append(step)
        else:
            out += b'\x00' + word(e)
        v = e
    return bytes(out)


def usgard_trailer(entries):
    """What follows a Usgard program: the relocation table, D and N; with no
    entries one pad byte and a count of 0."""
    if not entries:
        return b'\x00' + word(0)
    table = encode_relocations(entries)
    return table + word(-(len(table)) & 0xFFFF) + word(len(entries))


def description_length(program):
    """L: the bytes in front of the program's first zero byte, at most 255."""
    program = bytes(program)
    end = program.find(0)
    return min(end if end >= 0 else len(program), 255)


def shell_head(program, zshell):
    """The three bytes in front of the program: 00, the shell's marker, L."""
    return bytes((0, ZSHELL_MARKER if zshell else USGARD_MARKER, description_length(program)))


def zshell_checksum(program):
    """C: the sum of L and the program bytes, modulo 256."""
    return (description_length(program) + sum(bytes(program))) & 0xFF


def string_content(program, relocations=None, zshell=False, in_order=False, checksum=True):
    """The string's content; the relocation entries are sorted unless `in_order`.
    A ZShell string ends in 00 instead of its checksum when `checksum` is false."""
    program = bytes(program)
    if zshell:
        return shell_head(program, True) + program + bytes((zshell_checksum(program) if checksum else 0,))
    entries = list(relocations or ()) if in_order else sorted(relocations or ())
    return shell_head(program, False) + program + usgard_trailer(entries)


def file_85s(name, content, comment=b'Tolvane round trip'):
    """The whole file: TI-85 header, one string variable holding `content`, checksum."""
    name = name.encode('ascii') if isinstance(name, str) else name
    n = len(name)
    var = bytes((0x0C, n)) + name
    data = word(4 + n) + word(2 + len(content)) + var + word(2 + len(content)) + word(len(content)) + content
    if len(data) > 0xFFFF:
        raise ValueError("program too large for one variable")
    head = b'**TI85**' + b'\x1a\x0c\x00' + comment[:42].ljust(42, b'\x00') + word(len(data))
    return head + data + word(sum(data) & 0xFFFF)


def raw_image(program, trailer=b'\x00', h=10, comment=b'Tolvane test image', marker=0x00):
    """A file laid out by its header word alone: H at file position 55, the
    program part at H + 64, the trailer bytes and the checksum. Any H is taken,
    so that tests of the reader's bounds can place the program part anywhere;
    the default trailer is the single byte behind a ZShell program. Where H
    allows it (4 to 259), the bytes in front of the program part are one sound
    string variable whose name is H - 4 bytes long, then 00, the shell marker
    and L; with a larger H the name length byte holds H - 4 modulo 256 and
    zeros fill the rest. The marker 00 says neither shell, so such a file
    gives no container warning with or without -n."""
    size = 3 + len(program) + len(trailer)  # 00, marker, L, program, trailer
    head = bytearray(b'**TI85**' + b'\x1a\x0c\x00' + comment[:42].ljust(42, b'\x00'))
    head += b'\x00\x00'  # data length, set below
    head += word(h) + word(size + 2) + bytes((0x0C, (h - 4) & 0xFF))
    n = h - 4
    if 0 <= n <= 255:
        head += b'PROGRAM'[:n].ljust(n, b'X') + word(size + 2) + word(size)
        head += bytes((0, marker, description_length(program)))
    head += bytes(max(0, h + 64 - len(head)))
    body = bytes(head[:h + 64]) + bytes(program) + bytes(trailer)
    data = body[55:]
    return body[:53] + word(len(data)) + data + word(sum(data))


def program_image(program, relocations=None, zshell=False, name='PROG', in_order=False):
    return file_85s(name, string_content(program, relocations, zshell, in_order))


def random_name(rng):
    return ''.join(rng.choice('ABCDEFGHIJKLMNOPQRSTUVWXYZ') for _ in range(rng.randint(1, 8)))
