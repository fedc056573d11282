"""Cost of one free-wake rotor step against the size of the wake.

Rotor: 2 blades, R = 1 m, 20 elements (82 new particles per step), hover at
omega = 100 rad/s, 15 degrees per step. For wakes of 1,000, 4,800 and 20,000
particles the script times `step` from Python with the direct evaluation and
with barnes_hut=True (tree from 2,048 particles on, theta 0.5), and splits
each step into the particle engine (wake velocity at the blades, advection,
cap) and the lifting line (circulation iteration, loads, shedding). The
lifting-line share is the time of a step whose wake is empty (max_particles=0:
the engine has nothing to evaluate), which the wake size does not change.

    python bench/bench_vpm.py [--threads N]
"""

from __future__ import annotations

import argparse
import math
import os
import time

import numpy as np

import aelith.threads
from aelith import _aelith

OMEGA = 100.0
DT = 2.0 * math.pi / OMEGA / 24.0
SIZES = (1000, 4800, 20000)


def definition():
    blade = _aelith.BladeGeometry(2, 1.0, 0.1, 0.05, -6.0, 20, [], [], [], True)
    params = _aelith.LinearPolarParameters(0.0, 5.7, 0.01, 15.0)
    return _aelith.RotorDefinition(blade, params, None, "bench", ""), _aelith.LinearPolar.from_properties(params)


def hover():
    return _aelith.RotorInputs(math.radians(8.0), 0.0, 0.0, np.eye(3), np.zeros(3), np.zeros(3), OMEGA, 1.225)


def grown_state(defn, polar, n):
    """A hover wake of exactly n particles, grown with the tree evaluation (fast)."""
    rotor = _aelith._VpmRotorLinear(defn, polar, max_particles=n, barnes_hut=True)
    st = rotor.initial_rotor_state()
    ri = hover()
    while st.n_particles < n:
        _, st = rotor.step(ri, st, DT)
    return st


def time_step(rotor, st, min_time=1.0, max_repeat=20):
    """Best time of one step from the same state."""
    ri = hover()
    best = math.inf
    start = time.perf_counter()
    for k in range(max_repeat):
        t0 = time.perf_counter()
        rotor.step(ri, st, DT)
        best = min(best, time.perf_counter() - t0)
        if time.perf_counter() - start > min_time and k >= 2:
            break
    return best


def set_threads(n):
    if n is not None:
        aelith.threads.set_num_threads(n)
    return aelith.threads.get_num_threads()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--threads", type=int, default=None, help="worker threads (default: one per logical CPU)")
    args = ap.parse_args()
    threads = set_threads(args.threads)
    defn, polar = definition()
    t_ll = time_step(_aelith._VpmRotorLinear(defn, polar, max_particles=0), _aelith.VpmRotorState())
    print(f"free-wake step, 2 blades x 20 elements, {threads} thread(s) of {os.cpu_count()} CPUs")
    print(f"lifting line alone (empty wake): {t_ll * 1e3:.2f} ms per step")
    print(f"{'particles':>9}  {'evaluation':>10}  {'ms/step':>9}  {'engine':>7}  {'lifting line':>12}")
    for n in SIZES:
        st = grown_state(defn, polar, n)
        for label, bh in (("direct", False), ("tree", True)):
            rotor = _aelith._VpmRotorLinear(defn, polar, max_particles=n, barnes_hut=bh)
            t = time_step(rotor, st)
            engine = max(t - t_ll, 0.0) / t
            print(f"{st.n_particles:9d}  {label:>10}  {t * 1e3:9.2f}  {engine:7.1%}  {1 - engine:12.1%}")


if __name__ == "__main__":
    main()
