"""Translated items assembled by Debian's z80asm.

Every item that produces bytes gets a position label rt__N in the z80asm
source, so that the bytes can be placed back on the lines they come from:
`.org` changes the address only, the bytes follow each other in listing
order. The shell macros become `call ENTRY` and the inline word or byte.
`(IX)`/`(IY)` are written `(IX+0)`/`(IY+0)` (z80asm loses a zero
displacement otherwise). Lines that z80asm refuses or encodes wrongly
(IXH/IXL/IYH/IYL, SLL, the rotate/shift/bit forms on (IX+d) that also
store to a register) are assembled by binutils' z80-unknown-coff-as and
spliced in as bytes. A message of z80asm names the source's file and line.
"""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from . import tasm
from . import files
from .tasm import TasmError
from .tasm_rewrite import original_name, original_text, safe_name
from .tasm_words import REGISTERS


class AssemblyError(Exception):
    """The translated source does not assemble."""


class WorkError(Exception):
    """The work files cannot be written or read back: a full or unwritable
    work folder, not a fault of the listing."""


class KeepError(Exception):
    """--keep names no folder, or a folder where the work files would be
    written over a file the run reads."""


# The files the assembly leaves in its work folder (what --keep keeps).
WORK_FILES = ('listing.z80', 'listing.bin', 'listing.lab', 'delegated.s', 'delegated.o', 'delegated.bin')


def _same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def refuse_keep(keep, protect):
    """Raises KeepError when the folder `keep` is a file, or when one of the
    work files kept there would be one of `protect` ((path, what))."""
    if os.path.exists(keep) and not os.path.isdir(keep):
        raise KeepError('--keep %s names a file, not a folder; nothing is done' % files.shown(keep))
    for name in WORK_FILES:
        target = os.path.join(keep, name)
        for path, what in protect:
            if path is not None and _same_file(target, path):
                raise KeepError('--keep %s would write %s over %s; nothing is done'
                               % (files.shown(keep), files.shown(target), files.shown(what)))


def in_work_folder(keep, prefix, step):
    """step(work) in a fresh temporary folder, removed afterwards. With `keep`
    its files are then written into that folder (also after a failure, for
    the look at what went wrong), each one whole; refuse_keep() has been
    asked first. A file that cannot be written raises WorkError."""
    try:
        work = Path(tempfile.mkdtemp(prefix=prefix))
    except OSError as e:
        raise WorkError('cannot make a work folder in %s: %s' % (files.shown(tempfile.gettempdir()), e.strerror))
    try:
        try:
            return step(work)
        except OSError as e:
            raise WorkError('cannot write the work files in %s: %s' % (files.shown(work), e.strerror))
        finally:
            if keep:
                try:
                    os.makedirs(keep, exist_ok=True)
                    for name in WORK_FILES:
                        if (work / name).exists():
                            files.write_whole(os.path.join(keep, name), (work / name).read_bytes())
                except OSError as e:
                    raise WorkError('cannot keep the work files in %s: %s' % (files.shown(keep), e.strerror))
    finally:
        shutil.rmtree(work, ignore_errors=True)


# Forms for which z80asm is no good oracle: it refuses them or swaps the
# index register halves.  They carry no label operands, so they are
# assembled on their own by binutils and spliced in as bytes.
DELEGATED = re.compile(
    r'\bI[XY][HL]\b'                                        # index halves
    r'|^(SLL|SLI|SL1)\b'                                    # shift left, set bit 0
    r'|^(RLC|RRC|RL|RR|SLA|SRA|SLL|SLI|SL1|SRL|RES|SET)\b.*\(I[XY][^)]*\),[A-Z]$',
    re.IGNORECASE)

LABEL_REF = re.compile(r"(?<![A-Za-z0-9_$])([A-Za-z_][A-Za-z0-9_]*)(?:\+([0-9]+))?(?![A-Za-z0-9_'])")
HEXNUM = re.compile(r'\$([0-9A-Fa-f]+)\b')
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*'?")
Z80ASM_MESSAGE = re.compile(r'^listing\.z80:(\d+): (.*)$')


def translate_operands(it, ops=None):
    """The operand text (the instruction's, or `ops`) as z80asm gets it."""
    ops = it.ops if ops is None else ops
    if it.subst:
        ops = LABEL_REF.sub(lambda m: '$%04X' % it.subst[m.group(0)] if m.group(0) in it.subst else m.group(0), ops)
    # NAME+d goes past $FFFF when its instruction runs across the top of
    # memory; the address wraps, as the tool's addresses do.
    ops = LABEL_REF.sub(lambda m: m.group(0) + '&0xFFFF' if m.group(2) and m.group(1).upper() not in REGISTERS
                        else m.group(0), ops)
    ops = HEXNUM.sub(lambda m: '0x' + m.group(1), ops)
    if it.mnem.upper() != 'JP':
        ops = re.sub(r'\((I[XY])\)', r'(\1+0)', ops, flags=re.IGNORECASE)
    return ops


