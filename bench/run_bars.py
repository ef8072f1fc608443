"""The bars of bench/run: their limits, the sections of the report that
judge a figure against one (growth, the resident set with full tables, the
goal against dz80, --infer against the run without it, the baseline, the
peers and the resident set of every run), the table of every bar, the hot
spots of a missed count, and the baseline written back."""

import json
import re
import shutil
import subprocess
from pathlib import Path

from run_format import fmt_int, fmt_ratio, mark, md_table, ratio
from run_measure import FORMATS, GOAL_SIZES, ROOT, ZSHELL_FORMATS, rec_formats

GROWTH_BAR = 4.2
GOAL_FAMILIES = ("random", "code")  # at most half of dz80's count at GOAL_SIZES
GOAL_DZ80 = 0.5
INFER_BAR = 1.5            # --infer at most this times the run without it
BASELINE = ROOT / "bench" / "baseline.json"
BASELINE_TOLERANCE = 0.03  # a count more than 3% above its baseline fails
Z80DASM_BAR = 5.0          # tolvane at most a fifth of z80dasm
RSS_BAR_KB = 4096          # under 4 MB
# With a full trace of a run the tool also holds the trace's record and the
# evidence, and analyses the code the run shows (on data-heavy inputs a good
# part of the program): half a megabyte more.
TRACE_RSS_BAR_KB = 4608

GROWTH_NAME = "Ir 64K/16K <= %.1f" % GROWTH_BAR
GOAL_NAME = "Ir <= %.1f x dz80 (%s; %s)" % (GOAL_DZ80, ", ".join(GOAL_FAMILIES), ", ".join(GOAL_SIZES))
INFER_NAME = "--infer Ir <= %.1f x without" % INFER_BAR
BASELINE_NAME = "Ir <= baseline + %d%%" % round(100 * BASELINE_TOLERANCE)
# The order of the bars in the table of every bar.
ORDER = [GROWTH_NAME, GOAL_NAME, "Ir < dz80 at 64K", "Ir <= z80dasm/5 at 64K", INFER_NAME,
         BASELINE_NAME, "peak RSS < 4 MB", "peak RSS < 4.5 MB with a trace"]


def rss_bar(fmt):
    return TRACE_RSS_BAR_KB if fmt.endswith("-trace") else RSS_BAR_KB


def rss_name(fmt):
    return "peak RSS < 4.5 MB with a trace" if fmt.endswith("-trace") else "peak RSS < 4 MB"


def growth(b, bars, families, sizes):
    lines = ["## Growth of tolvane's instruction count", ""]
    rows = []
    for fam in families:
        for fmt in FORMATS + (ZSHELL_FORMATS if fam == "code" else []):
            irs = [b.ir(("%s-%s" % (fam, s), "tolvane", fmt)) for s in sizes]
            g1 = ratio(irs[1], irs[0])
            g2 = ratio(irs[2], irs[1])
            ok = None if g2 is None else g2 <= GROWTH_BAR
            rows.append([fam, fmt] + [fmt_int(v) for v in irs] + [fmt_ratio(g1), fmt_ratio(g2), mark(ok)])
            bars.append((GROWTH_NAME, "%s %s" % (fam, fmt), fmt_ratio(g2), ok))
    lines += [md_table(["family", "format"] + ["Ir " + s for s in sizes] +
                       ["16K/4K", "64K/16K", "64K/16K <= %.1f" % GROWTH_BAR], rows), ""]
    return lines


def full_tables(b, bars):
    """The resident set with a 1000-line table and 500 header symbols."""
    if not b.sym_big:
        return []
    lines = ["## Peak RSS with a 1000-line instruction table and 500 header symbols", ""]
    for fmt in FORMATS:
        v = b.rss_full[fmt]
        ok = v["rss"] < rss_bar(fmt) and v["status"] == 0
        lines.append("- %s, %s format, -n, 1000 table lines, 500 symbols: peak RSS %s KB "
                     "(exit status %d) — %s" % (b.sym_big["name"], fmt, fmt_int(v["rss"]), v["status"], mark(ok)))
        bars.append((rss_name(fmt), "%s %s, 1000 lines + 500 symbols" % (b.sym_big["name"], fmt),
                     "%d KB" % v["rss"], ok))
    lines.append("")
    return lines


