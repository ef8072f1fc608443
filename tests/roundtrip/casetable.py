"""One runner for the tools' tables of cases: each case runs in a fresh
temporary folder, a failing case prints its name and its problems."""
import tempfile
from pathlib import Path


def run_cases(cases, run_case, prefix, verbose=False):
    """Runs run_case(case, folder) for every case, whose first item is its
    name; returns (passed, failed)."""
    passed = failed = 0
    for case in cases:
        with tempfile.TemporaryDirectory(prefix=prefix) as tmp:
            problems = run_case(case, Path(tmp))
        if problems:
            failed += 1
            print('FAIL %s' % case[0])
            print('\n'.join(problems))
        else:
            passed += 1
            if verbose:
                print('ok %s' % case[0])
    return passed, failed
