"""What happens along the blade: element loads and flow of one model evaluation.

:func:`distribution` evaluates a quasi-static, Pitt-Peters or Øye model once
and returns what every blade element saw and carried, as an
``xarray.Dataset``; :func:`free_wake_step` advances the free wake by one
step and returns each blade's element loads and circulations the same way.

Variables (SI units in each variable's ``units`` attribute)::

    r, dr          element midpoint radius and width (m)
    psi            azimuth of the station or blade (rad)
    theta          blade pitch before twist (rad)
    U_P, U_T       velocity through the disc (along the shaft axis n, positive
                   when the air passes the disc against the thrust) and along
                   the blade's motion (m/s)
    phi, alpha     inflow angle atan2(U_P, U_T) and angle of attack
                   theta + twist - phi (rad)
    cl, cd         section coefficients at alpha, from the element's polar (-)
    inflow_ratio   U_P / (Omega R) (-)
    loss_factor    Prandtl tip x root loss factor at phi (-)
    mach           element Mach number sqrt(U_P^2 + U_T^2) / a (-)
    reynolds       element Reynolds number rho sqrt(U_P^2 + U_T^2) c / mu (-),
                   a and mu the speed of sound and viscosity of the
                   operating point's air
    dT_dr, dQ_dr   thrust (N/m) and drag torque (N m/m) per unit span
    circulation    bound circulation of one blade (m^2/s)
    settled        the quasi-static model only: whether the element's momentum
                   balance was solved on the physical branch (bool)

For the blade-element models ``dT_dr`` and ``dQ_dr`` hold all blades at that
azimuth; averaged over the azimuth stations and summed over the elements
(times ``dr``) they give the thrust and torque of the same evaluation. For the
free wake they hold one blade.
"""

from __future__ import annotations

import warnings
from collections.abc import Hashable
from typing import Any

import numpy as np
import xarray as xr

from . import _aelith, _native
from ._aelith import (
    AeroResult,
    OyeRotorState,
    PittPetersRotorState,
    QuasiStaticRotorState,
    RotorInputs,
    VpmRotorState,
)
from ._checks import as_float, caller_stacklevel
from .limits import check_tip_speed
from .operating import OperatingPoint, _as_inputs
from .warnings import ConvergenceWarning

__all__ = ["distribution", "free_wake_step", "hub_loads"]

#: Compiled blade-element classes: the model's name and its state class.
_BEM_KINDS: dict[type, tuple[str, type]] = {
    _aelith._QuasiStaticBEMLinear: ("QuasiStaticBEM", QuasiStaticRotorState),
    _aelith._QuasiStaticBEMTabulated: ("QuasiStaticBEM", QuasiStaticRotorState),
    _native._QuasiStaticBEMSections: ("QuasiStaticBEM", QuasiStaticRotorState),
    _aelith._PittPetersModelLinear: ("PittPeters", PittPetersRotorState),
    _aelith._PittPetersModelTabulated: ("PittPeters", PittPetersRotorState),
    _native._PittPetersModelSections: ("PittPeters", PittPetersRotorState),
    _aelith._OyeBEMModelLinear: ("Oye", OyeRotorState),
    _aelith._OyeBEMModelTabulated: ("Oye", OyeRotorState),
    _native._OyeBEMModelSections: ("Oye", OyeRotorState),
}

_VPM_CLASSES = (_aelith._VpmRotorLinear, _aelith._VpmRotorTabulated, _native._VpmRotorSections)

