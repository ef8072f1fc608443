"""A TI-85 variable's name: 1 to 8 characters, a letter first, then letters
of either case and digits."""

import os
import re

NAME_RULE = re.compile(r'[A-Za-z][A-Za-z0-9]{0,7}')
RULE_TEXT = '1 to 8 letters (either case) and digits, a letter first'


def valid(name):
    return bool(NAME_RULE.fullmatch(name))


def problem(name):
    """None when `name` follows the rules, else the message that says why not."""
    if valid(name):
        return None
    return 'variable name %r: %s' % (name, RULE_TEXT)


def from_file_name(path):
    """The default name taken from a file's name: its stem in upper case, with
    what the rules allow kept (letters and digits, from the first letter on),
    cut to 8 characters; '' when the stem has no letter."""
    stem = os.path.splitext(os.path.basename(path))[0].upper()
    kept = ''.join(c for c in stem if c.isascii() and c.isalnum())
    kept = kept.lstrip('0123456789')
    return kept[:8]
