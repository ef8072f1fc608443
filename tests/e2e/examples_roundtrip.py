#!/usr/bin/env python3
"""Each shipped example's final listing reassembles to its exact program bytes,
and its "&" marks are exactly its relocated code operands.

    examples_roundtrip.py --tolvane BIN --root REPO
"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import T, arguments, roundtrip, run, summary  # noqa: E402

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
    ("zslevel", "examples/zslevel.85s", ["-n"], []),
    ("usgame", "examples/usgame.85s", [], []),
]


def main():
    a = arguments()
    root = a.root
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for name, image, options, maps in CASES:
            listing = os.path.join(work, name + ".asm")
            status, _, _ = run(a.tolvane, root, [image, listing, "-f"] + T + options)
            result = roundtrip(root, listing, image, zshell="-n" in options, maps=maps)
            if status == 0 and result.returncode == 0:
                passed += 1
            else:
                failed += 1
                print(f"FAIL {name}: tool status {status}; {result.stdout.strip()} {result.stderr.strip()}")
    return summary(passed, failed)


if __name__ == "__main__":
    sys.exit(main())
