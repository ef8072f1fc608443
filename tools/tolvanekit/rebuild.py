"""Rebuild a .85s file from a final-format Tolvane listing, or from TASM
source as people write it.

    rebuild85s.py LISTING OUT.85s [--like ORIGINAL.85s] [--zshell | --usgard]
                  [--no-checksum] [--name NAME] [--comment TEXT]
                  [--header FILE] [--keep DIR] [--write-ctl NEW.ctl]

The listing (`tolvane IMAGE -f --infer ...`, upper or lower case, edited or
not) is translated and assembled as tools/roundtrip.py does it, with the
header its #include line names (found beside the listing, in the current
folder, or the shipped USGARD.H; --header FILE stands for it). The bytes
are the program part; every `&` mark, on an instruction operand or on a
`.dw` item, is the offset of a relocated word, and these offsets in
ascending order are the relocation table.

With --like ORIGINAL.85s the file is written like the original: the
variable's name, the 42 comment bytes, the signature's tail, the shell (its
marker byte and layout), whether the description's length byte counts the
description's zero, and whether a ZShell string ends in its checksum or in
00. An unedited listing of the original then rebuilds it byte for byte;
--name, --comment, --zshell, --usgard and --no-checksum still override.

Without --like the file is written as tools/build85s.py writes the
examples: an Usgard program (or with --zshell a ZShell one: no table, and a
listing with `&` marks is refused; its one-byte checksum, or 00 with
--no-checksum), the variable NAME (1 to 8 letters of either case and digits,
a letter first; default: OUT's file name in upper case, with what those
rules allow, cut to 8 characters), the comment (default the examples'
"Tolvane example program") and the checksum.

Warnings on standard error, each with the listing's file and line, for what
would build without complaint but break on the calculator:
  - in an Usgard build, a word operand or `.dw` item that holds a program
    address without `&`: the shell would not relocate it ("not relocated"),
    unless its line carries the offset mark (`; offset` among its notes):
    Tolvane marks so the offsets it writes as labels without `&`, and a
    hand-written offset can take the mark too;
  - an Usgard build, the shell not stated (no --usgard, no --like), of a
    listing that has no `&` at all: probably a ZShell listing;
  - the marker of --like contradicting --zshell or --usgard;
  - an Usgard original given with --like whose relocation table has more
    entries than the listing has `&` marks (a listing made without --infer
    writes the relocated data words as bytes);
  - in a ZShell build, a CALL or JP to a label of the program (it goes to
    a fixed address; the shell's forms reach the program's own code);
  - an `&` on an operand that is no word (a byte, an index displacement,
    a relative jump): the shell would change the byte behind it too.

With --write-ctl NEW.ctl the control file of the program built is written
too, from the listing (ctlfile.py says what it holds), for `tolvane OUT.85s
--ctl=NEW.ctl` to give the listing's names back in their places.

Exit status: 0 when the file is written, 1 when the listing cannot be
translated or assembled or does not fit a .85s file, 2 on a usage error
(an output file that is the listing, the --like original, the --header
file or a header the listing includes is refused so, and left as it is; so
is a --keep folder that is a file or would write over one of them), or an
input that cannot be read or is longer than 16 MiB, 3 when the output or
the work files cannot be written (a full or unwritable folder). The output
is written whole or not at all: a failure leaves the old file as it was.
"""

import argparse
import os
import sys
from pathlib import Path

from . import container, ctlfile, files, names, roundtrip, tasm, z80asm

DEFAULT_COMMENT = 'Tolvane example program'


class RebuildError(Exception):
    """The file cannot be written as asked."""


class SameFileError(RebuildError):
    """The output file is one of the files the rebuild reads."""


def same_file(a, b):
    """Whether two paths name one existing file (by any path or link)."""
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def refuse_input_as_output(output, inputs):
    """Raises SameFileError when `output` is one of `inputs` ((path, what))."""
    for path, what in inputs:
        if path is not None and same_file(output, path):
            raise SameFileError('the output file %s is %s; nothing is written' % (output, what))


class Options:
    """What the command line says about the file to write; None: not given."""

    def __init__(self, zshell=None, name=None, comment=None, checksum=None, like=None):
        self.zshell = zshell        # True: --zshell, False: --usgard
        self.name = name
        self.comment = comment
        self.checksum = checksum    # False: --no-checksum
        self.like = like            # a container.Original


