"""Airfoil tables over Mach and Reynolds number: C81 files, sets of XFOIL polars.

The readers here build the polar families of :meth:`aelith.Polar.from_tables`:

- :func:`read_c81` reads a C81 airfoil table (the rotorcraft industry's
  exchange format: c_l, c_d and c_m against angle of attack at a list of Mach
  numbers); :meth:`aelith.Polar.from_file` calls it for a ``.c81`` file or a
  file whose content is one.
- :func:`read_reynolds_polars` reads a folder, or a list of files, of XFOIL or
  XFLR5 polars of one airfoil at several Reynolds numbers (each file's
  ``Re = ...`` header line gives its number).

The C81 moment coefficient is kept as a :class:`MomentTable` on the polar
(``polar.moment``); the models do not use it.
"""

from __future__ import annotations

import math
import os
import re
from collections.abc import Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import numpy as np

from ._checks import FloatArray, readonly

if TYPE_CHECKING:
    from .polar import Polar

__all__ = ["MomentTable", "read_c81", "read_reynolds_polars", "looks_like_c81"]

#: Width of a C81 number field (characters).
_C81_FIELD = 7
#: Values of a C81 line after its first field.
_C81_PER_LINE = 9


@dataclass(frozen=True, eq=False)
class MomentTable:
    """Section pitching-moment coefficient against angle of attack and Mach number (read from C81).

    Parameters
    ----------
    alpha_deg : numpy.ndarray
        Angles of attack (deg), strictly increasing.
    mach : numpy.ndarray
        Mach numbers (-), strictly increasing.
    cm : numpy.ndarray
        Moment coefficient (-), shape (len(alpha_deg), len(mach)).

    Notes
    -----
    Kept with the polar for the user; no model uses it.
    """

    alpha_deg: FloatArray
    mach: FloatArray
    cm: FloatArray


# ----------------------------------------------------------------------- C81


def _read_text(path: str) -> str:
    """The text of an airfoil file: a regular file within the polar readers' size limit."""
    from ._files import read_regular_file
    from .polar import MAX_FILE_BYTES

    return read_regular_file(path, what="a polar file", limit=MAX_FILE_BYTES).decode("utf-8-sig", "replace")


def looks_like_c81(text: str) -> bool:
    """Whether a file's text starts like a C81 table.

    Parameters
    ----------
    text : str
        The file's text.

    Returns
    -------
    bool
        True when a title line ending in six two-digit counts is followed by
        further lines (a row of Mach numbers, then the angles).
    """
    lines = [ln for ln in text.splitlines() if ln.strip()]
    if len(lines) < 3:
        return False
    return _c81_counts(lines[0]) is not None


def _c81_counts(line: str) -> tuple[int, ...] | None:
    """The six counts (ML, NL, MD, ND, MM, NM) of a C81 title line, or None."""
    fixed = line[30:42]
    if len(line.rstrip()) <= 42 and len(fixed) == 12:
        try:
            counts = tuple(int(fixed[2 * k:2 * k + 2]) for k in range(6))
        except ValueError:
            counts = ()
        if len(counts) == 6 and all(c > 0 for c in counts):
            return counts
    tokens = line.split()
    if len(tokens) >= 6 and all(t.isdigit() for t in tokens[-6:]):
        counts = tuple(int(t) for t in tokens[-6:])
        if all(c > 0 for c in counts):
            return counts
    return None


def _c81_fields(line: str, expected: int, lead: bool) -> list[str] | None:
    """The number fields of a C81 line: `expected` values after a leading field (`lead`) or a blank one.

    White-space separated when that gives exactly the expected count, else
    fixed fields of seven characters (numbers may touch).
    """
    tokens = line.split()
    want = expected + (1 if lead else 0)
    if len(tokens) == want:
        return tokens
    fields = [line[k:k + _C81_FIELD].strip() for k in range(0, len(line.rstrip()), _C81_FIELD)]
    if not lead and fields and fields[0] == "":
        fields = fields[1:]
    if len(fields) != want or any(f == "" for f in fields):
        return None
    return fields


