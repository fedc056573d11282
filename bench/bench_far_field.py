"""Accuracy and cost of FreeWake's far-field choices on marched rotor wakes.

A two-blade rotor in hover (R = 1 m, chord 0.06 m, twist −8°, 20 lifting-line
elements, 10° collective, Ω = 100 rad/s, 5° per step, FreeWake's core of
0.35 R) is marched from rest until its wake holds ``--sizes`` particles (the
oldest beyond that are dropped; the march uses the quadrupole far field, the
fastest). On each wake the script reports, for every far-field choice:

- ``median err``, ``p99 err``, ``max err``: the median, 99th percentile and
  largest relative error |u − u_direct| / |u_direct| of the velocity the
  wake induces at its own particles (``_native.wake_velocity``), against the
  direct sum (the largest errors fall on particles of the far, old wake
  whose own velocity is nearly zero);
- ``eval ms``: the time of that one evaluation (one advection stage);
- ``step s``: the time of one ``FreeWake.step`` from the wake (lifting line,
  shedding and the two-stage advection of every particle);
- ``vs tree``: the step time of the rotor's own tree (``'tree'``, θ 0.5) over the
  choice's.

``tol`` is the quadrupole's error-driven tolerance (0: θ alone). The wake is
grown with FreeWake's default far field, so it carries the induced speeds of
its last step, which the error-driven evaluations and steps start from.

Times are medians over ``--rounds`` interleaved rounds (every choice once per
round, side by side).

With ``--settled`` it also marches ``FreeWake`` at its default settings
(12 revolutions from rest, loads averaged over the last 4, a wake of 14,400
particles) for the two rotors of ``bench_free_wake.py``, once per far field
(the quadrupole with and without its error-driven tolerance) and once with
direct sums, and reports the settled C_T of each against the
direct sums' and the wall time of the march.

Run it under the benchmark lock:

    flock /tmp/aelith-bench.lock python bench/bench_far_field.py [--sizes 20000 70000] [--rounds 3]
        [--cache DIR] [--settled]

With ``--cache DIR`` the marched wakes are saved there and reused.
"""

from __future__ import annotations

import argparse
import pathlib
import statistics
import sys
import time
from typing import Any

import numpy as np

import aelith
from aelith import FreeWake, OperatingPoint, Polar, Rotor, _native
from aelith.io import load_state, save_state

#: (far field, opening parameter, error-driven tolerance) measured; the first is the reference of ``vs tree``.
CHOICES = [("tree", 0.5, 0.0), ("monopole", 0.5, 0.0), ("quadrupole", 0.5, 0.0), ("quadrupole", 0.6, 0.0),
           ("quadrupole", 0.7, 0.0), ("quadrupole", 0.7, 0.2), ("quadrupole", 0.7, 0.3), ("quadrupole", 0.7, 0.4)]


def bench_rotor() -> Rotor:
    return Rotor(n_blades=2, radius_m=1.0, hub_radius_m=0.1, chord_m=0.06, twist_deg=-8.0,
                 polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.01, alpha_stall_deg=15.0),
                 tip_loss=False, n_elements=20, name="bench rotor")


OP = OperatingPoint.hover(omega_rad_s=100.0, collective_deg=10.0)


def model(n: int, far_field: str, theta: float, tolerance: float | None = None) -> FreeWake:
    return FreeWake(bench_rotor(), step_deg=5.0, max_particles=n, far_field=far_field, bh_theta=theta,
                    far_field_tolerance=tolerance)


def grown_wake(n: int, cache: pathlib.Path | None) -> Any:
    path = cache / f"far_field_wake_{n}.npz" if cache is not None else None
    if path is not None and path.exists():
        return load_state(path)
    m = model(n, "quadrupole", 0.7)
    inputs, dt = OP.inputs(), m.max_stable_dt(OP)
    state = m.initial_rotor_state()
    t0 = time.perf_counter()
    steps = 0
    while state.n_particles < n:
        _, state = m.step(inputs, state, dt)
        steps += 1
    # A few steps more: the wake at its full length, trimmed each step.
    for _ in range(5):
        _, state = m.step(inputs, state, dt)
    print(f"  grew {state.n_particles} particles in {steps + 5} steps, {time.perf_counter() - t0:.0f} s")
    if path is not None:
        save_state(state, path)
    return state


