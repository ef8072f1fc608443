"""TASM source as people write it, read line by line into items.

The translator takes what the TASM assembler takes from a Z80 program for
the calculator, and what Tolvane's final listings are written in:

  - free whitespace and letter case in mnemonics, registers and directives;
    a label in the first column (with or without ":"), or anywhere before
    a ":", alone or with an instruction on its line;
  - the directives .db/.byte, .dw/.word, .text, .block, .fill, .org,
    .equ and "=", .end (.list, .nolist, .eject, .page, .title and .echo
    change no byte and are passed over); #define NAME text (the text
    stands for NAME from there on, as TASM substitutes it), #undef,
    #ifdef/#ifndef/#else/#endif, #include (the file gives symbols and
    shell macros: see header.py);
  - expressions of numbers ($1F, 1Fh, 0x1F, %1010, 1010b, @17, decimal,
    'c'), names, $ or * for the address of the line, unary - + ~ and the
    binary operators + - * / % << >> & | ^, evaluated left to right as
    TASM does (parentheses group); comments from ";" anywhere;
  - the shell macros of the header, CALL_(x) ... ROM_CALL(x);
  - "&" in front of an operand or a .dw item: the relocation mark of an
    Usgard program (the word's offset goes into the relocation table).

Every error names the file and the line it comes from; a construct the
translator does not take gets a message that says so. The items carry
operand texts in the dialect of Debian's z80asm (z80asm.py assembles them).
"""

import os
import re
from pathlib import Path

from . import header as headers
from .shells import ROM_CALL_ENTRY, SHELL_CALLS
from .tasm_words import MNEMONICS, REGISTERS


class TasmError(Exception):
    """The source cannot be translated; the message names the file and line."""


IGNORED_DIRECTIVES = {'.list', '.nolist', '.eject', '.page', '.title', '.echo'}
LABEL_ADDRESS_LINE = re.compile(r'^([A-Za-z_][A-Za-z0-9_]*):\t\t\t\t; \$([0-9A-F]{4})$')
ESCAPES = {'"': 34, "'": 39, '\\': 92, 'n': 10, 'r': 13, 't': 9, 'b': 8, 'f': 12, '0': 0}
BINARY = ('<<', '>>', '+', '-', '*', '/', '%', '&', '|', '^')
NOT_TAKEN_OPERATORS = ('==', '!=', '<=', '>=', '<', '>', '=', '!', '&&', '||', '?', ':', '#', '\\', '@', '`')


class Item:
    """One line of the source that produces bytes, sets the address, defines a
    label or an equate."""

    def __init__(self, kind, lineno, text, file='listing'):
        self.kind = kind          # 'org', 'label', 'equ', 'data', 'instr'
        self.lineno = lineno
        self.file = file          # the file's name as the messages give it
        self.text = text          # the source line
        self.value = None         # org: the address; label: the -a address or None; equ: z80asm expression
        self.name = None          # label or equate name
        self.node = None          # equ: the expression
        self.values = None        # fallback, delegated: the bytes
        self.defb = None          # data: z80asm expressions of the bytes
        self.defs = None          # data: a count of zero bytes (.block)
        self.words = None         # a `.dw` line: [(z80asm text, marked with &)]
        self.word_nodes = None    # the expressions of the `.dw` items
        self.mnem = ''
        self.ops = ''
        self.operand_nodes = []   # expressions of the operands that are no registers: (node, marked)
        self.displacement = None  # the expression of an (IX+d) or (IY+d) operand's d
        self.amp = False          # an operand carries the relocation mark
        self.macro = None         # shell macro name, or None
        self.macro_form = None    # (call address, 'dw'|'db') of the macro
        self.fallback = False     # `.DB $XX ;?Ins`
        self.delegated = False
        self.pos = None           # position in the assembled output
        self.addr = None          # address the assembler gave it
        self.length = None
        self.added_org = None     # origin added in front of this line (a hidden break)
        self.subst = {}           # inner label name -> the address it stands for

    @property
    def where(self):
        return '%s:%d' % (self.file, self.lineno)


