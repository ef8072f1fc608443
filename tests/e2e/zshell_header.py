#!/usr/bin/env python3
"""The shipped ZShell header on ZShell programs: a program in the style of
real ones (tests/e2e/zshell/keys.asm, built here with tools/build85s.py)
gets the names of the ROM routines it calls, of the RAM it uses and of the
shell's forms; its final listings, with and without --infer, reassemble with
that header to the program's bytes, and so do the shipped ZShell examples'.

    zshell_header.py --tolvane BIN --root REPO [--update]

--update rewrites the expected listing from the current output (review the
diff before committing it).
"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import arguments, run, summary  # noqa: E402

HEADER = "data/ZSHELL.H"
T = ["-tdata/TASM80.TAB", "-h" + HEADER]
HERE = os.path.join("tests", "e2e", "zshell")
EXPECTED = os.path.join(HERE, "keys-infer-final.asm")
# Lines the infer listing must hold: each a ROM routine, a RAM area or a
# shell form of the source, by name.
NAMED = [
    "\tCALL\tGET_KEY\n", "\tCALL\tCP_HL_DE\n", "\tCALL\tUNPACK_HL\n", "\tCALL\tLD_HL_MHL\n",
    "\tLD\tHL,GRAPH_MEM\n", "\tLD\tDE,GRAPH_MEM+1\n", "\tLD\tDE,VIDEO_MEM\n", "\tLD\tHL,(PROGRAM_ADDR)\n",
    "\tLD\t(CURSOR_ROW),A\n", "\tLD\t(CURSOR_COL),A\n", "\tLD\t(TEXT_MEM2),HL\n", "\tLD\tHL,TEXT_MEM2\n",
    "\tLD\t(TEXT_MEM+20),A\n", "\tLD\tA,(CONTRAST)\n", "\tLD\tA,(KEY_1)\n",
    "\tROM_CALL(CLEARLCD)\n", "\tROM_CALL(D_HL_DECI)\n", "\tCALL_(PROC_1)\n", "\tJUMP_NZ(MAIN_loop_0)\n",
]


def main():
    a = arguments(update=True)
    tool, root = a.tolvane, a.root
    passed = failed = 0

    def verdict(ok, what, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAIL %s%s" % (what, ": " + detail if detail else ""))

    with tempfile.TemporaryDirectory() as work:
        keys = os.path.join(work, "keys.85s")
        subprocess.run([sys.executable, os.path.join(root, "tools", "build85s.py"), "--zshell",
                        os.path.join(root, HERE, "keys.asm"), keys], check=True)
        for name, image, options in (
            ("keys, --infer", keys, ["-n", "-f", "--infer"]),
            ("keys", keys, ["-n", "-f"]),
            ("keys, lower case", keys, ["-n", "-f", "-l", "--infer"]),
            ("zsdemo", os.path.join(root, "examples", "zsdemo.85s"), ["-n", "-f", "--infer"]),
            ("zsdraw", os.path.join(root, "examples", "zsdraw.85s"), ["-n", "-f", "--infer"]),
        ):
            listing = os.path.join(work, "listing.asm")
            status, out, err = run(tool, root, [image, listing] + T + options)
            verdict(status == 0 and not err, name + ": tool", "status %d, %r" % (status, err))
            check = subprocess.run([sys.executable, os.path.join(root, "tools", "roundtrip.py"), listing, image,
                                    "--zshell", "--header", os.path.join(root, HEADER)],
                                   capture_output=True, text=True)
            verdict(check.returncode == 0, name + ": round trip with " + HEADER,
                    (check.stdout + check.stderr).strip())
            if name == "keys, --infer":
                with open(listing, "rb") as f:
                    text = f.read()
                if a.update:
                    with open(os.path.join(root, EXPECTED), "wb") as f:
                        f.write(text)
                with open(os.path.join(root, EXPECTED), "rb") as f:
                    verdict(text == f.read(), name + ": the listing of " + EXPECTED)
                missing = [line.strip() for line in NAMED if line.encode() not in text]
                verdict(not missing, name + ": names", "missing " + ", ".join(missing))
    return summary(passed, failed)


if __name__ == "__main__":
    sys.exit(main())
