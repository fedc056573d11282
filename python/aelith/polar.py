"""Airfoil section polars: lift and drag coefficients against angle of attack.

A :class:`Polar` is either a linear lift curve (:meth:`Polar.linear`) or a
table of rows (angle of attack in degrees, c_l, c_d) read from arrays
(:meth:`Polar.from_table`) or from a file (:meth:`Polar.from_file`: CSV or
whitespace-separated columns, or an XFOIL / XFLR5 polar). Tables are checked
when they are made; :meth:`Polar.extrapolate` extends a table to ±180° with
the Viterna–Corrigan model. The models evaluate the polar through the compiled
polar returned by :meth:`Polar.compiled`, which :meth:`Polar.cl_cd` uses as
well, so what you see is what the models see.
"""

from __future__ import annotations

import bisect
import csv
import math
import os
import re
import warnings
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, overload

import numpy as np
import numpy.typing as npt

from . import _aelith, _native
from ._checks import FloatArray, as_float, as_float_array, caller_stacklevel, readonly
from ._files import read_regular_file
from .warnings import PolarWarning

if TYPE_CHECKING:
    from .airfoil_tables import MomentTable

__all__ = ["Polar"]

#: Degrees to radians, the factor the compiled layer uses.
_DEG = 0.017453292519943295

#: Largest |alpha| (deg) of a degree column that is taken as radians by mistake.
_RADIANS_SPAN_DEG = 0.5

#: Angle spacing (deg) of the rows :meth:`Polar.extrapolate` adds.
_EXTRAPOLATION_STEP_DEG = 1.0

#: Window (deg) in which :meth:`Polar.linear_parameters` looks for the attached range.
_ATTACHED_WINDOW_DEG = 30.0

#: Largest polar file :meth:`Polar.from_file` reads (bytes); a table of a few thousand rows is far below.
MAX_FILE_BYTES = 8 * 2**20

#: Longest line (characters) of a polar file :meth:`Polar.from_file` reads.
MAX_LINE_CHARS = 4096

#: Compressibility corrections of a linear polar.
COMPRESSIBILITY = ("none", "prandtl-glauert")
#: Mach number beyond which the Prandtl–Glauert factor of a linear polar stops
#: growing (the compiled polar caps it there).
PRANDTL_GLAUERT_CEILING = 0.9


def _flow_values(field: str, value: object, *, low: float | None) -> npt.NDArray[np.float64]:
    """Mach (>= `low`) or Reynolds (> 0) numbers for :meth:`Polar.cl_cd`, checked, as float64.

    Parameters
    ----------
    field : str
        ``"mach"`` or ``"reynolds"``, for the messages.
    value : array_like
        The numbers (-).
    low : float or None
        The smallest allowed value, None for strictly positive.

    Returns
    -------
    numpy.ndarray
        The numbers as float64.
    """
    v = np.asarray(value)
    if v.dtype.kind not in "iuf":
        raise TypeError(f"Polar.cl_cd: {field} must be real numbers, got {v.dtype}")
    v = v.astype(np.float64)
    ok = np.isfinite(v) & ((v >= low) if low is not None else (v > 0.0))
    if not np.all(ok):
        rule = f">= {low:g}" if low is not None else "> 0"
        raise ValueError(f"Polar.cl_cd: {field} must be finite and {rule}, got {float(v[~ok].ravel()[0])!r}")
    return v


def _cd_max_from_aspect_ratio(aspect_ratio: float) -> float:
    # Viterna & Corrigan (1982): CD_max = 1.11 + 0.018 AR, with AR capped at 50.
    return 1.11 + 0.018 * min(aspect_ratio, 50.0)


