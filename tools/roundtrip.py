#!/usr/bin/env python3
"""Reassemble a final-format Tolvane listing and compare it with its image.

    roundtrip.py LISTING IMAGE [--zshell | --usgard] [--header data/USGARD.H]
                 [--map XXXX/YYYY ...] [--keep DIR] [--whole-table]

LISTING is what `tolvane IMAGE -f ...` wrote (upper or lower case, with or
without -a).  The listing is translated into the dialect of Debian's z80asm
and assembled; the bytes that come out, in listing order, must equal the
program part of IMAGE.  The relocation marks (`&` in front of an operand)
must sit exactly on the instruction operands that the image's relocation
table lists.

Whether IMAGE is a ZShell program (no relocation table, the listing was made
with `tolvane -n`) or a Usgard one is found out from the image: the shell's
marker byte in front of the description (FD: ZShell, F8: Usgard), and when
that is neither, the trailer (a relocation table that ends exactly at its
displacement word, or a count of 0, is Usgard's; a last string byte that is
the sum of the program bytes and L is ZShell's checksum; when both or
neither fit, Usgard).  --zshell and --usgard override the guess.

The header is read the way the shells' own headers are written: directives
in any case (`#define`, `#DEFINE`), equates as `NAME = $XXXX`, `NAME =$XXXX`,
`NAME=$XXXX`, `NAME .EQU $XXXX` or `NAME EQU $XXXX` (values in `$` hex, `0x`
hex, hex with an `h` suffix, `%` binary or decimal), a parameterless
`#define NAME value` as an equate, and the shell macros as
`#define NAME(x) call TARGET \ .dw x` (or `.db`, `.word`, `.byte`; TARGET a
number or an equate defined anywhere in the file).

Translation:
  - `#include` is replaced by the equates of the header file (those that
    the listing uses); the shell macros CALL_Z(x) ... RCALL_(x) become
    `call $8C0C` ... `call $8CC8` and the inline word x, ROM_CALL(x)
    becomes `call $8C09` and the byte x; the header must define every macro
    that the listing uses as just that call;
  - `.ORG` changes the address only, bytes follow each other in listing
    order; `.DB` value lines become byte lists (quoted runs decoded with
    their \\" \\' \\\\ escapes); `.DW` lines (`tolvane --infer`) become word
    lists of labels and numbers, each item with or without `&`;
  - an end-of-line comment (a tab, ";" and a blank, as the tool writes the
    notes of a control file) and comment lines are dropped;
  - `NAME .EQU $XXXX` lines (the equ lines of a control file) define NAME
    beside the header's equates;
  - `(IX)`/`(IY)` are written `(IX+0)`/`(IY+0)` (z80asm loses a zero
    displacement otherwise);
  - `&` in front of an operand is dropped; the operand's offset (the
    instruction's offset plus its opcode bytes: 2 behind a CB/DD/ED/FD
    prefix, else 1) is kept for the comparison with the relocation table;
    a `.DB $XX ;?Ins` line is the byte XX;
    on a `.DW` line the mark sits in front of a word and stands for that
    word's position;
  - lines that z80asm refuses or encodes wrongly (IXH/IXL/IYH/IYL, SLL, the
    rotate/shift/bit forms on (IX+d) that also store to a register) are
    assembled by binutils' z80-unknown-coff-as and spliced in as bytes.

The relocation entries that the listing must mark are those on the operand
behind the opcode bytes of an instruction line with a byte or word operand
(no shell macro, no relative jump, no indexed form), and the words of
`.DW` lines; entries on `.DB` data, on shell call words and elsewhere are
not marked.

--whole-table is the check for `tolvane --infer` listings: every `&`, on an
instruction operand or on a `.DW` item, gives the offset of one relocated
word, and these offsets in ascending order must be the image's relocation
table entry for entry (the table a shell program carries: its own absolute
references, data words included, and never the words of the shell forms).
An entry that no mark gives, a mark that no entry gives, a repeated or
unordered table are each a difference.

--map takes the -o options that the tool was run with, in their order.  The
address of every line is then checked against them: an origin line must
stand exactly where the address sequence breaks at the start of a line.  A
break inside an instruction or a data word cannot be written by the listing
(it gets no origin line); it is reported as the note "hidden-origin" and an origin is
added behind that instruction so that the rest can still be compared.

An instruction that runs past the end of the program part is written whole
by the listing; its bytes beyond the end are compared with the bytes that
follow the program part in the file (255 past the end of the file) and the
note "overrun" is printed.

Exit status: 0 when everything agrees (notes may be printed), 1 on any
difference or when the listing cannot be translated or assembled, 2 on a
usage error.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SHELL_CALLS = {
    'CALL_Z': 0x8C0C, 'CALL_': 0x8C0F, 'CALL_NZ': 0x8C12, 'CALL_C': 0x8C18,
    'CALL_NC': 0x8C1E, 'JUMP_Z': 0x8C24, 'JUMP_': 0x8C27, 'JUMP_NZ': 0x8C2A,
    'JUMP_C': 0x8C30, 'JUMP_NC': 0x8C36, 'RCALL_': 0x8CC8,
}
ROM_CALL_ENTRY = 0x8C09

DEFAULT_HEADER = Path(__file__).resolve().parent.parent / 'data' / 'USGARD.H'

# Register and condition names: never label or symbol references.
REGISTERS = {
    'A', 'B', 'C', 'D', 'E', 'H', 'L', 'I', 'R', 'F', 'AF', 'BC', 'DE', 'HL',
    'SP', 'IX', 'IY', 'IXH', 'IXL', 'IYH', 'IYL', 'NZ', 'Z', 'NC', 'PO', 'PE',
    'P', 'M',
}

# Forms for which z80asm is no good oracle: it refuses them or swaps the
# index register halves.  They carry no label operands, so they are
# assembled on their own by binutils and spliced in as bytes.
DELEGATED = re.compile(
    r'\bI[XY][HL]\b'                                        # index halves
    r'|^(SLL|SLI|SL1)\b'                                    # shift left, set bit 0
    r'|^(RLC|RRC|RL|RR|SLA|SRA|SLL|SLI|SL1|SRL|RES|SET)\b.*\(I[XY][^)]*\),[A-Z]$',
    re.IGNORECASE)

LABEL_REF = re.compile(r"(?<![A-Za-z0-9_$])([A-Za-z_][A-Za-z0-9_]*)(?:\+([0-9]+))?(?![A-Za-z0-9_'])")
INDEXED = re.compile(r'\(I[XY][+\-)]', re.IGNORECASE)
HEXNUM = re.compile(r'\$([0-9A-Fa-f]+)\b')
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*'?")
LABEL_LINE = re.compile(r'^([A-Za-z_][A-Za-z0-9_]*):(?:\t\t\t\t; \$([0-9A-F]{4}))?$')
ORG_LINE = re.compile(r'^\.(ORG|org) \$([0-9A-Fa-f]+)$')
MACRO_LINE = re.compile(r'^\t([A-Z_]+)\((.*)\)$')
FALLBACK_LINE = re.compile(r'^\t\.(DB|db)\t\$([0-9A-Fa-f]{2})\t;\?(Ins|ins)$')
INSTR_LINE = re.compile(r'^\t([A-Za-z.]+)\t(.*)$')
DATA_LINE = re.compile(r'^\.(DB|db)\t(.*)$')
WORD_LINE = re.compile(r'^\.(DW|dw)\t(.*)$')
# A name that a control file gives to an address outside the program,
# defined behind the include line.
LISTING_EQU = re.compile(r'^([A-Za-z_][A-Za-z0-9_]*) \.(EQU|equ) \$([0-9A-Fa-f]{1,4})$')
WORD_ITEM = re.compile(r'(&?)([A-Za-z_][A-Za-z0-9_]*(?:\+[0-9]+)?|\$[0-9A-Fa-f]{1,4}|[0-9]+)$')


class Failure(Exception):
    """The listing cannot be translated or assembled."""


# ---------------------------------------------------------------- image

ZSHELL_MARKER = 0xFD
USGARD_MARKER = 0xF8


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
    """True for a ZShell program, False for a Usgard one (see the module text)."""
    if len(data) < 57:
        return False
    start = (data[55] | data[56] << 8) + 64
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
            raise Failure('image too short (%d bytes)' % len(data))
        if zshell is None:
            zshell = detect_zshell(data)
        self.zshell = zshell
        header = data[55] | data[56] << 8
        self.start = header + 64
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
                v = 0
                p = table
                for _ in range(count):
                    b = self.byte(p)
                    if b:
                        v = (v + b) & 0xFFFF
                        p += 1
                    else:
                        v = self.byte(p + 1) | self.byte(p + 2) << 8
                        p += 3
                    self.relocations.append(v)
        if size < 0:
            raise Failure('image layout gives a negative program size')
        self.size = size
        self.program = data[self.start:self.start + size]

    def byte(self, pos):
        return self.data[pos] if 0 <= pos < len(self.data) else 0xFF

    def after(self, count):
        """The bytes behind the program part, 255 past the end of the file."""
        return bytes(self.byte(self.start + self.size + k) for k in range(count))


# ---------------------------------------------------------------- header

_header_cache = {}

NAME = r'[A-Za-z_][A-Za-z0-9_]*'
VALUE = r"(\$[0-9A-Fa-f]+|0[xX][0-9A-Fa-f]+|[0-9][0-9A-Fa-f]*[hH]|%[01]+|[0-9]+)(?![A-Za-z0-9_])"
EQUATE = re.compile(r'^(%s):?(?:\s*=\s*|\s+\.?[eE][qQ][uU]\s+)%s' % (NAME, VALUE))
DEFINE_MACRO = re.compile(r'^\s*#\s*define\s+(%s)\s*\(\s*(\w+)\s*\)\s*(.*)$' % NAME, re.IGNORECASE)
DEFINE_VALUE = re.compile(r'^\s*#\s*define\s+(%s)\s+%s' % (NAME, VALUE), re.IGNORECASE)
MACRO_BODY = re.compile(r'^call\s+(\$[0-9A-Fa-f]+|0x[0-9A-Fa-f]+|[0-9][0-9A-Fa-f]*h|[A-Za-z_]\w*)\s*\\\s*'
                        r'\.(dw|db|word|byte)\s+(\w+)\s*(;.*)?$', re.IGNORECASE)
INLINE_SIZE = {'dw': 'dw', 'word': 'dw', 'db': 'db', 'byte': 'db'}


def number(text):
    """The value of a number as the shells' headers write them, or None."""
    t = text.strip()
    try:
        if t.startswith('$'):
            return int(t[1:], 16)
        if t[:2] in ('0x', '0X'):
            return int(t[2:], 16)
        if t[-1:] in ('h', 'H') and t[:1].isdigit():
            return int(t[:-1], 16)
        if t.startswith('%'):
            return int(t[1:], 2)
        return int(t, 10)
    except ValueError:
        return None


