"""Where the models' equations hold, and the :class:`~aelith.ModelValidityWarning` outside.

These ranges are checked at every settled point that ``performance``,
``trim`` and :func:`aelith.sweep` return:

- **vortex-ring state** (every blade-element model: quasi-static,
  Pitt-Peters, Øye): axial descent with ``-2 < V_climb / v_h < 0`` and an
  in-plane speed below ``v_h``, where ``v_h = sqrt(T / (2 ρ A))`` is the hover
  induced velocity at the point's thrust. Momentum theory has no solution
  there; Pitt-Peters and Øye take an empirical fit, and the quasi-static
  thrust can jump at its switch to the windmill-state solver
  (``V_climb = -0.02 Ω R``).
- **Øye inflow floor**: the total inflow ratio through the disc
  ``λ_T = sqrt(μ² + (λ_c + λ̄)²)`` (λ̄ the mean of the element inflows) below
  0.05, where the model floors its momentum velocity: too little inflow,
  too much thrust on a lightly loaded rotor.
- **quasi-static forward flight**: advance ratio μ above 0.1, where the
  element momentum balance, which has no advance ratio, makes the induced
  inflow and power far too high.
- **transonic tip** (every blade-element model): the advancing tip's Mach
  number (``Performance.tip_mach``) above 1, where no section
  law the models carry holds (shocks, drag divergence); often a rotor speed
  given in rad/s where rpm was meant.
- **airfoil table Mach range** and **airfoil table Reynolds range**: an
  element's Mach or Reynolds number outside the numbers of its section's
  tables (:meth:`~aelith.Polar.from_tables`), where the end table is held.
- **Prandtl-Glauert ceiling**: an element's Mach number above 0.9 with a
  compressible linear polar, whose correction stops growing there.
- **below ideal power** (the blade-element models): in hover and axial climb
  (μ up to 0.05) with a positive thrust, a power below the ideal power of
  momentum theory, as for the free wake below: a solution that is not
  physical, which a well-posed rotor never reaches (the quasi-static model
  reaches it at solidities near 1 and above).
- **free-wake resolution** (the free wake): in hover and axial climb (μ up
  to 0.05) with a positive thrust, a power below the ideal power of momentum
  theory, ``T (V_climb + v_i)`` with Glauert's induced velocity ``v_i`` at
  that thrust: a figure of merit above 1, or a negative torque. No wake
  can carry the thrust on less power; the march resolved too little of it
  (too few steps per revolution, a wake too short, or a march too short to
  settle). The settings where this happens were measured on two rotors
  (``bench/wake_limits_study.py``, results in ``bench/results/wake_limits.md``):
  :class:`~aelith.FreeWake` warns when it is built below the floor of those
  measurements, :data:`FREE_WAKE_MIN_STEPS` steps per revolution and a wake
  of :data:`FREE_WAKE_MIN_WAKE_REVOLUTIONS` revolutions, and every result
  (``performance``, ``run``, :func:`aelith.sweep`) is checked against the
  bound.

:func:`~aelith.validity.outside` lists the ranges a point has left; :func:`~aelith.validity.warn_outside`
warns about them.
"""

from __future__ import annotations

import dataclasses
import math
import warnings
from typing import Any

import numpy as np

from ._checks import caller_stacklevel
from .operating import OperatingPoint
from .performance import Performance
from .polar import PRANDTL_GLAUERT_CEILING as _PG_CEILING
from .warnings import ModelValidityWarning

__all__ = ["Breach", "outside", "warn_outside", "QUASI_STATIC_MU_LIMIT", "OYE_INFLOW_FLOOR", "TIP_MACH_LIMIT",
           "FREE_WAKE_AXIAL_MU", "FREE_WAKE_MIN_STEPS", "FREE_WAKE_MIN_WAKE_REVOLUTIONS"]

#: Advance ratio beyond which the quasi-static model's induced power is far too high.
QUASI_STATIC_MU_LIMIT = 0.1
#: Inflow ratio floor of the Øye momentum velocity.
OYE_INFLOW_FLOOR = 0.05
#: Advance ratio up to which a free-wake result is held to the ideal power of axial momentum theory.
FREE_WAKE_AXIAL_MU = 0.05
#: Fewest steps per revolution, and shortest wake (revolutions), at which the free wake held
#: the momentum bound on both rotors of ``bench/wake_limits_study.py``.
FREE_WAKE_MIN_STEPS = 24
FREE_WAKE_MIN_WAKE_REVOLUTIONS = 2.0

