#!/usr/bin/env python3
"""Runs the built tool on the shipped examples and compares every byte of each
listing and the exit status with the expected files, and standard error with
the warnings expected (none but for the one slip shown).

    golden.py --tolvane BIN --root REPO [--update]

--update rewrites the expected files from the current output (review the diff
before committing it).
"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import T, arguments, expected_listing, run, summary  # noqa: E402

HANDLERS = ["-c009A", "-c00A2", "-c00AA"]

# name, arguments after the image, image
CASES = [
    ("demo-default", T, "examples/demo.85s"),
    ("demo-final", T + HANDLERS + ["-f"], "examples/demo.85s"),
    ("demo-final-lower-addr", T + HANDLERS + ["-f", "-l", "-a"], "examples/demo.85s"),
    ("demo-default-declared", T + HANDLERS + ["-d00C7"], "examples/demo.85s"),
    ("demo-origin", T + ["-o1000/0000", "-c109A"], "examples/demo.85s"),
    ("demo-origin-split", T + ["-o0000/0000", "-o2000/0069", "-f"], "examples/demo.85s"),
    ("demo-jumptable", T + ["-j"], "examples/demo.85s"),
    ("demo-span", T + ["-s0"] + HANDLERS + ["-f"], "examples/demo.85s"),
    ("zsdemo-default", T + ["-n"], "examples/zsdemo.85s"),
    ("zsdemo-final", T + ["-n", "-f"], "examples/zsdemo.85s"),
    ("zsdemo-final-lower", T + ["-n", "-f", "-l", "-a"], "examples/zsdemo.85s"),
    ("zsdemo-as-usgard", T, "examples/zsdemo.85s"),
    ("tiny-default", T, "examples/tiny.85s"),
    ("tiny-final", T + ["-f"], "examples/tiny.85s"),
    ("demo-infer-default", T + ["--infer"], "examples/demo.85s"),
    ("demo-infer-final", T + ["-f", "--infer"], "examples/demo.85s"),
    ("menu-infer-final", T + ["-f", "--infer"], "examples/menu.85s"),
    ("zsdraw-infer-final", T + ["-n", "-f", "--infer"], "examples/zsdraw.85s"),
    ("zslevel-infer-final", T + ["-n", "-f", "--infer"], "examples/zslevel.85s"),
    ("zslevel-infer-default", T + ["-n", "--infer"], "examples/zslevel.85s"),
    ("usgame-infer-final", T + ["-f", "--infer"], "examples/usgame.85s"),
    ("usgame-infer-default", T + ["--infer"], "examples/usgame.85s"),
]


# Standard error of each case: empty, except where the tool warns. The
# ZShell demo read without -n is the slip that the shell marker reveals.
WARNINGS = {
    "zsdemo-as-usgard": b"tolvane: warning: the shell marker $FD says ZShell, but -n was not given: the end of the "
                        b"program is read as a relocation table\n",
}


def main():
    a = arguments(update=True)
    tool, root = a.tolvane, a.root
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for name, args, image in CASES:
            status, out, err = run(tool, root, [image] + args)
            want = expected_listing(root, name, out, a.update)
            problems = []
            if status != 0:
                problems.append(f"exit status {status}")
            if err != WARNINGS.get(name, b""):
                problems.append(f"standard error: {err!r}, want {WARNINGS.get(name, b'')!r}")
            if out != want:
                got_lines, want_lines = out.split(b"\n"), want.split(b"\n")
                for i, (g, w) in enumerate(zip(got_lines, want_lines)):
                    if g != w:
                        problems.append(f"line {i + 1}: got {g!r}, want {w!r}")
                        break
                else:
                    problems.append(f"length differs: {len(out)} bytes, want {len(want)}")
            # The same listing written to a named output file.
            outfile = os.path.join(work, name + ".out")
            status2, out2, _ = run(tool, root, [image, outfile] + args)
            if status2 != 0 or out2 != b"" or open(outfile, "rb").read() != out:
                problems.append("listing written to an output file differs from standard output")
            if problems:
                failed += 1
                print(f"FAIL {name}: " + "; ".join(problems))
            else:
                passed += 1
    return summary(passed, failed)


if __name__ == "__main__":
    sys.exit(main())