def read_header(path):
    """Equates (name -> value) and shell macros (name -> (address, 'dw'|'db'))."""
    path = str(path)
    if path in _header_cache:
        return _header_cache[path]
    try:
        text = Path(path).read_text(encoding='latin-1')
    except OSError as e:
        raise Failure('cannot read header %s: %s' % (path, e.strerror))
    equates, defines = {}, {}
    for line in text.splitlines():
        m = EQUATE.match(line)
        if m and number(m.group(2)) is not None:
            equates[m.group(1)] = number(m.group(2))
            continue
        m = DEFINE_MACRO.match(line)
        if m:
            defines[m.group(1)] = (m.group(2), m.group(3))
            continue
        m = DEFINE_VALUE.match(line)
        if m and number(m.group(2)) is not None:
            equates[m.group(1)] = number(m.group(2))
    macros = {}
    for name, (param, body) in defines.items():
        m = MACRO_BODY.match(body)
        if not m or m.group(3) != param:
            macros[name] = None  # defined, but not as a call with an inline operand
            continue
        target = m.group(1)
        value = number(target)
        if value is None:
            value = equates.get(target)
        if value is None:
            macros[name] = None
            continue
        macros[name] = (value, INLINE_SIZE[m.group(2).lower()])
    _header_cache[path] = (equates, macros)
    return equates, macros


