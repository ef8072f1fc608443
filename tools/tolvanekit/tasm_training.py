"""How the rebuild takes real TASM sources: the training set's programs,
each rebuilt unchanged, and compared with its released file where one is
released.

    measure_tasm.py [--sources DIR] [--tolvane BIN] [--check]

DIR (default: $TOLVANE_TRAINING) holds the training set's repositories as work trees, each in a folder
named after it (owner+name, or name): an7oine/volfied, cmccabe/ti-bobble,
LaudateCorpus1/ti-85-zshell. A source whose folder is absent is skipped, so
that the script runs anywhere; nothing of the set is kept in this project.

Each source is rebuilt as tolvane-rebuild does it (the header its #include
line names, looked up beside it, then in the shipped data), with --like its
release where there is one. Printed per source: whether it builds, its
warnings, and, beside a release, how many bytes of the program part and
which relocation entries differ. A source that does not build gets the
message that names the construct at FILE:LINE.

With --tolvane BIN each release is also disassembled (`-f --infer`, with
the shipped USGARD.H, or -n and ZSHELL.H for a ZShell program) and its
listing rebuilt with --like the release: the listing names the shell's
vectors and the calculator's addresses, and must give the file back byte
for byte.

The exit status is 0; with --check it is 1 when a source expected to build
does not, when a release differs in its relocation table, or when the
listing of a release does not rebuild it.
"""

import argparse
import os
import subprocess
import tempfile
from pathlib import Path

from . import container, datafiles, rebuild, roundtrip

# repository, source, release (or None), --zshell, expected to build
SOURCES = [
    ('an7oine/volfied', 'volfied.asm', 'volfied.85s', False, True),
    ('cmccabe/ti-bobble', 'ti-bobble.asm', 'ti-bobble.85s', True, True),
    ('LaudateCorpus1/ti-85-zshell', 'BALL.ASM', None, True, True),
    ('LaudateCorpus1/ti-85-zshell', 'BOO.ASM', None, True, True),
    ('LaudateCorpus1/ti-85-zshell', 'BOUNCE.ASM', None, True, False),
    ('LaudateCorpus1/ti-85-zshell', 'COUNT.ASM', None, True, True),
    ('LaudateCorpus1/ti-85-zshell', 'FILLSCR.ASM', None, True, True),
    ('LaudateCorpus1/ti-85-zshell', 'GROOVY.ASM', None, True, True),
    ('LaudateCorpus1/ti-85-zshell', 'HELLO.ASM', None, True, True),
    ('LaudateCorpus1/ti-85-zshell', 'LINE.ASM', None, True, False),
    ('LaudateCorpus1/ti-85-zshell', 'MINIGOLF.ASM', None, True, False),
    ('LaudateCorpus1/ti-85-zshell', 'SCANCODE.ASM', None, True, False),
    ('LaudateCorpus1/ti-85-zshell', 'STARS.ASM', None, True, False),
    ('LaudateCorpus1/ti-85-zshell', 'pwprot.asm', None, True, True),
]


def folder_of(sources, repo):
    owner, name = repo.split('/')
    for candidate in (sources / ('%s+%s' % (owner, name)), sources / name, sources / owner / name):
        if candidate.is_dir():
            return candidate
    return None


def measure(folder, source, release, zshell):
    """(built, lines, table): whether the source builds, what to print of
    it, and whether its relocation table is the release's (True without one)."""
    path = folder / source
    text = path.read_bytes().decode('latin-1')
    opts = rebuild.Options(zshell=zshell if release is None else None, name='PROG')
    original = None
    if release is not None:
        original = container.Original((folder / release).read_bytes())
        opts.like = original
        opts.name = None
    warnings = []
    try:
        data, entries = rebuild.rebuild(text, None, opts, None, str(path), folder, warnings.append)
    except roundtrip.Failure + (rebuild.RebuildError,) as e:
        return False, ['  does not build: %s' % str(e).splitlines()[0]], True
    lines = ['  builds: %d bytes%s' % (len(container.Image(data, original.zshell if original else zshell).program),
                                        ', %d warning%s' % (len(warnings), '' if len(warnings) == 1 else 's')
                                        if warnings else '')]
    table_same = True
    if original is not None:
        built = container.Image(data, original.zshell)
        released = container.Image((folder / release).read_bytes(), original.zshell)
        differ = sum(1 for a, b in zip(built.program, released.program) if a != b)
        differ += abs(built.size - released.size)
        table_same = built.relocations == released.relocations
        lines.append('  release %s: program part %s%s' % (
            release, 'identical' if differ == 0 else '%d of %d bytes differ' % (differ, released.size),
            '' if original.zshell else ', relocation table %s (%d entries)' % (
                'identical' if table_same else 'differs', len(released.relocations))))
    return True, lines, table_same


def listing_rebuilds(tolvane, release, zshell):
    """(ok, line): the release's listing rebuilds the release byte for byte."""
    data = release.read_bytes()
    folder = datafiles.shipped_header().parent
    header = folder / ('ZSHELL.H' if zshell else 'USGARD.H')
    with tempfile.TemporaryDirectory(prefix='training-') as work:
        listing = Path(work) / 'listing.asm'
        args = [tolvane, str(release), str(listing), '-t%s' % (folder / 'TASM80.TAB'), '-h%s' % header, '-f',
                '--infer'] + (['-n'] if zshell else [])
        r = subprocess.run(args, capture_output=True)
        if r.returncode:
            return False, '  its listing: tolvane ended with status %d' % r.returncode
        try:
            built, _ = rebuild.rebuild(listing.read_text(encoding='latin-1'), None,
                                       rebuild.Options(like=container.Original(data)), None, 'listing.asm', work)
        except roundtrip.Failure + (rebuild.RebuildError,) as e:
            return False, '  its listing (%s) does not rebuild: %s' % (header.name, str(e).splitlines()[0])
    same = built == data
    return same, '  its listing (%s) rebuilds it %s' % (header.name, 'byte for byte' if same else 'with differences')


def main(argv=None):
    ap = argparse.ArgumentParser(description='Rebuild the training set\'s TASM sources unchanged.')
    ap.add_argument('--sources', default=os.environ.get('TOLVANE_TRAINING'),
                    help='the folder that holds the training set\'s repositories (default: $TOLVANE_TRAINING; '
                    'without either, every source is skipped)')
    ap.add_argument('--tolvane', help='the built tool: also rebuild each release from its listing')
    ap.add_argument('--check', action='store_true', help='status 1 when a source expected to build does not')
    a = ap.parse_args(argv)
    sources = Path(a.sources) if a.sources else None
    bad = 0
    built = total = 0
    for repo, source, release, zshell, expected in SOURCES:
        folder = folder_of(sources, repo) if sources is not None else None
        if folder is None or not (folder / source).is_file():
            print('%s/%s: skipped (absent)' % (repo, source))
            continue
        total += 1
        ok, lines, table_same = measure(folder, source, release, zshell)
        built += ok
        print('%s/%s' % (repo, source))
        print('\n'.join(lines))
        if expected and not ok or not table_same:
            bad += 1
        if a.tolvane and release is not None:
            same, line = listing_rebuilds(a.tolvane, folder / release, zshell)
            print(line)
            bad += not same
    print('%d of %d sources build unchanged' % (built, total))
    return 1 if a.check and bad else 0
