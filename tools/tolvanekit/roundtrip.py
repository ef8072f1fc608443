"""Reassemble a final-format Tolvane listing and compare it with its image.

    roundtrip.py LISTING IMAGE [--zshell | --usgard] [--header FILE]
                 [--map XXXX/YYYY ...] [--keep DIR] [--whole-table]

LISTING is what `tolvane IMAGE -f ...` wrote (upper or lower case, with or
without -a), or TASM source as people write it, edited or not (see
tasm.py).  The listing is translated into the dialect of Debian's z80asm
and assembled; the bytes that come out, in listing order, must equal the
program part of IMAGE.  The relocation marks (`&` in front of an operand)
must sit exactly on the instruction operands that the image's relocation
table lists.

Whether IMAGE is a ZShell program (no relocation table, the listing was made
with `tolvane -n`) or a Usgard one is found out from the image: the shell's
marker byte in front of the description (FD: ZShell, F8: Usgard), and when
that is neither, the trailer (a relocation table that ends exactly at its
displacement word, or a count of 0, is Usgard's; a last string byte that is
the sum of the program bytes and L is ZShell's checksum; when both or
neither fit, Usgard).  --zshell and --usgard override the guess.

The header is the file that the listing's #include line names, looked for
beside the listing, then in the current folder, then (for a name without a
folder: USGARD.H, ZSHELL.H) the shipped one; --header FILE stands for it. See header.py for how it is read
and tasm.py and z80asm.py for the translation.

The relocation entries that the listing must mark are those on the operand
behind the opcode bytes of an instruction line with a byte or word operand
(no shell macro, no relative jump, no indexed form), and the words of
`.DW` lines; entries on `.DB` data, on shell call words and elsewhere are
not marked.

--whole-table is the check for `tolvane --infer` listings: every `&`, on an
instruction operand or on a `.DW` item, gives the offset of one relocated
word, and these offsets in ascending order must be the image's relocation
table entry for entry (the table a shell program carries: its own absolute
references, data words included, and never the words of the shell forms).
An entry that no mark gives, a mark that no entry gives, a repeated or
unordered table are each a difference.

--map takes the -o options that the tool was run with, in their order.  The
address of every line is then checked against them: an origin line must
stand exactly where the address sequence breaks at the start of a line.  A
break inside an instruction or a data word cannot be written by the listing
(it gets no origin line); it is reported as the note "hidden-origin" and an origin is
added behind that instruction so that the rest can still be compared.

An instruction that runs past the end of the program part is written whole
by the listing; its bytes beyond the end are compared with the bytes that
follow the program part in the file (255 past the end of the file) and the
note "overrun" is printed; the verdict is a FAIL all the same, as a rebuild
of the listing would be longer than the program.

Every difference names the listing's file and line.

Exit status: 0 when everything agrees (notes may be printed), 1 on any
difference or when the listing cannot be translated or assembled, 2 on a
usage error, an input that cannot be read (or is longer than 16 MiB) or a
--keep folder that is a file or would write over an input, 3 when the work
files cannot be written (a full or unwritable temporary or --keep folder).
"""

import argparse
import re
import sys
from pathlib import Path

from . import container, datafiles, files, tasm, tasm_rewrite, z80asm
from .header import HeaderError
from .shells import ROM_CALL_ENTRY, SHELL_CALLS  # noqa: F401  (the macros a listing writes)
from .tasm_words import REGISTERS  # noqa: F401  (the names a listing never uses as labels)

INDEXED = re.compile(r'\(I[XY][+\-)]', re.IGNORECASE)
LABEL_REF = z80asm.LABEL_REF
Failure = (tasm.TasmError, z80asm.AssemblyError, HeaderError, container.ContainerError)


# ---------------------------------------------------------------- checking

class Result:
    """The verdict of a round trip: differences (errors) and notes."""

    def __init__(self):
        self.errors = []
        self.notes = []        # (name, text)
        self.items = []        # the parsed listing, placed by the assembler
        self.blob = b''        # the assembled bytes
        self.first_diff = None  # (offset, item) of the first differing byte

    @property
    def ok(self):
        return not self.errors

    def note(self, name, text):
        self.notes.append((name, text))


