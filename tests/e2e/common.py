"""Pieces the end-to-end scripts share: their command line, a run of the
tool in the repository, the expected listings and the reassembly check of
tools/roundtrip.py."""
import argparse
import os
import subprocess
import sys

T = ["-tdata/TASM80.TAB", "-hdata/USGARD.H"]


def arguments(update=False, run=False):
    """--tolvane BIN --root REPO (and --update, --run TOLVANE-RUN), the paths
    made absolute."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvane", required=True)
    ap.add_argument("--root", required=True)
    if update:
        ap.add_argument("--update", action="store_true")
    if run:
        ap.add_argument("--run")
    a = ap.parse_args()
    a.tolvane = os.path.abspath(a.tolvane)
    a.root = os.path.abspath(a.root)
    if run and a.run:
        a.run = os.path.abspath(a.run)
    return a


def run(tool, root, args):
    """(status, standard output, standard error) of the tool run in `root`."""
    p = subprocess.run([tool] + args, cwd=root, capture_output=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def roundtrip(root, listing, image, zshell=False, maps=(), whole_table=False):
    """tools/roundtrip.py on a final listing against its image."""
    check = [sys.executable, os.path.join(root, "tools", "roundtrip.py"), listing, os.path.join(root, image),
             "--header", os.path.join(root, "data", "USGARD.H")]
    if whole_table:
        check.append("--whole-table")
    if zshell:
        check.append("--zshell")
    for m in maps:
        check += ["--map", m]
    return subprocess.run(check, capture_output=True, text=True)


def expected_listing(root, name, out, update):
    """The expected listing `name` of tests/e2e/expected; with `update` it is
    first written from `out`."""
    path = os.path.join(root, "tests", "e2e", "expected", name + ".asm")
    if update:
        with open(path, "wb") as f:
            f.write(out)
    with open(path, "rb") as f:
        return f.read()


def summary(passed, failed):
    """Prints the counts and returns the exit status."""
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1
