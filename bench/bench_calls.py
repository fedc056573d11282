"""Per-call overhead of the extension frame, measured side by side.

    python bench/bench_calls.py

Reports the best-of-N time per call of
  - omega_derivative (5 float arguments in, 1 float out) against math.hypot
    with four float arguments, a C function of the interpreter itself;
  - building a RotorInputs from three existing arrays;
  - reading RotorInputs.R_hub (a new 3x3 array per read).
"""

from __future__ import annotations

import math
import timeit

import numpy as np

from aelith import _aelith


def per_call_ns(stmt, setup_globals, number=200_000, repeat=7):
    t = timeit.Timer(stmt, globals=setup_globals)
    return min(t.repeat(repeat=repeat, number=number)) / number * 1e9


def main():
    R = np.eye(3)
    v = np.zeros(3)
    w = np.array([1.0, 0.0, 0.0])
    ri = _aelith.RotorInputs(0.1, 0.0, 0.0, R, v, w, 100.0, 1.225)
    g = dict(math=math, od=_aelith.omega_derivative, RI=_aelith.RotorInputs, R=R, v=v, w=w, ri=ri,
             np=np)

    rows = [
        ("math.hypot(4 floats)", per_call_ns("math.hypot(100.0, 2.0, 5.0, 0.5)", g)),
        ("omega_derivative(4 floats)", per_call_ns("od(100.0, 2.0, 5.0, 0.5)", g)),
        ("omega_derivative(5 floats)", per_call_ns("od(100.0, 2.0, 5.0, 0.5, 0.1)", g)),
        ("RotorInputs(8 args, 3 arrays)", per_call_ns("RI(0.1, 0.0, 0.0, R, v, w, 100.0, 1.225)", g)),
        ("RotorInputs.R_hub", per_call_ns("ri.R_hub", g)),
        ("np.empty((3, 3)) [reference]", per_call_ns("np.empty((3, 3))", g)),
    ]
    width = max(len(r[0]) for r in rows)
    for name, ns in rows:
        print(f"{name:<{width}}  {ns:8.1f} ns")
    ratio = rows[1][1] / rows[0][1]
    print(f"\nomega_derivative / math.hypot = {ratio:.2f}  (goal <= 2)")


if __name__ == "__main__":
    main()