class Source:
    """A translated source: its items, the header symbols and macros it
    includes, and the line of its first #include."""

    def __init__(self, items, header, include_line):
        self.items = items
        self.header = header
        self.include_line = include_line
        self.included = []      # the paths of the files its #include lines read

    def labels(self):
        return {it.name for it in self.items if it.kind == 'label'}


# ---------------------------------------------------------------- tokens

class Tok:
    __slots__ = ('kind', 'text', 'value')

    def __init__(self, kind, text, value=None):
        self.kind = kind    # 'id', 'num', 'str', 'op', 'pc'
        self.text = text
        self.value = value

    def __repr__(self):
        return 'Tok(%s,%r)' % (self.kind, self.text)


NUMBER_FORMS = [
    (re.compile(r'\$([0-9A-Fa-f]+)(?![A-Za-z0-9_])'), 16),
    (re.compile(r'0[xX]([0-9A-Fa-f]+)(?![A-Za-z0-9_])'), 16),
    (re.compile(r'([0-9][0-9A-Fa-f]*)[hH](?![A-Za-z0-9_])'), 16),
    (re.compile(r'([01]+)[bB](?![A-Za-z0-9_])'), 2),
    (re.compile(r'([0-7]+)[oOqQ](?![A-Za-z0-9_])'), 8),
    (re.compile(r'@([0-7]+)(?![A-Za-z0-9_])'), 8),
    (re.compile(r'([0-9]+)(?![A-Za-z0-9_])'), 10),
]
IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')
BINARY_NUMBER = re.compile(r'%([01]+)(?![A-Za-z0-9_])')


def split_comment(line):
    """(code, comment) of a line: the comment begins at the first ';' outside
    a quoted run or a character constant; comment is None without one."""
    i = 0
    n = len(line)
    while i < n:
        c = line[i]
        if c == '"':
            i += 1
            while i < n and line[i] != '"':
                i += 2 if line[i] == '\\' else 1
            i += 1
            continue
        if c == "'":
            # AF' is a register, not the start of a character constant.
            if i >= 2 and line[i - 2:i].upper() == 'AF' and (i < 3 or not (line[i - 3].isalnum() or line[i - 3] == '_')):
                i += 1
                continue
            m = re.match(r"'(\\.|[^\\'])'", line[i:])
            i += len(m.group(0)) if m else 1
            continue
        if c == ';':
            return line[:i], line[i + 1:]
        i += 1
    return line, None


class Reader:
    """Reads one file's lines; `fail` raises an error at the current line."""

    def __init__(self, name):
        self.name = name
        self.lineno = 0

    def fail(self, message, lineno=None):
        raise TasmError('%s:%d: %s' % (self.name, lineno or self.lineno, message))