@dataclass(frozen=True, eq=False, repr=False, kw_only=True)
class Polar:
    """Lift and drag coefficients of an airfoil section against angle of attack.

    Make one with :meth:`linear`, :meth:`from_table` or :meth:`from_file`
    rather than with the constructor, which takes the same fields by keyword:
    either the three table columns or the four linear parameters. Every
    parameter is also a read-only attribute of the same name. A polar is
    immutable, compares and hashes by value and pickles by its fields.

    Parameters
    ----------
    alpha_deg : numpy.ndarray or None
        Table: angles of attack (deg), strictly increasing, within [-180, 180]
        (read-only). None for a linear polar.
    cl : numpy.ndarray or None
        Table: lift coefficient at each angle (-), read-only. None for a linear polar.
    cd : numpy.ndarray or None
        Table: drag coefficient at each angle (-), >= 0, read-only. None for a linear polar.
    cl0 : float or None
        Linear: lift coefficient at zero angle of attack (-). None for a table.
    cl_alpha_per_rad : float or None
        Linear: lift-curve slope (1/rad), > 0. None for a table.
    cd0 : float or None
        Linear: drag coefficient below stall (-), >= 0. None for a table.
    alpha_stall_deg : float or None
        Linear: stall angle magnitude (deg), in (0, 90). None for a table.
    tables : tuple of Polar or None
        A polar over the flow (:meth:`from_tables`): its single tables, Mach
        outermost. None otherwise.
    mach : numpy.ndarray or None
        Mach numbers (-) of the tables, strictly increasing, >= 0; None when
        the polar does not vary with the Mach number.
    reynolds : numpy.ndarray or None
        Reynolds numbers (-) of the tables, strictly increasing, > 0; None when
        the polar does not vary with the Reynolds number.
    compressibility : str
        Linear: ``"none"`` or ``"prandtl-glauert"`` (see :meth:`linear`).
    moment : MomentTable or None
        The moment coefficient read from a C81 file (unused by the models).
    name : str
        Free label (the file name, the airfoil and Reynolds number, ...).

    Raises
    ------
    ValueError
        If both kinds of fields or neither are given, or a value breaks its
        rule (the message names the field).
    TypeError
        If `name` is not a str.

    Notes
    -----
    A table is interpolated linearly in angle and its end rows are held beyond
    its ends; call :meth:`extrapolate` to cover every angle a blade can meet.
    A linear polar has ``c_l = cl0 + cl_alpha_per_rad * alpha`` and
    ``c_d = cd0`` for ``|alpha| < alpha_stall_deg``; beyond, c_l keeps the
    magnitude ``|cl0 + cl_alpha_per_rad * alpha_stall|`` with the sign of
    alpha and c_d grows by 1 per radian past stall. With ``cl0 != 0`` the lift
    therefore jumps at ``-alpha_stall_deg``.
    """

    alpha_deg: FloatArray | None = None
    cl: FloatArray | None = None
    cd: FloatArray | None = None
    cl0: float | None = None
    cl_alpha_per_rad: float | None = None
    cd0: float | None = None
    alpha_stall_deg: float | None = None
    name: str = ""
    tables: tuple[Polar, ...] | None = None
    mach: FloatArray | None = None
    reynolds: FloatArray | None = None
    compressibility: str = "none"
    moment: MomentTable | None = None

    def __post_init__(self) -> None:
        if not isinstance(self.name, str):
            raise TypeError(f"Polar.name must be a str, got {type(self.name).__name__}")
        if self.compressibility not in COMPRESSIBILITY:
            raise ValueError(f"Polar.compressibility must be one of {', '.join(map(repr, COMPRESSIBILITY))}, "
                             f"got {self.compressibility!r}")
        if self.compressibility != "none" and self.cl0 is None:
            raise ValueError("Polar.compressibility applies to a linear polar (Polar.linear) only; "
                             "give tables over Mach number with Polar.from_tables")
        if self.tables is not None or self.mach is not None or self.reynolds is not None:
            if any(v is not None for v in (self.alpha_deg, self.cl, self.cd, self.cl0, self.cl_alpha_per_rad,
                                           self.cd0, self.alpha_stall_deg)):
                raise ValueError("Polar takes tables over the flow (tables with mach and/or reynolds) or one "
                                 "table or linear parameters, not both")
            self._check_family()
            object.__setattr__(self, "_compiled", None)
            return
        table = (self.alpha_deg, self.cl, self.cd)
        linear = (self.cl0, self.cl_alpha_per_rad, self.cd0, self.alpha_stall_deg)
        has_table = any(v is not None for v in table)
        has_linear = any(v is not None for v in linear)
        if has_table and has_linear:
            raise ValueError("Polar takes either a table (alpha_deg, cl, cd) or linear parameters "
                             "(cl0, cl_alpha_per_rad, cd0, alpha_stall_deg), not both")
        if has_linear:
            self._check_linear()
        elif has_table:
            self._check_table()
        else:
            raise ValueError("Polar needs a table (alpha_deg, cl, cd) or linear parameters "
                             "(cl0, cl_alpha_per_rad, cd0, alpha_stall_deg); use Polar.linear, "
                             "Polar.from_table or Polar.from_file")
        object.__setattr__(self, "_compiled", None)

    def _check_linear(self) -> None:
        names = ("cl0", "cl_alpha_per_rad", "cd0", "alpha_stall_deg")
        missing = [n for n in names if getattr(self, n) is None]
        if missing:
            raise ValueError(f"Polar.linear needs {', '.join(missing)}")
        set_ = object.__setattr__
        set_(self, "cl0", as_float("Polar.cl0", self.cl0))
        set_(self, "cl_alpha_per_rad", as_float("Polar.cl_alpha_per_rad", self.cl_alpha_per_rad, gt=0.0))
        set_(self, "cd0", as_float("Polar.cd0", self.cd0, ge=0.0))
        set_(self, "alpha_stall_deg", as_float("Polar.alpha_stall_deg", self.alpha_stall_deg, gt=0.0, lt=90.0))

    def _check_family(self) -> None:
        from .airfoil_tables import MomentTable

        if self.tables is None:
            raise ValueError("Polar.mach and Polar.reynolds need tables (use Polar.from_tables)")
        if isinstance(self.tables, (str, bytes, Polar)) or not hasattr(self.tables, "__iter__"):
            raise TypeError(f"Polar.tables must be a sequence of Polar, got {type(self.tables).__name__}")
        tables = tuple(self.tables)
        for k, t in enumerate(tables):
            if not isinstance(t, Polar):
                raise TypeError(f"Polar.tables[{k}] must be an aelith Polar, got {type(t).__name__}")
            if t.is_family or t.is_linear:
                raise ValueError(f"Polar.tables[{k}] must be a single table (Polar.from_table, Polar.from_file), "
                                 f"got {t!r}")
        counts = []
        set_ = object.__setattr__
        for field, low, strict in (("mach", 0.0, False), ("reynolds", 0.0, True)):
            value = getattr(self, field)
            if value is None:
                counts.append(1)
                continue
            grid = as_float_array(f"Polar.{field}", value, min_length=1)
            bad = np.flatnonzero(~(np.diff(grid) > 0.0))
            if bad.size:
                k = int(bad[0])
                raise ValueError(f"Polar.{field} must be strictly increasing; value {k + 1} "
                                 f"({float(grid[k + 1])!r}) does not exceed value {k} ({float(grid[k])!r})")
            if grid[0] < low or (strict and grid[0] <= low):
                rule = "> 0" if strict else ">= 0"
                raise ValueError(f"Polar.{field} must be {rule}, got {float(grid[0])!r}")
            set_(self, field, grid)
            counts.append(grid.shape[0])
        if self.mach is None and self.reynolds is None:
            raise ValueError("Polar.tables needs the Mach numbers (mach), the Reynolds numbers (reynolds) or both")
        need = counts[0] * counts[1]
        if len(tables) != need:
            shape = " x ".join(str(c) for c, v in zip(counts, (self.mach, self.reynolds)) if v is not None)
            raise ValueError(f"Polar.tables must hold one table per Mach and Reynolds number ({shape} = {need}, "
                             f"Mach outermost), got {len(tables)}")
        if self.moment is not None and not isinstance(self.moment, MomentTable):
            raise TypeError(f"Polar.moment must be a MomentTable or None, got {type(self.moment).__name__}")
        set_(self, "tables", tables)

    def _check_table(self) -> None:
        missing = [n for n in ("alpha_deg", "cl", "cd") if getattr(self, n) is None]
        if missing:
            raise ValueError(f"Polar table needs alpha_deg, cl and cd; missing {', '.join(missing)}")
        alpha = as_float_array("Polar.alpha_deg", self.alpha_deg, min_length=2)
        cl = as_float_array("Polar.cl", self.cl)
        cd = as_float_array("Polar.cd", self.cd)
        if not (alpha.shape == cl.shape == cd.shape):
            raise ValueError("Polar.alpha_deg, cl and cd must have the same length, got "
                             f"{alpha.shape[0]}, {cl.shape[0]} and {cd.shape[0]}")
        steps = np.diff(alpha)
        bad = np.flatnonzero(~(steps > 0.0))
        if bad.size:
            k = int(bad[0])
            raise ValueError("Polar.alpha_deg must be strictly increasing; row "
                             f"{k + 1} ({float(alpha[k + 1])!r} deg) does not exceed row {k} ({float(alpha[k])!r} deg)")
        if alpha[0] < -180.0 or alpha[-1] > 180.0:
            raise ValueError("Polar.alpha_deg must lie within [-180, 180] deg, got "
                             f"{float(alpha[0])!r} to {float(alpha[-1])!r}")
        negative = np.flatnonzero(cd < 0.0)
        if negative.size:
            k = int(negative[0])
            raise ValueError(f"Polar.cd must be >= 0; row {k} (alpha {float(alpha[k])!r} deg) has {float(cd[k])!r}")
        set_ = object.__setattr__
        set_(self, "alpha_deg", alpha)
        set_(self, "cl", cl)
        set_(self, "cd", cd)

    # ------------------------------------------------------------------ makers

    @classmethod
    def linear(
        cls,
        *,
        cl0: float,
        cl_alpha_per_rad: float,
        cd0: float,
        alpha_stall_deg: float,
        name: str = "",
        compressibility: str = "none",
    ) -> Polar:
        """A linear lift curve with constant drag below stall.

        Parameters
        ----------
        cl0 : float
            Lift coefficient at zero angle of attack (-).
        cl_alpha_per_rad : float
            Lift-curve slope (1/rad), > 0; thin-airfoil theory gives 2π.
        cd0 : float
            Drag coefficient below stall (-), >= 0.
        alpha_stall_deg : float
            Stall angle magnitude (deg), in (0, 90).
        name : str, optional
            Free label.
        compressibility : {"none", "prandtl-glauert"}, optional
            ``"prandtl-glauert"`` scales the lift (``cl0`` and the slope, so
            the whole curve, stalled part included) with each blade element's
            Mach number M: ``c_l / sqrt(1 - M²)``; the given values are those
            of incompressible flow. Above M = 0.9 (the ceiling,
            :data:`aelith.polar.PRANDTL_GLAUERT_CEILING`) the factor stays at that of 0.9
            (2.29), and the models warn (:class:`~aelith.ModelValidityWarning`):
            transonic flow (shocks, drag divergence) is beyond the law. The
            drag and the stall angle are unchanged. Default ``"none"``.

        Returns
        -------
        Polar

        Raises
        ------
        ValueError
            If a value breaks its rule (the message names it).
        """
        return cls(cl0=cl0, cl_alpha_per_rad=cl_alpha_per_rad, cd0=cd0,
                   alpha_stall_deg=alpha_stall_deg, name=name, compressibility=compressibility)

    @classmethod
    def from_tables(cls, polars: Any, mach: npt.ArrayLike | None = None, reynolds: npt.ArrayLike | None = None, *,
                    name: str = "") -> Polar:
        """A polar over Mach number, Reynolds number or both, from single-table polars.

        Parameters
        ----------
        polars : sequence of Polar
            Tabulated polars (each of one table; their angle grids may differ).
            Over one number, one polar per value; over both, either a nested
            sequence ``polars[i][k]`` at ``mach[i]``, ``reynolds[k]`` or a flat
            one with the Mach number outermost.
        mach : array_like, optional
            Mach numbers (-) of the tables, strictly increasing, >= 0.
        reynolds : array_like, optional
            Reynolds numbers (-) of the tables, strictly increasing, > 0.
        name : str, optional
            Free label.

        Returns
        -------
        Polar
            At an angle of attack α, Mach number M and Reynolds number Re the
            coefficients are those of each table at α (interpolated in α as a
            single table is), then interpolated linearly in M and Re between
            the neighbouring tables (bilinearly over both). Beyond the first or
            last value the end tables hold (no extrapolation); the models warn
            when an element leaves the range (:class:`~aelith.ModelValidityWarning`).

        Raises
        ------
        ValueError
            If neither number is given, a count does not match, a number does
            not increase strictly, or an entry is not a single table.
        TypeError
            If an entry is not a Polar.
        """
        if isinstance(polars, (str, bytes, Polar)) or not hasattr(polars, "__iter__"):
            raise TypeError(f"Polar.from_tables: polars must be a sequence of Polar, got {type(polars).__name__}")
        flat: list[Any] = []
        for entry in polars:
            if isinstance(entry, Polar):
                flat.append(entry)
            elif hasattr(entry, "__iter__") and not isinstance(entry, (str, bytes)):
                flat.extend(entry)
            else:
                flat.append(entry)
        return cls(tables=tuple(flat), mach=None if mach is None else as_float_array("Polar.mach", mach),
                   reynolds=None if reynolds is None else as_float_array("Polar.reynolds", reynolds), name=name)

    @classmethod
    def from_reynolds_polars(cls, files: Any, *, name: str | None = None) -> Polar:
        """XFOIL or XFLR5 polars of one airfoil at several Reynolds numbers, as one polar over Re.

        Parameters
        ----------
        files : str, os.PathLike or sequence of them
            A folder of polar files (other files in it are ignored) or a list of files.
        name : str, optional
            Label; by default the airfoil named in the files.

        Returns
        -------
        Polar
            See :func:`aelith.airfoil_tables.read_reynolds_polars`.
        """
        from .airfoil_tables import read_reynolds_polars

        return read_reynolds_polars(files, name=name)

    def _with_moment(self, moment: MomentTable) -> Polar:
        return Polar(**{**self._fields(), "moment": moment})

    @classmethod
    def from_table(cls, alpha_deg: npt.ArrayLike, cl: npt.ArrayLike, cd: npt.ArrayLike, *,
                   name: str = "") -> Polar:
        """A tabulated polar from three columns.

        Parameters
        ----------
        alpha_deg : array_like
            Angles of attack (deg), strictly increasing, within [-180, 180], at least two.
        cl : array_like
            Lift coefficient at each angle (-).
        cd : array_like
            Drag coefficient at each angle (-), >= 0.
        name : str, optional
            Free label.

        Returns
        -------
        Polar
            The columns are copied into read-only arrays.

        Raises
        ------
        ValueError
            If the columns differ in length, hold a value that is not finite,
            the angles do not increase strictly, or a drag coefficient is negative.

        Warns
        -----
        PolarWarning
            If every angle lies within ±0.5 deg, or the angles run from -π to
            π: a column in radians given where degrees are expected.
        """
        polar = cls(alpha_deg=as_float_array("Polar.alpha_deg", alpha_deg, min_length=2),
                    cl=as_float_array("Polar.cl", cl), cd=as_float_array("Polar.cd", cd), name=name)
        polar._warn_if_radians("alpha_deg")
        return polar

    @classmethod
    def from_file(cls, path: str | os.PathLike[str], *, name: str | None = None) -> Polar:
        """Read a tabulated polar from a file.

        Three layouts are recognised:

        * a C81 airfoil table (by the suffix ``.c81`` or by its content): a
          polar over Mach number, see :func:`aelith.airfoil_tables.read_c81`;

        * an XFOIL or XFLR5 polar (text output of ``PACC``: header lines, then
          a line naming the columns ``alpha CL CD CDp CM ...``, a line of
          dashes and the rows). Each run of dashes underlines one column, so
          names of several words (XFLR5's ``Top Xtr``) stay one column. Rows
          are put in order of angle, as XFOIL appends sweeps in the order they
          were run; a repeated angle with the same values (to the printed
          digits) is kept once, and one with different values (hysteresis)
          is refused.
        * a table of columns separated by commas or white space, with
          ``#`` comments. With a header row, the columns are found by name,
          ignoring case and punctuation: ``alpha`` (also ``alpha_deg``,
          ``alpha (deg)``, ``aoa``; ``alpha_rad`` is converted from radians),
          ``cl`` and ``cd``; other columns are ignored. In a white-space
          header a unit in brackets belongs to the name before it
          (``Alpha (deg)  CL  CD``), and names of several words may be
          separated by two spaces or a tab. The header must name exactly as
          many columns as every row has values, or the file is refused (never
          read with its columns shifted). Without a header row the first
          three columns are alpha (deg), c_l and c_d.

        The file must be a regular file of at most 8 MiB
        (``aelith.polar.MAX_FILE_BYTES``) whose lines have at most 4096 characters
        (``aelith.polar.MAX_LINE_CHARS``); it is checked before it is parsed.

        Parameters
        ----------
        path : str or os.PathLike
            The file; it is read as data only.
        name : str, optional
            Label of the polar; by default the airfoil named in an XFOIL file
            (with its Reynolds number) or the file's stem.

        Returns
        -------
        Polar

        Raises
        ------
        ValueError
            If the file is not a regular file, is too large or has too long a
            line, has no recognisable table, its header and rows disagree on
            the number of columns, or the table breaks a rule of
            :meth:`from_table`. Every message starts with the file's path.
        OSError
            If the file does not exist or cannot be read.

        Warns
        -----
        PolarWarning
            As :meth:`from_table`, for a degree column that looks like radians.
        """
        return cls._from_file(os.fsdecode(path), name=name, quote=True)

    @classmethod
    def _from_file(cls, path: str, *, name: str | None, quote: bool) -> Polar:
        """:meth:`from_file`; with ``quote=False`` no message quotes text of the file.

        Parameters
        ----------
        path : str
            The file.
        name : str or None
            Label of the polar, None for the file's own.
        quote : bool
            Whether messages may quote the file's header (they name lines and
            columns by number either way).

        Returns
        -------
        Polar
        """
        text = read_regular_file(path, what="a polar file", limit=MAX_FILE_BYTES).decode("utf-8-sig", "replace")
        lines = text.splitlines()
        for number, line in enumerate(lines, start=1):
            if len(line) > MAX_LINE_CHARS:
                raise ValueError(f"{path}: line {number} has {len(line)} characters; the lines of a polar "
                                 f"file may have at most {MAX_LINE_CHARS}")
        from .airfoil_tables import looks_like_c81, read_c81

        if path.lower().endswith(".c81") or looks_like_c81(text):
            return read_c81(path, name=name, text=text)
        xfoil = _parse_xfoil(lines, path, quote)
        if xfoil is not None:
            alpha, cl, cd, label = xfoil
            degrees = True
        else:
            alpha, cl, cd, degrees = _parse_columns(lines, path, quote)
            label = os.path.splitext(os.path.basename(path))[0]
        try:
            polar = cls(alpha_deg=alpha, cl=cl, cd=cd, name=label if name is None else name)
        except ValueError as exc:
            raise ValueError(f"{path}: {exc}") from None
        if degrees:
            polar._warn_if_radians(f"the alpha column of {path}")
        return polar

    def _warn_if_radians(self, what: str) -> None:
        alpha = self.alpha_deg
        assert alpha is not None
        span = float(np.max(np.abs(alpha)))
        full_turn = abs(alpha[0] + math.pi) < 1e-3 and abs(alpha[-1] - math.pi) < 1e-3
        if span < _RADIANS_SPAN_DEG or full_turn:
            warnings.warn(
                f"{what} spans only {alpha[0]:.4g} to {alpha[-1]:.4g}: it looks like radians, "
                "but angles of attack are read in degrees (convert with numpy.degrees)",
                PolarWarning, stacklevel=caller_stacklevel())

    # --------------------------------------------------------------- queries

    @property
    def is_linear(self) -> bool:
        """True for a linear lift curve, False for a table or tables over the flow."""
        return self.cl0 is not None

    @property
    def is_family(self) -> bool:
        """True for tables over Mach and/or Reynolds number (:meth:`from_tables`)."""
        return self.tables is not None

    @property
    def flow_dependent(self) -> bool:
        """True when the coefficients depend on the element's Mach or Reynolds number."""
        return self.tables is not None or self.compressibility != "none"

    def _plain(self) -> Polar:
        """A polar of the same kind that does not depend on the flow: a family's reference
        table (:meth:`linear_parameters`), a compressible linear polar without its correction."""
        if self.tables is not None:
            return self.tables[self._reference_index()]
        if self.compressibility != "none":
            return Polar(**{**self._fields(), "compressibility": "none"})
        return self

    def _reference_index(self) -> int:
        """Index of the table that stands for a family: lowest Mach number, highest Reynolds number."""
        n_re = 1 if self.reynolds is None else self.reynolds.shape[0]
        return n_re - 1

    @overload
    def cl_cd(self, alpha_deg: float, *, mach: float | None = None,
              reynolds: float | None = None) -> tuple[float, float]:
        """Lift and drag coefficients (-) at one angle of attack (deg)."""

    @overload
    def cl_cd(self, alpha_deg: npt.ArrayLike, *, mach: npt.ArrayLike | None = None,
              reynolds: npt.ArrayLike | None = None) -> tuple[Any, Any]:
        """Lift and drag coefficients (-) at an array of angles of attack (deg)."""

    def cl_cd(self, alpha_deg: npt.ArrayLike, *, mach: npt.ArrayLike | None = None,
              reynolds: npt.ArrayLike | None = None) -> tuple[Any, Any]:
        """Lift and drag coefficients at the given angles of attack.

        Parameters
        ----------
        alpha_deg : float or array_like
            Angle(s) of attack (deg), any shape.
        mach : float or array_like, optional
            Mach number(s) (-), broadcast against `alpha_deg`. Needed by a
            polar over Mach number; 0 for a compressible linear polar when not
            given; ignored by a polar that does not depend on it.
        reynolds : float or array_like, optional
            Reynolds number(s) (-), broadcast against `alpha_deg`. Needed by a
            polar over Reynolds number; ignored otherwise.

        Returns
        -------
        cl : float or numpy.ndarray
            Lift coefficient (-): a float for a scalar angle, otherwise an
            array of the shape of `alpha_deg`. NaN for a NaN angle.
        cd : float or numpy.ndarray
            Drag coefficient (-), likewise.

        Notes
        -----
        Evaluated by the compiled polar the models use, so the values are
        exactly those a blade element sees.
        """
        scalar = np.ndim(alpha_deg) == 0
        a = np.asarray(alpha_deg)
        if a.dtype.kind not in "biuf" or a.dtype.kind == "b":
            raise TypeError(f"Polar.cl_cd: alpha_deg must be real numbers, got {a.dtype}")
        a = a.astype(np.float64)
        if self.flow_dependent:
            for field, value, grid in (("mach", mach, self.mach), ("reynolds", reynolds, self.reynolds)):
                if value is None and grid is not None:
                    raise ValueError(f"Polar.cl_cd: this polar varies with the {field.replace('mach', 'Mach')} "
                                     f"number; give {field}=")
            m = _flow_values("mach", 0.0 if mach is None else mach, low=0.0)
            r = _flow_values("reynolds", 1.0 if reynolds is None else reynolds, low=None)
            try:
                a, m, r = np.broadcast_arrays(a, m, r)
            except ValueError:
                raise ValueError(f"Polar.cl_cd: mach {m.shape} and reynolds {r.shape} must broadcast against "
                                 f"alpha_deg {a.shape}") from None
            scalar = scalar and a.ndim == 0
            flat = np.ascontiguousarray(a.ravel() * _DEG)
            cl, cd = self.compiled().cl_cd_arr(flat, np.ascontiguousarray(m.ravel()), np.ascontiguousarray(r.ravel()))
        else:
            flat = np.ascontiguousarray(a.ravel() * _DEG)
            cl, cd = self.compiled().cl_cd_arr(flat)
        nan = np.isnan(flat)
        if nan.any():
            cl[nan] = np.nan
            cd[nan] = np.nan
        if scalar:
            return float(cl[0]), float(cd[0])
        return cl.reshape(a.shape), cd.reshape(a.shape)

    def compiled(self) -> Any:
        """The compiled polar the models take (built once, then cached).

        Returns
        -------
        aelith._aelith.LinearPolar, aelith._aelith.TabulatedPolar or aelith._native._SectionPolar
            Angles in radians; a ``_SectionPolar`` for a polar over the flow
            (tables over Mach or Reynolds number, a compressible linear polar).
            Treat it as read-only; it is shared.
        """
        cached: Any = self.__dict__.get("_compiled")
        if cached is None:
            if self.tables is not None:
                cached = _native._SectionPolar([t.compiled() for t in self.tables],
                                               None if self.mach is None else self.mach.tolist(),
                                               None if self.reynolds is None else self.reynolds.tolist())
            elif self.compressibility != "none":
                cached = _native._SectionPolar.linear(
                    _aelith.LinearPolar.from_properties(self.linear_parameters()), self.compressibility)
            elif self.alpha_deg is None:
                cached = _aelith.LinearPolar.from_properties(self.linear_parameters())
            else:
                assert self.cl is not None and self.cd is not None
                cached = _aelith.TabulatedPolar(np.ascontiguousarray(self.alpha_deg * _DEG),
                                                np.array(self.cl), np.array(self.cd))
            object.__setattr__(self, "_compiled", cached)
        return cached

    def linear_parameters(self) -> _aelith.LinearPolarParameters:
        """Linear parameters of the polar, as the compiled rotor definition carries them.

        The blade flapping and servo-flap dynamics take their lift-curve slope
        from these; the blade-element loads always come from the full polar.

        Returns
        -------
        aelith._aelith.LinearPolarParameters
            For a linear polar, its own parameters. For a table, fitted to its
            attached range within ±30 deg: the stall angle is that of the c_l
            peak at positive angle; c_l0 and the slope are a least-squares
            line through the middle half of the angles between the c_l trough
            at negative angle and the peak; CD0 is the smallest c_d. Where no
            positive slope can be fitted (a table with too few rows), the
            slope is that of thin-airfoil theory, 2π per radian. For tables
            over the flow, those of the table at the lowest Mach number and
            the highest Reynolds number; for a compressible linear polar, its
            incompressible parameters.
        """
        if self.tables is not None:
            return self._plain().linear_parameters()
        if self.alpha_deg is None:
            assert self.cl0 is not None and self.cl_alpha_per_rad is not None
            assert self.cd0 is not None and self.alpha_stall_deg is not None
            return _aelith.LinearPolarParameters(self.cl0, self.cl_alpha_per_rad, self.cd0,
                                                 self.alpha_stall_deg)
        assert self.cl is not None and self.cd is not None
        return _aelith.LinearPolarParameters(*_fit_linear(self.alpha_deg, self.cl, self.cd))

    # ---------------------------------------------------------- extrapolation

    def extrapolate(self, *, aspect_ratio: float | None = None, cd_max: float | None = None) -> Polar:
        """Extend the polar to ±180 deg with the Viterna–Corrigan post-stall model.

        From each end of the table (taken as the stall point, α_s, c_l,s,
        c_d,s) to ±90 deg::

            c_l = CD_max/2 sin 2α + A2 cos²α / sin α
            c_d = CD_max sin²α + B2 cos α
            A2 = (c_l,s - CD_max sin α_s cos α_s) sin α_s / cos²α_s
            B2 = (c_d,s - CD_max sin²α_s) / cos α_s

        mirrored for negative angles (fitted to the negative end of the table),
        and a flat plate from ±90 to ±180 deg (``c_l = CD_max/2 sin 2α``,
        ``c_d = CD_max sin²α``, not below the smallest c_d of the table). The
        result is continuous at the joins, with c_l = 0 and c_d = CD_max at
        ±90 deg and c_l = 0 at ±180 deg.

        Parameters
        ----------
        aspect_ratio : float, optional
            Blade aspect ratio (-), > 0: ``CD_max = 1.11 + 0.018 * min(AR, 50)``.
        cd_max : float, optional
            Drag coefficient at 90 deg (-), > 0, given directly. Give at most
            one of the two; with neither, AR = 50 (CD_max = 2.01, a flat plate
            in two-dimensional flow). CD_max is raised to the largest c_d of
            the table if that is larger.

        Returns
        -------
        Polar
            A new table from -180 to 180 deg that keeps every row of this one
            (a linear polar is first sampled every degree between its stall
            angles); rows are added every degree. A table that already spans
            ±180 deg is returned as it is.

        Raises
        ------
        ValueError
            If both parameters are given or one breaks its rule, or an end of
            the table lies between 90 and 180 deg in magnitude (no stall point
            to join there).

        Notes
        -----
        Viterna & Corrigan (1982), "Fixed pitch rotor performance of large
        horizontal axis wind turbines", NASA CP-2230. Take the table's ends
        beyond stall on both sides: the model joins where the table stops.
        Where the table has rows on one side of zero only, the missing end is
        the mirror image of the other (c_l negated, c_d kept).
        """
        if aspect_ratio is not None and cd_max is not None:
            raise ValueError("Polar.extrapolate takes aspect_ratio or cd_max, not both")
        if self.tables is not None:
            # Each table on its own, the flow grid kept.
            return Polar(**{**self._fields(), "tables": tuple(
                t.extrapolate(aspect_ratio=aspect_ratio, cd_max=cd_max) for t in self.tables)})
        if self.compressibility != "none":
            raise ValueError("Polar.extrapolate cannot keep the compressibility of a linear polar in a table; "
                             "extrapolate tables over Mach number (Polar.from_tables) instead")
        if cd_max is not None:
            cdm = as_float("Polar.extrapolate: cd_max", cd_max, gt=0.0)
        elif aspect_ratio is not None:
            cdm = _cd_max_from_aspect_ratio(as_float("Polar.extrapolate: aspect_ratio", aspect_ratio, gt=0.0))
        else:
            cdm = _cd_max_from_aspect_ratio(50.0)

        if self.alpha_deg is None:
            assert self.alpha_stall_deg is not None
            s = self.alpha_stall_deg
            a = np.unique(np.concatenate([np.arange(-math.floor(s), math.floor(s) + 1.0), [-s, s]]))
            cl0, slope, cd0 = self.cl0, self.cl_alpha_per_rad, self.cd0
            assert cl0 is not None and slope is not None and cd0 is not None
            alpha, cl, cd = a, cl0 + slope * a * _DEG, np.full_like(a, cd0)
        else:
            assert self.cl is not None and self.cd is not None
            alpha, cl, cd = self.alpha_deg, self.cl, self.cd
        lo_done, hi_done = alpha[0] <= -180.0, alpha[-1] >= 180.0
        if lo_done and hi_done and self.alpha_deg is not None:
            return self
        for end in ((alpha[0],) if not lo_done else ()) + ((alpha[-1],) if not hi_done else ()):
            if abs(end) >= 90.0:
                raise ValueError("Polar.extrapolate joins the post-stall model at the ends of the table, "
                                 f"which must lie within ±90 deg (or reach ±180 deg); an end is at {float(end)!r} deg")
        cdm = max(cdm, float(np.max(cd)))
        cd_floor = float(np.min(cd))

        # Stall points on each side (radians); mirror the other end where the
        # table does not reach past zero.
        hi = (alpha[-1], cl[-1], cd[-1]) if alpha[-1] > 0.0 else (-alpha[0], -cl[0], cd[0])
        lo = (alpha[0], cl[0], cd[0]) if alpha[0] < 0.0 else (-alpha[-1], -cl[-1], cd[-1])
        for point, done in ((hi, hi_done), (lo, lo_done)):
            if not done and abs(point[0]) >= 90.0:
                raise ValueError("Polar.extrapolate mirrors the other end of a table that lies on one side of "
                                 f"zero, which must then lie within ±90 deg; it is at {float(-point[0])!r} deg")
        extra_a: list[FloatArray] = []
        extra_cl: list[FloatArray] = []
        extra_cd: list[FloatArray] = []

        def add(a_deg: FloatArray, cl_: FloatArray, cd_: FloatArray) -> None:
            """Append extrapolated rows: angles (deg), lift and drag coefficients (-)."""
            extra_a.append(a_deg)
            extra_cl.append(cl_)
            extra_cd.append(cd_)

        step = _EXTRAPOLATION_STEP_DEG
        if not hi_done:
            start = float(hi[0])
            if alpha[-1] <= 0.0:  # mirrored stall point, not a row of the table
                add(np.array([start]), np.array([hi[1]]), np.array([hi[2]]))
            a1 = _grid_above(start, 90.0, step)
            add(a1, *_viterna(np.radians(a1), hi, cdm))
            a2 = _grid_above(90.0, 180.0, step)
            add(a2, *_flat_plate(np.radians(a2), cdm, cd_floor))
        if not lo_done:
            start = float(-lo[0])
            if alpha[0] >= 0.0:
                add(np.array([lo[0]]), np.array([lo[1]]), np.array([lo[2]]))
            a1 = _grid_above(start, 90.0, step)
            mirrored = (-lo[0], -lo[1], lo[2])
            vcl, vcd = _viterna(np.radians(a1), mirrored, cdm)
            add(-a1, -vcl, vcd)
            a2 = _grid_above(90.0, 180.0, step)
            add(-a2, *_flat_plate(np.radians(-a2), cdm, cd_floor))
        all_a = np.concatenate([alpha, *extra_a])
        order = np.argsort(all_a, kind="stable")
        return Polar(alpha_deg=all_a[order], cl=np.concatenate([cl, *extra_cl])[order],
                     cd=np.concatenate([cd, *extra_cd])[order], name=self.name)

    # -------------------------------------------------------- value semantics

    def _key(self) -> tuple[object, ...]:
        def arr(a: FloatArray | None) -> tuple[float, ...] | None:
            """A table column as a hashable tuple of floats (its units kept), or None."""
            return None if a is None else tuple(a.tolist())

        return (arr(self.alpha_deg), arr(self.cl), arr(self.cd), self.cl0, self.cl_alpha_per_rad,
                self.cd0, self.alpha_stall_deg, self.name,
                None if self.tables is None else tuple(t._key() for t in self.tables),
                arr(self.mach), arr(self.reynolds), self.compressibility)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Polar):
            return NotImplemented
        return self is other or self._key() == other._key()

    def __hash__(self) -> int:
        return hash(self._key())

    def __reduce__(self) -> tuple[Any, ...]:
        return (_rebuild_polar, (self._fields(),))

    def _fields(self) -> dict[str, Any]:
        if self.tables is not None:
            return {"tables": self.tables, "mach": None if self.mach is None else np.array(self.mach),
                    "reynolds": None if self.reynolds is None else np.array(self.reynolds), "name": self.name,
                    "moment": self.moment}
        if self.alpha_deg is None:
            fields: dict[str, Any] = {"cl0": self.cl0, "cl_alpha_per_rad": self.cl_alpha_per_rad, "cd0": self.cd0,
                                      "alpha_stall_deg": self.alpha_stall_deg, "name": self.name}
            if self.compressibility != "none":
                fields["compressibility"] = self.compressibility
            return fields
        assert self.cl is not None and self.cd is not None
        return {"alpha_deg": np.array(self.alpha_deg), "cl": np.array(self.cl), "cd": np.array(self.cd),
                "name": self.name}

    def __repr__(self) -> str:
        label = f", name={self.name!r}" if self.name else ""
        if self.tables is not None:
            over = [f"{n} {g[0]:g} to {g[-1]:g} ({g.shape[0]})" for n, g in (("Mach", self.mach),
                                                                            ("Re", self.reynolds)) if g is not None]
            return f"Polar({len(self.tables)} tables over {' and '.join(over)}{label})"
        if self.alpha_deg is None:
            comp = f", compressibility={self.compressibility!r}" if self.compressibility != "none" else ""
            return (f"Polar.linear(cl0={self.cl0!r}, cl_alpha_per_rad={self.cl_alpha_per_rad!r}, "
                    f"cd0={self.cd0!r}, alpha_stall_deg={self.alpha_stall_deg!r}{label}{comp})")
        return (f"Polar(table of {self.alpha_deg.shape[0]} rows, alpha_deg {self.alpha_deg[0]:g} "
                f"to {self.alpha_deg[-1]:g}{label})")


