#!/usr/bin/env python3
"""Rebuild a .85s file from a final-format Tolvane listing.

    rebuild85s.py LISTING OUT.85s [--zshell [--no-checksum]] [--name NAME]
                  [--comment TEXT] [--header data/USGARD.H] [--keep DIR]

The listing (`tolvane IMAGE -f --infer ...`, upper or lower case) is
translated and assembled as tools/roundtrip.py does it. The bytes are the
program part; every `&` mark, on an instruction operand or on a `.DW` item,
is the offset of a relocated word, and these offsets in ascending order are
the relocation table. The file is written as tools/build85s.py writes the
examples: the variable NAME (default: OUT's file name, upper case, at most 8
characters) holds the string of a Usgard program (marker, description
length, program, relocation table and its trailer), or with --zshell of a
ZShell program (no table: a listing with `&` marks is refused; its one-byte
checksum, or 00 with --no-checksum as build85s.py writes it); the comment
(default the examples' "Tolvane example program") and the checksum
complete the file.

Exit status: 0 when the file is written, 1 when the listing cannot be
translated or assembled or does not fit a .85s file, 2 on a usage error.
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True     # keep tools/ free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import image85s  # noqa: E402
import roundtrip  # noqa: E402

DEFAULT_COMMENT = 'Tolvane example program'


def default_name(path):
    return os.path.splitext(os.path.basename(path))[0].upper()[:8]


def rebuild(listing_text, header=roundtrip.DEFAULT_HEADER, zshell=False, name='PROG',
            comment=DEFAULT_COMMENT, keep=None, checksum=True):
    """The .85s file's bytes, and the relocation entries taken from the marks."""
    if not re.fullmatch(r'[A-Z][A-Z0-9]{0,7}', name):
        raise roundtrip.Failure('variable name %r: 1 to 8 upper-case letters and digits, '
                                'starting with a letter' % name)
    work = Path(keep) if keep else Path(tempfile.mkdtemp(prefix='rebuild85s-'))
    work.mkdir(parents=True, exist_ok=True)
    try:
        program, placed = roundtrip.assemble_listing(listing_text, header, work)
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    marks = roundtrip.marked_positions(placed, program)
    if zshell and marks:
        first = min(marks)
        raise roundtrip.Failure('line %d: a ZShell program has no relocation table, but the listing marks '
                                'offset $%04X with &' % (marks[first].lineno, first))
    entries = sorted(marks)
    try:
        data = image85s.file_85s(name, image85s.string_content(program, entries, zshell, checksum=checksum),
                                 comment.encode('latin-1'))
    except ValueError as e:
        raise roundtrip.Failure(str(e))
    return data, entries


def main(argv=None):
    ap = argparse.ArgumentParser(description='Rebuild a .85s file from a final-format listing.')
    ap.add_argument('listing')
    ap.add_argument('output')
    ap.add_argument('--zshell', action='store_true', help='a ZShell program: no relocation table')
    ap.add_argument('--no-checksum', action='store_true',
                    help="ZShell: 00 where the one-byte checksum goes (build85s.py's option of that name)")
    ap.add_argument('--name', help="variable name (default: the output file's name, upper case, "
                    "at most 8 characters)")
    ap.add_argument('--comment', default=DEFAULT_COMMENT,
                    help='the file comment, at most 42 characters (default %r)' % DEFAULT_COMMENT)
    ap.add_argument('--header', default=str(roundtrip.DEFAULT_HEADER), help='the header the listing includes')
    ap.add_argument('--keep', metavar='DIR', help='leave the translated source and assembler output in DIR')
    a = ap.parse_args(argv)
    try:
        listing = Path(a.listing).read_text(encoding='latin-1')
        Path(a.header).read_bytes()
    except OSError as e:
        print('rebuild85s: %s: %s' % (e.filename, e.strerror), file=sys.stderr)
        return 2
    name = a.name if a.name is not None else default_name(a.output)
    try:
        data, _ = rebuild(listing, a.header, a.zshell, name, a.comment, a.keep, not a.no_checksum)
    except roundtrip.Failure as e:
        print('rebuild85s: %s' % e, file=sys.stderr)
        return 1
    try:
        Path(a.output).write_bytes(data)
    except OSError as e:
        print('rebuild85s: %s: %s' % (e.filename, e.strerror), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
