"""Reading files named by users or by the files they give.

:func:`read_regular_file` reads a file only when it is a regular file (never
a device, a pipe or a folder), and only up to a size limit, so that a path in
a rotor file or a mistyped argument cannot make the library read for ever or
fill the memory.
"""

from __future__ import annotations

import os
import stat

__all__ = ["read_regular_file"]


def _kind(mode: int) -> str:
    """What a file of this mode is, for the messages."""
    if stat.S_ISDIR(mode):
        return "a folder"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    if stat.S_ISFIFO(mode):
        return "a pipe"
    if stat.S_ISSOCK(mode):
        return "a socket"
    return "a special file"


def read_regular_file(path: str, *, what: str, limit: int | None) -> bytes:
    """The bytes of a regular file, refusing anything else.

    Parameters
    ----------
    path : str
        The file.
    what : str
        What the file is meant to be (``"a polar file"``), for the messages.
    limit : int or None
        Largest size read (bytes); None for no limit.

    Returns
    -------
    bytes
        The whole file.

    Raises
    ------
    ValueError
        If `path` is not a regular file (a folder, a device, a pipe), is
        larger than `limit`, or was replaced by something else between the
        check and the read. The message names the file and the rule, never
        its content.
    OSError
        If the file does not exist or cannot be read.

    Notes
    -----
    The file is checked before it is opened (a device is never opened) and
    again on the open descriptor, which is the one read; it is opened without
    blocking, so a pipe swapped in between the two checks cannot stall the
    call.
    """
    before = os.stat(path)
    if not stat.S_ISREG(before.st_mode):
        raise ValueError(f"{path}: {what} must be a regular file, not {_kind(before.st_mode)}")
    if limit is not None and before.st_size > limit:
        raise ValueError(f"{path}: {what} may hold at most {limit} bytes; this one has {before.st_size}")
    flags = os.O_RDONLY
    for extra in ("O_NONBLOCK", "O_NOCTTY", "O_CLOEXEC", "O_BINARY"):
        flags |= getattr(os, extra, 0)
    fd = os.open(path, flags)
    try:
        now = os.fstat(fd)
        if not stat.S_ISREG(now.st_mode) or (now.st_dev, now.st_ino) != (before.st_dev, before.st_ino):
            raise ValueError(f"{path}: {what} was replaced while it was being opened")
        chunks: list[bytes] = []
        size = 0
        while limit is None or size <= limit:  # a file that grows meanwhile stops at limit + 1 bytes
            want = 1 << 20 if limit is None else min(1 << 20, limit + 1 - size)
            chunk = os.read(fd, want)
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
    finally:
        os.close(fd)
    if limit is not None and size > limit:
        raise ValueError(f"{path}: {what} may hold at most {limit} bytes; this one grew beyond that while read")
    return b"".join(chunks)
