#!/usr/bin/env python3
"""Every output written whole or not at all, and never over an input, by the
disassembler, the run tool and the Python tools.

    outputs.py --tolvane BIN --run RUN_BIN --root REPO

Each case runs the tools in a fresh temporary folder and checks the exit
status, the messages and every file on disk afterwards: the old outputs and
the inputs byte for byte as they were, no temporary file left behind, no
traceback. The full-disk cases mount a small tmpfs (the test runs as root
in CI); where no tmpfs can be mounted they are skipped with a message, and
the faults put in at the write (a file size limit for tolvane, a failing
sync in the rebuild's process) still show the same. The last line is
"N passed, M failed, K skipped".
"""

import argparse
import contextlib
import errno
import io
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # no cache files in the source tree
ROOT = None
TOLVANE = None
RUN = None
TIMEOUT = 60


def tool(name):
    return [sys.executable, os.path.join(ROOT, 'tools', name)]


def data(name):
    return os.path.join(ROOT, 'data', name)


def example(name):
    return os.path.join(ROOT, 'examples', name)


OPTS = None  # -t and -h of the shipped data files


def run(argv, cwd, env=None, stdout=None, size_limit=None):
    """(status, standard output, standard error); `size_limit` caps the size
    of every file the run writes (a write past it fails, "File too large")."""
    full = dict(os.environ)
    full.update(env or {})

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))
    p = subprocess.run(argv, cwd=cwd, env=full, timeout=TIMEOUT, stdout=stdout or subprocess.PIPE,
                       stderr=subprocess.PIPE, preexec_fn=limit if size_limit is not None else None)
    return p.returncode, p.stdout or b'', p.stderr


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, content):
    with open(path, 'wb') as f:
        f.write(content)


def listing_of(image, cwd, *extra):
    """The final listing of an example, as the rebuild reads it."""
    status, out, err = run([TOLVANE, image, '-f', '--infer'] + OPTS + list(extra), cwd)
    assert status == 0, err
    return out


class Problems(list):
    def expect(self, what, got, want):
        if got != want:
            self.append('%s: %r, expected %r' % (what, got, want))

    def unchanged(self, files):
        for path, content in files.items():
            if not os.path.exists(path):
                self.append('%s is gone' % path)
            elif read(path) != content:
                self.append('%s changed (%d bytes, was %d)' % (path, len(read(path)), len(content)))

    def no_traceback(self, err):
        if b'Traceback' in err or b'None:' in err:
            self.append('error stream: %r' % err[-300:])

    def no_leftovers(self, folder, names):
        left = sorted(set(os.listdir(folder)) - set(names))
        if left:
            self.append('left in %s: %s' % (folder, ' '.join(left)))


# --- the disassembler ------------------------------------------------------

def case_ctl_kept_on_bad_output(tmp):
    """A typo in the output path, or an output that is a folder, leaves the
    control file that --write-ctl names onto --ctl's as it was."""
    p = Problems()
    ctl = read(example('demo.ctl'))
    os.mkdir(os.path.join(tmp, 'folder'))
    for output in ('nodir/d.asm', 'folder'):
        write(os.path.join(tmp, 'my.ctl'), ctl)
        status, out, err = run([TOLVANE, example('demo.85s'), output] + OPTS +
                               ['--ctl=my.ctl', '--write-ctl=my.ctl'], tmp)
        p.expect('status (%s)' % output, status, 7)
        p.unchanged({os.path.join(tmp, 'my.ctl'): ctl})
    p.no_leftovers(tmp, ['my.ctl', 'folder'])
    return p


