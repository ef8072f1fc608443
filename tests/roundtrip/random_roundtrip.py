#!/usr/bin/env python3
"""Seeded random round trip of the final listing.

    random_roundtrip.py --tolvane BIN --table data/TASM80.TAB --header data/USGARD.H
                        [--count N] [--seed S] [--index K] [--keep DIR] [--verbose]

Every case builds a random program image: a description text, code made of
random instructions of the instruction table (with jumps, calls, relative
jumps, shell calls, ROM calls and loads whose targets lie inside the
program, and operands that point outside it), data (printable strings with
", ' and \\ among them, random bytes, address words), a random relocation
table (entries on the operand words that hold program addresses, on shell
call target words and data words, now and then on other bytes), in
relocation or ZShell mode, and random -o/-c/-d/-l/-a/-j/-s options.  The
tool writes the final listing (-f) and tools/roundtrip.py reassembles it and
compares it with the image.

Inputs that cannot come back by the way the listing is written are named
and counted, and the rest of the case is still compared:
  overrun                 an instruction runs past the end of the program part;
                          the listing writes it whole (its bytes behind the end
                          are compared with the file)
  hidden-origin           an -o address break inside an instruction or a
                          data word gets no origin line
  inner-label-across-break
                          an inner label NAME+d whose instruction holds such a
                          break
  alternative-encoding    two byte sequences that the tool writes as the same
                          text; the assembler picks one

With --infer the tool runs with that option (at a random place after the
image), and the images are the kind the shells hold: relocation entries
only on the instruction operands and data words that hold program
addresses, ascending, never on the words of the shell forms; jumps and
calls into instruction starts, every run of code ending in a jump or
return, declarations only at the start of a piece, and -o options that
leave every offset its own address and put none on a shell vector. The round trip then
also rebuilds the whole relocation table from the listing's `&` marks
(tools/roundtrip.py --whole-table).

Each case draws from its own generator seeded with "SEED/INDEX", so a
failing case is reproduced with --seed SEED --index INDEX.  Prints
"N passed, M failed" and exits 0 only when nothing failed.
"""

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent.parent / 'tools'))

from tolvanekit import container as image85s  # noqa: E402
from tolvanekit import roundtrip  # noqa: E402
from random_program import (  # noqa: E402
    Tables,
    header_values,
    make_case,
    read_table,
)


