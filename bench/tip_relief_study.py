"""Tip relief of the free wake in hover: the spanwise loading, the thrust and the tip vortex.

With the particles' cores (0.35 R by default, half of that at the tip) the
blade sees its own trailed vorticity smeared over a chord or more, and the
hover loading of the free wake peaks at the outermost element. This study
compares ways of giving the blade the tip relief its own wake should
produce, each against

* the spanwise loading of the quasi-static model with Prandtl's tip loss
  (200 equal elements): the ratio of the outermost element's dT/dr to the
  spanwise peak (``tip_over_peak``), the radius of the peak (``peak_r``) and
  the RMS difference of the two loadings, each divided by its own peak,
  outboard of 0.7 R (``shape_rms``);
* the measured hover thrust: Caradonna & Tung's C_T = 0.00460 at 8°, and the
  DJI 9443's C_T,prop = T/(ρ n² D⁴) = 0.072 at 5400 rpm;
* the Kocurek–Tangler radius and Landgrebe depth of the tip vortex, with the
  run's own C_T: largest deviations over the first revolution of wake age
  (``dr_max``, ``dz_max``), from the mean of the traces of both blades at
  every step of one revolution; ``_rolled`` for the centroid of the vorticity
  trailed outboard of the peak circulation (what rolls up into the tip
  vortex, ``FreeWakeRun.tip_vortex``'s default), ``_tip`` for the particle
  trailed by the tip alone.

Rotors:

* ``ct`` — Caradonna–Tung-like: 2 blades, R = 1.143 m, chord 0.1905 m, root
  cut-out 0.1905 m, untwisted, linear polar (5.73 /rad, c_d 0.011, stall
  15°), 8° collective, 1250 rpm, ρ = 1.225 kg/m³;
* ``dji`` — the DJI 9443 at 5400 rpm, ρ = 1.071778 kg/m³ (the rotor of
  ``examples/demo.py``: 30 stations of the published chord and twist, the
  section-5 polar extended to ±180°).

Every run is ``FreeWake``'s defaults (10° steps, core 0.35 R, 8 revolutions of
wake, quadrupole far field) with 20 lifting-line elements (the ``Rotor``
default) unless the row says otherwise, marched 12 revolutions from rest;
C_T is the mean of the last 4 (``FreeWake.performance``). One more revolution
is then marched step by step for the loading (mean over the revolution and
both blades) and the traces. The variants (``aelith._native.vpm_tip_relief``):

* ``none`` — no relief: the march of the compiled classes
  (``FreeWake(tip_relief=False)``);
* ``near`` — the near-wake trailing segments of the outer blade with cores
  of k = 0.25 local element widths and the sensitivity-scaled circulation
  sweep, trailing particles at the blade;
* ``centred`` — trailing particles at the centres of their filaments only;
* ``relief`` — both (``FreeWake``'s default); ``relief_k`` with k = 0.1,
  0.5 and 1.

Sweeps: ``variants`` (the four at core 0.35 R), ``cores`` (``none`` and
``relief`` at 0.15 R and 0.08 R), ``k`` (``relief`` at other k), ``elements``
(``none`` and ``relief`` with 12 and 30 elements).

Results: ``bench/results/tip_relief.csv`` (one row per run; a run already in
the file is not repeated), ``bench/results/tip_relief.loading.csv`` (the
loading of each run), the tables of ``bench/results/tip_relief.md`` (its
hand-written conclusions below the marker are kept) and the figure
``bench/results/tip_relief.loading.png``.

    python bench/tip_relief_study.py [--rotor ct|dji] [--only SWEEP] [--summary] [--off-hover]

On one thread a run takes half a minute to two minutes; the whole study
about half an hour.
"""

from __future__ import annotations

import argparse
import dataclasses
import pathlib
import time
from typing import Any

import numpy as np
import pandas as pd

import aelith
import aelith.threads
from aelith import FreeWake, OperatingPoint, Polar, QuasiStaticBEM, Rotor, _native
from aelith.io import wake_particles
from aelith.wake_geometry import hover_wake_fit, tip_vortex
from wake_settings_study import markdown

ROOT = pathlib.Path(__file__).resolve().parent
RESULTS = ROOT / "results"
CSV = RESULTS / "tip_relief.csv"
LOADING = RESULTS / "tip_relief.loading.csv"
SUMMARY = RESULTS / "tip_relief.md"
FIGURE = RESULTS / "tip_relief.loading.png"
DJI = ROOT.parent / "examples" / "data" / "dji9443"

