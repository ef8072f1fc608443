#!/usr/bin/env python3
"""The edit test: a listing survives the user's edits.

    edit_test.py --tolvane BIN --root REPO [-v]

For every example (examples/*.asm with its .85s, each in its own shell, and
examples/NAME.ctl read with --ctl= when there is one), one instruction is
inserted at three places of the program:
  - entry:  just after the entry point, in front of the first instruction
            (behind the labels that stand there);
  - middle: in the middle of the code, in front of the instruction start
            that the source and the listing share nearest the middle
            (in front of the labels that stand there);
  - data:   just before the first data byte behind the entry, or at the
            end of the program when no data follows (in front of the
            labels that stand there).
Once in the source, built as its build command says (tools/build85s.py),
and once in the `tolvane -f --infer` listing, rebuilt with
`tools/rebuild85s.py --like` the shipped .85s. Both files must be the
same, byte for byte: program, relocation table and container.

The place is found by program offset: in the source through z80asm's
listing, in the tool's listing through the reassembled lines. A label in
front of the place stays in front of the new instruction at the entry (the
new instruction is the first one run) and behind it elsewhere (the label
keeps naming what it named), in both files alike.

Neither the unedited listing nor an edited one draws a "not relocated"
warning from the rebuild: the offsets that an Usgard listing writes as
labels without "&" carry the offset mark on their line, wherever an edit
moves them. And in each Usgard listing, a hand-written `ld hl,DATA_n` (no
"&") at the middle point, behind the instruction inserted at the entry,
draws exactly one such warning, at its own line.

Known misses of the analysis, where the listing alone cannot get an
example right at an edit point, are listed in EXPECTED_FAILURES with the
reason; such a case is reported as "xfail" and does not fail the run (and
"xpass" once it passes: then take it out of the table).
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from tolvanekit import roundtrip  # noqa: E402
from tolvanekit.build import source_build_args  # noqa: E402
from tolvanekit.measure import ground_truth  # noqa: E402

INSERTED = "nop"
POINTS = ("entry", "middle", "data")

# (example, point) -> why the --infer listing cannot get it right.
EXPECTED_FAILURES = {
}

LIST_LINE = re.compile(r"^([0-9a-f]{4})( [0-9a-f.][0-9a-f. ]*)?\t+(.*?)\s*$")


def source_lines(source, work):
    """(address, produces bytes) of every line of the source, from z80asm's listing at origin 0."""
    wrapper = work / "listing_wrapper.asm"
    wrapper.write_text('\torg 0\n\tinclude "%s"\n' % os.path.abspath(source))
    r = subprocess.run(["z80asm", "-I", os.path.dirname(os.path.abspath(source)), "-l", "-o", str(work / "w.bin"),
                        str(wrapper)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode:
        raise SystemExit("edit_test: z80asm failed on %s:\n%s" % (source, r.stderr))
    listing = r.stderr.split("\n")
    first = next(k for k, ln in enumerate(listing) if 'include "' in ln) + 1
    lines = []
    depth = 0       # inside a file that the source includes: its lines are not the source's
    for ln in listing[first:]:
        if ln.startswith("# End of file"):
            if depth == 0:
                break
            depth -= 1
            continue
        if ln.startswith("# "):
            continue
        m = LIST_LINE.match(ln)
        if not m:
            raise SystemExit("edit_test: cannot read the z80asm listing line %r of %s" % (ln, source))
        if depth == 0:
            lines.append((int(m.group(1), 16), bool(m.group(2))))
            if re.match(r"\s*(\w+:)?\s*include\b", m.group(3), re.IGNORECASE):
                depth += 1
    n = len(Path(source).read_text().split("\n")) - 1
    if len(lines) != n:
        raise SystemExit("edit_test: z80asm lists %d lines of %s, which has %d" % (len(lines), source, n))
    return lines


def source_insert_at(lines, offset, behind_labels):
    """The index of the source line in front of which the instruction goes."""
    byte_lines = [k for k, (addr, has) in enumerate(lines) if has]
    at = next((k for k in byte_lines if lines[k][0] == offset), None)
    if at is None:
        # the end of the program: behind its last line of bytes
        return byte_lines[-1] + 1
    if behind_labels:
        return at
    before = [k for k in byte_lines if k < at]
    return before[-1] + 1 if before else at


def listing_insert_at(items, offset, behind_labels):
    """The index (from 0) of the listing line in front of which the instruction goes."""
    placed = [k for k, it in enumerate(items) if it.kind in ("data", "instr")]
    at = next((k for k in placed if items[k].pos == offset), None)
    if at is None:
        return items[placed[-1]].lineno
    if behind_labels:
        return items[at].lineno - 1
    k = at
    while k > 0 and items[k - 1].kind == "label":
        k -= 1
    return items[k].lineno - 1


def insert(text, index, line):
    lines = text.split("\n")
    lines.insert(index, line)
    return "\n".join(lines)


def edit_points(program, truth_code, source_starts, listing_starts):
    """offset of each edit point."""
    entry = program.index(0) + 1
    data = next((p for p in range(entry, len(program)) if p not in truth_code), len(program))
    shared = sorted(p for p in source_starts & listing_starts if entry < p < data)
    if not shared:
        shared = sorted(p for p in source_starts & listing_starts if p > entry) or [entry]
    middle = min(shared, key=lambda p: (abs(2 * p - (entry + data)), p))
    return {"entry": entry, "middle": middle, "data": data}


NOT_RELOCATED = re.compile(r"^rebuild85s: warning: (.*): (\w+) is a program address written without &: "
                           r"not relocated$", re.MULTILINE)


def not_relocated(err):
    """(file:line, label) of each "not relocated" warning of a rebuild."""
    return NOT_RELOCATED.findall(err)


def run(cmd, cwd=None):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")


def differences(a, b):
    if a == b:
        return None
    n = min(len(a), len(b))
    d = next((k for k in range(n) if a[k] != b[k]), n)
    return ("first difference at file position %d (of %d and %d bytes):\n      source  %s\n      listing %s"
            % (d, len(a), len(b), a[max(0, d - 6):d + 8].hex(" "), b[max(0, d - 6):d + 8].hex(" ")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvane", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("-v", action="store_true")
    a = ap.parse_args()
    root, tool = Path(a.root).resolve(), os.path.abspath(a.tolvane)
    tools = root / "tools"
    passed = failed = xfailed = 0
    examples = sorted(glob.glob(str(root / "examples" / "*.asm")))
    if not examples:
        print("FAIL no examples found")
        return 1
    with tempfile.TemporaryDirectory(prefix="edit-test-") as tmp:
        work = Path(tmp)
        for source in examples:
            name = os.path.basename(source)[:-4]
            image = root / "examples" / (name + ".85s")
            ctl = root / "examples" / (name + ".ctl")
            build = source_build_args(source) or []
            zshell = "--zshell" in build
            build_opts = [o for o in ("--zshell", "--no-checksum") if o in build]
            if "--name" in build:
                build_opts += ["--name", build[build.index("--name") + 1]]
            options = ["-f", "--infer", "-tdata/TASM80.TAB", "-hdata/USGARD.H"] + (["-n"] if zshell else [])
            if ctl.exists():
                options.append("--ctl=%s" % ctl)
            status, listing, err = run([tool, str(image)] + options, cwd=root)
            if status:
                print("FAIL %s: the tool ended with status %d: %s" % (name, status, err.strip()))
                failed += len(POINTS)
                continue
            truth = ground_truth(source, work)
            src_lines = source_lines(source, work)
            source_text = Path(source).read_text()
            starts = {addr for addr, has in src_lines if has}
            # instruction starts of the source: lines of bytes that are no data directive
            src_code = {addr for (addr, has), text in zip(src_lines, source_text.split("\n"))
                        if has and addr in truth.code and not re.match(r"\s*(\w+:)?\s*def[bwms]\b", text)}
            source_listing = roundtrip.translate(listing, name + ".asm", root, None)
            blob, placed = roundtrip.assemble_source(source_listing, work)
            if blob != truth.program:
                print("FAIL %s: the listing does not reassemble to the program" % name)
                failed += len(POINTS)
                continue
            lst_code = {it.pos for it in placed if it.kind == "instr" and not it.fallback}
            points = edit_points(truth.program, truth.code, src_code & starts, lst_code)
            unedited = work / ("%s_listing.asm" % name)
            unedited.write_text(listing)
            u_status, _, u_err = run([sys.executable, str(tools / "rebuild85s.py"), str(unedited),
                                      str(work / ("%s_listing.85s" % name)), "--like", str(image)], cwd=root)
            if u_status or not_relocated(u_err):
                failed += 1
                print("FAIL %s unedited: rebuild85s.py status %d: %s" % (name, u_status, u_err.strip()))
            else:
                passed += 1
                if a.v:
                    print("ok   %s unedited: no address without & warned about" % name)
            if not zshell:
                # A hand-written address without its "&", behind an insertion
                # that moves every position: warned about at its line alone.
                data_labels = sorted(n for n in source_listing.labels() if re.fullmatch(r"DATA_\d+", n))
                if data_labels:
                    faulty = "\tld hl,%s" % data_labels[0]
                    text = insert(listing, listing_insert_at(source_listing.items, points["middle"], False), faulty)
                    text = insert(text, listing_insert_at(source_listing.items, points["entry"], True),
                                  "\t" + INSERTED)
                    line = text.split("\n").index(faulty) + 1
                    faulty_listing = work / ("%s_unmarked.asm" % name)
                    faulty_listing.write_text(text)
                    f_status, _, f_err = run([sys.executable, str(tools / "rebuild85s.py"), str(faulty_listing),
                                              str(work / ("%s_unmarked.85s" % name)), "--like", str(image)], cwd=root)
                    want = [("%s:%d" % (faulty_listing, line), data_labels[0])]
                    if f_status or not_relocated(f_err) != want:
                        failed += 1
                        print("FAIL %s with a hand-written %s at line %d: rebuild85s.py status %d, warnings %r, "
                              "want %r" % (name, faulty.strip(), line, f_status, not_relocated(f_err), want))
                    else:
                        passed += 1
                        if a.v:
                            print("ok   %s with a hand-written %s: warned at line %d" % (name, faulty.strip(), line))
            for point in POINTS:
                offset = points[point]
                behind = point == "entry"
                what = "%s %s (offset $%04X)" % (name, point, offset)
                # the edited source keeps the example's file name, which its variable's name comes from
                (work / point).mkdir(exist_ok=True)
                edited_source = work / point / (name + ".asm")
                edited_source.write_text(insert(source_text, source_insert_at(src_lines, offset, behind),
                                                "\t" + INSERTED))
                from_source = work / ("%s_%s_source.85s" % (name, point))
                s_status, _, s_err = run([sys.executable, str(tools / "build85s.py"), str(edited_source),
                                          str(from_source)] + build_opts)
                edited_listing = work / ("%s_%s_listing.asm" % (name, point))
                edited_listing.write_text(insert(listing, listing_insert_at(source_listing.items, offset, behind),
                                                 "\t" + INSERTED))
                from_listing = work / ("%s_%s_listing.85s" % (name, point))
                l_status, _, l_err = run([sys.executable, str(tools / "rebuild85s.py"), str(edited_listing),
                                          str(from_listing), "--like", str(image)], cwd=root)
                problems = []
                if s_status:
                    problems.append("build85s.py: " + s_err.strip())
                if l_status:
                    problems.append("rebuild85s.py: " + l_err.strip())
                elif not_relocated(l_err):
                    problems.append("rebuild85s.py warns of addresses without &: " + l_err.strip())
                if not problems:
                    diff = differences(from_source.read_bytes(), from_listing.read_bytes())
                    if diff:
                        problems.append(diff)
                    elif from_source.read_bytes() == image.read_bytes():
                        problems.append("the edit changes nothing: the inserted instruction was not assembled")
                known = EXPECTED_FAILURES.get((name, point))
                if problems and known:
                    xfailed += 1
                    print("xfail %s: %s" % (what, known))
                elif problems:
                    failed += 1
                    print("FAIL %s:\n  %s" % (what, "\n  ".join(problems)))
                else:
                    passed += 1
                    if known:
                        print("xpass %s: it passes now; take it out of EXPECTED_FAILURES" % what)
                    elif a.v:
                        print("ok   %s" % what)
    print("%d passed, %d failed, %d expected failures" % (passed, failed, xfailed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
