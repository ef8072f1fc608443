#!/usr/bin/env python3
"""The model of the listing's lines (--map=FILE) against the listing itself,
on every shipped example under every option set of the golden listings and
more (default and -f, with and without --infer, -a, -l, --xref, a control
file): the listing with --map is the listing without it, byte for byte; the
map has one line a listing line, of the form "LINE KIND ADDRESS LABEL USES";
each line's kind is what its text is; the addresses are those the listing
shows (positions, origins, -a, the control file's names); the final format's
instructions and labels stand at the addresses of the default format's; and
the uses are the defined labels the line names. Then the refusals of --map:
its form, the files it may not be, a file it cannot write; and cut and
damaged images, whose runs end alike with and without --map.

    listing_map.py --tolvane BIN --root REPO
"""
import os
import random
import re
import sys
import tempfile

sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import T, arguments, run, summary  # noqa: E402
from golden import CASES  # noqa: E402

MAP_LINE = re.compile(rb"^([1-9][0-9]*) (blank|comment|directive|label|instruction|data) ([0-9A-F]{4}|-) "
                      rb"([A-Za-z_][A-Za-z0-9_]*|-) ((?:[A-Za-z_][A-Za-z0-9_]*)(?:,[A-Za-z_][A-Za-z0-9_]*)*|-)$")
LABEL = re.compile(rb"^([A-Za-z_][A-Za-z0-9_]*):")
POSITION = re.compile(rb"\t; @ \$([0-9A-F]{4}) / \$[0-9A-F]{4}")
ORIGIN = re.compile(rb"^\.org \$([0-9A-F]+)$", re.I)
EQUATE = re.compile(rb"^([A-Za-z_][A-Za-z0-9_]*) \.equ \$[0-9A-F]{4}$", re.I)
LABEL_ADDRESS = re.compile(rb"^[A-Za-z_][A-Za-z0-9_]*:\t+; \$([0-9A-F]{4})$")
NAME = re.compile(rb'"(?:[^"\\]|\\.)*"|\$[0-9A-Fa-f]+|[0-9][0-9A-Za-z_]*|[.#]?[A-Za-z_][A-Za-z0-9_]*')

EXAMPLES = [("demo", False), ("tiny", False), ("menu", False), ("usgame", False), ("zsdemo", True),
            ("zsdraw", True), ("zslevel", True)]


def option_sets():
    """(name, args after the image, image): the golden cases, the control
    file's, and every example under default, -f, --infer, -a -l and --xref."""
    out = list(CASES)
    out += [("demo-ctl-final", T + ["-f", "--ctl=examples/demo.ctl"], "examples/demo.85s"),
            ("demo-ctl-xref", T + ["--ctl=examples/demo.ctl", "--xref"], "examples/demo.85s"),
            ("demo-ctl-default-infer", T + ["--ctl=examples/demo.ctl", "--infer", "-a"], "examples/demo.85s")]
    for name, zshell in EXAMPLES:
        for final in ([], ["-f"]):
            for extra in ([], ["--infer"], ["--infer", "-a", "-l"], ["--infer", "--xref"]):
                args = T + (["-n"] if zshell else []) + final + extra
                out.append((name + " " + " ".join(args[2:]), args, "examples/%s.85s" % name))
    return out


def parse(mapped):
    """The map's lines as (kind, address or None, label or None, [uses])."""
    rows = []
    for i, line in enumerate(mapped.split(b"\n")[:-1]):
        m = MAP_LINE.match(line)
        if not m:
            raise ValueError("map line %d does not read: %r" % (i + 1, line))
        if int(m.group(1)) != i + 1:
            raise ValueError("map line %d is numbered %s" % (i + 1, m.group(1).decode()))
        kind, addr, label, uses = m.group(2).decode(), m.group(3), m.group(4), m.group(5)
        rows.append((kind, None if addr == b"-" else int(addr, 16), None if label == b"-" else label,
                     [] if uses == b"-" else uses.split(b",")))
    if not mapped.endswith(b"\n") and mapped:
        raise ValueError("the map does not end with a line end")
    return rows


