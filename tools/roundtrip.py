#!/usr/bin/env python3
"""Reassemble a final-format Tolvane listing and compare it with its image.

    roundtrip.py LISTING IMAGE [--zshell | --usgard] [--header FILE]
                 [--map XXXX/YYYY ...] [--keep DIR] [--whole-table]

The work is done by the tolvanekit package (tolvanekit/roundtrip.py says
how); installed, this script is the command tolvane-roundtrip.
"""
import os
import sys

sys.dont_write_bytecode = True     # keep the package's folder free of __pycache__
HERE = os.path.dirname(os.path.realpath(__file__))
for place in (HERE, os.path.join(HERE, '..', 'share', 'tolvane', 'python')):
    if os.path.isdir(os.path.join(place, 'tolvanekit')):
        sys.path.insert(0, place)
        break
from tolvanekit.roundtrip import main  # noqa: E402

if __name__ == '__main__':
    sys.exit(main(prog=os.path.basename(sys.argv[0]).removesuffix('.py')))