#: (units, description) of every variable.
_VARIABLES: dict[str, tuple[str, str]] = {
    "r": ("m", "element midpoint radius"),
    "r_over_R": ("1", "element midpoint radius over tip radius"),
    "dr": ("m", "element width"),
    "chord": ("m", "element chord"),
    "twist": ("rad", "element twist"),
    "psi": ("rad", "azimuth"),
    "theta": ("rad", "blade pitch before twist"),
    "U_P": ("m/s", "velocity through the disc along the shaft axis n"),
    "U_T": ("m/s", "velocity along the blade's motion"),
    "phi": ("rad", "inflow angle atan2(U_P, U_T)"),
    "alpha": ("rad", "angle of attack theta + twist - phi"),
    "cl": ("1", "section lift coefficient"),
    "cd": ("1", "section drag coefficient"),
    "inflow_ratio": ("1", "U_P / (Omega R)"),
    "loss_factor": ("1", "Prandtl tip x root loss factor at phi"),
    "mach": ("1", "element Mach number sqrt(U_P^2 + U_T^2) / a"),
    "reynolds": ("1", "element Reynolds number rho sqrt(U_P^2 + U_T^2) c / mu"),
    "dT_dr": ("N/m", "thrust per unit span (along -n)"),
    "dQ_dr": ("N m/m", "drag torque per unit span"),
    "circulation": ("m^2/s", "bound circulation of one blade"),
    "settled": ("1", "momentum balance solved on the physical branch"),
}
_FIELDS = ("theta", "U_P", "U_T", "phi", "alpha", "cl", "cd", "inflow_ratio", "loss_factor", "mach", "reynolds",
           "dT_dr", "dQ_dr", "circulation")


def _attrs(name: str, **extra: str) -> dict[str, str]:
    units, text = _VARIABLES[name]
    return {"units": units, "long_name": text, **extra}


def _thrust_torque(result: AeroResult, inputs: RotorInputs) -> tuple[float, float]:
    n = np.asarray(inputs.R_hub)[:, 2]
    return -float(n @ np.asarray(result.F_world)), float(result.Q_spin)


def _operating_attrs(inputs: RotorInputs, op: OperatingPoint | None, result: AeroResult) -> dict[str, Any]:
    thrust, torque = _thrust_torque(result, inputs)
    attrs: dict[str, Any] = {
        "omega_rad_s": float(inputs.omega_rad_s),
        "rho_kg_m3": float(inputs.rho_kg_m3),
        "collective_rad": float(inputs.collective_rad),
        "tilt_lon_rad": float(inputs.tilt_lon),
        "tilt_lat_rad": float(inputs.tilt_lat),
        "thrust_N": thrust,
        "torque_Nm": torque,
    }
    if op is not None:
        attrs["operating_point"] = repr(op)
    return attrs


def _compiled(model: Any, where: str) -> tuple[Any, str, type, Any]:
    """(compiled model, model name, state class, public model or None)."""
    public = model if hasattr(model, "rotor") and hasattr(model, "core") else None
    compiled = model.core if public is not None else model
    kind = _BEM_KINDS.get(type(compiled))
    if kind is None:
        for cls, k in _BEM_KINDS.items():  # a Python subclass of a compiled class
            if isinstance(compiled, cls):
                kind = k
                break
    if kind is None:
        if isinstance(compiled, _VPM_CLASSES):
            raise TypeError(f"{where}: model is a free wake, which has no single-shot evaluation; "
                            "use free_wake_step(model, op_or_inputs, state, dt)")
        raise TypeError(f"{where}: model must be a QuasiStaticBEM, PittPeters or Oye model (or its compiled "
                        f"class), got {type(model).__name__}")
    return compiled, kind[0], kind[1], public