def tokenize(code, rd):
    """The tokens of a line's code part (no comment)."""
    toks = []
    i = 0
    n = len(code)
    while i < n:
        c = code[i]
        if c in ' \t\r\f\v':
            i += 1
            continue
        # is a value expected here (unary position)?
        unary = not toks or (toks[-1].kind == 'op' and toks[-1].text not in (')',))
        if c == '"':
            j = i + 1
            out = []
            while True:
                if j >= n:
                    rd.fail('unterminated quoted run')
                ch = code[j]
                if ch == '"':
                    j += 1
                    break
                if ch == '\\':
                    if j + 1 >= n or code[j + 1] not in ESCAPES:
                        rd.fail('unknown escape in quoted run')
                    out.append(ESCAPES[code[j + 1]])
                    j += 2
                    continue
                if ch == "'":
                    rd.fail("' without its backslash in a quoted run")
                if not 0x20 <= ord(ch) <= 0x7E:
                    rd.fail('unprintable character in quoted run')
                out.append(ord(ch))
                j += 1
            toks.append(Tok('str', code[i:j], bytes(out)))
            i = j
            continue
        if c == "'":
            if toks and toks[-1].kind == 'id' and toks[-1].text.upper() == 'AF':
                toks[-1] = Tok('id', toks[-1].text + "'")
                i += 1
                continue
            m = re.match(r"'(\\.|[^\\'])'", code[i:])
            if not m:
                rd.fail('a character constant is one character between two \'')
            body = m.group(1)
            if body[0] == '\\':
                if body[1] not in ESCAPES:
                    rd.fail('unknown escape in a character constant')
                value = ESCAPES[body[1]]
            else:
                value = ord(body)
            toks.append(Tok('num', m.group(0), value))
            i += len(m.group(0))
            continue
        if c == '%' and unary:
            m = BINARY_NUMBER.match(code, i)
            if m:
                toks.append(Tok('num', m.group(0), int(m.group(1), 2)))
                i = m.end()
                continue
        if c == '@' and unary:
            m = NUMBER_FORMS[5][0].match(code, i)
            if m:
                toks.append(Tok('num', m.group(0), int(m.group(1), 8)))
                i = m.end()
                continue
        if c == '$' or c.isdigit():
            for rx, base in NUMBER_FORMS:
                m = rx.match(code, i)
                if m:
                    toks.append(Tok('num', m.group(0), int(m.group(1), base)))
                    i = m.end()
                    break
            else:
                if c == '$':
                    toks.append(Tok('pc', '$'))
                    i += 1
                else:
                    m = re.match(r'[0-9A-Za-z_]+', code[i:])
                    rd.fail('%s is not a number TASM reads' % m.group(0))
            continue
        if c.isalpha() or c == '_':
            m = IDENT.match(code, i)
            toks.append(Tok('id', m.group(0)))
            i = m.end()
            continue
        if c == '*' and unary:
            toks.append(Tok('pc', '*'))
            i += 1
            continue
        two = code[i:i + 2]
        if two in ('<<', '>>'):
            toks.append(Tok('op', two))
            i += 2
            continue
        for bad in NOT_TAKEN_OPERATORS:
            if code.startswith(bad, i):
                if bad == '\\':
                    rd.fail('more than one statement on a line ("\\") is not taken; write one a line')
                rd.fail('the operator %s is not taken (+ - * / %% << >> & | ^ ~ and parentheses are)' % bad)
        if c in '+-*/%&|^~(),':
            toks.append(Tok('op', c))
            i += 1
            continue
        rd.fail('unexpected character %r' % c)
    return toks


# ---------------------------------------------------------------- expressions

def parse_expr(toks, i, rd):
    """An expression from toks[i:], left to right; returns (node, next index)."""
    node, i = parse_unary(toks, i, rd)
    while i < len(toks) and toks[i].kind == 'op' and toks[i].text in BINARY:
        op = toks[i].text
        right, i = parse_unary(toks, i + 1, rd)
        node = ('bin', op, node, right)
    return node, i


def parse_unary(toks, i, rd):
    if i >= len(toks):
        rd.fail('an expression ends too soon')
    t = toks[i]
    if t.kind == 'op' and t.text in '-+~':
        inner, i = parse_unary(toks, i + 1, rd)
        return ('un', t.text, inner), i
    if t.kind == 'op' and t.text == '(':
        inner, i = parse_expr(toks, i + 1, rd)
        if i >= len(toks) or toks[i].text != ')':
            rd.fail('a "(" without its ")"')
        return ('paren', inner), i + 1
    if t.kind == 'num':
        return ('num', t.value), i + 1
    if t.kind == 'pc':
        return ('pc',), i + 1
    if t.kind == 'id':
        if t.text.upper() in REGISTERS or t.text.upper() == "AF'":
            rd.fail('the register %s cannot stand in an expression' % t.text)
        return ('sym', t.text), i + 1
    if t.kind == 'str':
        rd.fail('a quoted run stands where a value is expected')
    if t.kind == 'op' and t.text == '&':
        rd.fail('relocation mark not in front of an operand')
    rd.fail('%s stands where a value is expected' % t.text)


def whole_expr(toks, rd):
    node, i = parse_expr(toks, 0, rd)
    if i != len(toks):
        rd.fail('unexpected %s in an expression' % toks[i].text)
    return node


def emit(node, top=True):
    """The z80asm text of an expression; binary operations are parenthesised
    below the top, so that z80asm's precedence gives TASM's left-to-right value."""
    kind = node[0]
    if kind == 'num':
        return str(node[1])
    if kind == 'pc':
        return '$'
    if kind == 'sym':
        return node[1]
    if kind == 'paren':
        return emit(node[1], top)
    if kind == 'un':
        return emit(node[2], top) if node[1] == '+' else node[1] + emit(node[2], False)
    if node[1] == '%':
        # z80asm has no remainder operator: a - a / b * b, a and b once each in the text
        a, b = emit(node[2], False), emit(node[3], False)
        text = '%s-(%s/%s)*%s' % (a, a, b, b)
        return text if top else '(' + text + ')'
    text = '%s%s%s' % (emit(node[2], False), node[1], emit(node[3], False))
    return text if top else '(' + text + ')'


