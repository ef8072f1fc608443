"""The preprocessor lines of a TASM source: #include (with the lookup of
the included file), #define and its substitution in the lines that
follow, #undef, #ifdef/#ifndef/#else/#endif.
"""

import os
import re
from pathlib import Path

from . import header as headers
from .tasm_expr import IDENT, TasmError


class Preprocessor:
    """The state of the preprocessor lines of one source: its defines, the
    header symbols and macros of its includes. `header_path` replaces the
    file of the first #include; `base` is the folder includes are looked
    for in first (the source's own), then the current folder, then, for
    the shipped header's name, the shipped header."""

    def __init__(self, name, base=None, header_path=None, shipped_header=None):
        self.name = name
        self.base = Path(base) if base else None
        self.header_path = header_path
        self.shipped_header = shipped_header
        self.header = headers.Header('the header')
        self.header_names = []
        self.included = []      # the paths of the included files, as read
        self.include_line = None
        self.defines = {}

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
