"""TASM expressions: the lexer of a line's code, the parser of its
expressions (left to right, as TASM evaluates them), their constant values
and how many times the program's address counts in them; the comment split
of a line and the error every part of the translator raises.
"""

import re


class TasmError(Exception):
    """The source cannot be translated; the message names the file and line."""


ESCAPES = {'"': 34, "'": 39, '\\': 92, 'n': 10, 'r': 13, 't': 9, 'b': 8, 'f': 12, '0': 0}
BINARY = ('<<', '>>', '+', '-', '*', '/', '%', '&', '|', '^')
NOT_TAKEN_OPERATORS = ('==', '!=', '<=', '>=', '<', '>', '=', '!', '&&', '||', '?', ':', '#', '\\', '@', '`')
# The comparisons and logical operators of an #if or #elif line, evaluated
# left to right with the others as TASM does; true is 1.
CONDITION_OPERATORS = ('==', '!=', '<=', '>=', '&&', '||', '<', '>', '!')
MAX_DIGITS = 40         # a number longer than this is no 16- or 32-bit value
MAX_DEPTH = 200         # parentheses, unary signs and operators nested in one expression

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
IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)?')   # MODULE._local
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


def split_statements(code, rd=None):
    """The statements of a line's code, which TASM separates with "\\"
    outside quoted runs and character constants. A statement behind a "\\"
    stands as if indented: its first word is no label without its ":"."""
    pieces, start, i, n = [], 0, 0, len(code)
    while i < n:
        c = code[i]
        if c == '"':
            i += 1
            while i < n and code[i] != '"':
                i += 2 if code[i] == '\\' else 1
            i += 1
            continue
        if c == "'":
            m = re.match(r"'(\\.|[^\\'])'", code[i:])
            i += len(m.group(0)) if m else 1
            continue
        if c == '\\':
            pieces.append(code[start:i])
            start = i + 1
        i += 1
    if not pieces:
        return [code]
    pieces.append(code[start:])
    return [pieces[0]] + ['\t' + p.strip() for p in pieces[1:] if p.strip()]


class Reader:
    """Reads one file's lines; `fail` raises an error at the current line.
    `known`, when set, gives the constant values known at the line (for the
    division by zero found before the assembler runs)."""

    def __init__(self, name, known=None):
        self.name = name
        self.lineno = 0
        self.known = known

    def fail(self, message, lineno=None):
        raise TasmError('%s:%d: %s' % (self.name, lineno or self.lineno, message))


def tokenize(code, rd, condition=False):
    """The tokens of a line's code part (no comment); with `condition` those
    of an #if line, whose comparisons and logical operators are taken."""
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
                # TASM takes 'X without its closing quote as the character X
                m = re.match(r"'(\\.|[^\\'])(?!')", code[i:])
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
                if len(m.group(1)) > MAX_DIGITS:
                    rd.fail('a number of %d digits: TASM\'s values have 16 bits' % len(m.group(1)))
                toks.append(Tok('num', m.group(0), int(m.group(1), 2)))
                i = m.end()
                continue
        if c == '@' and unary:
            m = NUMBER_FORMS[5][0].match(code, i)
            if m:
                if len(m.group(1)) > MAX_DIGITS:
                    rd.fail('a number of %d digits: TASM\'s values have 16 bits' % len(m.group(1)))
                toks.append(Tok('num', m.group(0), int(m.group(1), 8)))
                i = m.end()
                continue
        if c == '$' or '0' <= c <= '9':
            for rx, base in NUMBER_FORMS:
                m = rx.match(code, i)
                if m:
                    if len(m.group(1)) > MAX_DIGITS:
                        rd.fail('a number of %d digits: TASM\'s values have 16 bits' % len(m.group(1)))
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
        if c.isascii() and c.isalpha() or c == '_':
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
        if condition:
            op = next((o for o in CONDITION_OPERATORS if code.startswith(o, i)), None)
            if op is not None:
                toks.append(Tok('op', op))
                i += len(op)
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
        rd.fail('unexpected character %s' % ascii(c))
    return toks


# ---------------------------------------------------------------- expressions