def address_map(maps, measured):
    """The address of every offset below `measured` after the -o options."""
    addr = list(range(measured))
    for x, y in maps:
        base = (x - y) & 0xFFFF
        for j in range(y, measured):
            addr[j] = (base + j) & 0xFFFF
    return addr


def parse_map(text):
    m = re.fullmatch(r'([0-9A-Fa-f]{1,4})/([0-9A-Fa-f]{1,4})', text)
    if not m:
        raise argparse.ArgumentTypeError('expected XXXX/YYYY in hexadecimal')
    return int(m.group(1), 16), int(m.group(2), 16)


def hexdump(data, start, mark):
    return ' '.join(('[%02X]' if start + k == mark else '%02X') % b for k, b in enumerate(data))


def opcode_bytes(it, blob):
    first = blob[it.pos] if it.pos < len(blob) else 0
    return 2 if first in (0xCB, 0xDD, 0xED, 0xFD) else 1


def has_plain_operand(it, blob):
    """The instruction has a byte or word operand behind its opcode that the tool may mark."""
    if it.macro or it.fallback:
        return False
    if it.mnem.upper() in ('JR', 'DJNZ'):
        return False
    if INDEXED.search(it.ops):
        return False
    return it.length > opcode_bytes(it, blob)


def check_origins(items, addr, res):
    """Origin lines against the address map of the -o options."""
    pending = None   # an origin line waiting for its item
    for it in items:
        if it.kind == 'org':
            pending = it
            continue
        if it.kind in ('label', 'equ'):
            continue
        p = it.pos
        if p < len(addr):
            brk = p == 0 or addr[p] != addr[p - 1] + 1
            if brk and pending is None:
                res.errors.append('%s: the address breaks to $%04X at offset $%04X, but no origin line stands there'
                                  % (it.where, addr[p], p))
            elif pending is not None and not brk:
                res.errors.append('%s: origin line where the address sequence does not break (offset $%04X)'
                                  % (pending.where, p))
            elif pending is not None and pending.value != addr[p]:
                res.errors.append('%s: origin $%X, but offset $%04X has the address $%04X'
                                  % (pending.where, pending.value, p, addr[p]))
        pending = None


def simulate(items):
    """Addresses of the lines and label values from the origins and the lengths alone."""
    cur = 0
    values = {}
    waiting = []
    for it in items:
        if it.kind == 'org':
            cur = it.value
        elif it.kind == 'label':
            waiting.append(it.name)
        elif it.kind != 'equ':
            if it.added_org is not None:
                cur = it.added_org
            it.addr = cur & 0xFFFF
            for name in waiting:
                values[name] = it.addr
            waiting = []
            cur += it.length
    for name in waiting:
        values[name] = cur & 0xFFFF
    return values


def breaks_inside(addr, first, last):
    """Whether the address sequence breaks at an offset in first..last."""
    return any(addr[q] != addr[q - 1] + 1 for q in range(max(first, 1), min(last + 1, len(addr))))


