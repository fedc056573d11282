"""What each model neglects, measured: hover thrust of the four models on two rotors, taken apart.

The rotors of ``bench/tip_relief_study.py`` with the rotor's tip loss on
(Prandtl's tip and root factor; 20 elements): the Caradonna–Tung-like rotor at
8° (measured C_T = 0.00460) and the DJI 9443 at 5400 rpm (measured
C_T,prop = 0.072).

Blade-element momentum is written here once more, element by element on the
quasi-static model's own elements (the distribution's radii, widths, chords
and twists), with Prandtl's factor in the momentum balance and the loads
unscaled, as the quasi-static model has them: with swirl it must give the
quasi-static thrust (checked), and without swirl it is the reference that
takes the differences apart:

* swirl: quasi-static minus blade-element momentum without swirl — what
  Pitt-Peters and Øye, which have none, leave out;
* the inflow's radial shape: Pitt-Peters (uniform inflow plus its
  gradients, Prandtl's factor on the lift) minus momentum without swirl;
* the rotor-mean closure: Øye (each element's momentum balance carried by the
  rotor-mean velocity through the disc, floored at 0.05 ΩR) minus momentum
  without swirl;
* local momentum: the quasi-static model against the free wake (whose wake
  contracts and whose annuli feel each other's vorticity) and against the
  measurements;
* the quasi-static model in edgewise flight: its torque against Pitt-Peters'
  at μ = 0.1 and 0.2 (8°, no cyclic).

The free wake's hover C_T is read from ``bench/results/tip_relief.csv`` (runs
``none`` and ``relief`` at the defaults).

    python bench/model_gaps.py

Results: ``bench/results/model_gaps.md``. Takes seconds.
"""

from __future__ import annotations

import math
import pathlib

import numpy as np
import pandas as pd

import aelith
from aelith import OperatingPoint, Oye, PittPeters, QuasiStaticBEM
from tip_relief_study import CASES, CSV, MEASURED, N_ELEMENTS, markdown

RESULTS = pathlib.Path(__file__).resolve().parent / "results"
SUMMARY = RESULTS / "model_gaps.md"


def momentum_thrust(rotor: aelith.Rotor, op: OperatingPoint, swirl: bool) -> float:
    """Hover thrust (N) of element-by-element blade-element momentum with Prandtl's tip and root factor."""
    ds = QuasiStaticBEM(rotor).distribution(op)
    r, dr = ds["r"].to_numpy(), ds["dr"].to_numpy()
    chord, twist = ds["chord"].to_numpy(), ds["twist"].to_numpy()
    B, R, x0 = rotor.n_blades, rotor.radius_m, rotor.hub_radius_m / rotor.radius_m
    omega, rho = op.omega_rad_s, op.rho_kg_m3
    theta = math.radians(op.collective_deg)
    x = r / R
    sigma = B * chord / (2.0 * math.pi * r)
    lam = np.full_like(x, 0.03)
    a_s = np.zeros_like(x)
    for _ in range(2000):
        phi = np.arctan2(lam, (1.0 + a_s) * x)
        s, c = np.sin(phi), np.cos(phi)
        f_tip = 2.0 / math.pi * np.arccos(np.minimum(np.exp(-B / 2.0 * (1.0 - x) / (x * np.abs(s))), 1.0))
        f_root = 2.0 / math.pi * np.arccos(np.minimum(np.exp(-B / 2.0 * (x - x0) / (x0 * np.abs(s))), 1.0))
        F = np.maximum(f_tip * f_root, 1e-4)
        cl, cd = rotor.polar.cl_cd(np.degrees(theta + twist - phi))
        cn, ct = cl * c - cd * s, cl * s + cd * c
        L = sigma * cn / (4.0 * F)
        # L (lambda^2 + x^2) = lambda^2 (the dynamic pressure of the balance without the swirl, as the
        # quasi-static model has it): lambda^2 = L x^2 / (1 - L)
        new = np.sqrt(np.maximum(L * x**2 / np.maximum(1.0 - L, 1e-9), 0.0))
        new_a = np.zeros_like(x)
        if swirl:
            k = -4.0 * F * s * c / np.where(np.abs(sigma * ct) > 1e-10, sigma * ct, 1e-10) - 1.0
            new_a = np.clip(1.0 / k, -0.5, 0.5)
        done = np.max(np.abs(new - lam)) < 1e-12 and np.max(np.abs(new_a - a_s)) < 1e-12
        lam, a_s = 0.5 * (lam + new), 0.5 * (a_s + new_a)
        if done:
            break
    phi = np.arctan2(lam, (1.0 + a_s) * x)
    cl, cd = rotor.polar.cl_cd(np.degrees(theta + twist - phi))
    u2 = (lam * omega * R) ** 2 + ((1.0 + a_s) * omega * r) ** 2
    dT = 0.5 * rho * u2 * chord * dr * B * (cl * np.cos(phi) - cd * np.sin(phi))
    return float(dT.sum())


