#!/usr/bin/env python3
"""How the rebuild takes real TASM sources: the training set, rebuilt unchanged.

    measure_tasm.py [--sources DIR] [--check]

The work is done by the tolvanekit package (tolvanekit/tasm_training.py says how).
"""
import os
import sys

sys.dont_write_bytecode = True     # keep the package's folder free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from tolvanekit.tasm_training import main  # noqa: E402

if __name__ == '__main__':
    sys.exit(main())