def repair(items, placed, values, addr, total, res):
    """Compare the assembled addresses with the -o map and mend one difference.

    What the listing cannot express is mended and noted: an address break
    inside an instruction (no origin line is written there), and an inner
    label name NAME+d whose instruction holds such a break (the name then
    no longer gives the address of its offset).  Returns True when something
    was mended and the listing must be assembled again; any other
    difference is recorded as an error."""
    for k, it in enumerate(placed):
        if it.pos >= len(addr):
            break
        if it.addr & 0xFFFF == addr[it.pos]:
            continue
        before = placed[k - 1] if k else None
        if (before is not None and (before.kind == 'instr' or before.words is not None) and it.added_org is None
                and breaks_inside(addr, before.pos + 1, it.pos - 1)):
            it.added_org = addr[it.pos]
            res.note('hidden-origin', 'the address sequence breaks inside the %s of line %d'
                     ' (offset $%04X); origin $%04X added before line %d'
                     % ('instruction' if before.kind == 'instr' else 'data words', before.lineno, before.pos,
                        addr[it.pos], it.lineno))
            return True
        res.errors.append('%s: assembled at $%04X, but offset $%04X has the address $%04X'
                          % (it.where, it.addr & 0xFFFF, it.pos, addr[it.pos]))
        return False
    # Where each label stands: at the next line that produces bytes.
    label_pos = {}
    waiting = []
    for it in items:
        if it.kind == 'label':
            waiting.append(it.name)
        elif it.kind in ('data', 'instr'):
            for name in waiting:
                label_pos[name] = it.pos
            waiting = []
    for name in waiting:
        label_pos[name] = total
    for it in placed:
        if it.words is not None:
            texts = [text for text, _ in it.words]
        elif it.kind != 'instr' or it.fallback or it.delegated:
            continue
        else:
            texts = [it.ops]
        for m in (m for ops in texts for m in LABEL_REF.finditer(ops)):
            name, dist = tasm_rewrite.original_name(m.group(1)), int(m.group(2) or 0)
            if name not in label_pos or m.group(0) in it.subst:
                continue
            q = label_pos[name] + dist
            if q >= len(addr):
                continue
            got = (values[name] + dist) & 0xFFFF
            if got == addr[q]:
                continue
            if dist and breaks_inside(addr, label_pos[name] + 1, q):
                it.subst[m.group(0)] = addr[q]
                res.note('inner-label-across-break', 'line %d: %s names offset $%04X across an address break;'
                         ' its address $%04X used instead' % (it.lineno, tasm_rewrite.original_text(m.group(0)), q,
                                                               addr[q]))
                return True
            res.errors.append('%s: %s assembles to $%04X, but offset $%04X has the address $%04X'
                              % (it.where, tasm_rewrite.original_text(m.group(0)), got, q, addr[q]))
            return False
    return False


def check(listing_text, image_data, zshell=None, header=None, maps=None, keep=None, patches=(),
          whole_table=False, name='listing', base=None, protect=()):
    """Round trip of one listing; returns a Result.

    `header` is the header file that stands for the listing's #include line;
    None: the file that line names, looked for beside the listing (`base`),
    in the current folder and, for a name without a folder, the shipped one. `name` is how
    the messages call the listing.

    With `whole_table` the `&` marks (instruction operands and `.DW` items)
    must rebuild the image's whole relocation table (`check_whole_table`)
    instead of matching the entries on instruction operands.

    `maps` are the -o options as (address, offset) pairs, or None when they
    are not known; `patches` are (offset, bytes) pairs that replace program
    bytes before the comparison (for byte sequences known to have another
    encoding of the same text).

    With `keep` the work files are left in that folder, never over one of
    `protect` ((path, what): the files the run reads) or a header the
    listing includes (z80asm.KeepError); a work file that cannot be written
    raises z80asm.WorkError."""
    res = Result()
    try:
        image = container.Image(image_data, zshell)
        if patches:
            prog = bytearray(image.program)
            for off, data in patches:
                prog[off:off + len(data)] = data
            image.program = bytes(prog[:image.size])
        source = translate(listing_text, name, base, header)
    except Failure as e:
        res.errors.append(str(e))
        return res
    if keep:
        z80asm.refuse_keep(keep, list(protect) + [(p, 'the header %s that the listing includes' % p)
                                                  for p in source.included])

    def step(work):
        try:
            _check(source, image, maps, work, res, whole_table)
        except Failure as e:
            res.errors.append(str(e))
    z80asm.in_work_folder(keep, 'roundtrip-', step)
    return res


def translate(listing_text, name='listing', base=None, header=None, strict=True):
    """The translated listing (see tasm.py), the header as check() finds it;
    without `strict`, TASM source as people write it."""
    return tasm.translate(listing_text, name, base, header, None, datafiles.shipped_header(), strict)