def case_stdout_onto_input(tmp):
    """Standard output redirected onto the image, the header or the control
    file read: refused with 6, the file as it was."""
    p = Problems()
    image = read(example('demo.85s'))
    header = read(data('USGARD.H'))
    ctl = read(example('demo.ctl'))
    write(os.path.join(tmp, 'x.85s'), image)
    write(os.path.join(tmp, 'H.H'), header)
    write(os.path.join(tmp, 'x.ctl'), ctl)
    for target, mode in (('x.85s', 'ab'), ('x.85s', 'r+b'), ('H.H', 'ab'), ('x.ctl', 'ab')):
        with open(os.path.join(tmp, target), mode) as f:
            status, _, err = run([TOLVANE, 'x.85s', '-t' + data('TASM80.TAB'), '-hH.H', '--ctl=x.ctl'], tmp,
                                 stdout=f)
        p.expect('status (> %s, %s)' % (target, mode), status, 6)
        if not err.startswith(b'tolvane: standard output is the '):
            p.append('message: %r' % err)
    p.unchanged({os.path.join(tmp, 'x.85s'): image, os.path.join(tmp, 'H.H'): header,
                 os.path.join(tmp, 'x.ctl'): ctl})
    for name, content in (('x.85s', image), ('H.H', header), ('x.ctl', ctl)):
        write(os.path.join(tmp, name), content)     # (for the rest, whatever happened to them)
    # A trace read with --trace is an input too.
    status, _, _ = run([RUN, 'x.85s', '--quiet', '--skip-unknown', '--trace=x.trace'], tmp)
    p.expect('status (tolvane-run --trace)', status, 0)
    trace = read(os.path.join(tmp, 'x.trace'))
    with open(os.path.join(tmp, 'x.trace'), 'ab') as f:
        status, _, err = run([TOLVANE, 'x.85s', '-t' + data('TASM80.TAB'), '-hH.H', '--infer', '--trace=x.trace'],
                             tmp, stdout=f)
    p.expect('status (>> x.trace)', status, 6)
    p.expect('message (>> x.trace)', err, b'tolvane: standard output is a trace given with --trace x.trace itself; '
                                          b'nothing written\n')
    p.unchanged({os.path.join(tmp, 'x.trace'): trace})
    # /dev/stdout named as the output, standard output a pipe: written there
    # as it always was, by both tools.
    status, out, err = run([TOLVANE, 'x.85s', '/dev/stdout', '-t' + data('TASM80.TAB'), '-hH.H'], tmp)
    p.expect('status (/dev/stdout, a pipe)', (status, out[:10], err), (0, b'#include "', b''))
    write(os.path.join(tmp, 'x.asm'), listing_of(os.path.join(tmp, 'x.85s'), tmp))
    status, out, err = run(tool('rebuild85s.py') + ['x.asm', '/dev/stdout', '--name', 'X', '--header', 'H.H'], tmp)
    p.expect('rebuild status (/dev/stdout, a pipe)', (status, out[:8], err), (0, b'**TI85**', b''))
    # Onto another regular file the listing goes as it always went.
    with open(os.path.join(tmp, 'l.asm'), 'wb') as f:
        status, _, _ = run([TOLVANE, 'x.85s', '-t' + data('TASM80.TAB'), '-hH.H'], tmp, stdout=f)
    p.expect('status (> l.asm)', status, 0)
    p.expect('listing on standard output', read(os.path.join(tmp, 'l.asm'))[:10], b'#include "')
    return p


def fill(folder, spare=0):
    """Fills the file system of `folder` to its last byte, or to `spare`
    bytes before it."""
    if spare:
        write(os.path.join(folder, 'spare'), b'\0' * spare)
    with open(os.path.join(folder, 'filler'), 'wb') as f:
        try:
            while True:
                f.write(b'\0' * 4096)
                f.flush()
        except OSError:
            pass
        try:
            f.close()
        except OSError:
            pass
    if spare:
        os.remove(os.path.join(folder, 'spare'))


def case_write_fails_tolvane(tmp):
    """A write that fails half way (here: past a file size limit, without a
    full disk): status 7, the old listing and control file as they were, no
    temporary file left."""
    p = Problems()
    ctl = read(example('demo.ctl'))
    old = b'; the old listing\n' * 10
    write(os.path.join(tmp, 'my.ctl'), ctl)
    write(os.path.join(tmp, 'd.asm'), old)
    for args in (['d.asm', '--ctl=my.ctl', '--write-ctl=my.ctl'], ['d.asm']):
        status, _, err = run([TOLVANE, example('demo.85s')] + OPTS + args, tmp, size_limit=4096)
        p.expect('status (%s)' % ' '.join(args), status, 7)
        if b'File too large' not in err:
            p.append('message (%s): %r' % (' '.join(args), err))
    p.unchanged({os.path.join(tmp, 'my.ctl'): ctl, os.path.join(tmp, 'd.asm'): old})
    p.no_leftovers(tmp, ['my.ctl', 'd.asm'])
    return p


