"""Trim: the controls that bring a rotor's thrust and hub moments to targets, with the inflow settled.

``model.trim(op, thrust_N=..., hub_moments_Nm=(0.0, 0.0), control="collective")``
on :class:`~aelith.QuasiStaticBEM`, :class:`~aelith.PittPeters` and
:class:`~aelith.Oye` returns a :class:`TrimSolution`. The solver is a damped
Newton iteration on the controls (collective or rotor speed, and the two
swashplate tilts) with a finite-difference Jacobian of the *settled* loads,
Broyden updates between fresh Jacobians, a backtracking line search and
bounds on every control. Every evaluation settles the inflow (``settle``),
starting from the state of the last accepted point.
"""

from __future__ import annotations

import dataclasses
import math
import warnings
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

from ._checks import as_float, as_int, caller_stacklevel
from .errors import UnreachableTrimError
from .operating import OperatingPoint
from .performance import Performance
from .warnings import ConvergenceWarning

if TYPE_CHECKING:
    from .models import _BladeElementModel

__all__ = ["TrimSolution"]

_RPM = 60.0 / (2.0 * math.pi)
#: Thrust scale floor, as a thrust coefficient: C_T = 0.001.
_CT_FLOOR = 1e-3
#: Largest change of a control in one Newton step: collective and tilts (deg), rotor speed (fraction).
_MAX_ANGLE_STEP_DEG = 4.0
_MAX_SPEED_STEP = 0.25
#: Finite-difference steps: angles (deg), rotor speed (fraction). Large enough that the
#: roughness of the quasi-static loads in forward flight (about 1e-3 of the thrust from one
#: 0.01 deg to the next on a tabulated polar) does not swamp the slopes.
_PROBE_DEG = 0.2
_PROBE_SPEED = 5e-3
_LINE_SEARCH = (1.0, 0.5, 0.25, 0.125, 0.0625)


@dataclasses.dataclass(frozen=True)
class TrimSolution:
    """A trimmed operating point with its settled performance.

    Attributes
    ----------
    op : OperatingPoint
        The trimmed point: the given one with the solved controls.
    collective_deg : float
        Collective pitch (deg) at the trimmed point.
    tilt_lon_deg, tilt_lat_deg : float
        Longitudinal and lateral swashplate tilts (deg) at the trimmed point.
    rpm : float
        Rotor speed (rev/min) at the trimmed point.
    performance : Performance
        Loads and coefficients at the trimmed point, with the inflow settled.
    control : str
        ``"collective"`` or ``"rpm"``: what was solved for the thrust
        (``"none"`` when only the hub moments were trimmed).
    iterations : int
        Newton iterations taken.
    evaluations : int
        Settled evaluations of the model, the finite differences included.
    converged : bool
        Whether every residual is within its tolerance.
    thrust_tolerance_N : float
        Tolerance on the thrust (N): the relative tolerance times the
        thrust scale.
    moment_tolerance_Nm : float
        Tolerance on each hub moment (N·m): the thrust tolerance times the
        tip radius.
    """

    op: OperatingPoint
    collective_deg: float
    tilt_lon_deg: float
    tilt_lat_deg: float
    rpm: float
    performance: Performance
    control: str
    iterations: int
    evaluations: int
    converged: bool
    thrust_tolerance_N: float
    moment_tolerance_Nm: float

    def to_dict(self) -> dict[str, Any]:
        """The controls, the trim record and every :class:`Performance` field, as a new dict of scalars.

        Returns
        -------
        dict
            ``collective_deg``, ``tilt_lon_deg``, ``tilt_lat_deg``, ``rpm``,
            then the fields of :attr:`performance`, then ``control``,
            ``iterations``, ``evaluations`` and ``converged``.
        """
        out: dict[str, Any] = {"collective_deg": self.collective_deg, "tilt_lon_deg": self.tilt_lon_deg,
                               "tilt_lat_deg": self.tilt_lat_deg, "rpm": self.rpm}
        out.update(self.performance.to_dict())
        out.update(control=self.control, iterations=self.iterations, evaluations=self.evaluations,
                   converged=self.converged)
        return out


