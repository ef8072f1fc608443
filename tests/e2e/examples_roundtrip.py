#!/usr/bin/env python3
"""Each shipped example's final listing reassembles to its exact program bytes,
and its "&" marks are exactly its relocated code operands.

    examples_roundtrip.py --tolvane BIN --root REPO
"""
import argparse
import os
import subprocess
import sys
import tempfile

T = ["-tdata/TASM80.TAB", "-hdata/USGARD.H"]
HANDLERS = ["-c009A", "-c00A2", "-c00AA"]
CASES = [
    ("demo", "examples/demo.85s", HANDLERS, []),
    ("demo-lower", "examples/demo.85s", HANDLERS + ["-l", "-a"], []),
    ("demo-undeclared", "examples/demo.85s", [], []),
    ("demo-origin", "examples/demo.85s", ["-o0000/0000", "-o2000/0069"], ["0000/0000", "2000/0069"]),
    ("zsdemo", "examples/zsdemo.85s", ["-n"], []),
    ("zsdemo-lower", "examples/zsdemo.85s", ["-n", "-l"], []),
    ("tiny", "examples/tiny.85s", [], []),
    ("menu", "examples/menu.85s", [], []),
    ("zsdraw", "examples/zsdraw.85s", ["-n"], []),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvane", required=True)
    ap.add_argument("--root", required=True)
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for name, image, options, maps in CASES:
            listing = os.path.join(work, name + ".asm")
            run = subprocess.run([os.path.abspath(a.tolvane), image, listing, "-f"] + T + options,
                                 cwd=root, capture_output=True)
            check = [sys.executable, os.path.join(root, "tools", "roundtrip.py"), listing,
                     os.path.join(root, image), "--header", os.path.join(root, "data", "USGARD.H")]
            if "-n" in options:
                check.append("--zshell")
            for m in maps:
                check += ["--map", m]
            result = subprocess.run(check, capture_output=True, text=True)
            if run.returncode == 0 and result.returncode == 0:
                passed += 1
            else:
                failed += 1
                print(f"FAIL {name}: tool status {run.returncode}; {result.stdout.strip()} {result.stderr.strip()}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
