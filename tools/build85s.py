#!/usr/bin/env python3
"""Build a TI-85 string-variable file (.85s) from a Z80 source for z80asm.

    build85s.py SOURCE.asm OUT.85s [--zshell [--no-checksum]] [--name NAME]
                [--origin HEX] [--list]

The work is done by the tolvanekit package (tolvanekit/build.py says how).
"""
import os
import sys

sys.dont_write_bytecode = True     # keep the package's folder free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from tolvanekit.build import main  # noqa: E402

if __name__ == '__main__':
    sys.exit(main())
