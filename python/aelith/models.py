"""Rotor models chosen by name: quasi-static BEM, Pitt-Peters, Øye and the free wake.

Each model is built from a :class:`~aelith.rotor.Rotor` and keyword
settings. Its ``compute_forces``, ``step``, ``inflow_taus`` and
``initial_rotor_state`` *are* the compiled model's methods (bound once when
the model is built, so a call costs what the compiled call costs); the
compiled class, linear or tabulated after the rotor's polar (or one table per
element, from :mod:`aelith._native`, for a rotor with section polars), is
``model.core``.
On top of them every model offers:

- ``performance(op)``: settled loads and coefficients (:class:`~aelith.Performance`);
- ``settle(op)``: the equilibrium inflow state at an operating point;
- ``max_stable_dt(op)``: the largest step its inflow loop takes safely;
- ``advance(op_or_inputs, state, dt)``: a step of any length, cut into equal
  stable sub-steps, raising :class:`~aelith.NonFiniteLoadsError` instead of
  returning NaN.

Models pickle by their description (rotor and settings).
"""

from __future__ import annotations

import math
import warnings
from collections.abc import Callable
from typing import TYPE_CHECKING, Any, Generic, Protocol, TypeVar

import numpy as np
import numpy.typing as npt

from . import _aelith, _native
from . import trim as _trim
from . import validity as _validity
from ._aelith import (
    AeroResult,
    OyeRotorState,
    PittPetersRotorState,
    QuasiStaticRotorState,
    RotorInputs,
    VpmRotorState,
)
from ._checks import as_bool, as_float, as_int
from .errors import NonFiniteLoadsError
from .limits import check_tip_speed
from .operating import OperatingPoint, _as_inputs, _check_op
from .performance import Performance
from .rotor import Rotor
from .trim import TrimSolution
from .warnings import ConvergenceWarning, ModelValidityWarning

__all__ = ["QuasiStaticBEM", "PittPeters", "Oye", "FreeWake"]

_S = TypeVar("_S", QuasiStaticRotorState, PittPetersRotorState, OyeRotorState, VpmRotorState)
_BS = TypeVar("_BS", QuasiStaticRotorState, PittPetersRotorState, OyeRotorState)
_BS_in = TypeVar("_BS_in", QuasiStaticRotorState, PittPetersRotorState, OyeRotorState, contravariant=True)

_MAX_AZIMUTH_STATIONS = 3600
#: The estimate measured on the model is trusted up to this multiple of the analytic one.
_SHARP_CAP = 8.0
#: Most sub-steps one call of ``advance`` takes.
_MAX_SUB_STEPS = 1_000_000
#: Most updates a settle may be asked for (each one evaluation of the model).
_MAX_SETTLE_ITERATIONS = 1_000_000
#: An Øye settle stops when its distance to the target has not fallen by 1 % for this many steps
#: (a limit cycle, as in the vortex-ring state): going on would not settle it either.
_OYE_STALL_STEPS = 1000
_DEG = math.pi / 180.0


class _Step(Protocol[_S]):
    def __call__(self, inputs: RotorInputs, state: _S, dt: float,
                 integration_method: str | None = None) -> tuple[AeroResult, _S]: ...


class _ComputeForces(Protocol[_BS]):
    def __call__(self, inputs: RotorInputs, state: _BS) -> tuple[AeroResult, _BS]: ...


class _InflowTaus(Protocol[_BS_in]):
    def __call__(self, inputs: RotorInputs, state: _BS_in) -> npt.NDArray[np.float64]: ...


def _rebuild(cls: Any, rotor: Rotor, settings: dict[str, Any]) -> Any:
    # A copy (for a Dask worker, say) warns nothing the original did not.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ModelValidityWarning)
        return cls(rotor, **settings)


def _wind(inputs: RotorInputs) -> tuple[float, float]:
    """Axial and in-plane relative wind (m/s) of compiled inputs."""
    R = inputs.R_hub.tolist()
    n0, n1, n2 = R[0][2], R[1][2], R[2][2]
    w0, w1, w2 = (inputs.wind_world - inputs.v_hub_world).tolist()
    axial = n0 * w0 + n1 * w1 + n2 * w2
    inplane = math.sqrt((w0 - axial * n0) ** 2 + (w1 - axial * n1) ** 2 + (w2 - axial * n2) ** 2)
    return axial, inplane


def _wind_hub(inputs: RotorInputs) -> tuple[float, float, float]:
    """Relative wind (m/s) of compiled inputs in hub components (x, y, along the shaft)."""
    R = inputs.R_hub.tolist()
    w0, w1, w2 = (inputs.wind_world - inputs.v_hub_world).tolist()
    return (R[0][0] * w0 + R[1][0] * w1 + R[2][0] * w2, R[0][1] * w0 + R[1][1] * w1 + R[2][1] * w2,
            R[0][2] * w0 + R[1][2] * w1 + R[2][2] * w2)


def _check_state_class(state: object, cls: type, where: str) -> None:
    """The check of a state's class that every entry taking a state makes (`where` names the entry)."""
    if not isinstance(state, cls):
        raise TypeError(f"{where}: state must be a {cls.__name__} (from initial_rotor_state, settle, step or "
                        f"advance), got {type(state).__name__}")


def _check_oye_state_length(state: OyeRotorState, n_elements: int, where: str) -> None:
    """The check that an Øye state holds one pair of states per element of the rotor."""
    n = state.W.shape[0]
    if n != n_elements:
        raise ValueError(f"{where}: state holds the inflow of {n} elements, the rotor has {n_elements} "
                         f"(Rotor.n_elements)")