# The end-of-line mark of a line whose label words without & are program
# offsets on purpose (Tolvane writes it in an Usgard listing, first among the
# line's notes).
OFFSET_MARK = 'offset'


def offset_marked(item):
    """Whether the item's line carries the offset mark as one of its notes
    (the comment's parts between semicolons, in either case)."""
    _, comment = tasm.split_comment(item.text)
    return comment is not None and any(part.strip().lower() == OFFSET_MARK for part in comment.split(';'))


def address_warnings(source, placed, program):
    """(item, text, offset) for every word that holds a program address without `&`."""
    labels = source.labels()
    equates = {it.name: it.node for it in source.items if it.kind == 'equ'}
    seen = set()

    def weight_of(name):
        if name in labels:
            return 1
        if name in equates and name not in seen:
            seen.add(name)
            try:
                return tasm.address_weight(equates[name], weight_of)
            finally:
                seen.discard(name)
        return 0

    def named(node):
        inside = [n for n in tasm.symbols(node, []) if n in labels or n in equates]
        return inside[0] if inside else '$'

    found = []
    for it in placed:
        if it.words is not None:
            for k, (node, (_, marked)) in enumerate(zip(it.word_nodes, it.words)):
                w = tasm.address_weight(node, weight_of)
                if not marked and w:
                    found.append((it, named(node), it.pos + 2 * k))
            continue
        if it.kind != 'instr' or it.macro or it.fallback or it.delegated:
            continue
        if it.mnem in ('JR', 'DJNZ') or roundtrip.INDEXED.search(it.ops):
            continue
        if it.length - roundtrip.opcode_bytes(it, program) != 2:
            continue
        for node, marked in it.operand_nodes:
            w = tasm.address_weight(node, weight_of)
            if not marked and w:
                found.append((it, named(node), it.pos + roundtrip.opcode_bytes(it, program)))
    return found


def relocation_labels(source, placed):
    """{offset: item} of the words that Usgard's own build tools relocate by
    name: a label or equate R_NAME marks the word at its value plus one (the
    word behind a one-byte opcode at the label, or, after `R_X = $-1`, the
    word of the line that follows)."""
    found = {}
    for it in source.items:
        if it.kind not in ('label', 'equ') or not it.name.upper().startswith('R_') or it.name not in source.values:
            continue
        target = (source.values[it.name] + 1) & 0xFFFF
        holder = next((p for p in placed if p.addr is not None and 0 <= target - p.addr < p.length), None)
        if holder is None or target - holder.addr + 2 > holder.length:
            raise RebuildError('%s: %s marks the word at $%04X for relocation, but no line holds a word there'
                               % (it.where, it.name, target))
        found[holder.pos + target - holder.addr] = holder
    return found


