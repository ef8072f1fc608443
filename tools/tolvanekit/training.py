"""How true the --infer listings of real programs are, against their sources.

    measure.py --tolvane BIN --training DIR [--baseline BIN]

DIR holds work copies of public repositories of TI-85 programs with their
TASM sources, one folder a repository named owner+name (the layout of a
fetched mirror's tree): an7oine+volfied, cmccabe+ti-bobble,
LaudateCorpus1+ti-85-zshell. A program whose folder or source is absent is
skipped; a source the translator (tasm.py) does not take is reported as not
measured, with the translator's message. Nothing of these programs is kept
in this repository.

For each program the source is the ground truth. It is translated and
assembled at origin 0 and at a second origin:
  - code bytes are the bytes of its instruction lines (a shell macro's
    inline word or byte included); every other byte is data;
  - true pointers are the words that move with the origin: operands, data
    words and shell forms' targets that hold a program label (in a ZShell
    program these are the offsets that the program adds to its base).
The image disassembled is the released .85s when the repository has one
and its program part is the source's; otherwise one built from the source
(with the relocation entries its "&" marks give).

The image is disassembled with `-f --infer` (with -n and ZSHELL.H for a
ZShell program, USGARD.H for a Usgard one) and no declarations. The
listing must reassemble to the program part; then
  code recall        code bytes shown as code / code bytes
  data as code       data bytes shown as code
  pointer recall     true pointers written as labels / true pointers
  precision          labelled words that are true pointers / labelled words
  edit survival      of the three edit points of the edit test (behind the
                     entry, in the middle of the code, in front of the first
                     data), those where one `nop` inserted in the source and
                     the same inserted in the listing give the same program
                     part and relocation entries.

With --baseline, the same figures of a second binary (an older build) are
printed beside them.
"""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from . import build, container, roundtrip, tasm
from .datafiles import shipped_header

SHIFT = 0x1234
INSERTED = 'nop'

# (repository folder, source, released image or None, shell)
PROGRAMS = [
    ('an7oine+volfied', 'volfied.asm', 'volfied.85s', 'usgard'),
    ('cmccabe+ti-bobble', 'ti-bobble.asm', 'ti-bobble.85s', 'zshell'),
] + [('LaudateCorpus1+ti-85-zshell', name, None, 'zshell')
     for name in ('BALL.ASM', 'BOO.ASM', 'BOUNCE.ASM', 'COUNT.ASM', 'FILLSCR.ASM', 'GROOVY.ASM', 'HELLO.ASM',
                  'LINE.ASM', 'MINIGOLF.ASM', 'SCANCODE.ASM', 'STARS.ASM', 'pwprot.asm')]


class NotMeasured(Exception):
    """A program not measured; `fault`: the tool's (its listing), not the source's."""

    def __init__(self, text, fault=False):
        super().__init__(text)
        self.fault = fault


def header_of(root, shell):
    return Path(root) / 'data' / ('ZSHELL.H' if shell == 'zshell' else 'USGARD.H')


def translate_source(text, path, root, shell):
    try:
        # TASM source as people write it (strict=False), as the rebuild reads it.
        return tasm.translate(text, str(path), Path(path).parent, str(header_of(root, shell)) if shell == "zshell" else None,
                              None, shipped_header(), False)
    except tasm.TasmError as e:
        raise NotMeasured('the translator does not take the source: %s' % e)
    except Exception as e:  # a fault of the translator on text it was never given before
        raise NotMeasured('the translator fails on the source: %s: %s' % (type(e).__name__, e))


def assemble(source, work, shift=0):
    try:
        # With warn, names in any case (TASM -i) stand for the one label
        # they fold to, as the rebuild takes them.
        return roundtrip.assemble_source(source, work, shift, warn=True)
    except roundtrip.Failure + (build.BuildError,) as e:
        raise NotMeasured('the source does not assemble: %s' % e)


