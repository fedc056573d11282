"""Figures of the free-wake settings study.

* ``bench/results/wake_settings.ct_vs_step.png`` — hover C_T (settled, past
  the transient of the cap) against the azimuth step for both rotors and both
  core rules (core tied to the tip-particle spacing, or a fixed fraction of
  R), and against the length of wake kept; per-revolution spread as bars,
  ±2 % about the finest step and the longest wake; for the DJI 9443 the
  measured thrust, and for both the quasi-static model. Read from
  ``wake_settings.csv``.
* ``bench/results/wake_settings.side_view.png`` — the hover wake with the
  recommended settings (``DEFAULTS`` in ``wake_settings_study.py``), every
  particle at its distance from the shaft and its depth below the disc,
  coloured by strength; blade 0's tip vortex (mean over the last revolution)
  and the Kocurek–Tangler / Landgrebe path on it.
* ``bench/results/wake_settings.tip_vortex.png`` — the same tip vortex
  against wake age, radius and depth, with the fits and a ±0.03 R band.

The side view needs one march per rotor with the recommended settings (a
few minutes each on one thread); their rows join ``wake_settings.csv`` as the
sweep ``defaults``.

    python bench/wake_settings_figures.py [--no-march]
"""

from __future__ import annotations

import argparse
import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from matplotlib.colors import LogNorm  # noqa: E402

import aelith.threads  # noqa: E402
from aelith.io import wake_particles  # noqa: E402
from aelith.wake_geometry import hover_wake_fit  # noqa: E402
from wake_settings_study import (  # noqa: E402
    CASES,
    CSV,
    DEFAULTS,
    DJI_MEASURED_CT_PROP,
    RESULTS,
    march,
    quasi_static_ct,
    record,
    settled_ct,
)

TITLES = {"ct": "Caradonna–Tung-like rotor", "dji": "DJI 9443, 5400 rpm"}


def ct_against_step(df: pd.DataFrame) -> None:
    fig, axes = plt.subplots(2, 2, figsize=(11, 8.5))
    for col, rotor in enumerate(("ct", "dji")):
        d = df[df["rotor"] == rotor]
        base = d[(d["sweep"] == "step") & (d["step_deg"] == 10.0)]
        long = d[d["sweep"] == "long"]
        ax = axes[0, col]
        for g, label, style in (
                (pd.concat([d[d["sweep"] == "step"]]), "core 2 Δψ R (tip core = spacing), 4-rev wake", "o:"),
                (pd.concat([d[d["sweep"] == "step_fixed_core"], base]), "core 0.35 R, 4-rev wake", "s--"),
                (d[d["sweep"] == "defaults"], "recommended: core 0.35 R, 8-rev wake, 12 elements", "k*")):
            g = g.sort_values("step_deg")
            if g.empty:
                continue
            spread = g["CT_post"] * g["CT_post_spread_pct"].fillna(0.0) / 200.0
            line = ax.errorbar(g["step_deg"], g["CT_post"], yerr=spread, fmt=style, capsize=3, label=label,
                               ms=12 if style == "k*" else 6)
            if g["step_deg"].min() == 5.0:
                fine = g[g["step_deg"] == 5.0]["CT_post"].iloc[0]
                ax.axhspan(0.98 * fine, 1.02 * fine, color=line[0].get_color(), alpha=0.12)
        ax.set_xlabel("azimuth step Δψ [deg]")
        ax.invert_xaxis()
        ax = axes[1, col]
        for g, label, style in ((d[d["sweep"] == "wake_long"], "10°, core 0.35 R, 12 elements", "o-"),
                                (long[long["step_deg"] == 10.0], "10°, core 0.25 R, 12 elements", "D-")):
            g = g.sort_values("wake_revs")
            if g.empty:
                continue
            spread = g["CT_post"] * g["CT_post_spread_pct"].fillna(0.0) / 200.0
            line = ax.errorbar(g["wake_revs"], g["CT_post"], yerr=spread, fmt=style, capsize=3, label=label)
            if len(g) > 1:
                longest = g["CT_post"].iloc[-1]
                ax.axhspan(0.98 * longest, 1.02 * longest, color=line[0].get_color(), alpha=0.12)
        g = d[d["sweep"] == "defaults"]
        if len(g):
            ax.errorbar(g["wake_revs"], g["CT_post"], yerr=g["CT_post"] * g["CT_post_spread_pct"] / 200.0,
                        fmt="k*", ms=12, capsize=3, label="recommended settings, 16 revolutions")
        ax.set_xlabel("wake length kept [revolutions]")
        for ax in axes[:, col]:
            if rotor == "dji":
                ax.axhline(DJI_MEASURED_CT_PROP * 4.0 / math.pi**3, color="k", lw=1,
                           label="measured (0.072 propeller C_T)")
            ax.axhline(quasi_static_ct(CASES[rotor]), color="0.5", ls=":", lw=1.5, label="quasi-static model")
            ax.set_ylabel("C_T = T / (ρπR²(ΩR)²)")
            ax.set_title(TITLES[rotor], fontsize=9)
            ax.grid(alpha=0.3)
            ax.legend(fontsize=7)
    fig.suptitle("Hover C_T (settled revolutions past the cap) against the azimuth step and the wake length\n"
                 "bars: per-revolution spread; bands: ±2 % of the finest step / the longest wake", fontsize=10)
    fig.tight_layout()
    fig.savefig(RESULTS / "wake_settings.ct_vs_step.png", dpi=120)
    plt.close(fig)