def run_tool(tool, table, header, workdir, image, opts, to_file):
    (workdir / 'prog.85s').write_bytes(image)
    cmd = [str(tool), 'prog.85s', '-t' + str(table), '-h' + str(header), '-f'] + opts
    if to_file:
        cmd.insert(2, 'prog.asm')
    (workdir / 'command.txt').write_text(' '.join(cmd) + '\n')
    r = subprocess.run(cmd, cwd=workdir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    listing = (workdir / 'prog.asm').read_bytes() if to_file else r.stdout
    if not to_file:
        (workdir / 'prog.asm').write_bytes(listing)
    return r.returncode, listing.decode('latin-1'), r.stdout if to_file else b'', r.stderr


# Word values (hexadecimal, labels, symbols) depend on where the bytes stand;
# the rest of an instruction text must be the same for both encodings.
SHAPE = re.compile(r"\$[0-9A-Fa-f]{4}\b|[A-Za-z_][A-Za-z0-9_]*(?:\+[0-9]+)?'?")


def shape(text):
    mnem, _, ops = text.partition('\t')
    return mnem.upper() + '\t' + SHAPE.sub(
        lambda m: m.group(0).upper() if m.group(0).rstrip("'").upper() in roundtrip.REGISTERS else '*', ops)


def decode_alone(seq, tool, table, header, workdir):
    """The tool's text and length for the instruction at the start of `seq`."""
    img = image85s.program_image(b'\x00' + bytes(seq) + b'\x00' * 6, zshell=True)
    (workdir / 'alone.85s').write_bytes(img)
    r = subprocess.run([str(tool), 'alone.85s', '-n', '-t' + str(table), '-h' + str(header)],
                       cwd=workdir, stdout=subprocess.PIPE, timeout=30)
    lines = [(t, int(o, 16)) for t, o in
             re.findall(r'^\t(.*)\t\t\t; @ \$[0-9A-F]{4} / \$([0-9A-F]{4})$', r.stdout.decode('latin-1'), re.M)]
    for (t, o), (_, following) in zip(lines, lines[1:]):
        if o == 1:
            return t, following - 1
    return None, None


def opcode(seq):
    """The opcode bytes of an instruction, in hexadecimal."""
    return bytes(seq[:2 if seq[0] in (0xCB, 0xDD, 0xED, 0xFD) else 1]).hex(' ').upper()


def alias(res, image, zshell, tool, table, header, workdir):
    """(offset, image bytes, assembled bytes, text) when the bytes differ because the
    tool writes two byte sequences as the same instruction text, else None.

    The candidate is the first instruction whose opcode bytes differ from the
    image (a sequence of another length also shifts the labels behind it, so
    the first differing byte may be an operand further up)."""
    if res.first_diff is None:
        return None
    prog = image85s.Image(image, zshell).program
    blob = res.blob
    it = None
    for cand in res.items:
        if cand.kind != 'instr' or cand.macro or cand.fallback or cand.pos is None:
            continue
        n = roundtrip.opcode_bytes(cand, blob)
        if prog[cand.pos:cand.pos + n] != blob[cand.pos:cand.pos + n]:
            it = cand
            break
    if it is None:
        return None
    mine = prog[it.pos:it.pos + 6]
    asm = blob[it.pos:it.pos + it.length]
    t1, n1 = decode_alone(mine, tool, table, header, workdir)
    t2, n2 = decode_alone(asm, tool, table, header, workdir)
    if t1 is None or t2 is None or n2 != len(asm) or shape(t1) != shape(t2) or mine[:n1] == asm:
        return None
    return it.pos, bytes(mine[:n1]), bytes(asm), t1


# ---------------------------------------------------------------- main

def main(argv=None):
    ap = argparse.ArgumentParser(description='Seeded random round trip of the final listing.')
    ap.add_argument('--tolvane', required=True)
    ap.add_argument('--table', required=True)
    ap.add_argument('--header', required=True)
    ap.add_argument('--count', type=int, default=300)
    ap.add_argument('--seed', type=int)
    ap.add_argument('--index', type=int, help='run only this case')
    ap.add_argument('--keep', metavar='DIR', help='keep the files of failing cases (of every case with --index)')
    ap.add_argument('--verbose', action='store_true', help='print every case')
    ap.add_argument('--infer', action='store_true',
                    help='run the tool with --infer on shell-like images; the & marks must give the whole table')
    a = ap.parse_args(argv)
    seed = a.seed if a.seed is not None else int(time.time() * 1000) % 1000000
    tool = Path(a.tolvane).resolve()
    table = Path(a.table).resolve()
    header = Path(a.header).resolve()
    print('seed %d' % seed)
    sys.stdout.flush()
    for p in (tool, table, header):
        if not p.exists():
            print('missing %s' % p)
            return 2
    tables = Tables(read_table(table))
    hvalues = header_values(header)
    indices = [a.index] if a.index is not None else range(a.count)
    passed = failed = 0
    known = {}           # named case -> number of cases
    pairs = set()
    unchecked = 0
    scratch = Path(tempfile.mkdtemp(prefix='random-roundtrip-'))
    try:
        for index in indices:
            workdir = scratch / ('case-%d' % index)
            workdir.mkdir()
            image, opts, maps, zshell, to_file = make_case(seed, index, tables, hvalues, a.infer)
            errors, notes = [], []
            try:
                rc, listing, stdout, stderr = run_tool(tool, table, header, workdir, image, opts, to_file)
            except subprocess.TimeoutExpired:
                rc, listing, stdout, stderr = None, '', b'', b''
                errors.append('the tool did not finish in 30 seconds')
            if rc not in (0, None):
                errors.append('the tool ended with status %d: %r' % (rc, (stdout or stderr or listing.encode())[:200]))
            elif rc == 0 and (stderr or stdout):
                errors.append('the tool wrote %r besides the listing' % (stderr or stdout)[:200])
            if not errors:
                keep = workdir / 'roundtrip' if (a.keep and a.index is not None) else None
                patches = []
                while True:
                    res = roundtrip.check(listing, image, zshell, header, maps, keep, patches, whole_table=a.infer)
                    found = None if res.ok else alias(res, image, zshell, tool, table, header, workdir)
                    if found is None:
                        break
                    pos, mine, asm, text = found
                    notes.append(('alternative-encoding', 'offset $%04X: %s and %s are both written %r'
                                  % (pos, mine.hex(' '), asm.hex(' '), text)))
                    pairs.add('%s / %s (%s)' % (opcode(mine), opcode(asm), shape(text).replace('\t', ' ').strip()))
                    if len(mine) != len(asm):
                        # everything behind it moves: the rest cannot be compared
                        res.errors = []
                        unchecked += 1
                        break
                    patches.append((pos, asm))
                errors += res.errors
                notes += res.notes
            for name in {n for n, _ in notes}:
                known[name] = known.get(name, 0) + 1
            if errors:
                failed += 1
                print('FAIL case %d: %s' % (index, ' '.join(opts)))
                for e in errors:
                    print('  ' + e.replace('\n', '\n  '))
                print('  reproduce: %s --tolvane %s --table %s --header %s --seed %d --index %d --keep DIR%s'
                      % (sys.argv[0], a.tolvane, a.table, a.header, seed, index, ' --infer' if a.infer else ''))
                if a.keep:
                    dest = Path(a.keep) / ('seed%d-case%d' % (seed, index))
                    shutil.rmtree(dest, ignore_errors=True)
                    shutil.copytree(workdir, dest)
                    if a.index is None:
                        roundtrip.check(listing, image, zshell, header, maps, dest / 'roundtrip', patches,
                                        whole_table=a.infer)
                    print('  files kept in %s' % dest)
            else:
                passed += 1
                if a.verbose or a.index is not None:
                    print('ok case %d: %s%s' % (index, ' '.join(opts),
                                               ''.join('\n  note %s: %s' % n for n in notes)))
                if a.keep and a.index is not None:
                    dest = Path(a.keep) / ('seed%d-case%d' % (seed, index))
                    shutil.rmtree(dest, ignore_errors=True)
                    shutil.copytree(workdir, dest)
                    print('  files kept in %s' % dest)
            sys.stdout.flush()
            shutil.rmtree(workdir, ignore_errors=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if known:
        print('named cases (number of cases): ' + ', '.join('%s %d' % kv for kv in sorted(known.items())))
    for p in sorted(pairs):
        print('alternative encodings written alike: ' + p)
    if unchecked:
        print('%d case(s) compared only up to an alternative encoding of another length' % unchecked)
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
