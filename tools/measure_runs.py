#!/usr/bin/env python3
"""What runs add to the listings of programs with a source.

    measure_runs.py --tolvane BIN --run TOLVANE-RUN [--root REPO]
                    [--runs N] [--steps N] [--check] [SOURCE.asm ...]

Each SOURCE.asm is a z80asm source whose program is SOURCE.85s beside it,
or, where there is none, is built as its build command says (the comment
line "python3 tools/build85s.py ..."); without sources, the shipped examples
(examples/*.asm). For
each program, tolvane-run runs it N times (default 8) under random keys
(--keys=random:1 ... random:N) with a budget of --steps instructions (default
2,000,000), merging the traces into one. Then, against the source's ground
truth (tools/tolvanekit/measure.py: code bytes, and the words that hold a
program address):

  run coverage     code bytes the runs executed / code bytes
  run off code     bytes the runs executed that the source says are data
  +code            code bytes shown as code with --infer --trace, not with --infer
  +labels          true addresses written as labels with --infer --trace, not with --infer
  trace precision  data bytes shown as code, and labelled words that are no
                   true address, with --infer --trace (both targets 0)

The listings are the final format, with -n for a ZShell program (its build
command says --zshell). With --check the exit status is 1 when a --trace
listing shows a data byte as code or labels a word that is no address.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True     # keep the package's folder free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from tolvanekit import build, measure  # noqa: E402


def executed(trace_text):
    out = set()
    for ln in trace_text.splitlines():
        parts = ln.split()
        if len(parts) == 3 and parts[0] == "bytes" and ("x" in parts[2] or "o" in parts[2]):
            lo, _, hi = parts[1].partition("-")
            out.update(range(int(lo, 16), int(hi or lo, 16) + 1))
    return out


def ratio(part, whole):
    return "%d/%d %s" % (part, whole, ("%.1f%%" % (100.0 * part / whole)) if whole else "-")


def main(argv=None):
    ap = argparse.ArgumentParser(description="What runs add to the listings of programs with a source.")
    ap.add_argument("--tolvane", required=True)
    ap.add_argument("--run", required=True)
    ap.add_argument("--root", default=str(Path(__file__).resolve().parent.parent))
    ap.add_argument("--runs", type=int, default=8)
    ap.add_argument("--steps", type=int, default=2000000)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("sources", nargs="*", help="z80asm sources of the programs")
    a = ap.parse_args(argv)
    root = os.path.abspath(a.root)
    tool, runner = os.path.abspath(a.tolvane), os.path.abspath(a.run)
    sources = [os.path.abspath(s) for s in a.sources] or sorted(glob.glob(os.path.join(root, "examples", "*.asm")))
    header = Path(root) / "data" / "USGARD.H"
    rows, problems = [], []
    work = Path(tempfile.mkdtemp(prefix="measure-runs-"))
    try:
        for source in sources:
            zshell = "--zshell" in (build.source_build_args(source) or [])
            image = source[:-4] + ".85s"
            name = os.path.basename(image)
            if not os.path.exists(image):
                args = build.source_build_args(source) or []
                image = str(work / name)
                Path(image).write_bytes(build.build(source, zshell=zshell, checksum="--no-checksum" not in args)[0])
            truth = measure.ground_truth(source, work)
            mode = ["-n"] if zshell else []
            trace = work / (name + ".trace")
            if trace.exists():
                trace.unlink()
            for k in range(1, a.runs + 1):
                subprocess.run([runner, image, "--keys=random:%d" % k, "--steps=%d" % a.steps, "--quiet",
                                "--skip-unknown", "--trace=%s" % trace], capture_output=True, timeout=600)
            if not trace.exists():
                problems.append("%s: no run wrote a trace" % name)
                continue
            ran = executed(trace.read_text())
            data = set(range(len(truth.program))) - truth.code
            alone = measure.shown(tool, root, image, mode + ["--infer"], header, work)
            traced = measure.shown(tool, root, image, mode + ["--infer", "--trace=%s" % trace], header, work)
            if isinstance(alone, str) or isinstance(traced, str):
                problems.append("%s: %s" % (name, alone if isinstance(alone, str) else traced))
                continue
            _, code0, labels0 = alone
            _, code1, labels1 = traced
            more_code = len((code1 - code0) & truth.code)
            more_labels = len((labels1 - labels0) & truth.addresses)
            wrong_code = len(code1 & data)
            wrong_labels = len(labels1 - truth.addresses)
            rows.append((name, ratio(len(ran & truth.code), len(truth.code)), str(len(ran & data)),
                         "+%d" % more_code, "+%d" % more_labels, "%d, %d" % (wrong_code, wrong_labels)))
            if wrong_code or wrong_labels:
                problems.append("%s: with --trace %d data bytes shown as code, %d words labelled that are no "
                                "address" % (name, wrong_code, wrong_labels))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    head = ("program", "run coverage", "run off code", "+code", "+labels", "trace precision")
    table = [head] + rows
    widths = [max(len(r[k]) for r in table) for k in range(len(head))]
    for r in table:
        print("  ".join(c.ljust(w) if k == 0 else c.rjust(w) for k, (c, w) in enumerate(zip(r, widths))).rstrip())
    for p in problems:
        print("FAIL " + p)
    return 1 if problems and a.check else 0


if __name__ == "__main__":
    sys.exit(main())
