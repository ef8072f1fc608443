#!/usr/bin/env python3
"""With --infer the listing ends where the program does.

    program_end.py --tolvane BIN --root REPO

A program whose last instruction would run past its last byte (CALL M,nn
cut after its first operand byte): in a ZShell program into the shell's
checksum byte, in an Usgard one into the relocation trailer. With --infer
the final listing writes the cut instruction's bytes as data, and in the
ZShell case shows the checksum byte in a comment; tolvane-rebuild --like
then gives the original file byte for byte and tools/roundtrip.py says OK.
Without --infer the listing writes the instruction whole, as it always did,
and tools/roundtrip.py does not say OK over it.
"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # no cache files in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from common import arguments, summary  # noqa: E402
from tolvanekit import container  # noqa: E402

# name, program part, shell options, ZShell, lines the --infer listing holds
CASES = [
    ("zshell", b"Z\x00\x3e\x07\xfc\x00", ["-n"], True,
     ["\tLD\tA,7\n\n.DB\t252,0\n; .DB %d is the shell's checksum byte behind the program, which the rebuild writes\n"]),
    ("usgard", b"U\x00\x3e\x07\xfc\x00", [], False, ["\tLD\tA,7\n\n.DB\t252,0\n\n.END\n"]),
]


def main():
    a = arguments()
    table = os.path.join(a.root, "data", "TASM80.TAB")
    header = os.path.join(a.root, "data", "USGARD.H")
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        for name, program, mode, zshell, lines in CASES:
            problems = []
            image = os.path.join(work, name + ".85s")
            data = container.program_image(program, None if zshell else [], zshell=zshell, name=name.upper()[:8])
            with open(image, "wb") as f:
                f.write(data)
            if zshell:
                lines = [x % data[-3] for x in lines]
            for infer in (["--infer"], []):
                listing = os.path.join(work, name + ("-infer" if infer else "") + ".asm")
                r = subprocess.run([a.tolvane, image, listing, "-t" + table, "-h" + header, "-f"] + mode + infer,
                                   capture_output=True)
                if r.returncode:
                    problems.append("tolvane %s: status %d %r" % (infer, r.returncode, r.stderr))
                    continue
                text = open(listing, encoding="latin-1").read()
                check = subprocess.run([sys.executable, os.path.join(a.root, "tools", "roundtrip.py"), listing, image,
                                        "--header", header], capture_output=True, text=True)
                if not infer:
                    if "\tCALL\tM," not in text:
                        problems.append("the default listing no longer writes the instruction whole:\n" + text)
                    if check.returncode != 1 or "OK" in check.stdout:
                        problems.append("roundtrip over the overrun: status %d %s" % (check.returncode, check.stdout))
                    continue
                missing = [x for x in lines if x not in text]
                if missing:
                    problems.append("the --infer listing lacks %r:\n%s" % (missing, text))
                if check.returncode != 0:
                    problems.append("roundtrip of the --infer listing: %s" % check.stdout)
                rebuilt = os.path.join(work, name + "-rebuilt.85s")
                r = subprocess.run([sys.executable, os.path.join(a.root, "tools", "rebuild85s.py"), listing, rebuilt,
                                    "--like", image, "--header", header], capture_output=True, text=True)
                if r.returncode != 0 or open(rebuilt, "rb").read() != data:
                    problems.append("the rebuild --like is not the original (status %d) %s"
                                    % (r.returncode, r.stderr))
            if problems:
                failed += 1
                print("FAIL %s\n  %s" % (name, "\n  ".join(problems)))
            else:
                passed += 1
                print("ok %s" % name)
    return summary(passed, failed)


if __name__ == "__main__":
    sys.exit(main())