#: Advancing-tip Mach number beyond which the section laws do not hold.
TIP_MACH_LIMIT = 1.0

VORTEX_RING = "vortex-ring state"
OYE_FLOOR = "Oye inflow floor"
QS_FORWARD = "quasi-static forward flight"
TRANSONIC_TIP = "transonic tip"
MACH_RANGE = "airfoil table Mach range"
RE_RANGE = "airfoil table Reynolds range"
PG_CEILING = "Prandtl-Glauert ceiling"
FREE_WAKE_RESOLUTION = "free-wake resolution"
IDEAL_POWER = "below ideal power"

_ADVICE = {
    (VORTEX_RING, "QuasiStaticBEM"): (
        "the rotor is in the vortex-ring state (descent with -2 < V_climb/v_h < 0, in-plane speed below v_h), "
        "where momentum theory has no solution; the quasi-static thrust can jump at its switch to the "
        "windmill-state solver (V_climb = -0.02 Omega R). Use PittPeters or Oye (an empirical fit of measured "
        "induced velocities: read it as a trend) or FreeWake"),
    (VORTEX_RING, "PittPeters"): (
        "the rotor is in the vortex-ring state (descent with -2 < V_climb/v_h < 0, in-plane speed below v_h), "
        "where momentum theory has no solution; the uniform inflow comes from an empirical fit of measured "
        "induced velocities: read the loads as a trend, or use FreeWake to resolve the wake"),
    (VORTEX_RING, "Oye"): (
        "the rotor is in the vortex-ring state (descent with -2 < V_climb/v_h < 0, in-plane speed below v_h), "
        "where momentum theory has no solution; the element inflow comes from an empirical fit of measured "
        "induced velocities: read the loads as a trend, or use FreeWake to resolve the wake"),
    (OYE_FLOOR, "Oye"): (
        "the inflow ratio through the disc lambda_T is below 0.05, the floor of the model's momentum velocity: "
        "a lightly loaded rotor gets too little inflow and too much thrust. Use QuasiStaticBEM (hover and "
        "axial flight) or PittPeters"),
    (QS_FORWARD, "QuasiStaticBEM"): (
        "the advance ratio is above 0.1: the element momentum balance has no advance ratio, so the induced "
        "inflow and the induced power are far too high in forward flight. Use PittPeters (or Oye)"),
    **{(IDEAL_POWER, name): (
        "the power is below the ideal power of momentum theory for the thrust (a figure of merit above 1, or a "
        "negative torque, in hover or climb), which no rotor does: the model's solution is not physical here "
        "(a solidity far beyond that of separate blades is one cause). Check the rotor"
        + ("; PittPeters or Oye may hold" if name == "QuasiStaticBEM" else ""))
       for name in ("QuasiStaticBEM", "PittPeters", "Oye")},
    (FREE_WAKE_RESOLUTION, "FreeWake"): (
        "the power is below the ideal power of momentum theory for the thrust (a figure of merit above 1, or a "
        "negative torque, in hover or climb): the march resolved too little of the wake (too few steps per "
        "revolution, a wake too short, or too few revolutions to settle). Use at least 24 steps per revolution "
        "and 2 revolutions of wake, better the defaults (36 steps, 8 revolutions of wake, 12 marched); see "
        "aelith.validity"),
}
for _model in ("QuasiStaticBEM", "PittPeters", "Oye"):
    _ADVICE[(TRANSONIC_TIP, _model)] = (
        "the advancing blade tip is supersonic (Performance.tip_mach > 1): no section law of the model holds "
        "there (shocks, drag divergence). Check the rotor speed (rpm given as rad/s?) and the air's speed of sound")
    _ADVICE[(MACH_RANGE, _model)] = (
        "some elements' Mach numbers lie outside the Mach numbers of their airfoil tables, where the end table "
        "is held: extend the tables (Polar.from_tables, a C81 file) over the Mach numbers the blade meets "
        "(distribution()['mach'])")
    _ADVICE[(RE_RANGE, _model)] = (
        "some elements' Reynolds numbers lie outside the Reynolds numbers of their airfoil tables, where the end "
        "table is held: add polars at the Reynolds numbers the blade meets (distribution()['reynolds'])")
    _ADVICE[(PG_CEILING, _model)] = (
        "some elements' Mach numbers exceed 0.9, the ceiling of the Prandtl-Glauert correction of the linear "
        "polar (its factor is held there): the flow is transonic; use airfoil tables over Mach number (C81)")


