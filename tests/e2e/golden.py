#!/usr/bin/env python3
"""Runs the built tool on the shipped examples and compares every byte of each
listing and the exit status with the expected files, and standard error with
the warnings expected (none but for the one slip shown).

    golden.py --tolvane BIN --root REPO [--update]

--update rewrites the expected files from the current output (review the diff
before committing it).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

T = ["-tdata/TASM80.TAB", "-hdata/USGARD.H"]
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
]


# Standard error of each case: empty, except where the tool warns. The
# ZShell demo read without -n is the slip that the shell marker reveals.
WARNINGS = {
    "zsdemo-as-usgard": b"tolvane: warning: the shell marker $FD says ZShell, but -n was not given: the end of the "
                        b"program is read as a relocation table\n",
}


def run_case(tool, root, args, image, workdir):
    proc = subprocess.run([tool, image] + args, cwd=root, capture_output=True, timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvane", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--update", action="store_true")
    a = ap.parse_args()
    tool = os.path.abspath(a.tolvane)
    root = os.path.abspath(a.root)
    expected_dir = os.path.join(root, "tests", "e2e", "expected")
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for name, args, image in CASES:
            status, out, err = run_case(tool, root, args, image, work)
            path = os.path.join(expected_dir, name + ".asm")
            if a.update:
                with open(path, "wb") as f:
                    f.write(out)
            with open(path, "rb") as f:
                want = f.read()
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
            status2, out2, _ = run_case(tool, root, [outfile] + args, image, work)
            if status2 != 0 or out2 != b"" or open(outfile, "rb").read() != out:
                problems.append("listing written to an output file differs from standard output")
            if problems:
                failed += 1
                print(f"FAIL {name}: " + "; ".join(problems))
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