def _rebuild_polar(fields: dict[str, Any]) -> Polar:
    return Polar(**fields)


# ------------------------------------------------------------------ helpers


def _grid_above(start: float, stop: float, step: float) -> FloatArray:
    """Angles (deg) after `start` up to and including `stop`, on multiples of `step`."""
    first = math.floor(start / step) * step + step
    grid = np.arange(first, stop, step)
    grid = grid[grid > start + 1e-9]
    return np.append(grid, stop)


def _viterna(alpha_rad: FloatArray, stall: tuple[Any, Any, Any], cd_max: float) -> tuple[FloatArray, FloatArray]:
    """Viterna–Corrigan c_l, c_d at positive angles beyond a stall point (deg, c_l, c_d)."""
    a_s = math.radians(float(stall[0]))
    cl_s, cd_s = float(stall[1]), float(stall[2])
    sa, ca = math.sin(a_s), math.cos(a_s)
    a2 = (cl_s - cd_max * sa * ca) * sa / ca**2
    b2 = (cd_s - cd_max * sa * sa) / ca
    s, c = np.sin(alpha_rad), np.cos(alpha_rad)
    cl = 0.5 * cd_max * np.sin(2.0 * alpha_rad) + a2 * c * c / s
    cd = cd_max * s * s + b2 * c
    return cl, cd


