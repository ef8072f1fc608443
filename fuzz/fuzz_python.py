#!/usr/bin/env python3
"""Seeded mutation fuzzing of the Python tools (Debian has no atheris).

    fuzz/fuzz_python.py SECONDS --tolvane BIN [--root REPO] [--out DIR] [--seed N] [--jobs N]

Two kinds of case, for SECONDS in all (each case is bounded by 10 s):

- A mutated listing: a seed (the shipped examples' sources, and the final
  listings tolvane writes of them, with and without --infer) with bytes
  flipped, inserted or dropped, lines duplicated, dropped or swapped, and
  tokens of TASM and of hostile input put in (long numbers, deep
  parentheses, #define, bytes beyond ASCII). It goes to tools/rebuild85s.py
  and tools/roundtrip.py.
- A fuzzed control file: random code, data and shape lines for an example;
  every listing tolvane writes for it (-f, with and without --infer) goes to
  tools/roundtrip.py, which must find the program's bytes (and, of an
  --infer listing, the whole relocation table), and to tools/rebuild85s.py
  --like the example, which must give the example back byte for byte from
  an --infer listing (but where the round trip finds only relocated words
  without their &, of which tolvane warned (a shape that writes them as
  bytes) or the rebuild does (a code line over relocated data)).

A finding is a traceback, a case that runs past 10 s, a status that the
manual does not give (rebuild and roundtrip: 0 to 3), an assembler that was
killed ("z80asm ended with status -N"), or a listing of tolvane that does
not reassemble. Each finding is written to DIR (default build/fuzz/artifacts/
fuzz_python) as the input and what the tool said.

The status is 0 when no finding was made.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

CASE_TIMEOUT = 10
STATUSES = {0, 1, 2, 3}

TOKENS = [b'$', b'(', b')', b',', b'+', b'-', b'*', b'/', b'%', b'<<', b'>>', b'&', b'|', b'^', b'~', b"'a'",
          b'"', b';', b':', b'\t', b' ', b'\n', b'.DB', b'.DW', b'.ORG', b'.END', b'.EQU', b'.TEXT', b'.BLOCK',
          b'#define', b'#undef', b'#ifdef', b'#ifndef', b'#else', b'#endif', b'#include "USGARD.H"', b'&',
          b'LD', b'A,', b'HL,', b'(IX+', b'JR', b'CALL_(', b'ROM_CALL(', b'$FFFF', b'65536', b'0', b'255',
          b'1Fh', b'%1010', b'MAIN', b'PROC_1', b'\xe9', b'\xb2', b'\x00', b'\r', b'\x1b',
          b'9' * 5000, b'$' + b'F' * 5000, b'(' * 500 + b'1' + b')' * 500, b'#define A A+A+A+A\n.DW A\n',
          b'1/0', b'1%0', b'5/(2-2)']

EXAMPLES = [('demo', []), ('menu', []), ('tiny', []), ('usgame', []), ('zsdemo', ['-n']), ('zsdraw', ['-n']),
            ('zslevel', ['-n'])]


def seeds(root, tolvane, work):
    """(name, bytes, image) of every seed listing."""
    table = '-t' + os.path.join(root, 'data', 'TASM80.TAB')
    header = '-h' + os.path.join(root, 'data', 'USGARD.H')
    out = []
    for name, mode in EXAMPLES:
        image = os.path.join(root, 'examples', name + '.85s')
        with open(os.path.join(root, 'examples', name + '.asm'), 'rb') as f:
            out.append((name + '.asm', f.read(), image))
        for extra in ([], ['--infer']):
            r = subprocess.run([tolvane, image, table, header, '-f'] + mode + extra, capture_output=True, cwd=work)
            if r.returncode == 0:
                out.append(('%s-final%s' % (name, ''.join(extra)), r.stdout, image))
    return out


def mutate(rng, data):
    """`data` with one to eight random edits."""
    b = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        op = rng.randrange(7)
        pos = rng.randrange(len(b) + 1)
        if op == 0 and b:
            b[min(pos, len(b) - 1)] ^= 1 << rng.randrange(8)
        elif op == 1:
            b[pos:pos] = bytes([rng.randrange(256)])
        elif op == 2 and b:
            del b[pos:pos + rng.randint(1, 16)]
        elif op == 3:
            b[pos:pos] = rng.choice(TOKENS)
        else:
            lines = bytes(b).split(b'\n')
            k = rng.randrange(len(lines))
            if op == 4:
                lines.insert(rng.randrange(len(lines) + 1), lines[k])
            elif op == 5 and len(lines) > 1:
                del lines[k]
            else:
                j = rng.randrange(len(lines))
                lines[k], lines[j] = lines[j], lines[k]
            b = bytearray(b'\n'.join(lines))
    return bytes(b)


def control_text(rng, size):
    """A random control file for a program part of `size` bytes."""
    lines = []
    for _ in range(rng.randint(1, 6)):
        kind = rng.choice(['code', 'data', 'words', 'bytes', 'text', 'comment', 'note'])
        addr = rng.randrange(max(size, 1))
        if kind in ('words', 'bytes', 'text'):
            lines.append('%s %04X %d' % (kind, addr, rng.randint(1, 8)))
        elif kind in ('comment', 'note'):
            lines.append('%s %04X fuzz' % (kind, addr))
        else:
            lines.append('%s %04X' % (kind, addr))
    return '\n'.join(lines) + '\n'


def run(argv, cwd):
    """(status, error stream); status None and 'timeout' past CASE_TIMEOUT."""
    try:
        r = subprocess.run(argv, cwd=cwd, capture_output=True, timeout=CASE_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, b'timeout'
    return r.returncode, r.stderr + r.stdout


def judge(status, err):
    """What is wrong with a run of a Python tool, or None."""
    if status is None:
        return 'runs past %d s' % CASE_TIMEOUT
    if b'Traceback (most recent call last)' in err:
        return 'traceback: ' + err.strip().splitlines()[-1].decode('latin-1')[:200]
    if status not in STATUSES:
        return 'undocumented status %d' % status
    if re.search(rb'z80asm ended with status -\d+', err):
        return 'z80asm was killed: ' + err.strip().splitlines()[-1].decode('latin-1')[:200]
    return None


class Fuzzer:
    def __init__(self, a):
        self.a = a
        self.root = a.root
        self.tools = os.path.join(a.root, 'tools')
        self.found = []     # (class, artifact)
        self.cases = 0

    def report(self, what, data, err):
        os.makedirs(self.a.out, exist_ok=True)
        path = os.path.join(self.a.out, 'finding-%d' % len(self.found))
        with open(path, 'wb') as f:
            f.write(data)
        with open(path + '.txt', 'wb') as f:
            f.write(what.encode() + b'\n' + err)
        self.found.append((what, path))
        print('fuzz_python: FINDING %s (%s)' % (what, path), flush=True)

    def listing_case(self, rng, seed, work):
        name, data, image = seed
        data = mutate(rng, data)
        with open(os.path.join(work, 'case.asm'), 'wb') as f:
            f.write(data)
        for argv in ([sys.executable, os.path.join(self.tools, 'rebuild85s.py'), 'case.asm', 'o.85s', '--name', 'A'],
                     [sys.executable, os.path.join(self.tools, 'roundtrip.py'), 'case.asm', image]):
            status, err = run(argv, work)
            what = judge(status, err)
            if what:
                self.report('%s on a mutation of %s: %s' % (os.path.basename(argv[1]), name, what), data, err)

    def control_case(self, rng, work):
        name, mode = rng.choice(EXAMPLES)
        image = os.path.join(self.root, 'examples', name + '.85s')
        size = os.path.getsize(image) - 60
        text = control_text(rng, size).encode()
        with open(os.path.join(work, 'case.ctl'), 'wb') as f:
            f.write(text)
        extra = rng.choice([[], ['--infer']])
        for old in ('case.asm', 'case.85s'):
            if os.path.exists(os.path.join(work, old)):
                os.remove(os.path.join(work, old))
        status, err = run([self.a.tolvane, image, 'case.asm', '-t' + os.path.join(self.root, 'data', 'TASM80.TAB'),
                           '-h' + os.path.join(self.root, 'data', 'USGARD.H'), '-f', '--ctl=case.ctl'] + mode + extra,
                          work)
        if status != 0:
            return      # a refused control file is the C++ fuzz target's business
        with open(os.path.join(work, 'case.asm'), 'rb') as f:
            listing = f.read()
        how = ' '.join([name] + mode + extra)
        # A relocated word that a shape writes as bytes has no & in the
        # listing; tolvane warns of each one (no origin lines here, so an
        # address is its offset).
        warned = set(re.findall(rb'the relocated word at ([0-9A-F]{4}) lies under', err))
        rebuild = [sys.executable, os.path.join(self.tools, 'rebuild85s.py'), 'case.asm', 'case.85s', '--like', image]
        # The round trip: the listing gives the program's bytes (an --infer
        # listing its whole relocation table too).
        status, err = run([sys.executable, os.path.join(self.tools, 'roundtrip.py'), 'case.asm', image]
                          + (['--whole-table'] if extra else []), work)
        what = judge(status, err)
        fails = [ln for ln in err.splitlines() if ln.startswith(b'FAIL ')]
        unmarked = [re.match(rb'FAIL relocation entry \$([0-9A-F]{4}) has no & in the listing', ln) for ln in fails]
        known = bool(fails) and all(m and m.group(1) in warned for m in unmarked)
        if what is None and fails and all(unmarked) and not known:
            # A code line over relocated data words: the listing cannot mark
            # them, and the rebuild like the original says so.
            rstatus, rerr = run(rebuild, work)
            known = judge(rstatus, rerr) is None and rstatus == 0 and b"the original's relocation table has" in rerr
            warned.add(b'code')
        if what is None and status != 0 and not known and not (not extra and b'note overrun' in err):
            what = 'the listing of %s does not reassemble' % how
        if what:
            self.report('roundtrip.py on a listing for a fuzzed control file: ' + what,
                        b'# control file\n' + text + b'# listing\n' + listing, err)
            return
        # The rebuild: an --infer listing rebuilt like its original is the
        # original, byte for byte.
        status, err = run(rebuild, work)
        what = judge(status, err)
        if what is None and extra and not warned:
            if status != 0:
                what = 'the --infer listing of %s does not rebuild (status %d)' % (how, status)
            else:
                with open(image, 'rb') as f, open(os.path.join(work, 'case.85s'), 'rb') as g:
                    if f.read() != g.read():
                        what = 'the --infer listing of %s does not rebuild the original' % how
        if what:
            self.report('rebuild85s.py on a listing for a fuzzed control file: ' + what,
                        b'# control file\n' + text + b'# listing\n' + listing, err)

    def worker(self, k, corpus, deadline):
        rng = random.Random(self.a.seed * 1000 + k)
        with tempfile.TemporaryDirectory(prefix='fuzz-python-') as work:
            with open(os.path.join(work, 'USGARD.H'), 'wb') as f, \
                    open(os.path.join(self.root, 'data', 'USGARD.H'), 'rb') as g:
                f.write(g.read())
            while time.monotonic() < deadline:
                if rng.random() < 0.8:
                    self.listing_case(rng, rng.choice(corpus), work)
                else:
                    self.control_case(rng, work)
                self.cases += 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('seconds', type=int)
    ap.add_argument('--tolvane', required=True)
    ap.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument('--out')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--jobs', type=int, default=2)
    a = ap.parse_args()
    a.root = os.path.abspath(a.root)
    a.tolvane = os.path.abspath(a.tolvane)
    a.out = os.path.abspath(a.out or os.path.join(a.root, 'build', 'fuzz', 'artifacts', 'fuzz_python'))
    fz = Fuzzer(a)
    with tempfile.TemporaryDirectory(prefix='fuzz-python-seeds-') as work:
        corpus = seeds(a.root, a.tolvane, work)
    deadline = time.monotonic() + a.seconds
    with ThreadPoolExecutor(a.jobs) as pool:
        for f in [pool.submit(fz.worker, k, corpus, deadline) for k in range(a.jobs)]:
            f.result()
    if fz.found:
        print('fuzz_python: %d case(s), %d finding(s) in %s' % (fz.cases, len(fz.found), a.out))
        return 1
    print('fuzz_python: %d cases, no finding' % fz.cases)
    return 0


if __name__ == '__main__':
    sys.exit(main())