def distribution(model: Any, op_or_inputs: OperatingPoint | RotorInputs,
                 state: QuasiStaticRotorState | PittPetersRotorState | OyeRotorState | None = None) -> xr.Dataset:
    """Spanwise (and azimuthal) flow and loads of one evaluation of a blade-element model.

    Parameters
    ----------
    model : QuasiStaticBEM, PittPeters or Oye
        The public model, or its compiled class (``model.core``, any polar kind).
    op_or_inputs : OperatingPoint or aelith.RotorInputs
        The operating point.
    state : QuasiStaticRotorState, PittPetersRotorState or OyeRotorState, optional
        Inflow state of the model's kind. None: for a public model the state it
        settles to at the operating point (:meth:`~aelith.PittPeters.settle`), for a compiled class
        its initial state.

    Returns
    -------
    xarray.Dataset
        Dimensions ``element`` and, when the evaluation is azimuth-resolved,
        ``azimuth`` (the model's ``n_psi`` stations, psi_i = 2 pi i / n_psi);
        an axisymmetric evaluation (the quasi-static model in axial flight
        without cyclic) has no ``azimuth`` dimension and a scalar ``psi`` of 0.
        Variables: see :mod:`aelith.distribution`; coordinates ``r``,
        ``r_over_R`` and ``psi``. Attributes: ``model``, ``n_blades``,
        ``resolved`` (1 or 0), the operating point (``omega_rad_s``,
        ``rho_kg_m3``, ``collective_rad``, tilts) and the ``thrust_N`` and
        ``torque_Nm`` of the same evaluation. For the quasi-static model also
        the boolean variable ``settled``: true where the element's momentum
        balance was solved on the physical branch (by its fixed-point
        iteration or, where that fails, by the bracketed search of the
        theory page), false only where the element has no physical solution
        (its loads are then those of the iteration's last pass).

    Raises
    ------
    TypeError
        If `model` is not a blade-element model, or `state` is not of its kind.
    ValueError
        If an Øye state does not have one pair of states per element (the
        check and the message of every entry that takes a state).

    Warns
    -----
    ConvergenceWarning
        For the quasi-static model, when elements have no physical momentum
        solution; the message says how many.

    Notes
    -----
    Elements in reverse flow carry no load: their angles, velocities and
    coefficients are NaN and their loads 0 (``settled`` true). With
    quasi-static flapping the thrust and torque of the elements are those of
    the rotor; the flapping turns the hub moments and in-plane forces, which
    the elements alone do not show.
    """
    where = "distribution"
    compiled, name, state_cls, public = _compiled(model, where)
    inputs, op = _as_inputs(op_or_inputs, where)
    if state is None:
        if public is not None:
            state = public.settle(op if op is not None else OperatingPoint.from_inputs(inputs))
        else:
            state = compiled.initial_rotor_state()
    elif public is not None:
        public._check_state(state, where)
    else:
        # The compiled class: the public models' checks, with its own element count.
        from .models import _check_oye_state_length, _check_state_class

        _check_state_class(state, state_cls, where)
        if isinstance(state, OyeRotorState):
            _check_oye_state_length(state, int(compiled.defn.blade.n_elements), where)
    raw = _native.distribution(compiled, inputs, state)
    resolved = bool(raw["resolved"])
    r = raw["r"]
    n_r = r.shape[0]
    radius = float(compiled.defn.blade.radius_m)
    if resolved:
        dims: tuple[str, ...] = ("azimuth", "element")
        shape: tuple[int, ...] = (raw["psi"].shape[0], n_r)
        psi = _variable(("azimuth",), raw["psi"], _attrs("psi"))
    else:
        dims, shape = ("element",), (n_r,)
        psi = xr.Variable((), 0.0, _attrs("psi", note="axisymmetric: the loads hold at every azimuth"))
    variables = {key: _variable(("element",), raw[key], _attrs(key)) for key in ("dr", "chord", "twist")}
    for key in _FIELDS:
        extra = {"blades": "all"} if key in ("dT_dr", "dQ_dr") else {}
        variables[key] = _variable(dims, raw[key].reshape(shape), _attrs(key, **extra))
    settled = raw.get("settled")
    if settled is not None:
        variables["settled"] = _variable(dims, settled.reshape(shape), _attrs("settled"))
        n_unsettled = int(settled.size - np.count_nonzero(settled))
        if n_unsettled:
            warnings.warn(f"distribution: {n_unsettled} of {settled.size} elements of the quasi-static model have no "
                          "physical momentum solution (settled is False there); their loads are those of the "
                          "fixed-point iteration's last pass", ConvergenceWarning, stacklevel=caller_stacklevel())
    variables["r"] = _variable(("element",), r, _attrs("r"))
    variables["r_over_R"] = _variable(("element",), r / radius, _attrs("r_over_R"))
    variables["psi"] = psi
    attrs = {"model": name, "n_blades": int(raw["n_blades"]), "resolved": int(resolved),
             **_operating_attrs(inputs, op, raw["result"])}
    return _dataset(variables, ("r", "r_over_R", "psi"), attrs)