def case_write_fails_rebuild(tmp):
    """tolvane-rebuild whose output cannot be synced (a fault put in at the
    write, in the process): status 3, the old file as it was, no temporary
    file left."""
    p = Problems()
    write(os.path.join(tmp, 'demo.asm'), listing_of(example('demo.85s'), tmp))
    write(os.path.join(tmp, 'USGARD.H'), read(data('USGARD.H')))
    old = b'old file'
    write(os.path.join(tmp, 'o.85s'), old)
    sys.path.insert(0, os.path.join(ROOT, 'tools'))
    from tolvanekit import files, rebuild

    def full(fd):
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
    err = io.StringIO()
    here = os.getcwd()
    try:
        os.chdir(tmp)
        with contextlib.redirect_stderr(err):
            saved, files.os.fsync = files.os.fsync, full
            try:
                status = rebuild.main(['demo.asm', 'o.85s'])
            finally:
                files.os.fsync = saved
    finally:
        os.chdir(here)
    p.expect('status', status, 3)
    p.expect('message', err.getvalue(), 'rebuild85s: cannot write o.85s: No space left on device; nothing is written\n')
    p.unchanged({os.path.join(tmp, 'o.85s'): old})
    p.no_leftovers(tmp, ['demo.asm', 'USGARD.H', 'o.85s'])
    return p


def case_folder_not_writable(tmp):
    """A user who may write the output file but not its folder still gets
    the listing (written in place, as no temporary file can be made there),
    and one who may write neither gets status 7 with the reason. Run as an
    unprivileged user through setpriv; skipped where that cannot be done."""
    p = Problems()
    if os.geteuid() != 0 or not shutil.which('setpriv'):
        print('SKIP case_folder_not_writable: needs root and setpriv to run as another user')
        return p
    as_nobody = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups']
    for name in ('demo.85s',):
        write(os.path.join(tmp, name), read(example(name)))
    write(os.path.join(tmp, 'T.TAB'), read(data('TASM80.TAB')))
    write(os.path.join(tmp, 'H.H'), read(data('USGARD.H')))
    write(os.path.join(tmp, 'o.asm'), b'old\n')
    os.chmod(tmp, 0o755)
    for n in ('demo.85s', 'T.TAB', 'H.H'):
        os.chmod(os.path.join(tmp, n), 0o644)
    os.chmod(os.path.join(tmp, 'o.asm'), 0o666)
    status, _, err = run(as_nobody + [TOLVANE, 'demo.85s', 'o.asm', '-tT.TAB', '-hH.H'], tmp)
    p.expect('status (writable file)', (status, err), (0, b''))
    p.expect('listing in place', read(os.path.join(tmp, 'o.asm'))[:10], b'#include "')
    status, _, err = run(as_nobody + [TOLVANE, 'demo.85s', 'new.asm', '-tT.TAB', '-hH.H'], tmp)
    p.expect('status (no file, folder not writable)', status, 7)
    p.expect('message', err, b"tolvane: cannot open output file 'new.asm' for writing: Permission denied\n")
    p.no_leftovers(tmp, ['demo.85s', 'T.TAB', 'H.H', 'o.asm'])
    return p


def case_full_disk_tolvane(disk):
    """On a full file system the listing and the control file of the run stay
    as they were: status 7, a message with the system's reason."""
    p = Problems()
    ctl = read(example('demo.ctl'))
    old = b'; the old listing\n' * 100
    write(os.path.join(disk, 'my.ctl'), ctl)
    write(os.path.join(disk, 'd.asm'), old)
    fill(disk)
    for args in (['d.asm', '--ctl=my.ctl', '--write-ctl=my.ctl'], ['--ctl=my.ctl', '--write-ctl=my.ctl'],
                 ['d.asm'], ['d.asm', '--xref', '--infer']):
        status, _, err = run([TOLVANE, example('demo.85s')] + OPTS + args, disk,
                             stdout=subprocess.DEVNULL)
        p.expect('status (%s)' % ' '.join(args), status, 7)
        if b'No space left on device' not in err:
            p.append('message (%s): %r' % (' '.join(args), err))
    p.unchanged({os.path.join(disk, 'my.ctl'): ctl, os.path.join(disk, 'd.asm'): old})
    p.no_leftovers(disk, ['my.ctl', 'd.asm', 'filler'])
    return p


