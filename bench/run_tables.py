"""The tables of bench/run's report: its opening (host, peers, method),
tolvane's figures per input and format, the peers' figures on the same
program bytes, and the ratios tolvane/peer."""

import os
import platform
from pathlib import Path

import gen
from run_bars import rss_bar
from run_format import fmt_int, fmt_ratio, mark, md_table, ratio
from run_measure import ROOT, SLOW_RUN_NS, VERSION_ARGS, rec_formats, version_line


def opening(b, missing, valgrind, repeats):
    """The report's title and how it was measured."""
    lines = []
    emit = lines.append
    commit = version_line(["git", "-C", str(ROOT), "describe", "--always", "--dirty"])
    emit("# tolvane benchmark")
    emit("")
    emit("Host: %s, %s, %d CPUs; Python %s. tolvane %s (%s)." % (
        platform.machine(), platform.release(), os.cpu_count() or 0,
        platform.python_version(), commit, b.tolvane))
    base = b.runner.timed(["/bin/true"]) if Path("/bin/true").exists() else None
    emit("Peers: %s. %s." % (
        "; ".join("%s = %s" % (n, version_line([e] + VERSION_ARGS[n])) for n, e, _ in b.peers) or "none",
        version_line([valgrind, "--version"]) if valgrind else "valgrind missing: no instruction counts"))
    if missing:
        emit("Not installed, left out: %s." % ", ".join(missing))
    emit("Wall time: median of %d runs (at most 3 for runs over %d s), launcher bench/spawn.c; "
         "peak RSS: wait4 rusage (launcher baseline: /bin/true peaks at %s KB). "
         "Ir: instructions counted by callgrind. Sizes: the program part the tool measures "
         "(4K = 4096, 16K = 16384, 64K = %d bytes); 'program' is the part disassembled "
         "(in front of the relocation table), which is also the peers' .bin. "
         "Output goes to /dev/null (dz80 writes its own file)." % (
             repeats, SLOW_RUN_NS // 10**9, base[2] if base else "?", gen.SIZES[b.big]))
    if b.quick:
        emit("")
        emit("Quick run: %d repeats, z80dasm left out at %s." % (repeats, b.big))
    emit("")
    return lines


def tolvane_table(b):
    """Table 1: tolvane."""
    lines = ["## tolvane", ""]
    rows = []
    for rec in b.manifest:
        for fmt in rec_formats(rec):
            key = (rec["name"], "tolvane", fmt)
            res = b.results[key]
            peak = b.peak(key)
            rows.append([rec["name"], fmt, "{:,}".format(rec["program"]), "{:,}".format(rec["relocations"]),
                         "-n" if rec["zshell"] else "", fmt_ratio(b.med_ms(key)), fmt_int(peak),
                         mark(peak is not None and peak < rss_bar(fmt)), fmt_int(b.ir(key)),
                         fmt_ratio(ratio(b.ir(key), rec["program"]), 0),
                         fmt_int(res["out_bytes"]), res["problem"] or "ok"])
    lines.append(md_table(["input", "format", "program", "relocs", "mode", "wall ms", "peak RSS KB",
                           "RSS bar", "Ir", "Ir/byte", "output bytes", "check"], rows))
    lines.append("")
    return lines


def peer_tables(b):
    """Table 2: the peers; table 3: the ratios tolvane / peer."""
    if not b.peers:
        return []
    lines = ["## Peers on the same program bytes", ""]
    rows = []
    for rec in b.manifest:
        row = [rec["name"], "{:,}".format(rec["program"])]
        for name, _, _ in b.peers:
            key = (rec["name"], name, None)
            if key not in b.results:
                row += ["skipped", "", "", ""]
                continue
            res = b.results[key]
            row += [fmt_ratio(b.med_ms(key)), fmt_int(b.peak(key)), fmt_int(b.ir(key)),
                    fmt_int(res["out_bytes"]) + ("" if not res["problem"] else " (" + res["problem"] + ")")]
        rows.append(row)
    head = ["input", "program"]
    for name, _, _ in b.peers:
        head += [name + " ms", name + " RSS KB", name + " Ir", name + " output bytes"]
    lines += [md_table(head, rows), ""]

    lines += ["## Ratios tolvane / peer (Ir, wall time, peak RSS)", ""]
    rows = []
    for rec in b.manifest:
        for fmt in rec_formats(rec):
            tk = (rec["name"], "tolvane", fmt)
            row = [rec["name"], fmt]
            for name, _, _ in b.peers:
                pk = (rec["name"], name, None)
                if pk not in b.results:
                    row += ["skipped", "", ""]
                    continue
                row += [fmt_ratio(ratio(b.ir(tk), b.ir(pk)), 3), fmt_ratio(ratio(b.med_ms(tk), b.med_ms(pk))),
                        fmt_ratio(ratio(b.peak(tk), b.peak(pk)))]
            rows.append(row)
    head = ["input", "format"]
    for name, _, _ in b.peers:
        head += [name + " Ir", name + " time", name + " RSS"]
    lines += [md_table(head, rows), ""]
    return lines
