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

With --training DIR (or --training alone: $TOLVANE_TRAINING, none when it is
unset) the programs are instead the real programs of the
training set under DIR (the layout tools/measure.py --training reads), with
the ground truth of their TASM sources (tools/tolvanekit/training.py) and
the image it measures. A released file whose source the translator does not
take is still run: its row gives the code bytes of the --trace listing that
the runs executed (marked *) and what --trace adds to the listing, without
a ground truth to judge them ("-").
Nothing of these programs is kept in this repository.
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
from tolvanekit import build, measure, training  # noqa: E402


def executed(trace_text):
    out = set()
    for ln in trace_text.splitlines():
        parts = ln.split()
        if len(parts) == 3 and parts[0] == "bytes" and ("x" in parts[2] or "o" in parts[2]):
            lo, _, hi = parts[1].partition("-")
            out.update(range(int(lo, 16), int(hi or lo, 16) + 1))
    return out


def examples(sources, root, tool, work):
    """(name, image, shell, truth, shown) of each z80asm source: shown(options) gives (program, code, labelled)
    of its final listing with --infer and those options, or an error text."""
    header = Path(root) / "data" / "USGARD.H"
    for source in sources:
        args = build.source_build_args(source) or []
        zshell = "--zshell" in args
        image = source[:-4] + ".85s"
        name = os.path.basename(image)
        if not os.path.exists(image):
            image = str(work / name)
            Path(image).write_bytes(build.build(source, zshell=zshell, checksum="--no-checksum" not in args)[0])
        mode = ["-n"] if zshell else []
        yield (name, image, "zshell" if zshell else "usgard", measure.ground_truth(source, work),
               lambda options, image=image, mode=mode: measure.shown(tool, root, image, mode + ["--infer"] + options,
                                                                       header, work))


def training_programs(folder, root, tool, work, notes):
    """The same of each program of the training set under `folder`; truth is None for a released file whose
    source is not measured."""
    if not folder:
        return
    for repo, source, released, shell in training.PROGRAMS:
        path = Path(folder) / repo / source
        if not path.exists():
            continue
        name = "%s/%s" % (repo.split("+", 1)[-1], source)
        truth, image = None, None
        try:
            blob, _, entries, code, pointers = training.program_of(path.read_text(encoding="latin-1"), path, root,
                                                                   shell, work)
            image, note = training.image_of(path.parent, source, released, shell, blob, entries, work)
            truth = measure.Truth(blob, code, pointers)
            if note:
                notes.append("%s: %s" % (name, note))
        except training.NotMeasured as e:
            if not released or not (path.parent / released).exists():
                notes.append("%s: not measured: %s" % (name, str(e).splitlines()[0][:300]))
                continue
            image = path.parent / released
            name = "%s/%s" % (repo.split("+", 1)[-1], released)
            notes.append("%s: its source is not measured (%s): no ground truth" % (name, str(e).splitlines()[0][:200]))

        def shown(options, image=image, shell=shell):
            try:
                _, blob, _, _, code, labelled = training.listing_shown(tool, root, image, shell, work, options)
            except training.NotMeasured as e:
                return str(e)
            return blob, code, labelled
        yield name, str(image), shell, truth, shown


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
    ap.add_argument("--training", metavar="DIR", nargs="?", const=os.environ.get("TOLVANE_TRAINING", ""),
                    help="the real programs of the training set under DIR instead (default: $TOLVANE_TRAINING; "
                    "without either, none)")
    ap.add_argument("sources", nargs="*", help="z80asm sources of the programs")
    a = ap.parse_args(argv)
    root = os.path.abspath(a.root)
    tool, runner = os.path.abspath(a.tolvane), os.path.abspath(a.run)
    sources = [os.path.abspath(s) for s in a.sources] or sorted(glob.glob(os.path.join(root, "examples", "*.asm")))
    rows, problems, notes = [], [], []
    work = Path(tempfile.mkdtemp(prefix="measure-runs-"))
    try:
        if a.training == "":
            notes.append("no training set: give its folder or set TOLVANE_TRAINING")
        programs = (training_programs(a.training, root, tool, work, notes) if a.training is not None else
                    examples(sources, root, tool, work))
        for name, image, shell, truth, shown in programs:
            trace = work / (os.path.basename(image) + ".trace")
            if trace.exists():
                trace.unlink()
            for k in range(1, a.runs + 1):
                subprocess.run([runner, image, "--" + shell, "--keys=random:%d" % k, "--steps=%d" % a.steps,
                                "--quiet", "--skip-unknown", "--trace=%s" % trace], capture_output=True, timeout=600)
            if not trace.exists():
                problems.append("%s: no run wrote a trace" % name)
                continue
            ran = executed(trace.read_text())
            alone = shown([])
            traced = shown(["--trace=%s" % trace])
            if isinstance(alone, str) or isinstance(traced, str):
                problems.append("%s: %s" % (name, alone if isinstance(alone, str) else traced))
                continue
            _, code0, labels0 = alone
            _, code1, labels1 = traced
            if truth is None:
                rows.append((name, "%s*" % ratio(len(ran & code1), len(code1)), "-", "+%d" % len(code1 - code0),
                             "+%d" % len(labels1 - labels0), "-"))
                continue
            data = set(range(len(truth.program))) - truth.code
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
    for n in notes:
        print("note: " + n)
    for p in problems:
        print("FAIL " + p)
    return 1 if problems and a.check else 0


if __name__ == "__main__":
    sys.exit(main())