@dataclasses.dataclass(frozen=True)
class _Settings:
    thrust_N: float | None
    moments_Nm: tuple[float, float] | None
    control: str
    rtol: float
    max_iterations: int
    collective_bounds_deg: tuple[float, float]
    tilt_limit_deg: float
    rpm_bounds: tuple[float, float] | None


def _pair(field: str, value: object) -> tuple[float, float]:
    if isinstance(value, (str, bytes)) or not isinstance(value, (Sequence, np.ndarray)):
        raise TypeError(f"{field} must be a pair of numbers, got {type(value).__name__}")
    if len(value) != 2:
        raise ValueError(f"{field} must be a pair of numbers, got {len(value)} values")
    return as_float(f"{field}[0]", value[0]), as_float(f"{field}[1]", value[1])


def check_settings(where: str, *, thrust_N: float | None, hub_moments_Nm: object, control: str, rtol: float,
                   max_iterations: int, collective_bounds_deg: object, tilt_limit_deg: float,
                   rpm_bounds: object) -> _Settings:
    """Check the keyword settings of a trim; errors name the field and the rule."""
    thrust = None if thrust_N is None else as_float(f"{where}: thrust_N", thrust_N)
    moments = None if hub_moments_Nm is None else _pair(f"{where}: hub_moments_Nm", hub_moments_Nm)
    if not isinstance(control, str) or control not in ("collective", "rpm"):
        raise ValueError(f"{where}: control must be 'collective' or 'rpm', got {control!r}")
    if thrust is None and moments is None:
        raise ValueError(f"{where}: nothing to trim: give thrust_N, hub_moments_Nm or both")
    if thrust is None and control == "rpm":
        raise ValueError(f"{where}: control='rpm' trims the thrust: give thrust_N")
    tol = as_float(f"{where}: rtol", rtol, gt=0.0, le=0.1)
    iterations = as_int(f"{where}: max_iterations", max_iterations, ge=1, le=10_000)
    lo, hi = _pair(f"{where}: collective_bounds_deg", collective_bounds_deg)
    if not -90.0 <= lo < hi <= 90.0:
        raise ValueError(f"{where}: collective_bounds_deg must be (low, high) with -90 <= low < high <= 90, "
                         f"got ({lo:g}, {hi:g})")
    tilt = as_float(f"{where}: tilt_limit_deg", tilt_limit_deg, gt=0.0, le=45.0)
    speeds: tuple[float, float] | None = None
    if rpm_bounds is not None:
        speeds = _pair(f"{where}: rpm_bounds", rpm_bounds)
        if not 0.0 < speeds[0] < speeds[1]:
            raise ValueError(f"{where}: rpm_bounds must be (low, high) with 0 < low < high, "
                             f"got ({speeds[0]:g}, {speeds[1]:g})")
    return _Settings(thrust, moments, control, tol, iterations, (lo, hi), tilt, speeds)


