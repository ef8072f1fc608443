"""Usgard's relocation table: the offsets of the little-endian words to which
the shell adds the program's address, ascending. An entry is one byte (the
step from the previous entry, starting from 0) when the step is 1..255,
otherwise 00 followed by the entry as a word. Behind the table: D (signed
word, the table's start minus the position of D) and N (entry count); with
no entries one pad byte 00 and N alone.

A source's relocated words are found by assembling it at two origins: a word
whose value moves by the difference of the origins holds an address inside
the program.
"""

from .shells import CALL_OPCODE, SHELL_VECTORS


class RelocationError(ValueError):
    pass


def _word(v):
    return bytes((v & 0xFF, (v >> 8) & 0xFF))


def encode(entries):
    """The table bytes for the word offsets `entries`, in their order (ascending
    as the shells write them; a step back or a repeat takes the escaped form)."""
    out = bytearray()
    v = 0
    for e in entries:
        if not 0 <= e <= 0xFFFF:
            raise RelocationError("relocation entry %r out of range" % e)
        step = e - v
        if 1 <= step <= 255:
            out.append(step)
        else:
            out += b'\x00' + _word(e)
        v = e
    return bytes(out)


def decode(table, count):
    """Decode `count` entries from table bytes; returns (entries, bytes used)."""
    entries = []
    v = 0
    i = 0
    for _ in range(count):
        b = table[i]
        if b:
            v = (v + b) & 0xFFFF
            i += 1
        else:
            v = table[i + 1] | (table[i + 2] << 8)
            i += 3
        entries.append(v)
    return entries, i


def decode_at(byte, pos, count):
    """Decode `count` entries read through `byte(position)` from `pos` on
    (a reader that gives 255 outside the file)."""
    entries = []
    v = 0
    for _ in range(count):
        b = byte(pos)
        if b:
            v = (v + b) & 0xFFFF
            pos += 1
        else:
            v = byte(pos + 1) | byte(pos + 2) << 8
            pos += 3
        entries.append(v)
    return entries


def usgard_trailer(entries):
    """What follows a Usgard program: the relocation table, D and N; with no
    entries one pad byte and a count of 0."""
    if not entries:
        return b'\x00' + _word(0)
    table = encode(entries)
    return table + _word(-(len(table)) & 0xFFFF) + _word(len(entries))


def find_moved(base, moved, delta):
    """Offsets of the words in `base` that hold `delta` less in `moved`.

    `base` is the program assembled at origin 0, `moved` at origin `delta`.
    Every byte that differs must belong to such a word."""
    if len(base) != len(moved):
        raise RelocationError("the two assemblies differ in length (%d, %d bytes)" % (len(base), len(moved)))

    def moves(p):
        if p < 0 or p + 1 >= len(base):
            return False
        w0 = base[p] | (base[p + 1] << 8)
        w1 = moved[p] | (moved[p + 1] << 8)
        return (w1 - w0) & 0xFFFF == delta

    entries = []
    free = 0        # first offset not taken by an entry found so far
    i = 0
    while i < len(base):
        if base[i] == moved[i]:
            i += 1
        elif moves(i):
            # a delta with a non-zero low byte always changes the low byte
            entries.append(i)
            free = i = i + 2
        elif i - 1 >= free and moves(i - 1):
            # a delta with a zero low byte changes the high byte only
            entries.append(i - 1)
            free = i = i + 1
        else:
            raise RelocationError("byte at offset $%04X depends on the origin but "
                                  "is not part of a relocatable address word" % i)
    return entries


def shell_form_words(program):
    """Offsets of the inline words behind unconditional calls of a shell
    vector (CD, the vector's address, the word)."""
    words = set()
    for p in range(len(program) - 4):
        if program[p] == CALL_OPCODE and program[p + 1] | (program[p + 2] << 8) in SHELL_VECTORS:
            words.add(p + 3)
    return words


def program_relocations(base, moved, delta):
    """The relocation entries: the moving words, less the shell forms' words."""
    inline = shell_form_words(base)
    return [e for e in find_moved(base, moved, delta) if e not in inline]
