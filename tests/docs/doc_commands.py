#!/usr/bin/env python3
"""Every shell command that the README and docs/ show runs as written.

Each ```sh block of README.md and of every docs/*.md file is run with bash
(-e, -o pipefail) in a scratch folder laid out like the project root: copies
of examples/ and data/, the tools, and build/release and build/tool standing
for the build under test. The blocks of one document run in order in one
folder, so a later block can use the files an earlier one wrote, as a reader
following the page would. A block is passed over when the line in front of its
fence is an HTML comment `<!-- not run: why -->` (a build, an install, a
server); the README's first block, the set-up lines, is what CI runs itself.

Before the commands, the paths: every `path` in backquotes outside the blocks
that starts with a folder of the project (src/, tests/, tools/, web/ ...) names
a file or folder that exists (`src/base/textfile` stands for its .h and .cpp);
every link to a file leads to one; and the README's table of documents names
every docs/*.md.

--tolvane BIN --root REPO; the other commands built beside BIN (tolvane-run
and the like) are found in BIN's folder."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\w*)\s*$")
FOLDERS = ("src/", "tests/", "tools/", "web/", "docs/", "bench/", "fuzz/", "man/", "data/", "examples/", ".ci/")
QUOTED = re.compile(r"`([^`\s]+)`")
LINK = re.compile(r"\]\(([^)#\s]+)")
NOT_RUN = re.compile(r"^<!--\s*not run:.*-->\s*$")


def blocks(path):
    """(line of the fence, text, runnable) of each ```sh block in `path`."""
    lines = open(path, encoding="utf-8").read().split("\n")
    out = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start = i
        j = i + 1
        while j < len(lines) and not lines[j].startswith("```"):
            j += 1
        if m.group(1) == "sh":
            skipped = start > 0 and NOT_RUN.match(lines[start - 1]) is not None
            out.append((start + 1, "\n".join(lines[start + 1:j]), not skipped))
        i = j + 1
    return out


def missing_paths(root, doc):
    """The paths and links of `doc` that name nothing in the project."""
    text = open(os.path.join(root, doc), encoding="utf-8").read()
    prose = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    out = []
    for path in QUOTED.findall(prose):
        if not path.startswith(FOLDERS) or any(c in path for c in "*?<{"):
            continue
        base = os.path.join(root, path.rstrip("/"))
        if not any(os.path.exists(base + end) for end in ("", ".h", ".cpp", ".py")):
            out.append(path)
    for link in LINK.findall(text):
        if "://" not in link and not os.path.exists(os.path.join(root, os.path.dirname(doc), link)):
            out.append(link)
    return out


def unlisted_documents(root):
    """The docs/*.md files that no row of the README's tables links."""
    rows = "\n".join(line for line in open(os.path.join(root, "README.md"), encoding="utf-8")
                     if line.startswith("|"))
    return [f for f in sorted(os.listdir(os.path.join(root, "docs")))
            if f.endswith(".md") and "](docs/%s)" % f not in rows]


def lay_out(root, bindir, where):
    """A folder like the project root, in which the documents' commands run."""
    for name in ("examples", "data"):
        shutil.copytree(os.path.join(root, name), os.path.join(where, name))
    for name in ("tools", "man", "web", "bench", "tests"):
        if os.path.isdir(os.path.join(root, name)):
            os.symlink(os.path.join(root, name), os.path.join(where, name))
    os.makedirs(os.path.join(where, "build"))
    for preset in ("release", "tool"):
        os.symlink(bindir, os.path.join(where, "build", preset))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolvane", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--only", help="one document (a path under the root)")
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    bindir = os.path.dirname(os.path.abspath(a.tolvane))
    docs = ["README.md"] + sorted("docs/" + f for f in os.listdir(os.path.join(root, "docs")) if f.endswith(".md"))
    if a.only:
        docs = [a.only]
    failed = ran = 0
    for doc in docs:
        for path in missing_paths(root, doc):
            failed += 1
            print(f"FAIL {doc}: {path} names nothing in the project")
    for name in ([] if a.only else unlisted_documents(root)):
        failed += 1
        print(f"FAIL README.md: docs/{name} is missing from the table of documents")
    for doc in docs:
        with tempfile.TemporaryDirectory(prefix="tolvane-doc-") as where:
            lay_out(root, bindir, where)
            for n, (line, text, runnable) in enumerate(blocks(os.path.join(root, doc))):
                if not runnable or (doc == "README.md" and n == 0):
                    continue
                ran += 1
                try:
                    p = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", text], cwd=where,
                                       capture_output=True, timeout=300)
                    status, err = p.returncode, p.stderr.decode("utf-8", "replace")
                except subprocess.TimeoutExpired:
                    status, err = "timeout", ""
                if status != 0:
                    failed += 1
                    print(f"FAIL {doc}:{line}: status {status}\n{text}\n{err}")
    print(f"{ran - failed} passed, {failed} failed")
    return 1 if failed or not ran else 0


if __name__ == "__main__":
    sys.exit(main())