# ---------------------------------------------------------------- listing

class Item:
    """One line of the listing that produces bytes, sets the address or defines a label."""

    def __init__(self, kind, lineno, text):
        self.kind = kind          # 'org', 'label', 'data', 'instr'
        self.lineno = lineno
        self.text = text          # the listing line
        self.value = None         # org: the address; label: the -a address or None
        self.name = None          # label name
        self.values = None        # data: the bytes
        self.words = None         # a `.DW` line: [(operand text, marked with &)]
        self.mnem = ''
        self.ops = ''
        self.amp = False          # an operand carries the relocation mark
        self.macro = None         # shell macro name, 'ROM_CALL', or None
        self.fallback = False     # `.DB $XX ;?Ins`
        self.delegated = False
        self.pos = None           # position in the assembled output
        self.addr = None          # address the assembler gave it
        self.length = None
        self.added_org = None     # origin added in front of this line (a hidden break)
        self.subst = {}           # inner label name -> the address it stands for


def parse_values(s, lineno):
    """The bytes of a `.DB` value line."""
    out = []
    i = 0
    if not s:
        raise Failure('line %d: empty value line' % lineno)
    while True:
        if i < len(s) and s[i] == '"':
            i += 1
            run = []
            while True:
                if i >= len(s):
                    raise Failure('line %d: unterminated quoted run' % lineno)
                c = s[i]
                if c == '"':
                    i += 1
                    break
                if c == '\\':
                    if i + 1 >= len(s) or s[i + 1] not in '"\'\\':
                        raise Failure('line %d: unknown escape in quoted run' % lineno)
                    run.append(ord(s[i + 1]))
                    i += 2
                    continue
                if c == "'":
                    raise Failure("line %d: ' without its backslash in a quoted run" % lineno)
                if not 0x20 <= ord(c) <= 0x7E:
                    raise Failure('line %d: unprintable character in quoted run' % lineno)
                run.append(ord(c))
                i += 1
            if not run:
                raise Failure('line %d: empty quoted run' % lineno)
            out.extend(run)
        else:
            m = re.match(r'[0-9]+', s[i:])
            if not m:
                raise Failure('line %d: bad value at column %d' % (lineno, i + 5))
            v = int(m.group(0))
            if v > 255 or (len(m.group(0)) > 1 and m.group(0)[0] == '0'):
                raise Failure('line %d: bad number %s' % (lineno, m.group(0)))
            out.append(v)
            i += len(m.group(0))
        if i == len(s):
            if len(out) > 16:
                raise Failure('line %d: %d values on one value line (at most 16)' % (lineno, len(out)))
            return out
        if s[i] != ',':
            raise Failure('line %d: expected "," at column %d' % (lineno, i + 5))
        i += 1


def parse_words(s, lineno):
    """The items of a `.DW` line: labels (NAME or NAME+d), $XXXX or decimal
    numbers, each with or without the relocation mark."""
    words = []
    for item in s.split(','):
        m = WORD_ITEM.match(item)
        if not m:
            raise Failure('line %d: bad word %r' % (lineno, item))
        if m.group(2).isdigit() and int(m.group(2)) > 0xFFFF:
            raise Failure('line %d: word %s does not fit in 16 bits' % (lineno, m.group(2)))
        words.append((m.group(2), m.group(1) == '&'))
    if len(words) > 16:
        raise Failure('line %d: %d words on one line (at most 16)' % (lineno, len(words)))
    return words


