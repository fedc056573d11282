"""Cost of a polar over Mach number per blade-element evaluation, side by side
with a single table.

A C81-like section (c_l, c_d on 181 angles at 10 Mach numbers) against the
same section as one table (its Mach 0 table, and its table at the tip's Mach
number), in a Pitt-Peters evaluation in hover (36 x 40 elements at a fixed
inflow state) and a quasi-static one in forward flight (36 x 40 elements,
each its own fixed-point iteration, every pass a polar lookup), tip Mach 0.6.
The time per element evaluation is the evaluation's time over its element
count, the best of 9 rounds interleaved over the polars.

    python bench/bench_mach_polar.py
"""

from __future__ import annotations

import math
import timeit
import warnings

import numpy as np

import aelith
from aelith import OperatingPoint, Polar, Rotor

N_EL, N_PSI = 40, 36
REPEAT = 9


def table(mach: float, alpha: np.ndarray) -> Polar:
    beta = math.sqrt(1.0 - mach * mach)
    a = np.radians(np.clip(alpha, -14.0, 14.0))
    return Polar.from_table(alpha, 2.0 * math.pi * a / beta + 0.1, 0.008 + 0.1 * a * a + 0.02 * mach**4)


def best_us(fn, number=50, repeat=9) -> float:
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number * 1e6


def main() -> None:
    alpha = np.linspace(-180.0, 180.0, 181)
    mach = np.linspace(0.0, 0.9, 10)
    single = table(0.0, alpha)
    # One table as well at the tip's Mach number: the quasi-static fixed point
    # takes a different number of passes with the larger lift of the Mach
    # tables at the elements' Mach numbers, which this separates from the lookup.
    single_tip = table(0.6, alpha)
    family = Polar.from_tables([table(float(m), alpha) for m in mach], mach=mach)
    # Different angle grids per Mach number: one angle lookup per table.
    ragged = Polar.from_tables([table(float(m), np.union1d(alpha, [0.5 + k])) for k, m in enumerate(mach)], mach=mach)

    def rotor(p: Polar) -> Rotor:
        return Rotor(n_blades=4, radius_m=5.0, hub_radius_m=0.5, chord_m=0.35, twist_deg=[0.0, -8.0],
                     r_over_R=[0.1, 1.0], polar=p, n_elements=N_EL)

    op = OperatingPoint.hover(omega_rad_s=0.6 * 340.294 / 5.0, collective_deg=10.0)
    forward = OperatingPoint.edgewise(40.0, 5.0, omega_rad_s=0.6 * 340.294 / 5.0, collective_deg=10.0)
    inputs, fwd_inputs = op.inputs(), forward.inputs()
    rows = []
    for name, cls, ins, n_eval in (("PittPeters (36 x 40 elements)", aelith.PittPeters, inputs, N_PSI * N_EL),
                                   ("QuasiStaticBEM forward flight (36 x 40)", aelith.QuasiStaticBEM, fwd_inputs,
                                    N_PSI * N_EL)):
        calls = []
        for p in (single, family, ragged, single_tip):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                m = cls(rotor(p), n_psi=N_PSI)
            st = m.initial_rotor_state()
            if cls is aelith.PittPeters:
                st = aelith.PittPetersRotorState(0.05, 0.0, 0.0)
            m.compute_forces(ins, st)
            calls.append(lambda m=m, st=st: m.compute_forces(ins, st))
        # Rounds interleaved over the three polars, so that a change of the
        # machine's load during the run falls on all three alike.
        best = [math.inf] * len(calls)
        for _ in range(REPEAT):
            for k, call in enumerate(calls):
                best[k] = min(best[k], best_us(call, repeat=1))
        rows.append((name, [b * 1e3 / n_eval for b in best]))
    print(f"ns per element evaluation, best of {REPEAT} interleaved rounds")
    print(f"  {'model':<42} {'one table':>10} {'10 Mach x 181 alpha':>20} {'ratio':>6} "
          f"{'grids differ':>13} {'ratio':>6} {'one table, M 0.6':>17} {'ratio':>6}")
    for name, (t1, t2, t3, t4) in rows:
        print(f"  {name:<42} {t1:10.1f} {t2:20.1f} {t2 / t1:6.2f} {t3:13.1f} {t3 / t1:6.2f} {t4:17.1f} "
              f"{t2 / t4:6.2f}")
    print("  (ratios: against the table at M 0, the Mach tables' first; the last, the Mach tables against the "
          "table at M 0.6)")
    print("\n  goal: Mach x alpha lookup <= 1.3x a single table per element evaluation")


if __name__ == "__main__":
    main()