def goal(b, bars):
    """Random bytes and generated code at 16 and 64 KB at most half of
    dz80's count, in both formats and in ZShell mode."""
    recs = [r for r in b.manifest if r["family"] in GOAL_FAMILIES and r["size"] in GOAL_SIZES]
    if not recs:
        return []
    lines = ["## Random bytes and generated code against dz80", ""]
    rows = []
    for rec in recs:
        pk = (rec["name"], "dz80", None)
        for fmt in rec_formats(rec):
            # The goal is of the disassembly alone: dz80 reads no trace.
            if fmt.endswith(("-infer", "-trace")):
                continue
            tk = (rec["name"], "tolvane", fmt)
            rr = ratio(b.ir(tk), b.ir(pk))
            ok = None if rr is None else rr <= GOAL_DZ80
            mode = "-n" if rec["zshell"] or fmt.endswith("-n") else "Usgard"
            rows.append([rec["name"], fmt.split("-")[0], mode, fmt_int(b.ir(tk)), fmt_int(b.ir(pk)),
                         fmt_ratio(rr, 3), mark(ok)])
            bars.append((GOAL_NAME, "%s %s" % (rec["name"], fmt), "—" if rr is None else fmt_ratio(rr, 3) + "x",
                         ok))
    lines += [md_table(["input", "format", "mode", "tolvane Ir", "dz80 Ir", "tolvane / dz80",
                        "<= %.1f" % GOAL_DZ80], rows), ""]
    return lines


def infer(b, bars):
    """--infer against the same run without it."""
    lines = ["## --infer against the run without it", ""]
    rows = []
    for rec in b.manifest:
        for fmt in ("default", "final"):
            base_ir, infer_ir = b.ir((rec["name"], "tolvane", fmt)), b.ir((rec["name"], "tolvane", fmt + "-infer"))
            rr = ratio(infer_ir, base_ir)
            ok = None if rr is None else rr <= INFER_BAR
            rows.append([rec["name"], fmt, fmt_int(base_ir), fmt_int(infer_ir), fmt_ratio(rr, 3), mark(ok)])
            bars.append((INFER_NAME, "%s %s" % (rec["name"], fmt), "—" if rr is None else fmt_ratio(rr, 3) + "x",
                         ok))
    lines += [md_table(["input", "format", "Ir", "Ir --infer", "ratio", "<= %.1f" % INFER_BAR], rows), ""]
    return lines


def counts(b):
    """tolvane's counts by run ("input format")."""
    return {"%s %s" % (k[0], k[2]): r.get("ir") for k, r in b.results.items()
            if k[1] == "tolvane" and r.get("ir") is not None}


def baseline(b, bars, compiler):
    """Every count against its baseline."""
    runs = counts(b)
    base = json.loads(BASELINE.read_text()) if BASELINE.exists() else None
    if not (base and runs):
        return []
    lines = ["## Instruction counts against bench/baseline.json", ""]
    same = base.get("compiler") == compiler
    if not same:
        lines += ["The baseline was counted with %s; this build uses %s: the counts are shown, not judged." % (
            base.get("compiler"), compiler), ""]
    rows, below = [], []
    for run, v in runs.items():
        was = base.get("ir", {}).get(run)
        if was is None:
            continue
        rr = v / was
        ok = (rr <= 1 + BASELINE_TOLERANCE) if same else None
        if same and rr < 1 - BASELINE_TOLERANCE:
            below.append(run)
        rows.append([run, fmt_int(was), fmt_int(v), "%+.2f%%" % (100 * (rr - 1)), mark(ok)])
        bars.append((BASELINE_NAME, run, "%+.2f%%" % (100 * (rr - 1)), ok))
    lines += [md_table(["run", "baseline Ir", "Ir", "change", "<= +%d%%" % round(100 * BASELINE_TOLERANCE)],
                       rows), ""]
    if below:
        lines += ["%d runs are more than %d%% below their baseline: bench/run --quick --infer --write-baseline "
                  "records the new counts." % (len(below), round(100 * BASELINE_TOLERANCE)), ""]
    return lines