MEASURED = {"ct": 0.00460, "dji": 0.072}
N_ELEMENTS = 20
K_DEFAULT = 0.25


# ------------------------------------------------------------------ rotors

def ct_rotor(n_elements: int, tip_loss: bool = True) -> Rotor:
    return Rotor(n_blades=2, radius_m=1.143, hub_radius_m=0.1905, r_m=[0.1905, 1.143], chord_m=0.1905,
                 twist_deg=0.0, polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.011, alpha_stall_deg=15.0),
                 n_elements=n_elements, tip_loss=tip_loss, name="Caradonna-Tung-like")


def dji_rotor(n_elements: int, tip_loss: bool = True) -> Rotor:
    chord = pd.read_csv(DJI / "DJI9443_chorddist.csv").to_numpy()
    pitch = pd.read_csv(DJI / "DJI9443_pitchdist.csv").to_numpy()
    radius, hub = 0.12, 0.00624
    x = np.linspace(hub / radius, 1.0, 30)
    polar = Polar.from_file(DJI / "dji9443-sec5-Re44913-smooth00.csv").extrapolate(aspect_ratio=8.0)
    return Rotor(n_blades=2, radius_m=radius, hub_radius_m=hub, r_over_R=x,
                 chord_m=np.interp(x, chord[:, 0], chord[:, 1]) * radius,
                 twist_deg=np.interp(x, pitch[:, 0], pitch[:, 1]), polar=polar, n_elements=n_elements,
                 tip_loss=tip_loss, name="DJI 9443")


def dji_linear_twist() -> float:
    """Least-squares linear twist of the DJI 9443 blade over 0.2 R..R, per unit r/R (deg)."""
    pitch = pd.read_csv(DJI / "DJI9443_pitchdist.csv").to_numpy()
    keep = pitch[:, 0] >= 0.2
    return float(np.polyfit(pitch[keep, 0], pitch[keep, 1], 1)[0])


@dataclasses.dataclass(frozen=True)
class Case:
    build: Any
    op: OperatingPoint
    twist_deg: float  # linear twist root to tip, for Landgrebe's descent

    def ct(self, perf: aelith.Performance, name: str) -> float:
        """The coefficient the measurement is given in."""
        return perf.CT if name == "ct" else perf.CT_prop


CASES = {
    "ct": Case(ct_rotor, OperatingPoint.hover(rpm=1250.0, collective_deg=8.0), 0.0),
    "dji": Case(dji_rotor, OperatingPoint.hover(rpm=5400.0, rho_kg_m3=1.071778), dji_linear_twist()),
}


# ------------------------------------------------------------------- runs

@dataclasses.dataclass(frozen=True)
class Variant:
    name: str
    k: float                 # near-wake core of the outer blade, local element widths; 0: the particles'
    centred: bool            # trailing particles at the centres of their filaments
    core_over_R: float = 0.35
    n_elements: int = N_ELEMENTS

    def run_id(self, rotor: str) -> str:
        return f"{rotor}-{self.name}-k{self.k:g}-c{int(self.centred)}-core{self.core_over_R:g}-n{self.n_elements}"


NONE = Variant("none", 0.0, False)
RELIEF = Variant("relief", K_DEFAULT, True)
SWEEPS: dict[str, list[Variant]] = {
    "variants": [NONE, Variant("near", K_DEFAULT, False), Variant("centred", 0.0, True), RELIEF],
    "cores": [dataclasses.replace(v, core_over_R=c) for c in (0.15, 0.08) for v in (NONE, RELIEF)],
    "k": [Variant("relief_k", k, True) for k in (0.1, 0.5, 1.0)],
    "elements": [dataclasses.replace(v, n_elements=n) for n in (12, 30) for v in (NONE, RELIEF)],
}


def model(rotor: Rotor, v: Variant) -> FreeWake:
    """FreeWake's defaults (core scaled) with the variant's relief on its compiled rotor."""
    m = FreeWake(rotor, tip_relief=False, core_over_R=v.core_over_R)
    if v.k > 0.0 or v.centred:
        m._core = _native.vpm_tip_relief(m.core, v.k, v.centred)
        m.step = lambda inputs, state, dt, core=m._core, kw=m._far_field_kw: _native.vpm_step(
            core, inputs, state, dt, **kw)
    return m


def quasi_static_shape(case: Case, name: str) -> tuple[np.ndarray, np.ndarray]:
    ds = QuasiStaticBEM(case.build(200, tip_loss=True)).distribution(case.op)
    d = ds["dT_dr"].to_numpy()
    return ds["r_over_R"].to_numpy(), d / d.max()