def _flat_plate(alpha_rad: FloatArray, cd_max: float, cd_floor: float) -> tuple[FloatArray, FloatArray]:
    s = np.sin(alpha_rad)
    return 0.5 * cd_max * np.sin(2.0 * alpha_rad), np.maximum(cd_max * s * s, cd_floor)


def _fit_linear(alpha: FloatArray, cl: FloatArray, cd: FloatArray) -> tuple[float, float, float, float]:
    """(CL0, slope per rad, CD0, stall angle deg) of the attached range of a table."""
    window = np.abs(alpha) <= _ATTACHED_WINDOW_DEG
    pos = np.flatnonzero(window & (alpha > 0.0))
    neg = np.flatnonzero(window & (alpha <= 0.0))
    if pos.size:
        i_peak = int(pos[np.argmax(cl[pos])])
        stall = float(alpha[i_peak])
    else:
        i_peak = int(np.flatnonzero(window)[-1]) if window.any() else alpha.shape[0] - 1
        stall = min(max(float(np.max(np.abs(alpha))), 1.0), _ATTACHED_WINDOW_DEG)
    # ties (a flat stalled stretch) resolve to the angle nearest zero
    i_trough = int(neg[::-1][np.argmin(cl[neg[::-1]])]) if neg.size else 0
    lo, hi = float(alpha[i_trough]), float(alpha[i_peak])
    quarter = 0.25 * (hi - lo)
    middle = (alpha >= lo + quarter) & (alpha <= hi - quarter)
    if np.count_nonzero(middle) < 2:
        middle = (alpha >= lo) & (alpha <= hi)
    slope = cl0 = math.nan
    if np.count_nonzero(middle) >= 2:
        slope, cl0 = (float(v) for v in np.polyfit(alpha[middle] * _DEG, cl[middle], 1))
    if not (math.isfinite(slope) and slope > 0.0):
        slope = 2.0 * math.pi
        cl0 = float(np.interp(0.0, alpha, cl))
    if stall <= 0.0:
        stall = _ATTACHED_WINDOW_DEG
    return cl0, slope, float(np.min(cd)), stall