def parse_listing(text):
    lines = text.split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    lines = [ln[:-1] if ln.endswith('\r') else ln for ln in lines]
    if not lines or not re.match(r'^#include "[^"]+"$', lines[0]):
        raise Failure('line 1: the listing does not begin with an #include line')
    items = []
    ended = False
    for n, line in enumerate(lines[1:], start=2):
        if ended:
            if line.strip():
                raise Failure('line %d: text behind the end directive' % n)
            continue
        if line == '':
            continue
        if line in ('.END', '.end'):
            ended = True
            continue
        if line.startswith(';') or LISTING_EQU.match(line):
            continue
        m = ORG_LINE.match(line)
        if m:
            it = Item('org', n, line)
            it.value = int(m.group(2), 16)
            items.append(it)
            continue
        m = LABEL_LINE.match(line)
        if m:
            it = Item('label', n, line)
            it.name = m.group(1)
            it.value = int(m.group(2), 16) if m.group(2) else None
            items.append(it)
            continue
        # An end-of-line comment; a tab never stands inside a quoted run.
        cut = line.find('\t; ')
        if cut >= 0:
            line = line[:cut]
        m = DATA_LINE.match(line)
        if m:
            it = Item('data', n, line)
            it.values = parse_values(m.group(2), n)
            items.append(it)
            continue
        m = WORD_LINE.match(line)
        if m:
            it = Item('data', n, line)
            it.words = parse_words(m.group(2), n)
            items.append(it)
            continue
        m = FALLBACK_LINE.match(line)
        if m:
            it = Item('instr', n, line)
            it.fallback = True
            it.values = [int(m.group(2), 16)]
            items.append(it)
            continue
        m = MACRO_LINE.match(line)
        if m and (m.group(1) in SHELL_CALLS or m.group(1) == 'ROM_CALL'):
            it = Item('instr', n, line)
            it.macro = m.group(1)
            it.ops = m.group(2)
            if '&' in it.ops:
                raise Failure('line %d: relocation mark inside a shell macro' % n)
            items.append(it)
            continue
        m = INSTR_LINE.match(line)
        if m and '\t' not in m.group(2):
            it = Item('instr', n, line)
            it.mnem = m.group(1)
            ops = m.group(2)
            for m in re.finditer('&', ops):
                i = m.start()
                if (i and ops[i - 1] not in ',(') or not re.match(r'[A-Za-z0-9_$]', ops[i + 1:i + 2]):
                    raise Failure('line %d: relocation mark not in front of an operand' % n)
                it.amp = True
            ops = ops.replace('&', '')
            it.ops = ops
            items.append(it)
            continue
        raise Failure('line %d: unrecognised line %r' % (n, line))
    if not ended:
        raise Failure('the listing has no end directive')
    return items


def with_listing_equates(equates, text):
    """The header's equates and those the listing defines (`NAME .EQU $XXXX`)."""
    equates = dict(equates)
    for line in text.split('\n'):
        m = LISTING_EQU.match(line.rstrip('\r'))
        if m:
            equates[m.group(1)] = int(m.group(3), 16)
    return equates


def translate_operands(it, ops=None):
    """The operand text (the instruction's, or `ops`) in z80asm's dialect."""
    ops = it.ops if ops is None else ops
    if it.subst:
        ops = LABEL_REF.sub(lambda m: '$%04X' % it.subst[m.group(0)] if m.group(0) in it.subst else m.group(0), ops)
    # NAME+d goes past $FFFF when its instruction runs across the top of
    # memory; the address wraps, as the tool's addresses do.
    ops = LABEL_REF.sub(lambda m: m.group(0) + '&0xFFFF' if m.group(2) and m.group(1).upper() not in REGISTERS
                        else m.group(0), ops)
    ops = HEXNUM.sub(lambda m: '0x' + m.group(1), ops)
    if it.mnem.upper() != 'JP':
        ops = re.sub(r'\((I[XY])\)', r'(\1+0)', ops, flags=re.IGNORECASE)
    return ops


def references(ops):
    """Label and symbol names that an operand text refers to."""
    bare = re.sub(r'0x[0-9A-Fa-f]+|\$[0-9A-Fa-f]+|\b[0-9]+\b', ' ', ops)
    return [m.group(0) for m in IDENT.finditer(bare) if m.group(0).rstrip("'").upper() not in REGISTERS]


# ---------------------------------------------------------------- assembling

def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode, r.stdout.decode('latin-1')


def assemble_delegated(items, work):
    """Bytes of the delegated lines, assembled by binutils one after another."""
    if not items:
        return
    src = []
    for k, it in enumerate(items):
        src.append('rt_g%d:' % k)
        src.append('\t%s %s' % (it.mnem, translate_operands(it)))
    src.append('rt_g%d:' % len(items))
    (work / 'delegated.s').write_text('\n'.join(src) + '\n')
    rc, out = run(['z80-unknown-coff-as', '-march=z80+full', '-o', 'delegated.o', 'delegated.s'], work)
    if rc:
        raise Failure('binutils refuses an undocumented form:\n' + out.rstrip())
    rc, out = run(['z80-unknown-coff-objcopy', '-O', 'binary', 'delegated.o', 'delegated.bin'], work)
    if rc:
        raise Failure('objcopy failed:\n' + out.rstrip())
    rc, out = run(['z80-unknown-coff-nm', 'delegated.o'], work)
    if rc:
        raise Failure('nm failed:\n' + out.rstrip())
    marks = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) == 3 and f[2].startswith('rt_g'):
            marks[int(f[2][4:])] = int(f[0], 16)
    blob = (work / 'delegated.bin').read_bytes()
    for k, it in enumerate(items):
        it.values = list(blob[marks[k]:marks[k + 1]])