def _rotor_lift_slope(rotor: Rotor) -> float:
    """Largest lift-curve slope (1/rad) of the rotor's section polars."""
    return max(_max_lift_slope(p) for p in (rotor.polars or (rotor.polar,)))


def _max_lift_slope(polar: Any) -> float:
    """Largest lift-curve slope (1/rad) over the attached range of a polar, smoothed over 2 deg."""
    polar = polar._plain()
    if polar.is_linear:
        return float(polar.linear_parameters().CL_alpha_per_rad)
    alpha = np.arange(-20.0, 20.0 + 1e-9, 0.25) * _DEG
    cl, _ = polar.compiled().cl_cd_arr(np.ascontiguousarray(alpha))
    width = 8  # 2 deg
    slope = (cl[width:] - cl[:-width]) / (alpha[width:] - alpha[:-width])
    return float(max(np.max(slope), 0.0))


class _Model(Generic[_S]):
    """Shared machinery of the public models (not for direct use)."""

    rotor: Rotor
    step: _Step[_S]
    initial_rotor_state: Callable[[], _S]
    _core: Any

    def __reduce__(self) -> tuple[Any, ...]:
        return (_rebuild, (type(self), self.rotor, self._settings()))

    def _settings(self) -> dict[str, Any]:
        raise NotImplementedError

    def __repr__(self) -> str:
        settings = ", ".join(f"{k}={v!r}" for k, v in self._settings().items())
        label = self.rotor.name or f"{self.rotor.n_blades} blades, R = {self.rotor.radius_m:g} m"
        return f"{type(self).__name__}(rotor={label!r}{', ' if settings else ''}{settings})"

    @property
    def core(self) -> Any:
        """The compiled model (``_PittPetersModelLinear`` and the like), for the low-level functions."""
        return self._core

    # ------------------------------------------------------------ stepping

    def _stable_dt(self, inputs: RotorInputs, state: _S) -> float:
        """A cheap, conservative estimate of the stable step (s)."""
        raise NotImplementedError

    def _sharp_stable_dt(self, inputs: RotorInputs, state: _S) -> float:
        """A closer estimate, which may evaluate the model; never above what it can take."""
        return self._stable_dt(inputs, state)

    _state_class: type = object

    def _check_state(self, state: object, where: str) -> None:
        """Refuse a state of another class, or one made for another rotor (every entry that takes a state)."""
        _check_state_class(state, self._state_class, where)

    def max_stable_dt(self, op_or_inputs: OperatingPoint | RotorInputs, state: _S | None = None) -> float:
        """Largest time step (s) that the model's inflow update takes safely here.

        Parameters
        ----------
        op_or_inputs : OperatingPoint or aelith.RotorInputs
            The operating point.
        state : state of this model, optional
            Inflow state to assess. None assesses the start from the initial
            state and the inflow that the point settles to, and returns the
            smaller step.

        Returns
        -------
        float
            Step (s); ``math.inf`` for a model without inflow dynamics.
        """
        inputs, _ = _as_inputs(op_or_inputs, f"{type(self).__name__}.max_stable_dt")
        if state is not None:
            self._check_state(state, f"{type(self).__name__}.max_stable_dt")
            return self._sharp_stable_dt(inputs, state)
        return min(self._sharp_stable_dt(inputs, s) for s in self._probe_states(inputs))

    def _probe_states(self, inputs: RotorInputs) -> list[_S]:
        return [self.initial_rotor_state()]

    def advance(self, op_or_inputs: OperatingPoint | RotorInputs, state: _S, dt: float, *,
                max_dt: float | None = None) -> tuple[AeroResult, _S]:
        """Advance the inflow state by `dt`, in equal sub-steps no longer than :meth:`max_stable_dt`.

        Parameters
        ----------
        op_or_inputs : OperatingPoint or aelith.RotorInputs
            Operating point, held over the interval.
        state : QuasiStaticRotorState, PittPetersRotorState, OyeRotorState or VpmRotorState
            Inflow state of this model at the start of the interval (not changed).
        dt : float
            Length of the interval (s), > 0.
        max_dt : float, optional
            Largest sub-step (s), > 0, for example :meth:`max_stable_dt` of
            the operating point computed once; None (default) assesses it from
            the state at each call.

        Returns
        -------
        result : aelith.AeroResult
            Loads at the start of the interval (as ``step`` returns them).
        state
            The new inflow state at the end of the interval.

        Raises
        ------
        NonFiniteLoadsError
            If the loads or the inflow state stop being finite.
        ValueError
            If `dt` is not a finite positive number.

        Notes
        -----
        The sub-step is assessed once, from the state at the start of the
        interval; sub-steps use the semi-implicit update of ``step``. A `dt`
        below the model's cheap, conservative estimate costs one ``step``;
        above it, the model is evaluated twice more to find the closer
        estimate that :meth:`max_stable_dt` returns.
        """
        name = type(self).__name__
        inputs, _ = _as_inputs(op_or_inputs, f"{name}.advance")
        self._check_state(state, f"{name}.advance")
        h = as_float(f"{name}.advance: dt", dt, gt=0.0)
        if max_dt is not None:
            limit = as_float(f"{name}.advance: max_dt", max_dt, gt=0.0)
        else:
            # The cheap estimate first; only a step above it pays for the closer one.
            limit = self._stable_dt(inputs, state)
            if h > limit:
                limit = self._sharp_stable_dt(inputs, state)
        n = 1 if not h > limit else math.ceil(h / limit * (1.0 - 1e-12))
        if n > _MAX_SUB_STEPS:
            raise ValueError(f"{name}.advance: dt = {h:g} s needs {n} sub-steps of {limit:.3g} s (more than "
                             f"{_MAX_SUB_STEPS}); advance in shorter intervals")
        sub = h / n
        step = self.step
        k = 0
        try:
            first, state = step(inputs, state, sub)
            last = first
            for k in range(1, n):
                last, state = step(inputs, state, sub)
        except NonFiniteLoadsError as exc:  # a step that checks its own results (the free wake's)
            raise NonFiniteLoadsError(name, exc.quantity, f"(advancing {h:g} s: at sub-step {k + 1} of {n} of "
                                      f"{sub:.3g} s)") from exc
        self._check_finite(first, state, last, lambda: f"(advancing {h:g} s in {n} sub-step(s) of {sub:.3g} s)")
        return first, state

    def _check_finite(self, first: AeroResult, state: _S, last: AeroResult, detail: Callable[[], str]) -> None:
        # A NaN or infinite term makes the sum non-finite (inf - inf is NaN); so
        # does an overflow, which is no usable load either. `detail` makes the
        # message's context, only when one is raised.
        if not math.isfinite(float(state.to_array().sum())):
            raise NonFiniteLoadsError(type(self).__name__, "inflow state", detail())
        for result in (first,) if last is first else (first, last):
            if not math.isfinite(float(result.F_world.sum()) + result.Q_spin):
                raise NonFiniteLoadsError(type(self).__name__, "thrust, hub force or torque", detail())
            if not math.isfinite(float(result.m_hub_world.sum())):
                raise NonFiniteLoadsError(type(self).__name__, "hub moments", detail())

    def settle(self, op: OperatingPoint, state: _S | None = None) -> _S:
        """The inflow state the model settles to at a fixed operating point.

        Parameters
        ----------
        op : OperatingPoint
            The operating point, held fixed.
        state : optional
            Where to start; None starts from the initial state.

        Returns
        -------
        state
            The settled state (an empty state for the quasi-static model).
        """
        raise NotImplementedError

    def performance(self, op: OperatingPoint) -> Performance:
        """Settled loads and coefficients at an operating point.

        Parameters
        ----------
        op : OperatingPoint
            The operating point; its tip speed Ω R must be at least 0.001 m/s.

        Returns
        -------
        Performance
        """
        raise NotImplementedError


