"""A rotor's cost in a 1 kHz simulation loop, C++ and Python side by side in one run.

- C++: the model's own ``step`` (Pitt-Peters) at the sub-step the loop takes,
  and ``RotorSimulation::advance`` over 1 ms as examples/cpp/quadcopter_loop.cpp
  steps each rotor (bench/cpp/bench_loop.cpp, built into build/bench and run
  from here), per model step;
- Python: the compiled ``step`` called from Python, and the public model's
  ``advance`` over 1 ms with the same sub-step limit (``max_dt``), and
  without it (the stable step assessed at each call).

Rotor: the propeller of the C++ examples (two blades, R = 0.12 m, 30
elements, 36 azimuth stations) at 5400 rpm, its inflow settled, the hub
moving slowly.

    python bench/bench_cpp_loop.py
"""

from __future__ import annotations

import json
import os
import pathlib
import subprocess
import sys
import time
import timeit

import numpy as np

import aelith

ROOT = pathlib.Path(__file__).resolve().parent.parent
DT = 1e-3


ROUNDS = 3


def build_cpp() -> pathlib.Path:
    build = ROOT / "build" / "bench"
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DAELITH_BENCH=ON",
                    "-DAELITH_PYTHON=OFF", "-DBUILD_TESTING=OFF", "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(build), "--target", "bench_loop"], check=True, capture_output=True)
    return build / "bench" / "cpp" / "bench_loop"


def cpp_times(exe: pathlib.Path) -> dict[str, dict]:
    out = subprocess.run([str(exe), "--benchmark_format=json", "--benchmark_min_time=0.5"],
                         check=True, capture_output=True, text=True).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"]}


def per_call_us(fn, min_time: float = 0.5) -> float:
    """Processor time per call (as Google Benchmark's cpu_time): on a shared
    machine, wall-clock time would count the time other processes held the CPU."""
    n = 1
    while True:
        t = min(timeit.repeat(fn, number=n, repeat=3, timer=time.process_time))
        if t > min_time / 5:
            break
        n *= 4
    return min(timeit.repeat(fn, number=n, repeat=5, timer=time.process_time)) / n * 1e6


def main() -> None:
    exe = build_cpp()

    rotor = aelith.Rotor(n_blades=2, radius_m=0.12, hub_radius_m=0.00624,
                         r_m=[0.00624, 0.03, 0.06, 0.09, 0.12], chord_m=[0.012, 0.026, 0.024, 0.018, 0.01],
                         twist_deg=[20.0, 21.0, 15.0, 11.0, 8.5],
                         polar=aelith.Polar.linear(cl0=0.3, cl_alpha_per_rad=5.7, cd0=0.02, alpha_stall_deg=12.0),
                         n_elements=30)
    model = aelith.PittPeters(rotor)
    op = aelith.OperatingPoint(5400.0 * np.pi / 30.0, rho_kg_m3=1.225, v_hub_world_m_s=[0.3, -0.2, 0.1])
    inputs = op.inputs()
    state = model.settle(op)
    # C++ and Python alternate, ROUNDS times; each figure is its best round
    # (the machine is shared: the least disturbed run is the truest).
    best: dict[str, float] = {}
    n_sub = 0.0
    for _ in range(ROUNDS):
        cpp = cpp_times(exe)
        n_sub = cpp["RotorSimulationAdvance"]["model_steps_per_call"]
        sub = DT / round(n_sub)
        times = {
            "step_cpp": cpp["PittPetersStep"]["cpu_time"] / 1e3,
            "per_model_step_cpp": cpp["RotorSimulationAdvance"]["per_model_step"] * 1e6,
            "advance_cpp": cpp["RotorSimulationAdvance"]["cpu_time"] / 1e3,
            "step_py": per_call_us(lambda: model.step(inputs, state, sub)),
            "advance_py": per_call_us(lambda: model.advance(inputs, state, DT, max_dt=sub)),
            "advance_py_assess": per_call_us(lambda: model.advance(inputs, state, DT)),
        }
        for k, v in times.items():
            best[k] = min(best.get(k, v), v)
    step_cpp, per_model_step_cpp, advance_cpp = best["step_cpp"], best["per_model_step_cpp"], best["advance_cpp"]
    step_py, advance_py, advance_py_assess = best["step_py"], best["advance_py"], best["advance_py_assess"]
    sub = DT / round(n_sub)
    limit_py = model.max_stable_dt(inputs, state)

    print(f"A Pitt-Peters propeller in a 1 kHz loop; {os.cpu_count()} logical CPUs; best of {ROUNDS} "
          "alternating rounds of C++ and Python; microseconds\n")
    print(f"sub-step the loop takes: {sub * 1e3:.3f} ms ({n_sub:.2f} model steps per 1 ms; Python's own "
          f"estimate would take {limit_py * 1e3:.3f} ms)\n")
    rows = [
        ("C++  model step (the core's step)", step_cpp, None),
        ("C++  RotorSimulation::advance, per model step", per_model_step_cpp, per_model_step_cpp / step_cpp),
        ("C++  RotorSimulation::advance, per 1 ms", advance_cpp, None),
        ("Python step (compiled method)", step_py, step_py / step_cpp),
        ("Python advance(max_dt), per model step", advance_py / round(n_sub), advance_py / round(n_sub) / step_py),
        ("Python advance(max_dt), per 1 ms", advance_py, advance_py / advance_cpp),
        ("Python advance (assessing), per 1 ms", advance_py_assess, advance_py_assess / advance_cpp),
    ]
    print(f"{'':<50} {'us':>9} {'ratio':>8}")
    for label, t, ratio in rows:
        r = f"{ratio:8.3f}" if ratio is not None else f"{'':>8}"
        print(f"{label:<50} {t:9.2f} {r}")
    print("\nratios: the C++ loop's per model step against the core's step (goal: within 1.10); Python's step "
          "against the core's; Python's advance per model step against Python's step; per 1 ms against C++.")


if __name__ == "__main__":
    sys.exit(main())
