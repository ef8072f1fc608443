"""The TASM-to-z80asm rewrite of expressions and operands: the z80asm text
of an expression (its left-to-right value kept by parentheses), of an
immediate operand, of a register, an indirection or an index operand, and
the relocation mark taken off an operand.

TASM tells a register from a symbol of the same name by where it stands
(`ld a,c` loads a register, `call c` calls a symbol), and z80asm reads a
name that begins with a register's or condition's name and "_" as that
register (`call M_CHARPUT` as `call m,_CHARPUT`, `ld a,A_X` as `ld a,a`).
Such names reach z80asm renamed (`safe_name`) and come back in every
message (`original_name`).
"""

import re

from .tasm_expr import closes_at_end, whole_expr
from .tasm_words import MNEMONICS, REGISTER_ALIASES, REGISTERS

CONDITIONS = {'NZ', 'Z', 'NC', 'C', 'PO', 'PE', 'P', 'M'}
WIDE = {'BC', 'DE', 'HL', 'SP', 'IX', 'IY', 'AF'}
Z80ASM_WORDS = {'DEFB', 'DEFW', 'DEFS', 'DEFM', 'DB', 'DW', 'DS', 'DM', 'ORG', 'EQU', 'END', 'INCLUDE', 'INCBIN',
                'IF', 'ELSE', 'ENDIF', 'MACRO', 'ENDM', 'SEEK', 'DEFL'}
RENAMED = 'tolvane_'
DOT = '__dot__'
_PREFIXED = re.compile(r'(%s)_' % '|'.join(sorted(REGISTERS | CONDITIONS, key=len, reverse=True)), re.IGNORECASE)


def safe_name(name):
    """The name as z80asm gets it: renamed where z80asm would read it as
    something else (a register, a condition, a mnemonic, a directive)."""
    if '.' in name:                     # a local label, MODULE._NAME
        return RENAMED + name.replace('.', DOT)
    upper = name.upper()
    if upper in REGISTERS or upper in MNEMONICS or upper in Z80ASM_WORDS or _PREFIXED.match(name) \
            or name.startswith(RENAMED):
        return RENAMED + name
    return name


def original_name(name):
    """The source's name of a name as z80asm got it."""
    return name[len(RENAMED):].replace(DOT, '.') if name.startswith(RENAMED) else name


def original_text(text):
    """A text of z80asm (a message, an operand) with the source's names."""
    return re.sub(r'\b%s(\w+)' % RENAMED, lambda m: m.group(1).replace(DOT, '.'), text)


def emit(node, top=True):
    """The z80asm text of an expression; binary operations are parenthesised
    below the top, so that z80asm's precedence gives TASM's left-to-right value."""
    kind = node[0]
    if kind == 'num':
        return str(node[1])
    if kind == 'pc':
        return '$'
    if kind == 'sym':
        return safe_name(node[1])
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


def register_here(name, mnem, k, groups, inside=False):
    """Whether the register or condition name `name` (upper case) stands as
    one in operand k of the instruction, as TASM's table reads it; anywhere
    else it is a symbol of that name."""
    if inside:
        return name in ('HL', 'BC', 'DE', 'SP', 'IX', 'IY') or name == 'C' and mnem in ('IN', 'OUT')
    if mnem in ('JP', 'CALL', 'JR'):
        return k == 0 and len(groups) == 2 and name in CONDITIONS
    if mnem == 'RET':
        return k == 0 and name in CONDITIONS
    if mnem in ('DJNZ', 'RST', 'IM'):
        return False
    if name in CONDITIONS - {'C'}:
        return False
    if mnem == 'LD' and len(groups) == 2 and k == 1 and name not in WIDE:
        first = groups[0]
        if len(first) == 1 and first[0].kind == 'id' and first[0].text.upper() in WIDE:
            return False
    return True


def operand(toks, rd, item, k=0, groups=()):
    """The z80asm text of operand k of an instruction; records its expression."""
    if not toks:
        rd.fail('an operand is missing')
    mnem = item.mnem.upper()
    if len(toks) == 1 and is_register(toks[0]) and (toks[0].text.upper() == "AF'" or
                                                    register_here(toks[0].text.upper(), mnem, k, groups)):
        return REGISTER_ALIASES.get(toks[0].text.upper(), toks[0].text.upper())
    if closes_at_end(toks):
        inner = toks[1:-1]
        if len(inner) == 1 and is_register(inner[0]) and register_here(inner[0].text.upper(), mnem, k, groups,
                                                                       True):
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
