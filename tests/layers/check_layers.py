#!/usr/bin/env python3
"""The folders of src/ stand in layers: a file includes only its own folder
and the folders on floors below it, and no headers include each other in a
circle.

The floors, from the ground up (two folders on one floor stand side by side
and include neither each other):

    1 base           failures, options, types, number formatting, text lines
    2 program        the .85s container, the image, the shells, the labels
    3 instructions   the instruction table, the decoder, the header symbols
    4 disassembly    the record of one disassembly
    5 analysis       tracing, naming, --infer and the evidence of runs
    5 machine        the simulated calculator, its CPU and shells (tolvane-run)
    6 annotations    the control file
    7 listing        the walk and the writers
    8 cli            the commands

--root REPO; with --self-test, also shows that a file reaching up and a
circle are caught."""
import argparse
import os
import re
import sys
import tempfile

FLOORS = {"base": 1, "program": 2, "instructions": 3, "disassembly": 4, "analysis": 5, "machine": 5,
          "annotations": 6, "listing": 7, "cli": 8}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def faults(src):
    """Every include that reaches up or sideways, and every circle of headers."""
    out = []
    graph = {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        if folder not in FLOORS:
            out.append(f"src/{folder}/ stands on no floor: give it one in tests/layers/check_layers.py")
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cpp")):
                continue
            rel = f"{folder}/{name}"
            with open(os.path.join(path, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            graph[rel] = []
            for inc in INCLUDE.findall(text):
                target = inc.split("/")[0] if "/" in inc else None
                if target is None:
                    out.append(f"src/{rel} includes \"{inc}\" without its folder")
                    continue
                graph[rel].append(inc)
                if target == folder:
                    continue
                if target not in FLOORS:
                    out.append(f"src/{rel} includes \"{inc}\", a folder on no floor")
                elif FLOORS[target] >= FLOORS[folder]:
                    way = "sideways" if FLOORS[target] == FLOORS[folder] else "up"
                    out.append(f"src/{rel} includes \"{inc}\": from floor {FLOORS[folder]} {way} to floor {FLOORS[target]}")
    # Circles: a walk from every header, in name order, reports each once.
    state = {}
    seen = set()

    def walk(node, trail):
        state[node] = "open"
        for nxt in graph.get(node, []):
            if nxt not in graph:
                continue
            if state.get(nxt) == "open":
                circle = trail[trail.index(nxt):] + [nxt]
                key = frozenset(circle)
                if key not in seen:
                    seen.add(key)
                    out.append("a circle: " + " -> ".join(circle))
            elif nxt not in state:
                walk(nxt, trail + [nxt])
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            walk(node, [node])
    return out


def self_test():
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "src")
        for folder, files in {"base": {"a.h": '#include "base/b.h"\n', "b.h": '#include "base/a.h"\n'},
                              "program": {"p.h": '#include "listing/l.h"\n'},
                              "analysis": {"x.h": '#include "machine/m.h"\n'},
                              "machine": {"m.h": '#include "program/p.h"\n'},
                              "listing": {"l.h": '#include "base/a.h"\n'}}.items():
            os.makedirs(os.path.join(src, folder))
            for name, text in files.items():
                with open(os.path.join(src, folder, name), "w") as f:
                    f.write(text)
        found = faults(src)
        want = ["up to floor 7", "sideways to floor 5", "a circle: base/a.h -> base/b.h -> base/a.h"]
        missing = [w for w in want if not any(w in f for f in found)]
        if missing or len(found) != 3:
            print("self-test: expected faults not reported:", missing, "got:", found)
            return False
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--self-test", action="store_true")
    a = ap.parse_args()
    if a.self_test and not self_test():
        return 1
    found = faults(os.path.join(a.root, "src"))
    for f in found:
        print("not ok -", f)
    print(f"{0 if found else 1} passed, {1 if found else 0} failed" + ("" if found else ": every include stays in its layer, no circle"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
