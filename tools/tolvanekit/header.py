"""A shell header read for its symbols and its call macros.

The header is read the way the shells' own headers are written: directives
in any case (`#define`, `#DEFINE`), equates as `NAME = $XXXX`, `NAME =$XXXX`,
`NAME=$XXXX`, `NAME .EQU $XXXX` or `NAME EQU $XXXX` (values in `$` hex, `0x`
hex, hex with an `h` suffix, `%` binary or decimal), a parameterless
`#define NAME value` as an equate, and the shell macros as
`#define NAME(x) call TARGET \\ .dw x` (or `.db`, `.word`, `.byte`; TARGET a
number or an equate defined anywhere in the file). Every other line is a
comment to this reader, except an indented line of code or data: a header
gives symbols and macros only, and such a line is refused, so that nothing
of an included file is silently left out.
"""

import re
from pathlib import Path

from . import files
from .tasm_words import DATA_DIRECTIVES, MNEMONICS


class HeaderError(Exception):
    pass


NAME = r'[A-Za-z_][A-Za-z0-9_]*'
VALUE = r"(\$[0-9A-Fa-f]+|0[xX][0-9A-Fa-f]+|[0-9][0-9A-Fa-f]*[hH]|%[01]+|[0-9]+)(?![A-Za-z0-9_])"
EQUATE = re.compile(r'^(%s):?(?:\s*=\s*|\s+\.?[eE][qQ][uU]\s+)%s' % (NAME, VALUE))
DEFINE_MACRO = re.compile(r'^\s*#\s*define\s+(%s)\s*\(\s*(\w+)\s*\)\s*(.*)$' % NAME, re.IGNORECASE)
DEFINE_VALUE = re.compile(r'^\s*#\s*define\s+(%s)\s+%s' % (NAME, VALUE), re.IGNORECASE)
MACRO_BODY = re.compile(r'^call\s+(\$[0-9A-Fa-f]+|0x[0-9A-Fa-f]+|[0-9][0-9A-Fa-f]*h|[A-Za-z_]\w*)\s*\\\s*'
                        r'\.(dw|db|word|byte)\s+(\w+)\s*(;.*)?$', re.IGNORECASE)
CODE_LINE = re.compile(r'^\s+([.A-Za-z][A-Za-z0-9_]*)\b')
INLINE_SIZE = {'dw': 'dw', 'word': 'dw', 'db': 'db', 'byte': 'db'}

_cache = {}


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


class Header:
    """Equates (name -> value) and macros (name -> (address, 'dw'|'db'), or
    None for a macro defined in another form); `name` is the file's name as
    the messages give it."""

    def __init__(self, name, equates=None, macros=None, bodies=None):
        self.name = name
        self.equates = dict(equates or {})
        self.macros = dict(macros or {})
        self.bodies = dict(bodies or {})    # macro name -> (parameter, text) as #define gives it

    def merge(self, other):
        for k, v in other.equates.items():
            self.equates.setdefault(k, v)
        for k, v in other.macros.items():
            self.macros.setdefault(k, v)
        for k, v in other.bodies.items():
            self.bodies.setdefault(k, v)


def parse_header(text, name):
    equates, defines = {}, {}
    for lineno, line in enumerate(text.splitlines(), start=1):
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
            continue
        m = CODE_LINE.match(line.split(';', 1)[0])
        if m and (m.group(1).upper() in MNEMONICS or m.group(1).lower() in DATA_DIRECTIVES):
            raise HeaderError('%s:%d: an included file gives symbols and macros only; this line of code or data'
                              ' would not be assembled' % (name, lineno))
    macros = {}
    for mname, (param, body) in defines.items():
        m = MACRO_BODY.match(body)
        if not m or m.group(3) != param:
            macros[mname] = None  # defined, but not as a call with an inline operand
            continue
        target = m.group(1)
        value = number(target)
        if value is None:
            value = equates.get(target)
        if value is None:
            macros[mname] = None
            continue
        macros[mname] = (value, INLINE_SIZE[m.group(2).lower()])
    return Header(name, equates, macros, defines)


def read_header(path, name=None):
    """The Header of the file at `path`; `name` is how messages call it
    (default: the file's base name)."""
    path = str(path)
    if name is None:
        name = Path(path).name
    key = (path, name)
    if key not in _cache:
        try:
            text = files.read_text(path)
        except OSError as e:
            raise HeaderError('cannot read header %s: %s' % (path, e.strerror))
        _cache[key] = parse_header(text, name)
    return _cache[key]