def emit_value(node):
    """An immediate operand: a text that z80asm never reads as an indirection."""
    text = emit(node)
    return '0+' + text if text.startswith('(') else text


def symbols(node, out):
    kind = node[0]
    if kind == 'sym':
        out.append(node[1])
    elif kind == 'paren':
        symbols(node[1], out)
    elif kind == 'un':
        symbols(node[2], out)
    elif kind == 'bin':
        symbols(node[2], out)
        symbols(node[3], out)
    return out


def evaluate(node, values, rd, pc=None):
    """The value of a constant expression (names from `values`), 16 bits."""
    kind = node[0]
    if kind == 'num':
        return node[1]
    if kind == 'pc':
        if pc is None:
            rd.fail('$ has no value here')
        return pc
    if kind == 'sym':
        if node[1] not in values:
            rd.fail('%s has no value known at this line' % node[1])
        return values[node[1]]
    if kind == 'paren':
        return evaluate(node[1], values, rd, pc)
    if kind == 'un':
        v = evaluate(node[2], values, rd, pc)
        return {'-': -v, '+': v, '~': ~v}[node[1]] & 0xFFFF
    a = evaluate(node[2], values, rd, pc)
    b = evaluate(node[3], values, rd, pc)
    op = node[1]
    if op in '/%' and b == 0:
        rd.fail('division by zero')
    r = {'+': lambda: a + b, '-': lambda: a - b, '*': lambda: a * b, '/': lambda: a // b, '%': lambda: a % b,
         '<<': lambda: a << b, '>>': lambda: a >> b, '&': lambda: a & b, '|': lambda: a | b,
         '^': lambda: a ^ b}[op]()
    return r & 0xFFFF


def displacement_value(node, values, pc):
    """The signed value of an index displacement, or None where a name of
    it has no value in `values`."""
    try:
        v = evaluate(node, values, _Quiet(), pc)
    except _Unknown:
        return None
    return v - 0x10000 if v >= 0x8000 else v


def constant_value(node, values):
    """The 16-bit value of an expression of numbers and `values`, or None."""
    try:
        return evaluate(node, values, _Quiet())
    except _Unknown:
        return None


def address_weight(node, weight_of):
    """How many times the program's address counts in the value: 1 for a
    label or $, 0 for a number or a difference of labels; None when the
    expression does not add the address in (a high byte, a product)."""
    kind = node[0]
    if kind == 'num':
        return 0
    if kind == 'pc':
        return 1
    if kind == 'sym':
        return weight_of(node[1])
    if kind == 'paren':
        return address_weight(node[1], weight_of)
    if kind == 'un':
        w = address_weight(node[2], weight_of)
        if w is None:
            return None
        return {'-': -w, '+': w, '~': 0 if w == 0 else None}[node[1]]
    a = address_weight(node[2], weight_of)
    b = address_weight(node[3], weight_of)
    if a is None or b is None:
        return None
    if node[1] == '+':
        return a + b
    if node[1] == '-':
        return a - b
    return 0 if a == 0 and b == 0 else None


# ---------------------------------------------------------------- operands

def split_commas(toks):
    """Top-level comma-separated groups of tokens."""
    groups, cur, depth = [], [], 0
    for t in toks:
        if t.kind == 'op' and t.text == '(':
            depth += 1
        elif t.kind == 'op' and t.text == ')':
            depth -= 1
        if t.kind == 'op' and t.text == ',' and depth == 0:
            groups.append(cur)
            cur = []
        else:
            cur.append(t)
    groups.append(cur)
    return groups