def _variable(dims: tuple[str, ...], values: Any, attrs: dict[str, str]) -> xr.Variable:
    """A variable over a float64 array of the compiled module (no conversion needed)."""
    return xr.Variable(dims, values, attrs, fastpath=True)


def _dataset(variables: dict[str, xr.Variable], coord_names: tuple[str, ...], attrs: dict[str, Any],
             direct: bool = True) -> xr.Dataset:
    """A Dataset of variables that share their dimensions' lengths and have no index.

    The variables are aligned by construction, so the Dataset is assembled
    directly, without the constructor's merge and alignment (a tenth of its
    cost); an xarray without that constructor, or ``direct=False``, gets the
    public one.
    """
    construct = getattr(xr.Dataset, "_construct_direct", None) if direct else None
    if construct is not None:
        dims: dict[Hashable, int] = {}
        for v in variables.values():
            dims.update(zip(v.dims, v.shape))
        try:
            ds: xr.Dataset = construct(variables, set(coord_names), dims, attrs, {})
            return ds
        except TypeError:  # another signature: the public constructor below
            pass
    data = {k: v for k, v in variables.items() if k not in coord_names}
    coords = {k: variables[k] for k in coord_names}
    return xr.Dataset(data, coords=coords, attrs=attrs)


def free_wake_step(model: Any, op_or_inputs: OperatingPoint | RotorInputs, state: VpmRotorState,
                   dt: float | None = None) -> tuple[AeroResult, VpmRotorState, xr.Dataset]:
    """One free-wake step with the element loads and circulations of every blade.

    Parameters
    ----------
    model : FreeWake
        The public free-wake model, or its compiled class (``model.core``).
    op_or_inputs : OperatingPoint or aelith.RotorInputs
        The operating point of the step.
    state : VpmRotorState
        The state at the start of the step (not changed).
    dt : float, optional
        Step length (s), > 0. Default: the public model's ``max_stable_dt``
        (required for a compiled class).

    Returns
    -------
    result : aelith.AeroResult
        The loads of the step, exactly as ``step`` returns them (with the
        public model's far field).
    state : VpmRotorState
        The state after the step.
    loads : xarray.Dataset
        Dimensions ``blade`` and ``element`` (the lifting-line elements, cosine
        spaced with tip clustering); coordinates ``r``, ``r_over_R`` and
        ``psi`` (each blade's azimuth during the step); the variables of
        :mod:`aelith.distribution`, ``dT_dr`` and ``dQ_dr`` of one blade and
        ``circulation`` the blade's bound circulation. ``loss_factor`` is the
        Prandtl factor at phi for comparison only: the wake itself makes the
        tip loss of the free wake.

    Raises
    ------
    TypeError
        If `model` is not a free wake or `state` not a ``VpmRotorState``.
    ValueError
        If `dt` is not a finite positive number, or `state` holds the
        circulations of another rotor.
    NonFiniteLoadsError
        If the loads, the blade states or the wake stop being finite in the
        step (the message names the step).
    """
    where = "free_wake_step"
    public = model if hasattr(model, "rotor") and hasattr(model, "core") else None
    compiled = model.core if public is not None else model
    if not isinstance(compiled, _VPM_CLASSES):
        raise TypeError(f"{where}: model must be a FreeWake model (or its compiled class), "
                        f"got {type(model).__name__}")
    inputs, op = _as_inputs(op_or_inputs, where)
    if public is not None:
        public._check_state(state, where)
    elif not isinstance(state, VpmRotorState):
        raise TypeError(f"{where}: state must be a VpmRotorState, got {type(state).__name__}")
    if dt is None:
        if public is None:
            raise TypeError(f"{where}: dt is required for a compiled free-wake rotor")
        if not inputs.omega_rad_s > 0.0:
            raise ValueError(f"{where}: the rotor speed omega_rad_s must be > 0 for the default dt (one azimuth "
                             f"step), got {inputs.omega_rad_s!r}; give dt")
        check_tip_speed(inputs.omega_rad_s, public.rotor.radius_m, f"{where}: the rotor speed omega_rad_s",
                        "for the default dt (one azimuth step)")
        dt = float(public.max_stable_dt(inputs))
    h = as_float(f"{where}: dt", dt, gt=0.0)
    # The public model's far field, so that the step is the one its ``step`` takes.
    far = public._far_field_kw if public is not None else {}
    result, new_state, raw = _native.vpm_step_loads(compiled, inputs, state, h, **far)
    n_b = int(raw["n_blades"])
    r = raw["r"]
    n_r = r.shape[0]
    radius = float(r[-1] + 0.5 * raw["dr"][-1])  # the outer edge of the last element: the tip
    data: dict[str, Any] = {
        "dr": (("element",), raw["dr"], _attrs("dr")),
        "chord": (("element",), raw["chord"], _attrs("chord")),
        "twist": (("element",), raw["twist"], _attrs("twist")),
    }
    for key in _FIELDS:
        extra = {"blades": "one"} if key in ("dT_dr", "dQ_dr") else {}
        data[key] = (("blade", "element"), raw[key].reshape(n_b, n_r), _attrs(key, **extra))
    attrs = {"model": "FreeWake", "n_blades": n_b, "dt_s": h, **_operating_attrs(inputs, op, result)}
    ds = xr.Dataset(
        data,
        coords={"blade": (("blade",), np.arange(n_b)),
                "r": (("element",), r, _attrs("r")),
                "r_over_R": (("element",), r / radius, _attrs("r_over_R")),
                "psi": (("blade",), raw["psi"], _attrs("psi"))},
        attrs=attrs,
    )
    return result, new_state, ds


