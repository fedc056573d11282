"""Trim: the controls that bring a rotor's thrust and hub moments to targets, with the inflow settled.

``model.trim(op, thrust_N=..., hub_moments_Nm=(0.0, 0.0), control="collective")``
on ``QuasiStaticBEM``, ``PittPeters`` and ``Oye`` returns a
:class:`~aelith.TrimSolution`. The solver brings the thrust near its target
with its control alone, then iterates on all the controls (collective or
rotor speed, and the two swashplate tilts) in a Levenberg-Marquardt trust
region, with a finite-difference Jacobian of the *settled* loads, Broyden
updates between fresh Jacobians and bounds on every control. Every
evaluation settles the inflow (``settle``), starting from the state of the
last accepted point.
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
from .limits import MAX_OMEGA_RAD_S, MAX_RPM
from .operating import OperatingPoint
from .performance import Performance
from .warnings import ConvergenceWarning

if TYPE_CHECKING:
    from .models import _BladeElementModel

__all__ = ["TrimSolution"]

_RPM = 60.0 / (2.0 * math.pi)
#: Thrust scale floor, as a thrust coefficient: C_T = 0.001.
_CT_FLOOR = 1e-3
#: Largest change of a control in one step: collective and tilts (deg), rotor speed (fraction).
_MAX_ANGLE_STEP_DEG = 4.0
_MAX_SPEED_STEP = 0.25
#: Finite-difference steps: angles (deg), rotor speed (fraction). Large enough that the
#: roughness of the quasi-static loads in forward flight (about 1e-3 of the thrust from one
#: 0.01 deg to the next on a tabulated polar) does not swamp the slopes.
_PROBE_DEG = 0.2
_PROBE_SPEED = 5e-3
#: Evaluations in a row whose inflow does not settle after which a trim stops: loads that do not
#: settle cannot be trimmed, and every such settle costs its whole cap of updates.
_MAX_UNSETTLED_IN_A_ROW = 4


class _Unsettled(Exception):
    """Raised inside a trim when too many evaluations in a row did not settle (never leaves the module)."""


@dataclasses.dataclass(frozen=True)
class TrimSolution:
    """A trimmed operating point with its settled performance.

    Parameters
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
        Iterations of the solver (the start on the thrust alone included).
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
        """The controls, the trim record and every ``Performance`` field, as a new dict of scalars.

        Returns
        -------
        dict
            ``collective_deg``, ``tilt_lon_deg``, ``tilt_lat_deg``, ``rpm``,
            then the fields of ``performance``, then ``control``,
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
        if not 0.0 < speeds[0] < speeds[1] <= MAX_RPM:
            raise ValueError(f"{where}: rpm_bounds must be (low, high) with 0 < low < high, and high at most "
                             f"{MAX_RPM:.0f} (1e5 rad/s), got ({speeds[0]:g}, {speeds[1]:g})")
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
                lo, hi = s.rpm_bounds if s.rpm_bounds is not None else (0.25 * rpm, min(4.0 * rpm, MAX_RPM))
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
        self.unsettled_in_a_row = 0
        self.radius = model.rotor.radius_m
        self.scale = math.nan    # thrust scale (N), set by the first evaluation

    def op_at(self, x: npt.NDArray[np.float64]) -> OperatingPoint:
        """The operating point with the active controls set to `x`.

        Parameters
        ----------
        x : numpy.ndarray
            Active controls in the order of ``names``: angles (deg), speed (rpm).

        Returns
        -------
        OperatingPoint
            The trim's operating point with those controls.
        """
        change: dict[str, Any] = {}
        for name, value in zip(self.names, x.tolist()):
            if name == "rpm":
                change["omega_rad_s"] = min(value / _RPM, MAX_OMEGA_RAD_S)
            else:
                change[name] = value
        return dataclasses.replace(self.op, **change)

    def evaluate(self, x: npt.NDArray[np.float64], state: Any) -> tuple[npt.NDArray[np.float64], Performance, Any]:
        """Settles the model at the controls `x` and measures the residuals.

        Parameters
        ----------
        x : numpy.ndarray
            Active controls: angles (deg), speed (rpm).
        state : object
            Inflow state to settle from (the model's kind), or None.

        Returns
        -------
        residuals : numpy.ndarray
            Thrust error over the thrust scale and hub-moment errors over the
            scale times R (-).
        performance : Performance
            The settled performance at `x`.
        state : object
            The settled inflow state.
        """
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
        self.unsettled_in_a_row = self.unsettled_in_a_row + 1 if self.unsettled else 0
        if self.unsettled_in_a_row >= _MAX_UNSETTLED_IN_A_ROW:
            raise _Unsettled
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

    def outward(self, x: npt.NDArray[np.float64], d: npt.NDArray[np.float64]) -> npt.NDArray[np.bool_]:
        """Controls at a bound (within a thousandth of their probe) that `d` pushes further out."""
        near = 1e-3 * self.probe
        out: npt.NDArray[np.bool_] = ((x <= self.lower + near) & (d < 0.0)) | ((x >= self.upper - near) & (d > 0.0))
        return out

    def jacobian(self, x: npt.NDArray[np.float64], r: npt.NDArray[np.float64], state: Any) -> npt.NDArray[np.float64]:
        """Forward differences of the residuals, one probe per control (inward at an upper bound).

        Parameters
        ----------
        x : numpy.ndarray
            Active controls: angles (deg), speed (rpm).
        r : numpy.ndarray
            Residuals at `x` (-).
        state : object
            Settled inflow state at `x`.

        Returns
        -------
        numpy.ndarray
            d residual / d control, per degree or per rpm (rows residuals,
            columns controls).
        """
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
        """The trim's result at the controls `x`.

        Parameters
        ----------
        x : numpy.ndarray
            Active controls: angles (deg), speed (rpm).
        perf : Performance
            Settled performance at `x`.
        iterations : int
            Solver iterations taken.
        converged : bool
            Whether the residuals met the tolerance.

        Returns
        -------
        TrimSolution
            With the tolerances in N and N m that the relative tolerance meant.
        """
        op = self.op_at(x)
        control = self.s.control if self.s.thrust_N is not None else "none"
        tol = self.s.rtol * self.scale
        return TrimSolution(op=op, collective_deg=op.collective_deg, tilt_lon_deg=op.tilt_lon_deg,
                            tilt_lat_deg=op.tilt_lat_deg, rpm=op.rpm, performance=perf, control=control,
                            iterations=iterations, evaluations=self.evaluations, converged=converged,
                            thrust_tolerance_N=tol, moment_tolerance_Nm=tol * self.radius)

    def describe_targets(self) -> str:
        """The targets as text for messages.

        Returns
        -------
        str
            Thrust (N) and hub moments (N m), those that are set.
        """
        parts = []
        if self.s.thrust_N is not None:
            parts.append(f"thrust_N = {self.s.thrust_N:.6g} N")
        if self.s.moments_Nm is not None:
            parts.append(f"hub_moments_Nm = ({self.s.moments_Nm[0]:.6g}, {self.s.moments_Nm[1]:.6g}) N·m")
        return " and ".join(parts)


def _newton_step(J: npt.NDArray[np.float64], r: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """The Gauss-Newton step (least squares where J is singular)."""
    d = np.linalg.lstsq(J, -r, rcond=None)[0]
    return np.asarray(d, dtype=np.float64)


def _trust_step(Jz: npt.NDArray[np.float64], r: npt.NDArray[np.float64], radius: float) -> npt.NDArray[np.float64]:
    """The Levenberg-Marquardt step no longer than `radius`: the Gauss-Newton step when it
    fits, else ``-(Jz^T Jz + mu I)^-1 Jz^T r`` with the damping mu that makes it `radius` long."""
    U, sv, Vt = np.linalg.svd(Jz, full_matrices=False)
    g = U.T @ r

    def step(mu: float) -> npt.NDArray[np.float64]:
        """The damped step.

        Parameters
        ----------
        mu : float
            Damping, >= 0 (squared residual per squared scaled control).

        Returns
        -------
        numpy.ndarray
            The step in the scaled controls (-).
        """
        return np.asarray(-(Vt.T @ (sv * g / (sv * sv + mu))), dtype=np.float64)

    def length(mu: float) -> float:
        """Length of the damped step.

        Parameters
        ----------
        mu : float
            Damping, >= 0 (squared residual per squared scaled control).

        Returns
        -------
        float
            Euclidean length of the step in the scaled controls (-).
        """
        return float(np.linalg.norm(step(mu)))

    if bool(np.all(sv > 1e-12 * float(sv[0]))):
        newton = np.asarray(-(Vt.T @ (g / sv)), dtype=np.float64)
        if float(np.linalg.norm(newton)) <= radius:
            return newton
    # The length falls as mu grows: bracket the radius, then bisect in log(mu).
    hi = max(float(sv[0]) ** 2, 1e-300)
    while length(hi) > radius:
        hi *= 16.0
    lo = hi
    while length(lo) <= radius and lo > 1e-300:
        lo /= 16.0
    for _ in range(100):
        if hi <= lo * (1.0 + 1e-6):
            break
        mid = math.sqrt(lo * hi)
        if length(mid) > radius:
            lo = mid
        else:
            hi = mid
    return step(hi)


@dataclasses.dataclass
class _Run:
    """State of an iteration: controls, residuals, loads, inflow state, Jacobian."""

    x: npt.NDArray[np.float64]
    r: npt.NDArray[np.float64]
    perf: Performance
    state: Any
    unsettled: list[str]
    J: npt.NDArray[np.float64] | None = None
    fresh: bool = False
    iterations: int = 0
    stalled: bool = False


def _iterate(p: _Problem, run: _Run, tolerance: float, max_iterations: int) -> bool:
    """Levenberg-Marquardt trust-region iterations on `run` (changed in place); True once converged."""
    scale = p.max_step
    pinned = 0
    radius = 0.5                     # trust radius, in units of the largest step of each control
    smallest = 0.05 * float(np.min(p.probe / scale))
    converged = bool(np.max(np.abs(run.r)) <= tolerance)
    while not converged and run.iterations < max_iterations:
        run.iterations += 1
        x, r = run.x, run.r
        if run.J is None:
            run.J = p.jacobian(x, r, run.state)
            run.fresh = True
        J = run.J
        # A control at a bound that the Gauss-Newton step would push further out.
        d_gn = _newton_step(J, r)
        outward = p.outward(x, d_gn)
        if np.any(outward):
            if not run.fresh:
                run.J = None
                continue
            pinned += 1
            if pinned >= 2:
                _raise_unreachable(p, x, run.perf, run.iterations, int(np.flatnonzero(outward)[0]), d_gn)
        else:
            pinned = 0
        dz = _trust_step(J * scale, r, radius)
        xn = np.clip(x + dz * scale, p.lower, p.upper)
        step = xn - x
        accepted = False
        length = float(np.linalg.norm(step / scale))
        if np.any(step):
            predicted = float(np.dot(r, r) - np.sum((r + J @ step) ** 2))
            rn, pn, sn = p.evaluate(xn, run.state)
            actual = float(np.dot(r, r) - np.dot(rn, rn))
            ratio = actual / predicted if predicted > 0.0 else -1.0
            # A step below the smallest trust region that hardly reduces the residuals is no
            # progress either (a local minimum of the residuals: it would creep on for ever).
            accepted = actual > 0.0 and ratio > 1e-4 and not (length < smallest and actual < 1e-3 * float(
                np.dot(r, r)))
            if ratio < 0.25:
                radius = 0.25 * min(radius, length)
            elif ratio > 0.75 and length >= 0.99 * radius:
                radius = min(2.0 * radius, 1.0)
        if not accepted:
            if not run.fresh:
                run.J = None     # a Broyden Jacobian may be stale: take a fresh one first
                continue
            if radius < smallest or not np.any(step) or length < smallest:
                run.stalled = True
                return False     # no progress within the smallest trust region
            continue
        run.unsettled = p.unsettled
        if np.max(np.abs(step) / p.probe) >= 1.0:
            # Broyden's update; shorter steps keep the Jacobian (a chord step), since
            # their secant would carry the roughness of the loads rather than their slope.
            run.J = J + np.outer(rn - r - J @ step, step) / float(np.dot(step, step))
            run.fresh = False
        run.x, run.r, run.perf, run.state = xn, rn, pn, sn
        converged = bool(np.max(np.abs(run.r)) <= tolerance)
    return converged


def solve(model: _BladeElementModel[Any], op: OperatingPoint, s: _Settings,
          where: str) -> tuple[TrimSolution, Any, list[str]]:
    """Trim without warning: the solution, the settled inflow state at it and the texts of
    the ConvergenceWarnings to issue (a settling at the trimmed point or the trim itself).

    With a thrust and hub moments to reach, the thrust is first brought within 1 % with
    its control alone (the tilts held), so that the full iteration starts from a loaded
    rotor. The full iteration is a Levenberg-Marquardt trust region on the controls scaled
    by their largest step: the Gauss-Newton step where the linear model holds, a shorter
    step turned towards the steepest descent of the residuals where it does not. A nearly
    singular Jacobian (thrust and roll moment reacting alike to the collective and the
    lateral tilt, as on a propeller in fast edgewise flight) then gives a short step
    downhill instead of a long jump to a far solution.

    Raises
    ------
    UnreachableTrimError
        If a control stays at a bound while the target lies beyond it, or the thrust
        stops following its control short of the target (stall).
    """
    if not op.omega_rad_s > 1.0:
        raise ValueError(f"{where}: OperatingPoint.omega_rad_s must be > 1 rad/s to trim, got {op.omega_rad_s!r}")
    evaluations, iterations, state0, scale = 0, 0, None, math.nan
    gave_up = False    # too many evaluations in a row did not settle
    if s.thrust_N is not None and s.moments_Nm is not None:
        first = _Problem(model, op, dataclasses.replace(s, moments_Nm=None), where)
        r, perf, state = first.evaluate(first.x0, None)
        pre = _Run(first.x0, r, perf, state, first.unsettled)
        try:
            _iterate(first, pre, max(s.rtol, 1e-2), s.max_iterations)
        except UnreachableTrimError:
            pre = _Run(first.x0, r, perf, state, first.unsettled)    # the full iteration decides
        except _Unsettled:
            gave_up = True
        op = first.op_at(pre.x)
        evaluations, iterations, state0, scale = first.evaluations, pre.iterations, pre.state, first.scale
    p = _Problem(model, op, s, where)
    p.evaluations, p.scale = evaluations, scale
    r, perf, state = p.evaluate(p.x0, state0)
    run = _Run(p.x0, r, perf, state, p.unsettled, iterations=iterations)
    converged = False
    if not gave_up:
        try:
            converged = _iterate(p, run, s.rtol, s.max_iterations)
        except _Unsettled:
            gave_up = True
    x, r, perf, state, J, fresh, iterations, stalled = (run.x, run.r, run.perf, run.state, run.J, run.fresh,
                                                        run.iterations, run.stalled)
    unsettled = run.unsettled
    if not converged and not gave_up:
        if J is not None:
            # Stopped at a bound with the target beyond it?
            d = _newton_step(J, r)
            outward = p.outward(x, d)
            if np.any(outward):
                if not fresh:
                    J = p.jacobian(x, r, state)
                    d = _newton_step(J, r)
                    outward = p.outward(x, d)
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
        reason = (f"the inflow did not settle at {_MAX_UNSETTLED_IN_A_ROW} evaluations in a row (loads that do "
                  "not settle cannot be trimmed)" if gave_up else
                  "no step reduces the residuals further (a local minimum of the residuals: the loads may be "
                  "rough at this level, then raise rtol, or a blade stalls)"
                  if stalled else f"max_iterations = {s.max_iterations} reached")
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
