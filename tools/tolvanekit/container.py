"""The TI-85 .85s file that holds one string variable, and the shells'
program strings inside it.

File (all words little-endian, E = file length, n = the name's length):
    0..7    "**TI85**"
    8..10   1A 0C 00
    11..52  comment, 42 bytes, padded
    53..54  length of the data section (E - 57)
    55..    data section: header length (4 + n), variable data length,
            type 0C (string), n, name, variable data length again,
            string length, string content
    E-2     checksum: sum of the data section bytes modulo 65536

String content:
  - ZShell programs:  00 FD L, the program bytes, C;
  - Usgard programs:  00 F8 L, the program bytes, the relocation table, its
    displacement word D (the table starts at E - 6 + D) and the entry count
    N; with no entries one pad byte 00 and the count 0000 alone.
The program bytes begin with the description, which ends at the first zero
byte; L is its length: the bytes before that zero (the examples, ZShell 4),
or those and the zero (a real Usgard 1.5 file), at most 255. C, ZShell's
one-byte checksum, is the sum of the string's bytes from L to the last
program byte, modulo 256.
"""

from . import relocations

SIGNATURE = b'**TI85**'
SIGNATURE_TAIL = b'\x1a\x0c\x00'
ZSHELL_MARKER = 0xFD
USGARD_MARKER = 0xF8
STRING_TYPE = 0x0C
COMMENT_SIZE = 42


class ContainerError(Exception):
    """A file that cannot be read or written as a shell program."""


def word(v):
    return bytes((v & 0xFF, (v >> 8) & 0xFF))


def encode_relocations(entries):
    return relocations.encode(entries)


def usgard_trailer(entries):
    return relocations.usgard_trailer(entries)


def description_length(program, counts_zero=False):
    """L: the bytes in front of the program's first zero byte (and the zero
    itself when `counts_zero`), at most 255."""
    program = bytes(program)
    end = program.find(0)
    n = end if end >= 0 else len(program)
    if counts_zero and end >= 0:
        n += 1
    return min(n, 255)


def shell_head(program, zshell, marker=None, counts_zero=False):
    """The three bytes in front of the program: 00, the shell's marker, L."""
    if marker is None:
        marker = ZSHELL_MARKER if zshell else USGARD_MARKER
    return bytes((0, marker, description_length(program, counts_zero)))


def zshell_checksum(program, counts_zero=False):
    """C: the sum of L and the program bytes, modulo 256."""
    return (description_length(program, counts_zero) + sum(bytes(program))) & 0xFF


def string_content(program, relocations=None, zshell=False, in_order=False, checksum=True, marker=None,
                   counts_zero=False):
    """The string's content; the relocation entries are sorted unless `in_order`.
    A ZShell string ends in 00 instead of its checksum when `checksum` is false.
    `marker` replaces the shell's own marker byte; with `counts_zero` L counts
    the description's zero too."""
    program = bytes(program)
    head = shell_head(program, zshell, marker, counts_zero)
    if zshell:
        return head + program + bytes((zshell_checksum(program, counts_zero) if checksum else 0,))
    entries = list(relocations or ()) if in_order else sorted(relocations or ())
    return head + program + usgard_trailer(entries)


def file_85s(name, content, comment=b'Tolvane round trip', tail=SIGNATURE_TAIL, pad_comment=None):
    """The whole file: TI-85 header, one string variable holding `content`, checksum.
    `comment` is padded with zeros to 42 bytes; `pad_comment` (42 bytes) is
    taken as it is instead."""
    name = name.encode('ascii') if isinstance(name, str) else name
    n = len(name)
    var = bytes((STRING_TYPE, n)) + name
    data = word(4 + n) + word(2 + len(content)) + var + word(2 + len(content)) + word(len(content)) + content
    if len(data) > 0xFFFF:
        raise ValueError("program too large for one variable")
    field = pad_comment if pad_comment is not None else comment[:COMMENT_SIZE].ljust(COMMENT_SIZE, b'\x00')
    head = SIGNATURE + tail + field + word(len(data))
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
    head = bytearray(SIGNATURE + SIGNATURE_TAIL + comment[:COMMENT_SIZE].ljust(COMMENT_SIZE, b'\x00'))
    head += b'\x00\x00'  # data length, set below
    head += word(h) + word(size + 2) + bytes((STRING_TYPE, (h - 4) & 0xFF))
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


