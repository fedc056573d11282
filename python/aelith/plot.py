"""Plots of what happens along the blade (matplotlib, imported only when a plot is made).

- :func:`spanwise_loading`: thrust per unit span, angle of attack and inflow
  ratio against r/R, from a :func:`~aelith.distribution.distribution` (the
  azimuth mean with its range over the revolution) or a free-wake step (one
  line per blade);
- :func:`disc_map`: a variable over the disc, azimuth x radius, from an
  azimuth-resolved distribution;
- :func:`polar_family`: c_l and c_d against angle of attack of a polar over
  Mach or Reynolds number, one curve per table.

Both return the matplotlib figure and draw into given axes when asked to.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from .polar import Polar

import numpy as np
import xarray as xr

if TYPE_CHECKING:
    from matplotlib.figure import Figure

__all__ = ["spanwise_loading", "disc_map", "polar_family"]

#: Variables shown in degrees rather than radians.
_ANGLES = {"alpha", "phi", "theta", "psi", "twist"}

_LABELS = {
    "dT_dr": "dT/dr (N/m)",
    "dQ_dr": "dQ/dr (N m/m)",
    "alpha": "angle of attack α (deg)",
    "phi": "inflow angle φ (deg)",
    "inflow_ratio": "inflow ratio U_P/(ΩR) (-)",
    "circulation": "circulation Γ (m²/s)",
    "cl": "c_l (-)",
    "cd": "c_d (-)",
    "loss_factor": "loss factor F (-)",
    "U_P": "U_P (m/s)",
    "U_T": "U_T (m/s)",
}


def _pyplot() -> Any:
    try:
        import matplotlib.pyplot as plt
    except ImportError:  # pragma: no cover - depends on the environment
        raise ImportError("aelith.plot needs matplotlib (pip install 'aelith[plot]')") from None
    return plt


def _values(ds: xr.Dataset, name: str) -> Any:
    if name not in ds:
        raise ValueError(f"variable must be one of {', '.join(sorted(_LABELS))}, got {name!r}")
    v = ds[name]
    return np.degrees(v) if name in _ANGLES else v


def spanwise_loading(ds: xr.Dataset, *, variables: tuple[str, ...] = ("dT_dr", "alpha", "inflow_ratio"),
                     axes: Any = None, label: str | None = None) -> Figure:
    """Spanwise loading: one panel per variable against r/R.

    Parameters
    ----------
    ds : xarray.Dataset
        From :func:`aelith.distribution.distribution` or
        :func:`aelith.distribution.free_wake_step`.
    variables : tuple of str, optional
        Variables to plot, one panel each. Default thrust per unit span (N/m),
        angle of attack (shown in deg) and inflow ratio (-).
    axes : sequence of matplotlib.axes.Axes, optional
        One axes per variable to draw into (for overlaying several cases);
        default a new figure.
    label : str, optional
        Legend label of the lines.

    Returns
    -------
    matplotlib.figure.Figure
        The figure drawn on (new unless axes were given).

    Notes
    -----
    An azimuth-resolved distribution shows the mean over the azimuth
    stations (NaN stations, in reverse flow, left out) with a band from the
    smallest to the largest value; a free-wake step shows one line per blade.
    """
    plt = _pyplot()
    if axes is None:
        fig, axes = plt.subplots(1, len(variables), figsize=(4.2 * len(variables), 3.4), constrained_layout=True)
        axes = np.atleast_1d(axes)
    else:
        axes = np.atleast_1d(axes)
        if axes.size != len(variables):
            raise ValueError(f"axes must hold one axes per variable ({len(variables)}), got {axes.size}")
        fig = axes[0].figure
    x = ds["r_over_R"].values
    for ax, name in zip(axes, variables):
        v = _values(ds, name)
        if "azimuth" in v.dims:
            lines = ax.plot(x, v.mean("azimuth", skipna=True).values, label=label)
            ax.fill_between(x, v.min("azimuth").values, v.max("azimuth").values, color=lines[0].get_color(),
                            alpha=0.2, linewidth=0)
        elif "blade" in v.dims:
            for b in v["blade"].values:
                ax.plot(x, v.sel(blade=b).values, label=f"{label + ', ' if label else ''}blade {b}")
        else:
            ax.plot(x, v.values, label=label)
        ax.set_xlabel("r/R (-)")
        ax.set_ylabel(_LABELS.get(name, name))
        ax.grid(True, alpha=0.3)
    if label is not None or "blade" in ds.dims:
        axes[0].legend(fontsize="small")
    return fig


def disc_map(ds: xr.Dataset, variable: str = "dT_dr", *, ax: Any = None, cmap: str = "viridis") -> Figure:
    """A variable over the rotor disc: azimuth x radius, seen from above the hub.

    Forward (psi = 0, hub +x) points right and the blades turn
    counter-clockwise on the page, as they do seen from above: psi = 90 deg
    (the retreating side, hub -y) is at the top and the advancing side
    (psi = 270 deg) at the bottom.

    Parameters
    ----------
    ds : xarray.Dataset
        An azimuth-resolved distribution (:func:`aelith.distribution.distribution`).
    variable : str, optional
        The variable to map; default thrust per unit span (N/m). Angles are
        shown in degrees.
    ax : matplotlib.axes.Axes, optional
        A polar axes to draw into; default a new figure.
    cmap : str, optional
        Colour map name.

    Returns
    -------
    matplotlib.figure.Figure
        The figure drawn on (new unless axes were given).

    Raises
    ------
    ValueError
        If the distribution is not azimuth-resolved, or `variable` is unknown.

    Notes
    -----
    The disc is drawn in the hub frame with hub x to the right and hub y up;
    the blade at azimuth ψ lies along (cos ψ, -sin ψ), so ψ grows clockwise
    here, in the direction the blades turn. Reverse-flow cells (no load) are
    blank for the angles.
    """
    if "azimuth" not in ds.dims:
        raise ValueError("disc_map needs an azimuth-resolved distribution (dimension 'azimuth'); this one is "
                         "axisymmetric: plot it with spanwise_loading")
    plt = _pyplot()
    v = _values(ds, variable).transpose("azimuth", "element")
    if ax is None:
        fig = plt.figure(figsize=(5.2, 4.6), constrained_layout=True)
        ax = fig.add_subplot(projection="polar")
    else:
        fig = ax.figure
    psi = ds["psi"].values
    n_psi = psi.shape[0]
    dpsi = 2.0 * np.pi / n_psi
    psi_edges = np.append(psi - 0.5 * dpsi, psi[-1] + 0.5 * dpsi)
    x = ds["r_over_R"].values
    half = 0.5 * ds["dr"].values / (ds["r"].values / x)
    x_edges = np.append(x - half, x[-1] + half[-1])
    ax.set_theta_zero_location("E")
    # The blade at azimuth psi lies along (cos psi, -sin psi) in the hub frame:
    # seen from above (x right, y down the page) psi grows counter-clockwise.
    ax.set_theta_direction(1)
    mesh = ax.pcolormesh(psi_edges, x_edges, np.ma.masked_invalid(v.values.T), cmap=cmap, shading="flat")
    ax.set_ylim(0.0, 1.0)
    ax.set_yticks([0.25, 0.5, 0.75, 1.0])
    fig.colorbar(mesh, ax=ax, label=_LABELS.get(variable, variable), shrink=0.8)
    ax.set_title(f"{ds.attrs.get('model', '')}: {variable} over the disc (r/R, ψ)", fontsize="medium")
    return fig


def polar_family(polar: Polar, *, alpha_deg: tuple[float, float] = (-20.0, 25.0), axes: Any = None) -> Figure:
    """Lift and drag coefficients against angle of attack, one curve per Mach or Reynolds number.

    Parameters
    ----------
    polar : Polar
        A polar over the flow (:meth:`~aelith.Polar.from_tables`, a C81 file),
        a compressible linear polar (drawn at Mach 0 to 0.9 in steps of 0.15)
        or a single polar (one curve).
    alpha_deg : (float, float), optional
        Range of angle of attack drawn (deg). Default -20 to 25.
    axes : sequence of two matplotlib Axes, optional
        Where to draw c_l and c_d; a new figure of two panels by default.

    Returns
    -------
    matplotlib.figure.Figure
        The figure holding the two panels.
    """
    plt = _pyplot()
    if axes is None:
        fig, axes = plt.subplots(1, 2, figsize=(9.0, 3.6))
    else:
        fig = axes[0].figure
    lo, hi = (float(v) for v in alpha_deg)
    alpha = np.linspace(lo, hi, 361)
    curves: list[tuple[str, float | None, float | None]] = []
    if polar.tables is not None:
        mach = polar.mach if polar.mach is not None else [None]
        reynolds = polar.reynolds if polar.reynolds is not None else [None]
        for m in mach:
            for r in reynolds:
                parts = ([f"M {float(m):.3g}"] if m is not None else []) + (
                    [f"Re {float(r):.3g}"] if r is not None else [])
                curves.append((", ".join(parts), None if m is None else float(m), None if r is None else float(r)))
    elif polar.compressibility != "none":
        curves = [(f"M {m:.2f}", m, None) for m in np.arange(0.0, 0.9001, 0.15)]
    else:
        curves = [(polar.name or "polar", None, None)]
    for label, m, r in curves:
        cl, cd = polar.cl_cd(alpha, mach=m, reynolds=r)
        axes[0].plot(alpha, cl, label=label)
        axes[1].plot(alpha, cd, label=label)
    axes[0].set_xlabel("angle of attack α (deg)")
    axes[1].set_xlabel("angle of attack α (deg)")
    axes[0].set_ylabel(_LABELS["cl"])
    axes[1].set_ylabel(_LABELS["cd"])
    axes[0].set_title(polar.name or "section polar")
    axes[1].legend(fontsize="small")
    fig.tight_layout()
    return fig
