#!/usr/bin/env python3
"""The edit loop keeps the user's names: disassemble, edit, rebuild with
--write-ctl, disassemble the new program with that control file.

    ctl_loop.py --tolvane BIN --root REPO

For each example (`-f --infer`, with examples/NAME.ctl when there is one),
the listing is edited as a user would: four instructions inserted behind the
first label, so that every later address moves; one label renamed, with its
uses; a comment line of one's own in front of another label and a note
behind an instruction. `tools/rebuild85s.py --like` the shipped file builds
it and writes NEW.ctl; `tolvane NEW.85s -f --infer --ctl=NEW.ctl` must give
the edited listing back, with no warning from either tool: the same lines
(instructions, data, comments, notes) in the same order, and every label
of the edited listing in front of the same line. The disassembler may
still see a label as another kind (a procedure's separator line comes or
goes) or find a label more where the edit moved an address onto one.

An old control file read with the edited program warns about each name
line that fits no label and once that the file belongs to another version,
and gives none of its names (those that fit do so by chance).

And the demo's labels named like conditions and registers and a name
(C_main, M_newline, NC_, ret ...), which z80asm would misread, rebuild the
shipped file byte for byte.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import T, arguments, run, summary  # noqa: E402

CASES = [("demo", []), ("menu", []), ("tiny", []), ("usgame", []), ("zsdemo", ["-n"]), ("zsdraw", ["-n"]),
         ("zslevel", ["-n"])]
LABEL = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*):$", re.M)


def edit(text):
    """The listing edited; None when it has no label to edit at."""
    labels = LABEL.findall(text)
    if len(labels) < 2:
        return None
    first = labels[0] + ":\n"
    text = text.replace(first, first + "\tNOP\t\t; four bytes more\n\tNOP\t\n\tNOP\t\n\tNOP\t\n", 1)
    old = [n for n in labels if n != "PROGRAM_END"][-1]   # --infer's label behind the last byte keeps its name
    text = re.sub(r"\b%s\b" % old, "my_" + old.lower(), text)
    text = text.replace("\n%s:\n" % labels[1], "\n; a comment of mine\n%s:\n" % labels[1], 1)
    return text


def layout(text):
    """(lines, labels): the listing's lines but labels, separators and blank
    lines; and each label with the index of the line it stands in front of."""
    lines, labels = [], {}
    for line in text.split("\n"):
        m = LABEL.match(line)
        if m:
            labels[m.group(1)] = len(lines)
        elif line.strip() and line != ";******":
            lines.append(line)
    return lines, labels


# Names that z80asm would read as a condition or register and a name: the
# rebuild renames them on the way, so the listing rebuilds byte for byte.
CONDITION_NAMES = ("code 009A\ncode 00A2\ncode 00AA\nname 000D C_main\nname 0027 Z_loop\nname 0069 M_newline\n"
                   "name 0071 P_two\nname 0079 PE_count\nname 007B NC_\nname 0085 PO_wait\nname 009A A_first\n"
                   "name 00A2 HL_second\nname 00AA ret\n")


def condition_names(a, work):
    """Problems of the demo listing whose labels are named like conditions."""
    ctl = os.path.join(work, "conditions.ctl")
    listing = os.path.join(work, "conditions.asm")
    with open(ctl, "w") as f:
        f.write(CONDITION_NAMES)
    status, _, err = run(a.tolvane, a.root, ["examples/demo.85s", listing, "-f", "--infer", "--ctl=" + ctl] + T)
    if status or err:
        return ["tolvane: status %d: %s" % (status, err.decode("latin-1"))]
    text = open(listing, encoding="latin-1").read()
    missing = [n for n in ("C_main", "M_newline", "PE_count", "NC_", "ret") if "\n%s:\n" % n not in text]
    if missing:
        return ["not in the listing: %s" % ", ".join(missing)]
    new = os.path.join(work, "conditions.85s")
    r = subprocess.run([sys.executable, os.path.join(a.root, "tools", "rebuild85s.py"), listing, new, "--like",
                        os.path.join(a.root, "examples", "demo.85s"), "--header",
                        os.path.join(a.root, "data", "USGARD.H")], capture_output=True, text=True)
    if r.returncode or r.stderr:
        return ["rebuild: status %d: %s" % (r.returncode, r.stderr)]
    if open(new, "rb").read() != open(os.path.join(a.root, "examples", "demo.85s"), "rb").read():
        return ["the rebuilt file differs from examples/demo.85s"]
    return []


def stale_file(a, work):
    """Problems of the old control file read with the edited program: each
    name line that fits no label warns, one warning says the file belongs to
    another version, and no old name lands on another line than its own."""
    old_ctl, listing = os.path.join(work, "old.ctl"), os.path.join(work, "old.asm")
    status, _, err = run(a.tolvane, a.root, ["examples/demo.85s", listing, "-f", "--infer", "--ctl=examples/demo.ctl",
                                             "--write-ctl=" + old_ctl] + T)
    if status or err:
        return ["tolvane --write-ctl: status %d: %s" % (status, err.decode("latin-1"))]
    # the names made the user's, so that none is a name the tool gives by itself
    with open(old_ctl) as f:
        ctl_text = re.sub(r"^name( +[0-9A-F]{4} +)", r"name\1u_", f.read(), flags=re.M)
    with open(old_ctl, "w") as f:
        f.write(ctl_text)
    text = open(listing, encoding="latin-1").read()
    # four bytes in front of the first line, so that every address moves
    edited = text.replace("MAIN:\n", "\tNOP\t\n\tNOP\t\n\tNOP\t\n\tNOP\t\nMAIN:\n", 1)
    mine, new, again = (os.path.join(work, "stale" + x) for x in (".asm", ".85s", "-again.asm"))
    with open(mine, "w", encoding="latin-1") as f:
        f.write(edited)
    r = subprocess.run([sys.executable, os.path.join(a.root, "tools", "rebuild85s.py"), mine, new, "--like",
                        os.path.join(a.root, "examples", "demo.85s"), "--header",
                        os.path.join(a.root, "data", "USGARD.H")], capture_output=True, text=True)
    if r.returncode or r.stderr:
        return ["rebuild: status %d: %s" % (r.returncode, r.stderr)]
    status, _, err = run(a.tolvane, a.root, [new, again, "-f", "--infer", "--ctl=" + old_ctl] + T)
    err = err.decode("latin-1")
    problems = [] if status == 0 else ["status %d" % status]
    if "the control file seems to belong to another version of the program, so none of its names is used; after" \
            " an edit, tolvane-rebuild --write-ctl writes the control file of the new program\n" not in err:
        problems.append("no warning that the file belongs to another version: %r" % err)
    _, got_labels = layout(open(again, encoding="latin-1").read())
    stale = sorted(n for n in got_labels if n.startswith("u_"))
    if stale:
        problems.append("old names used: %s" % ", ".join(stale))
    return problems


def main():
    a = arguments()
    root = a.root
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for name, options in CASES:
            image = os.path.join("examples", name + ".85s")
            ctl = os.path.join(root, "examples", name + ".ctl")
            listing = os.path.join(work, name + ".asm")
            first = [image, listing, "-f", "--infer"] + T + options
            if os.path.exists(ctl):
                first.append("--ctl=" + ctl)
            status, _, err = run(a.tolvane, root, first)
            edited = edit(open(listing, encoding="latin-1").read()) if status == 0 else None
            problems = [] if edited is not None else ["no listing to edit (status %d): %s" % (status, err)]
            if edited is not None:
                mine = os.path.join(work, name + "-edit.asm")
                new, new_ctl, again = (os.path.join(work, name + x) for x in ("-new.85s", "-new.ctl", "-again.asm"))
                with open(mine, "w", encoding="latin-1") as f:
                    f.write(edited)
                r = subprocess.run([sys.executable, os.path.join(root, "tools", "rebuild85s.py"), mine, new, "--like",
                                    os.path.join(root, image), "--write-ctl=" + new_ctl, "--header",
                                    os.path.join(root, "data", "USGARD.H")], capture_output=True, text=True)
                if r.returncode or r.stderr:
                    problems.append("rebuild: status %d: %s" % (r.returncode, r.stderr))
                else:
                    status, _, err = run(a.tolvane, root, [new, again, "-f", "--infer", "--ctl=" + new_ctl] + T +
                                         options)
                    got = open(again, encoding="latin-1").read() if status == 0 else ""
                    if status or err:
                        problems.append("tolvane --ctl: status %d: %s" % (status, err.decode("latin-1")))
                    got = got.replace("#include \"%s\"" % os.path.join(root, "data", "USGARD.H"),
                                      "#include \"data/USGARD.H\"")
                    want_lines, want_labels = layout(edited)
                    got_lines, got_labels = layout(got)
                    if got_lines != want_lines:
                        diff = [(k + 1, x, y) for k, (x, y) in enumerate(zip(want_lines, got_lines)) if x != y][:3]
                        problems.append("the lines of the rebuilt program's listing differ: %s" % diff)
                    lost = sorted(n for n, k in want_labels.items() if got_labels.get(n) != k)
                    if lost:
                        problems.append("names not in their places: %s" % ", ".join(lost))
            if problems:
                failed += 1
                print("FAIL %s\n  %s" % (name, "\n  ".join(problems)))
            else:
                passed += 1
        for what, check in (("labels named like conditions", condition_names),
                            ("an old control file after an edit", stale_file)):
            problems = check(a, work)
            if problems:
                failed += 1
                print("FAIL %s\n  %s" % (what, "\n  ".join(problems)))
            else:
                passed += 1
    return summary(passed, failed)


if __name__ == "__main__":
    sys.exit(main())
