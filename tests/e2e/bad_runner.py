"""One bad-input case and its run: the files it lays out, the command line,
and the whole outcome checked (exit status, both streams, the output file's
state, the input files untouched, no hang and no sanitizer report)."""
import os
import subprocess
import tempfile

TIMEOUT = 60


# ---------------------------------------------------------------------------
# The case record


class Case:
    def __init__(self, name, files, args, status, stdout=None, stderr=None, out=None, listing=False, stdin=None,
                 same_as=None):
        """files: {name: bytes | ("link", target) | ("symlink", target) | ("sparse", size) | "dir"};
        args: the command line after the tool's name ({tab}, {hdr} and {dir}
        are filled in); stdout/stderr: exact text, ("start", text), or None for
        "empty"; out: (path, state) with state "absent", "untouched", "empty",
        "listing" (holds exactly the listing that the same run without an
        output name writes to standard output) or bytes (holds exactly those);
        listing: standard output must be a whole listing (include line first,
        end directive last); stdin: bytes fed through a pipe, or None for /dev/null;
        same_as: another command line whose run must end with status 0, no
        warning and a whole listing, which standard output must equal."""
        self.name, self.files, self.args, self.stdin, self.same_as = name, files, args, stdin, same_as
        self.status, self.stdout, self.stderr, self.out, self.listing = status, stdout, stderr, out, listing


# ---------------------------------------------------------------------------
# Running


def make_files(root, files):
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if content == "dir":
            os.makedirs(path, exist_ok=True)
        elif isinstance(content, tuple) and content[0] == "link":
            os.link(os.path.join(root, content[1]), path)
        elif isinstance(content, tuple) and content[0] == "symlink":
            os.symlink(content[1], path)
        elif isinstance(content, tuple) and content[0] == "sparse":
            subprocess.run(["truncate", "-s", str(content[1]), path], check=True)
        else:
            with open(path, "wb") as f:
                f.write(content)


def snapshot(path):
    if os.path.isdir(path):
        return "dir"
    if not os.path.lexists(path):
        return None
    st = os.stat(path)
    if st.st_size > 1 << 24:
        return ("large file", st.st_size, st.st_mtime_ns)  # not read into memory
    with open(path, "rb") as f:
        return f.read()


def run(tool, argv, cwd, stdin=None):
    try:
        if stdin is None:
            p = subprocess.run([tool] + argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=TIMEOUT)
        else:
            # The tool may stop reading early; the rest of the input is not its concern.
            p = subprocess.run([tool] + argv, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=TIMEOUT)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return None, b"", b""


def is_listing(text, lower=False):
    end = b"\n\n.end\n" if lower else b"\n\n.END\n"
    return text.startswith(b'#include "') and text.endswith(end)


def check_stream(name, got, want, problems):
    if want is None:
        if got:
            problems.append("%s should be empty, holds %r" % (name, got[:300]))
    elif isinstance(want, tuple):
        if not got.startswith(want[1].encode()):
            problems.append("%s should start with %r, holds %r" % (name, want[1], got[:300]))
    elif got != want.encode():
        problems.append("%s should be %r, holds %r" % (name, want, got[:300]))


def run_case(tool, table, header, case):
    problems = []
    with tempfile.TemporaryDirectory(prefix="tolvane-bad-") as tmp:
        tmp = os.path.realpath(tmp)
        make_files(tmp, case.files)
        fill = {"{tab}": "-t" + table, "{hdr}": "-h" + header}
        argv = [fill.get(a, a).replace("{dir}", tmp) for a in case.args]
        out_path = os.path.join(tmp, case.out[0]) if case.out else None
        before = snapshot(out_path) if out_path else None
        image_before = {n: snapshot(os.path.join(tmp, n)) for n in case.files}
        status, stdout, stderr = run(tool, argv, tmp, case.stdin)
        if status is None:
            return ["no end within %d s (hang)" % TIMEOUT]
        for marker in (b"AddressSanitizer", b"LeakSanitizer", b"runtime error:", b"UndefinedBehaviorSanitizer"):
            if marker in stderr:
                problems.append("sanitizer report: %r" % stderr[:2000])
                break
        if status != case.status:
            problems.append("exit status %s, expected %d (stderr %r)" % (status, case.status, stderr[:300]))
        wants_listing_on_stdout = case.listing
        if wants_listing_on_stdout:
            if not is_listing(stdout):
                problems.append("standard output is no whole listing: %r ... %r" % (stdout[:100], stdout[-100:]))
        elif not case.same_as:
            check_stream("standard output", stdout, case.stdout, problems)
        check_stream("error stream", stderr, case.stderr, problems)
        if case.same_as:
            s2, expected, e2 = run(tool, [fill.get(a, a) for a in case.same_as], tmp)
            if s2 != 0 or e2 or not is_listing(expected):
                problems.append("the run to compare with ended with status %s, error stream %r" % (s2, e2[:300]))
            elif stdout != expected:
                problems.append("standard output differs from the listing of %s" % " ".join(case.same_as))
        if case.out:
            state = case.out[1]
            after = snapshot(out_path)
            if state == "absent" and after is not None:
                problems.append("%s should not exist" % case.out[0])
            elif state == "untouched" and after != before:
                problems.append("%s was changed" % case.out[0])
            elif state == "dir" and after != "dir":
                problems.append("%s is no longer a directory" % case.out[0])
            elif state == "empty" and after != b"":
                problems.append("%s should be empty" % case.out[0])
            elif isinstance(state, bytes) and after != state:
                problems.append("%s should hold exactly %r, holds %r" % (case.out[0], state, (after or b"")[:300]))
            elif state == "listing":
                # The same run without the output name gives the listing on
                # standard output; the file must hold exactly that.
                plain = [a for a in argv if a != case.out[0]]
                s2, expected, _ = run(tool, plain, tmp)
                if not isinstance(after, bytes) or not is_listing(after):
                    problems.append("%s holds no whole listing: %r" % (case.out[0], (after or b"")[:200]))
                elif s2 != 0 or after != expected:
                    problems.append("%s differs from the listing on standard output" % case.out[0])
        # No input file is ever changed.
        for n, content in image_before.items():
            if case.out and n == case.out[0]:
                continue
            if snapshot(os.path.join(tmp, n)) != content:
                problems.append("input file %s was changed" % n)
    return problems