# ------------------------------------------------------------------ blade-element models


class _BladeElementModel(_Model[_BS]):
    compute_forces: _ComputeForces[_BS]
    inflow_taus: _InflowTaus[_BS]
    #: Fewest azimuth stations the model takes.
    _min_n_psi = 1
    _linear: Any = None
    _tabulated: Any = None
    _sections: Any = None

    def __init__(self, rotor: Rotor, *, n_psi: int = 36) -> None:
        name = type(self).__name__
        if not isinstance(rotor, Rotor):
            raise TypeError(f"{name}: rotor must be an aelith Rotor, got {type(rotor).__name__}")
        self.rotor = rotor
        self.n_psi = as_int(f"{name}.n_psi", n_psi, ge=1, le=_MAX_AZIMUTH_STATIONS)
        if self.n_psi < self._min_n_psi:
            raise ValueError(f"{name}.n_psi must be >= {self._min_n_psi}: the first-harmonic inflow and hub "
                             f"moments cannot be resolved from fewer azimuth stations, got {self.n_psi}")
        polar: Any
        if rotor.uses_element_polars:
            cls, polar = self._sections, rotor.compiled_element_polars()
        else:
            cls = self._linear if rotor.polar.is_linear else self._tabulated
            polar = rotor.polar.compiled()
        core = self._make_core(cls, rotor, polar)
        self._core = core
        self.compute_forces = core.compute_forces
        self.step = core.step
        self.inflow_taus = core.inflow_taus
        self.initial_rotor_state = core.initial_rotor_state
        # Element grid of the models (equal elements between hub and tip).
        dr = (rotor.radius_m - rotor.hub_radius_m) / rotor.n_elements
        self._r = rotor.element_radii_m()
        blade = rotor.definition().blade
        self._chord = np.array([blade.chord_at(float(x)) for x in self._r])
        self._dr = dr
        self._lift_slope = _rotor_lift_slope(rotor)

    def _make_core(self, cls: Any, rotor: Rotor, polar: Any) -> Any:
        return cls(rotor.definition(), polar, self.n_psi)

    def distribution(self, op_or_inputs: OperatingPoint | RotorInputs, state: _BS | None = None) -> Any:
        """What every blade element sees and carries in one evaluation.

        Parameters
        ----------
        op_or_inputs : OperatingPoint or RotorInputs
            The operating point (or the compiled inputs).
        state : model state, optional
            The inflow state to evaluate with; by default the settled state
            of :meth:`settle` (an operating point is needed then).

        Returns
        -------
        xarray.Dataset
            Dimensions ``element`` (and ``azimuth`` when the evaluation is
            azimuth-resolved); variables ``r`` [m], ``dr`` [m], ``psi`` [rad],
            ``U_P``, ``U_T`` [m/s], ``phi``, ``alpha`` [rad], ``cl``, ``cd``,
            ``inflow_ratio``, ``loss_factor`` [-], ``dT_dr`` [N/m] and ``dQ_dr``
            [N m/m] for all blades at that azimuth, and ``circulation``
            [m^2/s] of one blade. Averaged over azimuth and summed over the
            elements (times ``dr``), ``dT_dr`` and ``dQ_dr`` give the thrust and
            torque of ``compute_forces`` for the same call. The quasi-static
            model adds the boolean ``settled``: false only where an element
            has no physical momentum solution (a ConvergenceWarning then
            says how many).
        """
        from .distribution import distribution

        if state is not None:
            self._check_state(state, f"{type(self).__name__}.distribution")
        return distribution(self, op_or_inputs, state)

    def _settings(self) -> dict[str, Any]:
        return {"n_psi": self.n_psi}

    def _induced_inflow(self, state: _BS) -> float | None:
        return None

    def performance(self, op: OperatingPoint) -> Performance:
        """Settled loads and coefficients at an operating point.

        Parameters
        ----------
        op : OperatingPoint
            The operating point; its tip speed Ω R must be at least 0.001 m/s.

        Returns
        -------
        Performance
            Loads with the inflow settled by :meth:`settle` (the quasi-static
            model has none to settle).

        Raises
        ------
        NonFiniteLoadsError
            If the settled loads are not finite.

        Warns
        -----
        ModelValidityWarning
            If the point is outside the range where the model's equations
            hold (see :mod:`aelith.validity`); once per line of the caller.
        """
        name = type(self).__name__
        op = _check_op(op, f"{name}.performance")
        perf, state = self._settled_performance(op)
        _validity.warn_outside(self, op, perf, state, f"{name}.performance")
        return perf

    def _settle_start(self, op: object, state: _BS | None, rtol: float, max_iterations: int,
                      where: str) -> tuple[OperatingPoint, float, int, RotorInputs, _BS, float, float]:
        """The checked arguments of a model's own ``settle`` and where it starts.

        Returns the operating point, the tolerance, the iteration limit, the
        compiled inputs, the starting state (rest when `state` is None) and
        the axial and in-plane relative wind (m/s). `where` names the caller
        in the errors.
        """
        checked = _check_op(op, where)
        tol = as_float(f"{where}: rtol", rtol, gt=0.0)
        limit = as_int(f"{where}: max_iterations", max_iterations, ge=1, le=_MAX_SETTLE_ITERATIONS)
        if state is not None:
            self._check_state(state, where)
        st = self.initial_rotor_state() if state is None else state
        wind = checked.relative_wind_hub_m_s
        return (checked, tol, limit, checked.inputs(), st, float(wind[2]),
                math.hypot(float(wind[0]), float(wind[1])))

    def _settled_performance(self, op: OperatingPoint, state: _BS | None = None) -> tuple[Performance, _BS]:
        """Performance and settled state, settling from `state` (None: from rest); no warning of range."""
        check_tip_speed(op.omega_rad_s, self.rotor.radius_m, "OperatingPoint.omega_rad_s", "for performance")
        state = self.settle(op, state)
        result, _ = self.compute_forces(op.inputs(), state)
        self._check_finite(result, state, result, lambda: f"at {op!r}")
        return Performance.from_result(result, op, self.rotor, model=type(self).__name__,
                                       induced_inflow_ratio=self._induced_inflow(state)), state

    def trim(self, op: OperatingPoint, *, thrust_N: float | None = None,
             hub_moments_Nm: tuple[float, float] | None = (0.0, 0.0), control: str = "collective",
             rtol: float = 1e-4, max_iterations: int = 50,
             collective_bounds_deg: tuple[float, float] = (-30.0, 30.0), tilt_limit_deg: float = 15.0,
             rpm_bounds: tuple[float, float] | None = None) -> TrimSolution:
        """Controls that bring the thrust and the hub moments to targets, with the inflow settled.

        The thrust is trimmed with the collective (``control="collective"``)
        or the rotor speed (``control="rpm"``, a fixed-pitch propeller), the
        hub moments with the two swashplate tilts; all at once, in a
        Levenberg-Marquardt trust region on the settled loads (see
        ``aelith.trim``).

        Parameters
        ----------
        op : OperatingPoint
            The operating point; its controls are the starting guess and
            everything else is held.
        thrust_N : float, optional
            Target thrust (N). None (default) keeps the collective and the
            rotor speed of `op` and trims the hub moments only.
        hub_moments_Nm : (float, float) or None, optional
            Target hub moments (M_x, M_y) about hub x and y (N·m). Default
            zero; None keeps the tilts of `op` (a rotor without cyclic).
        control : {"collective", "rpm"}, optional
            What trims the thrust. Default ``"collective"``.
        rtol : float, optional
            Relative tolerance, in (0, 0.1]: the thrust within `rtol` × the
            thrust scale and each hub moment within `rtol` × the thrust
            scale × the tip radius. The thrust scale is ``|thrust_N|``, or
            when that is below the thrust of C_T = 0.001 (or not given) the
            larger of that thrust and the thrust at the start. Default 1e-4.
        max_iterations : int, optional
            Largest number of iterations of the solver, 1 to 10,000. Default
            50. An iteration settles the model at most 1 + (number of
            trimmed controls) times, and a trim of the thrust and the hub
            moments first runs up to as many iterations on the thrust alone:
            at most 8 × `max_iterations` + 2 settles, each within the cap of
            the model's ``settle`` (20,000 updates by default); the trim
            stops after 4 in a row whose inflow does not settle.
        collective_bounds_deg : (float, float), optional
            Bounds of the collective (deg), within [-90, 90]. Default (-30, 30).
        tilt_limit_deg : float, optional
            Bound on both tilts (deg), in (0, 45]. Default 15.
        rpm_bounds : (float, float), optional
            Bounds of the rotor speed (rev/min) with ``control="rpm"``, the
            upper one at most 954,930 (1e5 rad/s). Default a quarter to four
            times the speed of `op` (at most 954,930).

        Returns
        -------
        TrimSolution
            The trimmed point, its controls, its :class:`Performance`, the
            iterations and whether it converged.

        Raises
        ------
        UnreachableTrimError
            If a control stops at a bound while the target lies beyond it
            (the message names the bound), or the thrust stops following its
            control short of the target (stall); the error holds the closest
            point.
        ValueError
            If a setting breaks its rule (the message names it), or the rotor
            speed is not above 1 rad/s.

        Warns
        -----
        ConvergenceWarning
            If the residuals are not within the tolerances after
            `max_iterations` iterations, or no step reduces them, or the
            inflow did not settle at 4 evaluations in a row (the trim stops
            there: loads that do not settle cannot be trimmed).
        ModelValidityWarning
            If the trimmed point is outside the range of the model.
        """
        name = f"{type(self).__name__}.trim"
        op = _check_op(op, name)
        settings = _trim.check_settings(
            name, thrust_N=thrust_N, hub_moments_Nm=hub_moments_Nm, control=control, rtol=rtol,
            max_iterations=max_iterations, collective_bounds_deg=collective_bounds_deg,
            tilt_limit_deg=tilt_limit_deg, rpm_bounds=rpm_bounds)
        return _trim.trim(self, op, settings, name)