def hub_loads(ds: xr.Dataset) -> dict[str, float]:
    """Rotor totals from a blade-element :func:`distribution`, in the hub frame.

    Parameters
    ----------
    ds : xarray.Dataset
        A distribution of a blade-element model.

    Returns
    -------
    dict
        ``thrust_N`` and ``torque_Nm`` (the element loads averaged over the
        stations and summed over the span); ``H_N``, ``Y_N`` (in-plane force
        along hub x and y, N) and ``Mx_Nm``, ``My_Nm`` (hub moments of the
        blade thrust, N m) of rigid blades.
    """
    dr = ds["dr"]
    dT: Any = ds["dT_dr"] * dr
    dQ: Any = ds["dQ_dr"] * dr
    psi = ds["psi"]
    r = ds["r"]
    mean = (lambda v: v.mean("azimuth")) if "azimuth" in ds.dims else (lambda v: v)
    if "azimuth" in ds.dims:
        c: Any = np.cos(psi)
        s: Any = np.sin(psi)
        in_plane = dQ / r
        H = float(mean((s * in_plane).sum("element")))
        Y = float(mean((c * in_plane).sum("element")))
        M_c = float(mean((c * r * dT).sum("element")))
        M_s = float(mean((s * r * dT).sum("element")))
    else:
        H = Y = M_c = M_s = 0.0
    return {"thrust_N": float(mean(dT.sum("element"))), "torque_Nm": float(mean(dQ.sum("element"))),
            "H_N": H, "Y_N": Y, "Mx_Nm": M_s, "My_Nm": M_c}