class _Problem:
    """The square system: residuals (scaled, dimensionless) against the active controls."""

    def __init__(self, model: _BladeElementModel[Any], op: OperatingPoint, s: _Settings, where: str) -> None:
        self.model, self.op, self.s, self.where = model, op, s, where
        names: list[str] = []
        lower: list[float] = []
        upper: list[float] = []
        bounds: list[str] = []
        start: list[float] = []
        probe: list[float] = []
        max_step: list[float] = []
        if s.thrust_N is not None:
            if s.control == "collective":
                names.append("collective_deg")
                lower.append(s.collective_bounds_deg[0])
                upper.append(s.collective_bounds_deg[1])
                bounds.append("collective_bounds_deg")
                start.append(op.collective_deg)
                probe.append(_PROBE_DEG)
                max_step.append(_MAX_ANGLE_STEP_DEG)
            else:
                rpm = op.rpm
                lo, hi = s.rpm_bounds if s.rpm_bounds is not None else (0.25 * rpm, 4.0 * rpm)
                names.append("rpm")
                lower.append(lo)
                upper.append(hi)
                bounds.append("rpm_bounds")
                start.append(rpm)
                probe.append(_PROBE_SPEED * rpm)
                max_step.append(_MAX_SPEED_STEP * rpm)
        if s.moments_Nm is not None:
            for name, value in (("tilt_lon_deg", op.tilt_lon_deg), ("tilt_lat_deg", op.tilt_lat_deg)):
                names.append(name)
                lower.append(-s.tilt_limit_deg)
                upper.append(s.tilt_limit_deg)
                bounds.append("tilt_limit_deg")
                start.append(value)
                probe.append(_PROBE_DEG)
                max_step.append(_MAX_ANGLE_STEP_DEG)
        self.names = names
        self.bounds = bounds
        self.lower = np.array(lower)
        self.upper = np.array(upper)
        self.x0 = np.clip(np.array(start), self.lower, self.upper)
        self.probe = np.array(probe)
        self.max_step = np.array(max_step)
        self.evaluations = 0
        self.unsettled: list[str] = []
        self.radius = model.rotor.radius_m
        self.scale = math.nan    # thrust scale (N), set by the first evaluation

    def op_at(self, x: npt.NDArray[np.float64]) -> OperatingPoint:
        change: dict[str, float] = {}
        for name, value in zip(self.names, x.tolist()):
            if name == "rpm":
                change["omega_rad_s"] = value / _RPM
            else:
                change[name] = value
        return dataclasses.replace(self.op, **change)

    def evaluate(self, x: npt.NDArray[np.float64], state: Any) -> tuple[npt.NDArray[np.float64], Performance, Any]:
        op = self.op_at(x)
        # The settling's own ConvergenceWarning is kept for the trimmed point only.
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", ConvergenceWarning)
            perf, state = self.model._settled_performance(op, state)
        self.unsettled = [str(w.message) for w in caught if issubclass(w.category, ConvergenceWarning)]
        for w in caught:
            if not issubclass(w.category, ConvergenceWarning):
                warnings.warn_explicit(w.message, w.category, w.filename, w.lineno)
        self.evaluations += 1
        if math.isnan(self.scale):
            floor = _CT_FLOOR * op.rho_kg_m3 * math.pi * self.radius**2 * (op.omega_rad_s * self.radius) ** 2
            target = abs(self.s.thrust_N) if self.s.thrust_N is not None else 0.0
            self.scale = target if target >= floor else max(floor, abs(perf.thrust_N))
        r: list[float] = []
        if self.s.thrust_N is not None:
            r.append((perf.thrust_N - self.s.thrust_N) / self.scale)
        if self.s.moments_Nm is not None:
            moment_scale = self.scale * self.radius
            r.append((perf.Mx_Nm - self.s.moments_Nm[0]) / moment_scale)
            r.append((perf.My_Nm - self.s.moments_Nm[1]) / moment_scale)
        return np.array(r), perf, state

    def jacobian(self, x: npt.NDArray[np.float64], r: npt.NDArray[np.float64], state: Any) -> npt.NDArray[np.float64]:
        J = np.empty((r.size, x.size))
        for i in range(x.size):
            h = self.probe[i] if x[i] + self.probe[i] <= self.upper[i] else -self.probe[i]
            xp = x.copy()
            xp[i] += h
            rp, _, _ = self.evaluate(xp, state)
            J[:, i] = (rp - r) / h
        return J

    def solution(self, x: npt.NDArray[np.float64], perf: Performance, iterations: int,
                 converged: bool) -> TrimSolution:
        op = self.op_at(x)
        control = self.s.control if self.s.thrust_N is not None else "none"
        tol = self.s.rtol * self.scale
        return TrimSolution(op=op, collective_deg=op.collective_deg, tilt_lon_deg=op.tilt_lon_deg,
                            tilt_lat_deg=op.tilt_lat_deg, rpm=op.rpm, performance=perf, control=control,
                            iterations=iterations, evaluations=self.evaluations, converged=converged,
                            thrust_tolerance_N=tol, moment_tolerance_Nm=tol * self.radius)

    def describe_targets(self) -> str:
        parts = []
        if self.s.thrust_N is not None:
            parts.append(f"thrust_N = {self.s.thrust_N:.6g} N")
        if self.s.moments_Nm is not None:
            parts.append(f"hub_moments_Nm = ({self.s.moments_Nm[0]:.6g}, {self.s.moments_Nm[1]:.6g}) N·m")
        return " and ".join(parts)


