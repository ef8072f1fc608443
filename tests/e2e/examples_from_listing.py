#!/usr/bin/env python3
"""Each shipped example's --infer final listing is its whole program: it
reassembles to the program part, its "&" marks rebuild the whole relocation
table, and tools/rebuild85s.py makes the shipped .85s from it byte for byte.

    examples_from_listing.py --tolvane BIN --root REPO

The builder options in each source's build command (--zshell, --no-checksum,
--name) are given to rebuild85s.py as well; the listing is written as it
is and under -l -a.
"""
import argparse
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

T = ["-tdata/TASM80.TAB", "-hdata/USGARD.H"]
VARIANTS = [[], ["-l", "-a"]]


def build_options(source):
    with open(source) as f:
        for line in f:
            m = re.match(r";\s+python3 tools/build85s\.py (.*)$", line)
            if m:
                return shlex.split(m.group(1))
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvane", required=True)
    ap.add_argument("--root", required=True)
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    tool = os.path.abspath(a.tolvane)
    header = os.path.join(root, "data", "USGARD.H")
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for source in sorted(glob.glob(os.path.join(root, "examples", "*.asm"))):
            name = os.path.basename(source)[:-4]
            image = os.path.join(root, "examples", name + ".85s")
            build = build_options(source) or []
            zshell = "--zshell" in build
            rebuild_opts = [o for o in ("--zshell", "--no-checksum") if o in build]
            if "--name" in build:
                rebuild_opts += ["--name", build[build.index("--name") + 1]]
            for variant in VARIANTS:
                what = " ".join([name] + variant)
                listing = os.path.join(work, name + ".asm")
                rebuilt = os.path.join(work, name + ".85s")
                run = subprocess.run([tool, image, listing, "-f", "--infer"] + T + (["-n"] if zshell else []) + variant,
                                     cwd=root, capture_output=True, text=True)
                check = subprocess.run([sys.executable, os.path.join(root, "tools", "roundtrip.py"), listing, image,
                                        "--header", header, "--whole-table"] + (["--zshell"] if zshell else []),
                                       capture_output=True, text=True)
                make = subprocess.run([sys.executable, os.path.join(root, "tools", "rebuild85s.py"), listing, rebuilt,
                                       "--header", header] + rebuild_opts, capture_output=True, text=True)
                problems = []
                if run.returncode or run.stderr:
                    problems.append("tool status %d %s" % (run.returncode, run.stderr.strip()))
                if check.returncode:
                    problems.append(check.stdout.strip() + check.stderr.strip())
                if make.returncode:
                    problems.append(make.stderr.strip())
                else:
                    with open(rebuilt, "rb") as f, open(image, "rb") as g:
                        if f.read() != g.read():
                            problems.append("the rebuilt file differs from %s" % os.path.basename(image))
                if problems:
                    failed += 1
                    print("FAIL %s:\n  %s" % (what, "\n  ".join(problems).replace("\n", "\n  ")))
                else:
                    passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