class _C81Lines:
    """The non-empty lines of a C81 file with their line numbers, read in order."""

    def __init__(self, text: str, path: str) -> None:
        self.lines = [(k + 1, ln) for k, ln in enumerate(text.splitlines()) if ln.strip()]
        self.pos = 0
        self.path = path

    def next(self, what: str) -> tuple[int, str]:
        """The next non-empty line.

        Parameters
        ----------
        what : str
            What the line should hold, for the message when the file ends.

        Returns
        -------
        number : int
            The line's number in the file (1-based, -).
        line : str
            The line's text.

        Raises
        ------
        ValueError
            If the file has no more lines, naming the file, the line and `what`.
        """
        if self.pos >= len(self.lines):
            last = self.lines[-1][0] if self.lines else 0
            raise ValueError(f"{self.path}: line {last + 1}: the file ends where {what} was expected")
        item = self.lines[self.pos]
        self.pos += 1
        return item


def _numbers(fields: list[str], path: str, number: int, what: str) -> list[float]:
    out = []
    for f in fields:
        try:
            v = float(f)
        except ValueError:
            raise ValueError(f"{path}: line {number}: {what} has '{f}', which is not a number") from None
        if not math.isfinite(v):
            raise ValueError(f"{path}: line {number}: {what} has '{f}', which is not finite")
        out.append(v)
    return out


def _c81_section(lines: _C81Lines, n_mach: int, n_alpha: int, name: str) -> tuple[FloatArray, FloatArray, FloatArray]:
    """(alpha_deg, mach, values[n_alpha, n_mach]) of one C81 section (c_l, c_d or c_m)."""
    path = lines.path
    mach: list[float] = []
    first_number = 0
    while len(mach) < n_mach:
        number, line = lines.next(f"the {name} Mach row")
        first_number = first_number or number
        count = min(_C81_PER_LINE, n_mach - len(mach))
        fields = _c81_fields(line, count, lead=False)
        if fields is None:
            raise ValueError(f"{path}: line {number}: the {name} Mach row must hold {count} Mach numbers "
                             f"(the title line announces {n_mach}); is the Mach row missing?")
        mach.extend(_numbers(fields, path, number, f"the {name} Mach row"))
    m = np.array(mach)
    bad = np.flatnonzero(~(np.diff(m) > 0.0))
    if bad.size:
        raise ValueError(f"{path}: line {first_number}: the {name} Mach numbers must be strictly increasing; "
                         f"{m[bad[0] + 1]!r} follows {m[bad[0]]!r}")
    if m[0] < 0.0:
        raise ValueError(f"{path}: line {first_number}: the {name} Mach numbers must be >= 0, got {m[0]!r}")
    alpha: list[float] = []
    rows: list[list[float]] = []
    numbers: list[int] = []
    for _ in range(n_alpha):
        number, line = lines.next(f"a {name} row")
        count = min(_C81_PER_LINE, n_mach)
        fields = _c81_fields(line, count, lead=True)
        if fields is None:
            raise ValueError(f"{path}: line {number}: a {name} row must hold an angle and {count} values "
                             f"(one per Mach number); the row is ragged")
        values = _numbers(fields, path, number, f"the {name} row")
        a, row = values[0], values[1:]
        while len(row) < n_mach:
            number, line = lines.next(f"the continuation of a {name} row")
            count = min(_C81_PER_LINE, n_mach - len(row))
            more = _c81_fields(line, count, lead=False)
            if more is None:
                raise ValueError(f"{path}: line {number}: the continuation of a {name} row must hold {count} "
                                 "values; the row is ragged")
            row.extend(_numbers(more, path, number, f"the {name} row"))
        alpha.append(a)
        rows.append(row)
        numbers.append(number)
    al = np.array(alpha)
    bad = np.flatnonzero(~(np.diff(al) > 0.0))
    if bad.size:
        k = int(bad[0]) + 1
        raise ValueError(f"{path}: line {numbers[k]}: the {name} angles of attack must be strictly increasing; "
                         f"{al[k]!r} deg follows {al[k - 1]!r} deg")
    if al[0] < -180.0 or al[-1] > 180.0:
        raise ValueError(f"{path}: the {name} angles of attack must lie within [-180, 180] deg, "
                         f"got {al[0]!r} to {al[-1]!r}")
    return al, m, np.array(rows)


