#!/usr/bin/env python3
"""The control file options on the built tool and the shipped examples.

    control.py --tolvane BIN --root REPO [--update]

- Every listing of golden.py, written again with --write-ctl=, stays byte for
  byte what it was; read back with --ctl= in place of the -o/-c/-d options it
  gives the same listing again. The same with --infer, whose data words the
  control file keeps as words shapes.
- The demo's control file (examples/demo.ctl: three routines renamed, one
  commented, the jump table declared as words) gives the expected final
  listing, which reassembles to the program's bytes with its relocations
  (tools/roundtrip.py), and with --xref the expected default listing.
- A control file given with --ctl (shapes of every kind, origins, two
  labels at one address), written again with --write-ctl= and read back,
  gives the same listing, in both formats, with and without --infer.
- The word directives in both shells: on the demo (Usgard, --infer) and on
  the ZShell drawing example (-n --infer) an equ names a RAM variable, a
  number line writes a pointer as a number and an offset line a number as a
  label; the listings hold them and reassemble to the program's bytes (the
  Usgard one with its whole relocation table).
- `--ctl FILE` and `--write-ctl FILE` are refused with status 3 and FILE is
  left as it was.

--update rewrites the expected listings of the demo's control file.
"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import T, arguments, expected_listing, roundtrip, run  # noqa: E402
from golden import CASES  # noqa: E402

DECLARATIONS = ('-o', '-c', '-d')

# Control files given with --ctl, whose run writes a control file that must
# give the same listing again, in both formats, with and without --infer:
# name, image, mode, control text.
GIVEN = [
    # Shapes of every kind (words that --infer finds as well, bytes over
    # printable bytes, text), a note and a comment among them.
    ("demo-shapes", "examples/demo.85s", [],
     "code 009A\ncode 00A2\ncode 00AA\nwords 00BA 3\nbytes 00C0 3\nnote 00C1 three\ncomment 00C3 squares\n"
     "text 00C7 12\nbytes 00D4 4\n"),
    # Code declared at 0071, then an origin that gives its offset the address
    # 0069: two labels at one address, of which the lower offset is named.
    ("demo-two-labels-one-address", "examples/demo.85s", [], "code 0071\norigin 0069/0071\n"),
    ("zsdemo-shapes", "examples/zsdemo.85s", ["-n"],
     "text 0002 4\nbytes 005B 2\nwords 0060 1\norigin 4000/0062\n"),
]

# Control files written onto themselves (--ctl=F --write-ctl=F), which must
# read back and give the same listing, in both formats, with and without
# --infer: a shape that begins inside a data word that --infer finds, and a
# file that starts with a UTF-8 byte-order mark.
IN_PLACE = [
    ("demo-text-inside-inferred-word", "examples/demo.85s", [], "text 00BB 2\n"),
    ("demo-words-inside-inferred-word", "examples/demo.85s", [], "words 00BB 1\n"),
    ("demo-byte-order-mark", "examples/demo.85s", [], "\ufeffname 009A first\ncode 009A\n"),
]

# Shapes that write a relocated word as bytes, so that the --infer listing
# cannot mark it with &: image, control file, the warnings of an --infer run
# (a run without --infer, whose listing marks no data word, gives none).
RELOCATED_UNDER_SHAPES = [
    ("examples/demo.85s", "text 0033 7\ntext 004C 1\n",
     "tolvane: warning: {f}:1: the relocated word at 0037 lies under the text shape at 0033, which writes it"
     " without &: a rebuild would not relocate it\n"
     "tolvane: warning: {f}:2: the relocated word at 004C lies under the text shape at 004C, which writes it"
     " without &: a rebuild would not relocate it\n"),
    ("examples/menu.85s", "words 0015 7\n",
     "tolvane: warning: {f}:1: the relocated word at 0018 lies under the words shape at 0015, which writes it"
     " without &: a rebuild would not relocate it\n"),
    ("examples/demo.85s", "words 0037 1\n", ""),
]

# name, arguments after the image
# The word directives on one example of each shell: image, options, control
# file, lines the final listing must hold, and whether it is a ZShell image.
WORD_CASES = [
    ("examples/demo.85s", ["-f", "--infer"],
     "equ    800C row       # the text cursor\nnumber 0017            # LD HL,&DATA_3\noffset 0011\n",
     ["\nrow .EQU $800C\n", "\tLD\tHL,DATA_0\t; offset\n\tLD\t(row),HL\n\tLD\tHL,&$00C7\n", "\nDATA_0:\n.DB\t\"Tolvane"],
     False),
    ("examples/zsdraw.85s", ["-n", "-f", "--infer"],
     "equ    800C row\nnumber 001C\noffset 0013\n",
     ["\nrow .EQU $800C\n", "\tLD\tHL,DATA_0\n\tLD\t(row),HL\n", "\tLD\tDE,$0068\n"],
     True),
]

DEMO_CASES = [
    ("demo-ctl-final", T + ["-f", "--ctl=examples/demo.ctl"]),
    ("demo-ctl-xref", T + ["--ctl=examples/demo.ctl", "--xref"]),
]


def main():
    a = arguments(update=True)
    tool, root = a.tolvane, a.root
    expected_dir = os.path.join(root, "tests", "e2e", "expected")
    failures = []

    def fail(msg):
        failures.append(msg)
        print("FAIL " + msg)

    with tempfile.TemporaryDirectory() as work:
        ctl = os.path.join(work, "run.ctl")
        for name, args, image in CASES:
            with open(os.path.join(expected_dir, name + ".asm"), "rb") as f:
                expected = f.read()
            # The warnings of a plain run (a doubtful container) stay the same.
            _, _, warnings = run(tool, root, [image] + args)
            status, out, err = run(tool, root, [image] + args + ["--write-ctl=" + ctl])
            if status != 0 or out != expected or err != warnings:
                fail("%s: with --write-ctl the listing changed (status %d) %s" % (name, status, err.decode()))
                continue
            kept = [x for x in args if x[:2].lower() not in DECLARATIONS]
            status, out, err = run(tool, root, [image] + kept + ["--ctl=" + ctl])
            if status != 0 or out != expected or err != warnings:
                fail("%s: read back with --ctl the listing differs (status %d) %s" % (name, status, err.decode()))
                continue
            print("ok %s" % name)

            # With --infer: the listing of the option, the control file of
            # that run and the same listing when it is read back.
            status, inferred, err = run(tool, root, [image] + args + ["--infer"])
            status2, out, err2 = run(tool, root, [image] + args + ["--infer", "--write-ctl=" + ctl])
            status3, back, err3 = run(tool, root, [image] + kept + ["--infer", "--ctl=" + ctl])
            if status or status2 or status3 or out != inferred or back != inferred or err2 != err or err3 != err:
                fail("%s --infer: the control file of the run does not give the same listing (%d %d %d) %s%s"
                     % (name, status, status2, status3, err2.decode(), err3.decode()))
                continue
            print("ok %s --infer" % name)

        given = os.path.join(work, "given.ctl")
        for name, image, mode, text in GIVEN:
            with open(given, "w") as f:
                f.write(text)
            for options in ([], ["-f"], ["--infer"], ["-f", "--infer"]):
                args = [image] + T + mode + options
                status, first, err = run(tool, root, args + ["--ctl=" + given, "--write-ctl=" + ctl])
                status2, again, err2 = run(tool, root, args + ["--ctl=" + ctl])
                label = " ".join([name] + options)
                if status or status2 or again != first:
                    fail("%s: the control file written after --ctl does not give the same listing (%d %d) %s%s"
                         % (label, status, status2, err.decode(), err2.decode()))
                else:
                    print("ok %s" % label)

        for name, image, mode, text in IN_PLACE:
            for options in ([], ["-f"], ["--infer"], ["-f", "--infer"]):
                with open(given, "w", encoding="utf-8") as f:
                    f.write(text)
                args = [image] + T + mode + options
                status, first, err = run(tool, root, args + ["--ctl=" + given, "--write-ctl=" + given])
                status2, again, err2 = run(tool, root, args + ["--ctl=" + given])
                label = " ".join([name] + options)
                # (Warnings of relocated words under a shape, the same in both runs, aside.)
                others = [ln for ln in err.splitlines() if b"lies under the text shape" not in ln]
                if status or status2 or again != first or others or err2 != err:
                    fail("%s: the control file written onto itself does not give the same listing (%d %d) %s%s"
                         % (label, status, status2, err.decode(), err2.decode()))
                else:
                    print("ok %s" % label)

        for image, text, want in RELOCATED_UNDER_SHAPES:
            with open(given, "w") as f:
                f.write(text)
            for options, expected in ((["-f", "--infer"], want.format(f=given)), (["-f"], "")):
                status, _, err = run(tool, root, [image, "/dev/null", "--ctl=" + given] + options + T)
                label = "%s %s %s" % (image, text.strip().replace("\n", "; "), " ".join(options))
                if status != 0 or err.decode() != expected:
                    fail("relocated words under shapes, %s: status %d, warnings\n%s" % (label, status, err.decode()))
                else:
                    print("ok relocated words under shapes, %s" % label)

        # A text shape that ends inside a relocated word: the final listing
        # with --infer reassembles to the program's bytes.
        with open(given, "w") as f:
            f.write("text 0017 2\n")
        listing = os.path.join(work, "cut.asm")
        status, _, err = run(tool, root, ["examples/demo.85s", listing, "-f", "--infer", "--ctl=" + given] + T)
        rt = roundtrip(root, listing, "examples/demo.85s")
        if status != 0 or rt.returncode != 0:
            fail("a text shape ending inside a relocated word does not reassemble: %s%s" % (err.decode(), rt.stdout))
        else:
            print("ok text shape ending inside a relocated word reassembles")

        # A control file that would grow past what --ctl reads is not written:
        # one of 16 MiB, written onto itself, gains the modes line.
        big = os.path.join(work, "big.ctl")
        line = "# " + "x" * 1021 + "\n"
        with open(big, "w") as f:
            f.write(line * (16 * 1024))
        with open(big, "rb") as f:
            before = f.read()
        status, _, err = run(tool, root, ["examples/demo.85s", "/dev/null", "--ctl=" + big, "--write-ctl=" + big] + T)
        with open(big, "rb") as f:
            kept = f.read() == before
        if status != 7 or b"would be longer than 16 MiB" not in err or not kept:
            fail("a control file grown past 16 MiB: status %d, file %s, %s"
                 % (status, "kept" if kept else "changed", err.decode()))
        else:
            print("ok a control file grown past 16 MiB is not written")

        for name, args in DEMO_CASES:
            status, out, err = run(tool, root, ["examples/demo.85s"] + args)
            expected = expected_listing(root, name, out, a.update)
            if status != 0 or err or out != expected:
                fail("%s: status %d, %s, listing %s" % (name, status, err.decode(),
                                                        "same" if out == expected else "differs"))
                continue
            print("ok %s" % name)

        listing = os.path.join(work, "demo.asm")
        status, _, err = run(tool, root, ["examples/demo.85s", listing, "-f", "--ctl=examples/demo.ctl"] + T)
        rt = roundtrip(root, listing, "examples/demo.85s")
        if status != 0 or rt.returncode != 0:
            fail("demo with its control file does not reassemble: %s%s" % (err.decode(), rt.stdout))
        else:
            print("ok demo-ctl reassembles")

        for image, args, text, lines, zshell in WORD_CASES:
            words = os.path.join(work, "words.ctl")
            with open(words, "w") as f:
                f.write(text)
            listing = os.path.join(work, "words.asm")
            status, _, err = run(tool, root, [image, listing] + T + args + ["--ctl=" + words])
            with open(listing) as f:
                got = f.read()
            missing = [x for x in lines if x not in got]
            rt = roundtrip(root, listing, image, zshell=zshell, whole_table=not zshell)
            if status != 0 or err or missing or rt.returncode != 0:
                fail("%s with offset, number and equ: status %d, %s, missing %r, %s"
                     % (image, status, err.decode(), missing, rt.stdout + rt.stderr))
            else:
                print("ok %s with offset, number and equ reassembles" % image)

        for option in ("--ctl", "--write-ctl"):
            victim = os.path.join(work, "victim.ctl")
            with open(victim, "w") as f:
                f.write("code 009A\n")
            status, out, err = run(tool, root, ["examples/demo.85s", option, victim] + T)
            with open(victim) as f:
                kept = f.read() == "code 009A\n"
            if status != 3 or out or (option + "=FILE").encode() not in err or not kept:
                fail("%s FILE: status %d, file %s, %s" % (option, status, "kept" if kept else "changed",
                                                          err.decode()))
            else:
                print("ok %s FILE refused" % option)

    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
