#!/usr/bin/env python3
"""--trace on the fixtures of tests/e2e/trace, each a small program built from
its source here with the trace of a run of it beside it: with --run, the
trace must be what tolvane-run writes for that run.

    trace_evidence.py --tolvane BIN --root REPO [--run TOLVANE-RUN] [--update]

- keyed.asm (ZShell): handlers reached only through a table of key bytes and
  handler offsets that a loop searches. --infer alone leaves the handlers
  data; with the trace they are code and the table's words are offsets.
- fixups.asm (Usgard): records copied to RAM, each record's word added to the
  base by a loop; with the trace every such word is written with a label,
  and the CALL whose target the program writes gets its note.
- For both, against the source (tools/tolvanekit/measure.py's ground truth):
  with --trace every code byte is code, no data byte is, and the labelled
  words are exactly the true addresses. The whole listings, in both formats,
  equal the expected ones in tests/e2e/trace/expected.
- --write-ctl with --trace writes the evidence as code and offset lines:
  read back with --ctl= without the trace it gives the same final listing,
  but for the notes of the run's changes.
- Two traces of parts of a run give what the whole trace gives; the same
  trace twice gives it too.
- A data line of a control file against a run stands, with a warning; a
  note of the file on a changed byte comes first.
- A trace of another program, a damaged trace and an output file that is
  the trace are refused with their statuses and messages, and the output
  file is left as it was. --trace without --infer warns and changes nothing.

--update rewrites the expected listings.
"""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import T, arguments, run, summary  # noqa: E402

FIXTURES = [
    # name, ZShell, the keys of its run, the offsets that only the run shows
    # to be code, the words that only the run shows to be offsets, and of
    # those the ones that the analysis does not find once the run's code is
    # traced
    ("keyed", True, "up down enter left exit", [0x42, 0x47, 0x4C],
     [0x1C, 0x43, 0x48, 0x4D, 0x5F, 0x62, 0x65], [0x1C, 0x5F, 0x62, 0x65]),
    ("fixups", False, "", [0x54], [0x6A, 0x6D, 0x70], [0x6A, 0x6D, 0x70]),
]

passed = failed = 0