def closes_at_end(toks):
    """The group is one parenthesis: its "(" closes at its last token."""
    if not toks or toks[0].text != '(' or toks[-1].text != ')':
        return False
    depth = 0
    for k, t in enumerate(toks):
        if t.kind == 'op' and t.text == '(':
            depth += 1
        elif t.kind == 'op' and t.text == ')':
            depth -= 1
            if depth == 0 and k != len(toks) - 1:
                return False
    return True


def take_mark(toks, rd):
    if toks and toks[0].kind == 'op' and toks[0].text == '&':
        if len(toks) == 1 or toks[1].kind not in ('id', 'num', 'pc') and toks[1].text != '(':
            rd.fail('relocation mark not in front of an operand')
        return toks[1:], True
    return toks, False


def is_register(t):
    return t.kind == 'id' and (t.text.upper() in REGISTERS or t.text.upper() == "AF'")


def operand(toks, rd, item):
    """The z80asm text of one instruction operand; records its expression."""
    if not toks:
        rd.fail('an operand is missing')
    if len(toks) == 1 and is_register(toks[0]):
        return toks[0].text.upper()
    if closes_at_end(toks):
        inner = toks[1:-1]
        if len(inner) == 1 and is_register(inner[0]):
            return '(%s)' % inner[0].text.upper()
        if inner and inner[0].kind == 'id' and inner[0].text.upper() in ('IX', 'IY') and len(inner) > 1:
            if inner[1].kind != 'op' or inner[1].text not in '+-':
                rd.fail('an index operand is written (IX+d) or (IX-d)')
            node = whole_expr(inner[1:], rd)      # the displacement, its sign included
            item.operand_nodes.append((node, False))
            item.displacement = node
            d = emit(node)
            return '(%s%s%s)' % (inner[0].text.upper(), '' if d.startswith('-') else '+', d)
        inner, marked = take_mark(inner, rd)
        node = whole_expr(inner, rd)
        item.operand_nodes.append((node, marked))
        item.amp |= marked
        return '(%s)' % emit(node)
    toks, marked = take_mark(toks, rd)
    node = whole_expr(toks, rd)
    item.operand_nodes.append((node, marked))
    item.amp |= marked
    return emit_value(node)


# ---------------------------------------------------------------- the translator

