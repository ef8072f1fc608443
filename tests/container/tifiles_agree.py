#!/usr/bin/env python3
"""The tool's container warnings against Debian's TI file library.

    tifiles_agree.py --tolvane BIN --report TIFILES_REPORT --root REPO

Runs tifiles_report (a small program linking libtifiles2) and the tool on the
shipped examples and on damaged copies of each: another signature, a wrong
checksum, another variable type, a second and a third variable, a file cut
short, a text file. Each problem the library reports must have the
tool's warning of that kind, and the tool must warn of nothing the library
finds sound. A file the tool refuses outright (non-zero exit status) counts
as reported.

Left out: the shell marker warnings (the library does not know the shells);
a file cut inside its variable (the library crashes on it); a wrong data
length field at position 53 (the library reads some such files and refuses
others, the tool reads the variable's own lengths and does not judge it).

Prints one line per disagreement and `N passed, M failed`.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# Tool warnings and the library's report lines, by kind.
TOOL_KINDS = [
    (re.compile(r'no \*\*TI85\*\* signature'), 'signature'),
    (re.compile(r'checksum mismatch'), 'checksum'),
    (re.compile(r'variables; only the first'), 'variables'),
    (re.compile(r'is of type'), 'type'),
]
MARKER = re.compile(r'the shell marker')


def w16(data, pos):
    return data[pos] | data[pos + 1] << 8


def sealed(data):
    """The length field at 53 and the checksum made right for the bytes."""
    data = bytearray(data)
    data[53:55] = bytes(((len(data) - 57) & 0xFF, (len(data) - 57) >> 8 & 0xFF))
    total = sum(data[55:-2]) & 0xFFFF
    data[-2:] = bytes((total & 0xFF, total >> 8))
    return bytes(data)


def damaged(original):
    """(name, bytes) of each damaged copy."""
    entry = original[55:-2]
    yield 'as shipped', original
    yield 'signature zeroed', b'\0' * 8 + original[8:]
    yield 'signature of another file kind', b'PK\x03\x04' + original[4:]
    yield 'checksum low byte off', original[:-2] + bytes((original[-2] ^ 0x01, original[-1]))
    yield 'checksum high byte off', original[:-1] + bytes((original[-1] ^ 0x80,))
    body = bytearray(original)
    body[len(body) // 2] ^= 0x5A
    yield 'a program byte changed', bytes(body)
    basic = bytearray(original)
    basic[59] = 0x12
    yield 'a TI-BASIC program', sealed(basic)
    yield 'two variables', sealed(original[:55] + entry + entry + b'\0\0')
    yield 'three variables', sealed(original[:55] + entry + entry + entry + b'\0\0')
    yield 'a text file', b'# Tolvane\n\nA README is no program. ' * 8
    yield 'cut to 40 bytes', original[:40]


def tool_kinds(tool, path, args):
    proc = subprocess.run([tool, path] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    kinds = set()
    for line in proc.stderr.decode('latin-1').splitlines():
        if not line.startswith('tolvane: warning: '):
            continue
        if MARKER.search(line):
            continue
        for pattern, kind in TOOL_KINDS:
            if pattern.search(line):
                kinds.add(kind)
                break
        else:
            kinds.add('other: ' + line)
    return kinds, proc.returncode


def library_kinds(report, path):
    proc = subprocess.run([report, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    if proc.returncode != 0:
        raise SystemExit('tifiles_report failed on %s (status %d)' % (path, proc.returncode))
    return {line.split()[0] for line in proc.stdout.decode().splitlines() if line.strip()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tolvane', required=True)
    ap.add_argument('--report', required=True)
    ap.add_argument('--root', required=True)
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    data = os.path.join(root, 'data')
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix='tifiles-agree-') as work:
        for example in ('demo', 'tiny', 'zsdemo'):
            with open(os.path.join(root, 'examples', example + '.85s'), 'rb') as f:
                original = f.read()
            with open(os.path.join(root, 'examples', example + '.asm')) as f:
                zshell = '--zshell' in f.read()
            args = ['-t' + os.path.join(data, 'TASM80.TAB'), '-h' + os.path.join(data, 'USGARD.H')]
            args += ['-n'] if zshell else []
            for what, content in damaged(original):
                path = os.path.join(work, example + '.85s')
                with open(path, 'wb') as f:
                    f.write(content)
                lib = library_kinds(a.report, path)
                tool, status = tool_kinds(a.tolvane, path, args)
                if lib == tool or (lib and status != 0 and not tool - lib):
                    passed += 1
                else:
                    failed += 1
                    print('FAIL %s, %s: the library reports %s, the tool warns of %s (status %d)'
                          % (example, what, sorted(lib) or 'nothing', sorted(tool) or 'nothing', status))
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