def peers_and_rss(b, bars):
    """Bars against the peers, and the resident set of every run."""
    for rec in b.manifest:
        for fmt in rec_formats(rec):
            tk = (rec["name"], "tolvane", fmt)
            p = b.peak(tk)
            bars.append((rss_name(fmt), "%s %s" % (rec["name"], fmt),
                         "—" if p is None else "%d KB" % p, None if p is None else p < rss_bar(fmt)))
            # The peers read no trace: the bars against them are of the
            # disassembly alone.
            if rec["size"] != b.big or fmt.endswith("-trace"):
                continue
            for name, limit in (("dz80", 1.0), ("z80dasm", 1.0 / Z80DASM_BAR)):
                pk = (rec["name"], name, None)
                rr = ratio(b.ir(tk), b.ir(pk))
                if name == "dz80":
                    ok = None if rr is None else rr < 1.0
                    bar = "Ir < dz80 at 64K"
                else:
                    ok = None if rr is None else rr <= limit
                    bar = "Ir <= z80dasm/5 at 64K"
                why = ""
                if pk not in b.results:
                    why = " (not measured%s)" % (": --quick" if b.peer_skipped(name, rec) else "")
                bars.append((bar, "%s %s" % (rec["name"], fmt),
                             (fmt_ratio(rr, 3) + "x") if rr is not None else "—" + why, ok))


def hot_spots(profile, limit=12):
    if not profile or not Path(profile).exists() or not shutil.which("callgrind_annotate"):
        return ["(no profile)"]
    r = subprocess.run(["callgrind_annotate", str(profile)], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    lines, started = [], False
    for line in r.stdout.splitlines():
        if re.match(r"^\s*Ir\s+file:function", line):
            started = True
            continue
        if started and re.match(r"^\s*[\d,]+ ", line):
            lines.append(line.strip())
            if len(lines) >= limit:
                break
    return lines or ["(callgrind_annotate gave nothing)"]


def summary(b, bars):
    """The table of every bar, the count of those met and missed, and the
    hot spots of the runs behind a missed instruction-count bar."""
    lines = ["## Bars", ""]
    lines.append(md_table(["bar", "run", "figure", "result"],
                          [list(x[:3]) + [mark(x[3])] for o in ORDER for x in bars if x[0] == o]))
    lines.append("")
    missed = [x for x in bars if x[3] is False]
    unmeasured = [x for x in bars if x[3] is None]
    met = [x for x in bars if x[3]]
    lines.append("Bars: %d met, %d missed, %d not measured." % (len(met), len(missed), len(unmeasured)))
    hot = []
    for x in missed:
        if x[0].startswith("Ir"):
            subject = x[1].split()
            fam_or_input, fmt = subject[0], subject[1]
            inp = fam_or_input if "-" in fam_or_input else "%s-%s" % (fam_or_input, b.big)
            prof = b.results.get((inp, "tolvane", fmt), {}).get("profile")
            if prof and prof not in hot:
                hot.append(prof)
    for prof in hot:
        lines += ["", "Hot spots of %s (callgrind_annotate, self cost):" % Path(prof).name, "", "```"]
        lines.extend(hot_spots(prof))
        lines.append("```")
    return lines, missed


def write_baseline(b, compiler, valgrind_version):
    runs = counts(b)
    BASELINE.write_text(json.dumps({
        "about": "Instruction counts of tolvane (callgrind Ir) that bench/run compares every run with: "
                 "a count more than %d%% above its baseline fails. Written by bench/run --quick --infer "
                 "--write-baseline; compared only when the compiler is the same." % round(
                     100 * BASELINE_TOLERANCE),
        "compiler": compiler,
        "valgrind": valgrind_version,
        "ir": dict(sorted(runs.items())),
    }, indent=1) + "\n")
    print("Baseline written: %s (%d counts)" % (BASELINE, len(runs)))

