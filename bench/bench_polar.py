"""Polar evaluation over arrays, side by side with the NumPy expression a user
would write for the same law.

    python bench/bench_polar.py
"""

from __future__ import annotations

import timeit

import numpy as np

from aelith import _aelith

N = 1_000_000
CL0, CLA, CD0, STALL = 0.2, 5.7, 0.01, 0.25


def numpy_linear(alpha):
    a = np.abs(alpha)
    attached = STALL > a
    cl = np.where(attached, CL0 + alpha * CLA, np.copysign(abs(CL0 + STALL * CLA), alpha))
    cd = np.where(attached, CD0, (a - STALL) + CD0)
    return cl, cd


def best_ms(fn, number=5, repeat=7):
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number * 1e3


def main():
    rng = np.random.default_rng(1)
    alpha = rng.uniform(-0.6, 0.6, N)
    lin = _aelith.LinearPolar(CL0, CLA, CD0, STALL)
    ta = np.linspace(-0.6, 0.6, 61)
    tcl = np.array([lin.cl_cd(a)[0] for a in ta])
    tcd = np.array([lin.cl_cd(a)[1] for a in ta])
    tab = _aelith.TabulatedPolar(ta, tcl, tcd)

    # Same results before timing.
    cl, cd = lin.cl_cd_arr(alpha)
    ncl, ncd = numpy_linear(alpha)
    np.testing.assert_array_equal(cl, ncl)
    np.testing.assert_array_equal(cd, ncd)
    tcl_out, _ = tab.cl_cd_arr(alpha)
    np.testing.assert_allclose(tcl_out, np.interp(alpha, ta, tcl), rtol=0, atol=1e-12)

    rows = [
        ("LinearPolar.cl_cd_arr", best_ms(lambda: lin.cl_cd_arr(alpha))),
        ("NumPy np.where (linear law)", best_ms(lambda: numpy_linear(alpha))),
        ("TabulatedPolar.cl_cd_arr (61 rows)", best_ms(lambda: tab.cl_cd_arr(alpha))),
        ("NumPy np.interp x2 (cl and cd)", best_ms(lambda: (np.interp(alpha, ta, tcl), np.interp(alpha, ta, tcd)))),
    ]
    print(f"{N:,} angles of attack, best of 7")
    width = max(len(r[0]) for r in rows)
    for name, ms in rows:
        print(f"  {name:<{width}}  {ms:8.2f} ms   {ms * 1e6 / N:6.2f} ns/angle")
    print(f"\n  linear: NumPy / aelith = {rows[1][1] / rows[0][1]:.1f}x  (goal >= 3x)")
    print(f"  table:  NumPy / aelith = {rows[3][1] / rows[2][1]:.1f}x")


if __name__ == "__main__":
    main()
