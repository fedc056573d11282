"""Hover tip-vortex geometry: the empirical wake fits and the trace of a free wake.

Two empirical descriptions of the tip vortex of a hovering rotor, as
functions of wake age ψ_w (the angle the blade has turned since it shed the
element of vortex):

* radial contraction, Kocurek & Tangler (1977),
  ``r/R = A + (1 − A) exp(−Λ ψ_w)`` with ``A = 0.78`` and
  ``Λ = 0.145 + 27 C_T`` (:func:`kocurek_tangler_radius`);
* axial descent, Landgrebe (1972), two straight lines in ψ_w that meet at
  the first passage of the following blade, ψ_w = 2π/B: slope ``k1`` before,
  ``k2`` after, with ``k1 = −0.25 (C_T/σ + 0.001 θ_tw)`` and
  ``k2 = −(1.41 + 0.0141 θ_tw) √(C_T/2)`` (:func:`landgrebe_depth`).

C_T is the rotorcraft thrust coefficient T / (ρ π R² (Ω R)²), σ the rotor
solidity B c / (π R) and θ_tw the linear blade twist from root to tip in
degrees (negative for wash-out). Both fits were drawn from model rotors of
helicopter proportions in hover (C_T about 0.002 to 0.01); they describe the
near wake, over the first one or two revolutions of wake age.

:func:`tip_vortex` picks the tip vortex of one blade out of the particles of
a free wake (the (n, 7) array of :func:`aelith.io.wake_particles`) and
returns its radius and depth against wake age, in the same columns as
:func:`hover_wake_fit`, so the two compare directly. The two functions that
return tables need pandas.

References
----------
J. D. Kocurek and J. L. Tangler, "A prescribed wake lifting surface hover
performance analysis", J. American Helicopter Society 22(1), 1977.
A. J. Landgrebe, "The wake geometry of a hovering helicopter rotor and its
influence on rotor performance", J. American Helicopter Society 17(4), 1972.
J. G. Leishman, Principles of Helicopter Aerodynamics, 2nd ed., §10.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, overload

import numpy as np
import numpy.typing as npt

from ._checks import FloatArray, as_bool, as_float, as_int

if TYPE_CHECKING:
    import pandas as pd

__all__ = [
    "COLUMNS",
    "KT_ASYMPTOTE",
    "hover_wake_fit",
    "kocurek_tangler_radius",
    "landgrebe_depth",
    "landgrebe_slopes",
    "tip_vortex",
]

#: Columns of the frames returned by :func:`tip_vortex` and :func:`hover_wake_fit`.
COLUMNS = ("age_deg", "r_over_R", "depth_over_R")

#: Far-wake radius of the Kocurek–Tangler contraction, A (fraction of R).
KT_ASYMPTOTE = 0.78

_DEG = math.pi / 180.0


def _ages(age_deg: npt.ArrayLike) -> FloatArray:
    raw = np.asarray(age_deg)
    if raw.dtype.kind not in "iuf":
        raise TypeError(f"age_deg must be a number or an array of numbers, got {type(age_deg).__name__} "
                        f"of dtype {raw.dtype}")
    a = raw.astype(np.float64)
    bad = ~(np.isfinite(a) & (a >= 0.0))
    if bad.any():
        first = float(a[bad].flat[0])
        raise ValueError(f"age_deg must be finite and >= 0 (deg), got {first!r}")
    return a


def _result(a: FloatArray, scalar: bool) -> float | FloatArray:
    return float(a) if scalar else a


@overload
def kocurek_tangler_radius(age_deg: float, ct: float) -> float:
    """Tip-vortex radius r/R (-) at one wake age `age_deg` (deg) for thrust coefficient `ct` (-)."""
@overload
def kocurek_tangler_radius(age_deg: npt.ArrayLike, ct: float) -> float | FloatArray:
    """Tip-vortex radii r/R (-) at the wake ages `age_deg` (deg) for thrust coefficient `ct` (-)."""


def kocurek_tangler_radius(age_deg: npt.ArrayLike, ct: float) -> float | FloatArray:
    """Radius of the hover tip vortex against wake age, Kocurek & Tangler.

    Parameters
    ----------
    age_deg : float or array_like
        Wake age ψ_w (deg), >= 0.
    ct : float
        Thrust coefficient T / (ρ π R² (Ω R)²) (-), > 0.

    Returns
    -------
    float or numpy.ndarray
        r/R (-) = 0.78 + 0.22 exp(−(0.145 + 27 C_T) ψ_w), ψ_w in radians;
        1 at age 0, falling towards 0.78. A float for a scalar age.

    Raises
    ------
    ValueError
        If an age is negative or not finite, or `ct` is not > 0.
    """
    c = as_float("ct", ct, gt=0.0)
    a = _ages(age_deg)
    lam = 0.145 + 27.0 * c
    r = KT_ASYMPTOTE + (1.0 - KT_ASYMPTOTE) * np.exp(-lam * a * _DEG)
    return _result(r, a.ndim == 0)


def landgrebe_slopes(ct: float, solidity: float, twist_deg: float = 0.0) -> tuple[float, float]:
    """Landgrebe's descent rates of the hover tip vortex.

    Parameters
    ----------
    ct : float
        Thrust coefficient T / (ρ π R² (Ω R)²) (-), > 0.
    solidity : float
        Rotor solidity B c / (π R) (-), > 0.
    twist_deg : float, optional
        Linear blade twist θ_tw from root to tip (deg), negative for wash-out. Default 0.

    Returns
    -------
    k1, k2 : float
        Axial displacement per radian of wake age, in units of R, before and
        after the first blade passage (-/rad): k1 = −0.25 (C_T/σ + 0.001 θ_tw),
        k2 = −(1.41 + 0.0141 θ_tw) √(C_T/2). Negative: the vortex moves
        downstream (Landgrebe's z is positive up the shaft, against the wake).

    Raises
    ------
    ValueError
        If `ct` or `solidity` is not > 0, or `twist_deg` is not finite.
    """
    c = as_float("ct", ct, gt=0.0)
    s = as_float("solidity", solidity, gt=0.0)
    tw = as_float("twist_deg", twist_deg)
    k1 = -0.25 * (c / s + 0.001 * tw)
    k2 = -(1.41 + 0.0141 * tw) * math.sqrt(c / 2.0)
    return k1, k2


@overload
def landgrebe_depth(age_deg: float, ct: float, solidity: float, n_blades: int,
                    twist_deg: float = 0.0) -> float:
    """Tip-vortex depth z/R (-) at one wake age `age_deg` (deg); twist `twist_deg` (deg)."""
@overload
def landgrebe_depth(age_deg: npt.ArrayLike, ct: float, solidity: float, n_blades: int,
                    twist_deg: float = 0.0) -> float | FloatArray:
    """Tip-vortex depths z/R (-) at the wake ages `age_deg` (deg); twist `twist_deg` (deg)."""


def landgrebe_depth(age_deg: npt.ArrayLike, ct: float, solidity: float, n_blades: int,
                    twist_deg: float = 0.0) -> float | FloatArray:
    """Depth of the hover tip vortex below the rotor against wake age, Landgrebe.

    Parameters
    ----------
    age_deg : float or array_like
        Wake age ψ_w (deg), >= 0.
    ct : float
        Thrust coefficient T / (ρ π R² (Ω R)²) (-), > 0.
    solidity : float
        Rotor solidity B c / (π R) (-), > 0.
    n_blades : int
        Number of blades B, >= 1; the slope changes at ψ_w = 2π/B, where the
        next blade passes over the vortex.
    twist_deg : float, optional
        Linear blade twist θ_tw from root to tip (deg). Default 0.

    Returns
    -------
    float or numpy.ndarray
        Depth/R (-), positive downstream along the shaft:
        −k1 ψ_w up to ψ_w = 2π/B, then −k1 2π/B − k2 (ψ_w − 2π/B), ψ_w in
        radians (see :func:`landgrebe_slopes`). A float for a scalar age.

    Raises
    ------
    ValueError
        If an age is negative or not finite, `ct` or `solidity` is not > 0,
        or `n_blades` is < 1.
    TypeError
        If `n_blades` is not an integer.
    """
    k1, k2 = landgrebe_slopes(ct, solidity, twist_deg)
    b = as_int("n_blades", n_blades, ge=1)
    a = _ages(age_deg) * _DEG
    passage = 2.0 * math.pi / b
    z = np.where(a <= passage, -k1 * a, -k1 * passage - k2 * (a - passage))
    return _result(z, a.ndim == 0)


def hover_wake_fit(age_deg: npt.ArrayLike, ct: float, solidity: float, n_blades: int,
                   twist_deg: float = 0.0) -> pd.DataFrame:
    """The empirical hover tip-vortex path at the given wake ages.

    Parameters
    ----------
    age_deg : array_like
        Wake ages ψ_w (deg), >= 0.
    ct : float
        Thrust coefficient T / (ρ π R² (Ω R)²) (-), > 0.
    solidity : float
        Rotor solidity B c / (π R) (-), > 0.
    n_blades : int
        Number of blades, >= 1.
    twist_deg : float, optional
        Linear blade twist from root to tip (deg), for the descent. Default 0.

    Returns
    -------
    pandas.DataFrame
        Columns ``age_deg`` (deg), ``r_over_R`` (-, Kocurek–Tangler) and
        ``depth_over_R`` (-, Landgrebe, positive downstream), one row per age.
    """
    import pandas as pd

    a = np.atleast_1d(_ages(age_deg)).astype(np.float64)
    return pd.DataFrame({
        "age_deg": a,
        "r_over_R": np.atleast_1d(kocurek_tangler_radius(a, ct)),
        "depth_over_R": np.atleast_1d(landgrebe_depth(a, ct, solidity, n_blades, twist_deg)),
    })


def tip_vortex(particles: npt.ArrayLike, *, n_blades: int, n_elements: int, step_deg: float,
               radius_m: float, blade: int = 0, centred: bool = False, rolled_up: bool = False) -> pd.DataFrame:
    """The tip vortex of one blade in a free wake, against wake age.

    Parameters
    ----------
    particles : array_like, shape (n, 7)
        Wake particles in wake order, as returned by
        :func:`aelith.io.wake_particles`: hub-frame position x, y, z (m,
        z along the shaft, thrust along −z), strength ax, ay, az (m³/s) and
        core size (m).
    n_blades : int
        Number of blades of the rotor that shed the wake, >= 1.
    n_elements : int
        Number of lifting-line elements per blade, >= 1.
    step_deg : float
        Azimuth step of the march, Ω dt (deg), > 0.
    radius_m : float
        Tip radius R (m), > 0.
    blade : int, optional
        Which blade's tip vortex, 0 to `n_blades` − 1. Default 0.
    centred : bool, optional
        Whether the trailing particles sit at the centres of their filaments,
        half a step back along the blade's path, as ``FreeWake`` with its tip
        relief (the default) sheds them; False (default) for particles shed
        at the blade, as the compiled classes of ``aelith._aelith`` and
        ``FreeWake(tip_relief=False)`` shed them: pass the model's
        ``tip_relief``.
    rolled_up : bool, optional
        Trace the vorticity that rolls up into the tip vortex rather than the
        tip particle alone: in each step, the strength-weighted centroid of
        the blade's trailing particles from the tip inwards as long as their
        strength points the way the tip particle's does (the vorticity
        trailed outboard of the blade's peak circulation). Where the loading
        peaks at the last element the two are the same; where it falls off
        towards the tip (``FreeWake``'s tip relief) the tip particle carries
        only the last element's circulation and wanders about the vortex the
        others form. Default False.

    Returns
    -------
    pandas.DataFrame
        One row per step still present in the wake, youngest first:
        ``age_deg`` — wake age of the particle, the angle the rotor has turned
        since the particle left the tip (deg), k × `step_deg` for the particle
        shed k steps ago (k = 1, 2, ...), (k + 1/2) × `step_deg` with
        `centred`; ``r_over_R`` — its distance from the
        shaft (-); ``depth_over_R`` — its position along the shaft, positive
        downstream of the disc (in the direction of the wake, hub +z) (-).
        Empty if the wake holds no complete tip particle.

    Raises
    ------
    ValueError
        If `particles` is not an (n, 7) array, an argument breaks its bound,
        or the particles are not laid out as an unmerged march sheds them
        (see Notes).
    TypeError
        If an integer argument is not an integer.

    Notes
    -----
    Each step of the march appends, blade after blade, first the trailing
    particles at the n + 1 element edges (root to tip; the last is the tip
    vortex), then the shed particles at the n element midpoints. The cap
    removes whole particles from the oldest end, so counted from the newest
    end the tip particle of `blade` shed k steps ago sits at a fixed index.
    The trace relies on that: shed particles carry a strength along the span,
    with no component along the shaft (az = 0 exactly), and every slot where
    the layout puts one is checked. A merged wake (``merge_wake=True``) is
    reordered by the merge and is refused, as is a wake in which some element
    shed nothing in a step (a zero jump of circulation leaves no particle and
    shifts the layout) or one traced with the wrong `n_elements`; trace such
    a run without merging. `n_blades` must be the rotor's: every blade sheds
    the same pattern, so a wrong count passes the check and mixes blades.
    """
    p = np.asarray(particles, dtype=np.float64)
    if p.ndim != 2 or p.shape[1] != 7:
        raise ValueError(f"particles must be an (n, 7) array of wake particles, got shape {p.shape}")
    b_count = as_int("n_blades", n_blades, ge=1)
    n = as_int("n_elements", n_elements, ge=1)
    step = as_float("step_deg", step_deg, gt=0.0)
    radius = as_float("radius_m", radius_m, gt=0.0)
    which = as_int("blade", blade, ge=0, le=b_count - 1)
    half = 0.5 if as_bool("centred", centred) else 0.0

    per_blade = 2 * n + 1
    per_step = b_count * per_blade
    count = p.shape[0]
    # Tip slot of `which` in the block shed k steps before the newest (k = 0 newest).
    offset = which * per_blade + n
    k = np.arange((count + offset) // per_step)
    tip = count - (k + 1) * per_step + offset

    if k.size:
        # Every shed slot of every step in the traced span must hold a shed particle.
        block_start = count - (k + 1) * per_step
        shed = (block_start[:, None, None] + np.arange(b_count)[None, :, None] * per_blade
                + n + 1 + np.arange(n)[None, None, :]).ravel()
        shed = shed[shed >= 0]
        wrong = shed[p[shed, 5] != 0.0]
        if wrong.size:
            i = int(wrong.max())
            raise ValueError(
                f"particles do not follow the shedding order of an unmerged march with n_blades={b_count} "
                f"and n_elements={n}: particle {i} should be shed vorticity (no strength along the shaft) "
                f"but has az = {float(p[i, 5])!r}; a merged wake (merge_wake=True) or a step in which an element "
                "shed nothing cannot be traced")

    import pandas as pd

    x, y, z = p[tip, 0], p[tip, 1], p[tip, 2]
    if as_bool("rolled_up", rolled_up) and k.size:
        # Column m: the trailing particle of edge n - m of the same step and blade (the cap may have cut
        # the inner ones of the oldest step).
        idx = tip[:, None] - np.arange(n + 1)[None, :]
        present = idx >= 0
        a = p[np.where(present, idx, 0), 3:6]
        along = np.einsum("kmi,ki->km", a, a[:, 0, :]) > 0.0
        weight = np.linalg.norm(a, axis=2) * np.cumprod(along & present, axis=1)
        total = weight.sum(axis=1)
        ok = total > 0.0
        pos = p[np.where(present, idx, 0), 0:3]
        centre = np.einsum("km,kmi->ki", weight, pos) / np.where(ok, total, 1.0)[:, None]
        tip_xyz = np.stack([x, y, z], axis=1)
        rolled = np.where(ok[:, None], centre, tip_xyz)
        x, y, z = rolled[:, 0], rolled[:, 1], rolled[:, 2]
    return pd.DataFrame({
        "age_deg": (k + 1 + half) * step,
        "r_over_R": np.hypot(x, y) / radius,
        "depth_over_R": z / radius,
    })
