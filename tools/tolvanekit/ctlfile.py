"""The control file of a rebuilt program (tolvane-rebuild --write-ctl).

The edited listing is the user's source: it holds their names, comments
and notes, and its lines show what is code and what is data. The control
file written here gives all of them to `tolvane NEW.85s --ctl=FILE` at the
addresses the rebuild gave them:

  - origin ADDR/OFFSET for every origin line but a first `.ORG $0`;
  - code ADDR or data ADDR for every label, as the line it stands on is an
    instruction or data, so that the disassembler makes a label there;
  - name ADDR NAME for every label of the listing;
  - words ADDR N for the .DW lines (a run of them between two labels is one
    line), so that the words stay words;
  - equ ADDR NAME for the listing's equates of an address outside the
    program (an equate inside it would do nothing);
  - comment ADDR TEXT for each comment line, at the line that follows it,
    and note ADDR TEXT for the comment behind a line, but the ones the
    disassembler writes by itself (the separator line of stars, the offset
    mark, the ;?Ins mark and the default format's address notes).

Names that no control file takes (a module's local label) are left out.
"""

import re

from .tasm_expr import IDENT, split_comment, symbols

NAME = re.compile(r'[A-Za-z_][A-Za-z0-9_]{0,63}$')
RESERVED = {'A', 'B', 'C', 'D', 'E', 'H', 'L', 'I', 'R', 'F', 'AF', 'BC', 'DE', 'HL', 'SP', 'IX', 'IY', 'IXH',
            'IXL', 'IYH', 'IYL', 'NZ', 'Z', 'NC', 'PO', 'PE', 'P', 'M', 'PROG_END'}
SEPARATOR = re.compile(r'^\*+$')
TOOL_NOTE = re.compile(r'^(\?ins|offset|@ \$[0-9A-Fa-f]{4} / \$[0-9A-Fa-f]{4}|=\$[0-9A-Fa-f]{2}.*)$', re.IGNORECASE)


def takes_name(name):
    return bool(NAME.match(name)) and name.upper() not in RESERVED


def control_text(source, placed, text, name, program_name, size):
    """The control file's text; `text` is the listing's (for its comment
    lines), `name` how the items call its file, `size` the program's size."""
    items = source.items
    values = source.values
    mine = [it for it in items if it.file == name]
    out = ['# tolvane control file of %s, written by tolvane-rebuild from %s' % (program_name, name),
           '# Read it back with --ctl=FILE; rename labels, add comments, notes and shapes.']

    def next_placed(k):
        for it in items[k + 1:]:
            if it.kind in ('data', 'instr'):
                return it
            if it.kind == 'org':
                return None
        return None

    # origins
    origins = []
    for k, it in enumerate(items):
        if it.kind == 'org':
            nxt = next_placed(k)
            if nxt is not None and not (nxt.pos == 0 and it.value == 0):
                origins.append('origin  %04X/%04X' % (it.value & 0xFFFF, nxt.pos))
    if origins:
        out += [''] + origins
    low = min((it.addr for it in placed), default=0)
    # labels: named; declared as what their line is where nothing in the
    # listing refers to them (the disassembler finds the others by itself,
    # and a declaration would change what kind of label it makes)
    referred = []
    for it in items:
        for node, _ in it.operand_nodes:
            symbols(node, referred)
        for node in it.word_nodes or ():
            symbols(node, referred)
        if it.node is not None:
            symbols(it.node, referred)
        if it.macro:
            referred.extend(IDENT.findall(it.ops))
    referred_names = set(referred)
    entries, names = [], []
    for k, it in enumerate(items):
        if it.kind != 'label' or it.name not in values or not takes_name(it.name):
            continue
        addr = values[it.name] & 0xFFFF
        nxt = next_placed(k)
        if nxt is None or nxt.addr != addr:
            continue            # no byte behind it: the end of the program
        if it.name not in referred_names:
            entries.append('%s    %04X' % ('code' if nxt.kind == 'instr' and not nxt.fallback else 'data', addr))
        names.append('name    %04X %s' % (addr, it.name))
    if entries:
        out += [''] + entries
    if names:
        out += [''] + names
    # .DW runs
    shapes = []
    run_start = run_count = None
    run_end = None
    labelled = {values[it.name] & 0xFFFF for it in items if it.kind == 'label' and it.name in values}
    for it in placed:
        if it.words is not None and it.length == 2 * len(it.words):
            if run_start is not None and it.addr == run_end and it.addr not in labelled:
                run_count += len(it.words)
            else:
                if run_start is not None:
                    shapes.append('words   %04X %d' % (run_start, run_count))
                run_start, run_count = it.addr, len(it.words)
            run_end = (it.addr + it.length) & 0xFFFF
        elif run_start is not None:
            shapes.append('words   %04X %d' % (run_start, run_count))
            run_start = None
    if run_start is not None:
        shapes.append('words   %04X %d' % (run_start, run_count))
    if shapes:
        out += [''] + shapes
    # equates of addresses outside the program
    equs = []
    for it in mine:
        if it.kind == 'equ' and it.name in values and takes_name(it.name):
            v = values[it.name] & 0xFFFF
            if not low <= v < low + size:
                equs.append('equ     %04X %s' % (v, it.name))
    if equs:
        out += [''] + equs
    # comments and notes
    lines = text.split('\n')
    by_line = {}
    for it in mine:
        by_line.setdefault(it.lineno, []).append(it)
    notes, comments = [], []
    pending = []
    for n, raw in enumerate(lines, start=1):
        line = raw.rstrip('\r')
        code, comment = split_comment(line)
        here = by_line.get(n, [])
        if not code.strip() and comment is not None and not here:
            body = comment[1:] if comment.startswith(' ') else comment
            if not SEPARATOR.match(body.strip()):
                pending.append(body.rstrip())
            continue
        at = next((it for it in here if it.kind in ('label', 'data', 'instr')), None)
        if at is None:
            if code.strip():
                pending = []
            continue
        addr = values.get(at.name) if at.kind == 'label' else at.addr
        if addr is None:
            pending = []
            continue
        addr &= 0xFFFF
        comments += ['comment %04X %s' % (addr, c) if c else 'comment %04X' % addr for c in pending]
        pending = []
        if comment is not None and at.kind in ('data', 'instr'):
            parts = [p.strip() for p in comment.split(';')]
            kept = [p for p in parts if p and not TOOL_NOTE.match(p)]
            if kept:
                notes.append('note    %04X %s' % (addr, '; '.join(kept)))
    if comments:
        out += [''] + comments
    if notes:
        out += [''] + notes
    return '\n'.join(out) + '\n'