# ---------------------------------------------------------------- file readers

#: A number as polar files print them (no NaN, no infinity, no digit separators).
_NUMBER = re.compile(r"[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?")


def _is_number(token: str) -> bool:
    return _NUMBER.fullmatch(token) is not None


def _shown(text: str, quote: bool) -> str:
    """`text` quoted for a message (shortened), or nothing when the file's content must not be quoted."""
    if not quote:
        return ""
    text = text.strip()
    return " " + repr(text if len(text) <= 60 else text[:57] + "...")


def _parse_xfoil(lines: list[str], path: str, quote: bool) -> tuple[FloatArray, FloatArray, FloatArray, str] | None:
    """Rows of an XFOIL / XFLR5 polar, or None when `lines` are not one."""
    header = None
    for i, line in enumerate(lines[:-1]):
        tokens = line.lower().split()
        if len(tokens) >= 3 and tokens[0] == "alpha" and "cl" in tokens and "cd" in tokens:
            following = lines[i + 1].strip()
            if following and set(following) <= {"-", " ", "\t"}:
                header = i
                break
    if header is None:
        return None
    rows = [(number, fields) for number, line in enumerate(lines[header + 2:], start=header + 3)
            if (fields := line.split())]
    if not rows:
        raise ValueError(f"{path}: the XFOIL polar has no rows")
    width = len(rows[0][1])
    names = _underlined_names(lines[header], lines[header + 1])
    if len(names) != width:  # an underline that does not mark the columns: the names themselves
        split = _header_names(lines[header], width)
        if split is None:
            raise ValueError(f"{path}: the header (line {header + 1}){_shown(lines[header], quote)} names "
                             f"{len(names)} underlined columns, but line {rows[0][0]} has {width} values")
        names = split
    i_alpha, i_cl, i_cd, degrees = _pick_columns(names, path, header + 1, quote)
    if not degrees:
        raise ValueError(f"{path}: the XFOIL polar's alpha column must be in degrees")
    table = np.empty((len(rows), 3))
    for k, (number, fields) in enumerate(rows):
        if len(fields) != width or not all(_is_number(fields[j]) for j in (i_alpha, i_cl, i_cd)):
            raise ValueError(f"{path}: line {number} of the XFOIL polar is not a row of numbers "
                             f"({len(fields)} values under the {width} columns of the header)")
        table[k] = (float(fields[i_alpha]), float(fields[i_cl]), float(fields[i_cd]))
    table = table[np.argsort(table[:, 0], kind="stable")]
    keep = np.ones(table.shape[0], dtype=bool)
    for k in range(1, table.shape[0]):
        if table[k, 0] == table[k - 1, 0]:
            if not np.allclose(table[k], table[k - 1], rtol=1e-3, atol=1e-4):
                raise ValueError(f"{path}: the XFOIL polar has two different rows at "
                                 f"alpha = {float(table[k, 0])!r} deg")
            keep[k] = False
    table = table[keep]

    preamble = "\n".join(lines[:header])
    label = ""
    match = re.search(r"Calculated polar for:[ \t]*(.*)", preamble)
    if match:
        label = match.group(1).strip()
    re_match = re.search(r"Re[ \t]*=[ \t]*(\d+(?:\.\d*)?)[ \t]*e[ \t]*([-+]?\d+)", preamble)
    if re_match:
        reynolds = f"Re {re_match.group(1)}e{int(re_match.group(2))}"
        label = f"{label}, {reynolds}" if label else reynolds
    return table[:, 0].copy(), table[:, 1].copy(), table[:, 2].copy(), label


