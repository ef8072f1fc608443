#!/usr/bin/env python3
"""Rebuild a .85s file from a final-format Tolvane listing.

    rebuild85s.py LISTING OUT.85s [--like ORIGINAL.85s] [--zshell | --usgard]
                  [--no-checksum] [--name NAME] [--comment TEXT]
                  [--header FILE] [--keep DIR] [--write-ctl NEW.ctl]

The work is done by the tolvanekit package (tolvanekit/rebuild.py says
how); installed, this script is the command tolvane-rebuild.
"""
import os
import sys

sys.dont_write_bytecode = True     # keep the package's folder free of __pycache__
HERE = os.path.dirname(os.path.realpath(__file__))
for place in (HERE, os.path.join(HERE, '..', 'share', 'tolvane', 'python')):
    if os.path.isdir(os.path.join(place, 'tolvanekit')):
        sys.path.insert(0, place)
        break
from tolvanekit.rebuild import main  # noqa: E402

if __name__ == '__main__':
    sys.exit(main(prog=os.path.basename(sys.argv[0]).removesuffix('.py')))
