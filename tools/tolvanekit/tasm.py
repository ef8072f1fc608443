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

This module reads the statements and directives into items; tasm_preproc.py
holds the # lines, tasm_expr.py the expressions, tasm_rewrite.py their
rewrite into z80asm's dialect.
"""

import re

from . import header as headers
from .shells import ROM_CALL_ENTRY, ROM_CALL_NUMBERS, SHELL_CALLS
from .tasm_expr import (  # noqa: F401  (address_weight ... symbols: used through this module)
    TasmError, Reader, _Quiet, _Unknown, address_weight, closes_at_end, constant_value, displacement_value,
    evaluate, split_commas, split_comment, split_statements, symbols, symbols_and_pc, tokenize, whole_expr)
from .tasm_preproc import Preprocessor
from .tasm_rewrite import emit, emit_value, operand, take_mark
from .tasm_words import MNEMONICS


IGNORED_DIRECTIVES = {'.list', '.nolist', '.eject', '.page', '.title', '.echo'}
LABEL_ADDRESS_LINE = re.compile(r'^([A-Za-z_][A-Za-z0-9_]*):\t\t\t\t; \$([0-9A-F]{4})$')
INCLUDE_LINE = re.compile(r'\s*(#\s*include|\.include)\b', re.IGNORECASE)
MODULE_LINE = re.compile(r'\s*\.module\s+([A-Za-z_][A-Za-z0-9_]*)', re.IGNORECASE)
LOCAL_LABEL = re.compile(r'(?:^|\s)(_[A-Za-z0-9_]*)(?::|\s*(?:=|\.equ\b|equ\b))|^(_[A-Za-z0-9_]*)', re.IGNORECASE)
MAX_VALUES = 16         # values and words on one line of Tolvane's own listings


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
        self.warnings = []      # "FILE:LINE: text" of what builds but may not mean what it says
        self.values = {}        # the label and equate values, once assembled

    def labels(self):
        return {it.name for it in self.items if it.kind == 'label'}


class Translator(Preprocessor):
    """Reads a source into items. `header_path` replaces the file of the first
    #include (the header the listing includes); `default_header` is the
    header of a source that includes none; `base` is the folder includes are
    looked for in first (the source's own), then the current folder, then,
    for the shipped header's name, the shipped header.

    With `strict` the source is one of Tolvane's own listings, whose format
    puts at most 16 values on a line and no instruction in the first column;
    without it, TASM's source as people write it, where an instruction's
    word in the first column is a label (and is warned about)."""

    def __init__(self, name, base=None, header_path=None, default_header=None, shipped_header=None, strict=True,
                 shipped_folder=None):
        super().__init__(name, base, header_path, shipped_header, shipped_folder)
        self.default_header = default_header
        self.strict = strict
        self.warnings = []
        self.ended = False
        self.module = None      # the module of .module, whose _labels are local to it
        self.locals = {}        # module -> its local label names
        self.items = []
        self.equates = {}       # name -> constant value known while reading (for .org/.block)
        self.names = {}         # label and equate names -> line (for "defined twice")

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
        lines = text.split('\n')
        if not any(INCLUDE_LINE.match(ln) for ln in lines):
            hp = self.header_path or self.default_header
            if hp is not None:
                h = headers.read_header(hp)
                self.header_names.append(h.name)
                self.header.name = h.name
                self.header.merge(h)
        self.find_locals(lines)
        last = self.run(text, self.name)
        if len(self.conditions) > 1:
            raise TasmError('%s:%d: #if, #ifdef or #ifndef without its #endif' % (self.name, last))
        if not self.ended:
            raise TasmError('%s: the listing has no end directive' % self.name)
        source = Source(self.items, self.header, self.include_line)
        source.included = self.included
        source.warnings = self.warnings
        return source

    def find_locals(self, lines):
        """The local labels (a name beginning with "_") that each .module defines."""
        module = None
        for raw in lines:
            code, _ = split_comment(raw)
            m = MODULE_LINE.match(code)
            if m:
                module = None if m.group(1).lower() == 'noname' else m.group(1)
                continue
            if module is not None:
                m = LOCAL_LABEL.match(code)
                if m:
                    self.locals.setdefault(module, set()).add(m.group(1) or m.group(2))

    def qualify(self, code):
        """The code with the local labels of the current module named as their module's."""
        names = self.locals.get(self.module) if self.module else None
        if not names:
            return code
        return re.sub(r'(?<![A-Za-z0-9_$.])_[A-Za-z0-9_]*',
                      lambda m: '%s.%s' % (self.module, m.group(0)) if m.group(0) in names else m.group(0),
                      code)

    def run(self, text, name):
        """Reads one file's lines, an included one's where its #include
        stands; returns the number of its last line."""
        rd = Reader(name, self.known)
        lines = text.split('\n')
        if lines and lines[-1] == '':
            lines.pop()
        for n, raw in enumerate(lines, start=1):
            rd.lineno = n
            line = raw[:-1] if raw.endswith('\r') else raw
            code, comment = split_comment(line)
            if self.ended:
                if code.strip():
                    rd.fail('text behind the end directive')
                continue
            if code.lstrip().startswith('#'):
                self.preprocessor(code, rd)
                continue
            if not self.active():
                continue
            if self.defining is not None:
                self.defining = None        # a #defcont continues the #define right above it
            m = LABEL_ADDRESS_LINE.match(line)
            if m:
                self.define_name(m.group(1), rd)
                it = Item('label', n, line, name)
                it.name = m.group(1)
                it.value = int(m.group(2), 16)
                self.items.append(it)
                continue
            if not code.strip():
                continue
            code = self.substitute(code, rd)
            for piece in split_statements(code, rd):
                mm = MODULE_LINE.match(piece)
                if mm:
                    self.module = None if mm.group(1).lower() == 'noname' else mm.group(1)
                    continue
                if self.statement(self.qualify(piece), comment, line, rd):
                    self.ended = True
                    break
        return len(lines)

    def statement(self, code, comment, line, rd):
        """One line's label and statement; returns True at the end directive."""
        label = None
        colon = False
        rest = code
        m = re.match(r'([A-Za-z_][A-Za-z0-9_.]*)(:?)', code)
        if m:                                   # the first column: a label
            label, colon, rest = m.group(1), bool(m.group(2)), code[m.end():]
            if not colon and label.upper() in MNEMONICS and not self.strict:
                self.warnings.append('%s:%d: %s stands in the first column, where TASM reads a label; indent it '
                                     'for the instruction' % (rd.name, rd.lineno, label))
            elif not colon and (label.upper() in MNEMONICS or rest.lstrip().startswith('(')
                                and label in self.header.macros):
                rd.fail('%s stands in the first column, where TASM reads a label; indent the instruction '
                        '(or write %s: for a label)' % (label, label))
        else:
            m = re.match(r'\s+([A-Za-z_][A-Za-z0-9_.]*):(?!=)', code)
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
            it = Item('equ', rd.lineno, line, rd.name)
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
            it = Item('label', rd.lineno, line, rd.name)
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
        it = Item('instr', rd.lineno, line, rd.name)
        it.mnem = word.upper()
        toks = tokenize(ops, rd)
        if toks:
            groups = split_commas(toks)
            it.ops = ','.join(operand(g, rd, it, k, groups) for k, g in enumerate(groups))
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
        it = Item('instr', rd.lineno, line, rd.name)
        it.macro = name
        node = whole_expr(inner, rd)
        if name.upper() == 'ROM_CALL' and node[0] == 'sym' and node[1].upper() in ROM_CALL_NUMBERS \
                and not 0 <= self.header.equates.get(node[1], -1) <= 0xFF:
            node = ('num', ROM_CALL_NUMBERS[node[1].upper()])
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
        if word == '.include':
            self.include_line_text(args, rd)
            return self.ended
        toks = tokenize(args, rd)
        if word == '.org':
            it = Item('org', rd.lineno, line, rd.name)
            if not toks:
                rd.fail('.org needs an address')
            it.value = self.word_value(whole_expr(toks, rd), it, rd)
            self.items.append(it)
            return False
        if word in ('.db', '.byte', '.text'):
            if not toks:
                rd.fail('empty value line')
            it = Item('data', rd.lineno, line, rd.name)
            it.defb = []
            groups = split_commas(toks)
            if len(groups) > 1 and not groups[-1] and not self.strict:
                groups.pop()                    # TASM takes a comma at the end of the line
            for g in groups:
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
            if len(groups) > MAX_VALUES and self.strict:
                rd.fail('%d values on one value line (at most 16)' % len(groups))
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
            it = Item('data', rd.lineno, line, rd.name)
            it.words, it.word_nodes = [], []
            groups = split_commas(toks)
            if len(groups) > 1 and not groups[-1] and not self.strict:
                groups.pop()
            if len(groups) > MAX_VALUES and self.strict:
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
            it = Item('data', rd.lineno, line, rd.name)
            count = self.word_value(whole_expr(groups[0], rd), it, rd)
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


    def word_value(self, node, it, rd):
        """The value of a word the translator works out itself (an origin, a
        count), warned about as z80asm warns about the words it is given when
        TASM would cut it to 16 bits."""
        v = evaluate(node, self.known(), rd, wide=True)
        if not -0x8000 <= v <= 0xFFFF:
            self.warnings.append('%s: word value %d (0x%x) truncated (%s)'
                                 % (it.where, v, v & 0xFFFFFFFF, it.text.strip()))
        return evaluate(node, self.known(), rd)


def translate(text, name='listing', base=None, header_path=None, default_header=None, shipped_header=None,
              strict=True, shipped_folder=None):
    """The Source of a text; see Translator."""
    return Translator(name, base, header_path, default_header, shipped_header, strict,
                      shipped_folder).translate(text)