def case_full_disk_rebuild(disk):
    """tolvane-rebuild on a full file system: status 3, the old .85s as it
    was, the system's reason in the message, no traceback."""
    p = Problems()
    work = tempfile.mkdtemp(prefix='outputs-')
    try:
        write(os.path.join(work, 'demo.asm'), listing_of(example('demo.85s'), work))
        write(os.path.join(work, 'USGARD.H'), read(data('USGARD.H')))
        old = read(example('demo.85s'))
        write(os.path.join(disk, 'o.85s'), old)
        fill(disk)
        status, _, err = run(tool('rebuild85s.py') + [os.path.join(work, 'demo.asm'), 'o.85s',
                                                      '--like', example('demo.85s')], disk)
        p.expect('status', status, 3)
        p.no_traceback(err)
        if b'o.85s: No space left on device' not in err:
            p.append('message: %r' % err)
        p.unchanged({os.path.join(disk, 'o.85s'): old})
        p.no_leftovers(disk, ['o.85s', 'filler'])
    finally:
        subprocess.run(['rm', '-rf', work])
    return p


def case_full_temp_folder(disk):
    """A full temporary folder: both Python tools end with status 3 and a
    message, no traceback, no output written."""
    p = Problems()
    work = tempfile.mkdtemp(prefix='outputs-')
    try:
        write(os.path.join(work, 'demo.asm'), listing_of(example('demo.85s'), work))
        write(os.path.join(work, 'USGARD.H'), read(data('USGARD.H')))
        # (Python passes over a temporary folder that takes no byte at all.)
        fill(disk, 4096)
        env = {'TMPDIR': disk}
        status, _, err = run(tool('rebuild85s.py') + ['demo.asm', 'o.85s'], work, env)
        p.expect('rebuild status', status, 3)
        p.no_traceback(err)
        p.expect('output written', os.path.exists(os.path.join(work, 'o.85s')), False)
        status, out, err = run(tool('roundtrip.py') + ['demo.asm', example('demo.85s'), '--whole-table'], work, env)
        p.expect('roundtrip status', status, 3)
        p.no_traceback(err)
        if b'OK' in out:
            p.append('roundtrip says %r' % out)
        p.no_leftovers(disk, ['filler'])
    finally:
        subprocess.run(['rm', '-rf', work])
    return p


# --- tolvane-run: --trace, --screen, --screens -----------------------------

def run_tool(tmp, *args, **kw):
    return run([RUN, 'tiny.85s'] + list(args), tmp, **kw)


def case_run_outputs(tmp):
    """tolvane-run never writes over its inputs or one output over another
    (6, nothing written); an output it cannot write is 7 with the reason, the
    old files as they were, no temporary file left; /dev/stdout and a link
    are written as the tool always wrote them."""
    p = Problems()
    image = read(example('tiny.85s'))
    other = read(example('menu.85s'))
    write(os.path.join(tmp, 'tiny.85s'), image)
    write(os.path.join(tmp, 'menu.85s'), other)
    os.symlink('tiny.85s', os.path.join(tmp, 'link.85s'))
    old = b'old screen'
    write(os.path.join(tmp, 'old.png'), old)
    for args in (['--screen=tiny.85s'], ['--screen=link.85s'], ['--trace=./tiny.85s'],
                 ['--with=menu.85s', '--screen=menu.85s'], ['--trace=old.png', '--screen=old.png']):
        status, _, err = run_tool(tmp, *args)
        p.expect('status (%s)' % ' '.join(args), status, 6)
        if b'nothing is written' not in err:
            p.append('message (%s): %r' % (' '.join(args), err[-200:]))
    p.unchanged({os.path.join(tmp, 'tiny.85s'): image, os.path.join(tmp, 'menu.85s'): other,
                 os.path.join(tmp, 'old.png'): old})
    write(os.path.join(tmp, 'tiny.85s'), image)     # (for the rest, whatever happened to it)
    write(os.path.join(tmp, 'old.png'), old)
    status, _, err = run_tool(tmp, '--quiet', '--screen=nodir/s.png')
    p.expect('status (no folder)', status, 7)
    if b'cannot write nodir/s.png: No such file or directory' not in err:
        p.append('message (no folder): %r' % err)
    # A write that fails half way (past a file size limit): the old screen
    # and the old trace stay.
    status, _, _ = run_tool(tmp, '--quiet', '--trace=t.trace')
    p.expect('status (a trace)', status, 0)
    if status != 0:
        return p
    trace = read(os.path.join(tmp, 't.trace'))
    for args in (['--screen=old.png'], ['--trace=t.trace']):
        status, _, err = run_tool(tmp, '--quiet', *args, size_limit=64)
        p.expect('status (%s, a write that fails)' % args[0], status, 7)
        if b'File too large' not in err:
            p.append('message (%s): %r' % (args[0], err))
    p.unchanged({os.path.join(tmp, 'old.png'): old, os.path.join(tmp, 't.trace'): trace})
    p.no_leftovers(tmp, ['tiny.85s', 'menu.85s', 'link.85s', 'old.png', 't.trace'])
    # Standard output named as the screen, and a screen written through a
    # link: the link stays a link, its target gets the picture. (/dev/stdout
    # is such a link: a tool that renames over the link replaces it for the
    # whole system when run as root, so the test names the file behind it.)
    status, out, _ = run_tool(tmp, '--quiet', '--screen=/proc/self/fd/1')
    p.expect('screen on /dev/stdout', (status, out[:4]), (0, b'\x89PNG'))
    os.symlink('old.png', os.path.join(tmp, 'shot.png'))
    status, _, _ = run_tool(tmp, '--quiet', '--screen=shot.png')
    p.expect('screen through a link', (status, os.path.islink(os.path.join(tmp, 'shot.png')),
                                       read(os.path.join(tmp, 'old.png'))[:4]), (0, True, b'\x89PNG'))
    return p


