"""The TASM-to-z80asm rewrite of expressions and operands: the z80asm text
of an expression (its left-to-right value kept by parentheses), of an
immediate operand, of a register, an indirection or an index operand, and
the relocation mark taken off an operand.
"""

from .tasm_expr import closes_at_end, whole_expr
from .tasm_words import REGISTERS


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
