"""Settings study of the free wake in hover: what the answers depend on, and what it costs.

Two rotors in hover:

* ``ct``  — a helicopter-like model rotor after Caradonna & Tung: 2 blades,
  R = 1.143 m, constant chord 0.191 m from 0.2 R, no twist, 8 deg collective,
  a NACA 0012-like linear polar (lift slope 5.73 /rad, c_d 0.01), ΩR = 150 m/s,
  ρ = 1.225 kg/m³;
* ``dji`` — the DJI 9443 propeller at 5400 rpm, ρ = 1.071778 kg/m³: chord and
  twist tables of the published geometry resampled onto 30 stations within
  the blade, the section-5 polar extrapolated to ±180 deg.

Each run marches the compiled free wake (``_VpmRotorLinear`` or
``_VpmRotorTabulated``) from rest. Settings are given in the rotor's own
scales:

* ``step_deg`` — azimuth step Ω dt;
* core size ``sigma`` as a multiple of R (the value passed is k R); with
  ``local_core`` (on throughout) the tip vortex gets half of it, so the
  column ``tip_core_over_spacing`` gives the tip core over the spacing of
  successive tip particles, R Ω dt;
* ``wake_revs`` — wake length in revolutions: ``max_particles`` is that many
  revolutions of shedding, B (2 n + 1) particles per step;
* ``n_elements``; ``tree`` (Barnes–Hut from 2048 particles on, θ = 0.5, or
  direct sums). The tree is the compiled classes' own, ``FreeWake``'s
  ``far_field='tree'``; ``FreeWake``'s default far field is the quadrupole
  at θ = 0.7, chosen afterwards (``bench/bench_far_field.py``, which also
  compares the settled C_T of the defaults with each far field); ``merge`` (merging every quarter revolution beyond 1.5 R
  from the hub).

Every run lasts ``wake_revs + 2`` revolutions (at least 5; the ``wake_long``
runs ``wake_revs + 4``, the ``long`` runs ``wake_revs + 8``): the cap is
reached at the end of revolution ``wake_revs``. Measured: C_T = T / (ρ π R²
(ΩR)²), the mean over the last revolution, and its spread, (max − min)/mean
of the means of the last three revolutions; ``CT_post``, the mean over the
settled revolutions — the last four at most, none before the second past the
cap (the first still loses the start of the march and runs a few per cent
high) — and its spread over them (the steady wander); the tip
vortex of blade 0 (radius and depth, averaged over the snapshots after every
step of the last revolution) at wake ages 90/180/270/360 deg against the
Kocurek–Tangler contraction and Landgrebe's descent evaluated with the run's
own C_T; the largest deviation from the fits over the first revolution of
wake age; the wall time of the last revolution (one thread).

Sweeps, each around the base (10 deg steps, k = 0.35 — the tip core equal to
the tip-particle spacing —, 20 elements, 4 revolutions of wake, tree, no
merging):

* ``step``   — 22.5, 15, 10, 7.5, 5 deg with the core tied to the spacing
  (k = 2 Δψ[rad]: the tip core stays equal to the spacing);
* ``step_fixed_core`` — 22.5, 15, 5 deg with k = 0.35 held;
* ``core``   — k = 0.15, 0.25, 0.5 at 10 deg;
* ``wake``   — 2, 3, 6 revolutions of wake;
* ``elements`` — 12 and 30 elements;
* ``direct`` — the base without the tree; ``merge`` — the base with merging;
* ``wake_long`` — wakes of 3, 4, 6, 8 and 12 revolutions (12 elements, to
  keep the long wakes affordable), each run for four revolutions past the cap;
* ``long`` — the candidate: core 0.25 R, 12 elements, 8 revolutions of wake
  at 10 and 7.5 deg, and 12 revolutions at 10 deg, run for eight
  revolutions past the cap (a wake this long needs that many to forget the
  start of the march).

Results: ``bench/results/wake_settings.csv`` (one row per run; a run already
in the file is not repeated, so an interrupted study resumes),
``bench/results/wake_settings.traces.csv`` (mean tip-vortex trace of each
run over two revolutions of age) and the generated tables of
``bench/results/wake_settings.md``.

    python bench/wake_settings_study.py [--rotor ct|dji] [--only SWEEP] [--summary]

Run it in the background; on one thread the whole study takes about an hour
on a loaded two-core machine (the 5 deg and the long-wake runs dominate).
"""