def kind_of(text):
    if text == b"":
        return "blank"
    if text.startswith(b";"):
        return "comment"
    if text.startswith(b"\t"):
        return "instruction"
    if LABEL.match(text):
        return "label"
    if re.match(rb"^\.d[bw][ \t]", text, re.I):
        return "data"
    return "directive"


def names_used(text, kind, defined):
    """The defined names a line names outside its comment and quotes, once
    each in order: never the mnemonic of an instruction, a directive, or the
    name a line defines."""
    if kind in ("blank", "comment"):
        return []
    code = text
    m = LABEL.match(text) or EQUATE.match(text)
    if m:
        code = text[len(m.group(1)):]
    out, first = [], kind == "instruction"
    for tok in NAME.findall(code.split(b";")[0] if b'"' not in code else strip_comment(code)):
        if tok[:1] in (b'"', b"$") or tok[:1].isdigit():
            continue
        if tok[:1] in (b".", b"#"):
            first = False
            continue
        if first:
            first = False
            continue
        if tok in defined and tok not in out:
            out.append(tok)
    return out


def strip_comment(code):
    """The line up to its comment, quotes kept whole."""
    i = 0
    while i < len(code):
        c = code[i:i + 1]
        if c == b";":
            return code[:i]
        if c == b'"':
            i += 1
            while i < len(code) and code[i:i + 1] != b'"':
                i += 2 if code[i:i + 1] == b"\\" else 1
        i += 1
    return code


def ctl_names(path):
    names = {}
    with open(path, "rb") as f:
        for line in f:
            m = re.match(rb"^name +([0-9A-F]{4}) (\S+)$", line.rstrip(b"\n"))
            if m:
                names[m.group(2)] = int(m.group(1), 16)
    return names


def check(listing, rows, names, problems):
    lines = listing.split(b"\n")[:-1]
    if len(lines) != len(rows):
        problems.append("%d map lines for %d listing lines" % (len(rows), len(lines)))
        return
    defined = {r[2] for r in rows if r[2]}
    run_of_bytes = 0  # default format: dump lines in front of this one, of the same would-be instruction
    for i, (text, (kind, addr, label, uses)) in enumerate(zip(lines, rows)):
        where = "line %d %r: " % (i + 1, text)
        if kind != kind_of(text):
            problems.append(where + "kind %s, the text is %s" % (kind, kind_of(text)))
            return
        want_label = LABEL.match(text) or EQUATE.match(text)
        if (want_label.group(1) if want_label else None) != label:
            problems.append(where + "defines %r" % label)
            return
        if (addr is not None) != (kind in ("label", "instruction", "data") or bool(ORIGIN.match(text))):
            problems.append(where + "address %r" % addr)
            return
        pos = POSITION.search(text)
        if kind == "instruction" and pos and int(pos.group(1), 16) != addr:
            problems.append(where + "address %04X" % addr)
            return
        if kind == "data" and pos and int(pos.group(1), 16) + run_of_bytes != addr:
            problems.append(where + "address %04X, %d bytes behind the position" % (addr, run_of_bytes))
            return
        if kind == "data" and not pos and text.startswith(b".DB ") and b";=$" in text:
            run_of_bytes += 1
        else:
            run_of_bytes = 0
        o = ORIGIN.match(text)
        if o and int(o.group(1), 16) != addr:
            problems.append(where + "origin at %04X" % addr)
            return
        if kind == "label":
            a = LABEL_ADDRESS.match(text)
            if (a and int(a.group(1), 16) != addr) or (label in names and names[label] != addr):
                problems.append(where + "label at %04X" % addr)
                return
        if uses != names_used(text, kind, defined):
            problems.append(where + "uses %r, the line names %r" % (uses, names_used(text, kind, defined)))
            return


def items(rows, kinds):
    return [(r[0], r[1], r[2]) for r in rows if r[0] in kinds]


