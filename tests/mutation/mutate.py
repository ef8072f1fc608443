#!/usr/bin/env python3
"""Mutation check of a change: plants one-operator faults in the lines a git
range changed, rebuilds and runs the test suite for each, and reports the
faults the suite did not catch.

Every mutant is planted in a git worktree of its own (a temporary folder, or
--workdir), built inside it; the checkout the command runs from is never
written to, so an interrupted run cannot leave a mutant behind.

    tests/mutation/mutate.py                       # the default range
    tests/mutation/mutate.py --range main..HEAD    # the commits of a branch
    tests/mutation/mutate.py --range HEAD~3 --sample 20 -R 'unit|e2e'

See docs/testing.md.
"""

import argparse
import io
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tokenize

# Without a release tag the default range is the last DEFAULT_DEPTH commits
# along the first parents (on main one merge per landed branch).
DEFAULT_DEPTH = 10
DEFAULT_PATHS = ("src", "tools")
CPP_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
PY_SUFFIXES = (".py",)
HERE = os.path.dirname(os.path.abspath(__file__))
EQUIVALENT_FILE = os.path.join(HERE, "equivalent.txt")


class Stop(Exception):
    """A signal asked the run to end; the worktree is removed on the way out."""


def git(repo, *args, check=True):
    r = subprocess.run(["git", "-C", repo, *args], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
    if check and r.returncode != 0:
        raise RuntimeError("git %s: %s" % (" ".join(args), r.stderr.strip()))
    return r


# ---------------------------------------------------------------- the range

def resolve_range(repo, spec):
    """(base, tip, description) of the change to check."""
    if spec:
        if "..." in spec:
            a, b = spec.split("...", 1)
        elif ".." in spec:
            a, b = spec.split("..", 1)
        else:
            a, b = spec, "HEAD"
        b = b or "HEAD"
        a = a or "HEAD"
        tip = git(repo, "rev-parse", "--verify", b + "^{commit}").stdout.strip()
        other = git(repo, "rev-parse", "--verify", a + "^{commit}").stdout.strip()
        base = git(repo, "merge-base", other, tip).stdout.strip()
        return base, tip, "%s..%s" % (a, b)
    tip = git(repo, "rev-parse", "--verify", "HEAD^{commit}").stdout.strip()
    tag = git(repo, "describe", "--tags", "--abbrev=0", "HEAD", check=False)
    if tag.returncode == 0 and tag.stdout.strip():
        name = tag.stdout.strip()
        base = git(repo, "merge-base", name + "^{commit}", tip).stdout.strip()
        return base, tip, "%s..HEAD (the last release tag)" % name
    for depth in range(DEFAULT_DEPTH, 0, -1):
        r = git(repo, "rev-parse", "--verify", "-q", "HEAD~%d^{commit}" % depth, check=False)
        if r.returncode == 0:
            return r.stdout.strip(), tip, "HEAD~%d..HEAD" % depth
    return None, tip, "HEAD (no history before it)"


def changed_lines(repo, base, tip, paths):
    """{path: set of line numbers at tip} of the lines the range added or changed."""
    out = git(repo, "diff", "-U0", "--no-color", "--no-ext-diff", "--no-renames",
              "--diff-filter=AMR", base, tip, "--", *paths).stdout
    result = {}
    path = None
    for line in out.splitlines():
        if line.startswith("+++ "):
            name = line[4:]
            path = name[2:] if name.startswith("b/") else None
            if path and not path.endswith(CPP_SUFFIXES + PY_SUFFIXES):
                path = None
        elif line.startswith("@@") and path:
            m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
            start, count = int(m.group(1)), int(m.group(2) if m.group(2) is not None else 1)
            result.setdefault(path, set()).update(range(start, start + count))
    return {p: s for p, s in result.items() if s}


# ---------------------------------------------------------------- mutants

class Mutant:
    def __init__(self, path, line, col, kind, original, mutated):
        self.path, self.line, self.col, self.kind = path, line, col, kind
        self.original, self.mutated = original, mutated   # whole line texts
        self.above = ""   # the nearest line above that is not blank, stripped

    def key(self):
        return (self.path, self.line, self.col, self.kind, self.mutated)

    def describe(self):
        return "%s:%d: %s  ->  %s" % (self.path, self.line, self.original.strip(), self.mutated.strip())


def cpp_code_mask(text):
    """The text with every character that is no code (comments, string and
    character literals, preprocessor lines) replaced by \\x01; same length."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = "\x01"

    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":
            j = i
            while j < n and text[j] != "\n":   # a directive, with its continuations
                if text[j] == "\\" and j + 1 < n and text[j + 1] == "\n":
                    j += 1
                j += 1
            blank(i, j)
            i = j
            continue
        line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i + m.end())
                j = n if end < 0 else end + len(m.group(1)) + 2
                blank(i, j)
                i = j
            else:
                i += 1
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            blank(i, j)
            i = j
        else:
            i += 1
    return "".join(out)


CPP_COMPARE = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
CPP_DECL = re.compile(r"^(?:(?:const|constexpr|static|inline|auto|unsigned|signed|long|short|struct|enum)\s+)*"
                      r"[A-Za-z_][\w:]*(?:<[^;]*>)?[\s*&]+[A-Za-z_]\w*\s*(?:[=({\[;,]|$)")
CPP_NO_REMOVE = re.compile(r"^(?:return|case|default|public|private|protected|using|typedef|template|namespace|"
                           r"struct|class|enum|union|static_assert|friend|goto)\b")


def cpp_mutants(path, lines, mask_lines, wanted):
    found = []
    for no in sorted(wanted):
        if no > len(lines):
            continue
        text, code = lines[no - 1], mask_lines[no - 1]

        def add(col, length, repl, kind):
            found.append(Mutant(path, no, col, kind, text, text[:col] + repl + text[col + length:]))

        plus_one = set()
        for m in re.finditer(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)", code):
            add(m.start(), len(m.group(1)), CPP_COMPARE[m.group(1)], "comparison")
        for m in re.finditer(r"(?<=\s)(&&|\|\|)(?=\s)", code):
            add(m.start(), 2, "||" if m.group(1) == "&&" else "&&", "boolean")
        for m in re.finditer(r"(?<![\w)\]!=<>])!(?!=)", code):
            add(m.start(), 1, "", "negation")
        for m in re.finditer(r"(?<=\s)([+-])(=?) (1)[uUlL]*(?![\w.'])", code):
            add(m.start(), 1, "-" if m.group(1) == "+" else "+", "plus-minus-one")
            plus_one.add(m.start(3))
        for m in re.finditer(r"(?<![\w.'])(0[xX][0-9A-Fa-f']+|\d[\d']*)([uUlL]*)(?![\w.])", code):
            if m.start(1) in plus_one:
                continue
            digits = m.group(1).replace("'", "")
            value = int(digits, 16) if digits[:2] in ("0x", "0X") else int(digits, 10)
            new = 1 if value == 0 else 0 if value == 1 else value + 1
            rep = ("0x%X" % new) if digits[:2] in ("0x", "0X") else str(new)
            add(m.start(1), len(m.group(1)), rep, "constant")
        for m in re.finditer(r"\b(true|false)\b", code):
            add(m.start(), len(m.group(1)), "false" if m.group(1) == "true" else "true", "boolean-constant")
        # A whole statement of its own line, neither a declaration nor a return.
        stmt = code.strip().rstrip("\x01 \t")
        if (stmt.endswith(";") and stmt.count("(") == stmt.count(")") and stmt.count("{") == stmt.count("}")
                and "\x01" not in stmt[:1] and not CPP_DECL.match(stmt) and not CPP_NO_REMOVE.match(stmt)
                and not stmt.startswith(("}", "{", ")", ".", "<<", ">>", "+", "-", "*", "&", "|", "?", ":", ","))):
            prev = no - 2
            while prev >= 0 and not mask_lines[prev].replace("\x01", "").strip():
                prev -= 1
            before = mask_lines[prev].replace("\x01", "").rstrip() if prev >= 0 else "{"
            if before.endswith((";", "{", "}", ":", ")")) or before.strip() in ("else", "do"):
                indent = text[:len(text) - len(text.lstrip())]
                found.append(Mutant(path, no, len(indent), "statement-removal", text, indent + ";"))
    return found


PY_COMPARE = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
PY_NO_REMOVE = {"def", "class", "if", "elif", "else", "for", "while", "try", "except", "finally", "with",
                "import", "from", "global", "nonlocal", "pass", "async", "lambda", "yield", "del", "assert"}


def py_mutants(path, source, wanted):
    lines = source.split("\n")
    try:
        tokens = list(tokenize.generate_tokens(io.StringIO(source).readline))
    except (tokenize.TokenError, IndentationError, SyntaxError):
        return []
    found = []

    def add(tok_line, col, length, repl, kind):
        text = lines[tok_line - 1]
        found.append(Mutant(path, tok_line, col, kind, text, text[:col] + repl + text[col + length:]))

    significant = [t for t in tokens if t.type not in (tokenize.NL, tokenize.COMMENT)]
    plus_one = set()
    for k, t in enumerate(significant):
        row, col = t.start
        if row not in wanted or t.start[0] != t.end[0]:
            continue
        nxt = significant[k + 1] if k + 1 < len(significant) else None
        prv = significant[k - 1] if k > 0 else None
        if t.type == tokenize.OP and t.string in PY_COMPARE:
            add(row, col, len(t.string), PY_COMPARE[t.string], "comparison")
        elif t.type == tokenize.NAME and t.string in ("and", "or"):
            add(row, col, len(t.string), "or" if t.string == "and" else "and", "boolean")
        elif t.type == tokenize.NAME and t.string == "not":
            if prv is not None and prv.string == "is" and prv.end[0] == row:
                add(row, prv.end[1], col + 3 - prv.end[1], "", "negation")       # is not -> is
            elif nxt is not None and nxt.start[0] == row:
                add(row, col, nxt.start[1] - col, "", "negation")                # not x -> x
        elif t.type == tokenize.OP and t.string in ("+", "-", "+=", "-=") and nxt is not None \
                and nxt.type == tokenize.NUMBER and nxt.string == "1" and prv is not None \
                and (prv.type in (tokenize.NAME, tokenize.NUMBER, tokenize.STRING)
                     or (prv.type == tokenize.OP and prv.string in (")", "]"))):
            add(row, col, 1, "-" if t.string[0] == "+" else "+", "plus-minus-one")
            plus_one.add(nxt.start)
        elif t.type == tokenize.NUMBER and re.fullmatch(r"0[xX][0-9A-Fa-f_]+|0[bB][01_]+|0[oO][0-7_]+|\d[\d_]*", t.string):
            if t.start in plus_one:
                continue   # taken as + 1 / - 1 above
            value = int(t.string.replace("_", ""), 0)
            new = 1 if value == 0 else 0 if value == 1 else value + 1
            prefix = t.string[:2].lower()
            rep = {"0x": "0x%X" % new, "0b": "0b{:b}".format(new), "0o": "0o%o" % new}.get(prefix, str(new))
            add(row, col, len(t.string), rep, "constant")
        elif t.type == tokenize.NAME and t.string in ("True", "False"):
            add(row, col, len(t.string), "False" if t.string == "True" else "True", "boolean-constant")
    # Whole simple statements of one line.
    start = 0
    for k, t in enumerate(significant):
        if t.type in (tokenize.NEWLINE, tokenize.ENDMARKER):
            stmt = [x for x in significant[start:k] if x.type not in (tokenize.INDENT, tokenize.DEDENT)]
            start = k + 1
            if not stmt:
                continue
            first, row = stmt[0], stmt[0].start[0]
            if row not in wanted or stmt[-1].end[0] != row or t.start[0] != row:
                continue
            if first.string in PY_NO_REMOVE or first.string == "@" or any(x.string == ";" for x in stmt):
                continue
            if stmt[-1].string == ":" or (len(stmt) == 1 and first.type == tokenize.STRING):
                continue
            text = lines[row - 1]
            indent = text[:len(text) - len(text.lstrip())]
            found.append(Mutant(path, row, len(indent), "statement-removal", text, indent + "pass"))
    return found


def all_mutants(root, changed):
    mutants = []
    for path in sorted(changed):
        full = os.path.join(root, path)
        try:
            with open(full, encoding="utf-8") as f:
                source = f.read()
        except (OSError, UnicodeDecodeError):
            continue
        if path.endswith(CPP_SUFFIXES):
            mask = cpp_code_mask(source)
            found = cpp_mutants(path, source.split("\n"), mask.split("\n"), changed[path])
        else:
            found = py_mutants(path, source, changed[path])
        lines = source.split("\n")
        for m in found:
            k = m.line - 2
            while k >= 0 and not lines[k].strip():
                k -= 1
            m.above = lines[k].strip() if k >= 0 else ""
        mutants += found
    mutants.sort(key=Mutant.key)
    unique, seen = [], set()
    for m in mutants:
        if m.mutated != m.original and (m.path, m.line, m.mutated) not in seen:
            seen.add((m.path, m.line, m.mutated))
            unique.append(m)
    return unique


def read_equivalent(path):
    """{(file, original, mutated, above)} of mutants judged equivalent, from
    blocks of "file", "from", "to", "why" and, optionally, "above" lines (texts
    compared without their indent; "above" is the nearest line above that is
    not blank, for a line such as "break;" that stands in many places)."""
    result = set()
    if not os.path.exists(path):
        return result
    entry = {}
    with open(path, encoding="utf-8") as f:
        for raw in f.read().split("\n") + [""]:
            if not raw.strip():
                if entry:
                    if not {"file", "from", "to", "why"} <= set(entry):
                        raise RuntimeError("%s: an entry needs file, from, to and why lines: %r" % (path, entry))
                    result.add((entry["file"], entry["from"], entry["to"], entry.get("above")))
                entry = {}
                continue
            if raw.lstrip().startswith("#"):
                continue
            key, _, value = raw.partition(" ")
            entry[key] = value.strip()
    return result


# ---------------------------------------------------------------- running

class Runner:
    def __init__(self, args):
        self.args = args
        self.child = None

    def run(self, cmd, cwd, timeout, env=None):
        """(status, seconds) of a command in its own process group; status is
        the exit code, or None when it ran over its time."""
        started = time.monotonic()
        self.child = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      start_new_session=True, env=env)
        try:
            self.child.communicate(timeout=max(timeout, 1))
            return self.child.returncode, time.monotonic() - started
        except subprocess.TimeoutExpired:
            self.kill()
            return None, time.monotonic() - started
        finally:
            self.child = None

    def kill(self):
        if self.child is not None and self.child.poll() is None:
            try:
                os.killpg(self.child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.child.wait()


def parse_args(argv):
    p = argparse.ArgumentParser(
        description="Plant one-operator mutants in the lines a git range changed and report those the tests miss.")
    p.add_argument("--range", metavar="A..B",
                   help="the change to check: the lines B changed since its branch point from A "
                        "(default: since the last release tag, else HEAD~%d..HEAD)" % DEFAULT_DEPTH)
    p.add_argument("--paths", nargs="+", default=list(DEFAULT_PATHS), metavar="DIR",
                   help="folders whose C++ and Python files are mutated (default: src tools)")
    p.add_argument("--sample", type=int, metavar="N", help="run N mutants chosen with --seed (default: all)")
    p.add_argument("--seed", type=int, default=1, help="the seed of the sample and of the order of running (default 1)")
    p.add_argument("--time-limit", type=float, metavar="SECONDS",
                   help="the whole run's time, setup included; no mutant starts that would run past it")
    p.add_argument("--mutant-time-limit", type=float, metavar="SECONDS",
                   help="the tests' time for one mutant, over which it counts as caught "
                        "(default: 3 times the unmutated suite's, at least 60)")
    p.add_argument("--build-time-limit", type=float, default=600, metavar="SECONDS",
                   help="the rebuild's time for one mutant, over which it counts as not built (default 600)")
    p.add_argument("-R", "--tests-regex", metavar="REGEX", help="run only the tests matching REGEX (ctest -R)")
    p.add_argument("-E", "--exclude-regex", metavar="REGEX", help="leave out the tests matching REGEX (ctest -E)")
    p.add_argument("-j", "--jobs", type=int, default=int(os.environ.get("CTEST_PARALLEL_LEVEL", "4")),
                   help="parallel build and test jobs (default: $CTEST_PARALLEL_LEVEL, else 4)")
    p.add_argument("--fail-under", type=float, metavar="PERCENT",
                   help="exit with status 1 when fewer than PERCENT of the mutants that build are caught")
    p.add_argument("--workdir", metavar="DIR",
                   help="keep the worktree and its build in DIR for the next run (default: a temporary folder, removed)")
    p.add_argument("--equivalent", default=EQUIVALENT_FILE, metavar="FILE",
                   help="mutants judged equivalent, left out (default: tests/mutation/equivalent.txt)")
    p.add_argument("--tree", metavar="REV",
                   help="plant the mutants in REV's files and run REV's tests (default: the range's end); "
                        "a mutant whose line REV does not hold as the range left it is skipped")
    p.add_argument("--grep", action="append", default=[], metavar="REGEX",
                   help="only the mutants whose description (file:line: original  ->  mutated) matches REGEX; "
                        "repeat for more (to run a run's survivors again)")
    p.add_argument("--list", action="store_true", help="list the mutants and stop")
    p.add_argument("--cmake-arg", action="append", default=[], metavar="ARG", help="one more argument of the configure step")
    return p.parse_args(argv)


def say(text):
    print(text, flush=True)


def main(argv):
    args = parse_args(argv)
    started = time.monotonic()
    where = git(os.getcwd(), "rev-parse", "--show-toplevel", check=False)
    if where.returncode != 0:
        say("mutation check: not a git checkout, so there is no change to check")
        return 0
    top = where.stdout.strip()
    base, tip, described = resolve_range(top, args.range)
    changed = changed_lines(top, base, tip, args.paths) if base else {}
    say("mutation check of %s: %d changed lines in %d files" %
        (described, sum(len(s) for s in changed.values()), len(changed)))

    # The mutants are found in the tip's files, read from git, not from the checkout.
    lister = tempfile.mkdtemp(prefix="tolvane-mutants-")
    try:
        for path in changed:
            blob = git(top, "show", "%s:%s" % (tip, path), check=False)
            if blob.returncode == 0:
                os.makedirs(os.path.dirname(os.path.join(lister, path)), exist_ok=True)
                with open(os.path.join(lister, path), "w", encoding="utf-8") as f:
                    f.write(blob.stdout)
        mutants = all_mutants(lister, changed)
    finally:
        shutil.rmtree(lister, ignore_errors=True)

    if args.grep:
        wanted = [re.compile(g) for g in args.grep]
        mutants = [m for m in mutants if any(w.search(m.describe()) for w in wanted)]
    equivalent = read_equivalent(args.equivalent)
    judged = [m for m in mutants if (m.path, m.original.strip(), m.mutated.strip(), None) in equivalent
              or (m.path, m.original.strip(), m.mutated.strip(), m.above) in equivalent]
    mutants = [m for m in mutants if m not in judged]
    order = list(mutants)
    random.Random(args.seed).shuffle(order)
    if args.sample is not None:
        order = order[:max(args.sample, 0)]
    say("%d mutants (%d judged equivalent, left out); %d to run" % (len(mutants) + len(judged), len(judged), len(order)))
    if args.list:
        for m in order:
            say("  %-17s %s" % (m.kind, m.describe()))
        return 0
    if not order:
        say("score: no mutants to run")
        return 0

    runner = Runner(args)

    def on_signal(signum, frame):
        raise Stop("signal %d" % signum)

    for s in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, on_signal)

    tree_rev = git(top, "rev-parse", "--verify", (args.tree or tip) + "^{commit}").stdout.strip()
    keep = args.workdir is not None
    root = os.path.abspath(args.workdir) if keep else tempfile.mkdtemp(prefix="tolvane-mutation-")
    tree = os.path.join(root, "tree")
    build = os.path.join(root, "build")
    git(top, "worktree", "prune", check=False)
    results = []
    try:
        if os.path.isdir(os.path.join(tree, ".git")) or os.path.isfile(os.path.join(tree, ".git")):
            git(tree, "checkout", "--quiet", "--detach", "--force", tree_rev)
            git(tree, "clean", "-q", "-fdx")
        else:
            git(top, "worktree", "add", "--quiet", "--detach", tree, tree_rev)
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", CMAKE_BUILD_PARALLEL_LEVEL=str(args.jobs))

        def remaining():
            return None if args.time_limit is None else args.time_limit - (time.monotonic() - started)

        def limit(own):
            left = remaining()
            return own if left is None else min(own, left)

        ctest = ["ctest", "--test-dir", build, "-j", str(args.jobs), "--no-tests=error"]
        if args.tests_regex:
            ctest += ["-R", args.tests_regex]
        if args.exclude_regex:
            ctest += ["-E", args.exclude_regex]

        say("building the unmutated tree in %s" % build)
        status, _ = runner.run(["cmake", "-S", tree, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                                *args.cmake_arg], tree, limit(args.build_time_limit), env)
        if status == 0:
            status, _ = runner.run(["cmake", "--build", build, "-j", str(args.jobs)], tree,
                                   limit(args.build_time_limit), env)
        if status != 0:
            say("error: the unmutated tree does not build (or ran out of time)")
            return 2
        status, suite = runner.run(ctest, tree, limit(3600), env)
        if status != 0:
            say("error: the tests fail (or run out of time) without a mutant; nothing to measure")
            return 2
        own_limit = args.mutant_time_limit or max(60.0, 3 * suite)
        say("the unmutated suite passes in %.0f s; %.0f s a mutant's tests" % (suite, own_limit))

        for number, m in enumerate(order, 1):
            left = remaining()
            if left is not None and left < 5:
                say("time limit reached: %d mutants not run" % (len(order) - number + 1))
                break
            full = os.path.join(tree, m.path)
            try:
                with open(full, encoding="utf-8") as f:
                    source = f.read()
            except OSError:     # the tree has no such file (--tree of a commit that moved it)
                source = ""
            lines = source.split("\n")
            if len(lines) < m.line or lines[m.line - 1] != m.original:
                say("[%d/%d] skipped %s (line differs in the tree)" % (number, len(order), m.describe()))
                continue
            lines[m.line - 1] = m.mutated
            try:
                with open(full, "w", encoding="utf-8") as f:
                    f.write("\n".join(lines))
                outcome = None
                spent = 0.0
                if m.path.endswith(CPP_SUFFIXES):
                    status, spent = runner.run(["cmake", "--build", build, "-j", str(args.jobs)], tree,
                                               limit(args.build_time_limit), env)
                    if status is None and limit(args.build_time_limit) < args.build_time_limit:
                        outcome = "not run"
                    elif status != 0:
                        outcome = "no build"
                if outcome is None:
                    cap = limit(own_limit)
                    status, t = runner.run(ctest + ["--stop-on-failure"], tree, cap, env)
                    spent += t
                    if status is None:
                        outcome = "killed" if cap >= own_limit else "not run"   # a hang is caught
                    else:
                        outcome = "survived" if status == 0 else "killed"
            finally:
                with open(full, "w", encoding="utf-8") as f:
                    f.write(source)
            results.append((m, outcome))
            say("[%d/%d] %-8s %s (%.0f s)" % (number, len(order), outcome, m.describe(), spent))
    except (KeyboardInterrupt, Stop) as e:
        runner.kill()
        say("interrupted (%s); the mutants so far:" % (e or "Ctrl-C"))
    finally:
        runner.kill()
        if not keep:
            git(top, "worktree", "remove", "--force", tree, check=False)
            shutil.rmtree(root, ignore_errors=True)
            git(top, "worktree", "prune", check=False)
        elif os.path.isdir(tree):
            git(tree, "checkout", "--quiet", "--force", tree_rev, "--", ".", check=False)

    survivors = [m for m, o in results if o == "survived"]
    killed, unbuilt = (sum(1 for _, o in results if o == k) for k in ("killed", "no build"))
    built = killed + len(survivors)
    if survivors:
        say("survivors:")
        for m in survivors:
            say("  " + m.describe())
    if built == 0:
        say("score: no mutant built (%d did not build)" % unbuilt)
        return 0
    score = 100.0 * killed / built
    say("score: %d of %d mutants that build caught (%.1f%%); %d survived, %d did not build, "
        "%d judged equivalent left out" % (killed, built, score, len(survivors), unbuilt, len(judged)))
    if args.fail_under is not None and score < args.fail_under:
        say("fail: under %.0f%%" % args.fail_under)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