def _underlined_names(header: str, underline: str) -> list[str]:
    """Column names of an XFOIL header: the words over each run of dashes of the underline.

    A word goes to the run under its middle, or to the nearest run; the words
    of one run are joined with a space (XFLR5's ``Top Xtr``).
    """
    head, under = header.expandtabs(), underline.expandtabs()
    spans = [(m.start(), m.end()) for m in re.finditer(r"-+", under)]
    starts = [s for s, _ in spans]
    words: list[list[str]] = [[] for _ in spans]
    for m in re.finditer(r"\S+", head):
        middle = (m.start() + m.end() - 1) // 2
        k = bisect.bisect_right(starts, middle) - 1

        def gap(j: int) -> int:
            """Characters between the word's middle and a column's run of dashes.

            Parameters
            ----------
            j : int
                The run's index.

            Returns
            -------
            int
                The distance in characters (0 inside the run).
            """
            lo, hi = spans[j]
            return 0 if lo <= middle < hi else (lo - middle if middle < lo else middle - hi + 1)

        best = min((j for j in (k, k + 1) if 0 <= j < len(spans)), key=gap)
        words[best].append(m.group())
    return [" ".join(w) for w in words]


def _header_names(header: str, width: int) -> list[str] | None:
    """The `width` column names of a white-space header row, or None when they cannot be told apart.

    Two readings are tried: words with a unit in brackets joined to the name
    before it (``Alpha (deg)``), and names separated by two or more spaces or
    a tab (``Top Xtr  Bot Xtr``). A reading counts only when it gives
    `width` names; two readings that give different names are ambiguous.
    """
    grouped: list[str] = []
    depth = 0
    for token in header.split():
        if grouped and (depth > 0 or token[0] in "([{"):
            grouped[-1] += " " + token
        else:
            grouped.append(token)
        depth = max(0, depth + sum(token.count(c) for c in "([{") - sum(token.count(c) for c in ")]}"))
    wide = [t for t in re.split(r"\s{2,}|\t", header.strip()) if t]
    readings = [r for r in (grouped, wide) if len(r) == width]
    if not readings:
        return None
    if len(readings) == 2 and [_normalise(n) for n in readings[0]] != [_normalise(n) for n in readings[1]]:
        return None
    return readings[0]


