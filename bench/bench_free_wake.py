"""Cost of the free wake at its default settings, and what recording a run adds to the march.

Two rotors in hover with ``FreeWake``'s defaults (10° step, core 0.35 R, 8
revolutions of wake, tree from 2048 particles with the default far field,
no merging) and 12 elements:
a helicopter-like two-blade rotor (R = 1.143 m, 8° collective) and the DJI
9443 propeller at 5400 rpm. For each rotor the script grows a wake from rest
(``--grow`` revolutions, default 2: a short run; 8 reaches the full default
wake), then times one revolution from that same state three ways,
interleaved and repeated (best of ``--repeat``):

- ``bare``: the compiled step in a plain loop (``model.step``), nothing kept;
- ``run``: ``FreeWake.run`` (history of every step: loads, particle count,
  wall time per step);
- ``run+vtk``: ``FreeWake.run(vtk_every=10, ...)``, the wake written as VTK
  every 10 steps with the ``.pvd`` collection.

It also reports, for ``run`` and ``run+vtk``, the time outside the steps
(the run's total wall time minus the sum of its ``wall_s`` column) against
the steps' own time, in the same run: the recording's (and the writing's)
share, free of the machine's noise between separate runs, which on a loaded
machine swamps a 1 % difference between the whole-run times.

    python bench/bench_free_wake.py [--grow N] [--repeat N]
"""

from __future__ import annotations

import argparse
import pathlib
import sys
import tempfile
import time
from typing import Any

import aelith
from aelith import FreeWake, OperatingPoint, Polar, Rotor

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
from free_wake import RHO, RPM, dji9443  # type: ignore[import-not-found, unused-ignore]  # noqa: E402


def helicopter_like() -> Rotor:
    R = 1.143
    return Rotor(n_blades=2, radius_m=R, hub_radius_m=0.2 * R, chord_m=0.191, twist_deg=0.0,
                 polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.01, alpha_stall_deg=14.0),
                 tip_loss=False, n_elements=12, name="helicopter-like")


CASES = {
    "helicopter-like": (helicopter_like, OperatingPoint.hover(omega_rad_s=150.0 / 1.143, collective_deg=8.0)),
    "DJI 9443": (dji9443, OperatingPoint.hover(rpm=RPM, rho_kg_m3=RHO)),
}


def bare(model: FreeWake, op: OperatingPoint, state: Any, steps: int) -> float:
    inputs, dt, step = op.inputs(), model.max_stable_dt(op), model.step
    t0 = time.perf_counter()
    for _ in range(steps):
        _, state = step(inputs, state, dt)
    return time.perf_counter() - t0


def recorded(model: FreeWake, op: OperatingPoint, state: Any, vtk: bool) -> tuple[float, float]:
    """Wall time of a one-revolution run and the sum of its steps' own times (s)."""
    with tempfile.TemporaryDirectory() as tmp:
        t0 = time.perf_counter()
        run = model.run(op, revolutions=1, state=state, vtk_every=10 if vtk else None, vtk_dir=tmp if vtk else None)
        total = time.perf_counter() - t0
    return total, float(run.history["wall_s"].sum())


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--grow", type=int, default=2, help="revolutions grown from rest before timing")
    parser.add_argument("--repeat", type=int, default=3, help="repeats of each timing (best kept)")
    args = parser.parse_args()
    print(f"aelith {aelith.__version__}; threads {aelith.threads.get_num_threads()}; "
          f"wake grown {args.grow} revolution(s); one revolution timed, best of {args.repeat}")
    print(f"{'rotor':<16} {'particles':>9} {'grow s/rev':>10} {'bare s/rev':>10} {'run s/rev':>10} "
          f"{'vtk s/rev':>10} {'run/bare':>8} {'vtk/bare':>8} {'run out':>12} {'vtk out':>12}")
    for name, (build, op) in CASES.items():
        model = FreeWake(build())
        n = model.steps_per_revolution
        t0 = time.perf_counter()
        grown = model.run(op, revolutions=args.grow)
        grow_per_rev = (time.perf_counter() - t0) / args.grow
        state = grown.state
        times: dict[str, list[float]] = {"bare": [], "run": [], "vtk": []}
        outside: dict[str, list[float]] = {"run": [], "vtk": []}
        for _ in range(args.repeat):
            times["bare"].append(bare(model, op, state, n))
            for key in ("run", "vtk"):
                total, steps = recorded(model, op, state, vtk=key == "vtk")
                times[key].append(total)
                outside[key].append((total - steps) / steps)
        best = {k: min(v) for k, v in times.items()}
        print(f"{name:<16} {state.n_particles:>9d} {grow_per_rev:>10.2f} {best['bare']:>10.2f} "
              f"{best['run']:>10.2f} {best['vtk']:>10.2f} {best['run'] / best['bare']:>8.3f} "
              f"{best['vtk'] / best['bare']:>8.3f} {100 * min(outside['run']):>11.2f}% "
              f"{100 * min(outside['vtk']):>11.2f}%")
    print("run/bare, vtk/bare: ratios of the best one-revolution times; run out, vtk out: time outside the "
          "compiled steps against the steps' own time within one run (goals: history < 1 %, VTK every 10 "
          "steps < 10 %)")


if __name__ == "__main__":
    main()