def read_c81(path: str | os.PathLike[str], *, name: str | None = None, text: str | None = None) -> Polar:
    """Read a C81 airfoil table as a polar over Mach number.

    The layout: a title line (the airfoil's name in 30 characters, then six
    two-digit counts: Mach numbers and angles of the lift, drag and moment
    sections, ``ML NL MD ND MM NM``), then the three sections in that order.
    Each section is a row of its Mach numbers (after seven blank columns),
    then one row per angle of attack (deg): the angle and the coefficient at
    each Mach number. Fields are seven characters wide with at most nine
    values after the first field; longer rows continue on the next lines.
    Numbers separated by white space are read as well.

    Parameters
    ----------
    path : str or os.PathLike
        The file; it is read as data only.
    name : str, optional
        Label of the polar; by default the airfoil name of the title line.
    text : str, optional
        The file's content when already read.

    Returns
    -------
    Polar
        A polar over Mach number (:meth:`aelith.Polar.from_tables`): one table
        per Mach number of the lift and drag sections (the union of both when
        they differ, each coefficient interpolated linearly in Mach onto it),
        on the union of their angle grids. The moment section is kept as
        ``polar.moment`` (a :class:`MomentTable`).

    Raises
    ------
    ValueError
        If the file breaks the layout: a missing Mach row, Mach numbers or
        angles that do not increase strictly, a ragged row, a value that is
        not a number, a file that ends early. The message names the file,
        the line and the rule.
    """
    from .polar import Polar

    path = os.fspath(path)
    if text is None:
        text = _read_text(path)
    lines = _C81Lines(text, path)
    number, title = lines.next("the title line")
    counts = _c81_counts(title)
    if counts is None:
        raise ValueError(f"{path}: line {number}: a C81 title line holds the airfoil name in 30 characters and six "
                         "counts (ML NL MD ND MM NM, two characters each)")
    ml, nl, md, nd, mm, nm = counts
    label = title[:30].strip() if len(title) > 30 else " ".join(title.split()[:-6])
    a_l, m_l, cl = _c81_section(lines, ml, nl, "lift")
    a_d, m_d, cd = _c81_section(lines, md, nd, "drag")
    a_m, m_m, cm = _c81_section(lines, mm, nm, "moment")
    if np.any(cd < 0.0):
        i, j = np.argwhere(cd < 0.0)[0]
        raise ValueError(f"{path}: the drag coefficient must be >= 0; it is {cd[i, j]!r} at {a_d[i]!r} deg, "
                         f"Mach {m_d[j]!r}")
    mach = np.union1d(m_l, m_d)
    alpha = np.union1d(a_l, a_d)
    tables = []
    for m in mach:
        tables.append(Polar.from_table(alpha, _bilinear(a_l, m_l, cl, alpha, float(m)),
                                       _bilinear(a_d, m_d, cd, alpha, float(m)),
                                       name=f"{label}, Mach {float(m):g}"))
    moment = MomentTable(readonly(a_m), readonly(m_m), readonly(cm))
    return Polar.from_tables(tables, mach=mach, name=label if name is None else name)._with_moment(moment)


