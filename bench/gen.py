#!/usr/bin/env python3
"""Seeded benchmark inputs for tolvane.

    bench/gen.py OUTDIR [--seed N] [--sizes 4096,16384,65472] [--only FAMILY,...]

Writes, for every family and size, NAME.85s (the program image), NAME.bin
(the program part the disassembler works on, for the peer disassemblers),
NAME.trace (a full trace of a run of it, for --infer --trace=) and, for the
symbols family, the 500-symbol header SYM500.H; then
manifest.json, which bench/run reads. The same seed gives the same bytes.

A size is the program part as the tool measures it from the image: every
byte from the first program byte up to the byte in front of the checksum's
neighbour. For Usgard images that includes the relocation table and its
trailer; the .bin holds only the program bytes in front of the table.

Families:
  random   random bytes behind a short description (ZShell, -n)
  code     procedures with calls, shell calls, ROM calls, loops, branches,
           strings, byte, word and jump tables (Usgard)
  chain    a chain of backward relative jumps: the entry jumps to the last
           link and every link jumps back to the one in front of it, so each
           scan of the tracer finds exactly one more label (Usgard)
  labels   a label on nearly every byte: relative jumps to their own
           displacement byte, and word loads of every byte of a data area
           (Usgard)
  relocs   dense relocated words: loads, calls and jumps between many small
           procedures, and pointer tables (Usgard, thousands of entries)
  symbols  code whose word operands are header symbols, symbols plus a
           small distance and program addresses, read with a header of 500
           symbols (ZShell, -n)
  strings  long printable runs with quotes and backslashes, printed by a
           short code part (Usgard)

The parts: gen_prog.py (the image and the program builder), gen_code.py
(realistic code), gen_families.py (the other families), gen_trace.py (the
full trace).
"""

import argparse
import json
import random
import sys
import zlib
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
from gen_code import gen_code  # noqa: E402
from gen_families import (gen_chain, gen_labels, gen_random, gen_relocs, gen_strings,  # noqa: E402
                          gen_symbols, symbol_header, symbol_values)
from gen_prog import image_85s, usgard_content, zshell_content  # noqa: E402
from gen_trace import full_trace  # noqa: E402

# 4 KB, 16 KB and "64 KB": the largest multiple of 64 whose image still keeps
# every length field of the .85s layout within 16 bits.
SIZES = {"4K": 4096, "16K": 16384, "64K": 65472}

FAMILIES = ["random", "code", "chain", "labels", "relocs", "symbols", "strings"]
ZSHELL_FAMILIES = {"random", "symbols"}


# ------------------------------------------------------------------- driver

def seed_for(seed, family, size):
    return zlib.crc32(("%d/%s/%d" % (seed, family, size)).encode())


def generate(outdir, seed=85, sizes=None, only=None):
    """Writes every input and returns the manifest (a list of records)."""
    outdir = Path(outdir)
    outdir.mkdir(parents=True, exist_ok=True)
    sizes = sizes or SIZES
    manifest = []
    sym_values = symbol_values(random.Random(seed_for(seed, "symbols", 0)))
    header = outdir / "SYM500.H"
    header.write_text(symbol_header(sym_values))
    for family in FAMILIES:
        if only and family not in only:
            continue
        for label, size in sizes.items():
            rng = random.Random(seed_for(seed, family, size))
            if family == "random":
                prog, relocs = gen_random(rng, size)
            elif family == "code":
                prog, relocs = gen_code(rng, size)
            elif family == "chain":
                prog, relocs = gen_chain(rng, size)
            elif family == "labels":
                prog, relocs = gen_labels(rng, size)
            elif family == "relocs":
                prog, relocs = gen_relocs(rng, size)
            elif family == "symbols":
                prog, relocs = gen_symbols(rng, size, sym_values)
            else:
                prog, relocs = gen_strings(rng, size)
            zshell = family in ZSHELL_FAMILIES
            content = zshell_content(prog) if zshell else usgard_content(prog, relocs)
            name = "%s-%s" % (family, label)
            img = image_85s(b"BENCH", content)
            # The tool's measure of the program part.
            assert len(img) - (4 + 5 + 64) - 3 == size, (name, len(img))
            (outdir / (name + ".85s")).write_bytes(img)
            (outdir / (name + ".bin")).write_bytes(prog)
            # The program part as a run sees it: ZShell's all of it, Usgard's
            # in front of the relocation table.
            start = img[55] + 256 * img[56] + 64
            part = img[start:start + (size if zshell else len(prog))]
            (outdir / (name + ".trace")).write_text(full_trace(part, relocs, zshell))
            manifest.append({
                "name": name, "family": family, "size": label, "measured": size,
                "program": len(prog), "relocations": len(relocs),
                "zshell": zshell,
                "header": str(header) if family == "symbols" else None,
                "image": str(outdir / (name + ".85s")),
                "bin": str(outdir / (name + ".bin")),
                "trace": str(outdir / (name + ".trace")),
            })
    (outdir / "manifest.json").write_text(json.dumps(manifest, indent=1) + "\n")
    return manifest


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--seed", type=int, default=85)
    ap.add_argument("--sizes", help="comma-separated sizes in bytes (default 4096,16384,65472)")
    ap.add_argument("--only", help="comma-separated families")
    a = ap.parse_args(argv)
    sizes = None
    if a.sizes:
        sizes = {}
        for s in a.sizes.split(","):
            n = int(s, 0)
            sizes["%dK" % (n // 1024) if n % 1024 == 0 else str(n)] = n
    only = set(a.only.split(",")) if a.only else None
    for rec in generate(a.outdir, a.seed, sizes, only):
        print("%-14s measured %5d  program %5d  relocations %5d%s" % (
            rec["name"], rec["measured"], rec["program"], rec["relocations"],
            "  (-n)" if rec["zshell"] else ""))


if __name__ == "__main__":
    sys.exit(main())
