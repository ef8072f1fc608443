#!/usr/bin/env python3
"""The mutation check's planting, on small sources: each operator it plants,
and nothing in comments, strings, template brackets or declarations."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "roundtrip"))
import mutate  # noqa: E402
from casetable import run_cases  # noqa: E402


def planted(path, source, line):
    if path.endswith(".py"):
        found = mutate.py_mutants(path, source, {line})
    else:
        found = mutate.cpp_mutants(path, source.split("\n"), mutate.cpp_code_mask(source).split("\n"), {line})
    return sorted(m.mutated.strip() for m in found)


CASES = [
    # (name, file, source, the changed line, the mutated lines expected)
    ("C++ comparison and + 1", "a.cpp", "void f() {\n    if (a < b + 1) g();\n}\n", 2,
     ["if (a < b - 1) g();", "if (a <= b + 1) g();", ";"]),
    ("C++ every comparison", "a.cpp", "x = a <= b == c != d >= e > f;\n", 1,
     [";", "x = a < b == c != d >= e > f;", "x = a <= b != c != d >= e > f;", "x = a <= b == c != d > e > f;",
      "x = a <= b == c != d >= e >= f;", "x = a <= b == c == d >= e > f;"]),
    ("C++ booleans, negation, true", "a.cpp", "{\n    ok = !p && q || true;\n}\n", 2,
     [";", "ok = !p && q && true;", "ok = !p && q || false;", "ok = !p || q || true;", "ok = p && q || true;"]),
    ("C++ constants keep their radix", "a.cpp", "    k = 0x1F + 0 + 1u + 7;\n", 1,
     [";", "k = 0x1F + 0 + 1u + 8;", "k = 0x1F + 0 - 1u + 7;", "k = 0x1F + 1 + 1u + 7;",
      "k = 0x20 + 0 + 1u + 7;"]),
    ("C++ - 1 is one mutant, not two", "a.cpp", "    n = m - 1;\n", 1, [";", "n = m + 1;"]),
    ("C++ comments and strings untouched", "a.cpp", 'f("a < b", 1 /* < 2 */); // x == y\n', 1,
     [";", 'f("a < b", 0 /* < 2 */); // x == y']),
    ("C++ a block comment's line untouched", "a.cpp", "/*\n  a < b == 1\n*/\n", 2, []),
    ("C++ templates and shifts are no comparisons", "a.cpp", "std::vector<int> v = w << 2 >> x;\n", 1,
     ["std::vector<int> v = w << 3 >> x;"]),
    ("C++ a declaration and a return are not removed", "a.cpp", "{\n    const int k = f(a);\n    return k;\n}\n", 2, []),
    ("C++ a preprocessor line untouched", "a.cpp", "#if X < 2\n", 1, []),
    ("C++ a continuation line is not a statement", "a.cpp", "    f(a,\n      b);\n", 2, []),
    ("Python operators", "a.py", "if a < b and not c:\n    x = y + 1\n", 1,
     ["if a < b and c:", "if a < b or not c:", "if a <= b and not c:"]),
    ("Python + 1, a statement", "a.py", "if a:\n    x = y + 1\n", 2, ["pass", "x = y - 1"]),
    ("Python is not, True, numbers", "a.py", "z = a is not None or True or 0x10 == 2\n", 1,
     ["pass", "z = a is None or True or 0x10 == 2", "z = a is not None and True or 0x10 == 2",
      "z = a is not None or False or 0x10 == 2", "z = a is not None or True and 0x10 == 2",
      "z = a is not None or True or 0x10 != 2", "z = a is not None or True or 0x10 == 3",
      "z = a is not None or True or 0x11 == 2"]),
    ("Python strings, comments, docstrings untouched", "a.py", 'def f():\n    "a < b"\n    g("x == 1")  # y < 2\n', 3,
     ["pass"]),
    ("Python a def line is not removed", "a.py", "def f(a=1):\n    pass\n", 1, ["def f(a=0):"]),
    ("Python an import is not removed", "a.py", "import os\n", 1, []),
    ("Python a decorator is not removed", "a.py", "@dec\ndef f():\n    pass\n", 1, []),
    ("Python two statements on a line are not removed", "a.py", "a = b; c = d\n", 1, []),
]


def check_files(folder):
    """all_mutants reads the files of a folder: the mutants of the changed
    lines only, each with the nearest line above it that is not blank."""
    with open(os.path.join(folder, "a.cpp"), "w", encoding="utf-8") as f:
        f.write("x = 1;\n\n    if (a < b) g();\n")
    got = sorted((m.line, m.mutated.strip(), m.above) for m in mutate.all_mutants(folder, {"a.cpp": {3}}))
    expected = [(3, ";", "x = 1;"), (3, "if (a <= b) g();", "x = 1;")]
    return [] if got == expected else ["  all_mutants %r\n  expected    %r" % (got, expected)]


def check(case, folder):
    name, path, source, line, expected = case
    got = planted(path, source, line)
    return [] if got == sorted(expected) else ["  planted  %r\n  expected %r" % (got, sorted(expected))]


if __name__ == "__main__":
    mutate.read_equivalent(mutate.EQUIVALENT_FILE)   # the shipped list reads
    passed, failed = run_cases(CASES + [("the files of a folder", None, None, None, None)],
                               lambda case, folder: check_files(folder) if case[1] is None else check(case, folder),
                               "mutate-selftest-")
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)
