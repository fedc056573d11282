"""The DJI 9443 propeller in hover with the free wake at its default settings.

Marches 12 revolutions (the default), then draws ``examples/out/free_wake.png``:
the thrust coefficient per revolution against the measured value and the
quasi-static blade-element one, and a side view of the wake coloured by
particle strength with blade 0's tip vortex and the empirical hover fits
(Kocurek–Tangler contraction, Landgrebe descent) at the run's own C_T.

Run ``python examples/free_wake.py [--revolutions N] [--progress]``; a few
minutes on one core. The run is also written as a restart file
(``examples/out/free_wake_state.npz``).
"""

from __future__ import annotations

import argparse
import math
import pathlib

import numpy as np
import pandas as pd

import aelith
from aelith import FreeWake, FreeWakeRun, OperatingPoint, Polar, QuasiStaticBEM, Rotor
from aelith.wake_geometry import hover_wake_fit

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE / "data" / "dji9443"
OUT = HERE / "out"
RPM = 5400.0
RHO = 1.071778
#: Measured C_T = T / (ρ n² D⁴) of the DJI 9443 at 5400 rpm.
MEASURED_CT_PROP = 0.072


def dji9443(n_elements: int = 12) -> Rotor:
    """The DJI 9443: measured chord and pitch tables, section polar at Re 45,000 (12 elements, as in the study)."""
    radius, hub = 0.12, 0.00624
    chord = pd.read_csv(DATA / "DJI9443_chorddist.csv").to_numpy()
    pitch = pd.read_csv(DATA / "DJI9443_pitchdist.csv").to_numpy()
    x = np.linspace(hub / radius, 1.0, 30)
    polar = Polar.from_file(DATA / "dji9443-sec5-Re44913-smooth00.csv").extrapolate(aspect_ratio=8.0)
    return Rotor(n_blades=2, radius_m=radius, hub_radius_m=hub, r_over_R=x,
                 chord_m=np.interp(x, chord[:, 0], chord[:, 1]) * radius,
                 twist_deg=np.interp(x, pitch[:, 0], pitch[:, 1]), polar=polar,
                 n_elements=n_elements, name="DJI 9443")


def linear_twist_deg() -> float:
    """Least-squares linear twist of the blade over 0.2 R..R, per unit r/R (deg), for Landgrebe's descent."""
    pitch = pd.read_csv(DATA / "DJI9443_pitchdist.csv").to_numpy()
    keep = pitch[:, 0] >= 0.2
    return float(np.polyfit(pitch[keep, 0], pitch[keep, 1], 1)[0])


def to_prop_ct(ct: float) -> float:
    """Rotorcraft C_T = T/(ρπR²(ΩR)²) to the propeller one, T/(ρn²D⁴)."""
    return ct * math.pi ** 3 / 4.0


def figure(run: FreeWakeRun, rotor: Rotor, ct_qs: float, path: pathlib.Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.colors import LogNorm

    per_rev = run.revolutions
    assert run.performance is not None
    ct = run.performance.CT
    fig, (a, b) = plt.subplots(1, 2, figsize=(12, 5.5), gridspec_kw={"width_ratios": [1, 1.4]})
    a.plot(per_rev.index + 1, [to_prop_ct(c) for c in per_rev["CT"]], "o-", label="free wake, per revolution")
    a.axhline(MEASURED_CT_PROP, color="k", ls="--", label=f"measured {MEASURED_CT_PROP}")
    a.axhline(to_prop_ct(ct_qs), color="tab:gray", ls=":", label=f"quasi-static BEM {to_prop_ct(ct_qs):.4f}")
    a.axhline(to_prop_ct(ct), color="tab:red", lw=1,
              label=f"free wake, mean of last {min(4, len(per_rev))} rev {to_prop_ct(ct):.4f}")
    a.set_xlabel("revolution")
    a.set_ylabel("C_T = T / (ρ n² D⁴)")
    a.set_title("DJI 9443 at 5400 rpm: thrust per revolution", fontsize=10)
    a.grid(alpha=0.3)
    a.legend(fontsize=8)

    p = aelith.wake_particles(run.state)
    R = rotor.radius_m
    s = np.linalg.norm(p[:, 3:6], axis=1)
    keep = s > 0
    sc = b.scatter(np.hypot(p[keep, 0], p[keep, 1]) / R, p[keep, 2] / R, c=s[keep], s=2, cmap="viridis",
                   norm=LogNorm(vmin=np.percentile(s[keep], 5), vmax=s[keep].max()), rasterized=True)
    marks = [90.0, 180.0, 270.0, 360.0]
    fit = hover_wake_fit(np.arange(0.0, 721.0, 10.0), ct, rotor.solidity, rotor.n_blades, linear_twist_deg())
    b.plot(fit["r_over_R"], fit["depth_over_R"], "w-", lw=4)
    b.plot(fit["r_over_R"], fit["depth_over_R"], "k--", lw=1.5, label="Kocurek–Tangler / Landgrebe fit")
    at = fit[fit["age_deg"].isin(marks)]
    b.plot(at["r_over_R"], at["depth_over_R"], "k^", ms=6, label="fit at 90/180/270/360°")
    tv = run.tip_vortex()
    young = tv[tv["age_deg"] <= 720.0]
    b.plot(young["r_over_R"], young["depth_over_R"], "r.-", lw=1.2, ms=3, label="blade 0 tip vortex (0–2 rev)")
    at = young[young["age_deg"].round(6).isin(marks)]
    b.plot(at["r_over_R"], at["depth_over_R"], "rv", ms=6, label="tip vortex at 90/180/270/360°")
    b.plot([0.0, 1.0], [0.0, 0.0], "k-", lw=3)
    b.set_xlim(0.0, 2.0)
    b.invert_yaxis()
    b.set_aspect("equal")
    b.set_xlabel("r / R (distance from the shaft)")
    b.set_ylabel("depth / R (downstream along the shaft)")
    b.set_title("side view of the wake (all azimuths folded), coloured by strength", fontsize=10)
    b.legend(fontsize=8, loc="lower right")
    fig.colorbar(sc, ax=b, label="particle strength |α| [m³/s]", shrink=0.8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--revolutions", type=int, default=None, help="revolutions to march (default 12)")
    parser.add_argument("--progress", action="store_true", help="show a progress bar")
    args = parser.parse_args()
    rotor = dji9443()
    op = OperatingPoint.hover(rpm=RPM, rho_kg_m3=RHO)
    model = FreeWake(rotor)
    run = model.run(op, revolutions=args.revolutions, progress=args.progress)
    ct_qs = QuasiStaticBEM(rotor).performance(op).CT
    OUT.mkdir(exist_ok=True)
    aelith.io.save_state(run.state, OUT / "free_wake_state.npz", rotor=rotor)
    figure(run, rotor, ct_qs, OUT / "free_wake.png")


if __name__ == "__main__":
    main()
