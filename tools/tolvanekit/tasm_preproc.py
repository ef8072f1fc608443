"""The preprocessor lines of a TASM source: #include and .include (with the
lookup of the included file), #define with or without parameters and
#defcont, their substitution in the lines that follow, #undef,
#ifdef/#ifndef/#if/#elif/#else/#endif.

An included file that gives symbols and shell macros only is read as a
header (header.py); one with code or data is assembled where its #include
line stands, as TASM does. Substitution is bounded in passes and in the
length of the line it makes, so that no #define can make it run without end.
"""

import os
import re
from pathlib import Path

from . import files
from . import header as headers
from .tasm_expr import TasmError, evaluate, tokenize, whole_expr

def _is_file(path):
    """Whether `path` names a file; a name the system refuses (too long,
    no permission) names none."""
    try:
        return path.is_file()
    except OSError:
        return False


DEFINE_NAME = re.compile(r'[A-Za-z0-9_]+')
WORD = re.compile(r'[A-Za-z0-9_]+')
MAX_PASSES = 16         # substitutions of substitutions
MAX_LINE = 4096         # characters a line may grow to by substitution
MAX_INCLUDE_DEPTH = 16
# A header that a source names by the name its shell gave it, and the
# shipped header that gives the same names.
SHIPPED_ALIASES = {'TI-85.H': 'ZSHELL.H', 'TI85.H': 'ZSHELL.H'}


