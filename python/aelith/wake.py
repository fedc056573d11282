"""The vortex-particle free wake: :class:`FreeWake` and the record of a run, :class:`FreeWakeRun`.

:meth:`FreeWake.run` marches the wake at a fixed operating point, from rest
or from a saved state (:func:`aelith.io.load_state`), and records the loads
of every step, the per-revolution means, a convergence flag and the final
state; it can write the wake as a ParaView time series on the way.
"""

from __future__ import annotations

import dataclasses
import functools
import math
import os
import time
import warnings
from pathlib import Path
from typing import TYPE_CHECKING, Any, Literal
from xml.sax.saxutils import quoteattr

import numpy as np

from . import _aelith, _native
from . import validity as _validity
from ._aelith import AeroResult, RotorInputs, VpmRotorState
from ._checks import as_bool, as_float, as_int, caller_stacklevel
from .errors import NonFiniteLoadsError
from .limits import MAX_CORE_OVER_R, MIN_CORE_OVER_R, check_tip_speed, within
from .models import _Model
from .operating import OperatingPoint, _as_inputs, _check_op
from .performance import Performance
from .rotor import Rotor
from .warnings import ModelValidityWarning

if TYPE_CHECKING:
    import pandas as pd

__all__ = ["FreeWake", "FreeWakeRun"]

#: Change of the per-revolution mean thrust below which a run counts as converged (fraction).
CONVERGED_RTOL = 0.01

#: The far fields of the tree evaluation and the opening parameter each takes by default.
_FAR_FIELDS = {"tree": 0.5, "monopole": 0.5, "quadrupole": 0.7}
_DEFAULT_FAR_FIELD = "quadrupole"
#: Core of the outer blade's near-wake trailing segments with the tip relief, in local element widths
#: (``bench/tip_relief_study.py``).
_NEAR_CORE_OVER_WIDTH = 0.25
#: Default error-driven tolerance of each far field (0: theta alone).
_TOLERANCES = {"tree": 0.0, "monopole": 0.0, "quadrupole": 0.3}


@dataclasses.dataclass(frozen=True, eq=False)
class FreeWakeRun:
    """The record of a free-wake march at a fixed operating point (from :meth:`FreeWake.run`).

    Parameters
    ----------
    history : pandas.DataFrame
        One row per step: ``time_s`` (s, from the start of this run, at the
        start of the step), ``azimuth_deg`` (azimuth of blade 0 at the start of
        the step, deg, in [0, 360)), ``revolution`` (0-based revolution of this
        run), ``thrust_N``, ``torque_Nm`` (shaft torque, N m), ``Mx_Nm``,
        ``My_Nm`` (hub roll and pitch moments, N m, hub frame),
        ``n_particles`` (wake size after the step) and ``wall_s`` (wall time
        of the step, s).
    revolutions : pandas.DataFrame
        Means of ``thrust_N``, ``torque_Nm``, ``Mx_Nm``, ``My_Nm`` over each
        complete revolution, with ``CT`` (T / (ρ π R² (Ω R)²), -) and
        ``n_particles`` at its end; index ``revolution``.
    converged : bool
        True when the mean thrust of the last complete revolution differs
        from that of the one before by less than 1 %.
    state : VpmRotorState
        The state after the last step (for :func:`aelith.io.save_state` and
        a restart with ``run(op, state=...)``).
    performance : Performance or None
        Loads averaged over the last `FreeWake.average_revolutions` complete
        revolutions (fewer if the run is shorter); None if no revolution was
        completed.
    op : OperatingPoint
        The operating point.
    step_deg : float
        Azimuth step (deg).
    _rotor : Rotor
        The rotor that made the wake (for :meth:`tip_vortex`).
    _merged : bool
        Whether the wake was merged during the run (its tip vortex cannot be
        traced then).
    _centred : bool
        Whether the trailing particles sit at the centres of their filaments
        (the model's `tip_relief`), for the wake ages of :meth:`tip_vortex`.
    """

    history: pd.DataFrame
    revolutions: pd.DataFrame
    converged: bool
    state: VpmRotorState
    performance: Performance | None
    op: OperatingPoint
    step_deg: float
    _rotor: Rotor = dataclasses.field(repr=False)
    _merged: bool = dataclasses.field(repr=False)
    _centred: bool = dataclasses.field(default=False, repr=False)

    def tip_vortex(self, *, blade: int = 0, rolled_up: bool = True) -> pd.DataFrame:
        """The tip vortex of one blade in the final wake, against wake age.

        Parameters
        ----------
        blade : int, optional
            Which blade, 0 to B − 1. Default 0.
        rolled_up : bool, optional
            Trace the centroid of the vorticity trailed outboard of the peak
            circulation (default True) or the particle of the tip alone; see
            :func:`aelith.wake_geometry.tip_vortex`.

        Returns
        -------
        pandas.DataFrame
            Columns ``age_deg`` (deg), ``r_over_R`` (-) and ``depth_over_R``
            (-, positive downstream), youngest first; see
            :func:`aelith.wake_geometry.tip_vortex`.

        Raises
        ------
        ValueError
            If the wake was merged (``merge_every`` > 0): a merged wake
            cannot be traced.
        """
        if self._merged:
            raise ValueError("tip_vortex: the wake was merged (merge_every > 0) and cannot be traced; "
                             "run without merging")
        from .io import wake_particles
        from .wake_geometry import tip_vortex

        return tip_vortex(wake_particles(self.state), n_blades=self._rotor.n_blades,
                          n_elements=self._rotor.n_elements, step_deg=self.step_deg,
                          radius_m=self._rotor.radius_m, blade=blade, centred=self._centred,
                          rolled_up=rolled_up)