def program_of(text, path, root, shell, work):
    """(bytes, translated source, relocation entries, code offsets, true pointers) of a source text."""
    source = translate_source(text, path, root, shell)
    blob, placed = assemble(source, work)
    moved, _ = assemble(translate_source(text, path, root, shell), work, SHIFT)
    entries = sorted(roundtrip.marked_positions(placed, blob)) if shell == 'usgard' else []
    code = set()
    for it in placed:
        if it.kind == 'instr':
            code.update(range(it.pos, it.pos + it.length))
    pointers = set(build.find_relocations(blob, moved, SHIFT))
    return blob, source, entries, code, pointers


def listing_program(text, root, shell, work, shift=0):
    try:
        source = roundtrip.translate(text, 'listing.asm', root, str(header_of(root, shell)))
        return roundtrip.assemble_source(source, work, shift), source
    except roundtrip.Failure + (build.BuildError, tasm.TasmError) as e:
        raise NotMeasured('the listing does not reassemble: %s' % e, True)


def insert_line(text, lineno, line):
    lines = text.split('\n')
    lines.insert(lineno - 1, line)
    return '\n'.join(lines)


def line_in_front(items, offset, own=None):
    """The line number in front of which an instruction goes at `offset`: in
    front of the labels that stand there (of the file `own` only)."""
    placed = [k for k, it in enumerate(items) if it.kind in ('data', 'instr') and (own is None or it.file == own)]
    at = next((k for k in placed if items[k].pos == offset), None)
    if at is None:
        last = items[placed[-1]]
        return last.lineno + 1
    k = at
    while k > 0 and items[k - 1].kind == 'label' and (own is None or items[k - 1].file == own):
        k -= 1
    return items[k].lineno


def edit_points(program, code, source_starts, listing_starts):
    entry = program.index(0) + 1 if 0 in program else 0
    data = next((p for p in range(entry, len(program)) if p not in code), len(program))
    shared = sorted(p for p in source_starts & listing_starts if entry < p < data)
    if not shared:
        shared = sorted(p for p in source_starts & listing_starts if p > entry) or [entry]
    middle = min(shared, key=lambda p: (abs(2 * p - (entry + data)), p))
    return {'entry': entry, 'middle': middle, 'data': data}


def image_of(folder, name, released, shell, blob, entries, work):
    """(image, note): the released file when its program part is the source's, otherwise one built from the source."""
    note = ''
    if released and (folder / released).exists():
        try:
            same = container.Image((folder / released).read_bytes(), shell == 'zshell').program == blob
        except container.ContainerError:
            same = False
        if same:
            return folder / released, note
        note = 'the released file is not the source\'s program: measured on one built from the source'
    image = work / (Path(name).stem + '.85s')
    image.write_bytes(build.image_85s(Path(name).stem.upper()[:8], blob, entries, shell == 'zshell'))
    return image, note or 'no released file: measured on one built from the source'