def main() -> None:
    rows, parts = [], []
    fw = pd.read_csv(CSV) if CSV.exists() else pd.DataFrame()
    for name, case in CASES.items():
        rotor, op = case.build(N_ELEMENTS), case.op
        q = case.ct(QuasiStaticBEM(rotor).performance(op), name) / QuasiStaticBEM(rotor).performance(op).thrust_N
        qs = QuasiStaticBEM(rotor).performance(op).thrust_N
        pp = PittPeters(rotor).performance(op).thrust_N
        oye = Oye(rotor).performance(op).thrust_N
        with_swirl = momentum_thrust(rotor, op, swirl=True)
        without = momentum_thrust(rotor, op, swirl=False)
        free = {}
        for variant in ("none", "relief"):
            sel = fw[(fw["rotor"] == name) & (fw["variant"] == variant) & (fw["core_over_R"] == 0.35)
                     & (fw["n_elements"] == N_ELEMENTS)] if len(fw) else fw
            free[variant] = float(sel["CT"].iloc[0]) if len(sel) else math.nan
        for model, thrust in (("QuasiStaticBEM", qs), ("PittPeters", pp), ("Oye", oye)):
            ct = q * thrust
            rows.append({"rotor": name, "model": model, "CT": ct,
                         "vs measured %": 100.0 * (ct / MEASURED[name] - 1.0),
                         "vs quasi-static %": 100.0 * (thrust / qs - 1.0)})
        for variant, label in (("none", "FreeWake, tip_relief=False"), ("relief", "FreeWake (default)")):
            ct = free[variant]
            rows.append({"rotor": name, "model": label, "CT": ct, "vs measured %": 100.0 * (ct / MEASURED[name] - 1.0),
                         "vs quasi-static %": 100.0 * (ct / (q * qs) - 1.0)})
        parts.append({
            "rotor": name,
            "momentum with swirl vs quasi-static %": 100.0 * (with_swirl / qs - 1.0),
            "swirl (QS - no swirl) %": 100.0 * (qs - without) / qs,
            "Pitt-Peters: inflow shape (PP - no swirl) %": 100.0 * (pp - without) / qs,
            "Oye: rotor-mean closure (Oye - no swirl) %": 100.0 * (oye - without) / qs,
            "local momentum (QS vs free wake) %": 100.0 * (q * qs / free["relief"] - 1.0),
        })
    edgewise = []
    rotor = CASES["ct"].build(N_ELEMENTS)
    tip_speed = CASES["ct"].op.omega_rad_s * rotor.radius_m
    for mu in (0.1, 0.2):
        op = OperatingPoint.edgewise(mu * tip_speed, 0.0, rpm=1250.0, collective_deg=8.0)
        import warnings

        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            q_qs = QuasiStaticBEM(rotor).performance(op).CQ
        q_pp = PittPeters(rotor).performance(op).CQ
        edgewise.append({"mu": mu, "CQ quasi-static": q_qs, "CQ Pitt-Peters": q_pp,
                         "quasi-static vs Pitt-Peters %": 100.0 * (q_qs / q_pp - 1.0)})
    text = ["# What each model neglects, measured (hover C_T taken apart)", "",
            "Generated by `bench/model_gaps.py`. Rotors of `bench/tip_relief_study.py` with tip loss on, 20 "
            "elements; C_T rotorcraft for `ct` (measured 0.00460), propeller T/(ρn²D⁴) for `dji` (measured "
            "0.072). Free-wake values from `tip_relief.csv`.", "",
            "## Hover C_T", "", markdown(pd.DataFrame(rows)), "",
            "## Differences, per cent of the quasi-static thrust", "",
            "Blade-element momentum written out in the script, with swirl (check against the quasi-static "
            "model) and without (the reference).", "", markdown(pd.DataFrame(parts)), "",
            "## Quasi-static model in edgewise flight (Caradonna–Tung-like rotor, 8°, no cyclic)", "",
            markdown(pd.DataFrame(edgewise)), ""]
    SUMMARY.write_text("\n".join(text))
    print("\n".join(text))


if __name__ == "__main__":
    main()
