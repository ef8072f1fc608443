"""How true the listings of the shipped examples are, with and without --infer.

    measure.py --tolvane BIN [--root REPO] [--check]
    measure.py --tolvane BIN --training [DIR] [--baseline BIN] [--check]

With --training, the real programs of the training set under DIR (default:
$TOLVANE_TRAINING; without either they are skipped) are measured instead
(tolvanekit/training.py says how); with --check the status is 1 when a
listing of one does not give its bytes back, shows data as code, labels a
word that is no pointer or loses an edit.

The examples' sources are the ground truth. Each examples/*.asm is
assembled with Debian's z80asm, with a listing, at origin 0 and at a second
origin:
  - code bytes are the bytes of instruction lines, and the inline word or
    byte behind a call of a shell vector or of the ROM call entry (the
    listing writes both as one shell macro); every other byte (the
    description, defb/defm/defw data) is a data byte;
  - true addresses are the words that move with the origin: operands and
    data words that hold a program label, and the shell forms' targets.
    Numbers, equates and calculator addresses stay where they are;
  - so are the program offsets of a source that writes them as a label
    minus the program's first byte (`key - start`, where `start:` stands
    on a line of its own in front of every byte): the words that move when
    that first label alone is moved. A Usgard program adds such offsets
    to the base address itself, so they carry no relocation entry.

Each example is disassembled in the final format without -c or -d (with -n
when its build command says --zshell), once as it is and once with
--infer. The listing must reassemble to the program part; then
  - the bytes of its instruction lines are the bytes shown as code;
  - the listing is assembled once more with every origin line moved, and
    the words that move are the ones it writes as labels.

Printed per example and in total:
  code recall       code bytes shown as code / code bytes
  data as code      data bytes shown as code (the target is 0)
  label precision   labelled words that are true addresses / labelled words
  label recall      true addresses written as labels / true addresses

The exit status is 1 when a listing does not reassemble to its program or
shows a data byte as code; with --check also unless every listing with
--infer shows every code byte as code and writes exactly the true addresses
as labels.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from . import build, roundtrip, training
from .shells import ROM_CALL_ENTRY, SHELL_CALLS

ROOT = Path(__file__).resolve().parent.parent.parent

SHIFT = 0x1234
DIRECTIVES = {'defb', 'defm', 'defw', 'defs', 'db', 'dm', 'dw', 'ds'}
SHELL_ENTRIES = set(SHELL_CALLS.values()) | {ROM_CALL_ENTRY}
# address, the bytes (cut short with "..", or "00..." for defs), the source line
LIST_LINE = re.compile(r'^([0-9a-f]{4})( [0-9a-f.][0-9a-f. ]*)?\t+(.*?)\s*$')


class Truth:
    def __init__(self, program, code, addresses):
        self.program = program        # the bytes at origin 0
        self.code = code              # offsets of code bytes
        self.addresses = addresses    # offsets of the words that hold a program address


def assemble(source, origin, work, tag):
    """The bytes and the listing lines of `source` assembled at `origin`."""
    wrapper = work / ('%s.asm' % tag)
    wrapper.write_text('\torg 0x%04X\n\tinclude "%s"\n' % (origin, os.path.abspath(source)))
    r = subprocess.run(['z80asm', '-I', os.path.dirname(os.path.abspath(source)), '-l', '-o', '%s.bin' % tag,
                        wrapper.name], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode:
        raise SystemExit('measure: z80asm failed on %s:\n%s' % (source, r.stderr))
    return (work / ('%s.bin' % tag)).read_bytes(), r.stderr.splitlines()


def statement(text):
    """The mnemonic or directive of a source line, lower case ('' for none)."""
    text = text.split(';', 1)[0].strip()
    text = re.sub(r'^[A-Za-z_.][\w.]*:\s*', '', text)
    return text.split(None, 1)[0].lower() if text else ''


def ground_truth(source, work):
    program, lines = assemble(source, 0, work, 'base')
    moved, _ = assemble(source, SHIFT, work, 'moved')
    # The lines that produce bytes, in address order: (address, statement).
    placed = []
    for ln in lines:
        m = LIST_LINE.match(ln)
        if m and m.group(2):
            placed.append((int(m.group(1), 16), statement(m.group(3))))
    code = set()
    inline_next = False
    for k, (start, what) in enumerate(placed):
        end = placed[k + 1][0] if k + 1 < len(placed) else len(program)
        if end < start or (k == 0 and start != 0):
            raise SystemExit('measure: cannot place the lines of the listing of %s' % source)
        is_code = what not in DIRECTIVES or inline_next
        inline_next = (what == 'call' and end - start == 3 and
                       (program[start + 1] | program[start + 2] << 8) in SHELL_ENTRIES)
        if is_code:
            code.update(range(start, end))
    addresses = set(build.find_relocations(program, moved, SHIFT))
    base = offset_base(source)
    if base:
        # The first label moved alone: the offsets taken from it move.
        text = Path(source).read_text().splitlines()
        text[base[0]] = '%s: equ -%d' % (base[1], SHIFT)
        shifted = work / 'offsets' / os.path.basename(source)
        shifted.parent.mkdir(exist_ok=True)
        shifted.write_text('\n'.join(text) + '\n')
        offsets, _ = assemble(str(shifted), 0, work, 'offsets')
        addresses |= set(build.find_relocations(program, offsets, SHIFT))
    return Truth(program, code, addresses)


def offset_base(source):
    """(line index, name) of a label on a line of its own in front of every
    line that makes bytes, or None."""
    for k, line in enumerate(Path(source).read_text().splitlines()):
        text = line.split(';', 1)[0].strip()
        if not text or re.match(r'^[A-Za-z_][\w.]*:?\s+equ\b', text, re.I):
            continue
        m = re.match(r'^([A-Za-z_][\w.]*):$', text)
        return (k, m.group(1)) if m else None
    return None


def shown(tool, root, image, options, header, work):
    """(code offsets, labelled word offsets) of one final listing, or an error text."""
    cmd = [tool, image, '-tdata/TASM80.TAB', '-hdata/USGARD.H', '-f'] + options
    r = subprocess.run(cmd, cwd=root, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode:
        return 'the tool ended with status %d' % r.returncode
    text = r.stdout.decode('latin-1')
    try:
        blob, placed = roundtrip.assemble_listing(text, header, work)
        moved, _ = roundtrip.assemble_listing(text, header, work, SHIFT)
        labelled = set(build.find_relocations(blob, moved, SHIFT))
    except roundtrip.Failure + (build.BuildError,) as e:
        return 'the listing does not reassemble: %s' % e
    code = set()
    for it in placed:
        if it.kind == 'instr':
            code.update(range(it.pos, it.pos + it.length))
    return blob, code, labelled


def ratio(part, whole):
    return '%d/%d %s' % (part, whole, ('%.1f%%' % (100.0 * part / whole)) if whole else '-')


def main(argv=None):
    ap = argparse.ArgumentParser(prog='measure', description='Figures of the examples\' listings against their sources.')
    ap.add_argument('--tolvane', required=True)
    ap.add_argument('--root', default=str(ROOT))
    ap.add_argument('--check', action='store_true',
                    help='fail unless every --infer listing reaches the target')
    ap.add_argument('--training', metavar='DIR', nargs='?', const=os.environ.get('TOLVANE_TRAINING', ''),
                    help='measure the real programs under DIR (work copies of their repositories; default: '
                    '$TOLVANE_TRAINING) instead')
    ap.add_argument('--baseline', metavar='BIN', help='with --training: also the figures of this binary')
    a = ap.parse_args(argv)
    root = os.path.abspath(a.root)
    tool = os.path.abspath(a.tolvane)
    if a.training is not None:
        if not a.training:
            print('no training set (neither DIR nor $TOLVANE_TRAINING): skipped')
            return 0
        faults = []
        training.measure(tool, root, a.training, a.baseline, faults)
        for f in faults:
            print('fault: ' + f)
        return 1 if a.check and faults else 0
    header = Path(root) / 'data' / 'USGARD.H'
    rows = []
    totals = {}
    problems = []
    work = Path(tempfile.mkdtemp(prefix='measure-'))
    try:
        for source in sorted(glob.glob(os.path.join(root, 'examples', '*.asm'))):
            name = os.path.basename(source)[:-4]
            image = os.path.join('examples', name + '.85s')
            truth = ground_truth(source, work)
            base = ['-n'] if '--zshell' in (build.source_build_args(source) or []) else []
            for option in ('default', '--infer'):
                got = shown(tool, root, image, base + ([option] if option != 'default' else []), header, work)
                if isinstance(got, str):
                    problems.append('%s %s: %s' % (name, option, got))
                    continue
                blob, code, labelled = got
                if blob != truth.program:
                    problems.append('%s %s: the listing reassembles to other bytes than the source' % (name, option))
                    continue
                data = set(range(len(truth.program))) - truth.code
                f = (len(code & truth.code), len(truth.code), len(code & data),
                     len(labelled & truth.addresses), len(labelled), len(truth.addresses))
                rows.append((name, option, f))
                t = totals.setdefault(option, [0] * 6)
                for k in range(6):
                    t[k] += f[k]
                if f[2]:
                    problems.append('%s %s: %d data bytes shown as code' % (name, option, f[2]))
                elif a.check and option == '--infer' and (f[0] != f[1] or f[3] != f[4] or f[3] != f[5]):
                    problems.append('%s --infer: below the target' % name)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for option in ('default', '--infer'):
        if option in totals:
            rows.append(('all', option, totals[option]))
    head = ('example', 'listing', 'code recall', 'data as code', 'label precision', 'label recall')
    table = [head] + [(n, o, ratio(f[0], f[1]), str(f[2]), ratio(f[3], f[4]), ratio(f[3], f[5]))
                      for n, o, f in rows]
    widths = [max(len(r[k]) for r in table) for k in range(len(head))]
    for r in table:
        print('  '.join(c.ljust(w) if k < 2 else c.rjust(w) for k, (c, w) in enumerate(zip(r, widths))).rstrip())
    for p in problems:
        print('FAIL ' + p)
    return 1 if problems else 0

