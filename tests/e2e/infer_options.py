#!/usr/bin/env python3
"""--infer together with every other option, on every shipped example: the
final listing reassembles to the exact program bytes and its "&" marks give
the whole relocation table; the default listing is written with status 0 and
shows the same code.

    infer_options.py --tolvane BIN --root REPO
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

T = ["-tdata/TASM80.TAB", "-hdata/USGARD.H"]
# Option sets tried on every example: (name, options, -o maps for the checker).
COMMON = [
    ("plain", [], []),
    ("lower-addr", ["-l", "-a"], []),
    ("jumptab", ["-j"], []),
    ("span0", ["-s0"], []),
    ("origin", ["-o4000/0000"], ["4000/0000"]),
    ("origin-split", ["-o0000/0000", "-o9000/0030"], ["0000/0000", "9000/0030"]),
]
# Declarations on the demo: a handler declared as code, and declared as data
# (the declaration wins: its bytes stay data, its relocated operand a data word).
DEMO = [
    ("declared-code", ["-c009A"], []),
    ("declared-data", ["-d009A"], []),
]


def zshell(root, image):
    source = os.path.splitext(image)[0] + ".asm"
    with open(os.path.join(root, source)) as f:
        return "--zshell" in f.read()


def code_lines(listing):
    """The instruction lines of a listing, without position comments."""
    return [re.sub(r"\t\t\t; @ \$[0-9A-F]{4} / \$[0-9A-F]{4}$", "", line) for line in listing.splitlines() if line.startswith("\t")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvane", required=True)
    ap.add_argument("--root", required=True)
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    tool = os.path.abspath(a.tolvane)
    checker = os.path.join(root, "tools", "roundtrip.py")
    usage = subprocess.run([sys.executable, checker, "--help"], capture_output=True, text=True).stdout
    if "--whole-table" not in usage:
        print("SKIP: tools/roundtrip.py has no --whole-table mode to check the relocation marks with")
        return 77
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for image in sorted(glob.glob("examples/*.85s", root_dir=root)):
            name = os.path.basename(image)[:-4]
            mode = ["-n"] if zshell(root, image) else []
            cases = COMMON + (DEMO if name == "demo" else [])
            for case, options, maps in cases:
                args = [image] + T + mode + options + ["--infer"]
                listing = os.path.join(work, "%s-%s.asm" % (name, case))
                final = subprocess.run([tool, args[0], listing, "-f"] + args[1:], cwd=root, capture_output=True)
                default = subprocess.run([tool] + args, cwd=root, capture_output=True, text=True)
                check = [sys.executable, checker, listing,
                         os.path.join(root, image), "--header", os.path.join(root, "data", "USGARD.H"),
                         "--whole-table"]
                if mode:
                    check.append("--zshell")
                for m in maps:
                    check += ["--map", m]
                result = subprocess.run(check, capture_output=True, text=True)
                problems = []
                if final.returncode != 0:
                    problems.append("final listing: status %d" % final.returncode)
                if result.returncode != 0:
                    problems.append((result.stdout + result.stderr).strip())
                if default.returncode != 0:
                    problems.append("default listing: status %d" % default.returncode)
                elif final.returncode == 0:
                    with open(listing) as f:
                        text = f.read()
                    # Both formats show the same instructions.
                    if code_lines(text) != code_lines(default.stdout):
                        problems.append("the default listing shows other code than the final one")
                if problems:
                    failed += 1
                    print("FAIL %s %s: %s" % (name, case, "; ".join(problems)))
                else:
                    passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