def build_source(items, equates, macros, header_name, lengths_only=False):
    """The z80asm source; every byte-producing item gets a position label rt__N.

    With `lengths_only` relative jumps jump to themselves, so that the source
    assembles whatever addresses the lines get; only the lengths count then."""
    labels = {it.name for it in items if it.kind == 'label'}
    used = set()
    body = []
    seen = set()
    waiting = []   # label lines in front of the next line with bytes
    for k, it in enumerate(items):
        if it.kind == 'label':
            if it.name in seen:
                raise Failure('line %d: label %s defined twice' % (it.lineno, it.name))
            seen.add(it.name)
            waiting.append('%s:' % it.name)
            continue
        if it.kind == 'org':
            body += waiting
            waiting = []
            body.append('rt__%d:' % k)
            body.append('\torg 0x%X' % it.value)
            continue
        if it.added_org is not None:
            body.append('rt__o%d:' % k)
            body.append('\torg 0x%X' % it.added_org)
        body += waiting
        waiting = []
        body.append('rt__%d:' % k)
        if it.words is not None:
            ops = [translate_operands(it, text) for text, _ in it.words]
            for op in ops:
                used.update(references(op))
            body.append('\tdefw ' + ','.join(ops))
            continue
        if it.kind == 'data' or it.fallback or it.delegated:
            body.append('\tdefb ' + ','.join(str(v) for v in it.values))
            continue
        if it.macro:
            arg = translate_operands(it)
            refs = references(arg)
            if len(refs) > 1 or not re.fullmatch(r"(?:[A-Za-z_]\w*(?:\+[0-9]+&0xFFFF)?|0x[0-9A-Fa-f]+)", arg):
                raise Failure('line %d: bad macro argument %r' % (it.lineno, it.ops))
            used.update(refs)
            if it.macro == 'ROM_CALL':
                entry, kind = ROM_CALL_ENTRY, 'db'
            else:
                entry, kind = SHELL_CALLS[it.macro], 'dw'
            if it.macro not in macros:
                raise Failure('line %d: %s is not defined in %s' % (it.lineno, it.macro, header_name))
            if macros[it.macro] != (entry, kind):
                raise Failure('line %d: %s in %s is not "call $%04X \\ .%s"' % (
                    it.lineno, it.macro, header_name, entry, kind))
            body.append('\tcall 0x%04X' % entry)
            body.append('\tdef%s %s' % ('b' if kind == 'db' else 'w', arg))
            continue
        ops = translate_operands(it)
        if lengths_only and it.mnem.upper() in ('JR', 'DJNZ'):
            ops = re.sub(r'[^,]*$', '$', ops, count=1)
        used.update(references(ops))
        body.append('\t%s %s' % (it.mnem, ops) if ops else '\t%s' % it.mnem)
    body += waiting
    body.append('rt__end:')
    head = []
    for name in sorted(used - labels):
        if name not in equates:
            raise Failure('%s is neither a label of the listing nor defined in %s' % (name, header_name))
        head.append('%s:\tequ 0x%X' % (name, equates[name]))
    return '\n'.join(head + body) + '\n'


def assemble(items, equates, macros, header_name, work, lengths_only=False):
    """Assemble the items; set pos, addr and length of every byte-producing item.

    Returns the assembled bytes and the label values."""
    source = build_source(items, equates, macros, header_name, lengths_only)
    (work / 'listing.z80').write_text(source)
    for name in ('listing.bin', 'listing.lab'):
        if (work / name).exists():
            (work / name).unlink()
    rc, out = run(['z80asm', '-o', 'listing.bin', '--label=listing.lab', 'listing.z80'], work)
    if rc or out.strip():
        raise Failure('z80asm (status %d) on the translated listing:\n%s' % (rc, out.rstrip()))
    blob = (work / 'listing.bin').read_bytes() if (work / 'listing.bin').exists() else b''
    values = {}
    for line in (work / 'listing.lab').read_text().splitlines():
        m = re.match(r'^(\S+):\s+equ\s+\$([0-9a-fA-F]+)$', line)
        if m:
            values[m.group(1)] = int(m.group(2), 16)
    # Positions: within a stretch that follows one origin, the distance in
    # the output equals the distance in addresses.
    seg_org, seg_pos = 0, 0
    placed = []
    for k, it in enumerate(items):
        if it.kind == 'label':
            continue
        if it.kind == 'org':
            seg_pos += (values['rt__%d' % k] - seg_org) & 0xFFFF
            seg_org = it.value
            continue
        if it.added_org is not None:
            seg_pos += (values['rt__o%d' % k] - seg_org) & 0xFFFF
            seg_org = it.added_org
        it.addr = values['rt__%d' % k]
        it.pos = seg_pos + ((it.addr - seg_org) & 0xFFFF)
        placed.append(it)
    total = seg_pos + ((values['rt__end'] - seg_org) & 0xFFFF)
    if total != len(blob):
        raise Failure('assembled %d bytes, but the positions add up to %d' % (len(blob), total))
    for a, b in zip(placed, placed[1:] + [None]):
        a.length = (b.pos if b else total) - a.pos
    return blob, values