def march(name: str, v: Variant) -> tuple[dict[str, Any], pd.DataFrame]:
    case = CASES[name]
    rotor = case.build(v.n_elements)
    m = model(rotor, v)
    t0 = time.perf_counter()
    run = m.run(case.op)
    wall_run = time.perf_counter() - t0
    assert run.performance is not None
    ct = case.ct(run.performance, name)
    # One more revolution, step by step: loading and traces.
    inputs, dt, state = case.op.inputs(), m.max_stable_dt(case.op), run.state
    loads = np.zeros(v.n_elements)
    traces: dict[bool, list[pd.DataFrame]] = {False: [], True: []}
    for _ in range(m.steps_per_revolution):
        _, state, raw = _native.vpm_step_loads(m.core, inputs, state, dt, **m._far_field_kw)
        loads += raw["dT_dr"].reshape(rotor.n_blades, -1).mean(axis=0) / m.steps_per_revolution
        particles = wake_particles(state)
        for rolled in (False, True):
            traces[rolled] += [tip_vortex(particles, n_blades=rotor.n_blades, n_elements=v.n_elements,
                                          step_deg=m.step_deg, radius_m=rotor.radius_m, blade=b,
                                          centred=v.centred, rolled_up=rolled) for b in range(rotor.n_blades)]
    r = raw["r"] / rotor.radius_m
    x_qs, shape_qs = quasi_static_shape(case, name)
    peak = int(np.argmax(loads))
    outer = r >= 0.7
    shape_rms = float(np.sqrt(np.mean((loads[outer] / loads[peak] - np.interp(r[outer], x_qs, shape_qs)) ** 2)))
    deviation = {}
    for rolled, snapshots in traces.items():
        trace = pd.concat(snapshots).groupby("age_deg", as_index=False).mean()
        trace = trace[trace["age_deg"] <= 720.0 + 1e-9].reset_index(drop=True)
        fit = hover_wake_fit(trace["age_deg"].to_numpy(), run.performance.CT, rotor.solidity, rotor.n_blades,
                             case.twist_deg)
        first = (trace["age_deg"] <= 360.0 + 1e-9).to_numpy()
        suffix = "_rolled" if rolled else "_tip"
        deviation["dr_max" + suffix] = float(np.max(np.abs(trace["r_over_R"] - fit["r_over_R"])[first]))
        deviation["dz_max" + suffix] = float(np.max(np.abs(trace["depth_over_R"] - fit["depth_over_R"])[first]))
    row: dict[str, Any] = dict(
        k=v.k, centred=v.centred, core_over_R=v.core_over_R, n_elements=v.n_elements,
        CT=ct, CT_vs_measured_pct=100.0 * (ct / MEASURED[name] - 1.0), CT_rotorcraft=run.performance.CT,
        CT_revs=" ".join(f"{c:.5f}" for c in run.revolutions["CT"]),
        tip_r=float(r[-1]), tip_over_peak=float(loads[-1] / loads[peak]), peak_r=float(r[peak]),
        peak_N_m=float(loads[peak]), shape_rms=shape_rms,
        **deviation, s_per_rev=wall_run / m.revolutions,
    )
    loading = pd.DataFrame({"r_over_R": r, "dT_dr": loads})
    return row, loading


# ---------------------------------------------------------------- summary