def _check(source, image, maps, work, res, whole_table=False):
    items = source.items
    z80asm.mark_delegated(items)
    z80asm.assemble_delegated([it for it in items if it.delegated], work)

    measured = len(image.data) - image.start - 3   # the part the -o options act on
    addr = address_map(maps, max(measured, image.size)) if maps is not None else None
    placed = [it for it in items if it.kind in ('data', 'instr')]
    blob, values = z80asm.assemble(items, source.header, work, lengths_only=addr is not None)
    if addr is not None:
        while repair(items, placed, simulate(items), addr, len(blob), res):
            pass
        if res.ok:
            check_origins(items, addr, res)
        lengths = [it.length for it in placed]
        blob, values = z80asm.assemble(items, source.header, work)
        if lengths != [it.length for it in placed]:
            raise Failure('the lines change their lengths between the two assemblies')

    # Label addresses written by -a.
    for it in items:
        if it.kind == 'label' and it.value is not None and values.get(it.name, -1) & 0xFFFF != it.value:
            res.errors.append('%s: label %s is written with $%04X but assembles to $%04X'
                              % (it.where, it.name, it.value, values.get(it.name, -1) & 0xFFFF))

    res.items, res.blob = items, blob

    # Bytes.
    size = image.size
    prog = image.program
    same = len(blob) >= size and blob[:size] == prog
    good_upto = size
    if same and len(blob) > size:
        last = placed[-1]
        extra = blob[size:]
        if last.kind == 'instr' and last.pos < size < last.pos + last.length:
            if extra == image.after(len(extra)):
                res.note('overrun', 'the instruction of line %d runs %d byte(s) past the end of the program part'
                         % (last.lineno, len(extra)))
            else:
                res.errors.append('%s: the instruction runs past the end of the program part; its bytes there'
                                  ' are %s, the file holds %s' % (last.where, extra.hex(' '),
                                                                  image.after(len(extra)).hex(' ')))
        else:
            res.errors.append('the listing assembles to %d bytes, the program part has %d' % (len(blob), size))
    elif not same:
        d = next((k for k in range(min(len(blob), size)) if blob[k] != prog[k]), min(len(blob), size))
        good_upto = d
        where = next((it for it in placed if it.pos <= d < it.pos + it.length), None)
        lo = max(0, d - 8)
        if where is not None:
            what = '%s: %r' % (where.where, where.text)
        elif d >= len(blob):
            what = 'the listing ends there'
        else:
            what = 'behind the last line'
        res.first_diff = (d, where)
        res.errors.append('bytes differ first at offset $%04X (%s); program part %d bytes, assembled %d\n'
                          '  image     $%04X: %s\n  assembled $%04X: %s'
                          % (d, what, size, len(blob), lo, hexdump(prog[lo:d + 8], lo, d),
                             lo, hexdump(blob[lo:d + 8], lo, d)))

    if whole_table:
        if res.ok:
            check_whole_table(placed, blob, image, res)
        return

    # Relocation marks, as far as the bytes agree.
    entries = {e for e in image.relocations if e < size}
    marked, markable = {}, {}
    for it in placed:
        if it.words is not None and it.pos + it.length <= good_upto:
            for k, (_, amp) in enumerate(it.words):
                markable[it.pos + 2 * k] = it
                if amp:
                    marked[it.pos + 2 * k] = it
        if it.kind != 'instr' or it.pos + it.length > good_upto:
            continue
        at = it.pos + opcode_bytes(it, blob)
        if it.amp:
            marked[at] = it
        if has_plain_operand(it, blob):
            markable[at] = it
    expected = {e: markable[e] for e in entries if e in markable}
    for e in sorted(set(expected) - set(marked)):
        res.errors.append('%s: missing & (relocation entry $%04X): %r' % (expected[e].where, e, expected[e].text))
    for e in sorted(set(marked) - set(expected)):
        res.errors.append('%s: & but no relocation entry $%04X: %r' % (marked[e].where, e, marked[e].text))


def assemble_listing(listing_text, header, work, shift=0, name='listing', base=None):
    """Assemble a final listing as it stands (no image to compare with),
    with `shift` added to the address of every origin line.

    Returns the bytes and the lines that produce them, placed."""
    source = translate(listing_text, name, base, header)
    return assemble_source(source, work, shift)


def assemble_source(source, work, shift=0, warn=False):
    """assemble_listing of a translated listing; with `warn` z80asm's
    warnings go to source.warnings and the bytes are kept."""
    items = source.items
    for it in items:
        if it.kind == 'org':
            it.value = (it.value + shift) & 0xFFFF
    z80asm.mark_delegated(items)
    z80asm.assemble_delegated([it for it in items if it.delegated], work)
    blob, source.values = z80asm.assemble(items, source.header, work,
                                          warnings=source.warnings if warn else None)
    return blob, [it for it in items if it.kind in ('data', 'instr')]