class QuasiStaticBEM(_BladeElementModel[QuasiStaticRotorState]):
    """Quasi-static blade-element momentum model: element momentum balance at every call, no state.

    Parameters
    ----------
    rotor : Rotor
        The rotor.
    n_psi : int, optional
        Azimuth stations of a revolution (1 to 3600), used away from
        axisymmetric hover. Default 36.

    Attributes
    ----------
    rotor : Rotor
        The rotor (immutable).
    n_psi : int
        Azimuth stations.
    compute_forces : callable
        ``compute_forces(inputs, state) -> (AeroResult, state)``, the compiled method.
    step : callable
        ``step(inputs, state, dt, integration_method=None) -> (AeroResult, state)``.
    inflow_taus : callable
        ``inflow_taus(inputs, state)``: no time constants (empty array).
    initial_rotor_state : callable
        The (empty) ``QuasiStaticRotorState``.

    Notes
    -----
    With no inflow dynamics, :meth:`max_stable_dt` is infinite and
    :meth:`advance` evaluates once; :class:`Performance` takes the mean
    induced inflow from momentum theory.
    """

    _linear = _aelith._QuasiStaticBEMLinear
    _tabulated = _aelith._QuasiStaticBEMTabulated
    _state_class = QuasiStaticRotorState
    _sections = _native._QuasiStaticBEMSections

    def _stable_dt(self, inputs: RotorInputs, state: QuasiStaticRotorState) -> float:
        return math.inf

    def settle(self, op: OperatingPoint, state: QuasiStaticRotorState | None = None) -> QuasiStaticRotorState:
        """The (empty) state: the quasi-static model has no inflow to settle.

        Parameters
        ----------
        op : OperatingPoint
            The operating point.
        state : QuasiStaticRotorState, optional
            Not used (checked like every state).

        Returns
        -------
        QuasiStaticRotorState
            A new empty state.
        """
        _check_op(op, "QuasiStaticBEM.settle")
        if state is not None:
            self._check_state(state, "QuasiStaticBEM.settle")
        return self.initial_rotor_state()