class Preprocessor:
    """The state of the preprocessor lines of one source: its defines, the
    header symbols and macros of its includes, its open conditions.
    `header_path` replaces the file of the first #include; `base` is the
    folder includes are looked for in first (the source's own), then the
    current folder, then, for a name without a folder, the shipped data
    folder (`shipped_folder`, or the folder of `shipped_header`)."""

    def __init__(self, name, base=None, header_path=None, shipped_header=None, shipped_folder=None):
        self.name = name
        self.base = Path(base) if base else None
        self.header_path = header_path
        self.shipped_header = shipped_header
        if shipped_folder is None and shipped_header is not None:
            shipped_folder = Path(shipped_header).parent
        self.shipped_folder = Path(shipped_folder) if shipped_folder is not None else None
        self.header = headers.Header('the header')
        self.header_names = []
        self.included = []      # the paths of the included files, as read
        self.include_line = None
        self.include_depth = 0
        self.defines = {}       # name -> text
        self.macros_def = {}    # name -> ([parameters], text): #define NAME(a,b) text
        self.defining = None    # the name of the #define a #defcont line continues
        self.conditions = [[True, True]]   # [lines taken, a branch taken] of each open #if

    def active(self):
        return all(c[0] for c in self.conditions)

    # includes ---------------------------------------------------------
    def include_line_text(self, rest, rd):
        mm = re.fullmatch(r'"([^"]+)"|<([^>]+)>|(\S+)', rest.strip())
        if not mm:
            rd.fail('#include names one file: #include "FILE"')
        self.include(mm.group(1) or mm.group(2) or mm.group(3), rd)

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
            if 'gives symbols and macros only' not in str(e):
                raise TasmError(str(e))
            self.include_in_place(path, shown, rd)
            return
        self.included.append(Path(path))
        self.header_names.append(h.name)
        self.header.name = ' and '.join(self.header_names)
        self.header.merge(h)
        for name, form in h.macros.items():
            if form is None and name in h.bodies and name not in self.macros_def:
                param, text = h.bodies[name]
                self.macros_def[name] = ([param], text)

    def include_in_place(self, path, shown, rd):
        """An included file of code or data: its lines are read where the #include stands."""
        if self.include_depth >= MAX_INCLUDE_DEPTH:
            rd.fail('#include nested more than %d deep' % MAX_INCLUDE_DEPTH)
        try:
            data = files.read_bytes(path)
        except OSError as e:
            rd.fail('cannot read %s: %s' % (shown, e.strerror))
        self.included.append(Path(path))
        self.include_depth += 1
        try:
            self.run(data.decode('latin-1'), shown)
        finally:
            self.include_depth -= 1

    def find_include(self, spec):
        candidates = []
        if self.base is not None:
            candidates.append(self.base / spec)
        candidates.append(Path(spec))
        bare = os.path.basename(spec) == spec
        if self.shipped_header is not None and os.path.basename(spec).upper() == 'USGARD.H':
            candidates.append(Path(self.shipped_header))
        elif bare and self.shipped_folder is not None:
            candidates.append(self.shipped_folder / spec)
        for c in candidates:
            if _is_file(c):
                return c
        # a listing written under -l names its header in lower case
        for c in candidates:
            folder = c.parent
            try:
                same = sorted(f for f in folder.iterdir() if f.name.upper() == c.name.upper() and _is_file(f)) \
                    if folder.is_dir() else []
            except OSError:
                same = []
            if same:
                return same[0]
        alias = SHIPPED_ALIASES.get(spec.upper()) if bare else None
        if alias is not None and self.shipped_folder is not None and _is_file(self.shipped_folder / alias):
            return self.shipped_folder / alias
        return None

    # defines ----------------------------------------------------------
    def substitute(self, code, rd):
        if not self.defines and not self.macros_def:
            return code
        for _ in range(MAX_PASSES):
            changed = False
            out = []
            i = 0
            n = len(code)
            while i < n:
                c = code[i]
                if c == '"':
                    j = i + 1
                    while j < n and code[j] != '"':
                        j += 2 if code[j] == '\\' else 1
                    out.append(code[i:j + 1])
                    i = j + 1
                    continue
                if c == "'":
                    m = re.match(r"'(\\.|[^\\'])'?", code[i:])
                    if m:
                        out.append(m.group(0))
                        i += len(m.group(0))
                        continue
                if c.isascii() and (c.isalnum() or c == '_'):
                    m = WORD.match(code, i)
                    word = m.group(0)
                    prev = code[i - 1] if i else ''
                    j = m.end()
                    if prev != '$' and not prev.isalnum() and prev != '_':
                        if word in self.macros_def:
                            k = j
                            while k < n and code[k] in ' \t':
                                k += 1
                            if k < n and code[k] == '(':
                                args, j = self.arguments(code, k, rd)
                                out.append(self.expand(word, args, rd))
                                changed = True
                                i = j
                                continue
                        elif word in self.defines:
                            out.append(self.defines[word])
                            changed = True
                            i = j
                            continue
                    out.append(word)
                    i = j
                    continue
                out.append(c)
                i += 1
            code = ''.join(out)
            if len(code) > MAX_LINE:
                rd.fail('#define texts make this line longer than %d characters' % MAX_LINE)
            if not changed:
                return code
        rd.fail('#define texts that stand for each other without end')

    def arguments(self, code, k, rd):
        """The arguments of a macro's call whose "(" stands at k, and the index behind its ")"."""
        args, cur, depth = [], [], 0
        i = k + 1
        n = len(code)
        while i < n:
            c = code[i]
            if c == '"':
                j = i + 1
                while j < n and code[j] != '"':
                    j += 2 if code[j] == '\\' else 1
                cur.append(code[i:j + 1])
                i = j + 1
                continue
            if c == "'":
                m = re.match(r"'(\\.|[^\\'])'?", code[i:])
                if m:
                    cur.append(m.group(0))
                    i += len(m.group(0))
                    continue
            if c == '(':
                depth += 1
            elif c == ')':
                if depth == 0:
                    args.append(''.join(cur).strip())
                    return args, i + 1
                depth -= 1
            elif c == ',' and depth == 0:
                args.append(''.join(cur).strip())
                cur = []
                i += 1
                continue
            cur.append(c)
            i += 1
        rd.fail('a "(" without its ")"')

    def expand(self, name, args, rd):
        params, text = self.macros_def[name]
        if len(args) != len(params) and not (len(params) == 1 and not params[0] and args == ['']):
            rd.fail('%s takes %d argument%s, here %d' % (name, len(params), '' if len(params) == 1 else 's',
                                                          len(args)))
        table = dict(zip(params, args))
        return WORD.sub(lambda m: table.get(m.group(0), m.group(0)), text)

    def condition(self, rest, rd, word):
        text = self.substitute(re.sub(r'\bdefined\s*\(\s*([A-Za-z0-9_]+)\s*\)',
                                      lambda m: '1' if m.group(1) in self.defines or m.group(1) in self.macros_def
                                      else '0', rest), rd)
        toks = tokenize(text, rd, condition=True)
        if not toks:
            rd.fail('#%s needs an expression' % word)
        return evaluate(whole_expr(toks, rd), self.known(), rd) != 0

    def preprocessor(self, code, rd):
        m = re.match(r'\s*#\s*([A-Za-z]+)\s*(.*)$', code)
        word = m.group(1).lower() if m else ''
        rest = m.group(2).strip() if m else ''
        conditions = self.conditions
        active = self.active()
        if word != 'defcont':
            self.defining = None
        if word in ('ifdef', 'ifndef', 'if'):
            if not active:
                conditions.append([False, True])    # inside a branch not taken: every branch is
                return
            if word == 'if':
                taken = self.condition(rest, rd, word)
            else:
                name = rest.split()[0] if rest.split() else rd.fail('#%s needs a name' % word)
                taken = (name in self.defines or name in self.macros_def) == (word == 'ifdef')
            conditions.append([taken, taken])
            return
        if word == 'elif':
            if len(conditions) == 1:
                rd.fail('#elif without #if')
            top = conditions[-1]
            if top[1]:
                top[0] = False
            else:
                conditions.pop()
                taken = self.active() and self.condition(rest, rd, word)
                conditions.append([taken, taken])
            return
        if word == 'else':
            if len(conditions) == 1:
                rd.fail('#else without #ifdef or #ifndef')
            top = conditions[-1]
            top[0] = not top[1]
            top[1] = True
            return
        if word == 'endif':
            if len(conditions) == 1:
                rd.fail('#endif without #ifdef or #ifndef')
            conditions.pop()
            return
        if not active:
            return
        if word == 'include':
            self.include_line_text(rest, rd)
            return
        if word == 'define':
            mm = re.match(r'([A-Za-z0-9_]+)(\(([^)]*)\))?\s*(.*)$', rest)
            if not mm:
                rd.fail('#define needs a name')
            name, text = mm.group(1), mm.group(4).strip()
            if mm.group(2):
                params = [p.strip() for p in mm.group(3).split(',')]
                if any(p and not DEFINE_NAME.fullmatch(p) for p in params):
                    rd.fail('the parameters of #define %s are names between "," ' % name)
                self.macros_def[name] = (params, text)
                self.defines.pop(name, None)
            else:
                self.defines[name] = text
                self.macros_def.pop(name, None)
            self.defining = name
            return
        if word == 'defcont':
            if self.defining is None:
                rd.fail('#defcont without the #define it continues')
            name = self.defining
            if name in self.macros_def:
                params, text = self.macros_def[name]
                self.macros_def[name] = (params, (text + ' ' + rest).strip())
            else:
                self.defines[name] = (self.defines[name] + ' ' + rest).strip()
            return
        if word == 'undef':
            name = rest.split()[0] if rest else ''
            self.defines.pop(name, None)
            self.macros_def.pop(name, None)
            return
        rd.fail('#%s is not taken by the reassembler (it takes #define, #defcont, #undef, #if, #ifdef, #ifndef, '
                '#elif, #else, #endif and #include)' % (word or code.strip()))