@dataclasses.dataclass(frozen=True)
class Breach:
    """A range that a model left at one point.

    Parameters
    ----------
    model : str
        Name of the model.
    rule : str
        The range: ``"vortex-ring state"``, ``"Oye inflow floor"``,
        ``"quasi-static forward flight"``, ``"transonic tip"``,
        ``"airfoil table Mach range"``, ``"airfoil table Reynolds range"`` or
        ``"Prandtl-Glauert ceiling"``.
    value : float
        The quantity the rule tests (-): V_climb / v_h, λ_T, μ, the tip Mach
        number, the element Mach or Reynolds number furthest outside, or for
        the ideal-power rules the ideal power over the power (the figure of
        merit in hover; infinite for a power <= 0).
    """

    model: str
    rule: str
    value: float

    @property
    def advice(self) -> str:
        """What holds and what to use instead (the text of the warning, without the caller's name)."""
        return _ADVICE[(self.rule, self.model)]


def _family(model: object) -> str | None:
    from .models import Oye, PittPeters, QuasiStaticBEM
    from .wake import FreeWake

    for cls in (QuasiStaticBEM, PittPeters, Oye, FreeWake):
        if isinstance(model, cls):
            return cls.__name__
    return None


def outside(model: object, op: OperatingPoint, perf: Performance, state: Any = None) -> list[Breach]:
    """The ranges that `model` has left at a settled point.

    Parameters
    ----------
    model : QuasiStaticBEM, PittPeters, Oye or FreeWake
        The model (the free wake has no momentum balance: only its
        resolution is checked).
    op : OperatingPoint
        The point.
    perf : Performance
        The settled performance there.
    state : optional
        The settled inflow state (needed for the Øye floor).

    Returns
    -------
    list of Breach
        Empty inside every range.
    """
    family = _family(model)
    if family is None:
        return []
    if family == "FreeWake":
        return _free_wake_outside(op, perf)
    out: list[Breach] = []
    tip = op.omega_rad_s * perf.radius_m
    v_axial = op.axial_speed_m_s
    v_inplane = op.inplane_speed_m_s
    if perf.thrust_N > 0.0:
        v_h = math.sqrt(perf.thrust_N / (2.0 * perf.rho_kg_m3 * math.pi * perf.radius_m**2))
        ratio = v_axial / v_h
        # A relative margin keeps round-off of a level hover (V_climb ~ 1e-16) inside.
        if -2.0 < ratio < -1e-9 and v_inplane < v_h:
            out.append(Breach(family, VORTEX_RING, ratio))
    if family == "Oye" and state is not None and tip > 0.0:
        W = np.asarray(state.W, dtype=float)[: getattr(model, "rotor").n_elements]
        mean = float(np.mean(W)) if W.size else 0.0
        lam_t = math.hypot(v_inplane / tip, v_axial / tip + mean)
        if lam_t < OYE_INFLOW_FLOOR:
            out.append(Breach(family, OYE_FLOOR, lam_t))
    if family == "QuasiStaticBEM" and perf.mu > QUASI_STATIC_MU_LIMIT:
        out.append(Breach(family, QS_FORWARD, perf.mu))
    below = _below_ideal_power(op, perf)
    if below is not None:
        out.append(Breach(family, IDEAL_POWER, below))
    if perf.tip_mach > TIP_MACH_LIMIT:
        out.append(Breach(family, TRANSONIC_TIP, perf.tip_mach))
    out.extend(_table_breaches(model, family, op, state))
    return out


