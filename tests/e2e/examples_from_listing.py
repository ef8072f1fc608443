#!/usr/bin/env python3
"""Each shipped example's --infer final listing is its whole program: it
reassembles to the program part, its "&" marks rebuild the whole relocation
table, and tools/rebuild85s.py makes the shipped .85s from it byte for byte:
with the builder's options (no "not relocated" warning), and with --like
the shipped .85s alone (no warning at all).

    examples_from_listing.py --tolvane BIN --root REPO

The builder options in each source's build command (--zshell, --no-checksum,
--name) are given to rebuild85s.py as well; the listing is written as it
is and under -l -a.
"""
import glob
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from tolvanekit.build import source_build_args  # noqa: E402
from common import T, arguments, roundtrip, run, summary  # noqa: E402

VARIANTS = [[], ["-l", "-a"]]


def main():
    a = arguments()
    root, tool = a.root, a.tolvane
    header = os.path.join(root, "data", "USGARD.H")
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for source in sorted(glob.glob(os.path.join(root, "examples", "*.asm"))):
            name = os.path.basename(source)[:-4]
            image = os.path.join(root, "examples", name + ".85s")
            build = source_build_args(source) or []
            zshell = "--zshell" in build
            rebuild_opts = [o for o in ("--zshell", "--no-checksum") if o in build]
            if "--name" in build:
                rebuild_opts += ["--name", build[build.index("--name") + 1]]
            for variant in VARIANTS:
                what = " ".join([name] + variant)
                listing = os.path.join(work, name + ".asm")
                rebuilt = os.path.join(work, name + ".85s")
                status, _, err = run(tool, root, [image, listing, "-f", "--infer"] + T + (["-n"] if zshell else []) + variant)
                check = roundtrip(root, listing, image, zshell=zshell, whole_table=True)
                make = subprocess.run([sys.executable, os.path.join(root, "tools", "rebuild85s.py"), listing, rebuilt,
                                       "--header", header] + rebuild_opts, capture_output=True, text=True)
                problems = []
                if status or err:
                    problems.append("tool status %d %s" % (status, err.decode().strip()))
                if check.returncode:
                    problems.append(check.stdout.strip() + check.stderr.strip())
                if make.returncode or "not relocated" in make.stderr:
                    problems.append(make.stderr.strip())
                else:
                    with open(rebuilt, "rb") as f, open(image, "rb") as g:
                        if f.read() != g.read():
                            problems.append("the rebuilt file differs from %s" % os.path.basename(image))
                like = os.path.join(work, name + "_like.85s")
                make_like = subprocess.run([sys.executable, os.path.join(root, "tools", "rebuild85s.py"), listing, like,
                                            "--header", header, "--like", image], capture_output=True, text=True)
                if make_like.returncode or make_like.stderr:
                    problems.append("--like: " + make_like.stderr.strip())
                else:
                    with open(like, "rb") as f, open(image, "rb") as g:
                        if f.read() != g.read():
                            problems.append("the file rebuilt --like it differs from %s" % os.path.basename(image))
                if problems:
                    failed += 1
                    print("FAIL %s:\n  %s" % (what, "\n  ".join(problems).replace("\n", "\n  ")))
                else:
                    passed += 1
    return summary(passed, failed)


if __name__ == "__main__":
    sys.exit(main())