def marked_positions(placed, blob):
    """The offset of every word that the listing marks with `&`: behind the
    opcode bytes of an instruction line, or an item of a `.DW` line."""
    marks = {}
    for it in placed:
        if it.words is not None:
            for k, (_, marked) in enumerate(it.words):
                if marked:
                    marks[it.pos + 2 * k] = it
        elif it.kind == 'instr' and it.amp:
            marks[it.pos + opcode_bytes(it, blob)] = it
    return marks


def check_whole_table(placed, blob, image, res):
    """The relocation table rebuilt from the `&` marks (ascending offsets,
    as the shells write them) must be the image's table, entry for entry."""
    marks = marked_positions(placed, blob)
    rebuilt = sorted(marks)
    table = image.relocations
    if rebuilt == table:
        return
    missing = sorted(set(table) - set(marks))
    for e in missing:
        where = next((it for it in placed if it.pos <= e < it.pos + it.length), None)
        what = '%s: %r' % (where.where, where.text) if where else 'behind the last line'
        res.errors.append('relocation entry $%04X has no & in the listing (%s)' % (e, what))
    for e in sorted(set(marks) - set(table)):
        res.errors.append('%s: & on offset $%04X, which the relocation table does not hold: %r'
                          % (marks[e].where, e, marks[e].text))
    if not missing and set(marks) == set(table):
        res.errors.append('the relocation table holds the marked offsets, but not as %d ascending entries: %s'
                          % (len(rebuilt), ' '.join('$%04X' % e for e in table)))


def main(argv=None, prog='roundtrip'):
    ap = argparse.ArgumentParser(prog=prog,
                                 description='Reassemble a final-format listing and compare it with its image.')
    ap.add_argument('listing')
    ap.add_argument('image')
    shell = ap.add_mutually_exclusive_group()
    shell.add_argument('--zshell', dest='zshell', action='store_const', const=True, default=None,
                       help='the image is a ZShell program, without relocation table (tolvane -n); '
                       'by default the image tells')
    shell.add_argument('--usgard', dest='zshell', action='store_const', const=False,
                       help='the image is a Usgard program, with a relocation table')
    ap.add_argument('--header', help="the header that stands for the listing's #include line (default: the file "
                    "that line names, beside the listing)")
    ap.add_argument('--map', action='append', type=parse_map, metavar='XXXX/YYYY',
                    help='an -o option the tool was run with (repeat in their order)')
    ap.add_argument('--keep', metavar='DIR', help='leave the translated source and assembler output in DIR')
    ap.add_argument('--whole-table', action='store_true',
                    help='the & marks, data words included, must rebuild the whole relocation table (tolvane --infer)')
    a = ap.parse_args(argv)
    try:
        listing = files.read_text(a.listing)
        image = files.read_bytes(a.image)
        if a.header is not None:
            files.read_bytes(a.header)
    except OSError as e:
        print('%s: %s: %s' % (prog, files.escaped(files.shown(e.filename)), e.strerror), file=sys.stderr)
        return 2
    try:
        res = check(listing, image, a.zshell, a.header, a.map, a.keep, whole_table=a.whole_table,
                    name=files.shown(a.listing), base=Path(a.listing).parent,
                    protect=[(a.listing, 'the listing'), (a.image, 'the image'), (a.header, 'the header')])
    except z80asm.KeepError as e:
        print('%s: %s' % (prog, files.escaped(str(e))), file=sys.stderr)
        return 2
    except z80asm.WorkError as e:
        print('%s: %s' % (prog, files.escaped(str(e))), file=sys.stderr)
        return 3
    for name, text in res.notes:
        print(files.escaped('note %s: %s' % (name, text)))
    for e in res.errors:
        print(files.escaped('FAIL ' + e))
    # An instruction past the end agrees with the file's bytes there, but a
    # rebuild of the listing would be longer than the program: no OK.
    overrun = any(name == 'overrun' for name, _ in res.notes)
    if overrun:
        print('FAIL the listing assembles to more bytes than the program part, so a rebuild would be longer '
              '(tolvane --infer ends the listing where the program does)')
    if res.ok and not overrun:
        print(files.escaped('OK %s' % files.shown(a.listing)))
    return 0 if res.ok and not overrun else 1