_TIP_LOSS_FORMS = ("prandtl", "effective_radius", "none")


def _tip_loss_form(tip_loss: object, rotor: Rotor) -> str:
    """PittPeters' tip-loss setting as the compiled form's name; errors name the field and the rule."""
    if not isinstance(rotor, Rotor):
        raise TypeError(f"PittPeters: rotor must be an aelith Rotor, got {type(rotor).__name__}")
    if tip_loss is None:
        return "prandtl" if rotor.tip_loss else "none"
    if isinstance(tip_loss, (bool, np.bool_)):
        return "prandtl" if tip_loss else "none"
    if isinstance(tip_loss, str) and tip_loss in _TIP_LOSS_FORMS:
        return tip_loss
    raise ValueError(f"PittPeters.tip_loss must be None, True, False or one of {', '.join(map(repr, _TIP_LOSS_FORMS))},"
                     f" got {tip_loss!r}")


class PittPeters(_BladeElementModel[PittPetersRotorState]):
    """Pitt-Peters dynamic inflow: a uniform and two first-harmonic inflow states.

    Parameters
    ----------
    rotor : Rotor
        The rotor.
    n_psi : int, optional
        Azimuth stations of a revolution (3 to 3600: the first-harmonic
        inflow needs at least 3). Default 36.
    tip_loss : bool or str, optional
        How the blade loads account for the tip. None (default) follows
        ``rotor.tip_loss``; True or ``"prandtl"`` scales each element's lift
        by Prandtl's tip and root factor from the element's own inflow angle
        (the factor of :class:`QuasiStaticBEM`); ``"effective_radius"`` takes
        Prandtl's closed form B = 1 - sqrt(2 C_T)/N_b and carries no lift
        outboard of B R (C_T from the uniform state's momentum balance);
        False gives the model with no tip loss (a disc-average inflow).

    Attributes
    ----------
    rotor : Rotor
        The rotor (immutable).
    n_psi : int
        Azimuth stations.
    tip_loss : str
        The tip-loss form in force: ``"prandtl"``, ``"effective_radius"`` or
        ``"none"``.
    compute_forces : callable
        ``compute_forces(inputs, state) -> (AeroResult, derivative)``, the
        compiled method; the derivative holds dλ/dt (1/s).
    step : callable
        ``step(inputs, state, dt, integration_method=None) -> (AeroResult, state)``,
        the compiled method: loads at the old state, the state after `dt` (s).
    inflow_taus : callable
        ``inflow_taus(inputs, state)``: the time constants [τ_0, τ_c, τ_c] (s).
    initial_rotor_state : callable
        ``PittPetersRotorState(0, 0, 0)``.

    Notes
    -----
    The harmonic states react to the hub moments through an explicit loop:
    at a step above a limit set by the rotor (about 0.2 ms for a 12 cm
    propeller at 5400 rpm, 2 ms for a 1 m rotor at 100 m/s tip speed) the
    state settles into a two-step cycle or diverges. :meth:`max_stable_dt`
    estimates that limit, :meth:`advance` sub-steps below it and
    :meth:`settle` relaxes the states to equilibrium.

    The estimate linearises the loop. A harmonic inflow λ_c changes the hub
    moment coefficient by -G λ_c, with G = B a ∫ c r³ dr / (4π R⁵)
    (σ a / 16 for a rectangular blade; a the steepest lift slope of the
    polar); the sine target reacts with the gain K = 4 G / ((1 + cos χ) λ_e),
    λ_e the total inflow velocity over Ω R (at least 0.05). The semi-implicit update
    of a state with time constant τ is stable for steps up to about
    2 τ / (K - 1); the estimate is τ / K, the step that damps the loop
    critically, about half the limit. The uniform loop is assessed the same
    way with K_0 = 1 + 2 G_0 / λ_T, G_0 = B a ∫ c r dr / (8π R³), λ_T the
    total inflow velocity over Ω R.

    With `a` the steepest slope anywhere in the attached range this is
    conservative for tables with a local jump in c_l; :meth:`max_stable_dt`
    (and :meth:`advance`, for steps above the analytic estimate) measures the
    harmonic gain K on the model itself instead, from two extra evaluations,
    trusting it up to 8 times the analytic step.
    """

    _linear = _aelith._PittPetersModelLinear
    _tabulated = _aelith._PittPetersModelTabulated
    _state_class = PittPetersRotorState
    _sections = _native._PittPetersModelSections
    _min_n_psi = 3

    def __init__(self, rotor: Rotor, *, n_psi: int = 36, tip_loss: bool | str | None = None) -> None:
        self.tip_loss = _tip_loss_form(tip_loss, rotor)
        super().__init__(rotor, n_psi=n_psi)
        R, B, a, r, c, dr = rotor.radius_m, rotor.n_blades, self._lift_slope, self._r, self._chord, self._dr
        self._gain_harmonic = B * a * float(np.sum(c * r**3)) * dr / (4.0 * math.pi * R**5)
        self._gain_uniform = B * a * float(np.sum(c * r)) * dr / (8.0 * math.pi * R**3)

    def _make_core(self, cls: Any, rotor: Rotor, polar: Any) -> Any:
        core = cls(rotor.definition(), polar, self.n_psi)
        return core if self.tip_loss == "none" else _native.pitt_peters_tip_loss(core, self.tip_loss)

    def _settings(self) -> dict[str, Any]:
        return {"n_psi": self.n_psi, "tip_loss": self.tip_loss}

    def _limits(self, omega: float, v_axial: float, v_inplane: float, lambda_0: float) -> tuple[float, float]:
        """(uniform, harmonic) stable steps (s) for the given flow and uniform inflow."""
        R = self.rotor.radius_m
        tip = omega * R
        v_total = math.hypot(v_axial + lambda_0 * tip, v_inplane)
        v_eff = max(v_total, 0.01 * max(tip, 1.0))
        tau_0 = 4.0 * R / (3.0 * math.pi * v_eff)
        tau_c = 16.0 * R / (45.0 * math.pi * v_eff)
        if not omega > 1.0 or not tip > 1e-6:
            return tau_0, tau_c        # no loads, so no loop
        lam_t = v_eff / tip
        lam_e = max(lam_t, 0.05)
        chi = math.atan2(v_inplane / tip, abs(v_axial / tip + lambda_0) + 1e-6)
        k_c = 4.0 * self._gain_harmonic / ((1.0 + math.cos(chi)) * lam_e)
        k_0 = 1.0 + 2.0 * self._gain_uniform / lam_t
        return tau_0 / k_0, tau_c / max(k_c, 1.0)

    def _stable_dt(self, inputs: RotorInputs, state: PittPetersRotorState) -> float:
        v_axial, v_inplane = _wind(inputs)
        return min(self._limits(inputs.omega_rad_s, v_axial, v_inplane, state.lambda_0))

    def _sharp_stable_dt(self, inputs: RotorInputs, state: PittPetersRotorState) -> float:
        # The harmonic gain measured on the model: the change of the harmonic
        # targets (x + τ dx/dt) for a small harmonic inflow along the wind-axis
        # sine direction, whose loop gain is the larger one.
        coarse = self._stable_dt(inputs, state)
        u_x, u_y, v_axial = _wind_hub(inputs)
        h_0, _ = self._limits(inputs.omega_rad_s, v_axial, math.hypot(u_x, u_y), state.lambda_0)
        if not inputs.omega_rad_s > 1.0:
            return coarse
        beta = math.atan2(u_y, -u_x) if math.hypot(u_x, u_y) > 1e-9 else 0.0
        delta = 1e-5
        x = state.to_array()
        taus = self.inflow_taus(inputs, state)
        _, base = self.compute_forces(inputs, state)
        pushed = x + delta * np.array([0.0, -math.sin(beta), math.cos(beta)])
        _, moved = self.compute_forces(inputs, state.from_array(pushed))
        change = (pushed - x + taus * (moved.to_array() - base.to_array()))[1:]
        gain = float(np.hypot(change[0], change[1])) / delta
        if not math.isfinite(gain):
            return coarse
        h_c = float(taus[1]) / max(gain, 1e-12)
        return min(h_0, h_c, _SHARP_CAP * coarse)

    def _probe_states(self, inputs: RotorInputs) -> list[PittPetersRotorState]:
        # The start from rest and the inflow of momentum theory at the thrust of that start.
        start = self.initial_rotor_state()
        result, _ = self.compute_forces(inputs, start)
        op = OperatingPoint.from_inputs(inputs)
        if not op.omega_rad_s > 1.0 or not np.all(np.isfinite(result.F_world)):
            return [start]
        perf = Performance.from_result(result, op, self.rotor)
        lam = perf.induced_inflow_ratio
        probes = [start]
        if math.isfinite(lam):
            probes.append(PittPetersRotorState(lam, 0.0, 0.0))
        return probes

    def _induced_inflow(self, state: PittPetersRotorState) -> float:
        return state.lambda_0

    def settle(self, op: OperatingPoint, state: PittPetersRotorState | None = None, *, rtol: float = 1e-9,
               max_iterations: int = 20000) -> PittPetersRotorState:
        """The settled inflow state at a fixed operating point.

        The three states are relaxed with the semi-implicit update, each loop
        at its own critically damped step (the uniform state typically takes
        far longer steps than the harmonics), until every state is within a
        relative `rtol` of its target (the distance ``τ |dλ/dt|``).

        Parameters
        ----------
        op : OperatingPoint
            The operating point, held fixed.
        state : PittPetersRotorState, optional
            Where to start; None starts from rest.
        rtol : float, optional
            Tolerance on the distance to the targets, relative to the largest
            state (at least 1e-6), > 0. Default 1e-9.
        max_iterations : int, optional
            Largest number of updates, >= 1. Default 20000.

        Returns
        -------
        PittPetersRotorState
            The settled inflow ratios λ_0, λ_c, λ_s (-).

        Raises
        ------
        NonFiniteLoadsError
            If the state or the loads stop being finite.

        Warns
        -----
        ConvergenceWarning
            If the states did not settle within `max_iterations` updates.
        """
        op, tol, limit, inputs, st, v_axial, v_inplane = self._settle_start(op, state, rtol, max_iterations,
                                                                           "PittPeters.settle")
        x = st.to_array()
        distance = math.inf
        for _ in range(limit):
            result, deriv = self.compute_forces(inputs, st)
            taus = self.inflow_taus(inputs, st)
            rate = deriv.to_array()
            if not (np.all(np.isfinite(rate)) and np.all(np.isfinite(taus))):
                raise NonFiniteLoadsError("PittPeters", "inflow state", f"while settling at {op!r}")
            h_0, h_c = self._limits(op.omega_rad_s, v_axial, v_inplane, float(x[0]))
            h = np.array([h_0, h_c, h_c])
            distance = float(np.max(np.abs(taus * rate)))
            if distance <= tol * max(float(np.max(np.abs(x))), 1e-6):
                return st
            x = x + h * rate / (1.0 + h / taus)
            st = st.from_array(x)
        warnings.warn(f"PittPeters.settle: the inflow did not settle at {op!r} within "
                      f"{limit} updates (distance to target {distance:.3g})",
                      ConvergenceWarning, stacklevel=2)
        return st