def _bilinear(alpha: FloatArray, mach: FloatArray, values: FloatArray, at_alpha: FloatArray, m: float) -> FloatArray:
    """values(alpha, mach) at the angles `at_alpha` and Mach m: linear in each, the ends held."""
    if mach.shape[0] == 1:
        column = values[:, 0]
    else:
        k = int(np.clip(np.searchsorted(mach, m, side="right") - 1, 0, mach.shape[0] - 2))
        t = min(max((m - mach[k]) / (mach[k + 1] - mach[k]), 0.0), 1.0)
        column = (1.0 - t) * values[:, k] + t * values[:, k + 1] if t > 0.0 else values[:, k]
    return np.interp(at_alpha, alpha, column)


# ---------------------------------------------------------- XFOIL sets over Re

_RE_LINE = re.compile(r"Re\s*=\s*([0-9.]+)\s*e\s*([-+]?\d+)")


def _reynolds_of(path: str, text: str) -> float:
    match = _RE_LINE.search(text)
    if match is None:
        raise ValueError(f"{path}: no 'Re = ...' line: an XFOIL or XFLR5 polar names its Reynolds number there")
    try:  # the text form: a mantissa like 1.2.3 is refused, an exponent too large gives inf, not OverflowError
        value = float(f"{match.group(1)}e{int(match.group(2))}")
    except ValueError:
        raise ValueError(f"{path}: the Reynolds number of its 'Re = ...' line is not a number") from None
    if not (math.isfinite(value) and value > 0.0):
        raise ValueError(f"{path}: the Reynolds number must be finite and > 0, got {value!r}")
    return value


def read_reynolds_polars(files: str | os.PathLike[str] | Sequence[str | os.PathLike[str]], *,
                         name: str | None = None) -> Polar:
    """Read XFOIL or XFLR5 polars of one airfoil at several Reynolds numbers as one polar over Re.

    Parameters
    ----------
    files : str, os.PathLike or sequence of them
        A folder (every file in it whose content is an XFOIL or XFLR5 polar,
        other files ignored) or a list of polar files.
    name : str, optional
        Label; by default the airfoil named in the first file.

    Returns
    -------
    Polar
        A polar over Reynolds number (:meth:`aelith.Polar.from_tables`), one
        table per file, in order of Reynolds number (the ``Re = ... e ...``
        of each file's header).

    Raises
    ------
    ValueError
        If fewer than two polars are found, a file names no Reynolds number,
        two files share one, or a file breaks a rule of
        :meth:`aelith.Polar.from_file`.
    """
    from .polar import Polar, _parse_xfoil

    if isinstance(files, (str, os.PathLike)) and os.path.isdir(files):
        folder = os.fspath(files)
        paths = []
        for entry in sorted(os.listdir(folder)):
            p = os.path.join(folder, entry)
            if not os.path.isfile(p):
                continue
            if _parse_xfoil(_read_text(p).splitlines(), p, True) is not None:
                paths.append(p)
        if len(paths) < 2:
            raise ValueError(f"{folder}: found {len(paths)} XFOIL/XFLR5 polar(s); a polar over Reynolds number "
                             "needs at least two")
    elif isinstance(files, (str, os.PathLike)):
        raise ValueError(f"{os.fspath(files)}: not a folder; give a folder or a list of polar files")
    else:
        paths = [os.fspath(p) for p in files]
    if len(paths) < 2:
        raise ValueError(f"a polar over Reynolds number needs at least two files, got {len(paths)}")
    found: list[tuple[float, Any, str]] = []
    for p in paths:
        text = _read_text(p)
        if _parse_xfoil(text.splitlines(), p, True) is None:
            raise ValueError(f"{p}: not an XFOIL or XFLR5 polar (no 'alpha CL CD ...' header with a line of dashes)")
        found.append((_reynolds_of(p, text), Polar.from_file(p), p))
    found.sort(key=lambda item: item[0])
    for (r0, _, p0), (r1, _, p1) in zip(found, found[1:]):
        if r0 == r1:
            raise ValueError(f"{p1}: Reynolds number {r1:g} is also that of {p0}")
    label = name if name is not None else found[0][1].name.split(", Re")[0]
    return Polar.from_tables([f[1] for f in found], reynolds=[f[0] for f in found], name=label)
