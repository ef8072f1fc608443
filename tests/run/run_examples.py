#!/usr/bin/env python3
"""tolvane-run on every shipped example, under its key script.

    run_examples.py --run BIN --root REPO [--update]

For each example of the table:
  - the run ends with "returned to the shell" (status 0);
  - its screen at the end, and at the key wait the table names, equal the
    golden PNG files in tests/run/expected (--update writes them anew: look
    at them before committing);
  - run again at a second load address with the same keys, the log, the
    screens and the trace (but its run line) are the same (the log writes
    addresses relative to the base);
  - in its trace no byte that the source says is data (defb/defw/defm/defs)
    ran, and every byte that ran is code in the source;
  - two runs into one trace file merge: two run lines, the flags united;
  - random keys of one seed are the same keys on every run.
"""
import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True

# golden name, example, key script, more options, the wait screen kept as golden (1-based) or None
CASES = [
    ('tiny', 'tiny', '', [], None),
    ('zsdemo', 'zsdemo', '', [], None),
    ('zsdraw', 'zsdraw', '', [], None),
    ('menu', 'menu', '', [], None),
    # the demo calls ROM_CALL $14, which has no known effect: skipped
    ('demo', 'demo', '', ['--skip-unknown'], None),
    # down onto a wall, a door (its picture) and the floor, then CLEAR quits
    ('usgame', 'usgame', 'down down down clear', [], 3),
    # one key read at the start: down is a wall
    ('zslevel', 'zslevel', 'down', [], 1),
]
SECOND_LOAD = 'A123'


def run(binary, args):
    r = subprocess.run([binary] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r.returncode, r.stderr.decode()


def executed(trace_text):
    out = set()
    for ln in trace_text.splitlines():
        m = re.match(r'^bytes ([0-9A-F]{4})(?:-([0-9A-F]{4}))? ([xorw]+)$', ln)
        if m and ('x' in m.group(3) or 'o' in m.group(3)):
            a = int(m.group(1), 16)
            b = int(m.group(2), 16) if m.group(2) else a
            out.update(range(a, b + 1))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--run', required=True)
    ap.add_argument('--root', required=True)
    ap.add_argument('--update', action='store_true')
    a = ap.parse_args()
    root = Path(a.root)
    sys.path.insert(0, str(root / 'tools'))
    from tolvanekit.measure import ground_truth  # noqa: E402
    expected = root / 'tests' / 'run' / 'expected'
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        for name, example, keys, more, wait in CASES:
            image = str(root / 'examples' / ('%s.85s' % example))
            logs, shots = [], []
            for k, load in enumerate(['9D00', SECOND_LOAD]):
                d = tmp / ('%s-%d' % (name, k))
                d.mkdir()
                args = [image, '--keys=' + keys, '--load=' + load, '--screen=%s/end.png' % d,
                        '--screens=%s/waits' % d, '--trace=%s/trace' % d] + more
                status, log = run(a.run, args)
                last = log.rstrip('\n').split('\n')[-1]
                if status != 0 or last != 'end: returned to the shell':
                    failures.append('%s at %s: status %d, %r' % (name, load, status, last))
                    continue
                logs.append(log)
                shots.append(d)
            if len(logs) != 2:
                continue
            if logs[0] != logs[1]:
                failures.append('%s: the logs at two load addresses differ' % name)
            traces = [[ln for ln in (d / 'trace').read_text().splitlines() if not ln.startswith('run ')] for d in shots]
            if traces[0] != traces[1]:
                failures.append('%s: the traces at two load addresses differ' % name)
            waits = [sorted(os.listdir(s / 'waits')) if (s / 'waits').exists() else [] for s in shots]
            if waits[0] != waits[1] or any(not filecmp.cmp(shots[0] / 'waits' / w, shots[1] / 'waits' / w, shallow=False)
                                           for w in waits[0]):
                failures.append('%s: the key-wait screens at two load addresses differ' % name)
            if not filecmp.cmp(shots[0] / 'end.png', shots[1] / 'end.png', shallow=False):
                failures.append('%s: the final screens at two load addresses differ' % name)
            goldens = [(shots[0] / 'end.png', expected / ('%s-end.png' % name))]
            if wait is not None:
                shot = shots[0] / 'waits' / ('wait-%03d.png' % wait)
                if not shot.exists():
                    failures.append('%s: no screen at key wait %d' % (name, wait))
                else:
                    goldens.append((shot, expected / ('%s-wait.png' % name)))
            for got, want in goldens:
                if a.update:
                    shutil.copyfile(got, want)
                elif not want.exists() or not filecmp.cmp(got, want, shallow=False):
                    failures.append('%s: %s differs from the golden %s' % (name, got.name, want.name))
            # the trace against the source
            work = tmp / ('%s-asm' % name)
            work.mkdir()
            truth = ground_truth(str(root / 'examples' / ('%s.asm' % example)), work)
            ran = executed((shots[0] / 'trace').read_text())
            if not ran:
                failures.append('%s: the trace shows no byte that ran' % name)
            bad = sorted(ran - truth.code)
            if bad:
                failures.append('%s: bytes that the source says are data ran: %s' %
                                (name, ' '.join('%04X' % b for b in bad[:12])))
            # a second run merges into the first trace
            merged = shots[0] / 'trace'
            status, _ = run(a.run, [image, '--keys=' + keys, '--quiet', '--trace=%s' % merged] + more)
            text = merged.read_text()
            runs = [ln for ln in text.splitlines() if ln.startswith('run ')]
            if status != 0 or len(runs) != 2 or not runs[1].startswith('run 2 ') or executed(text) != ran:
                failures.append('%s: a second run does not merge into the trace: %r' % (name, runs))
            print('ok   %s: %d bytes ran, all code in the source' % (name, len(ran)))
        # random keys are the same keys for the same seed
        game = str(root / 'examples' / 'usgame.85s')
        random_logs = [run(a.run, [game, '--keys=random:7', '--skip-unknown', '--steps=300000'])[1] for _ in range(2)]
        if random_logs[0] != random_logs[1] or 'read by GET_KEY' not in random_logs[0]:
            failures.append('usgame: two runs with --keys=random:7 differ, or read no key')
    for f in failures:
        print('FAIL ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