from __future__ import annotations

import argparse
import dataclasses
import math
import pathlib
import time
from collections.abc import Callable, Iterator
from typing import Any

import numpy as np
import pandas as pd

import aelith.threads
from aelith import _aelith
from aelith.io import wake_particles
from aelith.polar import Polar
from aelith.rotor import Rotor
from aelith.wake_geometry import hover_wake_fit, tip_vortex

ROOT = pathlib.Path(__file__).resolve().parent
RESULTS = ROOT / "results"
CSV = RESULTS / "wake_settings.csv"
TRACES = RESULTS / "wake_settings.traces.csv"
SUMMARY = RESULTS / "wake_settings.md"
DJI = pathlib.Path(__file__).resolve().parents[1] / "examples" / "data" / "dji9443"

AGES = (90, 180, 270, 360)
BASE = dict(step_deg=10.0, core_over_R=0.35, n_elements=20, wake_revs=4, tree=True, merge=False)
TREE_FROM = 2048
DJI_MEASURED_CT_PROP = 0.072


# ------------------------------------------------------------------ rotors

@dataclasses.dataclass(frozen=True)
class Case:
    """A rotor in hover: how to build it with n elements, and its operating point."""

    name: str
    build: Callable[[int], Rotor]
    omega_rad_s: float
    rho_kg_m3: float
    collective_deg: float
    twist_tw_deg: float  # linear twist root to tip, for Landgrebe's descent


def ct_rotor(n_elements: int) -> Rotor:
    R = 1.143
    return Rotor(n_blades=2, radius_m=R, hub_radius_m=0.2 * R, chord_m=0.191, twist_deg=0.0,
                 polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.01, alpha_stall_deg=14.0),
                 tip_loss=False, n_elements=n_elements, name="Caradonna-Tung-like")


def dji_tables() -> tuple[np.ndarray, np.ndarray]:
    chord = pd.read_csv(DJI / "DJI9443_chorddist.csv").to_numpy()
    pitch = pd.read_csv(DJI / "DJI9443_pitchdist.csv").to_numpy()
    return chord, pitch


def dji_rotor(n_elements: int) -> Rotor:
    radius, hub = 0.12, 0.00624
    chord, pitch = dji_tables()
    x = np.linspace(hub / radius, 1.0, 30)
    polar = Polar.from_file(DJI / "dji9443-sec5-Re44913-smooth00.csv").extrapolate(aspect_ratio=8.0)
    return Rotor(n_blades=2, radius_m=radius, hub_radius_m=hub, r_over_R=x,
                 chord_m=np.interp(x, chord[:, 0], chord[:, 1]) * radius,
                 twist_deg=np.interp(x, pitch[:, 0], pitch[:, 1]), polar=polar,
                 n_elements=n_elements, name="DJI 9443")


def dji_linear_twist() -> float:
    """Least-squares linear twist of the DJI 9443 blade over 0.2 R..R, per unit r/R (deg)."""
    _, pitch = dji_tables()
    keep = pitch[:, 0] >= 0.2
    return float(np.polyfit(pitch[keep, 0], pitch[keep, 1], 1)[0])


CASES = {
    "ct": Case("ct", ct_rotor, 150.0 / 1.143, 1.225, 8.0, 0.0),
    "dji": Case("dji", dji_rotor, 5400.0 * 2.0 * math.pi / 60.0, 1.071778, 0.0, dji_linear_twist()),
}


def hover(case: Case) -> _aelith.RotorInputs:
    return _aelith.RotorInputs(math.radians(case.collective_deg), 0.0, 0.0, np.eye(3), np.zeros(3), np.zeros(3),
                               case.omega_rad_s, case.rho_kg_m3)


def quasi_static_ct(case: Case) -> float:
    rotor = case.build(BASE["n_elements"])
    cls = _aelith._QuasiStaticBEMLinear if rotor.polar.is_linear else _aelith._QuasiStaticBEMTabulated
    model = cls(rotor.definition(), rotor.polar.compiled(), 36)
    aero, _ = model.compute_forces(hover(case), _aelith.QuasiStaticRotorState())
    R = rotor.radius_m
    return float(-aero.F_world[2]) / (case.rho_kg_m3 * math.pi * R**2 * (case.omega_rad_s * R) ** 2)


# ------------------------------------------------------------------- runs