def model_cases(tool, root, work):
    passed = failed = 0
    maps = {}
    for name, args, image in option_sets():
        mapfile, ctlfile = os.path.join(work, "m.map"), os.path.join(work, "w.ctl")
        for f in (mapfile, ctlfile):
            if os.path.exists(f):
                os.unlink(f)
        status, out, err = run(tool, root, [image] + args)
        status2, out2, err2 = run(tool, root, [image] + args + ["--map=" + mapfile, "--write-ctl=" + ctlfile])
        problems = []
        if status != 0 or status2 != 0:
            problems.append("exit status %d, with --map %d" % (status, status2))
        if out2 != out or err2 != err:
            problems.append("the listing or its warnings differ with --map")
        if not problems:
            with open(mapfile, "rb") as f:
                mapped = f.read()
            try:
                rows = parse(mapped)
                check(out, rows, ctl_names(ctlfile), problems)
                maps[(image, tuple(a for a in args if a != "-f"))] = maps.get((image, tuple(a for a in args if a != "-f")), {})
                maps[(image, tuple(a for a in args if a != "-f"))]["-f" in args] = rows
            except ValueError as e:
                problems.append(str(e))
        if problems:
            failed += 1
            print("FAIL %s: %s" % (name, problems[0]))
        else:
            passed += 1
    # The final format's instructions and labels at the default format's
    # addresses, in the same order; its data lines begin at data bytes there.
    for key, both in sorted(maps.items()):
        if len(both) != 2:
            continue
        default, final = both[False], both[True]
        ok = items(final, ("instruction", "label")) == items(default, ("instruction", "label"))
        data_at = {r[1] for r in default if r[0] == "data"}
        ok = ok and all(r[1] in data_at for r in final if r[0] == "data")
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAIL %s %s: -f and the default format place their lines apart" % key)
    return passed, failed


def damaged_cases(tool, root, work):
    """Cut and damaged images (a seeded sample): with --map the run ends as
    it does without, and where it writes a listing the map has one line for
    each of its lines, in the map's form."""
    passed = failed = 0
    rnd = random.Random(85)
    names = sorted(n for n in os.listdir(os.path.join(root, "examples")) if n.endswith(".85s"))
    image, mapfile = os.path.join(work, "d.85s"), os.path.join(work, "d.map")
    for k in range(60):
        with open(os.path.join(root, "examples", names[k % len(names)]), "rb") as f:
            b = bytearray(f.read())
        for _ in range(rnd.randrange(1, 40)):
            b[rnd.randrange(len(b))] = rnd.randrange(256)
        if k % 5 == 0:
            b = b[:rnd.randrange(len(b))]
        with open(image, "wb") as f:
            f.write(b)
        args = [image] + T + rnd.choice([[], ["-f"], ["-n", "-f", "--infer"], ["-n", "--infer", "-a", "-l"],
                                         ["--xref", "-f"], ["-n"], ["-n", "-f", "-j"]])
        if os.path.exists(mapfile):
            os.unlink(mapfile)
        status, out, err = run(tool, root, args)
        status2, out2, err2 = run(tool, root, args + ["--map=" + mapfile])
        problem = None
        if (status, out, err) != (status2, out2, err2):
            problem = "the run differs with --map: status %d, %d" % (status, status2)
        elif status == 0:
            with open(mapfile, "rb") as f:
                try:
                    if len(parse(f.read())) != out.count(b"\n"):
                        problem = "the map's lines are not the listing's"
                except ValueError as e:
                    problem = str(e)
        elif os.path.exists(mapfile):
            problem = "a map written by a run that failed (status %d)" % status
        if problem:
            failed += 1
            print("FAIL damaged image %d %s: %s" % (k, " ".join(args[3:]), problem))
        else:
            passed += 1
    return passed, failed


