"""Reading the inputs with a size limit, and writing every output whole.

Inputs are read for at most LIMIT bytes (16 MiB, as the disassembler reads
its own): a device that never ends (/dev/zero) or a file far larger than any
listing, header or .85s file is refused with a message instead of filling
the memory.

An output is written to a temporary file in its target's folder, flushed,
synced and renamed over the target: the old file stays until the new one is
whole, and a failure removes the temporary file. A target that exists and is
no regular file (/dev/null, a pipe), or a name under /dev or /proc
(/dev/stdout), is written directly; so is a file that may be written in a
folder that may not.
"""

import os
import stat
import tempfile

LIMIT = 16 << 20


class TooLarge(OSError):
    """An input longer than LIMIT."""


def read_bytes(path):
    """The bytes of the file at `path`; OSError when it cannot be read,
    TooLarge (an OSError with the file name) past LIMIT bytes."""
    with open(path, 'rb') as f:
        data = f.read(LIMIT + 1)
    if len(data) > LIMIT:
        raise TooLarge(0, 'longer than 16 MiB', str(path))
    return data


def read_text(path):
    """The text of the file at `path`, each byte one character (latin-1)."""
    return read_bytes(path).decode('latin-1')


def write_whole(path, data):
    """Writes `data` (bytes or text, text as latin-1) to `path`, all or nothing.
    OSError, with the target's name, when it cannot."""
    if isinstance(data, str):
        data = data.encode('latin-1')
    path = str(path)
    if not path:
        raise FileNotFoundError(2, os.strerror(2), path)
    try:
        st = os.stat(path)
    except FileNotFoundError:
        st = None
    except OSError as e:
        raise OSError(e.errno, e.strerror, path)
    if st is not None and stat.S_ISDIR(st.st_mode):
        raise IsADirectoryError(21, os.strerror(21), path)
    # A device, a pipe, or a name of the system's for an open file
    # (/dev/stdout) is written as it is: there is no file to put in its place.
    if (st is not None and not stat.S_ISREG(st.st_mode)) or path.startswith(('/dev/', '/proc/')):
        with open(path, 'wb') as f:
            f.write(data)
        return
    target = os.path.realpath(path)
    folder, name = os.path.split(target)
    try:
        fd, temp = tempfile.mkstemp(prefix='.%s.' % name, dir=folder or '.')
    except PermissionError as e:
        if st is None or not os.access(target, os.W_OK):
            raise OSError(e.errno, e.strerror, path)
        # A file that may be written in a folder that may not: written in
        # place, as the only way left (not all or nothing then).
        with open(target, 'wb') as f:
            f.write(data)
        return
    except OSError as e:
        raise OSError(e.errno, e.strerror, path)
    try:
        if st is not None:
            mode = stat.S_IMODE(st.st_mode)
        else:
            mask = os.umask(0)
            os.umask(mask)
            mode = (0o666 & ~mask) | 0o600
        os.fchmod(fd, mode)
        with os.fdopen(fd, 'wb') as f:
            fd = None
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, target)
        temp = None
    except OSError as e:
        raise OSError(e.errno, e.strerror, path)
    finally:
        if fd is not None:
            os.close(fd)
        if temp is not None:
            try:
                os.unlink(temp)
            except OSError:
                pass


def shown(name):
    """A file name from the command line or the system as the messages take it:
    one character a byte, as the listing's own text is read."""
    return os.fsencode(str(name)).decode('latin-1')


def escaped(text):
    """A message as it is printed: printable ASCII, tabs and line feeds as
    they are, every other byte as \\xNN, as the disassembler quotes its
    inputs, so that no input can garble the terminal. (The backslash stays:
    the lines these messages quote are written as Python writes a string.) A character
    beyond one byte (from a name not passed through shown()) is escaped byte
    by byte in UTF-8, a byte the system could not decode as itself."""
    out = []
    for c in text:
        o = ord(c)
        if 0x20 <= o < 0x7F or c in '\t\n':
            out.append(c)
        elif o < 0x100:
            out.append('\\x%02X' % o)
        elif 0xDC80 <= o <= 0xDCFF:
            out.append('\\x%02X' % (o - 0xDC00))
        else:
            out.extend('\\x%02X' % b for b in c.encode('utf-8', 'surrogatepass'))
    return ''.join(out)