@dataclasses.dataclass(frozen=True)
class Settings:
    step_deg: float
    core_over_R: float
    n_elements: int
    wake_revs: int
    tree: bool
    merge: bool
    revs: int | None = None  # length of the run; None: wake_revs + 2, at least 5

    @property
    def n_revs(self) -> int:
        return self.revs if self.revs is not None else max(5, self.wake_revs + 2)

    def run_id(self, rotor: str) -> str:
        return (f"{rotor}-step{self.step_deg:g}-core{self.core_over_R:.4g}-n{self.n_elements}-w{self.wake_revs}"
                f"-{'tree' if self.tree else 'direct'}{'-merge' if self.merge else ''}"
                f"{'' if self.revs is None else f'-r{self.revs}'}")


#: The recommended settings (see the conclusions in wake_settings.md), run for 16 revolutions.
DEFAULTS = Settings(step_deg=10.0, core_over_R=0.35, n_elements=12, wake_revs=8, tree=True, merge=False, revs=16)


def spacing_core(step_deg: float) -> float:
    """k for a tip core equal to the tip-particle spacing R Δψ (the tip gets half the core)."""
    return 2.0 * math.radians(step_deg)


def plan(rotors: list[str], only: str | None) -> Iterator[tuple[str, str, Settings]]:
    base = Settings(**BASE)
    sweeps: list[tuple[str, list[Settings]]] = [
        ("step", [base] + [dataclasses.replace(base, step_deg=s, core_over_R=round(spacing_core(s), 4))
                           for s in (22.5, 15.0, 7.5, 5.0)]),
        ("core", [dataclasses.replace(base, core_over_R=k) for k in (0.15, 0.25, 0.5)]),
        ("step_fixed_core", [dataclasses.replace(base, step_deg=s) for s in (22.5, 15.0, 5.0)]),
        ("wake", [dataclasses.replace(base, wake_revs=w) for w in (2, 3, 6)]),
        ("elements", [dataclasses.replace(base, n_elements=n) for n in (12, 30)]),
        ("direct", [dataclasses.replace(base, tree=False)]),
        ("merge", [dataclasses.replace(base, merge=True)]),
        ("wake_long", [dataclasses.replace(base, n_elements=12, wake_revs=w, revs=w + 4) for w in (3, 4, 6, 8, 12)]),
        ("long", [dataclasses.replace(base, n_elements=12, wake_revs=8, core_over_R=0.25, step_deg=s, revs=16)
                  for s in (10.0, 7.5)]
                 + [dataclasses.replace(base, n_elements=12, wake_revs=12, core_over_R=0.25, revs=20)]),
    ]
    for sweep, runs in sweeps:
        if only is not None and sweep != only:
            continue
        for settings in runs:
            for rotor in rotors:
                yield rotor, sweep, settings