def _write_pvd(path: Path, entries: list[tuple[float, str]]) -> None:
    lines = ['<?xml version="1.0"?>',
             '<VTKFile type="Collection" version="0.1" byte_order="LittleEndian">',
             "  <Collection>"]
    lines += [f'    <DataSet timestep="{t!r}" group="" part="0" file={quoteattr(name)}/>' for t, name in entries]
    lines += ["  </Collection>", "</VTKFile>", ""]
    from .io import _write_atomically

    text = "\n".join(lines).encode("utf-8")
    _write_atomically(path, lambda f: f.write(text))


class FreeWake(_Model[VpmRotorState]):
    """Vortex-particle free wake: lifting-line blades shedding particles that the flow carries.

    A time march only: there is no single-shot ``compute_forces``. The
    defaults come from a convergence study in hover on a helicopter-like
    two-blade rotor and the DJI 9443 propeller (``bench/wake_settings_study.py``,
    results in ``bench/results/wake_settings.md``) and are set in the rotor's
    own scales: a 10° azimuth step; a core of 0.35 R, fixed in R whatever the
    step (tying the core to the step changes the model with the step); a wake
    kept 8 revolutions long (shorter wakes under-predict the inflow: 4
    revolutions give C_T 8–19 % high); the tree from 2048 particles (within
    0.5 % of direct sums, about 7× faster); no merging (it raises C_T by
    14–20 % and scrambles the tip vortex). Runs of 12 revolutions (wake length
    + 4) averaged over the last 4 settle within a few per cent; the study
    used 12 lifting-line elements (a setting of the :class:`Rotor`,
    ``n_elements``): 12 against 30 changed C_T by under 1 %. The study ran
    the tree of the compiled classes (``far_field='tree'``); the default far
    field, the quadrupole with its error-driven tolerance, came after it from
    ``bench/bench_far_field.py`` (results in
    ``bench/results/bench_far_field.md``): closer to the direct sums at half
    to three fifths of the cost per step. The tip relief came last
    (``bench/tip_relief_study.py``, results in
    ``bench/results/tip_relief.md``). With these settings and 20 elements
    the DJI 9443 gives C_T = 0.0710 (T / (ρ n² D⁴)) against 0.072 measured,
    and a Caradonna–Tung-like rotor C_T = 0.00462 against 0.00460.

    Parameters
    ----------
    rotor : Rotor
        The rotor.
    step_deg : float, optional
        Azimuth step Ω dt (deg), > 0, dividing 360 into 4 to 720 steps.
        Default 10 (unless `steps_per_revolution` is given).
    steps_per_revolution : int, optional
        The step as a count per revolution (4 to 720), instead of `step_deg`.
    revolutions : int, optional
        Revolutions that :meth:`performance` and :meth:`settle` march from
        rest, and :meth:`FreeWake.run` by default (2 to 1000). Default 12.
    average_revolutions : int, optional
        Complete revolutions at the end of a march whose loads are averaged
        (>= 1; at most `revolutions` − 1 are used). Default 4.
    wake_revolutions : float, optional
        Length of the wake kept, in revolutions of shedding, > 0; sets
        ``max_particles = wake_revolutions × steps_per_revolution × B (2n + 1)``.
        Default 8.
    core_over_R : float, optional
        Core size of new particles as a fraction of the tip radius (-), from
        0.001 to 10. Default 0.35.
    max_particles : int, optional
        Largest wake size (>= 1), instead of `wake_revolutions`; the oldest
        particles beyond it are removed.
    core_size_m : float, optional
        Core size of new particles (m), from 0.001 to 10 times the tip
        radius, instead of `core_over_R`.
    relax : float, optional
        Under-relaxation of the circulation update, in (0, 1]. Default 0.35.
    nonlinear_lifting_line, tip_clustering, local_core : bool, optional
        Lifting-line options (default True each).
    tip_relief : bool, optional
        Let the blades see their own newest wake sharply (default True): the
        trailing segments that the outer half of each blade leaves in a step
        take cores of a quarter of the local element width instead of the
        particles' (about a chord or more), the circulation is solved with
        steps scaled to converge with them, and each trailing particle is
        shed at the centre of the filament it carries rather than at the
        blade. The loading then falls off towards the tip as the blade's own
        tip vortex makes it (without it, it peaks at the last element). False
        gives the compiled classes' march (``aelith._aelith``) bit for bit.
        Needs `nonlinear_lifting_line` for the sharp segments.
    barnes_hut : bool, optional
        Allow the tree evaluation of particle velocities. Default True.
    far_field : {'quadrupole', 'tree', 'monopole'}, optional
        How the tree sums the far particles (used from `bh_min_particles`
        particles on). The errors below are the median relative errors of the
        particle velocities against the direct sum on marched hover wakes of
        20,000 and 70,000 particles, the times per step relative to
        ``'tree'`` (``bench/bench_far_field.py``, results in
        ``bench/results/bench_far_field.md``).

        - ``'quadrupole'`` (default): each tree node is expanded to second
          order with the regularised kernel itself; a node is used for a group
          of neighbouring particles when all its particles lie within
          `bh_theta` times its distance to the group, or, in the wake's
          advection, when its error estimate passes `far_field_tolerance`.
          At the defaults (`bh_theta` 0.7, tolerance 0.3): 0.95 % and 2.9 %,
          with the worst errors a third of `bh_theta` 0.7 alone's, at 0.59
          and 0.50 of the time per step.
        - ``'tree'``: the evaluation of the compiled free-wake rotor classes
          (``aelith._aelith``), results fixed to the bit: each node counts as
          one particle of its total strength at its centroid. At `bh_theta`
          0.5: 4.0 % and 9.2 %.
        - ``'monopole'``: the same nodes as ``'tree'`` summed in another
          order, without the tree's padding: ``'tree'``'s results to rounding
          (about 1e-7 relative), at 0.81 to 0.88 of its time per step.

        Every choice gives the same results on any number of threads. The
        choice is a setting of the model, not of the wake: a state marched
        with one far field continues with another.
    bh_theta : float, optional
        Opening parameter of the tree (-), > 0 and at most 10 (below 1 for
        ``'quadrupole'``, whose parameter is a ratio of sizes to distances
        on another scale: at 0.5 its error is a third to a half lower than at
        0.7, at about the cost of ``'tree'``). Default 0.7 for
        ``'quadrupole'``, 0.5 otherwise.
    far_field_tolerance : float, optional
        Tolerance of the quadrupole's error-driven acceptance (-), in
        [0, 10]; 0 turns it off (the other far fields take only 0).
        Default 0.3 with ``'quadrupole'``, 0 otherwise. In the wake's
        advection a node is used for a group of particles when the estimate
        of its truncation error, Σ|α| b³ / (4π e⁵) (b the largest distance of
        its particles from its centroid, e the distance of the centroid to the
        group), is below the tolerance times the group's slowest induced speed
        (m/s), and b < 0.9 e. The speeds come from the step's first stage for
        its second, and from the previous step (kept in the state, and in
        saved state files) for its first; without them (the first step, newly
        shed particles, the blade's own evaluation) `bh_theta` decides.
        Slowly moving particles, where `bh_theta` alone errs most, get the
        closest sums and weak far nodes are taken early.
    bh_min_particles : int, optional
        Wake size from which the tree is used, >= 0. Default 2048.
    merge_every : int, optional
        Merge particles every so many steps, >= 0; 0 (default) never merges.
    merge_min_particles : int, optional
        Merge only above this wake size, >= 0. Default 0.
    merge_kappa : float, optional
        Merge size criterion, > 0. Default 0.7.
    merge_chi_min : float, optional
        Merge alignment criterion, in [0, 1]. Default 0.9.
    merge_region_m : float, optional
        Merge only within this distance (m), >= 0; 0 (default) everywhere.
    core_spread_nu : float, optional
        Viscous core spreading coefficient (m²/s), >= 0. Default 0 (off).
    strength_decay_tau_rev : float, optional
        Strength decay time constant (revolutions), >= 0. Default 0 (off).

    Attributes
    ----------
    rotor : Rotor
        The rotor (immutable).
    steps_per_revolution : int
        Steps per revolution (-).
    step_deg : float
        Azimuth step (deg).
    max_particles : int
        Largest wake size (-).
    core_size_m : float
        Core size of new particles (m).
    far_field : str
        The far field of the tree evaluation.
    bh_theta : float
        Opening parameter of the tree (-).
    far_field_tolerance : float
        Tolerance of the quadrupole's error-driven acceptance (-); 0 when off.
    tip_relief : bool
        Whether the blades see their own newest wake sharply (and the trailing
        particles sit at the centres of their filaments: pass it as
        ``centred`` to :func:`aelith.wake_geometry.tip_vortex`).
    step : callable
        ``step(inputs, state, dt, integration_method=None) -> (AeroResult, VpmRotorState)``,
        the compiled march step of `dt` (s). It refuses (``ValueError``) a
        state whose circulations were made for another rotor, and raises
        :class:`~aelith.NonFiniteLoadsError`, naming the step, when the loads,
        the blade states or the wake stop being finite (``model.core.step``,
        the compiled class's own step, checks neither).
    initial_rotor_state : callable
        An empty ``VpmRotorState``.

    Warns
    -----
    ModelValidityWarning
        Built with fewer than 24 steps per revolution (a step above 15°) or a
        wake shorter than 2 revolutions, where hover results were measured to
        give figures of merit above 1 and negative torques (rule ``"free-wake resolution"``,
        see :mod:`aelith.validity`).
    """

    def __init__(self, rotor: Rotor, *, step_deg: float | None = None, steps_per_revolution: int | None = None,
                 revolutions: int = 12, average_revolutions: int = 4, wake_revolutions: float = 8.0,
                 core_over_R: float = 0.35, max_particles: int | None = None, core_size_m: float | None = None,
                 relax: float = 0.35, nonlinear_lifting_line: bool = True, tip_clustering: bool = True,
                 local_core: bool = True, tip_relief: bool = True, barnes_hut: bool = True,
                 far_field: Literal["quadrupole", "tree", "monopole"] = "quadrupole", bh_theta: float | None = None,
                 far_field_tolerance: float | None = None, bh_min_particles: int = 2048, merge_every: int = 0,
                 merge_min_particles: int = 0, merge_kappa: float = 0.7, merge_chi_min: float = 0.9,
                 merge_region_m: float = 0.0, core_spread_nu: float = 0.0,
                 strength_decay_tau_rev: float = 0.0) -> None:
        if not isinstance(rotor, Rotor):
            raise TypeError(f"FreeWake: rotor must be an aelith Rotor, got {type(rotor).__name__}")
        self.rotor = rotor
        f = "FreeWake."
        if step_deg is not None and steps_per_revolution is not None:
            raise ValueError("FreeWake: give step_deg or steps_per_revolution, not both")
        self._step_given = step_deg
        self._steps_given = steps_per_revolution
        if steps_per_revolution is not None:
            self.steps_per_revolution = as_int(f + "steps_per_revolution", steps_per_revolution, ge=4, le=720)
        else:
            step = as_float(f + "step_deg", 10.0 if step_deg is None else step_deg, gt=0.0)
            count = 360.0 / step
            if abs(count - round(count)) > 1e-9 * count or not 4 <= round(count) <= 720:
                raise ValueError(f"FreeWake.step_deg must divide 360 deg into 4 to 720 whole steps, got {step!r}")
            self.steps_per_revolution = int(round(count))
        self.step_deg = 360.0 / self.steps_per_revolution
        self.revolutions = as_int(f + "revolutions", revolutions, ge=2, le=1000)
        self.average_revolutions = as_int(f + "average_revolutions", average_revolutions, ge=1, le=1000)
        self.wake_revolutions = as_float(f + "wake_revolutions", wake_revolutions, gt=0.0, le=1e6)
        self.core_over_R = within(f + "core_over_R", as_float(f + "core_over_R", core_over_R, gt=0.0),
                                  MIN_CORE_OVER_R, MAX_CORE_OVER_R, "")
        per_step = rotor.n_blades * (2 * rotor.n_elements + 1)
        self._default_particles = max_particles is None
        self.max_particles = (max(1, math.ceil(self.wake_revolutions * self.steps_per_revolution * per_step))
                              if max_particles is None
                              else as_int(f + "max_particles", max_particles, ge=1, le=2**31 - 1))
        if self.max_particles > 2**31 - 1:
            raise ValueError(f"FreeWake.wake_revolutions gives {self.max_particles} particles, more than 2**31 - 1")
        if (self.steps_per_revolution < _validity.FREE_WAKE_MIN_STEPS
                or self.max_particles < _validity.FREE_WAKE_MIN_WAKE_REVOLUTIONS * self.steps_per_revolution
                * per_step):
            warnings.warn(ModelValidityWarning(
                f"FreeWake: fewer than {_validity.FREE_WAKE_MIN_STEPS} steps per revolution or a wake shorter than "
                f"{_validity.FREE_WAKE_MIN_WAKE_REVOLUTIONS:g} revolutions is below what the model resolves: hover "
                "results there gave figures of merit above 1 and negative torques (see aelith.validity); use the "
                "defaults (36 steps, 8 revolutions of wake) or at least that floor", model="FreeWake",
                rule=_validity.FREE_WAKE_RESOLUTION), stacklevel=caller_stacklevel())
        self._default_core = core_size_m is None
        self.core_size_m = (self.core_over_R * rotor.radius_m if core_size_m is None
                            else within(f + "core_size_m", as_float(f + "core_size_m", core_size_m, gt=0.0),
                                        MIN_CORE_OVER_R * rotor.radius_m, MAX_CORE_OVER_R * rotor.radius_m, "m"))
        self.relax = as_float(f + "relax", relax, gt=0.0, le=1.0)
        self.nonlinear_lifting_line = as_bool(f + "nonlinear_lifting_line", nonlinear_lifting_line)
        self.tip_clustering = as_bool(f + "tip_clustering", tip_clustering)
        self.local_core = as_bool(f + "local_core", local_core)
        self.tip_relief = as_bool(f + "tip_relief", tip_relief)
        self.barnes_hut = as_bool(f + "barnes_hut", barnes_hut)
        if not isinstance(far_field, str):
            raise TypeError(f"FreeWake.far_field must be 'quadrupole', 'tree' or 'monopole', "
                            f"got {type(far_field).__name__}")
        if far_field not in _FAR_FIELDS:
            raise ValueError(f"FreeWake.far_field must be 'quadrupole', 'tree' or 'monopole', got {far_field!r}")
        self.far_field: Literal["quadrupole", "tree", "monopole"] = far_field
        self.bh_theta = (_FAR_FIELDS[far_field] if bh_theta is None
                         else as_float(f + "bh_theta", bh_theta, gt=0.0, le=10.0))
        if far_field == "quadrupole" and not self.bh_theta < 1.0:
            raise ValueError(f"FreeWake.bh_theta must be < 1 with far_field 'quadrupole', got {self.bh_theta!r}")
        self.far_field_tolerance = (_TOLERANCES[far_field] if far_field_tolerance is None
                                    else as_float(f + "far_field_tolerance", far_field_tolerance, ge=0.0, le=10.0))
        if far_field != "quadrupole" and self.far_field_tolerance != 0.0:
            raise ValueError(f"FreeWake.far_field_tolerance applies to far_field 'quadrupole' only; "
                             f"it must be 0 or None with {far_field!r}, got {self.far_field_tolerance!r}")
        self.bh_min_particles = as_int(f + "bh_min_particles", bh_min_particles, ge=0, le=2**31 - 1)
        self.merge_every = as_int(f + "merge_every", merge_every, ge=0, le=2**31 - 1)
        self.merge_min_particles = as_int(f + "merge_min_particles", merge_min_particles, ge=0, le=2**31 - 1)
        self.merge_kappa = as_float(f + "merge_kappa", merge_kappa, gt=0.0, le=1e6)
        self.merge_chi_min = as_float(f + "merge_chi_min", merge_chi_min, ge=0.0, le=1.0)
        self.merge_region_m = as_float(f + "merge_region_m", merge_region_m, ge=0.0, le=1e30)
        self.core_spread_nu = as_float(f + "core_spread_nu", core_spread_nu, ge=0.0)
        self.strength_decay_tau_rev = as_float(f + "strength_decay_tau_rev", strength_decay_tau_rev, ge=0.0)
        base = rotor.polar._plain()  # the flow-dependent polars come per element below
        cls: Any = _aelith._VpmRotorLinear if base.is_linear else _aelith._VpmRotorTabulated
        core = cls(rotor.definition(), base.compiled(), max_particles=self.max_particles,
                   sigma=self.core_size_m, relax=self.relax, nonlinear_lifting_line=self.nonlinear_lifting_line,
                   tip_clustering=self.tip_clustering, local_core=self.local_core, barnes_hut=self.barnes_hut,
                   bh_theta=self.bh_theta, bh_min_particles=self.bh_min_particles,
                   merge_wake=self.merge_every > 0, merge_every=self.merge_every,
                   merge_min_particles=self.merge_min_particles, merge_kappa=self.merge_kappa,
                   merge_chi_min=self.merge_chi_min, merge_region_dist=self.merge_region_m,
                   core_spread_nu=self.core_spread_nu, strength_decay_tau_rev=self.strength_decay_tau_rev)
        if rotor.uses_element_polars:
            # The same rotor with one polar per lifting-line element (cosine-spaced when clustered).
            core = _native._VpmRotorSections(core, rotor.compiled_element_polars(_native.lifting_line_radii(core)))
        if self.tip_relief:
            core = _native.vpm_tip_relief(core, _NEAR_CORE_OVER_WIDTH, True)
        self._core = core
        # Every far field steps through _native's step (with the tree, the compiled class's own
        # evaluation bit for bit), which refuses another rotor's state and raises
        # NonFiniteLoadsError instead of returning NaN loads.
        # The far-field keywords of the compiled steps (none: the class's own tree).
        self._far_field_kw: dict[str, Any] = ({} if far_field == "tree" else {
            "far_field": far_field, "theta": self.bh_theta, "tolerance": self.far_field_tolerance})
        self.step = functools.partial(_native.vpm_step, core, **self._far_field_kw)
        self.initial_rotor_state = core.initial_rotor_state

    _state_class = VpmRotorState

    def _check_state(self, state: object, where: str) -> None:
        """Refuse a state of another class, or whose circulations are for another rotor.

        Parameters
        ----------
        state : object
            The state to check.
        where : str
            The caller's name, for the message.
        """
        super()._check_state(state, where)
        assert isinstance(state, VpmRotorState)
        arrays = _native.vpm_state_arrays(state)
        if arrays["gamma"] is not None:
            B, n = self.rotor.n_blades, self.rotor.n_elements
            if arrays["gamma_blades"] != B or arrays["gamma"].size != B * n:
                raise ValueError(f"{where}: state holds the circulations of {arrays['gamma_blades']} blades and "
                                 f"{arrays['gamma'].size} values, this rotor has {B} blades x {n} elements")

    def _settings(self) -> dict[str, Any]:
        out: dict[str, Any] = {}
        if self._steps_given is not None:
            out["steps_per_revolution"] = self.steps_per_revolution
        elif self._step_given is not None:
            out["step_deg"] = self._step_given
        if self.revolutions != 12:
            out["revolutions"] = self.revolutions
        if self._default_particles:
            if self.wake_revolutions != 8.0:
                out["wake_revolutions"] = self.wake_revolutions
        else:
            out["max_particles"] = self.max_particles
        if self._default_core:
            if self.core_over_R != 0.35:
                out["core_over_R"] = self.core_over_R
        else:
            out["core_size_m"] = self.core_size_m
        if self.far_field != _DEFAULT_FAR_FIELD:
            out["far_field"] = self.far_field
        if self.bh_theta != _FAR_FIELDS[self.far_field]:
            out["bh_theta"] = self.bh_theta
        if self.far_field_tolerance != _TOLERANCES[self.far_field]:
            out["far_field_tolerance"] = self.far_field_tolerance
        for key, default in (("average_revolutions", 4), ("relax", 0.35), ("nonlinear_lifting_line", True),
                             ("tip_clustering", True), ("local_core", True), ("tip_relief", True),
                             ("barnes_hut", True),
                             ("bh_min_particles", 2048), ("merge_every", 0),
                             ("merge_min_particles", 0), ("merge_kappa", 0.7), ("merge_chi_min", 0.9),
                             ("merge_region_m", 0.0), ("core_spread_nu", 0.0), ("strength_decay_tau_rev", 0.0)):
            value = getattr(self, key)
            if value != default:
                out[key] = value
        return out

    def _stable_dt(self, inputs: RotorInputs, state: VpmRotorState) -> float:
        omega = abs(inputs.omega_rad_s)
        return 2.0 * math.pi / (omega * self.steps_per_revolution) if omega > 0.0 else math.inf

    def max_stable_dt(self, op_or_inputs: OperatingPoint | RotorInputs, state: VpmRotorState | None = None) -> float:
        """Time step (s) of `steps_per_revolution` steps per revolution at this rotor speed.

        Parameters
        ----------
        op_or_inputs : OperatingPoint or aelith.RotorInputs
            The operating point.
        state : VpmRotorState, optional
            Not used (the step depends on the rotor speed only).

        Returns
        -------
        float
            Step (s); ``math.inf`` for a rotor at rest.
        """
        inputs, _ = _as_inputs(op_or_inputs, "FreeWake.max_stable_dt")
        return self._stable_dt(inputs, self.initial_rotor_state())

    def _march(self, op: OperatingPoint) -> tuple[VpmRotorState, list[AeroResult]]:
        if not op.omega_rad_s > 0.0:
            raise ValueError(f"OperatingPoint.omega_rad_s must be > 0 to march the wake, got {op.omega_rad_s!r}")
        check_tip_speed(op.omega_rad_s, self.rotor.radius_m, "OperatingPoint.omega_rad_s", "to march the wake")
        inputs = op.inputs()
        dt = self.max_stable_dt(op)
        st = self.initial_rotor_state()
        last: list[AeroResult] = []
        n = self.steps_per_revolution
        keep = min(self.average_revolutions, self.revolutions - 1)
        for k in range(self.revolutions * n):
            try:
                result, st = self.step(inputs, st, dt)
            except NonFiniteLoadsError as exc:
                raise NonFiniteLoadsError("FreeWake", exc.quantity, f"(at step {k} of {self.revolutions * n} "
                                          f"marching {self.revolutions} revolutions at {op!r})") from exc
            if k >= (self.revolutions - keep) * n:
                last.append(result)
        self._check_finite(last[0], st, last[-1], lambda: f"(marching {self.revolutions} revolutions at {op!r})")
        return st, last

    def settle(self, op: OperatingPoint, state: VpmRotorState | None = None) -> VpmRotorState:
        """The wake after marching `revolutions` revolutions at a fixed operating point.

        Parameters
        ----------
        op : OperatingPoint
            The operating point, held fixed; tip speed Ω R at least 0.001 m/s.
        state : VpmRotorState, optional
            Not used: the march starts from rest (checked like every state).

        Returns
        -------
        VpmRotorState
            The state at the end of the march: the wake, circulations and
            azimuth from which a simulation can go on.
        """
        op = _check_op(op, "FreeWake.settle")
        if state is not None:
            self._check_state(state, "FreeWake.settle")
        return self._march(op)[0]

    def performance(self, op: OperatingPoint) -> Performance:
        """Loads averaged over the last `average_revolutions` of `revolutions` revolutions marched from rest.

        Parameters
        ----------
        op : OperatingPoint
            The operating point, held fixed; tip speed Ω R at least 0.001 m/s.

        Returns
        -------
        Performance
            The induced inflow is that of momentum theory at the averaged thrust.

        Warns
        -----
        ModelValidityWarning
            If the power is below the ideal power of momentum theory in hover
            or climb (rule ``"free-wake resolution"``, see :mod:`aelith.validity`).
        """
        op = _check_op(op, "FreeWake.performance")
        perf = self._performance(op)
        _validity.warn_outside(self, op, perf, None, "FreeWake.performance")
        return perf

    def _performance(self, op: OperatingPoint) -> Performance:
        """The averaged loads of :meth:`performance`, without the warning of range."""
        _, last = self._march(op)
        to_hub = np.array(op.R_hub).T
        force = np.mean([to_hub @ r.F_world for r in last], axis=0)
        moment = np.mean([to_hub @ r.m_hub_world for r in last], axis=0)
        torque = float(np.mean([r.Q_spin for r in last]))
        return Performance.from_hub_loads(thrust_N=-float(force[2]), torque_Nm=torque, H_N=float(force[0]),
                                          Y_N=float(force[1]), Mx_Nm=float(moment[0]), My_Nm=float(moment[1]),
                                          op=op, radius_m=self.rotor.radius_m, model="FreeWake")

    # ------------------------------------------------------------------ run

    def run(self, op: OperatingPoint, *, revolutions: int | None = None, progress: bool = False,
            until_converged: bool = False, state: VpmRotorState | None = None, vtk_every: int | None = None,
            vtk_dir: str | os.PathLike[str] | None = None) -> FreeWakeRun:
        """March the wake at a fixed operating point and record the run.

        Parameters
        ----------
        op : OperatingPoint
            The operating point, held fixed; tip speed Ω R at least 0.001 m/s.
        revolutions : int, optional
            Revolutions to march, 1 to 1,000,000 (each `steps_per_revolution` steps).
            Default: the model's `revolutions`.
        progress : bool, optional
            Show a tqdm progress bar (needs tqdm). Default False: no output.
        until_converged : bool, optional
            Stop at the end of the first revolution at which the run is
            converged (per-revolution mean thrust changing by under 1 %),
            once at least `wake_revolutions` revolutions have been marched.
            Default False.
        state : VpmRotorState, optional
            Where to start, for example :func:`aelith.io.load_state`; the run
            then continues bit for bit. None (default) starts from rest.
        vtk_every : int, optional
            Write the wake every so many steps (>= 1) into `vtk_dir` as
            ``wake_000000.vtu``, ``wake_000001.vtu``, ... (numbered from 0 in
            order) with the collection ``wake.pvd`` (times in s from the start
            of the run), which ParaView opens as a time series.
        vtk_dir : str or path-like, optional
            Existing directory for the VTK files; needed with `vtk_every`.

        Returns
        -------
        FreeWakeRun
            The history, the per-revolution means, the convergence flag, the
            final state and the mean performance of the last revolutions.

        Raises
        ------
        ValueError
            If an argument breaks its rule or the rotor speed is not > 0.
        NonFiniteLoadsError
            If the loads or the wake stop being finite (the message names the step).

        Warns
        -----
        ModelValidityWarning
            If the mean power is below the ideal power of momentum theory in
            hover or climb (rule ``"free-wake resolution"``, see :mod:`aelith.validity`).
        """
        name = "FreeWake.run"
        op = _check_op(op, name)
        if not op.omega_rad_s > 0.0:
            raise ValueError(f"{name}: op.omega_rad_s must be > 0 to march the wake, got {op.omega_rad_s!r}")
        check_tip_speed(op.omega_rad_s, self.rotor.radius_m, f"{name}: op.omega_rad_s", "to march the wake")
        n_rev = self.revolutions if revolutions is None else as_int(f"{name}: revolutions", revolutions, ge=1,
                                                                   le=10**6)
        show = as_bool(f"{name}: progress", progress)
        stop_early = as_bool(f"{name}: until_converged", until_converged)
        if state is None:
            st = self.initial_rotor_state()
            psi0 = 0.0
        else:
            self._check_state(state, name)
            st = state
            psi0 = float(_native.vpm_state_arrays(state)["psi"])
        out_dir: Path | None = None
        every = 0
        if vtk_every is not None:
            every = as_int(f"{name}: vtk_every", vtk_every, ge=1)
            if vtk_dir is None:
                raise ValueError(f"{name}: vtk_every needs vtk_dir, the directory to write the files into")
            out_dir = Path(vtk_dir)
            if not out_dir.is_dir():
                raise ValueError(f"{name}: vtk_dir must be an existing directory, got {os.fspath(vtk_dir)!r}")
        elif vtk_dir is not None:
            raise ValueError(f"{name}: vtk_dir is given without vtk_every (steps between files)")

        import pandas as pd

        inputs = op.inputs()
        dt = self.max_stable_dt(op)
        n = self.steps_per_revolution
        total = n_rev * n
        forces = np.empty((total, 3))
        moments = np.empty((total, 3))
        torque = np.empty(total)
        count = np.empty(total, dtype=np.int64)
        wall = np.empty(total)
        step = self.step
        clock = time.perf_counter
        # The azimuth of blade 0 advanced as the march advances it, so a restart continues it exactly.
        two_pi = 2.0 * math.pi
        dpsi = op.omega_rad_s * dt
        psi = np.empty(total)
        angle = psi0
        bar: Any = None
        if show:
            from tqdm.auto import tqdm  # type: ignore[import-not-found, import-untyped, unused-ignore]

            bar = tqdm(total=total, unit="step", desc="free wake", leave=False)
        vtk: list[tuple[float, str]] = []
        rev_thrust: list[float] = []
        to_hub = np.array(op.R_hub).T
        converged = False
        done = 0
        try:
            for k in range(total):
                psi[k] = angle
                t0 = clock()
                try:
                    result, st = step(inputs, st, dt)
                except NonFiniteLoadsError as exc:
                    raise NonFiniteLoadsError("FreeWake", exc.quantity,
                                              f"(at step {k} of the run at {op!r})") from exc
                wall[k] = clock() - t0
                forces[k] = result.F_world
                moments[k] = result.m_hub_world
                torque[k] = result.Q_spin
                count[k] = st.n_particles
                angle = math.fmod(angle + dpsi, two_pi)
                if angle < 0.0:
                    angle += two_pi
                done = k + 1
                if bar is not None:
                    bar.update(1)
                if out_dir is not None and done % every == 0:
                    from .io import write_wake_vtk

                    file_name = f"wake_{len(vtk):06d}.vtu"
                    write_wake_vtk(st, out_dir / file_name)
                    vtk.append((done * dt, file_name))
                if done % n == 0:
                    first = done - n
                    rev_thrust.append(-float(np.mean(forces[first:done] @ to_hub[2])))
                    if len(rev_thrust) >= 2:
                        converged = abs(rev_thrust[-1] - rev_thrust[-2]) < CONVERGED_RTOL * abs(rev_thrust[-2])
                    if stop_early and converged and len(rev_thrust) >= self.wake_revolutions:
                        break
        finally:
            if bar is not None:
                bar.close()
            if out_dir is not None and vtk:
                _write_pvd(out_dir / "wake.pvd", vtk)
        if not (np.isfinite(forces[:done]).all() and np.isfinite(torque[:done]).all()):
            bad = int(np.argmin(np.isfinite(forces[:done]).all(axis=1) & np.isfinite(torque[:done])))
            raise NonFiniteLoadsError("FreeWake", "thrust, hub force or torque",
                                      f"(at step {bad} of the run at {op!r})")
        if not np.isfinite(moments[:done]).all():
            raise NonFiniteLoadsError("FreeWake", "hub moments", f"(in a run at {op!r})")

        hub_f = forces[:done] @ to_hub.T
        hub_m = moments[:done] @ to_hub.T
        steps = np.arange(done)
        history = pd.DataFrame({
            "time_s": steps * dt,
            "azimuth_deg": np.degrees(psi[:done]),
            "revolution": steps // n,
            "thrust_N": -hub_f[:, 2],
            "torque_Nm": torque[:done],
            "Mx_Nm": hub_m[:, 0],
            "My_Nm": hub_m[:, 1],
            "n_particles": count[:done],
            "wall_s": wall[:done],
        })
        complete = history[history["revolution"] < done // n]
        per_rev = complete.groupby("revolution")[["thrust_N", "torque_Nm", "Mx_Nm", "My_Nm"]].mean()
        omega_r = op.omega_rad_s * self.rotor.radius_m
        per_rev["CT"] = per_rev["thrust_N"] / (op.rho_kg_m3 * math.pi * self.rotor.radius_m ** 2 * omega_r ** 2)
        per_rev["n_particles"] = complete.groupby("revolution")["n_particles"].last()
        perf: Performance | None = None
        if len(per_rev):
            tail = per_rev.iloc[-min(self.average_revolutions, len(per_rev)):]
            rows = hub_f[tail.index[0] * n: (tail.index[-1] + 1) * n]
            mrows = hub_m[tail.index[0] * n: (tail.index[-1] + 1) * n]
            perf = Performance.from_hub_loads(
                thrust_N=float(-rows[:, 2].mean()), torque_Nm=float(tail["torque_Nm"].mean()),
                H_N=float(rows[:, 0].mean()), Y_N=float(rows[:, 1].mean()), Mx_Nm=float(mrows[:, 0].mean()),
                My_Nm=float(mrows[:, 1].mean()), op=op, radius_m=self.rotor.radius_m, model="FreeWake")
        if perf is not None:
            _validity.warn_outside(self, op, perf, None, name)
        return FreeWakeRun(history=history, revolutions=per_rev, converged=converged, state=st,
                           performance=perf, op=op, step_deg=self.step_deg, _rotor=self.rotor,
                           _merged=self.merge_every > 0, _centred=self.tip_relief)
