#!/usr/bin/env python3
"""How true the listings of the shipped examples are, with and without --infer.

    measure.py --tolvane BIN [--root REPO] [--check]
    measure.py --tolvane BIN --training DIR [--baseline BIN]

The work is done by the tolvanekit package (tolvanekit/measure.py says how).
"""
import os
import sys

sys.dont_write_bytecode = True     # keep the package's folder free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from tolvanekit.measure import main  # noqa: E402

if __name__ == '__main__':
    sys.exit(main())