def case_full_disk_run(disk):
    """tolvane-run on a full file system: status 7 with the system's reason,
    the old screen and trace as they were, no temporary file left."""
    p = Problems()
    work = tempfile.mkdtemp(prefix='outputs-')
    try:
        write(os.path.join(work, 'tiny.85s'), read(example('tiny.85s')))
        write(os.path.join(work, 'usgame.85s'), read(example('usgame.85s')))
        status, _, _ = run_tool(work, '--quiet', '--trace=' + os.path.join(disk, 't.trace'),
                                '--screen=' + os.path.join(disk, 's.png'))
        p.expect('status (room on the disk)', status, 0)
        trace, screen = read(os.path.join(disk, 't.trace')), read(os.path.join(disk, 's.png'))
        fill(disk)
        for args in (['--trace=' + os.path.join(disk, 't.trace')], ['--screen=' + os.path.join(disk, 's.png')],
                     ['--screens=' + os.path.join(disk, 'waits')]):
            # (The game waits for keys, so --screens has pictures to write.)
            status, _, err = run([RUN, 'usgame.85s' if 'waits' in args[0] else 'tiny.85s', '--quiet',
                                  '--keys=down down down clear'] + args, work)
            p.expect('status (%s)' % os.path.basename(args[0]), status, 7)
            if b'No space left on device' not in err and b'cannot make the folder' not in err:
                p.append('message (%s): %r' % (os.path.basename(args[0]), err))
        p.unchanged({os.path.join(disk, 't.trace'): trace, os.path.join(disk, 's.png'): screen})
        p.no_leftovers(disk, ['t.trace', 's.png', 'filler'] + (['waits'] if os.path.isdir(os.path.join(disk, 'waits'))
                                                              else []))
    finally:
        subprocess.run(['rm', '-rf', work])
    return p


# --- the Python tools: --keep, inputs, statuses ----------------------------