class Translator:
    """Reads a source into items. `header_path` replaces the file of the first
    #include (the header the listing includes); `default_header` is the
    header of a source that includes none; `base` is the folder includes are
    looked for in first (the source's own), then the current folder, then,
    for the shipped header's name, the shipped header."""

    def __init__(self, name, base=None, header_path=None, default_header=None, shipped_header=None):
        self.name = name
        self.base = Path(base) if base else None
        self.header_path = header_path
        self.default_header = default_header
        self.shipped_header = shipped_header
        self.header = headers.Header('the header')
        self.header_names = []
        self.included = []      # the paths of the included files, as read
        self.include_line = None
        self.defines = {}
        self.items = []
        self.equates = {}       # name -> constant value known while reading (for .org/.block)
        self.names = {}         # label and equate names -> line (for "defined twice")

    # includes ---------------------------------------------------------
    def include(self, spec, rd):
        first = self.include_line is None
        if first:
            self.include_line = rd.lineno
        if first and self.header_path is not None:
            path, shown = Path(self.header_path), os.path.basename(str(self.header_path))
        else:
            path = self.find_include(spec)
            shown = spec
            if path is None:
                rd.fail('cannot find the included file "%s" (looked beside %s and in the current folder); '
                        'name the header with --header' % (spec, self.name))
        try:
            h = headers.read_header(path, shown)
        except headers.HeaderError as e:
            if str(e).startswith('cannot read'):
                rd.fail(str(e))
            raise TasmError(str(e))
        self.included.append(Path(path))
        self.header_names.append(h.name)
        self.header.name = ' and '.join(self.header_names)
        self.header.merge(h)

    def find_include(self, spec):
        candidates = []
        if self.base is not None:
            candidates.append(self.base / spec)
        candidates.append(Path(spec))
        if self.shipped_header is not None and os.path.basename(spec).upper() == 'USGARD.H':
            candidates.append(Path(self.shipped_header))
        for c in candidates:
            if c.is_file():
                return c
        # a listing written under -l names its header in lower case
        for c in candidates:
            folder = c.parent
            if folder.is_dir():
                same = sorted(f for f in folder.iterdir() if f.name.upper() == c.name.upper() and f.is_file())
                if same:
                    return same[0]
        return None

    # defines ----------------------------------------------------------
    def substitute(self, code, rd):
        if not self.defines:
            return code
        for _ in range(16):
            changed = False
            out = []
            i = 0
            while i < len(code):
                c = code[i]
                if c == '"':
                    j = i + 1
                    while j < len(code) and code[j] != '"':
                        j += 2 if code[j] == '\\' else 1
                    out.append(code[i:j + 1])
                    i = j + 1
                    continue
                if c.isalpha() or c == '_':
                    m = IDENT.match(code, i)
                    word = m.group(0)
                    prev = code[i - 1] if i else ''
                    if word in self.defines and prev != '$' and not prev.isalnum():
                        out.append(self.defines[word])
                        changed = True
                    else:
                        out.append(word)
                    i = m.end()
                    continue
                out.append(c)
                i += 1
            code = ''.join(out)
            if not changed:
                return code
        rd.fail('#define texts that stand for each other without end')

    def preprocessor(self, code, rd, conditions):
        m = re.match(r'\s*#\s*([A-Za-z]+)\s*(.*)$', code)
        word = m.group(1).lower() if m else ''
        rest = m.group(2).strip() if m else ''
        active = all(conditions)
        if word in ('ifdef', 'ifndef'):
            name = rest.split()[0] if rest.split() else rd.fail('#%s needs a name' % word)
            conditions.append((name in self.defines) == (word == 'ifdef'))
            return
        if word == 'else':
            if len(conditions) == 1:
                rd.fail('#else without #ifdef or #ifndef')
            conditions[-1] = not conditions[-1]
            return
        if word == 'endif':
            if len(conditions) == 1:
                rd.fail('#endif without #ifdef or #ifndef')
            conditions.pop()
            return
        if not active:
            return
        if word == 'include':
            mm = re.fullmatch(r'"([^"]+)"|<([^>]+)>|(\S+)', rest)
            if not mm:
                rd.fail('#include names one file: #include "FILE"')
            self.include(mm.group(1) or mm.group(2) or mm.group(3), rd)
            return
        if word == 'define':
            mm = re.match(r'([A-Za-z_][A-Za-z0-9_]*)(\(?)\s*(.*)$', rest)
            if not mm:
                rd.fail('#define needs a name')
            if mm.group(2):
                rd.fail('#define with parameters is taken from the included header only')
            self.defines[mm.group(1)] = mm.group(3).strip()
            return
        if word == 'undef':
            self.defines.pop(rest.split()[0] if rest else '', None)
            return
        rd.fail('#%s is not taken by the reassembler (it takes #define, #undef, #ifdef, #ifndef, #else, #endif'
                ' and #include)' % (word or code.strip()))

    # lines ------------------------------------------------------------
    def known(self):
        """The values known while reading: the header's equates and the source's own."""
        values = dict(self.header.equates)
        values.update(self.equates)
        return values

    def define_name(self, name, rd):
        if name in self.names:
            rd.fail('%s is defined twice (first at line %d)' % (name, self.names[name]))
        self.names[name] = rd.lineno

    def translate(self, text):
        rd = Reader(self.name)
        lines = text.split('\n')
        if lines and lines[-1] == '':
            lines.pop()
        conditions = [True]
        ended = False
        if not any(re.match(r'\s*#\s*include\b', ln, re.IGNORECASE) for ln in lines):
            hp = self.header_path or self.default_header
            if hp is not None:
                h = headers.read_header(hp)
                self.header_names.append(h.name)
                self.header.name = h.name
                self.header.merge(h)
        for n, raw in enumerate(lines, start=1):
            rd.lineno = n
            line = raw[:-1] if raw.endswith('\r') else raw
            code, comment = split_comment(line)
            if ended:
                if code.strip():
                    rd.fail('text behind the end directive')
                continue
            if code.lstrip().startswith('#'):
                self.preprocessor(code, rd, conditions)
                continue
            if not all(conditions):
                continue
            m = LABEL_ADDRESS_LINE.match(line)
            if m:
                self.define_name(m.group(1), rd)
                it = Item('label', n, line, self.name)
                it.name = m.group(1)
                it.value = int(m.group(2), 16)
                self.items.append(it)
                continue
            if not code.strip():
                continue
            code = self.substitute(code, rd)
            ended = self.statement(code, comment, line, rd)
        if len(conditions) > 1:
            rd.fail('#ifdef or #ifndef without its #endif', len(lines))
        if not ended:
            raise TasmError('%s: the listing has no end directive' % self.name)
        source = Source(self.items, self.header, self.include_line)
        source.included = self.included
        return source

    def statement(self, code, comment, line, rd):
        """One line's label and statement; returns True at the end directive."""
        label = None
        colon = False
        rest = code
        m = re.match(r'([A-Za-z_][A-Za-z0-9_]*)(:?)', code)
        if m:                                   # the first column: a label
            label, colon, rest = m.group(1), bool(m.group(2)), code[m.end():]
            if not colon and (label.upper() in MNEMONICS or rest.lstrip().startswith('(')
                              and label in self.header.macros):
                rd.fail('%s stands in the first column, where TASM reads a label; indent the instruction '
                        '(or write %s: for a label)' % (label, label))
        else:
            m = re.match(r'\s+([A-Za-z_][A-Za-z0-9_]*):(?!=)', code)
            if m:
                label, colon, rest = m.group(1), True, code[m.end():]
        body = rest.strip()
        # An equate: NAME = value, NAME .equ value, NAME equ value.
        me = re.match(r'(=|\.equ\b|equ\b)\s*(.*)$', body, re.IGNORECASE)
        if me:
            if label is None:
                rd.fail('%s without the name it defines' % me.group(1))
            self.define_name(label, rd)
            toks = tokenize(me.group(2), rd)
            if not toks:
                rd.fail('%s %s needs a value' % (label, me.group(1)))
            it = Item('equ', rd.lineno, line, self.name)
            it.name = label
            it.node = whole_expr(toks, rd)
            it.value = emit(it.node)
            try:
                self.equates[label] = evaluate(it.node, self.known(), _Quiet())
            except _Unknown:
                pass
            self.items.append(it)
            return False
        if label is not None:
            self.define_name(label, rd)
            it = Item('label', rd.lineno, line, self.name)
            it.name = label
            self.items.append(it)
        if not body:
            return False
        if body.startswith('.'):
            md = re.match(r'\.([A-Za-z]+)\b\s*(.*)$', body)
            if not md:
                rd.fail('unrecognised directive %r' % body)
            return self.directive('.' + md.group(1).lower(), md.group(2), comment, line, rd)
        mi = re.match(r'([A-Za-z_][A-Za-z0-9_]*)\s*(.*)$', body)
        if not mi:
            rd.fail('unrecognised line %r' % line)
        word, ops = mi.group(1), mi.group(2)
        if word.upper() not in MNEMONICS:
            if ops.startswith('('):
                return self.macro_call(word, ops, line, rd)
            rd.fail('%s is not an instruction, a directive or a macro of %s' % (word, self.header.name))
        it = Item('instr', rd.lineno, line, self.name)
        it.mnem = word.upper()
        toks = tokenize(ops, rd)
        if toks:
            groups = split_commas(toks)
            it.ops = ','.join(operand(g, rd, it) for g in groups)
        self.items.append(it)
        return False

    def macro_call(self, word, ops, line, rd):
        macros = self.header.macros
        name = word if word in macros else next((k for k in macros if k.upper() == word.upper()), None)
        if name is None:
            if word.upper() in SHELL_CALLS or word.upper() == 'ROM_CALL':
                rd.fail('%s is not defined in %s' % (word, self.header.name))
            rd.fail('%s is not an instruction, a directive or a macro of %s' % (word, self.header.name))
        toks = tokenize(ops, rd)
        if not closes_at_end(toks):
            rd.fail('%s(...) takes its argument in parentheses, and nothing behind them' % name)
        inner = toks[1:-1]
        if any(t.kind == 'op' and t.text == '&' for t in inner[:1]):
            rd.fail('relocation mark inside a shell macro')
        if any(t.kind == 'op' and t.text == ',' for t in inner):
            rd.fail('%s takes one argument' % name)
        it = Item('instr', rd.lineno, line, self.name)
        it.macro = name
        node = whole_expr(inner, rd)
        it.ops = emit_value(node)
        form = macros[name]
        known = SHELL_CALLS.get(name.upper())
        if known is not None or name.upper() == 'ROM_CALL':
            entry, kind = (ROM_CALL_ENTRY, 'db') if known is None else (known, 'dw')
            if form != (entry, kind):
                rd.fail('%s in %s is not "call $%04X \\ .%s"' % (name, self.header.name, entry, kind))
        elif form is None:
            rd.fail('%s is defined in %s in a form the reassembler does not take (it takes '
                    '"call ADDRESS \\ .dw x" and "call ADDRESS \\ .db x")' % (name, self.header.name))
        it.macro_form = form
        self.items.append(it)
        return False

    def directive(self, word, args, comment, line, rd):
        if word == '.end':
            return True
        if word in IGNORED_DIRECTIVES:
            return False
        toks = tokenize(args, rd)
        if word == '.org':
            it = Item('org', rd.lineno, line, self.name)
            if not toks:
                rd.fail('.org needs an address')
            it.value = evaluate(whole_expr(toks, rd), self.known(), rd)
            self.items.append(it)
            return False
        if word in ('.db', '.byte', '.text'):
            if not toks:
                rd.fail('empty value line')
            it = Item('data', rd.lineno, line, self.name)
            it.defb = []
            for g in split_commas(toks):
                if len(g) == 1 and g[0].kind == 'str':
                    if not g[0].value:
                        rd.fail('empty quoted run')
                    it.defb.extend(str(b) for b in g[0].value)
                elif word == '.text':
                    rd.fail('.text takes quoted runs; numbers go on .db lines')
                elif not g:
                    rd.fail('a value is missing between two ","')
                else:
                    g, marked = take_mark(g, rd)
                    if marked:
                        rd.fail('relocation mark on a byte: only words are relocated')
                    it.defb.append(emit(whole_expr(g, rd)))
            if len(split_commas(toks)) > 16:
                rd.fail('%d values on one value line (at most 16)' % len(split_commas(toks)))
            if comment is not None and re.match(r'\?(Ins|ins)\s*$', comment) and len(it.defb) == 1 \
                    and it.defb[0].isdigit():
                it.kind = 'instr'
                it.fallback = True
                it.values = [int(it.defb[0]) & 0xFF]
            self.items.append(it)
            return False
        if word in ('.dw', '.word'):
            if not toks:
                rd.fail('empty word line')
            it = Item('data', rd.lineno, line, self.name)
            it.words, it.word_nodes = [], []
            groups = split_commas(toks)
            if len(groups) > 16:
                rd.fail('%d words on one line (at most 16)' % len(groups))
            for g in groups:
                if not g:
                    rd.fail("bad word ''")
                g, marked = take_mark(g, rd)
                node = whole_expr(g, rd)
                if node[0] == 'num' and node[1] > 0xFFFF:
                    rd.fail('word %d does not fit in 16 bits' % node[1])
                it.words.append((emit(node), marked))
                it.word_nodes.append(node)
            self.items.append(it)
            return False
        if word in ('.block', '.fill'):
            groups = split_commas(toks)
            if not toks or len(groups) != (2 if word == '.fill' else 1):
                rd.fail('.block takes a count' if word == '.block' else '.fill takes a count and a byte')
            count = evaluate(whole_expr(groups[0], rd), self.known(), rd)
            it = Item('data', rd.lineno, line, self.name)
            if word == '.block':
                it.defs = count
            else:
                it.defb = [emit(whole_expr(groups[1], rd))] * count
            if count:
                self.items.append(it)
            return False
        if word == '.equ':
            rd.fail('.equ without the name it defines')
        rd.fail('the directive %s is not taken by the reassembler' % word)


class _Unknown(Exception):
    pass


class _Quiet:
    """A reader whose failure only says that a value is not known."""

    def fail(self, message, lineno=None):
        raise _Unknown(message)


def translate(text, name='listing', base=None, header_path=None, default_header=None, shipped_header=None):
    """The Source of a text; see Translator."""
    return Translator(name, base, header_path, default_header, shipped_header).translate(text)