# ---------------------------------------------------------------- reading

def program_start(data):
    """The file position of the program part's first byte: the word at 55, plus 64."""
    return (data[55] | data[56] << 8) + 64


def usgard_trailer_fits(data, start):
    """A count of 0, or a table that lies inside the program's string and
    whose entries end exactly at the displacement word."""
    end = len(data)
    if end - 6 < start:
        return False
    count = data[end - 4] | data[end - 3] << 8
    if count == 0:
        return True
    disp = data[end - 6] | data[end - 5] << 8
    if disp < 0x8000:
        return False
    table = end - 6 + disp - 0x10000
    if table < start:
        return False
    p = table
    for _ in range(count):
        if p >= end - 6:
            return False
        p += 1 if data[p] else 3
    return p == end - 6


def zshell_checksum_fits(data, start):
    """The byte in front of the file checksum is L plus the program bytes, modulo 256."""
    end = len(data)
    if end - 3 < start or start < 1:
        return False
    return data[end - 3] == sum(data[start - 1:end - 3]) & 0xFF


def detect_zshell(data):
    """True for a ZShell program, False for a Usgard one: the shell's marker
    byte in front of the description (FD: ZShell, F8: Usgard), and when that
    is neither, the trailer (a relocation table that ends exactly at its
    displacement word, or a count of 0, is Usgard's; a last string byte that
    is the sum of the program bytes and L is ZShell's checksum; when both or
    neither fit, Usgard)."""
    if len(data) < 57:
        return False
    start = program_start(data)
    marker = data[start - 2] if start - 2 < len(data) else None
    if marker == ZSHELL_MARKER:
        return True
    if marker == USGARD_MARKER:
        return False
    usgard, zshell = usgard_trailer_fits(data, start), zshell_checksum_fits(data, start)
    return zshell and not usgard


class Image:
    """The program part of a .85s file and its relocation entries."""

    def __init__(self, data, zshell=None):
        """`zshell` True or False says which shell; None: found out from the image."""
        self.data = data
        if len(data) < 57:
            raise ContainerError('image too short (%d bytes)' % len(data))
        if zshell is None:
            zshell = detect_zshell(data)
        self.zshell = zshell
        self.start = program_start(data)
        end = len(data)
        self.relocations = []
        if zshell:
            size = end - self.start - 3
        else:
            count = data[end - 4] | data[end - 3] << 8
            if count == 0:
                size = end - self.start - 5
            else:
                disp = data[end - 6] | data[end - 5] << 8
                if disp >= 0x8000:
                    disp -= 0x10000
                table = end - 6 + disp
                size = table - self.start
                self.relocations = relocations.decode_at(self.byte, table, count)
        if size < 0:
            raise ContainerError('image layout gives a negative program size')
        self.size = size
        self.program = data[self.start:self.start + size]

    def byte(self, pos):
        return self.data[pos] if 0 <= pos < len(self.data) else 0xFF

    def after(self, count):
        """The bytes behind the program part, 255 past the end of the file."""
        return bytes(self.byte(self.start + self.size + k) for k in range(count))


class Original:
    """What a rebuild takes from an original file to be written like it: the
    signature's tail, the 42 comment bytes, the variable's name, the shell
    (the marker and the layout), L's convention and whether a ZShell string
    carries its checksum."""

    def __init__(self, data):
        if len(data) < 67 or data[:8] != SIGNATURE:
            raise ContainerError('not a .85s file (no **TI85** signature, or too short)')
        self.tail = bytes(data[8:11])
        self.comment = bytes(data[11:53])
        n = data[60]
        if 61 + n > len(data):
            raise ContainerError('the variable\'s name runs past the end of the file')
        self.name = bytes(data[61:61 + n])
        self.start = program_start(data)
        if self.start - 3 < 0 or self.start > len(data):
            raise ContainerError('the program part lies outside the file')
        self.marker = data[self.start - 2]
        self.length_byte = data[self.start - 1]
        image = Image(data)
        self.zshell = image.zshell
        self.relocations = image.relocations
        desc = description_length(image.program)
        # L as the file has it, against the description's text alone.
        self.counts_zero = self.length_byte == desc + 1 and bytes(image.program).find(0) >= 0
        self.checksum = True
        if self.zshell and len(data) >= 3:
            c = data[-3]
            self.checksum = not (c == 0 and zshell_checksum(image.program, self.counts_zero) != 0)