class Oye(_BladeElementModel[OyeRotorState]):
    """Øye dynamic wake: two filtered induced-inflow states per blade element.

    Parameters
    ----------
    rotor : Rotor
        The rotor.
    n_psi : int, optional
        Azimuth stations of a revolution (3 to 3600: the first-harmonic
        inflow needs at least 3). Default 36.

    Attributes
    ----------
    rotor : Rotor
        The rotor (immutable).
    n_psi : int
        Azimuth stations.
    compute_forces : callable
        ``compute_forces(inputs, state) -> (AeroResult, derivative)``, the compiled method.
    step : callable
        ``step(inputs, state, dt, integration_method=None) -> (AeroResult, state)``.
    inflow_taus : callable
        ``inflow_taus(inputs, state)``: τ_1 for each element, then τ_2 for each (s).
    initial_rotor_state : callable
        An ``OyeRotorState`` of zeros with one pair of states per element.

    Notes
    -----
    Each element's quasi-steady target reacts to its own inflow with the
    gain K_j = B c_j a / (8π R F_j λ_e) (F_j the tip- and root-loss factor,
    a the steepest lift slope of the polar). The two-filter update is stable
    up to at least 1.1 τ_1 / K_j; :meth:`max_stable_dt` returns half that for
    the worst element, or τ_1 when no element's gain exceeds 1.
    """

    _linear = _aelith._OyeBEMModelLinear
    _tabulated = _aelith._OyeBEMModelTabulated
    _sections = _native._OyeBEMModelSections
    _state_class = OyeRotorState
    _min_n_psi = 3

    def __init__(self, rotor: Rotor, *, n_psi: int = 36) -> None:
        super().__init__(rotor, n_psi=n_psi)
        # What the stable-step estimate takes of the blade, once: the elements'
        # r/R, the numerators of the tip and root loss exponents and of the
        # loop gain.
        R, B = rotor.radius_m, rotor.n_blades
        self._x = self._r / R
        self._tip_num = -(B / 2.0) * (1.0 - self._x)
        self._root_num = -(B / 2.0) * (self._x - rotor.hub_radius_m / R)
        self._gain_num = B * self._chord * self._lift_slope

    def _check_state(self, state: object, where: str) -> None:
        super()._check_state(state, where)
        assert isinstance(state, OyeRotorState)
        _check_oye_state_length(state, self.rotor.n_elements, where)

    def _make_core(self, cls: Any, rotor: Rotor, polar: Any) -> Any:
        return cls(rotor.definition(), polar, self.n_psi, 0.0)

    def _stable_dt(self, inputs: RotorInputs, state: OyeRotorState) -> float:
        v_axial, v_inplane = _wind(inputs)
        return self._limit(inputs.omega_rad_s, v_axial, v_inplane, state.W)

    def _limit(self, omega: float, v_axial: float, v_inplane: float, W: npt.NDArray[np.float64]) -> float:
        rotor = self.rotor
        R, n = rotor.radius_m, rotor.n_elements
        tip = omega * R
        W = np.asarray(W, dtype=float)  # n values (_check_state)
        w_mean = float(np.sum(W)) / n if W.size else 0.0
        v_ind = tip * w_mean
        v_total = math.hypot(v_inplane, v_axial + v_ind)
        v_eff = max(v_total, 0.01 * max(tip, 1.0))
        a_w = v_ind / v_eff if v_eff > 0.001 else 0.0
        tau_1 = 1.1 * R / ((1.0 - 1.3 * min(max(a_w, 0.0), 0.5)) * max(v_eff, 0.01))
        if not omega > 1.0 or not tip > 1e-6:
            return tau_1
        lam_e = max(v_eff / tip, 0.05)
        F: Any = 1.0
        if rotor.tip_loss:
            x = self._x
            x0 = rotor.hub_radius_m / R
            s = np.abs(np.sin(np.arctan2((v_axial / tip + W) * tip, omega * self._r)))
            s = np.maximum(s, 1e-9)
            with np.errstate(over="ignore", divide="ignore", invalid="ignore"):
                f_tip = np.where(x >= 1.0, 1.0, (2.0 / math.pi)
                                 * np.arccos(np.minimum(np.exp(self._tip_num / (x * s)), 1.0)))
                f_root: Any = (1.0 if x0 <= 0.0 else (2.0 / math.pi)
                               * np.arccos(np.minimum(np.exp(self._root_num / (x0 * s)), 1.0)))
            F = np.maximum(f_tip * f_root, 1e-4)
        gain = self._gain_num / (8.0 * math.pi * R * F * lam_e)
        k = float(np.max(gain)) if gain.size else 0.0
        return 0.55 * tau_1 / k if k > 1.0 else tau_1

    def _induced_inflow(self, state: OyeRotorState) -> float:
        W = state.W[: self.rotor.n_elements]
        r = self._r[: W.size]
        return float(np.sum(W * r) / np.sum(r))

    def settle(self, op: OperatingPoint, state: OyeRotorState | None = None, *, rtol: float = 1e-9,
               max_iterations: int = 20000) -> OyeRotorState:
        """The settled inflow state at a fixed operating point.

        Steps the model at :meth:`max_stable_dt` of the current state until
        every state is within a relative `rtol` of its target (the distance
        ``τ |dW/dt|``).

        Parameters
        ----------
        op : OperatingPoint
            The operating point, held fixed.
        state : OyeRotorState, optional
            Where to start; None starts from rest.
        rtol : float, optional
            Tolerance on the distance to the targets, relative to the largest
            state (at least 1e-6). Default 1e-9.
        max_iterations : int, optional
            Largest number of steps, 1 to 1,000,000. Default 20000. Each step
            evaluates the model once (``n_psi`` × ``n_elements`` blade
            elements per blade); the settle also stops, with the warning,
            once the distance to the target has not fallen by 1 % in 1000
            steps (a limit cycle, as in the vortex-ring state).

        Returns
        -------
        OyeRotorState
            The settled filtered inflow of every element (over Ω R, -).

        Raises
        ------
        NonFiniteLoadsError
            If the state or the loads stop being finite.

        Warns
        -----
        ConvergenceWarning
            If the states did not settle within `max_iterations` steps, or
            stopped coming closer.
        """
        op, tol, limit, inputs, st, v_axial, v_inplane = self._settle_start(op, state, rtol, max_iterations,
                                                                           "Oye.settle")
        distance = math.inf
        best, best_at, steps, stalled = math.inf, 0, 0, False
        for steps in range(1, limit + 1):
            x = st.to_array()
            _, deriv = self.compute_forces(inputs, st)
            taus = self.inflow_taus(inputs, st)
            rate = deriv.to_array()
            if not (np.all(np.isfinite(rate)) and np.all(np.isfinite(x))):
                raise NonFiniteLoadsError("Oye", "inflow state", f"while settling at {op!r}")
            distance = float(np.max(np.abs(taus * rate))) if rate.size else 0.0
            if distance <= tol * max(float(np.max(np.abs(x))) if x.size else 0.0, 1e-6):
                return st
            if distance < 0.99 * best:
                best, best_at = distance, steps
            elif steps - best_at >= _OYE_STALL_STEPS:
                stalled = True
                break
            h = self._limit(op.omega_rad_s, v_axial, v_inplane, st.W)
            _, st = self.step(inputs, st, h)
        why = f"; no closer in the last {_OYE_STALL_STEPS} steps" if stalled else ""
        warnings.warn(f"Oye.settle: the inflow did not settle at {op!r} within {steps} "
                      f"steps (distance to target {distance:.3g}{why})", ConvergenceWarning, stacklevel=2)
        return st


# The free wake lives in .wake (which builds on the classes above); it is
# re-exported here on first use, so that either module can be imported first.
if TYPE_CHECKING:
    from .wake import FreeWake


def __getattr__(name: str) -> Any:
    if name == "FreeWake":
        from .wake import FreeWake

        return FreeWake
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
