#!/usr/bin/env python3
"""--infer together with every other option, on every shipped example: the
final listing reassembles to the exact program bytes and its "&" marks give
the whole relocation table; the default listing is written with status 0 and
shows the same code.

    infer_options.py --tolvane BIN --root REPO
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from tolvanekit.build import source_build_args  # noqa: E402
from common import T, arguments, roundtrip, run, summary  # noqa: E402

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
    return "--zshell" in (source_build_args(os.path.join(root, source)) or [])


def code_lines(listing):
    """The instruction lines of a listing, without position comments (the
    notes behind one, such as the offset mark, stay)."""
    return [re.sub(r"\t\t\t; @ \$[0-9A-F]{4} / \$[0-9A-F]{4}(?=\t; |$)", "", line) for line in listing.splitlines() if line.startswith("\t")]


def main():
    a = arguments()
    root, tool = a.root, a.tolvane
    checker = os.path.join(root, "tools", "roundtrip.py")
    # Without its --whole-table mode the checker cannot judge the relocation
    # marks: that is a failure of the checker, never a reason to skip.
    usage = subprocess.run([sys.executable, checker, "--help"], capture_output=True, text=True).stdout
    if "--whole-table" not in usage:
        print("FAIL: tools/roundtrip.py --help shows no --whole-table mode to check the relocation marks with")
        return 1
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for image in sorted(glob.glob("examples/*.85s", root_dir=root)):
            name = os.path.basename(image)[:-4]
            mode = ["-n"] if zshell(root, image) else []
            cases = COMMON + (DEMO if name == "demo" else [])
            for case, options, maps in cases:
                args = [image] + T + mode + options + ["--infer"]
                listing = os.path.join(work, "%s-%s.asm" % (name, case))
                final, _, _ = run(tool, root, [args[0], listing, "-f"] + args[1:])
                default, shown, _ = run(tool, root, args)
                result = roundtrip(root, listing, image, zshell=bool(mode), maps=maps, whole_table=True)
                problems = []
                if final != 0:
                    problems.append("final listing: status %d" % final)
                if result.returncode != 0:
                    problems.append((result.stdout + result.stderr).strip())
                if default != 0:
                    problems.append("default listing: status %d" % default)
                elif final == 0:
                    with open(listing) as f:
                        text = f.read()
                    # Both formats show the same instructions.
                    if code_lines(text) != code_lines(shown.decode()):
                        problems.append("the default listing shows other code than the final one")
                if problems:
                    failed += 1
                    print("FAIL %s %s: %s" % (name, case, "; ".join(problems)))
                else:
                    passed += 1
    return summary(passed, failed)


if __name__ == "__main__":
    sys.exit(main())