def figure(df: pd.DataFrame, loading: pd.DataFrame) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(2, 2, figsize=(11, 8))
    for col, name in enumerate(("ct", "dji")):
        case = CASES[name]
        x_qs, shape_qs = quasi_static_shape(case, name)
        for ax, core in zip(axes[:, col], (0.35, None)):
            ax.plot(x_qs, shape_qs, "k-", lw=1.5, label="quasi-static, Prandtl tip loss")
            picks = ([("none", 0.35, "C3", "no relief"), ("near", 0.35, "C1", "sharp near wake only"),
                      ("centred", 0.35, "C2", "centred trailers only"), ("relief", 0.35, "C0", "tip relief")]
                     if core else [("none", 0.15, "C3", "no relief, core 0.15 R"),
                                   ("none", 0.08, "C1", "no relief, core 0.08 R"),
                                   ("relief", 0.15, "C0", "tip relief, core 0.15 R"),
                                   ("relief", 0.08, "C2", "tip relief, core 0.08 R")])
            for variant, c, color, label in picks:
                sel = df[(df["rotor"] == name) & (df["variant"] == variant) & (df["core_over_R"] == c)
                         & (df["n_elements"] == N_ELEMENTS)]
                if sel.empty:
                    continue
                row = sel.iloc[0]
                d = loading[loading["run_id"] == row["run_id"]]
                y = d["dT_dr"].to_numpy()
                ax.plot(d["r_over_R"], y / y.max(), "o-", ms=3, color=color,
                        label=f"{label}: C_T {row['CT']:.4g} ({row['CT_vs_measured_pct']:+.1f} %)")
            ax.set_xlim(0.15, 1.0)
            ax.set_ylim(-0.15, 1.1)
            ax.set_xlabel("r / R")
            ax.set_ylabel("dT/dr / its peak")
            ax.legend(fontsize=7, loc="upper left")
            title = "Caradonna–Tung-like, 8°" if name == "ct" else "DJI 9443, 5400 rpm"
            ax.set_title(f"{title}, {'core 0.35 R' if core else 'smaller cores'}", fontsize=9)
    fig.suptitle("Free wake in hover: spanwise loading (20 elements, mean over a revolution)", fontsize=10)
    fig.tight_layout()
    fig.savefig(FIGURE, dpi=110)
    plt.close(fig)


def summary(df: pd.DataFrame) -> str:
    cols = ["rotor", "sweep", "variant", "k", "centred", "core_over_R", "n_elements", "CT", "CT_vs_measured_pct",
            "tip_r", "tip_over_peak", "peak_r", "peak_N_m", "shape_rms", "dr_max_rolled", "dz_max_rolled",
            "dr_max_tip", "dz_max_tip", "s_per_rev"]
    lines = ["# Free-wake tip relief (hover)", "",
             "Generated by `bench/tip_relief_study.py` from `tip_relief.csv`; conclusions at the end. C_T: "
             "rotorcraft T/(ρπR²(ΩR)²) for `ct` (measured 0.00460), propeller T/(ρn²D⁴) for `dji` (measured "
             "0.072); mean of revolutions 9 to 12 from rest. Loading: dT/dr of one blade, mean over revolution "
             "13; `tip_over_peak` at the outermost element (r/R `tip_r`), `shape_rms` against the quasi-static "
             "model with Prandtl's loss outboard of 0.7 R, both divided by their peaks. Tip vortex: largest "
             "deviations over the first revolution of age from Kocurek–Tangler (`dr_max`) and Landgrebe "
             "(`dz_max`), fraction of R, of the rolled-up vortex (`_rolled`, the centroid of the vorticity "
             "trailed outboard of the peak circulation) and of the tip particle (`_tip`). Wall time per revolution on one thread of a shared two-core machine.",
             "", markdown(df[[c for c in cols if c in df.columns]]), ""]
    proto = RESULTS / "tip_relief.prototypes.csv"
    if proto.exists():
        kept = pd.read_csv(proto)
        lines += ["## Options not kept (prototype build, `bench/tip_relief_prototypes.py`)", "",
                  markdown(kept[[c for c in cols + ["failure"] if c in kept.columns]]),
                  ""]
    if OFF_HOVER.exists():
        lines += ["## Away from hover (12 elements, settled: 12 revolutions from rest, the last 4 averaged; "
                  "`--off-hover`)", "",
                  markdown(pd.read_csv(OFF_HOVER)), ""]
    qs = []
    for name, case in CASES.items():
        for cls in (QuasiStaticBEM, aelith.PittPeters, aelith.Oye):
            perf = cls(case.build(N_ELEMENTS)).performance(case.op)
            qs.append({"rotor": name, "model": cls.__name__, "CT": case.ct(perf, name),
                       "CT_vs_measured_pct": 100.0 * (case.ct(perf, name) / MEASURED[name] - 1.0)})
    lines += ["## Blade-element models (same rotors, tip loss on)", "", markdown(pd.DataFrame(qs)), ""]
    return "\n".join(lines)


def record(row: dict[str, Any], loading: pd.DataFrame) -> None:
    old = pd.read_csv(CSV) if CSV.exists() else pd.DataFrame()
    if len(old) and row["run_id"] in set(old["run_id"]):
        return
    pd.concat([old, pd.DataFrame([row])], ignore_index=True).to_csv(CSV, index=False)
    loading = loading.copy()
    loading.insert(0, "run_id", row["run_id"])
    loading.to_csv(LOADING, mode="a", header=not LOADING.exists(), index=False)


OFF_HOVER = CSV.with_name("tip_relief.off_hover.csv")