def march(case: Case, s: Settings) -> tuple[dict[str, Any], pd.DataFrame, _aelith.VpmRotorState]:
    rotor = case.build(s.n_elements)
    R, B, n = rotor.radius_m, rotor.n_blades, s.n_elements
    steps_per_rev = round(360.0 / s.step_deg)
    if abs(steps_per_rev * s.step_deg - 360.0) > 1e-9:
        raise ValueError(f"step_deg must divide 360, got {s.step_deg}")
    per_step = B * (2 * n + 1)
    cap = s.wake_revs * steps_per_rev * per_step
    cls = _aelith._VpmRotorLinear if rotor.polar.is_linear else _aelith._VpmRotorTabulated
    merge = dict(merge_wake=True, merge_every=max(1, steps_per_rev // 4), merge_min_particles=0,
                 merge_region_dist=1.5 * R) if s.merge else {}
    vpm = cls(rotor.definition(), rotor.polar.compiled(), max_particles=cap, sigma=s.core_over_R * R,
              barnes_hut=s.tree, bh_min_particles=TREE_FROM, **merge)
    ri = hover(case)
    omega = case.omega_rad_s
    dt = math.radians(s.step_deg) / omega
    q = case.rho_kg_m3 * math.pi * R**2 * (omega * R) ** 2
    revs = s.n_revs
    state = vpm.initial_rotor_state()
    ct_rev: list[float] = []
    wall: list[float] = []
    traces: list[pd.DataFrame] = []
    trace_error = ""
    for rev in range(revs):
        t0 = time.perf_counter()
        thrust = 0.0
        last = rev == revs - 1
        for _ in range(steps_per_rev):
            aero, state = vpm.step(ri, state, dt)
            thrust += -float(aero.F_world[2]) / steps_per_rev
            if last and not trace_error:
                try:
                    traces.append(tip_vortex(wake_particles(state), n_blades=B, n_elements=n,
                                             step_deg=s.step_deg, radius_m=R))
                except ValueError as exc:
                    trace_error = str(exc)
        wall.append(time.perf_counter() - t0)
        ct_rev.append(thrust / q)

    ct = ct_rev[-1]
    settled = settled_revs(ct_rev, s.wake_revs)
    ct_fit = float(np.mean(settled))  # the fits take the settled C_T
    solidity = rotor.solidity
    row: dict[str, Any] = dict(
        step_deg=s.step_deg, core_over_R=s.core_over_R,
        tip_core_over_spacing=0.5 * s.core_over_R / math.radians(s.step_deg),
        n_elements=n, wake_revs=s.wake_revs, max_particles=cap, tree=s.tree, merge=s.merge, revs=revs,
        CT=ct, CT_spread_pct=100.0 * (max(ct_rev[-3:]) - min(ct_rev[-3:])) / ct,
        CT_post=float(np.mean(settled)),
        CT_post_spread_pct=100.0 * (max(settled) - min(settled)) / float(np.mean(settled)) if len(settled) > 1
        else math.nan,
        CT_revs=" ".join(f"{c:.5f}" for c in ct_rev), solidity=solidity,
        particles=state.n_particles, s_per_rev=wall[-1], total_s=sum(wall),
    )
    mean = pd.DataFrame()
    if traces:
        mean = pd.concat(traces).groupby("age_deg", as_index=False).mean()
        mean = mean[mean["age_deg"] <= 720.0 + 1e-9].reset_index(drop=True)
        fit = hover_wake_fit(mean["age_deg"].to_numpy(), ct_fit, solidity, B, case.twist_tw_deg)
        for a in AGES:
            k = int(np.argmin(np.abs(mean["age_deg"].to_numpy() - a)))
            row[f"r{a}"] = mean["r_over_R"][k]
            row[f"z{a}"] = mean["depth_over_R"][k]
            row[f"r{a}_fit"] = fit["r_over_R"][k]
            row[f"z{a}_fit"] = fit["depth_over_R"][k]
        first = (mean["age_deg"] <= 360.0 + 1e-9).to_numpy()
        row["dr_max_rev1"] = float(np.max(np.abs(mean["r_over_R"] - fit["r_over_R"])[first]))
        row["dz_max_rev1"] = float(np.max(np.abs(mean["depth_over_R"] - fit["depth_over_R"])[first]))
    else:
        row["trace"] = trace_error.split(":")[0]
    return row, mean, state


# ---------------------------------------------------------------- summary

def cheapest_within(df: pd.DataFrame, key: str, finest: Any, tol_pct: float = 2.0) -> pd.DataFrame:
    """Per value of `key`: C_T against the finest value's, for both rotors, and the cost."""
    out = []
    for value, grp in df.groupby(key):
        entry: dict[str, Any] = {key: value}
        ok = True
        for rotor, g in grp.groupby("rotor"):
            ref = df[(df["rotor"] == rotor) & (df[key] == finest)]
            dev = 100.0 * (g["CT_post"].iloc[0] / ref["CT_post"].iloc[0] - 1.0) if len(ref) else math.nan
            entry[f"{rotor} dCT %"] = round(dev, 2)
            entry[f"{rotor} s/rev"] = round(g["s_per_rev"].iloc[0], 2)
            ok = ok and abs(dev) <= tol_pct
        entry["particle-steps/rev [M]"] = round(float(grp["particle_steps_M"].iloc[0]), 3)
        entry["within 2%"] = ok
        out.append(entry)
    return pd.DataFrame(out)


def markdown(df: pd.DataFrame) -> str:
    """A pipe table of `df` (floats as they are formatted, booleans as yes/no)."""
    def cell(v: Any) -> str:
        if isinstance(v, (bool, np.bool_)):
            return "yes" if v else "no"
        if isinstance(v, float):
            return "" if math.isnan(v) else f"{v:.4g}"
        return str(v)
    rows = [" | ".join(map(str, df.columns)), " | ".join("---" for _ in df.columns)]
    rows += [" | ".join(cell(v) for v in r) for r in df.itertuples(index=False)]
    return "\n".join(f"| {r} |" for r in rows)


def settled_revs(ct_rev: list[float], wake_revs: int) -> list[float]:
    """C_T of the revolutions that count as settled: the last four at most, none before the second
    revolution past the cap (the first still loses the start of the march and runs a few per cent high)."""
    past = len(ct_rev) - wake_revs - 1
    return ct_rev[-min(4, past):] if past > 0 else ct_rev[-1:]


def settled_ct(df: pd.DataFrame) -> pd.DataFrame:
    """`df` with CT_post and CT_post_spread_pct recomputed from the per-revolution C_T of each run."""
    post, spread = [], []
    for revs, w in zip(df["CT_revs"], df["wake_revs"]):
        settled = settled_revs([float(v) for v in str(revs).split()], int(w))
        m = float(np.mean(settled))
        post.append(m)
        spread.append(100.0 * (max(settled) - min(settled)) / m if len(settled) > 1 else math.nan)
    # Cost measure free of the machine's load: particles times steps per revolution (millions).
    work = 360.0 / df["step_deg"] * df["max_particles"] / 1e6
    return df.assign(CT_post=post, CT_post_spread_pct=spread, particle_steps_M=work)


def refit(df: pd.DataFrame) -> pd.DataFrame:
    """`df` with the fit columns and the first-revolution deviations recomputed from the saved traces
    with each run's settled C_T (CT_post, from :func:`settled_ct`)."""
    if not TRACES.exists():
        return df
    traces = pd.read_csv(TRACES)
    df = df.copy()
    for i, row in df.iterrows():
        t = traces[traces["run_id"] == row["run_id"]]
        if t.empty:
            continue
        case = CASES[row["rotor"]]
        fit = hover_wake_fit(t["age_deg"].to_numpy(), row["CT_post"], row["solidity"], 2, case.twist_tw_deg)
        age = t["age_deg"].to_numpy()
        for a in AGES:
            k = int(np.argmin(np.abs(age - a)))
            df.loc[i, f"r{a}_fit"] = fit["r_over_R"].iloc[k]
            df.loc[i, f"z{a}_fit"] = fit["depth_over_R"].iloc[k]
        first = age <= 360.0 + 1e-9
        df.loc[i, "dr_max_rev1"] = float(np.max(np.abs(t["r_over_R"].to_numpy() - fit["r_over_R"].to_numpy())[first]))
        df.loc[i, "dz_max_rev1"] = float(np.max(np.abs(t["depth_over_R"].to_numpy()
                                                        - fit["depth_over_R"].to_numpy())[first]))
    return df


def summary(df: pd.DataFrame) -> str:
    lines = ["# Free-wake settings study (hover)", "",
             "Generated by `bench/wake_settings_study.py` from `wake_settings.csv`; conclusions in the section "
             "at the end. C_T = T/(ρπR²(ΩR)²). Spread: (max − min)/mean of the last three revolutions' C_T. "
             "Tip vortex of blade 0, mean over the last revolution's snapshots; fits (Kocurek–Tangler radius, "
             "Landgrebe depth) with each run's own C_T. Wall time: last revolution, one thread, on a shared "
             "two-core machine (relative values are what count). Tree runs (`tree` yes) use the compiled "
             "classes' own tree, θ = 0.5: `FreeWake(far_field='tree')`, not FreeWake's default quadrupole far "
             "field (see `bench_far_field.md` for the defaults' C_T with each far field).", ""]
    cols = ["rotor", "sweep", "step_deg", "core_over_R", "tip_core_over_spacing", "n_elements", "wake_revs",
            "tree", "merge", "revs", "CT", "CT_spread_pct", "CT_post", "CT_post_spread_pct", "r90", "r180", "r270", "r360", "z90", "z180", "z270", "z360",
            "dr_max_rev1", "dz_max_rev1", "particles", "particle_steps_M", "s_per_rev"]
    cols = [c for c in cols if c in df.columns]
    table = df[cols]
    lines += [markdown(table), ""]
    fits = df[df["sweep"] == "step"].iloc[:1]
    if len(fits):
        lines += ["Fit values at the base point (with its C_T): " + ", ".join(
            f"{rot}: r/R {g['r90_fit'].iloc[0]:.3f}/{g['r180_fit'].iloc[0]:.3f}/{g['r270_fit'].iloc[0]:.3f}/"
            f"{g['r360_fit'].iloc[0]:.3f}, depth/R {g['z90_fit'].iloc[0]:.3f}/{g['z180_fit'].iloc[0]:.3f}/"
            f"{g['z270_fit'].iloc[0]:.3f}/{g['z360_fit'].iloc[0]:.3f}"
            for rot, g in df[(df["sweep"] == "step") & (df["step_deg"] == 10.0)].groupby("rotor")), ""]
    base = df[(df["sweep"] == "step") & (df["step_deg"] == BASE["step_deg"])]
    for sweep, key, finest in (("step", "step_deg", 5.0), ("step_fixed_core", "step_deg", 5.0),
                               ("core", "core_over_R", 0.15), ("wake", "wake_revs", 6),
                               ("elements", "n_elements", 30), ("wake_long", "wake_revs", 12),
                               ("long", "step_deg", 7.5), ("long", "wake_revs", 12)):
        sub = df[df["sweep"] == sweep]
        if sweep == "long":
            sub = sub[sub["wake_revs"] == 8] if key == "step_deg" else sub[sub["step_deg"] == 10.0]
        elif sweep != "step" and sweep != "wake_long":
            sub = pd.concat([sub, base])
        if (sub[key] == finest).any():
            lines += [f"## {sweep}: settled C_T (CT_post) against {key} = {finest}", "",
                      markdown(cheapest_within(sub, key, finest)), ""]
    return "\n".join(lines)


def record(row: dict[str, Any], trace: pd.DataFrame) -> None:
    """Add one run (its row, keyed by ``run_id``, and its mean tip-vortex trace) to the result files."""
    old = pd.read_csv(CSV) if CSV.exists() else pd.DataFrame()
    if len(old) and row["run_id"] in set(old["run_id"]):
        return
    pd.concat([old, pd.DataFrame([row])], ignore_index=True).to_csv(CSV, index=False)
    if len(trace):
        trace = trace.copy()
        trace.insert(0, "run_id", row["run_id"])
        trace.to_csv(TRACES, mode="a", header=not TRACES.exists(), index=False)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rotor", choices=sorted(CASES), action="append", help="rotor(s) to run (default both)")
    ap.add_argument("--only", help="run one sweep only")
    ap.add_argument("--summary", action="store_true", help="only rewrite the markdown tables from the CSV")
    args = ap.parse_args()
    aelith.threads.set_num_threads(1)
    RESULTS.mkdir(exist_ok=True)
    if not args.summary:
        done = set(pd.read_csv(CSV)["run_id"]) if CSV.exists() else set()
        for rotor, sweep, settings in plan(args.rotor or ["ct", "dji"], args.only):
            run_id = settings.run_id(rotor)
            if run_id in done:
                continue
            t0 = time.perf_counter()
            row, trace, _ = march(CASES[rotor], settings)
            row = {"run_id": run_id, "rotor": rotor, "sweep": sweep} | row
            record(row, trace)
            done.add(run_id)
            print(f"{run_id:55s} CT {row['CT']:.5f} spread {row['CT_spread_pct']:5.1f}% "
                  f"dr {row.get('dr_max_rev1', math.nan):.3f} dz {row.get('dz_max_rev1', math.nan):.3f} "
                  f"{row['s_per_rev']:6.1f} s/rev {time.perf_counter() - t0:6.0f} s", flush=True)
    df = refit(settled_ct(pd.read_csv(CSV)))
    text = summary(df)
    qs = {name: quasi_static_ct(case) for name, case in CASES.items()}
    text += "\n## Quasi-static model (same rotors)\n\n" + "\n".join(
        f"- {name}: C_T = {ct:.5f} (propeller convention {ct * math.pi**3 / 4:.4f})" for name, ct in qs.items())
    text += (f"\n- DJI 9443 measured: C_T (propeller convention) = {DJI_MEASURED_CT_PROP} "
             f"(= {DJI_MEASURED_CT_PROP * 4 / math.pi**3:.5f} rotorcraft convention)\n")
    # Hand-written conclusions below the marker survive a rewrite of the tables.
    marker = "<!-- conclusions -->"
    old = SUMMARY.read_text() if SUMMARY.exists() else ""
    if marker in old:
        text += "\n" + marker + old.split(marker, 1)[1]
    SUMMARY.write_text(text.rstrip("\n") + "\n")


if __name__ == "__main__":
    main()