def case_keep_never_over_inputs(tmp):
    """--keep never writes over the listing, the --like original, the header
    or the image; --keep naming a file is a clear refusal (2). A good --keep
    folder holds the translated source."""
    p = Problems()
    lst = listing_of(example('demo.85s'), tmp)
    image = read(example('demo.85s'))
    header = read(data('USGARD.H'))
    write(os.path.join(tmp, 'listing.z80'), lst)
    write(os.path.join(tmp, 'listing.bin'), image)
    write(os.path.join(tmp, 'listing.lab'), header)
    write(os.path.join(tmp, 'USGARD.H'), header)
    inputs = {os.path.join(tmp, n): read(os.path.join(tmp, n)) for n in ('listing.z80', 'listing.bin', 'listing.lab')}
    runs = [
        ('rebuild, listing', tool('rebuild85s.py') + ['listing.z80', 'o.85s', '--keep', '.']),
        ('rebuild, --like', tool('rebuild85s.py') + ['listing.z80', 'o.85s', '--like', 'listing.bin', '--keep', '.']),
        ('rebuild, header', tool('rebuild85s.py') + ['listing.z80', 'o.85s', '--header', 'listing.lab', '--keep',
                                                     '.']),
        ('roundtrip, listing', tool('roundtrip.py') + ['listing.z80', example('demo.85s'), '--keep', '.']),
        ('roundtrip, image', tool('roundtrip.py') + ['demo.asm', 'listing.bin', '--keep', '.']),
        ('rebuild, a file', tool('rebuild85s.py') + ['listing.z80', 'o.85s', '--keep', 'listing.lab']),
        ('roundtrip, a file', tool('roundtrip.py') + ['listing.z80', example('demo.85s'), '--keep', 'listing.lab']),
    ]
    write(os.path.join(tmp, 'demo.asm'), lst)
    for what, argv in runs:
        status, out, err = run(argv, tmp)
        p.expect('status (%s)' % what, status, 2)
        p.no_traceback(err)
        if b'--keep' not in err:
            p.append('message (%s): %r' % (what, err))
    p.unchanged(inputs)
    p.expect('o.85s written', os.path.exists(os.path.join(tmp, 'o.85s')), False)
    status, out, err = run(tool('rebuild85s.py') + ['demo.asm', 'o.85s', '--keep', 'kept'], tmp)
    p.expect('status (good --keep)', status, 0)
    kept = os.path.join(tmp, 'kept')
    p.expect('kept files', sorted(os.listdir(kept)) if os.path.isdir(kept) else None,
             ['listing.bin', 'listing.lab', 'listing.z80'])
    return p


def case_endless_inputs(tmp):
    """/dev/zero as the listing, the header, the --like original or the image
    is refused (2) with a message, not read without end."""
    p = Problems()
    lst = listing_of(example('demo.85s'), tmp)
    write(os.path.join(tmp, 'demo.asm'), lst)
    write(os.path.join(tmp, 'USGARD.H'), read(data('USGARD.H')))
    runs = [
        ('rebuild listing', tool('rebuild85s.py') + ['/dev/zero', 'o.85s', '--name', 'A']),
        ('rebuild header', tool('rebuild85s.py') + ['demo.asm', 'o.85s', '--header', '/dev/zero']),
        ('rebuild --like', tool('rebuild85s.py') + ['demo.asm', 'o.85s', '--like', '/dev/zero']),
        ('roundtrip listing', tool('roundtrip.py') + ['/dev/zero', example('demo.85s')]),
        ('roundtrip image', tool('roundtrip.py') + ['demo.asm', '/dev/zero']),
        ('roundtrip header', tool('roundtrip.py') + ['demo.asm', example('demo.85s'), '--header', '/dev/zero']),
    ]
    for what, argv in runs:
        status, _, err = run(argv, tmp)
        p.expect('status (%s)' % what, status, 2)
        p.no_traceback(err)
        if b'/dev/zero: longer than 16 MiB' not in err:
            p.append('message (%s): %r' % (what, err))
    return p


