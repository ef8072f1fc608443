"""Running and counting for bench/run: the tools it needs, the release build,
the command of every run (tolvane's formats and the peers), and the runs
themselves: one checked run each, the timed repeats (wall time and peak
resident set through bench/spawn.c) and the instruction counts under
callgrind in a fixed environment."""

import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TABLE = ROOT / "data" / "TASM80.TAB"
HEADER = ROOT / "data" / "USGARD.H"

PEERS = [
    # name, executable, Debian package
    ("dz80", "dz80", "d52"),
    ("z80dasm", "z80dasm", "z80dasm"),
    ("objdump", "z80-unknown-coff-objdump", "binutils-z80"),
]
# final-trace: the final format with --infer and a full trace of a run
# (bench/gen.py), every byte of it flagged.
FORMATS = ["default", "final", "final-trace"]
VERSION_ARGS = {"dz80": [], "z80dasm": ["-V"], "objdump": ["--version"]}

GOAL_SIZES = ("16K", "64K")  # the sizes of the goal's runs (run_bars.py)
ZSHELL_FORMATS = ["default-n", "final-n"]  # the generated code in ZShell mode too
# The environment of every callgrind run: the caller's environment (its size
# moves the stack, and with it a few instructions) never enters a count.
CALLGRIND_ENV = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LC_ALL": "C"}
SLOW_RUN_NS = 2_000_000_000  # runs slower than this are repeated at most 3 times


def note(msg):
    print("note: " + msg, flush=True)


def fail(msg):
    print("bench: " + msg, file=sys.stderr, flush=True)
    sys.exit(2)


# ------------------------------------------------------------------ tools