def default_wakes() -> dict[str, tuple[dict, pd.DataFrame, np.ndarray]]:
    """March both rotors with the recommended settings; the runs join the study's results (sweep "defaults")."""
    out = {}
    for rotor in ("ct", "dji"):
        row, trace, state = march(CASES[rotor], DEFAULTS)
        row = {"run_id": DEFAULTS.run_id(rotor), "rotor": rotor, "sweep": "defaults"} | row
        record(row, trace)
        out[rotor] = (row, trace, wake_particles(state))
    return out


def side_view(wakes: dict[str, tuple[dict, pd.DataFrame, np.ndarray]]) -> None:
    fig, axes = plt.subplots(1, 2, figsize=(11, 6.5))
    for ax, (rotor, (row, trace, p)) in zip(axes, wakes.items()):
        case = CASES[rotor]
        R = case.build(DEFAULTS.n_elements).radius_m
        s = np.linalg.norm(p[:, 3:6], axis=1)
        keep = s > 0
        sc = ax.scatter(np.hypot(p[keep, 0], p[keep, 1]) / R, p[keep, 2] / R, c=s[keep], s=2, cmap="viridis",
                        norm=LogNorm(vmin=np.percentile(s[keep], 5), vmax=s[keep].max()), rasterized=True)
        young = trace[trace["age_deg"] <= 720.0]
        ax.plot(young["r_over_R"], young["depth_over_R"], "r.-", lw=1, ms=3, label="blade 0 tip vortex (0–2 rev)")
        fit = hover_wake_fit(np.arange(0.0, 721.0, 10.0), row["CT_post"], row["solidity"], 2, case.twist_tw_deg)
        ax.plot(fit["r_over_R"], fit["depth_over_R"], "k--", lw=1.5, label="Kocurek–Tangler / Landgrebe")
        marks = fit[fit["age_deg"].isin([90.0, 180.0, 270.0, 360.0])]
        ax.plot(marks["r_over_R"], marks["depth_over_R"], "k^", ms=6, label="fit at 90/180/270/360°")
        for a in (90.0, 180.0, 270.0, 360.0):
            t = young[np.isclose(young["age_deg"], a)]
            if len(t):
                ax.plot(t["r_over_R"], t["depth_over_R"], "rv", ms=6)
        ax.plot([0.0, 1.0], [0.0, 0.0], "k-", lw=3)
        ax.set_xlim(0.0, 2.0)
        ax.invert_yaxis()
        ax.set_aspect("equal")
        ax.set_xlabel("r / R (distance from the shaft)")
        ax.set_ylabel("depth / R (downstream along the shaft)")
        ax.set_title(f"{TITLES[rotor]}: C_T {row['CT_post']:.4f}, {len(p)} particles", fontsize=9)
        ax.legend(fontsize=7, loc="lower left")
        fig.colorbar(sc, ax=ax, shrink=0.6, label="|α| [m³/s]")
    d = DEFAULTS
    fig.suptitle(f"Hover wake, side view: {d.step_deg:g}° steps, core {d.core_over_R:g} R, {d.n_elements} elements, "
                 f"{d.wake_revs} revolutions of wake", fontsize=10)
    fig.tight_layout()
    fig.savefig(RESULTS / "wake_settings.side_view.png", dpi=120)
    plt.close(fig)


def tip_vortex_against_age(wakes: dict[str, tuple[dict, pd.DataFrame, np.ndarray]]) -> None:
    fig, axes = plt.subplots(2, 2, figsize=(11, 7), sharex=True)
    for col, (rotor, (row, trace, _)) in enumerate(wakes.items()):
        case = CASES[rotor]
        young = trace[trace["age_deg"] <= 720.0]
        fit = hover_wake_fit(young["age_deg"].to_numpy(), row["CT_post"], row["solidity"], 2, case.twist_tw_deg)
        for r, key, label in ((0, "r_over_R", "r / R"), (1, "depth_over_R", "depth / R")):
            ax = axes[r, col]
            ax.fill_between(fit["age_deg"], fit[key] - 0.03, fit[key] + 0.03, color="0.85", label="fit ± 0.03 R")
            ax.plot(fit["age_deg"], fit[key], "k--", label="Kocurek–Tangler" if r == 0 else "Landgrebe")
            ax.plot(young["age_deg"], young[key], "r.-", ms=3, label="free wake, blade 0")
            ax.axvline(180.0, color="0.6", lw=0.8)
            ax.axvline(360.0, color="0.6", lw=0.8)
            ax.set_ylabel(label)
            ax.grid(alpha=0.3)
            ax.legend(fontsize=7)
            if r == 0:
                ax.set_title(f"{TITLES[rotor]} (settled C_T {row['CT_post']:.4f})", fontsize=9)
            else:
                ax.invert_yaxis()
                ax.set_xlabel("wake age [deg]")
    fig.suptitle("Tip vortex of blade 0 against wake age, recommended settings", fontsize=10)
    fig.tight_layout()
    fig.savefig(RESULTS / "wake_settings.tip_vortex.png", dpi=120)
    plt.close(fig)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--no-march", action="store_true", help="only the figure drawn from the CSV")
    args = ap.parse_args()
    aelith.threads.set_num_threads(1)
    ct_against_step(settled_ct(pd.read_csv(CSV)))
    if not args.no_march:
        wakes = default_wakes()
        side_view(wakes)
        tip_vortex_against_age(wakes)


if __name__ == "__main__":
    main()