def listing_shown(tool, root, image, shell, work, more=()):
    """(listing, its program, its placed items, its translation, code offsets shown, labelled word offsets) of
    the `-f --infer` listing of an image (with the options `more`)."""
    options = ['-f', '--infer', '-tdata/TASM80.TAB', '-h%s' % header_of(root, shell).relative_to(root)]
    if shell == 'zshell':
        options.append('-n')
    r = subprocess.run([tool, str(image)] + options + list(more), cwd=root, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    if r.returncode:
        raise NotMeasured('the tool ended with status %d' % r.returncode, True)
    listing = r.stdout.decode('latin-1')
    (l_blob, l_placed), l_source = listing_program(listing, root, shell, work)
    (moved, _), _ = listing_program(listing, root, shell, work, SHIFT)
    labelled = set(build.find_relocations(l_blob, moved, SHIFT))
    shown = set()
    for it in l_placed:
        if it.kind == 'instr':
            shown.update(range(it.pos, it.pos + it.length))
    return listing, l_blob, l_placed, l_source, shown, labelled


def measure_one(tool, root, folder, name, released, shell, work):
    path = folder / name
    text = path.read_text(encoding='latin-1')
    blob, source, entries, code, pointers = program_of(text, path, root, shell, work)
    image, note = image_of(folder, name, released, shell, blob, entries, work)
    listing, l_blob, l_placed, l_source, shown, labelled = listing_shown(tool, root, image, shell, work)
    if l_blob != blob:
        raise NotMeasured('the listing reassembles to other bytes than the source', True)
    data = set(range(len(blob))) - code
    figures = {
        'code': (len(shown & code), len(code)),
        'data as code': len(shown & data),
        'recall': (len(labelled & pointers), len(pointers)),
        'precision': (len(labelled & pointers), len(labelled)),
    }
    # Edit survival.
    own = str(path)
    src_starts = {it.pos for it in source.items if it.kind == 'instr' and it.file == own}
    lst_starts = {it.pos for it in l_placed if it.kind == 'instr' and not it.fallback}
    points = edit_points(blob, code, src_starts, lst_starts)
    survived = 0
    failed_points = []
    for point, offset in points.items():
        try:
            s_text = insert_line(text, line_in_front(source.items, offset, own), '\t' + INSERTED)
            s_blob, _, s_entries, _, _ = program_of(s_text, path, root, shell, work)
            l_text = insert_line(listing, line_in_front(l_source.items, offset), '\t' + INSERTED)
            (e_blob, e_placed), _ = listing_program(l_text, root, shell, work)
            e_entries = sorted(roundtrip.marked_positions(e_placed, e_blob)) if shell == 'usgard' else []
            if s_blob == e_blob and s_entries == e_entries and s_blob != blob:
                survived += 1
            else:
                failed_points.append(point)
        except NotMeasured:
            failed_points.append(point)
    figures['edits'] = (survived, len(points))
    figures['failed edits'] = failed_points
    return figures, note


def pct(pair):
    part, whole = pair
    return '%d/%d %s' % (part, whole, ('%.1f%%' % (100.0 * part / whole)) if whole else '-')


def measure(tool, root, training, baseline=None, faults=None):
    """Prints the table; returns the number of programs measured. `faults`, a
    list, receives a line for each program whose listing does not give the
    source's bytes back, shows data as code, labels a word that is no
    pointer, or loses an edit."""
    faults = [] if faults is None else faults
    root = Path(root)
    training = Path(training)
    tools = [('', tool)] + ([('baseline ', baseline)] if baseline else [])
    rows = []
    notes = []
    measured = 0
    work = Path(tempfile.mkdtemp(prefix='measure-training-'))
    try:
        for repo, name, released, shell in PROGRAMS:
            folder = training / repo
            if not (folder / name).exists():
                continue
            label = '%s/%s' % (repo.split('+', 1)[-1], name)
            for tag, binary in tools:
                try:
                    f, note = measure_one(os.path.abspath(binary), root, folder, name, released, shell, work)
                except NotMeasured as e:
                    notes.append('%s%s: not measured: %s' % (tag, label, str(e).splitlines()[0][:300]))
                    if e.fault and tag == '':
                        faults.append('%s: %s' % (label, str(e).splitlines()[0][:300]))
                    break
                if tag == '':
                    part, whole = f['precision']
                    if f['data as code'] or part != whole or f['failed edits']:
                        faults.append('%s: %d data bytes as code, %d of %d labelled words pointers, edits lost: %s'
                                      % (label, f['data as code'], part, whole, ','.join(f['failed edits']) or '-'))
                measured += tag == ''
                rows.append((label, (tag + 'infer').strip(), pct(f['code']), str(f['data as code']),
                             pct(f['recall']), pct(f['precision']), pct(f['edits']),
                             ','.join(f['failed edits'])))
                if note and tag == '':
                    notes.append('%s: %s' % (label, note))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    head = ('program', 'listing', 'code recall', 'data as code', 'pointer recall', 'precision', 'edit survival',
            'edits lost')
    table = [head] + rows
    widths = [max(len(r[k]) for r in table) for k in range(len(head))]
    for r in table:
        print('  '.join(c.ljust(w) if k < 2 else c.rjust(w) for k, (c, w) in enumerate(zip(r, widths))).rstrip())
    for n in notes:
        print('note: ' + n)
    if not rows and not notes:
        print('no training program found under %s' % training)
    return measured