# ---------------------------------------------------------------- checking

class Result:
    def __init__(self):
        self.errors = []
        self.notes = []        # (name, text)
        self.items = []        # the parsed listing, placed by the assembler
        self.blob = b''        # the assembled bytes
        self.first_diff = None  # (offset, item) of the first differing byte

    @property
    def ok(self):
        return not self.errors

    def note(self, name, text):
        self.notes.append((name, text))


def address_map(maps, measured):
    """The address of every offset below `measured` after the -o options."""
    addr = list(range(measured))
    for x, y in maps:
        base = (x - y) & 0xFFFF
        for j in range(y, measured):
            addr[j] = (base + j) & 0xFFFF
    return addr


def parse_map(text):
    m = re.fullmatch(r'([0-9A-Fa-f]{1,4})/([0-9A-Fa-f]{1,4})', text)
    if not m:
        raise argparse.ArgumentTypeError('expected XXXX/YYYY in hexadecimal')
    return int(m.group(1), 16), int(m.group(2), 16)


def hexdump(data, start, mark):
    return ' '.join(('[%02X]' if start + k == mark else '%02X') % b for k, b in enumerate(data))


def opcode_bytes(it, blob):
    first = blob[it.pos] if it.pos < len(blob) else 0
    return 2 if first in (0xCB, 0xDD, 0xED, 0xFD) else 1


def has_plain_operand(it, blob):
    """The instruction has a byte or word operand behind its opcode that the tool may mark."""
    if it.macro or it.fallback:
        return False
    if it.mnem.upper() in ('JR', 'DJNZ'):
        return False
    if INDEXED.search(it.ops):
        return False
    return it.length > opcode_bytes(it, blob)


def check_origins(items, addr, res):
    """Origin lines against the address map of the -o options."""
    pending = None   # an origin line waiting for its item
    for it in items:
        if it.kind == 'org':
            pending = it
            continue
        if it.kind == 'label':
            continue
        p = it.pos
        if p < len(addr):
            brk = p == 0 or addr[p] != addr[p - 1] + 1
            if brk and pending is None:
                res.errors.append('line %d: the address breaks to $%04X at offset $%04X, but no origin line stands there'
                                  % (it.lineno, addr[p], p))
            elif pending is not None and not brk:
                res.errors.append('line %d: origin line where the address sequence does not break (offset $%04X)'
                                  % (pending.lineno, p))
            elif pending is not None and pending.value != addr[p]:
                res.errors.append('line %d: origin $%X, but offset $%04X has the address $%04X'
                                  % (pending.lineno, pending.value, p, addr[p]))
        pending = None


def simulate(items):
    """Addresses of the lines and label values from the origins and the lengths alone."""
    cur = 0
    values = {}
    waiting = []
    for it in items:
        if it.kind == 'org':
            cur = it.value
        elif it.kind == 'label':
            waiting.append(it.name)
        else:
            if it.added_org is not None:
                cur = it.added_org
            it.addr = cur & 0xFFFF
            for name in waiting:
                values[name] = it.addr
            waiting = []
            cur += it.length
    for name in waiting:
        values[name] = cur & 0xFFFF
    return values


def breaks_inside(addr, first, last):
    """Whether the address sequence breaks at an offset in first..last."""
    return any(addr[q] != addr[q - 1] + 1 for q in range(max(first, 1), min(last + 1, len(addr))))


def repair(items, placed, values, addr, total, res):
    """Compare the assembled addresses with the -o map and mend one difference.

    What the listing cannot express is mended and noted: an address break
    inside an instruction (no origin line is written there), and an inner
    label name NAME+d whose instruction holds such a break (the name then
    no longer gives the address of its offset).  Returns True when something
    was mended and the listing must be assembled again; any other
    difference is recorded as an error."""
    for k, it in enumerate(placed):
        if it.pos >= len(addr):
            break
        if it.addr & 0xFFFF == addr[it.pos]:
            continue
        before = placed[k - 1] if k else None
        if (before is not None and (before.kind == 'instr' or before.words is not None) and it.added_org is None
                and breaks_inside(addr, before.pos + 1, it.pos - 1)):
            it.added_org = addr[it.pos]
            res.note('hidden-origin', 'the address sequence breaks inside the %s of line %d'
                     ' (offset $%04X); origin $%04X added before line %d'
                     % ('instruction' if before.kind == 'instr' else 'data words', before.lineno, before.pos,
                        addr[it.pos], it.lineno))
            return True
        res.errors.append('line %d: assembled at $%04X, but offset $%04X has the address $%04X'
                          % (it.lineno, it.addr & 0xFFFF, it.pos, addr[it.pos]))
        return False
    # Where each label stands: at the next line that produces bytes.
    label_pos = {}
    waiting = []
    for it in items:
        if it.kind == 'label':
            waiting.append(it.name)
        elif it.kind in ('data', 'instr'):
            for name in waiting:
                label_pos[name] = it.pos
            waiting = []
    for name in waiting:
        label_pos[name] = total
    for it in placed:
        if it.words is not None:
            texts = [text for text, _ in it.words]
        elif it.kind != 'instr' or it.fallback or it.delegated:
            continue
        else:
            texts = [it.ops]
        for m in (m for ops in texts for m in LABEL_REF.finditer(ops)):
            name, dist = m.group(1), int(m.group(2) or 0)
            if name not in label_pos or m.group(0) in it.subst:
                continue
            q = label_pos[name] + dist
            if q >= len(addr):
                continue
            got = (values[name] + dist) & 0xFFFF
            if got == addr[q]:
                continue
            if dist and breaks_inside(addr, label_pos[name] + 1, q):
                it.subst[m.group(0)] = addr[q]
                res.note('inner-label-across-break', 'line %d: %s names offset $%04X across an address break;'
                         ' its address $%04X used instead' % (it.lineno, m.group(0), q, addr[q]))
                return True
            res.errors.append('line %d: %s assembles to $%04X, but offset $%04X has the address $%04X'
                              % (it.lineno, m.group(0), got, q, addr[q]))
            return False
    return False