def references(ops):
    """Label and symbol names that an operand text refers to."""
    bare = re.sub(r'0x[0-9A-Fa-f]+|\$[0-9A-Fa-f]+|\b[0-9]+\b', ' ', ops)
    return [m.group(0) for m in IDENT.finditer(bare) if m.group(0).rstrip("'").upper() not in REGISTERS]


def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode, r.stdout.decode('latin-1')


def mark_delegated(items):
    """Marks the lines that binutils assembles; they may not name labels."""
    for it in items:
        if it.kind == 'instr' and not it.macro and not it.fallback:
            text = ('%s %s' % (it.mnem, it.ops)).strip()
            if DELEGATED.search(text):
                if any(references(translate_operands(it))):
                    raise TasmError('%s: undocumented form with a symbolic operand: %s' % (it.where, it.text.strip()))
                it.delegated = True


def assemble_delegated(items, work):
    """Bytes of the delegated lines, assembled by binutils one after another."""
    if not items:
        return
    src = []
    for k, it in enumerate(items):
        src.append('rt_g%d:' % k)
        src.append('\t%s %s' % (it.mnem, translate_operands(it)))
    src.append('rt_g%d:' % len(items))
    (work / 'delegated.s').write_text('\n'.join(src) + '\n')
    rc, out = run(['z80-unknown-coff-as', '-march=z80+full', '-o', 'delegated.o', 'delegated.s'], work)
    if rc:
        raise AssemblyError('binutils refuses an undocumented form:\n' + out.rstrip())
    rc, out = run(['z80-unknown-coff-objcopy', '-O', 'binary', 'delegated.o', 'delegated.bin'], work)
    if rc:
        raise AssemblyError('objcopy failed:\n' + out.rstrip())
    rc, out = run(['z80-unknown-coff-nm', 'delegated.o'], work)
    if rc:
        raise AssemblyError('nm failed:\n' + out.rstrip())
    marks = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) == 3 and f[2].startswith('rt_g'):
            marks[int(f[2][4:])] = int(f[0], 16)
    if any(k not in marks for k in range(len(items) + 1)):
        raise WorkError('binutils left no whole object file in the work folder %s (is it full?)' % work)
    blob = (work / 'delegated.bin').read_bytes()
    for k, it in enumerate(items):
        it.values = list(blob[marks[k]:marks[k + 1]])