def rebuild(listing_text, header=None, options=None, keep=None, name='listing', base=None, warn=None,
            output=None, protect=(), built=None):
    """The .85s file's bytes, and the relocation entries taken from the marks.

    `warn(text)` receives each warning; `name` is how messages call the listing;
    an `output` file that is a header the listing includes is refused. With
    `keep` the work files are left in that folder, never over one of
    `protect` ((path, what), the files the run reads and writes) or a header
    the listing includes (z80asm.KeepError). A `built` dict receives the
    translated source and its placed lines."""
    opts = options or Options()
    like = opts.like
    warn = warn or (lambda text: None)
    zshell = opts.zshell if opts.zshell is not None else (like.zshell if like is not None else False)
    var = opts.name if opts.name is not None else (like.name if like is not None else 'PROG')
    if like is None or opts.name is not None:
        problem = names.problem(var)
        if problem:
            raise RebuildError(problem)
    source = roundtrip.translate(listing_text, name, base, header, strict=False)
    if output is not None:
        refuse_input_as_output(output, [(p, 'the header %s that the listing includes' % p) for p in source.included])
    if keep:
        z80asm.refuse_keep(keep, list(protect) + [(p, 'the header %s that the listing includes' % p)
                                                  for p in source.included])
    program, placed = z80asm.in_work_folder(keep, 'rebuild85s-',
                                            lambda work: roundtrip.assemble_source(source, work, warn=True))
    for text in source.warnings:
        warn(text)
    if built is not None:
        built.update(source=source, placed=placed, program=program)
    marks = roundtrip.marked_positions(placed, program)
    if not zshell:
        marks.update(relocation_labels(source, placed))
    first_line = '%s:%d' % (name, source.include_line or 1)
    if like is not None and opts.zshell is not None and opts.zshell != like.zshell:
        warn('%s: the original has the %s marker %02X, but %s builds %s program' % (
            first_line, 'ZShell' if like.zshell else 'Usgard', like.marker,
            '--zshell' if opts.zshell else '--usgard', 'a ZShell' if opts.zshell else 'an Usgard'))
    if zshell and marks:
        first = min(marks)
        raise RebuildError('%s: a ZShell program has no relocation table, but the listing marks '
                                   'offset $%04X with &' % (marks[first].where, first))
    if zshell:
        # A ZShell program runs where its variable lies: CALL and JP go to a
        # fixed address, so into the program only through the shell's forms.
        for it, label, _ in address_warnings(source, placed, program):
            if it.kind == 'instr' and it.mnem.upper() in ('CALL', 'JP'):
                warn('%s: %s %s goes to a fixed address, but a ZShell program moves: the shell\'s call and jump '
                     'forms reach the program\'s own code' % (it.where, it.mnem.upper(), label))
    warned = 0      # words warned about as not relocated
    if not zshell:
        unrelocated = address_warnings(source, placed, program)
        if not marks and opts.zshell is None and like is None:
            where = unrelocated[0][0].where if unrelocated else first_line
            warn('%s: no & in the whole listing: an Usgard build of what is probably a ZShell listing '
                 '(--zshell builds a ZShell program, --usgard says it is Usgard)' % where)
        else:
            # A line with the offset mark holds offsets the program adds its
            # address to itself: their labels go without & on purpose.
            for it, label, pos in unrelocated:
                if not offset_marked(it) and pos not in marks:
                    warn('%s: %s is a program address written without &: not relocated' % (it.where, label))
                    warned += 1
    for pos in sorted(marks):
        it = marks[pos]
        # The shell adds its address to the word at the mark: on a byte
        # operand or an index displacement that word takes in the next byte.
        if it.words is None and (roundtrip.INDEXED.search(it.ops) or
                                 it.length - roundtrip.opcode_bytes(it, program) != 2):
            warn('%s: & on an operand that is no word: the shell would add its address to offset $%04X and the '
                 'byte behind it (%s)' % (it.where, pos, it.text.strip()))
    entries = sorted(marks)
    if like is not None and not zshell and not like.zshell and len(entries) + warned < len(like.relocations):
        # A listing made without --infer writes the relocated data words as
        # bytes: they reassemble, but the shell would not move them. (A word
        # warned about above is one of the missing entries.)
        warn('%s: the listing marks %d word%s with &, the original\'s relocation table has %d: the words without '
             'their mark are not relocated (a listing made with --infer marks them)'
             % (first_line, len(entries), '' if len(entries) == 1 else 's', len(like.relocations)))
    marker = None
    counts_zero = False
    checksum = True
    tail = container.SIGNATURE_TAIL
    comment = (opts.comment if opts.comment is not None else DEFAULT_COMMENT).encode('latin-1')
    pad = None
    if like is not None:
        if zshell == like.zshell:
            marker = like.marker
        counts_zero = like.counts_zero
        checksum = like.checksum
        tail = like.tail
        if opts.comment is None:
            pad = like.comment
    if opts.checksum is not None:
        checksum = opts.checksum
    try:
        content = container.string_content(program, entries, zshell, checksum=checksum, marker=marker,
                                           counts_zero=counts_zero)
        data = container.file_85s(var, content, comment, tail, pad)
    except (ValueError, UnicodeEncodeError) as e:
        raise RebuildError(str(e))
    return data, entries