_ALPHA_DEG_NAMES = {"alpha", "alphadeg", "aoa", "aoadeg", "angleofattack", "angleofattackdeg"}
_ALPHA_RAD_NAMES = {"alpharad", "aoarad", "angleofattackrad"}


def _normalise(column: object) -> str:
    return re.sub(r"[^a-z0-9]", "", str(column).lower())


def _pick_columns(names: list[str], path: str, line: int, quote: bool) -> tuple[int, int, int, bool]:
    """Indices of the alpha, cl and cd columns among a header's names, and whether alpha is in degrees.

    Parameters
    ----------
    names : list of str
        The column names, one per column.
    path : str
        The file, for the messages.
    line : int
        The header's line number (1-based), for the messages.
    quote : bool
        Whether messages may quote the names.

    Returns
    -------
    tuple
        (alpha, cl, cd) column indices (0-based) and True for an alpha column in degrees.

    Raises
    ------
    ValueError
        If a column is missing or named twice.
    """
    normal = [_normalise(n) for n in names]

    def pick(label: str, candidates: set[str]) -> int | None:
        """The one column whose normalised name is in `candidates`.

        Parameters
        ----------
        label : str
            What the column holds, for the message when several match.
        candidates : set of str
            Normalised names that mean it.

        Returns
        -------
        int or None
            The column's index, None when none matches.
        """
        found = [k for k, n in enumerate(normal) if n in candidates]
        if len(found) > 1:
            listed = ", ".join(repr(names[k]) if quote else str(k + 1) for k in found)
            raise ValueError(f"{path}: more than one {label} column in the header (line {line}): "
                             f"{'' if quote else 'columns '}{listed}")
        return found[0] if found else None

    degrees = True
    alpha = pick("alpha", _ALPHA_DEG_NAMES)
    if alpha is None:
        alpha = pick("alpha", _ALPHA_RAD_NAMES)
        degrees = alpha is None
    cl, cd = pick("cl", {"cl"}), pick("cd", {"cd"})
    missing = [n for n, c in (("alpha", alpha), ("cl", cl), ("cd", cd)) if c is None]
    if missing:
        columns = (f"columns: {', '.join(names)}" if quote else f"the header names {len(names)} columns")
        raise ValueError(f"{path}: no column named {', '.join(missing)} (line {line}; {columns}); "
                         "name them alpha, cl, cd")
    assert alpha is not None and cl is not None and cd is not None
    return alpha, cl, cd, degrees