def check(listing_text, image_data, zshell=None, header=DEFAULT_HEADER, maps=None, keep=None, patches=(),
          whole_table=False):
    """Round trip of one listing; returns a Result.

    With `whole_table` the `&` marks (instruction operands and `.DW` items)
    must rebuild the image's whole relocation table (`check_whole_table`)
    instead of matching the entries on instruction operands.

    `maps` are the -o options as (address, offset) pairs, or None when they
    are not known; `patches` are (offset, bytes) pairs that replace program
    bytes before the comparison (for byte sequences known to have another
    encoding of the same text)."""
    res = Result()
    try:
        image = Image(image_data, zshell)
        if patches:
            prog = bytearray(image.program)
            for off, data in patches:
                prog[off:off + len(data)] = data
            image.program = bytes(prog[:image.size])
        equates, macros = read_header(header)
        equates = with_listing_equates(equates, listing_text)
        items = parse_listing(listing_text)
    except Failure as e:
        res.errors.append(str(e))
        return res
    work = Path(keep) if keep else Path(tempfile.mkdtemp(prefix='roundtrip-'))
    work.mkdir(parents=True, exist_ok=True)
    try:
        _check(items, image, equates, macros, os.path.basename(str(header)), maps, work, res, whole_table)
    except Failure as e:
        res.errors.append(str(e))
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    return res


def _check(items, image, equates, macros, header_name, maps, work, res, whole_table=False):
    for it in items:
        if it.kind == 'instr' and not it.macro and not it.fallback:
            text = ('%s %s' % (it.mnem, it.ops)).strip()
            if DELEGATED.search(text):
                if any(references(translate_operands(it))):
                    raise Failure('line %d: undocumented form with a symbolic operand: %s' % (it.lineno, text))
                it.delegated = True
    assemble_delegated([it for it in items if it.delegated], work)

    measured = len(image.data) - image.start - 3   # the part the -o options act on
    addr = address_map(maps, max(measured, image.size)) if maps is not None else None
    placed = [it for it in items if it.kind in ('data', 'instr')]
    blob, values = assemble(items, equates, macros, header_name, work, lengths_only=addr is not None)
    if addr is not None:
        while repair(items, placed, simulate(items), addr, len(blob), res):
            pass
        if res.ok:
            check_origins(items, addr, res)
        lengths = [it.length for it in placed]
        blob, values = assemble(items, equates, macros, header_name, work)
        if lengths != [it.length for it in placed]:
            raise Failure('the lines change their lengths between the two assemblies')

    # Label addresses written by -a.
    for it in items:
        if it.kind == 'label' and it.value is not None and values.get(it.name, -1) & 0xFFFF != it.value:
            res.errors.append('line %d: label %s is written with $%04X but assembles to $%04X'
                              % (it.lineno, it.name, it.value, values.get(it.name, -1) & 0xFFFF))

    res.items, res.blob = items, blob

    # Bytes.
    size = image.size
    prog = image.program
    same = len(blob) >= size and blob[:size] == prog
    good_upto = size
    if same and len(blob) > size:
        last = placed[-1]
        extra = blob[size:]
        if last.kind == 'instr' and last.pos < size < last.pos + last.length:
            if extra == image.after(len(extra)):
                res.note('overrun', 'the instruction of line %d runs %d byte(s) past the end of the program part'
                         % (last.lineno, len(extra)))
            else:
                res.errors.append('line %d: the instruction runs past the end of the program part; its bytes there'
                                  ' are %s, the file holds %s' % (last.lineno, extra.hex(' '),
                                                                  image.after(len(extra)).hex(' ')))
        else:
            res.errors.append('the listing assembles to %d bytes, the program part has %d' % (len(blob), size))
    elif not same:
        d = next((k for k in range(min(len(blob), size)) if blob[k] != prog[k]), min(len(blob), size))
        good_upto = d
        where = next((it for it in placed if it.pos <= d < it.pos + it.length), None)
        lo = max(0, d - 8)
        if where is not None:
            what = 'line %d: %r' % (where.lineno, where.text)
        elif d >= len(blob):
            what = 'the listing ends there'
        else:
            what = 'behind the last line'
        res.first_diff = (d, where)
        res.errors.append('bytes differ first at offset $%04X (%s); program part %d bytes, assembled %d\n'
                          '  image     $%04X: %s\n  assembled $%04X: %s'
                          % (d, what, size, len(blob), lo, hexdump(prog[lo:d + 8], lo, d),
                             lo, hexdump(blob[lo:d + 8], lo, d)))

    if whole_table:
        if res.ok:
            check_whole_table(placed, blob, image, res)
        return

    # Relocation marks, as far as the bytes agree.
    entries = {e for e in image.relocations if e < size}
    marked, markable = {}, {}
    for it in placed:
        if it.words is not None and it.pos + it.length <= good_upto:
            for k, (_, amp) in enumerate(it.words):
                markable[it.pos + 2 * k] = it
                if amp:
                    marked[it.pos + 2 * k] = it
        if it.kind != 'instr' or it.pos + it.length > good_upto:
            continue
        at = it.pos + opcode_bytes(it, blob)
        if it.amp:
            marked[at] = it
        if has_plain_operand(it, blob):
            markable[at] = it
    expected = {e: markable[e] for e in entries if e in markable}
    for e in sorted(set(expected) - set(marked)):
        res.errors.append('line %d: missing & (relocation entry $%04X): %r' % (expected[e].lineno, e, expected[e].text))
    for e in sorted(set(marked) - set(expected)):
        res.errors.append('line %d: & but no relocation entry $%04X: %r' % (marked[e].lineno, e, marked[e].text))