def main(argv=None, prog='rebuild85s'):
    ap = argparse.ArgumentParser(prog=prog, description='Rebuild a .85s file from a final-format listing.')
    ap.add_argument('listing')
    ap.add_argument('output')
    ap.add_argument('--like', metavar='ORIGINAL.85s',
                    help="write the file like the original: its name, comment, shell, marker and length-byte "
                    "convention")
    shell = ap.add_mutually_exclusive_group()
    shell.add_argument('--zshell', dest='zshell', action='store_const', const=True, default=None,
                       help='a ZShell program: no relocation table')
    shell.add_argument('--usgard', dest='zshell', action='store_const', const=False,
                       help='an Usgard program: the & marks are the relocation table (the default)')
    ap.add_argument('--no-checksum', action='store_true',
                    help="ZShell: 00 where the one-byte checksum goes (build85s.py's option of that name)")
    ap.add_argument('--name', help="variable name, 1 to 8 letters (either case) and digits, a letter first "
                    "(default: the original's with --like, else the output file's name in upper case, with what "
                    "those rules allow, at most 8 characters)")
    ap.add_argument('--comment', help='the file comment, at most 42 characters (default: the original\'s with '
                    '--like, else %r)' % DEFAULT_COMMENT)
    ap.add_argument('--header', help="the header that stands for the listing's #include line (default: the file "
                    "that line names, beside the listing)")
    ap.add_argument('--keep', metavar='DIR', help='leave the translated source and assembler output in DIR')
    ap.add_argument('--write-ctl', metavar='NEW.ctl',
                    help='write the control file of the program built: the listing\'s labels, comments, notes and '
                    'shapes at their new addresses (read it back with tolvane OUT.85s --ctl=NEW.ctl)')
    a = ap.parse_args(argv)

    def say(text):
        print('%s: %s' % (prog, files.escaped(text)), file=sys.stderr)
    try:
        refuse_input_as_output(a.output, [(a.listing, 'the listing'), (a.like, 'the original given with --like'),
                                          (a.header, 'the header given with --header')])
        if a.write_ctl is not None:
            if os.path.abspath(a.write_ctl) == os.path.abspath(a.output):
                raise SameFileError('the control file %s is the output file; nothing is written' % a.write_ctl)
            refuse_input_as_output(a.write_ctl, [(a.listing, 'the listing'),
                                                 (a.like, 'the original given with --like'),
                                                 (a.header, 'the header given with --header')])
    except SameFileError as e:
        say(str(e))
        return 2
    try:
        listing = files.read_text(a.listing)
        if a.header is not None:
            files.read_bytes(a.header)
        original = files.read_bytes(a.like) if a.like is not None else None
    except OSError as e:
        say('%s: %s' % (files.shown(e.filename), e.strerror))
        return 2
    opts = Options(a.zshell, a.name, a.comment, False if a.no_checksum else None)
    try:
        if original is not None:
            try:
                opts.like = container.Original(original)
            except container.ContainerError as e:
                raise RebuildError('%s: %s' % (files.shown(a.like), e))
        if a.name is None and a.like is None:
            opts.name = names.from_file_name(a.output)
            if not opts.name:
                raise RebuildError('no variable name can be made from %s (%s); give --name'
                                           % (files.shown(a.output), names.RULE_TEXT))
        if a.no_checksum and opts.zshell is False:
            raise RebuildError('--no-checksum applies to ZShell programs only')
        built = {}
        data, _ = rebuild(listing, a.header, opts, a.keep, files.shown(a.listing), Path(a.listing).parent,
                          lambda text: say('warning: ' + text), a.output,
                          protect=[(a.listing, 'the listing'), (a.like, 'the original given with --like'),
                                   (a.header, 'the header given with --header'), (a.output, 'the output file'),
                                   (a.write_ctl, 'the control file given with --write-ctl')],
                          built=built)
        if a.write_ctl is not None:
            refuse_input_as_output(a.write_ctl, [(p, 'the header %s that the listing includes' % p)
                                                 for p in built['source'].included])
            ctl_text = ctlfile.control_text(built['source'], built['placed'], listing, a.listing, a.output,
                                            len(built['program']))
    except (SameFileError, z80asm.KeepError) as e:
        say(str(e))
        return 2
    except roundtrip.Failure + (RebuildError,) as e:
        say(str(e))
        return 1
    except z80asm.WorkError as e:
        say(str(e))
        return 3
    try:
        files.write_whole(a.output, data)
    except OSError as e:
        say('cannot write %s: %s; nothing is written' % (files.shown(a.output), e.strerror))
        return 3
    if a.write_ctl is not None:
        try:
            files.write_whole(a.write_ctl, ctl_text)
        except OSError as e:
            say('cannot write %s: %s; %s is written, the control file is left as it was'
                % (files.shown(a.write_ctl), e.strerror, files.shown(a.output)))
            return 3
    return 0