def parse_expr(toks, i, rd, depth=0):
    """An expression from toks[i:], left to right; returns (node, next index).
    The operators of an #if line count too when its tokens hold them."""
    node, i = parse_unary(toks, i, rd, depth)
    while i < len(toks) and toks[i].kind == 'op' and (toks[i].text in BINARY or
                                                      toks[i].text in CONDITION_OPERATORS and toks[i].text != '!'):
        op = toks[i].text
        depth += 1
        if depth > MAX_DEPTH:
            rd.fail('an expression nested more than %d deep' % MAX_DEPTH)
        right, i = parse_unary(toks, i + 1, rd, depth)
        if op in ('/', '%'):
            divisor = constant_value(right, rd.known() if getattr(rd, 'known', None) else {})
            if divisor is not None and divisor == 0:
                rd.fail('division by zero' if op == '/' else 'remainder of a division by zero')
        node = ('bin', op, node, right)
    return node, i


def parse_unary(toks, i, rd, depth=0):
    if i >= len(toks):
        rd.fail('an expression ends too soon')
    if depth > MAX_DEPTH:
        rd.fail('an expression nested more than %d deep' % MAX_DEPTH)
    t = toks[i]
    if t.kind == 'op' and t.text in ('-', '+', '~', '!'):
        inner, i = parse_unary(toks, i + 1, rd, depth + 1)
        return ('un', t.text, inner), i
    if t.kind == 'op' and t.text == '(':
        inner, i = parse_expr(toks, i + 1, rd, depth + 1)
        if i >= len(toks) or toks[i].text != ')':
            rd.fail('a "(" without its ")"')
        return ('paren', inner), i + 1
    if t.kind == 'num':
        return ('num', t.value), i + 1
    if t.kind == 'pc':
        return ('pc',), i + 1
    if t.kind == 'id':
        if t.text.upper() == "AF'":
            rd.fail('the register %s cannot stand in an expression' % t.text)
        # A register's name in an expression is a symbol there, as TASM reads
        # it; one that names nothing is told so when the source is assembled.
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


def symbols_and_pc(node):
    """The names of an expression, and "$" where it uses the line's address."""
    out, todo = [], [node]
    while todo:
        n = todo.pop()
        if n[0] == 'sym':
            out.append(n[1])
        elif n[0] == 'pc':
            out.append('$')
        elif n[0] == 'paren':
            todo.append(n[1])
        elif n[0] == 'un':
            todo.append(n[2])
        elif n[0] == 'bin':
            todo.extend((n[2], n[3]))
    return out


def evaluate(node, values, rd, pc=None, wide=False):
    """The value of a constant expression (names from `values`), 16 bits
    (`wide`: not cut to 16 bits, to tell whether it fits)."""
    mask = -1 if wide else 0xFFFF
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
        return evaluate(node[1], values, rd, pc, wide)
    if kind == 'un':
        v = evaluate(node[2], values, rd, pc, wide)
        return {'-': -v, '+': v, '~': ~v, '!': int(not v)}[node[1]] & mask
    a = evaluate(node[2], values, rd, pc, wide)
    b = evaluate(node[3], values, rd, pc, wide)
    op = node[1]
    if op in '/%' and b == 0:
        rd.fail('division by zero')
    r = {'+': lambda: a + b, '-': lambda: a - b, '*': lambda: a * b, '/': lambda: a // b, '%': lambda: a % b,
         '<<': lambda: a << min(b, 16), '>>': lambda: a >> min(b, 16), '&': lambda: a & b, '|': lambda: a | b,
         '^': lambda: a ^ b, '==': lambda: int(a == b), '!=': lambda: int(a != b), '<': lambda: int(a < b),
         '>': lambda: int(a > b), '<=': lambda: int(a <= b), '>=': lambda: int(a >= b),
         '&&': lambda: int(bool(a) and bool(b)), '||': lambda: int(bool(a) or bool(b))}[op]()
    return r & mask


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
        return {'-': -w, '+': w}.get(node[1], 0 if w == 0 else None)
    a = address_weight(node[2], weight_of)
    b = address_weight(node[3], weight_of)
    if a is None or b is None:
        return None
    if node[1] == '+':
        return a + b
    if node[1] == '-':
        return a - b
    return 0 if a == 0 and b == 0 else None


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



class _Unknown(Exception):
    pass


class _Quiet:
    """A reader whose failure only says that a value is not known."""

    def fail(self, message, lineno=None):
        raise _Unknown(message)