def errors(u: np.ndarray, ref: np.ndarray) -> tuple[float, float, float]:
    e = np.linalg.norm(u.reshape(-1, 3) - ref.reshape(-1, 3), axis=1) / np.linalg.norm(ref.reshape(-1, 3), axis=1)
    return float(np.median(e)), float(np.quantile(e, 0.99)), float(e.max())


def table(n: int, rounds: int, cache: pathlib.Path | None) -> None:
    state = grown_wake(n, cache)
    t0 = time.perf_counter()
    ref = _native.wake_velocity(state, far_field="direct")
    direct_s = time.perf_counter() - t0
    models = [model(n, f, th, tol) for f, th, tol in CHOICES]
    inputs, dt = OP.inputs(), models[0].max_stable_dt(OP)
    evals: list[list[float]] = [[] for _ in CHOICES]
    steps: list[list[float]] = [[] for _ in CHOICES]
    errs: list[tuple[float, float, float]] = []
    for k, (f, th, tol) in enumerate(CHOICES):
        errs.append(errors(_native.wake_velocity(state, far_field=f, theta=th, tolerance=tol), ref))
    for _ in range(rounds):
        for k, (f, th, tol) in enumerate(CHOICES):
            t0 = time.perf_counter()
            _native.wake_velocity(state, far_field=f, theta=th, tolerance=tol)
            evals[k].append(time.perf_counter() - t0)
            t0 = time.perf_counter()
            models[k].step(inputs, state, dt)
            steps[k].append(time.perf_counter() - t0)
    print(f"\n{state.n_particles} particles (direct evaluation {1e3 * direct_s:.0f} ms)")
    print(f"{'far field':<12} {'theta':>5} {'tol':>4} {'median err':>10} {'p99 err':>9} {'max err':>9} "
          f"{'eval ms':>8} {'step s':>7} {'vs tree':>7}")
    base = statistics.median(steps[0])
    for k, (f, th, tol) in enumerate(CHOICES):
        s = statistics.median(steps[k])
        print(f"{f:<12} {th:>5.2f} {tol:>4.2f} {errs[k][0]:>10.2e} {errs[k][1]:>9.2e} {errs[k][2]:>9.2e} "
              f"{1e3 * statistics.median(evals[k]):>8.0f} {s:>7.3f} {base / s:>6.2f}x")


def settled() -> None:
    """Settled C_T of FreeWake's defaults with each far field and with direct sums."""
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
    from bench_free_wake import CASES  # type: ignore[import-not-found, unused-ignore]

    print("\nFreeWake's defaults (12 revolutions from rest, mean of the last 4), settled C_T")
    print(f"{'rotor':<16} {'far field':<12} {'theta':>5} {'tol':>4} {'CT':>9} {'vs direct':>9} {'march s':>8}")
    for name, (build, op) in CASES.items():
        rows = []
        for settings in ({"barnes_hut": False}, {"far_field": "tree"}, {"far_field": "monopole"},
                         {"far_field": "quadrupole", "far_field_tolerance": 0.0}, {"far_field": "quadrupole"}):
            m = FreeWake(build(), **settings)
            t0 = time.perf_counter()
            perf = m.performance(op)
            rows.append((settings.get("far_field", "direct"), m.bh_theta, m.far_field_tolerance, perf.CT,
                         time.perf_counter() - t0))
        ref = rows[0][3]
        for f, th, tol, ct, wall in rows:
            theta = f"{th:5.2f} {tol:4.2f}" if f != "direct" else f"{'-':>5} {'-':>4}"
            print(f"{name:<16} {f:<12} {theta} {ct:>9.6f} {100 * (ct / ref - 1):>+8.2f}% {wall:>8.1f}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[20000, 70000], help="wake sizes (particles)")
    parser.add_argument("--rounds", type=int, default=3, help="interleaved timing rounds (median kept)")
    parser.add_argument("--cache", type=pathlib.Path, default=None, help="directory to keep the marched wakes in")
    parser.add_argument("--settled", action="store_true", help="also compare the settled C_T of the defaults")
    args = parser.parse_args()
    if args.cache is not None:
        args.cache.mkdir(parents=True, exist_ok=True)
    print(f"aelith {aelith.__version__}; threads {aelith.threads.get_num_threads()}; "
          f"median of {args.rounds} interleaved rounds; step 5 deg, core 0.35 R")
    for n in args.sizes:
        if n < 1:
            raise SystemExit(f"--sizes: particle counts must be >= 1, got {n}")
        table(n, args.rounds, args.cache)
    if args.settled:
        settled()


if __name__ == "__main__":
    main()