def case_statuses(tmp):
    """The statuses the man page gives: an unreadable input is 2 for both
    tools, an output that cannot be written is 3 for the rebuild (1 is for
    listings that do not translate), with the reason and the name escaped."""
    p = Problems()
    lst = listing_of(example('demo.85s'), tmp)
    write(os.path.join(tmp, 'demo.asm'), lst)
    write(os.path.join(tmp, 'USGARD.H'), read(data('USGARD.H')))
    os.mkdir(os.path.join(tmp, 'dir'))
    runs = [
        ('roundtrip, no listing', tool('roundtrip.py') + ['missing.asm', example('demo.85s')], 2,
         b'roundtrip: missing.asm: No such file or directory\n'),
        ('rebuild, no listing', tool('rebuild85s.py') + ['missing.asm', 'o.85s'], 2,
         b'rebuild85s: missing.asm: No such file or directory\n'),
        ('rebuild, output a folder', tool('rebuild85s.py') + ['demo.asm', 'dir'], 3,
         b'rebuild85s: cannot write dir: Is a directory; nothing is written\n'),
        ('rebuild, output in no folder', tool('rebuild85s.py') + ['demo.asm', 'nodir/o.85s'], 3,
         b'rebuild85s: cannot write nodir/o.85s: No such file or directory; nothing is written\n'),
        ('rebuild, non-ASCII name', tool('rebuild85s.py') + ['d\xe9mo\x1b.asm', 'o.85s'], 2,
         b'rebuild85s: d\\xC3\\xA9mo\\x1B.asm: No such file or directory\n'),
        ('roundtrip, non-ASCII name', tool('roundtrip.py') + ['d\xe9mo.asm', example('demo.85s')], 2,
         b'roundtrip: d\\xC3\\xA9mo.asm: No such file or directory\n'),
    ]
    for what, argv, want, message in runs:
        status, _, err = run(argv, tmp)
        p.expect('status (%s)' % what, status, want)
        p.expect('message (%s)' % what, err, message)
    # A listing line with a byte beyond ASCII is quoted escaped.
    write(os.path.join(tmp, 'bad.asm'), b'#include "USGARD.H"\n.org 0\n\tLD\tB,(DE)\t;\xe9\x1b\n.end\n')
    status, _, err = run(tool('rebuild85s.py') + ['bad.asm', 'o.85s'], tmp)
    p.expect('status (bad line)', status, 1)
    if b'\\xE9\\x1B' not in err or b'\xe9' in err or b'\x1b' in err:
        p.append('bad line message: %r' % err)
    # tolvane's message about a control file line quotes it escaped.
    write(os.path.join(tmp, 'e.ctl'), b'n\xc3\xa9me 0000 X\n')
    status, _, err = run([TOLVANE, example('demo.85s'), '/dev/null'] + OPTS + ['--ctl=e.ctl'], tmp)
    p.expect('status (control file)', status, 3)
    if not err.startswith(b"tolvane: e.ctl:1: unknown directive 'n\\xC3\\xA9me'"):
        p.append('control file message: %r' % err)
    return p


@contextlib.contextmanager
def tmpfs():
    """A mounted tmpfs of 256 KiB, or None where none can be mounted."""
    point = tempfile.mkdtemp(prefix='outputs-disk-')
    r = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=256k', 'tmpfs', point], capture_output=True)
    if r.returncode != 0:
        os.rmdir(point)
        yield None, r.stderr.decode('latin-1').strip() or 'mount failed'
        return
    try:
        yield point, None
    finally:
        subprocess.run(['umount', point])
        os.rmdir(point)


CASES = [case_ctl_kept_on_bad_output, case_stdout_onto_input, case_keep_never_over_inputs, case_endless_inputs,
         case_statuses, case_write_fails_tolvane, case_write_fails_rebuild, case_folder_not_writable,
         case_run_outputs]
DISK_CASES = [case_full_disk_tolvane, case_full_disk_rebuild, case_full_temp_folder, case_full_disk_run]


def main():
    global ROOT, TOLVANE, RUN, OPTS
    ap = argparse.ArgumentParser()
    ap.add_argument('--tolvane', required=True)
    ap.add_argument('--run', required=True, help='tolvane-run')
    ap.add_argument('--root', required=True)
    a = ap.parse_args()
    ROOT = os.path.abspath(a.root)
    TOLVANE = os.path.abspath(a.tolvane)
    RUN = os.path.abspath(a.run)
    OPTS = ['-t' + data('TASM80.TAB'), '-h' + data('USGARD.H')]
    passed = failed = skipped = 0

    def report(case, problems):
        nonlocal passed, failed
        if problems:
            failed += 1
            print('FAIL %s' % case.__name__)
            for line in problems:
                print('    ' + line)
        else:
            passed += 1

    for case in CASES:
        with tempfile.TemporaryDirectory(prefix='outputs-') as tmp:
            report(case, case(tmp))
    for case in DISK_CASES:
        with tmpfs() as (disk, why):
            if disk is None:
                print('SKIP %s: cannot mount a tmpfs here (%s)' % (case.__name__, why))
                skipped += 1
                continue
            report(case, case(disk))
    print('%d passed, %d failed, %d skipped' % (passed, failed, skipped))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