def ensure_tool(exe, pkg, allow_install):
    """True when `exe` is on PATH, installing package `pkg` first if allowed."""
    if shutil.which(exe):
        return True
    if allow_install and hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("apt-get"):
        note("%s is missing; installing Debian package %s" % (exe, pkg))
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        for attempt in (0, 1):
            r = subprocess.run(["apt-get", "install", "-y", pkg], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if r.returncode == 0 or attempt:
                break
            subprocess.run(["apt-get", "update"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if shutil.which(exe):
            return True
    note("%s (Debian package %s) is missing: its figures are left out" % (exe, pkg))
    return False


def build(build_dir, allow_install):
    for exe, pkg in (("cmake", "cmake"), ("c++", "g++")):
        if not ensure_tool(exe, pkg, allow_install):
            fail("cannot build tolvane without %s" % exe)
    # Configured every time, so that a build directory set up otherwise
    # still gives the release binary.
    cmd = ["cmake", "-S", str(ROOT), "-B", str(build_dir),
           "-DCMAKE_BUILD_TYPE=Release", "-DTOLVANE_TESTS=OFF"]
    if not (build_dir / "CMakeCache.txt").exists() and shutil.which("ninja"):
        cmd[1:1] = ["-G", "Ninja"]
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode:
        fail("cmake configure failed:\n" + r.stderr)
    r = subprocess.run(["cmake", "--build", str(build_dir), "--target", "tolvane"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode:
        fail("build failed:\n" + r.stdout)
    exe = build_dir / "tolvane"
    if not exe.exists():
        fail("build gave no %s" % exe)
    return exe


def build_spawn(data_dir):
    src = ROOT / "bench" / "spawn.c"
    exe = data_dir / "spawn"
    if exe.exists() and exe.stat().st_mtime >= src.stat().st_mtime:
        return exe
    for cc in ("cc", "gcc", "clang", "c++", "g++"):
        if shutil.which(cc):
            r = subprocess.run([cc, "-O2", "-o", str(exe), str(src)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if r.returncode == 0:
                return exe
            fail("cannot compile %s:\n%s" % (src, r.stdout))
    fail("no C or C++ compiler for %s" % src)


def version_line(cmd):
    try:
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return "?"
    for line in r.stdout.splitlines():
        if line.strip():
            return line.strip()
    return "?"


def compiler_id(build_dir):
    """The first line of the version of the compiler the build used."""
    cache = build_dir / "CMakeCache.txt"
    m = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.+)$", cache.read_text(), re.M) if cache.exists() else None
    return version_line([m.group(1).strip(), "--version"]) if m else "?"


# --------------------------------------------------------------- commands

def make_table_1000(path):
    """The shipped instruction table, grown to 1000 instruction lines by
    repeating its own lines behind it (the first line that fits wins, so the
    copies never change a match; they only fill the table)."""
    lines = TABLE.read_text(errors="replace").splitlines(keepends=True)
    entries = [l for l in lines[1:] if l[:1].isalnum()]
    out = list(lines)
    count = len(entries)
    i = 0
    while count < 1000:
        out.append(entries[i % len(entries)])
        i += 1
        count += 1
    path.write_text("".join(out))
    return path


def tolvane_cmd(exe, rec, fmt, table=TABLE, bare=False):
    """The command of one run. `fmt` is the format (default, final) and the
    options behind it: -infer (--infer), -n (ZShell mode). With `bare`, the
    files go by their names alone, for a run in the inputs' directory."""
    header = rec["header"] or str(HEADER)
    image = rec["image"]
    if bare:
        image, table, header = Path(image).name, Path(table).name, Path(header).name
    cmd = [exe, image, "-t" + str(table), "-h" + str(header)]
    parts = fmt.split("-")
    if rec["zshell"] or "n" in parts[1:]:
        cmd.append("-n")
    if parts[0] == "final":
        cmd.append("-f")
    if "infer" in parts[1:]:
        cmd.append("--infer")
    if fmt.endswith("-trace"):
        cmd += ["--infer", "--trace=" + rec["trace"]]
    return cmd


def rec_formats(rec):
    """The formats tolvane runs in on `rec`."""
    extra = ZSHELL_FORMATS if rec["family"] == "code" and rec["size"] in GOAL_SIZES else []
    return FORMATS + extra


def peer_cmd(name, exe, rec, scratch):
    """Command and working directory of a peer on the input's program bytes."""
    if name == "dz80":
        d = scratch / rec["name"]
        d.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(rec["bin"], d / "p.bin")
        return [exe, "-b", "-t", "p"], d
    if name == "z80dasm":
        return [exe, "-a", "-l", "-g", "0", rec["bin"]], ""
    return [exe, "-D", "-b", "binary", "-m", "z80", rec["bin"]], ""


def check_listing(path):
    data = Path(path).read_bytes()
    if not data.startswith(b"#include \""):
        return "listing does not begin with the include line"
    if not data.endswith(b"\n\n.END\n"):
        return "listing does not end with .END"
    return None


# ------------------------------------------------------------------ runs

class Runner:
    def __init__(self, spawn, valgrind, data_dir):
        self.spawn = spawn
        self.valgrind = valgrind
        self.data_dir = data_dir

    def timed(self, cmd, cwd="", out=os.devnull):
        r = subprocess.run([str(self.spawn), str(cwd), str(out), os.devnull] + [str(c) for c in cmd],
                           stdout=subprocess.PIPE, text=True)
        status, ns, rss = r.stdout.split()
        return int(status), int(ns), int(rss)

    def callgrind(self, cmd, cwd=None, keep=None):
        """Instruction count of one run; the profile is kept in `keep` if given."""
        outfile = str(keep) if keep else os.devnull
        r = subprocess.run([self.valgrind, "--tool=callgrind", "--callgrind-out-file=" + outfile]
                           + [str(c) for c in cmd],
                           cwd=cwd, env=CALLGRIND_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           text=True)
        m = re.search(r"Collected : (\d+)", r.stderr)
        return int(m.group(1)) if m else None


class Bench:
    """The runs of one benchmark and their figures: `jobs` maps (input, tool,
    format) to (command, working directory), `results` the same keys to what
    was measured."""

    def __init__(self, runner, tolvane, manifest, peers, quick, big):
        self.runner = runner
        self.tolvane = tolvane
        self.manifest = manifest
        self.peers = peers
        self.quick = quick
        self.big = big
        self.jobs = {}
        self.results = {}
        self.rss_full = {}
        self.sym_big = None

    def peer_skipped(self, name, rec):
        return self.quick and name == "z80dasm" and rec["size"] == self.big

    def plan(self, scratch):
        """Every command of the benchmark."""
        for rec in self.manifest:
            for fmt in rec_formats(rec):
                self.jobs[(rec["name"], "tolvane", fmt)] = (tolvane_cmd(self.tolvane, rec, fmt), "")
            for name, exe, _ in self.peers:
                if not self.peer_skipped(name, rec):
                    self.jobs[(rec["name"], name, None)] = peer_cmd(name, exe, rec, scratch)
        self.results = {k: {"runs": [], "rss": [], "status": None, "out_bytes": None, "problem": None}
                        for k in self.jobs}

    def check(self, outputs):
        """One run each, output kept: exit status, listing shape, output size."""
        print("Checking %d commands ..." % len(self.jobs), flush=True)
        for key, (cmd, cwd) in self.jobs.items():
            inp, tool, fmt = key
            out = outputs / ("%s.%s%s.out" % (inp, tool, "" if fmt is None else "." + fmt))
            status, ns, rss = self.runner.timed(cmd, cwd, out)
            res = self.results[key]
            res["status"] = status
            res["first_ns"] = ns
            if tool == "dz80":
                out = Path(cwd) / "p.z80"
            res["out_bytes"] = out.stat().st_size if out.exists() else None
            if status != 0:
                res["problem"] = "exit status %d" % status
            elif tool == "tolvane":
                res["problem"] = check_listing(out)
            if res["problem"]:
                note("%s %s%s: %s" % (inp, tool, "" if fmt is None else " (%s)" % fmt, res["problem"]))

    def time(self, repeats):
        """Timed runs, one command at a time, the repeats interleaved."""
        print("Timing (%d repeats) ..." % repeats, flush=True)
        for rnd in range(repeats):
            for key, (cmd, cwd) in self.jobs.items():
                res = self.results[key]
                if rnd >= 3 and res["first_ns"] > SLOW_RUN_NS:
                    continue
                status, ns, rss = self.runner.timed(cmd, cwd)
                res["runs"].append(ns)
                res["rss"].append(rss)

    def count(self, jobs, inputs, profiles):
        """Instruction counts, in parallel: they do not depend on the load."""
        print("Counting instructions (callgrind, %d jobs) ..." % jobs, flush=True)
        order = sorted(self.jobs, key=lambda k: (k[1] != "z80dasm", k[0]))
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            futs = {}
            for key in order:
                cmd, cwd = self.jobs[key]
                keep = None
                if key[1] == "tolvane":
                    keep = profiles / ("%s.%s.callgrind" % (key[0], key[2]))
                    rec = next(r for r in self.manifest if r["name"] == key[0])
                    cmd, cwd = tolvane_cmd(self.tolvane, rec, key[2], bare=True), inputs
                if key[1] == "dz80":
                    # Its own directory per run: dz80 writes next to its input.
                    cwd = Path(str(cwd) + ".cg")
                    cwd.mkdir(exist_ok=True)
                    shutil.copyfile(Path(self.jobs[key][1]) / "p.bin", cwd / "p.bin")
                futs[pool.submit(self.runner.callgrind, cmd, cwd or None, keep)] = (key, keep)
            for f in concurrent.futures.as_completed(futs):
                key, keep = futs[f]
                self.results[key]["ir"] = f.result()
                self.results[key]["profile"] = str(keep) if keep else None

    def full_tables(self, table1000, repeats):
        """The resident set with a full instruction table and a full header."""
        self.sym_big = next((r for r in self.manifest if r["family"] == "symbols" and r["size"] == self.big),
                            None)
        if self.sym_big:
            for fmt in FORMATS:
                vals = []
                for _ in range(repeats):
                    status, ns, rss = self.runner.timed(tolvane_cmd(self.tolvane, self.sym_big, fmt, table1000))
                    vals.append(rss)
                self.rss_full[fmt] = {"status": status, "rss": max(vals)}

    # The figures of one run (None where not measured).
    def med_ms(self, key):
        r = self.results.get(key)
        return statistics.median(r["runs"]) / 1e6 if r and r["runs"] else None

    def peak(self, key):
        r = self.results.get(key)
        return max(r["rss"]) if r and r["rss"] else None

    def ir(self, key):
        r = self.results.get(key)
        return r.get("ir") if r else None