def build_source(items, header, lengths_only=False, warnings=None):
    """The z80asm source and, for each of its lines, the item it comes from.

    With `lengths_only` relative jumps jump to themselves, so that the source
    assembles whatever addresses the lines get; only the lengths count then.
    With a `warnings` list (TASM source as people write it) a name used in
    another letter case than the one name it matches stands for that name,
    as under TASM's -i, and is warned about there."""
    defined = {safe_name(it.name) for it in items if it.kind in ('label', 'equ')}
    # A label of the listing would silently take the place of the header's
    # symbol in every use, ROM_CALL(NAME) and the shell's macros included.
    # So would an equate of another value.
    for it in items:
        if it.kind == 'label' and it.name in header.equates:
            raise TasmError('%s: the label %s is also a symbol of %s, so its uses would mean the label; '
                            'rename the label' % (it.where, it.name, header.name))
        if (it.kind == 'equ' and it.name in header.equates and it.node is not None
                and tasm.constant_value(it.node, header.equates) != header.equates[it.name] & 0xFFFF):
            raise TasmError('%s: %s is also a symbol of %s, of another value, so its uses would change; '
                            'rename it' % (it.where, it.name, header.name))
    used = {}       # name -> first item that uses it
    body = []       # (z80asm line, item or None)
    waiting = []    # label lines in front of the next line with bytes
    # z80asm gives an equate a name's value only when the name is defined
    # above it (else 0, without a word): the equates go behind the body,
    # each behind those it names. One that names $ stays where it stands.
    deferred = []

    def use(names, it):
        for name in names:
            used.setdefault(name, it)

    for k, it in enumerate(items):
        if it.kind == 'label':
            waiting.append(('%s:' % safe_name(it.name), it))
            continue
        if it.kind == 'equ':
            ops = translate_operands(it, it.value)
            use(references(ops), it)
            line = ('%s:\tequ %s' % (safe_name(it.name), ops), it)
            if it.node is not None and '$' not in tasm.symbols_and_pc(it.node):
                deferred.append((it, line))
            else:
                body.append(line)
            continue
        if it.kind == 'org':
            body += waiting
            waiting = []
            body.append(('rt__%d:' % k, it))
            body.append(('\torg 0x%X' % it.value, it))
            continue
        if it.added_org is not None:
            body.append(('rt__o%d:' % k, it))
            body.append(('\torg 0x%X' % it.added_org, it))
        body += waiting
        waiting = []
        body.append(('rt__%d:' % k, it))
        if it.words is not None:
            ops = [translate_operands(it, text) for text, _ in it.words]
            for op in ops:
                use(references(op), it)
            body.append(('\tdefw ' + ','.join(ops), it))
            continue
        if it.fallback or it.delegated:
            body.append(('\tdefb ' + ','.join(str(v) for v in it.values), it))
            continue
        if it.kind == 'data':
            if it.defs is not None:
                body.append(('\tdefs %d' % it.defs, it))
            else:
                ops = [translate_operands(it, v) for v in it.defb]
                for op in ops:
                    use(references(op), it)
                body.append(('\tdefb ' + ','.join(ops), it))
            continue
        if it.macro:
            arg = translate_operands(it)
            use(references(arg), it)
            entry, kind = it.macro_form
            body.append(('\tcall 0x%04X' % entry, it))
            body.append(('\tdef%s %s' % ('b' if kind == 'db' else 'w', arg), it))
            continue
        ops = translate_operands(it)
        if lengths_only and it.mnem.upper() in ('JR', 'DJNZ'):
            ops = re.sub(r'[^,]*$', '$', ops, count=1)
        use(references(ops), it)
        body.append(('\t%s %s' % (it.mnem, ops) if ops else '\t%s' % it.mnem, it))
    body += waiting
    body.append(('rt__end:', None))
    body += equates_in_order(deferred)
    head = []
    aliases = []    # behind the body: z80asm takes an equate's names defined above it only
    folded = {}
    folded_uses = []    # (the using line's place, the warning), told in the source's order
    order = {id(it): k for k, it in enumerate(items)}
    if warnings is not None:
        for name in sorted(defined | {safe_name(n) for n in header.equates}):
            folded.setdefault(original_name(name).lower(), []).append(name)
    for name in sorted(set(used) - defined):
        source_name = original_name(name)
        same = folded.get(source_name.lower(), [])
        if source_name not in header.equates and len(same) == 1:
            folded_uses.append((order[id(used[name])], '%s: %s stands for %s (TASM -i: names in any case)'
                                % (used[name].where, source_name, original_name(same[0]))))
            aliases.append(('%s:\tequ %s' % (name, same[0]), None))
            if same[0] not in defined and same[0] not in used:
                head.append(('%s:\tequ 0x%X' % (same[0], header.equates[original_name(same[0])]), None))
                defined.add(same[0])
            continue
        if source_name not in header.equates:
            if source_name.upper() in REGISTERS:
                raise TasmError('%s: the register %s cannot stand in an expression'
                                % (used[name].where, source_name))
            raise TasmError('%s: %s is neither a label of the listing nor defined in %s'
                            % (used[name].where, source_name, header.name))
        head.append(('%s:\tequ 0x%X' % (name, header.equates[source_name]), None))
    if folded_uses:
        warnings.extend(text for _, text in sorted(folded_uses, key=lambda u: u[0]))
    return head + body + aliases


def equates_in_order(deferred):
    """The equate lines, each behind the equates it names, else in source order."""
    by_name = {it.name: (it, line) for it, line in deferred}
    out, state = [], {}
    for it, _ in deferred:
        if it.name in state:
            continue
        stack = [(it.name, iter(tasm.symbols(it.node, [])))]
        state[it.name] = 1
        while stack:
            name, deps = stack[-1]
            dep = next(deps, None)
            if dep is None:
                stack.pop()
                if state.get(name) == 1:
                    state[name] = 2
                    out.append(by_name[name][1])
                continue
            if dep in by_name and dep not in state:
                state[dep] = 1
                stack.append((dep, iter(tasm.symbols(by_name[dep][0].node, []))))
            elif dep in by_name and state[dep] == 1:
                raise TasmError('%s: %s is defined in terms of itself' % (by_name[dep][0].where, dep))
    return out