def off_hover() -> None:
    """Settled thrust and torque with and without the relief away from the hover point (12 elements,
    ``FreeWake.performance``: 12 revolutions from rest, the last 4 averaged)."""
    tip = CASES["ct"].op.omega_rad_s * 1.143
    ct, dji = ct_rotor(12), dji_rotor(12)
    rho = 1.071778
    points = [
        ("ct", "hover 8 deg", ct, CASES["ct"].op),
        ("ct", "hover 16 deg", ct, OperatingPoint.hover(rpm=1250.0, collective_deg=16.0)),
        ("ct", "climb 5 m/s", ct, OperatingPoint.axial(5.0, rpm=1250.0, collective_deg=8.0)),
        ("ct", "descent 5 m/s (vortex ring)", ct, OperatingPoint.axial(-5.0, rpm=1250.0, collective_deg=8.0)),
        ("ct", "mu 0.1, shaft 4 deg forward", ct,
         OperatingPoint.edgewise(0.1 * tip, 4.0, rpm=1250.0, collective_deg=8.0)),
        ("ct", "mu 0.3, shaft 6 deg forward", ct,
         OperatingPoint.edgewise(0.3 * tip, 6.0, rpm=1250.0, collective_deg=8.0)),
        ("dji", "hover 5400 rpm", dji, CASES["dji"].op),
        ("dji", "hover 3000 rpm", dji, OperatingPoint.hover(rpm=3000.0, rho_kg_m3=rho)),
        ("dji", "edgewise 8 m/s, shaft 5 deg", dji, OperatingPoint.edgewise(8.0, 5.0, rpm=5400.0, rho_kg_m3=rho)),
    ]
    rows = []
    for rotor_name, label, rotor, op in points:
        out: dict[str, Any] = {"rotor": rotor_name, "point": label}
        for relief in (False, True):
            perf = FreeWake(rotor, tip_relief=relief).performance(op)
            tag = "relief" if relief else "none"
            out[f"T_{tag}"] = perf.thrust_N
            out[f"Q_{tag}"] = perf.torque_Nm
        out["T_change_pct"] = 100.0 * (out["T_relief"] / out["T_none"] - 1.0)
        out["Q_change_pct"] = 100.0 * (out["Q_relief"] / out["Q_none"] - 1.0)
        rows.append(out)
        print(out, flush=True)
    pd.DataFrame(rows).to_csv(OFF_HOVER, index=False)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rotor", choices=sorted(CASES), action="append", help="rotor(s) to run (default both)")
    ap.add_argument("--only", choices=sorted(SWEEPS), help="run one sweep only")
    ap.add_argument("--summary", action="store_true", help="only rewrite the tables and the figure")
    ap.add_argument("--off-hover", action="store_true", help="run the points away from hover (and nothing else)")
    args = ap.parse_args()
    aelith.threads.set_num_threads(1)
    RESULTS.mkdir(exist_ok=True)
    if args.off_hover:
        off_hover()
    elif not args.summary:
        done = set(pd.read_csv(CSV)["run_id"]) if CSV.exists() else set()
        for sweep, variants in SWEEPS.items():
            if args.only and sweep != args.only:
                continue
            for v in variants:
                for name in args.rotor or ["ct", "dji"]:
                    run_id = v.run_id(name)
                    if run_id in done:
                        continue
                    t0 = time.perf_counter()
                    row, loading = march(name, v)
                    row = {"run_id": run_id, "rotor": name, "sweep": sweep, "variant": v.name} | row
                    record(row, loading)
                    done.add(run_id)
                    print(f"{run_id:40s} C_T {row['CT']:.5f} ({row['CT_vs_measured_pct']:+5.1f} %) tip/peak "
                          f"{row['tip_over_peak']:.2f} peak at {row['peak_r']:.3f} shape {row['shape_rms']:.3f} "
                          f"dr {row['dr_max_rolled']:.3f} dz {row['dz_max_rolled']:.3f} (tip particle "
                          f"{row['dr_max_tip']:.3f} {row['dz_max_tip']:.3f}) {time.perf_counter() - t0:5.0f} s",
                          flush=True)
    df = pd.read_csv(CSV)
    figure(df, pd.read_csv(LOADING))
    text = summary(df)
    marker = "<!-- conclusions -->"
    old = SUMMARY.read_text() if SUMMARY.exists() else ""
    if marker in old:
        text += "\n" + marker + old.split(marker, 1)[1]
    SUMMARY.write_text(text.rstrip("\n") + "\n")


if __name__ == "__main__":
    main()