def refusal_cases(tool, root, work):
    """--map's form, the files it may not be, and a file it cannot write:
    each refused with its status and message, no listing file and no map
    written (a file that was there keeps its bytes)."""
    passed = failed = 0
    img = os.path.join(root, "examples", "demo.85s")
    tab, hdr = os.path.join(root, "data", "TASM80.TAB"), os.path.join(root, "data", "USGARD.H")
    keep = b"keep me\n"
    ctl = os.path.join(work, "r.ctl")
    trace = os.path.join(work, "r.trace")
    out = os.path.join(work, "r.asm")
    mine = os.path.join(work, "mine.map")
    base = [img, out, "-t" + tab, "-h" + hdr]
    cases = [
        ("--map without '='", base + ["--map", mine], 3,
         b"tolvane: option --map takes its file behind '=', as in --map=FILE (a separate argument would be taken "
         b"as the output file)\n"),
        ("--map= names no file", base + ["--map="], 3, b"tolvane: option --map= names no file; write --map=FILE\n"),
        ("the map is the image", base + ["--map=" + img], 6,
         ("tolvane: map file %s is the image file itself; nothing written\n" % img).encode()),
        ("the map is the table", base + ["--map=" + tab], 6,
         ("tolvane: map file %s is the instruction table itself; nothing written\n" % tab).encode()),
        ("the map is the header", base + ["--map=" + hdr], 6,
         ("tolvane: map file %s is the header file itself; nothing written\n" % hdr).encode()),
        ("the map is the output file", base + ["--map=" + out], 6,
         ("tolvane: map file %s is the output file itself; nothing written\n" % out).encode()),
        ("the map is the control file read", base + ["--ctl=" + ctl, "--map=" + ctl], 6,
         ("tolvane: map file %s is the control file %s itself; nothing written\n" % (ctl, ctl)).encode()),
        ("the map is the control file written", base + ["--write-ctl=" + mine, "--map=" + mine], 6,
         ("tolvane: map file %s is the control file %s itself; nothing written\n" % (mine, mine)).encode()),
        ("the map is a trace", base + ["--infer", "--trace=" + trace, "--map=" + trace], 6,
         ("tolvane: map file %s is the trace %s itself; nothing written\n" % (trace, trace)).encode()),
        ("the map cannot be opened", base + ["--map=" + os.path.join(work, "no", "such.map")], 7,
         ("tolvane: cannot open map file '%s' for writing: No such file or directory\n"
          % os.path.join(work, "no", "such.map")).encode()),
    ]
    with open(os.path.join(root, "examples", "demo.ctl"), "rb") as f:
        ctl_bytes = f.read()
    for name, args, status, message in cases:
        with open(out, "wb") as f:
            f.write(keep)
        with open(mine, "wb") as f:
            f.write(keep)
        with open(ctl, "wb") as f:
            f.write(ctl_bytes)
        with open(trace, "wb") as f:
            f.write(keep)
        got, stdout, stderr = run(tool, root, args)
        problems = []
        if got != status:
            problems.append("exit status %d, want %d" % (got, status))
        if stderr != message:
            problems.append("standard error %r, want %r" % (stderr, message))
        if stdout != b"":
            problems.append("standard output %r" % stdout[:80])
        for f, want in ((out, keep), (mine, keep), (ctl, ctl_bytes), (trace, keep)):
            with open(f, "rb") as fh:
                if fh.read() != want:
                    problems.append(os.path.basename(f) + " lost its bytes")
        if problems:
            failed += 1
            print("FAIL %s: %s" % (name, "; ".join(problems)))
        else:
            passed += 1
    # No table: the listing says so, as it always did, and no map is written.
    nomap = os.path.join(work, "none.map")
    got, stdout, _ = run(tool, root, [img, "-t" + os.path.join(work, "no.tab"), "-h" + hdr, "--map=" + nomap])
    if got == 1 and not os.path.exists(nomap):
        passed += 1
    else:
        failed += 1
        print("FAIL no table: status %d, map written: %s" % (got, os.path.exists(nomap)))
    # The map to a file already there replaces it whole.
    got, stdout, _ = run(tool, root, [img, "-t" + tab, "-h" + hdr, "--map=" + mine])
    with open(mine, "rb") as f:
        text = f.read()
    if got == 0 and len(text.split(b"\n")) == len(stdout.split(b"\n")) and not text.startswith(keep):
        passed += 1
    else:
        failed += 1
        print("FAIL a map over a file: status %d, %r" % (got, text[:40]))
    return passed, failed


def main():
    a = arguments()
    with tempfile.TemporaryDirectory() as work:
        p1, f1 = model_cases(a.tolvane, a.root, work)
        p2, f2 = refusal_cases(a.tolvane, a.root, work)
        p3, f3 = damaged_cases(a.tolvane, a.root, work)
    return summary(p1 + p2 + p3, f1 + f2 + f3)


if __name__ == "__main__":
    sys.exit(main())
