"""Where the models' equations hold, and the :class:`~aelith.ModelValidityWarning` outside.

Three ranges are checked at every settled point that ``performance``,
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
from .warnings import ModelValidityWarning

__all__ = ["Breach", "outside", "warn_outside", "QUASI_STATIC_MU_LIMIT", "OYE_INFLOW_FLOOR"]

#: Advance ratio beyond which the quasi-static model's induced power is far too high.
QUASI_STATIC_MU_LIMIT = 0.1
#: Inflow ratio floor of the Øye momentum velocity.
OYE_INFLOW_FLOOR = 0.05

VORTEX_RING = "vortex-ring state"
OYE_FLOOR = "Oye inflow floor"
QS_FORWARD = "quasi-static forward flight"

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
}


@dataclasses.dataclass(frozen=True)
class Breach:
    """A range that a model left at one point.

    Parameters
    ----------
    model : str
        Name of the model.
    rule : str
        The range: ``"vortex-ring state"``, ``"Oye inflow floor"`` or
        ``"quasi-static forward flight"``.
    value : float
        The quantity the rule tests (-): V_climb / v_h, λ_T or μ.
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

    for cls in (QuasiStaticBEM, PittPeters, Oye):
        if isinstance(model, cls):
            return cls.__name__
    return None


def outside(model: object, op: OperatingPoint, perf: Performance, state: Any = None) -> list[Breach]:
    """The ranges that `model` has left at a settled point.

    Parameters
    ----------
    model : QuasiStaticBEM, PittPeters, Oye or FreeWake
        The model (the free wake has no momentum balance: never outside).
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
    return out


def warn_outside(model: object, op: OperatingPoint, perf: Performance, state: Any, where: str) -> None:
    """Warn (:class:`~aelith.ModelValidityWarning`) about every range left at the point, at the caller's line.

    Parameters
    ----------
    model : QuasiStaticBEM, PittPeters or Oye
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
