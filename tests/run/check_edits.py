#!/usr/bin/env python3
"""tolvane-run --check on the shipped examples, edited and broken.

    check_edits.py --tolvane BIN --run TOLVANE-RUN --root REPO

For every example, under the key script of tests/run/run_examples.py:
  - the example alone passes: "same behaviour" at two load addresses;
  - its `tolvane -f --infer` listing with a `nop` inserted at three places
    (behind the entry's label, between two instructions in the middle of the
    code, in front of the first data behind the code), rebuilt with
    `tolvane-rebuild --like` the example, passes --check against it;
  - a planted fault fails, status 1, its first difference at an instruction
    of the program, and with --listing (a default-format listing of the
    rebuilt program) the listing line of that instruction: in an Usgard
    program one `&` removed from an instruction's operand, in a ZShell
    program one offset label written as the number it had before the edit.
    The difference names an instruction of the rebuilt program with its
    listing line: the one whose word the original adds to its base, or the
    call that hands the word to the shell or the ROM. (tiny has neither.)
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_examples import CASES  # noqa: E402

T = ["-tdata/TASM80.TAB", "-hdata/USGARD.H"]
LABEL = re.compile(r"^([A-Za-z_][\w]*):\s*(?:;\s*\$([0-9A-F]{4}))?\s*$")
INSTRUCTION = re.compile(r"^\t[A-Z]")
DATA = re.compile(r"^\.D[BW]\t")

passed = failed = 0


def check(ok, what, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL " + what + ("\n     " + detail.replace("\n", "\n     ") if detail else ""))


def edited(listing):
    """The listing with a nop at the entry, in the middle and before the data."""
    lines = listing.split("\n")
    main = next(k for k, ln in enumerate(lines) if ln.startswith("MAIN:"))
    code = [k for k in range(main + 2, len(lines)) if INSTRUCTION.match(lines[k]) and INSTRUCTION.match(lines[k - 1])]
    data = next((k for k in range(main, len(lines)) if DATA.match(lines[k])), None)
    at = [main + 1]
    if code:
        at.append(code[len(code) // 2])
    if data is not None:
        while data > 0 and (LABEL.match(lines[data - 1]) or lines[data - 1] == ""):
            data -= 1
        at.append(data)
    for k in sorted(set(at), reverse=True):
        lines.insert(k, "\tNOP")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvane", required=True)
    ap.add_argument("--run", required=True)
    ap.add_argument("--root", required=True)
    a = ap.parse_args()
    root = Path(a.root).resolve()
    rebuild = [sys.executable, str(root / "tools" / "rebuild85s.py")]

    def tool(args):
        return subprocess.run(args, cwd=root, capture_output=True, text=True, timeout=120)

    with tempfile.TemporaryDirectory(prefix="check-edits-") as tmp:  # noqa: SIM117
        work = Path(tmp)
        for _, name, keys, more, _ in CASES:
            image = root / "examples" / (name + ".85s")
            zshell = "--zshell" in (root / "examples" / (name + ".asm")).read_text().split("\n", 40)[-1] or \
                re.search(r"build85s\.py --zshell", (root / "examples" / (name + ".asm")).read_text()) is not None
            mode = ["-n"] if zshell else []
            ctl = root / "examples" / (name + ".ctl")
            options = ["-f", "--infer", "-a"] + T + mode + (["--ctl=%s" % ctl] if ctl.exists() else [])
            check_args = ["--check", "--keys=" + keys] + more
            r = subprocess.run([a.run, str(image)] + check_args, capture_output=True, text=True, timeout=120)
            check(r.returncode == 0 and r.stdout == "same behaviour\n", "%s alone passes --check" % name,
                  r.stdout + r.stderr)
            listing = tool([a.tolvane, str(image)] + options).stdout
            good = work / (name + "_edited.asm")
            good.write_text(edited(listing))
            rebuilt = work / (name + "_edited.85s")
            b = tool(rebuild + [str(good), str(rebuilt), "--like", str(image)])
            if b.returncode:
                check(False, "%s: the edited listing rebuilds" % name, b.stderr)
                continue
            r = subprocess.run([a.run, str(image), str(rebuilt)] + check_args, capture_output=True, text=True,
                               timeout=120)
            check(r.returncode == 0 and r.stdout == "same behaviour\n",
                  "%s with three nops passes --check against the original" % name, r.stdout + r.stderr)
            # A planted fault in the edited listing.
            lines = good.read_text().split("\n")
            labels = {m.group(1): m.group(2) for m in map(LABEL.match, lines) if m and m.group(2)}
            fault = None
            for k, ln in enumerate(lines):
                if not INSTRUCTION.match(ln) or "CALL_" in ln or "JUMP_" in ln:
                    continue
                if not zshell and "&" in ln:
                    fault = (k, ln.replace("&", "", 1))
                    break
                m = re.search(r"[ ,(](DATA_\d+)\b", ln)
                if zshell and m and labels.get(m.group(1)):
                    fault = (k, ln.replace(m.group(1), "$" + labels[m.group(1)], 1))
                    break
            if fault is None:
                continue  # nothing to break: no & and no offset label (tiny)
            lines[fault[0]] = fault[1]
            bad = work / (name + "_fault.asm")
            bad.write_text("\n".join(lines))
            broken = work / (name + "_fault.85s")
            b = tool(rebuild + [str(bad), str(broken), "--like", str(image)])
            if b.returncode:
                check(False, "%s: the broken listing rebuilds" % name, b.stderr)
                continue
            inspect = work / (name + "_fault.lst")
            inspect.write_text(tool([a.tolvane, str(broken), "--infer"] + T + mode).stdout)
            r = subprocess.run([a.run, str(image), str(broken), "--listing=" + str(inspect)] + check_args,
                               capture_output=True, text=True, timeout=120)
            named = re.search(r"^      .*_fault\.85s listing, line \d+: \t[A-Z].*; @ \$[0-9A-F]{4} / \$[0-9A-F]{4}$",
                              r.stdout, re.M)
            check(r.returncode == 1 and r.stdout.startswith("tolvane-run: different behaviour: ") and named,
                  "%s with %r fails --check, naming the instruction" % (name, fault[1].strip()), r.stdout + r.stderr)
        # What the check refuses, with its status and message.
        tiny = str(root / "examples" / "tiny.85s")
        for args, status, message in [
            (["--check"], 3, "tolvane-run: --check needs a program: --check ORIGINAL.85s [REBUILT.85s]\n"),
            (["--check", tiny, tiny, tiny], 3, "tolvane-run: --check compares two programs at most; a third: %s\n" % tiny),
            (["--check", tiny, "--listing=a", "--listing=b"], 3,
             "tolvane-run: --listing is given more often than there are programs\n"),
            (["--check", tiny, "--load=9000"], 3,
             "tolvane-run: --check takes ORIGINAL.85s [REBUILT.85s] and --keys, --steps, --zshell, --usgard, "
             "--with, --skip-unknown and --listing=FILE; not --load=9000\n"),
            (["--check", str(work / "none.85s")], 2, "tolvane-run: cannot open image %s\n" % (work / "none.85s")),
            (["--check", tiny, "--listing=" + str(work / "none.lst")], 3,
             "tolvane-run: cannot read the listing %s\n" % (work / "none.lst")),
        ]:
            r = subprocess.run([a.run] + args, capture_output=True, text=True, timeout=60)
            check(r.returncode == status and r.stderr == message and r.stdout == "",
                  "tolvane-run %s: status %d" % (" ".join(args), status), "%d %r" % (r.returncode, r.stderr))
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