def assemble(items, header, work, lengths_only=False, warnings=None):
    """Assemble the items; set pos, addr and length of every byte-producing item.

    Returns the assembled bytes and the label values (by the source's names).
    With a `warnings` list, z80asm's warnings (a byte value truncated, as
    TASM truncates it) go there, each at its line, and the bytes are kept;
    without one they fail the assembly."""
    source = build_source(items, header, lengths_only, warnings)
    (work / 'listing.z80').write_text(''.join(text + '\n' for text, _ in source))
    for name in ('listing.bin', 'listing.lab'):
        if (work / name).exists():
            (work / name).unlink()
    rc, out = run(['z80asm', '-o', 'listing.bin', '--label=listing.lab', 'listing.z80'], work)
    if rc or out.strip():
        messages = z80asm_messages(rc, out, source)
        if rc or warnings is None or not all(': warning: ' in ln for ln in messages.splitlines()):
            raise AssemblyError(messages)
        warnings.extend(ln.replace(': warning: ', ': ', 1) for ln in messages.splitlines())
    blob = (work / 'listing.bin').read_bytes() if (work / 'listing.bin').exists() else b''
    values = {}
    lab = (work / 'listing.lab').read_text(encoding='latin-1') if (work / 'listing.lab').exists() else ''
    for line in lab.splitlines():
        m = re.match(r'^(\S+):\s+equ\s+\$([0-9a-fA-F]+)$', line)
        if m:
            values[original_name(m.group(1))] = int(m.group(2), 16)
    # z80asm says nothing when it cannot write its files (a full folder):
    # a label file without every label of the source is not whole.
    if any(m and m.group(1) not in values for m in (re.match(r'^(rt__\w+):', text) for text, _ in source)):
        raise WorkError('z80asm left no whole label file in the work folder %s (is it full?)' % work)
    # Addresses are 16 bits: past 65535 bytes the positions wrap.
    if len(blob) > 0xFFFF:
        raise AssemblyError('the program assembles to %d bytes, more than the 65535 a program part holds'
                            % len(blob))
    # z80asm takes a displacement up to 255 and stores it as a negative
    # one; the processor adds -128 to 127 only.
    for k, it in enumerate(items):
        if it.kind == 'instr' and it.displacement is not None:
            d = tasm.displacement_value(it.displacement, values, values.get('rt__%d' % k))
            if d is not None and not -128 <= d <= 127:
                raise TasmError('%s: the index displacement %d lies outside -128 to 127 (%s)'
                                % (it.where, d, it.text.strip()))
    # Positions: within a stretch that follows one origin, the distance in
    # the output equals the distance in addresses.
    seg_org, seg_pos = 0, 0
    placed = []
    for k, it in enumerate(items):
        if it.kind in ('label', 'equ'):
            continue
        if it.kind == 'org':
            seg_pos += (values['rt__%d' % k] - seg_org) & 0xFFFF
            seg_org = it.value
            continue
        if it.added_org is not None:
            seg_pos += (values['rt__o%d' % k] - seg_org) & 0xFFFF
            seg_org = it.added_org
        it.addr = values['rt__%d' % k]
        it.pos = seg_pos + ((it.addr - seg_org) & 0xFFFF)
        placed.append(it)
    total = seg_pos + ((values['rt__end'] - seg_org) & 0xFFFF)
    if total != len(blob):
        raise AssemblyError('assembled %d bytes, but the positions add up to %d' % (len(blob), total))
    for a, b in zip(placed, placed[1:] + [None]):
        a.length = (b.pos if b else total) - a.pos
    return blob, values


def z80asm_messages(rc, out, source):
    """z80asm's messages, each at the line of the source it comes from."""
    lines = []
    for ln in out.rstrip().splitlines():
        m = Z80ASM_MESSAGE.match(ln)
        it = None
        if m and 1 <= int(m.group(1)) <= len(source):
            it = source[int(m.group(1)) - 1][1]
            # a reference left unresolved is told at the end: the first line that holds it
            r = re.match(r'.*unable to resolve reference: (.*?)\s*$', m.group(2))
            if it is None and r:
                it = next((i for text, i in source if i is not None and r.group(1).lower() in text.lower()), None)
        if it is not None:
            lines.append('%s: %s (%s)' % (it.where, original_text(m.group(2).strip()), it.text.strip()))
        elif not ln.startswith('*** '):
            lines.append(original_text(ln))
    if not lines:
        lines.append('z80asm ended with status %d%s' % (rc, ' (a division by zero in an expression)'
                                                        if rc == -8 else ''))
    return '\n'.join(lines)