def digest(image, length):
    """FNV-1a 64 of the first `length` bytes of an image's program part."""
    data = image.read_bytes()
    start = data[55] + 256 * data[56] + 64
    h = 0xcbf29ce484222325
    for b in data[start:start + length]:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def check(ok, what, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL " + what + ("\n     " + detail if detail else ""))


def main():
    a = arguments(update=True, run=True)
    sys.path.insert(0, os.path.join(a.root, "tools"))
    from tolvanekit import build, measure  # noqa: E402
    here = Path(a.root) / "tests" / "e2e" / "trace"
    expected = here / "expected"
    header = Path(a.root) / "data" / "USGARD.H"
    work = Path(tempfile.mkdtemp(prefix="trace-evidence-"))
    try:
        images = {}
        for name, zshell, _, _, _, _ in FIXTURES:
            data, _, _ = build.build(str(here / (name + ".asm")), zshell=zshell)
            images[name] = work / (name + ".85s")
            images[name].write_bytes(data)

        def tool(name, *options):
            mode = ["-n"] if dict((f[0], f[1]) for f in FIXTURES)[name] else []
            return run(a.tolvane, a.root, [str(images[name])] + T + mode + list(options))

        def trace(name):
            return "--trace=" + str(here / (name + ".trace"))

        for name, zshell, keys, code_only, words_only, written in FIXTURES:
            mode = ["-n"] if zshell else []
            # The trace is what tolvane-run writes for a run of the program
            # under its keys (the run's own trace, byte for byte), and
            # --update writes it again.
            if a.run:
                ran = work / (name + ".trace")
                p = subprocess.run([a.run, str(images[name]), "--quiet", "--trace=" + str(ran)] +
                                   (["--keys=" + keys] if keys else []), capture_output=True, timeout=60)
                if a.update and p.returncode == 0:
                    shutil.copy(ran, here / (name + ".trace"))
                check(p.returncode == 0 and ran.read_bytes() == (here / (name + ".trace")).read_bytes(),
                      "%s: the trace is tolvane-run's" % name, p.stderr.decode())
            # Whole listings.
            for fmt, flags in (("final", ["-f"]), ("default", [])):
                status, out, err = tool(name, "--infer", trace(name), *flags)
                path = expected / ("%s-trace-%s.asm" % (name, fmt))
                if a.update:
                    path.parent.mkdir(exist_ok=True)
                    path.write_bytes(out)
                check(status == 0 and err == b"" and out == path.read_bytes(), "%s %s listing with --trace" % (name, fmt),
                      "status %d, %r" % (status, err))
            # Against the source.
            truth = measure.ground_truth(str(here / (name + ".asm")), work)
            alone = measure.shown(a.tolvane, a.root, str(images[name]), mode + ["--infer"], header, work)
            traced = measure.shown(a.tolvane, a.root, str(images[name]), mode + ["--infer", trace(name)], header, work)
            if isinstance(alone, str) or isinstance(traced, str):
                check(False, "%s listings reassemble" % name, str(alone) + " / " + str(traced))
                continue
            data = set(range(len(truth.program))) - truth.code
            _, code_alone, labels_alone = alone
            blob, code, labelled = traced
            check(blob == truth.program, "%s: the --trace listing reassembles to the program" % name)
            check(not code & data, "%s: no data byte is code with --trace" % name, sorted(code & data))
            check(truth.code <= code, "%s: every code byte is code with --trace" % name, sorted(truth.code - code))
            check(labelled == truth.addresses, "%s: the labelled words are exactly the addresses with --trace" % name,
                  "not labelled %s, labelled wrongly %s" % (sorted(truth.addresses - labelled),
                                                           sorted(labelled - truth.addresses)))
            check(not set(code_only) & code_alone and set(code_only) <= code,
                  "%s: only the run shows %s to be code" % (name, ["%04X" % o for o in code_only]))
            check(not set(words_only) & labels_alone and set(words_only) <= labelled,
                  "%s: only the run shows %s to be offsets" % (name, ["%04X" % o for o in words_only]))
            # The evidence as control lines, and read back without the trace.
            ctl = work / (name + ".ctl")
            status, with_trace, _ = tool(name, "--infer", "-f", trace(name), "--write-ctl=" + str(ctl))
            text = ctl.read_text()
            lines = [ln for ln in text.splitlines() if ln.startswith(("code ", "offset "))]
            wanted = ["code    %04X" % o for o in code_only] + ["offset  %04X" % o for o in written]
            check(status == 0 and all(w in lines for w in wanted), "%s: --write-ctl writes the evidence" % name,
                  "\n".join(lines))
            status, again, err = tool(name, "--infer", "-f", "--ctl=" + str(ctl))
            without_notes = b"\n".join(ln.split(b"\t; changed at run time")[0] for ln in with_trace.split(b"\n"))
            check(status == 0 and err == b"" and again == without_notes,
                  "%s: the control file of --trace gives its listing without the trace" % name, err.decode())

        # Two traces of parts of the run, and one trace twice: the second
        # holds the lines of the handlers of DOWN and ENTER (up to the code
        # they share) and of their words in the table, the first the rest.
        whole = (here / "keyed.trace").read_text().splitlines(keepends=True)
        _, _, _, (_, down, enter), table_words, _ = FIXTURES[0]

        def of_handlers(ln):
            kind, at = ln.split()[:2]
            if kind not in ("bytes", "offset"):
                return False
            first = int(at.split("-")[0], 16)
            return down <= first < enter + 3 or (kind == "offset" and first in table_words[-2:])
        (work / "part1.trace").write_text("".join(ln for ln in whole if not of_handlers(ln)))
        (work / "part2.trace").write_text("".join(whole[:4] + [ln for ln in whole if of_handlers(ln)]))
        _, full, _ = tool("keyed", "--infer", "-f", trace("keyed"))
        _, one_part, _ = tool("keyed", "--infer", "-f", "--trace=" + str(work / "part1.trace"))
        _, merged, _ = tool("keyed", "--infer", "-f", "--trace=" + str(work / "part1.trace"),
                            "--trace=" + str(work / "part2.trace"))
        _, twice, _ = tool("keyed", "--infer", "-f", trace("keyed"), trace("keyed"))
        check(one_part != full and merged == full, "two traces of parts of a run merge")
        check(twice == full, "one trace given twice is one trace")

        # A data line against a run, and a note on a changed byte.
        ctl = work / "declared.ctl"
        ctl.write_text("# the handler of UP\ndata %04X\n" % FIXTURES[0][3][0])
        status, out, err = tool("keyed", "--infer", "-f", trace("keyed"), "--ctl=" + str(ctl))
        check(status == 0 and err == ("tolvane: warning: %s:2: %04X is declared data, but a run executed it\n"
                                      % (ctl, FIXTURES[0][3][0])).encode() and b"\tJP\t(HL)\n\nDATA_0:\n.DB\t17\n.DW\tDATA_2\n.DB\t24,8\n\nP1_1:\n" in out,
              "a data line against a run stands, with a warning", err.decode())
        ctl.write_text("note 0048 the routine's address\n")
        status, out, err = tool("fixups", "--infer", "-f", trace("fixups"), "--ctl=" + str(ctl))
        check(status == 0 and b"\tCALL\t$0000\t; the routine's address; changed at run time by MAIN_loop_0+27, MAIN_loop_0+31\n" in out,
              "a note of the control file comes first on a changed byte", err.decode())

        # Refusals, before the output file is touched.
        listing = work / "kept.asm"
        damaged = work / "damaged.trace"
        read_only = next(ln for ln in whole if ln.startswith("bytes ") and ln.endswith(" r\n"))
        damaged.write_text("".join(whole).replace(read_only, read_only[:-1] + "x\n"))
        line = 1 + whole.index(read_only)
        _, ran, ran_digest = next(ln for ln in whole if ln.startswith("program ")).split()
        # fixups.85s read as a ZShell program (the trace's shell): its whole
        # program part, the relocation table with it
        cases = [
            ("a trace of another program", "fixups", [trace("keyed")], 3,
             "tolvane: trace '%s' is of another program: it ran %s bytes with digest %s, this image's program part "
             "has %d bytes with digest %s; nothing written\n" % (here / "keyed.trace", ran, ran_digest, 165,
                                                       digest(images["fixups"], 165))),
            ("a damaged trace", "keyed", ["--trace=" + str(damaged)], 3,
             "tolvane: %s:%d: bytes needs flags, some of x, o, r and w in that order; found 'rx'\n" % (damaged, line)),
            ("a trace that is missing", "keyed", ["--trace=" + str(work / "none.trace")], 3,
             "tolvane: cannot read trace '%s': No such file or directory\n" % (work / "none.trace")),
            ("--trace with its file as a separate argument", "keyed", ["--trace", str(listing)], 3,
             "tolvane: option --trace takes its file behind '=', as in --trace=FILE (a separate argument would be "
             "taken as the output file)\n"),
        ]
        for what, name, options, want, message in cases:
            listing.write_text("kept\n")
            status, out, err = tool(name, str(listing), "--infer", *options)
            check(status == want and err.decode() == message and listing.read_text() == "kept\n", what,
                  "status %d, %r" % (status, err))
        kept = work / "kept.trace"
        shutil.copy(here / "keyed.trace", kept)
        status, _, err = tool("keyed", str(kept), "--infer", "--trace=" + str(kept))
        check(status == 6 and err.decode() == "tolvane: output file %s is the trace %s itself; nothing written\n"
              % (kept, kept) and kept.read_text() == "".join(whole), "an output file that is the trace is refused",
              err.decode())
        status, out, err = tool("keyed", "-f", trace("keyed"))
        _, plain, _ = tool("keyed", "-f")
        check(status == 0 and out == plain and err == b"tolvane: warning: --trace adds to --infer, which this run "
              b"does not have; the traces are not used\n", "--trace without --infer changes nothing", err.decode())
        status, out, err = tool("fixups", "--infer", "-f", "-n", trace("fixups"))
        check(status == 0 and b"is in ZShell mode (-n)" in err, "a trace of an Usgard run in ZShell mode warns",
              err.decode())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return summary(passed, failed)


if __name__ == "__main__":
    sys.exit(main())