def _parse_columns(lines: list[str], path: str, quote: bool) -> tuple[FloatArray, FloatArray, FloatArray, bool]:
    """(alpha_deg, cl, cd, alpha_given_in_degrees) of a table separated by commas or white space."""
    rows = [(number, content) for number, line in enumerate(lines, start=1)
            if (content := line.split("#", 1)[0].strip())]
    if not rows:
        raise ValueError(f"{path}: no polar table found (the file is empty)")
    comma = "," in rows[0][1]

    def fields_of(content: str) -> list[str]:
        """The values of one line.

        Parameters
        ----------
        content : str
            The line, without its comment (a comma-separated line may quote its values).

        Returns
        -------
        list of str
            The values, trailing empty ones dropped.
        """
        if not comma:
            return content.split()
        out = [f.strip() for f in next(csv.reader([content], skipinitialspace=True), [])]
        while out and not out[-1]:
            out.pop()
        return out

    header_line, header = rows[0]
    header_fields = fields_of(header)
    has_header = not all(_is_number(t) for t in header_fields if t)
    data = [(number, fields_of(content)) for number, content in (rows[1:] if has_header else rows)]
    if not data:
        raise ValueError(f"{path}: the polar table has no rows of numbers")
    first_line, width = data[0][0], len(data[0][1])
    for number, fields in data:
        if len(fields) != width:
            raise ValueError(f"{path}: line {number} has {len(fields)} values, line {first_line} has {width}; "
                             "every row of a polar table has the same columns")
    if has_header:
        names = header_fields if comma else _header_names(header, width)
        if names is None or len(names) != width:
            count = len(header_fields) if names is None else len(names)
            raise ValueError(
                f"{path}: the header (line {header_line}){_shown(header, quote)} names {count} columns, but the "
                f"rows have {width} values; give each column one name (alpha_deg, cl, cd, ...) "
                "and separate names of several words by commas, or by two spaces in a white-space table")
        i_alpha, i_cl, i_cd, degrees = _pick_columns(names, path, header_line, quote)
    else:
        if width < 3:
            raise ValueError(f"{path}: a polar table needs three columns (alpha_deg, cl, cd), got {width}")
        i_alpha, i_cl, i_cd, degrees = 0, 1, 2, True
    out: list[FloatArray] = []
    for label, j in (("alpha", i_alpha), ("cl", i_cl), ("cd", i_cd)):
        column = [fields[j] for _, fields in data]
        for row, token in enumerate(column):
            if not _is_number(token):
                raise ValueError(f"{path}: column {label} has a value that is not a number in data row {row + 1} "
                                 f"(line {data[row][0]})")
        out.append(np.array(column, dtype=np.float64))
    alpha = out[0] if degrees else np.degrees(out[0])
    return readonly(alpha), out[1], out[2], degrees
