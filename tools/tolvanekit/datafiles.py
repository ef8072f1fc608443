"""Where the shipped header lies: data/USGARD.H of the source tree beside
tools/, or share/tolvane/USGARD.H of an installation, whose package sits in
share/tolvane/python/."""

from pathlib import Path

_PACKAGE = Path(__file__).resolve().parent


def shipped_header():
    for candidate in (_PACKAGE.parent.parent / 'data' / 'USGARD.H', _PACKAGE.parent.parent / 'USGARD.H'):
        if candidate.is_file():
            return candidate
    return _PACKAGE.parent.parent / 'data' / 'USGARD.H'