def _table_breaches(model: Any, family: str, op: OperatingPoint, state: Any) -> list[Breach]:
    """Elements outside the Mach or Reynolds numbers of the rotor's flow-dependent polars (one
    evaluation at the point records every element's numbers)."""
    from . import _native

    rotor = model.rotor
    polars = [p for p in (rotor.polars or (rotor.polar,)) if p.flow_dependent]
    if not polars:
        return []
    fields = _native.distribution(model._core, op.inputs(), state)
    mach = np.asarray(fields["mach"])
    reynolds = np.asarray(fields["reynolds"])
    mach = mach[np.isfinite(mach)]
    reynolds = reynolds[np.isfinite(reynolds)]
    if mach.size == 0 or reynolds.size == 0:
        return []
    out: list[Breach] = []
    m_lo, m_hi = float(mach.min()), float(mach.max())
    r_lo, r_hi = float(reynolds.min()), float(reynolds.max())
    grids = [p.mach for p in polars if p.mach is not None]
    if grids:
        lo, hi = min(float(g[0]) for g in grids), max(float(g[-1]) for g in grids)
        if m_lo < lo or m_hi > hi:
            out.append(Breach(family, MACH_RANGE, m_hi if m_hi > hi else m_lo))
    grids = [p.reynolds for p in polars if p.reynolds is not None]
    if grids:
        lo, hi = min(float(g[0]) for g in grids), max(float(g[-1]) for g in grids)
        if r_lo < lo or r_hi > hi:
            out.append(Breach(family, RE_RANGE, r_hi if r_hi > hi else r_lo))
    if any(p.compressibility != "none" for p in polars) and m_hi > _PG_CEILING:
        out.append(Breach(family, PG_CEILING, m_hi))
    return out


def _below_ideal_power(op: OperatingPoint, perf: Performance) -> float | None:
    """Ideal power over power where a thrusting rotor in hover or climb takes less than momentum
    theory's ideal (infinite for a power <= 0); None where it does not, or the bound does not apply."""
    from .performance import momentum_induced_inflow

    tip = op.omega_rad_s * perf.radius_m
    if not (perf.thrust_N > 0.0 and tip > 0.0 and perf.mu <= FREE_WAKE_AXIAL_MU):
        return None
    lam_c = op.axial_speed_m_s / tip
    if lam_c < 0.0:  # descent: the rotor may take power from the air
        return None
    lam_i = momentum_induced_inflow(perf.CT, perf.mu, lam_c)
    ideal = perf.thrust_N * (lam_c + lam_i) * tip
    if not (math.isfinite(ideal) and ideal > 0.0) or perf.power_W >= ideal:
        return None
    return ideal / perf.power_W if perf.power_W > 0.0 else math.inf


def _free_wake_outside(op: OperatingPoint, perf: Performance) -> list[Breach]:
    """The free-wake resolution rule: near-axial flight, positive thrust, power below the ideal."""
    value = _below_ideal_power(op, perf)
    return [] if value is None else [Breach("FreeWake", FREE_WAKE_RESOLUTION, value)]


def warn_outside(model: object, op: OperatingPoint, perf: Performance, state: Any, where: str) -> None:
    """Warn (:class:`~aelith.ModelValidityWarning`) about every range left at the point, at the caller's line.

    Parameters
    ----------
    model : QuasiStaticBEM, PittPeters, Oye or FreeWake
        The model that was evaluated.
    op : OperatingPoint
        The operating point.
    perf : Performance
        The loads at the point.
    state : model state
        The settled inflow state of the evaluation.
    where : str
        The caller's name, at the start of the warning's text.
    """
    for breach in outside(model, op, perf, state):
        warnings.warn(ModelValidityWarning(f"{where}: {breach.advice}", model=breach.model, rule=breach.rule,
                                           value=breach.value), stacklevel=caller_stacklevel())


def warn_sweep(breaches: dict[tuple[str, str], list[int]]) -> None:
    """One warning per range left in a sweep, naming how to find the rows."""
    for (model, rule), rows in breaches.items():
        advice = _ADVICE[(rule, model)]
        warnings.warn(ModelValidityWarning(
            f"aelith.sweep: some points are outside the range of {model} ({rule}; the rows say so in the "
            f"column 'outside_range'): {advice}", model=model, rule=rule, rows=tuple(rows)),
            stacklevel=caller_stacklevel())