def _newton_step(J: npt.NDArray[np.float64], r: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    d: npt.NDArray[np.float64]
    try:
        d = np.linalg.solve(J, -r)
    except np.linalg.LinAlgError:
        d = np.linalg.lstsq(J, -r, rcond=None)[0]
    if not np.all(np.isfinite(d)):
        d = np.linalg.lstsq(np.nan_to_num(J), -r, rcond=None)[0]
    return d


def solve(model: _BladeElementModel[Any], op: OperatingPoint, s: _Settings,
          where: str) -> tuple[TrimSolution, Any, list[str]]:
    """Trim without warning: the solution, the settled inflow state at it and the texts of
    the ConvergenceWarnings to issue (a settling at the trimmed point or the trim itself).

    Raises
    ------
    UnreachableTrimError
        If a control stays at a bound while the target lies beyond it.
    """
    if not op.omega_rad_s > 1.0:
        raise ValueError(f"{where}: OperatingPoint.omega_rad_s must be > 1 rad/s to trim, got {op.omega_rad_s!r}")
    p = _Problem(model, op, s, where)
    x = p.x0
    r, perf, state = p.evaluate(x, None)
    J: npt.NDArray[np.float64] | None = None
    fresh = False
    pinned = 0
    iterations = 0
    stalled = False
    unsettled = p.unsettled
    converged = bool(np.max(np.abs(r)) <= s.rtol)
    while not converged and iterations < s.max_iterations:
        iterations += 1
        if J is None:
            J = p.jacobian(x, r, state)
            fresh = True
        d = _newton_step(J, r)
        # A control at a bound that the full step would push further out.
        outward = ((x <= p.lower) & (d < 0.0)) | ((x >= p.upper) & (d > 0.0))
        if np.any(outward):
            if not fresh:
                J = None
                continue
            pinned += 1
            if pinned >= 2:
                i = int(np.flatnonzero(outward)[0])
                _raise_unreachable(p, x, perf, iterations, i, d)
        else:
            pinned = 0
        big = np.abs(d) / p.max_step
        if np.max(big) > 1.0:
            d = d / float(np.max(big))
        norm = float(np.dot(r, r))
        accepted = None
        for alpha in _LINE_SEARCH:
            xn = np.clip(x + alpha * d, p.lower, p.upper)
            if np.array_equal(xn, x):
                break
            rn, pn, sn = p.evaluate(xn, state)
            if float(np.dot(rn, rn)) < (1.0 - 1e-4 * alpha) * norm:
                accepted = (xn, rn, pn, sn)
                unsettled = p.unsettled
                break
        if accepted is None:
            if fresh:
                stalled = True
                break            # no progress along a fresh Newton direction
            J = None
            continue
        xn, rn, perf, state = accepted
        step = xn - x
        if np.max(np.abs(step) / p.probe) >= 1.0:
            # Broyden's update; shorter steps keep the Jacobian (a chord step), since
            # their secant would carry the roughness of the loads rather than their slope.
            J = J + np.outer(rn - r - J @ step, step) / float(np.dot(step, step))
            fresh = False
        x, r = xn, rn
        converged = bool(np.max(np.abs(r)) <= s.rtol)
    if not converged:
        if J is not None:
            # Stopped at a bound with the target beyond it?
            d = _newton_step(J, r)
            outward = ((x <= p.lower) & (d < 0.0)) | ((x >= p.upper) & (d > 0.0))
            if np.any(outward):
                if not fresh:
                    J = p.jacobian(x, r, state)
                    d = _newton_step(J, r)
                    outward = ((x <= p.lower) & (d < 0.0)) | ((x >= p.upper) & (d > 0.0))
                if np.any(outward):
                    _raise_unreachable(p, x, perf, iterations, int(np.flatnonzero(outward)[0]), d)
        if J is not None and stalled and s.thrust_N is not None and abs(float(r[0])) > s.rtol:
            # The thrust hardly follows its control any more (at the peak of the thrust): the
            # change still needed exceeds what the largest step of the control would give.
            need, slope = -float(r[0]), float(J[0, 0])
            if abs(need) > abs(slope) * float(p.max_step[0]):
                _raise_stall(p, x, perf, iterations)
    solution = p.solution(x, perf, iterations, converged)
    notes = [f"{where}: at the trimmed point, {message}" for message in unsettled]
    if not converged:
        residuals = []
        if s.thrust_N is not None:
            residuals.append(f"thrust {perf.thrust_N - s.thrust_N:+.3g} N (tolerance "
                             f"{solution.thrust_tolerance_N:.3g} N)")
        if s.moments_Nm is not None:
            residuals.append(f"hub moments {perf.Mx_Nm - s.moments_Nm[0]:+.3g}, {perf.My_Nm - s.moments_Nm[1]:+.3g} "
                             f"N·m (tolerance {solution.moment_tolerance_Nm:.3g} N·m)")
        reason = ("no step along a fresh Newton direction reduces the residuals (the loads may be rough at this "
                  "level: raise rtol)" if stalled else f"max_iterations = {s.max_iterations} reached")
        notes.append(f"{where}: not trimmed, {reason}: {'; '.join(residuals)}")
    return solution, state, notes


def _raise_stall(p: _Problem, x: npt.NDArray[np.float64], perf: Performance, iterations: int) -> None:
    name = p.names[0]
    unit = "rpm" if name == "rpm" else "deg"
    closest = p.solution(x, perf, iterations, False)
    lo, hi = float(p.lower[0]), float(p.upper[0])
    raise UnreachableTrimError(
        f"{p.where}: {p.describe_targets()} is out of reach: the thrust stops changing towards the target at "
        f"{perf.thrust_N:.6g} N ({name} = {float(x[0]):.6g} {unit}), short of the bounds of {p.bounds[0]} "
        f"({lo:g}, {hi:g} {unit}): the blades stall", bound="stall", closest=closest)


def _raise_unreachable(p: _Problem, x: npt.NDArray[np.float64], perf: Performance, iterations: int, i: int,
                       d: npt.NDArray[np.float64]) -> None:
    name = p.names[i]
    side = "lower" if d[i] < 0.0 else "upper"
    value = float(p.lower[i] if d[i] < 0.0 else p.upper[i])
    unit = "rpm" if name == "rpm" else "deg"
    closest = p.solution(x, perf, iterations, False)
    loads = (f"thrust {perf.thrust_N:.6g} N, hub moments ({perf.Mx_Nm:.4g}, {perf.My_Nm:.4g}) N·m")
    raise UnreachableTrimError(
        f"{p.where}: {p.describe_targets()} is out of reach: {name} stopped at the {side} bound of "
        f"{p.bounds[i]} ({value:g} {unit}) with {loads} there; widen {p.bounds[i]} or change the target",
        bound=p.bounds[i], closest=closest)


def trim(model: _BladeElementModel[Any], op: OperatingPoint, s: _Settings, where: str) -> TrimSolution:
    """Trim and warn (convergence, model validity) at the caller's line."""
    from . import validity

    solution, state, notes = solve(model, op, s, where)
    for note in notes:
        warnings.warn(note, ConvergenceWarning, stacklevel=caller_stacklevel())
    validity.warn_outside(model, solution.op, solution.performance, state, where)
    return solution
