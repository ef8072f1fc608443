#!/usr/bin/env python3
"""The man page renders every paragraph with its spaces.

    run_together.py PAGE            checks PAGE
    run_together.py --self-test     checks that faulty pages are caught

The page is rendered the way a user reads it (man -l, 80 columns, without
hyphenation or justification, so that a word is never split over two lines).
An alternating-font request such as `.BR name ). A sentence` joins all its
arguments without blanks; the words behind it then run together. So every
word of the rendered page, a run of letters, must be a word of the source,
or an option letter followed by one (`.BI \\-t file` gives "-tfile"); and no
sentence may start directly behind a full stop or a closing parenthesis
("infer).Next") or a word behind a comma ("words,bytes"). Each finding is
printed with its line; the exit status is 1 when there is one.
"""
import os
import re
import subprocess
import sys
import tempfile

GLUED = [
    (re.compile(r"[a-z]{2}[.;:!?]\)?[A-Z][a-z]"), "a sentence glued to the one before"),
    (re.compile(r"\)[.;:,!?]?[A-Za-z]"), "a word glued behind a parenthesis"),
    (re.compile(r"[a-z]{2},[a-z]{2}"), "words glued at a comma"),
]


def render(page):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    p = subprocess.run(["man", "--nh", "--nj", "-l", page], capture_output=True, env=env, check=True)
    text = p.stdout.decode("utf-8", "replace")
    return re.sub(r".\x08", "", text)  # the overstrikes of bold and underline


def findings(page):
    with open(page, encoding="utf-8", errors="replace") as f:
        words = {w.lower() for w in re.findall(r"[A-Za-z]+", f.read())}
    out = []
    for number, line in enumerate(render(page).splitlines(), 1):
        for w in re.findall(r"[A-Za-z]+", line):
            lw = w.lower()
            if lw not in words and lw[1:] not in words:
                out.append("line %d: %r is no word of the page's source: %s" % (number, w, line.strip()))
        for token in line.split():
            for pattern, what in GLUED:
                if pattern.search(token):
                    out.append("line %d: %s in %r: %s" % (number, what, token, line.strip()))
    return out


GOOD = r""".TH T 1 "2026-12-31" "t 1.0" "User Commands"
.SH NAME
t \- a page
.SH DESCRIPTION
Options such as
.BI \-t file
and
.BR \-\-infer ,
a file
.BR demo.ctl ,
an address
.RI ( name +2)
and
.BR TASM80.TAB .
A reference (in parentheses) stays apart.
"""

FAULTS = {
    "a sentence behind the request's last argument": ".BR \\-\\-infer ). A reference to a label inside an instruction.",
    "a sentence of known words behind it": ".BR \\-\\-infer ). Options and a page.",
    "two words as one argument pair": ".BR page stays",
    "a word behind a comma": ".BR options , address",
}


def self_test():
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        good = os.path.join(work, "good.1")
        with open(good, "w") as f:
            f.write(GOOD)
        found = findings(good)
        if found:
            failed += 1
            print("FAIL a sound page gives findings: %s" % found)
        for what, line in FAULTS.items():
            page = os.path.join(work, "bad.1")
            with open(page, "w") as f:
                f.write(GOOD + line + "\n")
            if findings(page):
                print("ok   caught: %s" % what)
            else:
                failed += 1
                print("FAIL not caught: %s" % what)
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    found = findings(sys.argv[1])
    for f in found:
        print("FAIL " + f)
    print("%d run-together word%s" % (len(found), "" if len(found) == 1 else "s"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
