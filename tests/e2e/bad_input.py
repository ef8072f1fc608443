#!/usr/bin/env python3
"""What a user gets from the tool for bad input and bad output paths.

    bad_input.py --tolvane BIN --table TAB --header HDR [-v]

Every case runs the tool in a fresh temporary folder on files built there and
checks the whole outcome: the exit status, standard output and the error
stream (exactly, or by their start where a message carries a path or a
number), and the state of the output file named on the command line (absent,
untouched, empty, or holding exactly a given text). A case that hangs (60 s),
and any sanitizer report on the error stream, fail the case. The last line
is "N passed, M failed"; the exit status is 0 only when nothing failed.

The files come from bad_images.py, the record of a case and its run from
bad_runner.py; here stand the cases themselves.
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bad_images import PROGRAM, group_of, group_with, image, resealed, sword, usgard, with_type, word  # noqa: E402
from bad_runner import Case, run_case  # noqa: E402

HINT = " (for a ZShell program, use -n)"
WARN = "tolvane: warning: "
NO_SIGNATURE = WARN + "no **TI85** signature: this is no TI-85 variable file\n"
# --help: the usage text as it always was, then the long options.
HELP_TEXT = (
    "Tolvane, the TI-85/Usgard disassembler, version 1.0 by the Tolvane developers.\n"
    "\nUsage: TOLVANE sourcefile.85s [outputfile.asm] [options]\n"
    "Options:\n"
    " -tTablefile\t-> use Tablefile instead of .\\TASM80.TAB\n"
    " -hHeaderfile\t-> read Headerfile instead of .\\USGARD.H\n"
    " -oXXXX/YYYY\t-> assume and write .ORG $XXXX at file position $YYYY\n"
    " -cXXXX\t\t-> assume code block at $XXXX\n"
    " -dXXXX\t\t-> assume data block at $XXXX\n"
    " -f\t\t-> output in final format (omit positions, don't disasm data)\n"
    " -l\t\t-> produce lowercase instructions\n"
    " -sDDD\t\t-> assume header file symbols span DDD bytes forward (def. 50)\n"
    " -n\t\t-> no relocation, liberal labeling (ZShell mode)\n"
    " -a\t\t-> print addresses on label lines\n"
    " -j\t\t-> don't regard JP *:s as endind a code block (jump table mode)\n"
    "\nBest results are achieved by running the disassembly first with no\n"
    "options (except perhaps -n), checking the output, then running it again\n"
    "with -f and necessary -c and -d block declarations.\n"
    "\nNote: declare all -o statements in order and before any\n"
    "-c/-d statements, or false results may appear.\n"
    "\nLong options, written after sourcefile.85s:\n"
    " --infer\t\t-> find data words, the code behind them, ZShell offsets\n"
    " --ctl=FILE\t\t-> read the control file FILE after the options\n"
    " --write-ctl=FILE\t-> write the control file of this run to FILE\n"
    " --map=FILE\t\t-> write every line's kind, address and labels to FILE\n"
    " --xref\t\t\t-> list the places that use a label above its line\n"
    " --trace=FILE\t\t-> with --infer: add what the run of a tolvane-run trace saw\n"
    " --help\t\t\t-> this text (as the only argument)\n"
    " --version\t\t-> the version line (as the only argument)\n")


# ---------------------------------------------------------------------------
# Cases


def with_nuls(text):
    """NUL bytes at the start, in the middle and at the end of lines."""
    lines = text.split(b"\n")
    for i in range(1, len(lines)):
        k = i % 4
        if k == 0:
            lines[i] = b"\x00" + lines[i]
        elif k == 1:
            lines[i] = lines[i][:3] + b"\x00" + lines[i][3:]
        elif k == 2:
            lines[i] += b"\x00"
    return b"\n".join(lines)


def cases(table, header):
    rnd = random.Random(85)
    random_bytes = bytes(rnd.randrange(256) for _ in range(20000))
    with open(table, "rb") as f:
        table_text = f.read()
    with open(header, "rb") as f:
        header_text = f.read()
    long_line = bytes(rnd.choice(b"ABCDEFGHIJ0123456789 \t*$,()") for _ in range(100000)) + b"\n"
    nul_table = with_nuls(table_text)
    nul_header = with_nuls(header_text)
    cr_table = table_text.replace(b"\r\n", b"\n").replace(b"\n", b"\r")
    cr_header = header_text.replace(b"\r\n", b"\n").replace(b"\n", b"\r")

    short = "tolvane: image is too short: "
    big_ok = image(b"\x00" + b"\x00" * 65534)  # exactly 65535 bytes of program part
    big_bad = image(b"\x00" * 65600)
    ffff_ok = image(PROGRAM, h=0xFFFF)
    keep = b"keep me\n"

    c = []
    add = c.append

    # -- images too short for their header, or too large ------------------------
    # Files without the signature are no TI-85 files, which the warning in
    # front of the refusal says (an empty file has nothing to judge).
    add(Case("empty file", {"p.85s": b"", "out.asm": keep}, ["p.85s", "out.asm", "{tab}", "{hdr}"], 4,
             stderr=short + "0 bytes, a .85s header needs at least 57\n", out=("out.asm", "untouched")))
    add(Case("empty file, no output named", {"p.85s": b""}, ["p.85s", "{tab}", "{hdr}"], 4,
             stderr=short + "0 bytes, a .85s header needs at least 57\n"))
    for n in (1, 56):
        add(Case("file of %d bytes" % n, {"p.85s": b"\x0a" * n}, ["p.85s", "out.asm", "{tab}", "{hdr}"], 4,
                 stderr=NO_SIGNATURE + short + "%d byte%s, a .85s header needs at least 57\n" % (n, "" if n == 1 else "s"),
                 out=("out.asm", "absent")))
    for n in (57, 60):
        # H = 0 is the smallest header word: the program part starts at 64.
        add(Case("file of %d bytes, H = 0" % n, {"p.85s": bytes(n)}, ["p.85s", "out.asm", "{tab}", "{hdr}"], 4,
                 stderr=NO_SIGNATURE + short[:-2] + " for its header: the program part would start at file position 64, "
                 "but the file has %d bytes\n" % n, out=("out.asm", "absent")))
    add(Case("file of 66 bytes, H = 0 (one byte short)", {"p.85s": bytes(66)}, ["p.85s", "-n", "{tab}", "{hdr}"],
             4, stderr=("start", NO_SIGNATURE + short[:-2] + " for its header")))
    add(Case("file of 67 bytes, H = 0: empty program part, -n", {"p.85s": bytes(67)},
             ["p.85s", "-n", "{tab}", "-hUSGARD.H"], 0, stdout='#include "USGARD.H"\n\n\n.END\n',
             stderr=NO_SIGNATURE + WARN + "cannot open header file 'USGARD.H': No such file or directory; going on "
             "without header symbols\n"))
    add(Case("header word pointing past the end", {"p.85s": image(PROGRAM, h=0x0100)[:200]},
             ["p.85s", "out.asm", "{tab}", "{hdr}"], 4,
             stderr=WARN + "checksum mismatch: the file gives $5858, its bytes sum to $2FDD\n" + short[:-2] +
             " for its header: the program part would start at file position 320, but the file has 200 bytes\n",
             out=("out.asm", "absent")))
    add(Case("header word FFFF in a short file", {"p.85s": image(PROGRAM)[:55] + b"\xff\xff" + bytes(200)},
             ["p.85s", "{tab}", "{hdr}"], 4,
             stderr=WARN + "the variable is of type $00, not a string ($0C): it holds no shell program\n" +
             WARN + "checksum mismatch: the file gives $0000, its bytes sum to $01FE\n" + short[:-2] +
             " for its header: the program part would start at file position 65599, but the file has 257 bytes\n"))
    add(Case("header word FFFF in a file long enough, -n", {"p.85s": ffff_ok},
             ["p.85s", "out.asm", "-n", "-f", "{tab}", "{hdr}"], 0, out=("out.asm", "listing")))
    add(Case("program part of 65600 bytes", {"p.85s": big_bad, "out.asm": keep}, ["p.85s", "out.asm", "{tab}", "{hdr}"],
             4, stderr="tolvane: program part is too large: 65600 bytes, at most 65535 fit\n",
             out=("out.asm", "untouched")))
    add(Case("program part of 65535 bytes, -n", {"p.85s": big_ok}, ["p.85s", "-n", "-f", "{tab}", "{hdr}"], 0,
             listing=True))

    # Images of any size are refused at once, after reading one byte past the limit.
    large = ("start", "tolvane: image is too large: more than ")
    add(Case("image of 1 MB", {"p.85s": image(bytes(1 << 20)), "out.asm": keep}, ["p.85s", "out.asm", "{tab}", "{hdr}"],
             4, stderr=large, out=("out.asm", "untouched")))
    add(Case("sparse image of 1 GB", {"p.85s": ("sparse", 1 << 30)}, ["p.85s", "out.asm", "{tab}", "{hdr}"], 4,
             stderr=large, out=("out.asm", "absent")))
    add(Case("image is /dev/zero", {}, ["/dev/zero", "{tab}", "{hdr}"], 4, stderr=large))
    add(Case("image of 1 MB through a pipe", {}, ["/dev/stdin", "{tab}", "{hdr}"], 4, stderr=large,
             stdin=image(bytes(1 << 20))))
    add(Case("image through a pipe", {}, ["/dev/stdin", "-n", "{tab}", "{hdr}"], 0, listing=True, stdin=image(PROGRAM)))

    # -- relocation trailers -----------------------------------------------------
    add(Case("relocation count 65535 with a table of two bytes",
             {"p.85s": usgard(PROGRAM, [3, 5], count=65535), "out.asm": keep},
             ["p.85s", "out.asm", "{tab}", "{hdr}"], 5,
             stderr="tolvane: relocation table is bad: its 65535 entries run past the end of the file" + HINT + "\n",
             out=("out.asm", "untouched")))
    add(Case("relocation count 65535, -n ignores the trailer", {"p.85s": usgard(PROGRAM, [3, 5], count=65535)},
             ["p.85s", "out.asm", "-n", "{tab}", "{hdr}"], 0, out=("out.asm", "listing")))
    # D = 0: the table starts at the displacement word itself; its one entry is
    # the escaped word read from the trailer's own bytes. No bound is crossed.
    add(Case("displacement 0", {"p.85s": usgard(PROGRAM, [], disp=0, count=1)},
             ["p.85s", "out.asm", "{tab}", "{hdr}"], 0, out=("out.asm", "listing")))
    add(Case("displacement +2", {"p.85s": usgard(PROGRAM, [4], disp=2), "out.asm": keep},
             ["p.85s", "out.asm", "{tab}", "{hdr}"], 5,
             stderr="tolvane: relocation trailer is bad: the table displacement 2 points behind the trailer" +
             HINT + "\n", out=("out.asm", "untouched")))
    small = usgard(PROGRAM, [4], disp=-32768)
    add(Case("displacement -32768 in a small file", {"p.85s": small},
             ["p.85s", "out.asm", "{tab}", "{hdr}"], 5,
             stderr="tolvane: relocation trailer is bad: the table would start at file position %d, in front of "
             "the program part at 74" % (len(small) - 6 - 32768) + HINT + "\n", out=("out.asm", "absent")))
    # In a program part of more than 32 KB the same displacement lands inside
    # it: the program part ends 32768 bytes in front of the trailer.
    add(Case("displacement -32768 in a 40 KB file", {"p.85s": usgard(bytes(40000), [1], disp=-32768)},
             ["p.85s", "-f", "{tab}", "{hdr}"], 0, listing=True))
    # Count 10, table of one byte at E-7: the entries go on through the
    # trailer's own bytes (FF FF 0A), the count's high byte 00 escapes a word
    # that takes the checksum, and the sixth entry lies past the end of the file.
    add(Case("relocation table running past the end of the file",
             {"p.85s": image(PROGRAM, b"\x01" + sword(-1) + word(10))},
             ["p.85s", "{tab}", "{hdr}"], 5,
             stderr="tolvane: relocation table is bad: its 10 entries run past the end of the file" + HINT + "\n"))
    add(Case("relocation count 0 with an empty program part",
             {"p.85s": image(b"", word(0)), "out.asm": keep},
             ["p.85s", "out.asm", "{tab}", "{hdr}"], 5,
             stderr="tolvane: relocation trailer does not fit: the count is 0 but the program part has only 1 byte" +
             HINT + "\n", out=("out.asm", "untouched")))

    # -- the output file is the image itself -------------------------------------
    img = usgard(PROGRAM, [])
    is_image = ("start", "tolvane: output file ")
    for label, files, args in (
        ("same name", {"p.85s": img}, ["p.85s", "p.85s"]),
        ("second hard link", {"p.85s": img, "q.85s": ("link", "p.85s")}, ["p.85s", "q.85s"]),
        ("symlink to the image", {"p.85s": img, "s.asm": ("symlink", "p.85s")}, ["p.85s", "s.asm"]),
        ("image named through a symlink", {"p.85s": img, "s.85s": ("symlink", "p.85s")}, ["s.85s", "p.85s"]),
        ("relative image, absolute output", {"p.85s": img}, ["p.85s", "{dir}/p.85s"]),
        ("absolute image, relative output", {"p.85s": img}, ["{dir}/p.85s", "./sub/../p.85s"]),
    ):
        files = dict(files)
        files.setdefault("sub", "dir")
        add(Case("output is the image: " + label, files, args + ["{tab}", "{hdr}"], 6, stderr=is_image,
                 out=("p.85s", "untouched")))
    add(Case("output is the image, whose trailer is bad as well", {"p.85s": usgard(PROGRAM, [4], disp=2)},
             ["p.85s", "p.85s", "-n", "{tab}", "{hdr}"], 6,
             stderr="tolvane: output file p.85s is the image file itself; nothing written\n",
             out=("p.85s", "untouched")))

    # -- the output may not be the table or the header either ---------------------
    add(Case("output is the instruction table", {"p.85s": img, "t.tab": table_text},
             ["p.85s", "t.tab", "-tt.tab", "{hdr}"], 6,
             stderr="tolvane: output file t.tab is the instruction table itself; nothing written\n",
             out=("t.tab", "untouched")))
    add(Case("output is the header", {"p.85s": img, "h.h": header_text}, ["p.85s", "h.h", "{tab}", "-hh.h"], 6,
             stderr="tolvane: output file h.h is the header file itself; nothing written\n",
             out=("h.h", "untouched")))

    # -- nor the control file that --ctl reads: refused before any file is opened --
    ctl_text = b"# what I found out\nname 0003 start\n"
    is_ctl = "tolvane: output file %s is the control file read with --ctl itself; nothing written\n"
    for label, files, args, out_name in (
        ("same name", {"p.85s": img}, ["p.85s", "my.ctl"], "my.ctl"),
        ("through a symlink", {"p.85s": img, "s.asm": ("symlink", "my.ctl")}, ["p.85s", "s.asm"], "s.asm"),
        ("by another path, before a missing image", {}, ["none.85s", "./sub/../my.ctl"], "./sub/../my.ctl"),
    ):
        files = dict(files, **{"my.ctl": ctl_text, "sub": "dir"})
        add(Case("output is the control file: " + label, files, args + ["{tab}", "{hdr}", "--ctl=my.ctl"], 6,
                 stderr=is_ctl % out_name, out=("my.ctl", "untouched")))
    # The output name is the last argument that is no option, wherever it stands; the image is never it.
    add(Case("output is the control file: named behind the options", {"p.85s": img, "my.ctl": ctl_text},
             ["p.85s", "{tab}", "{hdr}", "--ctl=my.ctl", "my.ctl", "--infer"], 6,
             stderr=is_ctl % "my.ctl", out=("my.ctl", "untouched")))
    add(Case("the image is the control file, no output named: read as an image", {"my.ctl": ctl_text},
             ["my.ctl", "{tab}", "{hdr}", "--ctl=my.ctl"], 4,
             stderr="tolvane: warning: no **TI85** signature: this is no TI-85 variable file\n"
                    "tolvane: image is too short: %d bytes, a .85s header needs at least 57\n" % len(ctl_text),
             out=("my.ctl", "untouched")))
    add(Case("another output file beside the control file is written", {"p.85s": img, "my.ctl": ctl_text},
             ["p.85s", "out.asm", "{tab}", "{hdr}", "--ctl=my.ctl"], 0, out=("out.asm", "listing")))

    # -- endless text sources end: reading stops after 16 MiB ---------------------
    add(Case("table is /dev/zero", {"p.85s": img}, ["p.85s", "-t/dev/zero", "{hdr}"], 0, listing=True,
             stderr=WARN + "the instruction table '/dev/zero' holds no instruction line: every byte is listed as data "
             "(;?Ins)\n"))
    add(Case("header is /dev/zero", {"p.85s": img}, ["p.85s", "{tab}", "-h/dev/zero"], 0, listing=True))
    add(Case("control file is /dev/zero", {"p.85s": img}, ["p.85s", "{tab}", "{hdr}", "--ctl=/dev/zero"], 3,
             stderr="tolvane: /dev/zero:1: the control file is longer than 16 MiB\n"))

    # -- output files that cannot be written -------------------------------------
    add(Case("output is a directory", {"p.85s": img, "d": "dir"}, ["p.85s", "d", "{tab}", "{hdr}"], 7,
             stderr="tolvane: cannot open output file 'd' for writing: Is a directory\n", out=("d", "dir")))
    add(Case("output in a missing folder", {"p.85s": img}, ["p.85s", "nowhere/out.asm", "{tab}", "{hdr}"], 7,
             stderr="tolvane: cannot open output file 'nowhere/out.asm' for writing: No such file or directory\n",
             out=("nowhere/out.asm", "absent")))
    add(Case("an empty output name", {"p.85s": img}, ["p.85s", "out.asm", "", "{tab}", "{hdr}"], 7,
             stderr="tolvane: cannot open output file '' for writing: No such file or directory\n",
             out=("out.asm", "absent")))
    add(Case("output is /dev/full", {"p.85s": img}, ["p.85s", "/dev/full", "{tab}", "{hdr}"], 7,
             stderr="tolvane: cannot write the listing to '/dev/full': No space left on device\n"))

    # -- the classic ends, and a bad option value, leave output files alone --------
    # The classic messages stay where they were; a line on the error stream
    # names the file and the system's reason.
    add(Case("image missing, output named", {"out.asm": keep}, ["nothere.85s", "out.asm", "{tab}", "{hdr}"], 2,
             stdout="Source file not found.\n", out=("out.asm", "untouched"),
             stderr="tolvane: cannot open image file 'nothere.85s': No such file or directory\n"))
    add(Case("image is a directory", {"d.85s": "dir"}, ["d.85s", "out.asm", "{tab}", "{hdr}"], 2,
             stdout="Source file not found.\n", out=("out.asm", "absent"),
             stderr="tolvane: cannot open image file 'd.85s': Is a directory\n"))
    add(Case("table missing, output named", {"p.85s": img, "out.asm": keep}, ["p.85s", "out.asm", "-tnone.tab", "{hdr}"],
             1, out=("out.asm", b"Table file not found.\n"),
             stderr="tolvane: cannot open instruction table 'none.tab': No such file or directory\n"))
    add(Case("table missing, no output named", {"p.85s": img}, ["p.85s", "-tnone.tab", "{hdr}"], 1,
             stdout="Table file not found.\n",
             stderr="tolvane: cannot open instruction table 'none.tab': No such file or directory\n"))
    add(Case("table is a directory", {"p.85s": img, "t": "dir"}, ["p.85s", "-tt", "{hdr}"], 1,
             stdout="Table file not found.\n", stderr="tolvane: cannot open instruction table 't': Is a directory\n"))
    # /proc/self/mem opens but refuses to be read at its start.
    add(Case("table cannot be read", {"p.85s": img}, ["p.85s", "-t/proc/self/mem", "{hdr}"], 1,
             stdout="Table file not found.\n", stderr="tolvane: cannot read instruction table '/proc/self/mem'\n"))
    add(Case("header is a directory", {"p.85s": img, "h": "dir"}, ["p.85s", "{tab}", "-hh"], 0, listing=True,
             stderr=WARN + "cannot open header file 'h': Is a directory; going on without header symbols\n"))
    add(Case("header cannot be read", {"p.85s": img}, ["p.85s", "{tab}", "-h/proc/self/mem"], 0, listing=True))
    add(Case("image cannot be read", {}, ["/proc/self/mem", "{tab}", "{hdr}"], 2,
             stdout="Source file not found.\n", stderr="tolvane: cannot read image file '/proc/self/mem'\n"))
    add(Case("bad -o value", {"p.85s": img, "out.asm": keep}, ["p.85s", "out.asm", "-o12", "{tab}", "{hdr}"], 3,
             stderr="tolvane: option -o12 does not read as -oXXXX/YYYY (two hexadecimal numbers of up to four "
             "digits)\n", out=("out.asm", "untouched")))
    add(Case("bad -c value", {"p.85s": img}, ["p.85s", "-cxyz", "{tab}", "{hdr}"], 3,
             stderr=("start", "tolvane: option -cxyz does not read as -cXXXX")))
    add(Case("bad -d value", {"p.85s": img}, ["p.85s", "-D", "{tab}", "{hdr}"], 3,
             stderr=("start", "tolvane: option -D does not read as -dXXXX")))

    # -- slips of a first run: a file option with a blank, the long requests ------
    tab_copy = {"TASM80.TAB": table_text, "USGARD.H": header_text}
    for letter, name, what in (("-t", "TASM80.TAB", "instruction table"), ("-h", "USGARD.H", "header file"),
                               ("-T", "TASM80.TAB", "instruction table"), ("-H", "USGARD.H", "header file")):
        add(Case("%s %s, with a blank" % (letter, name), dict(tab_copy, **{"p.85s": img}), ["p.85s", letter, name], 3,
                 stderr="tolvane: option %s needs the %s's name directly behind the letter: %sFILE, with no blank "
                 "(%s%s); nothing done\n" % (letter, what, letter, letter, name), out=(name, "untouched")))
    add(Case("-t last, output named", {"p.85s": img, "out.asm": keep}, ["p.85s", "out.asm", "{hdr}", "-t"], 3,
             stderr="tolvane: option -t needs the instruction table's name directly behind the letter: -tFILE, with "
             "no blank; nothing done\n", out=("out.asm", "untouched")))
    add(Case("-t before another option", {"p.85s": img}, ["p.85s", "-t", "-f", "{hdr}"], 3,
             stderr="tolvane: option -t needs the instruction table's name directly behind the letter: -tFILE, with "
             "no blank; nothing done\n"))
    add(Case("-h before a missing image", {}, ["none.85s", "-h", "USGARD.H"], 3,
             stderr=("start", "tolvane: option -h needs the header file's name"), out=("USGARD.H", "absent")))
    usage_first = "Tolvane, the TI-85/Usgard disassembler"
    add(Case("--help", {}, ["--help"], 0, stdout=HELP_TEXT))
    add(Case("--version", {}, ["--version"], 0, stdout=("start", "tolvane ")))
    add(Case("--help with an image of that name", {"--help": img, "TASM80.TAB": table_text}, ["--help"], 0,
             listing=True))
    add(Case("--version with more arguments", {}, ["--version", "{tab}"], 2, stdout="Source file not found.\n",
             stderr="tolvane: cannot open image file '--version': No such file or directory\n"))

    # -- doubtful input: a warning each, and the listing as always ----------------
    # A ZShell program whose last bytes happen to read as an empty relocation
    # table: read without -n it gives a listing, a wrong one.
    zs = image(PROGRAM + b"\x00\x00", marker=0xFD)
    us = usgard(PROGRAM, [])
    us = resealed(us[:72] + b"\xf8" + us[73:])
    text_image = b"# Tolvane\n\nA README is no program file.\n" * 4
    for what, data, args, warning in (
            ("a README", text_image, [], NO_SIGNATURE),
            ("a TI-BASIC program (.85p)", with_type(img, 0x12), [],
             WARN + "the variable is of type $12 (a TI-BASIC program), not a string ($0C): it holds no shell "
             "program\n"),
            ("a group file (.85g)", group_of(img, 3), ["-n"],
             WARN + "the file holds 3 variables; only the first, \"PROGRA\", is read\n"),
            ("a wrong checksum", img[:-1] + bytes((img[-1] ^ 0x10,)), [],
             WARN + "checksum mismatch: the file gives $%04X, its bytes sum to $%04X\n"
             % ((img[-2] | img[-1] << 8) ^ 0x1000, img[-2] | img[-1] << 8)),
            ("a ZShell program without -n", zs, [],
             WARN + "the shell marker $FD says ZShell, but -n was not given: the end of the program is read as a "
             "relocation table\n"),
            ("a Usgard program with -n", us, ["-n"],
             WARN + "the shell marker $F8 says Usgard, but -n was given: its relocation table is read as program "
             "bytes\n"),
            ("a table without instruction lines", img, ["-tempty.tab"],
             WARN + "the instruction table 'empty.tab' holds no instruction line: every byte is listed as data "
             "(;?Ins)\n"),
            ("a header named with -h that is missing", img, ["-hnone.h"],
             WARN + "cannot open header file 'none.h': No such file or directory; going on without header symbols\n"),
    ):
        files = {"p.85s": data, "empty.tab": b"title\n; nothing but comments\n", "out.asm": keep}
        base = [a for a in ["{tab}", "{hdr}"] if not any(x[:2] == a[1:3] for x in args)]
        status = 4 if data is text_image else 0
        add(Case("warns of " + what, files, ["p.85s"] + base + args, status,
                 stderr=warning if status == 0 else ("start", warning), listing=status == 0))
        if status == 0:
            add(Case("warns of %s, listing in a file" % what, files, ["p.85s", "out.asm"] + base + args, 0,
                     stderr=warning, out=("out.asm", "listing")))
    add(Case("a ZShell program with -n: no warning", {"p.85s": zs}, ["p.85s", "-n", "{tab}", "{hdr}"], 0,
             listing=True))
    add(Case("a Usgard program without -n: no warning", {"p.85s": us}, ["p.85s", "{tab}", "{hdr}"], 0,
             listing=True))
    # The image's name is no option, even when it looks like one.
    add(Case("a Usgard program named -nz.85s: no warning", {"-nz.85s": us}, ["-nz.85s", "{tab}", "{hdr}"], 0,
             listing=True))
    # A group file of two variables reads as its first variable alone: the
    # program part and the relocation table end where that variable ends.
    first = usgard(b"OK\x00" + b"\x21\x07\x00" + b"\xC9" + b"HI\x00", [4])  # ld hl,&7 / ret / "HI"
    second = image(PROGRAM + b"\x00\x00", marker=0xFD)
    two = WARN + "the file holds 2 variables; only the first, \"PROGRA\", is read\n"
    add(Case("a group file of two variables: the listing of the first alone", {"p.85s": group_with(first, second),
             "q.85s": first}, ["p.85s", "{tab}", "{hdr}"], 0, stderr=two, same_as=["q.85s", "{tab}", "{hdr}"]))
    add(Case("a group file of two variables, -n: the listing of the first alone",
             {"p.85s": group_with(second, first), "q.85s": second}, ["p.85s", "{tab}", "{hdr}", "-n", "-f"], 0,
             stderr=two, same_as=["q.85s", "{tab}", "{hdr}", "-n", "-f"]))
    # A misspelt long option leaves its feature off, and says so.
    add(Case("a misspelt long option: a warning, the listing as without it", {"p.85s": img},
             ["p.85s", "{tab}", "{hdr}", "-f", "--inferr"], 0,
             stderr=WARN + "unknown option '--inferr' ignored (did you mean --infer?)\n",
             same_as=["p.85s", "{tab}", "{hdr}", "-f"]))

    # -- tables and headers that are no such files still give a listing ----------
    for what, data in (("random bytes", random_bytes), ("one 100,000-character line", long_line),
                       ("NUL bytes", None), ("CR-only line ends", None)):
        tdata = {"NUL bytes": nul_table, "CR-only line ends": cr_table}.get(what, data)
        hdata = {"NUL bytes": nul_header, "CR-only line ends": cr_header}.get(what, data)
        add(Case("table of " + what, {"p.85s": img, "t.tab": tdata}, ["p.85s", "out.asm", "-tt.tab", "{hdr}"], 0,
                 out=("out.asm", "listing")))
        add(Case("header of " + what, {"p.85s": img, "h.h": hdata}, ["p.85s", "out.asm", "{tab}", "-hh.h", "-n"], 0,
                 out=("out.asm", "listing")))
        add(Case("table and header of " + what + ", default format", {"p.85s": img, "t.tab": tdata, "h.h": hdata},
                 ["p.85s", "-tt.tab", "-hh.h"], 0, listing=True))
    return c


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tolvane", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--header", required=True)
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    tool = os.path.abspath(args.tolvane)
    table = os.path.abspath(args.table)
    header = os.path.abspath(args.header)
    passed = failed = 0
    for case in cases(table, header):
        problems = run_case(tool, table, header, case)
        if problems:
            failed += 1
            print("FAIL %s" % case.name)
            for p in problems:
                print("     " + p)
        else:
            passed += 1
            if args.verbose:
                print("ok   %s" % case.name)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