def assemble_listing(listing_text, header, work, shift=0):
    """Assemble a final listing as it stands (no image to compare with),
    with `shift` added to the address of every origin line.

    Returns the bytes and the lines that produce them, placed."""
    equates, macros = read_header(header)
    equates = with_listing_equates(equates, listing_text)
    items = parse_listing(listing_text)
    for it in items:
        if it.kind == 'org':
            it.value = (it.value + shift) & 0xFFFF
    for it in items:
        if it.kind == 'instr' and not it.macro and not it.fallback and \
                DELEGATED.search(('%s %s' % (it.mnem, it.ops)).strip()):
            if any(references(translate_operands(it))):
                raise Failure('line %d: undocumented form with a symbolic operand: %r' % (it.lineno, it.text))
            it.delegated = True
    assemble_delegated([it for it in items if it.delegated], work)
    blob, _ = assemble(items, equates, macros, os.path.basename(str(header)), work)
    return blob, [it for it in items if it.kind in ('data', 'instr')]


def marked_positions(placed, blob):
    """The offset of every word that the listing marks with `&`: behind the
    opcode bytes of an instruction line, or an item of a `.DW` line."""
    marks = {}
    for it in placed:
        if it.words is not None:
            for k, (_, marked) in enumerate(it.words):
                if marked:
                    marks[it.pos + 2 * k] = it
        elif it.kind == 'instr' and it.amp:
            marks[it.pos + opcode_bytes(it, blob)] = it
    return marks


def check_whole_table(placed, blob, image, res):
    """The relocation table rebuilt from the `&` marks (ascending offsets,
    as the shells write them) must be the image's table, entry for entry."""
    marks = marked_positions(placed, blob)
    rebuilt = sorted(marks)
    table = image.relocations
    if rebuilt == table:
        return
    missing = sorted(set(table) - set(marks))
    for e in missing:
        where = next((it for it in placed if it.pos <= e < it.pos + it.length), None)
        what = 'line %d: %r' % (where.lineno, where.text) if where else 'behind the last line'
        res.errors.append('relocation entry $%04X has no & in the listing (%s)' % (e, what))
    for e in sorted(set(marks) - set(table)):
        res.errors.append('line %d: & on offset $%04X, which the relocation table does not hold: %r'
                          % (marks[e].lineno, e, marks[e].text))
    if not missing and set(marks) == set(table):
        res.errors.append('the relocation table holds the marked offsets, but not as %d ascending entries: %s'
                          % (len(rebuilt), ' '.join('$%04X' % e for e in table)))


def main(argv=None):
    ap = argparse.ArgumentParser(description='Reassemble a final-format listing and compare it with its image.')
    ap.add_argument('listing')
    ap.add_argument('image')
    shell = ap.add_mutually_exclusive_group()
    shell.add_argument('--zshell', dest='zshell', action='store_const', const=True, default=None,
                       help='the image is a ZShell program, without relocation table (tolvane -n); '
                       'by default the image tells')
    shell.add_argument('--usgard', dest='zshell', action='store_const', const=False,
                       help='the image is a Usgard program, with a relocation table')
    ap.add_argument('--header', default=str(DEFAULT_HEADER), help='the header the listing includes')
    ap.add_argument('--map', action='append', type=parse_map, metavar='XXXX/YYYY',
                    help='an -o option the tool was run with (repeat in their order)')
    ap.add_argument('--keep', metavar='DIR', help='leave the translated source and assembler output in DIR')
    ap.add_argument('--whole-table', action='store_true',
                    help='the & marks, data words included, must rebuild the whole relocation table (tolvane --infer)')
    a = ap.parse_args(argv)
    try:
        listing = Path(a.listing).read_text(encoding='latin-1')
        image = Path(a.image).read_bytes()
        Path(a.header).read_bytes()
    except OSError as e:
        print('roundtrip: %s: %s' % (e.filename, e.strerror), file=sys.stderr)
        return 2
    res = check(listing, image, a.zshell, a.header, a.map, a.keep, whole_table=a.whole_table)
    for name, text in res.notes:
        print('note %s: %s' % (name, text))
    for e in res.errors:
        print('FAIL ' + e)
    if res.ok:
        print('OK %s' % a.listing)
    return 0 if res.ok else 1


if __name__ == '__main__':
    sys.exit(main())
