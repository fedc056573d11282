"""Per-call cost of the blade-element models, measured side by side in one run:

  - compute_forces (and step) called from Python;
  - the same calls from C++ directly (bench/cpp/bench_models.cpp, built into
    build/bench and run from here);
  - a straightforward NumPy implementation of the quasi-static fixed-point
    solver (bench/baselines/numpy_bem.py), the baseline a user would otherwise write.

Rotor: 2 blades, R = 1 m, 20 elements, 36 azimuth stations, omega R = 100 m/s;
hover (axisymmetric path) and edgewise flight at advance ratio 0.2.

    python bench/bench_models.py
"""

from __future__ import annotations

import json
import math
import os
import pathlib
import subprocess
import sys
import timeit

import numpy as np

from aelith import _aelith

sys.path.insert(0, str(pathlib.Path(__file__).parent / "baselines"))
import numpy_bem  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
BLADE = (2, 1.0, 0.1, 0.05, -6.0, 20, True)
POLAR = (0.0, 5.7, 0.01, 15.0 * 0.017453292519943295)
COLLECTIVE = 8.0 * 0.017453292519943295


def build_models():
    B, R, r0, c, tw, n, tl = BLADE
    blade = _aelith.BladeGeometry(B, R, r0, c, tw, n, [], [], [], tl)
    params = _aelith.LinearPolarParameters(0.0, 5.7, 0.01, 15.0)
    defn = _aelith.RotorDefinition(blade, params, None, "bench", "")
    polar = _aelith.LinearPolar.from_properties(params)
    return {
        "QuasiStatic": (_aelith._QuasiStaticBEMLinear(defn, polar, 36), None),
        "PittPeters": (_aelith._PittPetersModelLinear(defn, polar, 36),
                       _aelith.PittPetersRotorState(0.04, 0.01, -0.005)),
        "Oye": (_aelith._OyeBEMModelLinear(defn, polar, 36, 0.0), _aelith.OyeRotorState.zeros(20)),
    }


def inputs(mu, omega=100.0):
    return _aelith.RotorInputs(COLLECTIVE, 0.0, 0.0, np.eye(3), np.zeros(3), np.array([mu * 100.0, 0.0, 0.0]),
                               omega, 1.225)


def per_call_us(fn, min_time=0.5):
    n = 1
    while True:
        t = min(timeit.repeat(fn, number=n, repeat=3))
        if t > min_time / 5:
            break
        n *= 4
    return min(timeit.repeat(fn, number=n, repeat=5)) / n * 1e6


def cpp_times():
    build = ROOT / "build" / "bench"
    exe = build / "bench" / "cpp" / "bench_models"
    try:
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DAELITH_BENCH=ON",
                        "-DAELITH_PYTHON=OFF", "-DBUILD_TESTING=OFF", "-DCMAKE_BUILD_TYPE=Release"],
                       check=True, capture_output=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "bench_models"], check=True,
                       capture_output=True)
        out = subprocess.run([str(exe), "--benchmark_format=json", "--benchmark_min_time=0.5"], check=True,
                             capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"(C++ benchmarks unavailable: {e}; they need cmake, ninja and libbenchmark-dev)")
        return {}
    return {b["name"]: b["cpu_time"] / 1e3 for b in json.loads(out)["benchmarks"]}


def main():
    models = build_models()
    qs = models["QuasiStatic"][0]
    qs_state = qs.initial_rotor_state()
    hover, fwd = inputs(0.0), inputs(0.2)

    # The NumPy baseline computes the same numbers.
    for ri, mu in ((hover, 0.0), (fwd, 0.2)):
        F, m, Q = numpy_bem.compute_forces(BLADE, POLAR, 36, COLLECTIVE, 0.0, 0.0, mu * 100.0, 0.0, 0.0, 100.0, 1.225)
        r, _ = qs.compute_forces(ri, qs_state)
        np.testing.assert_allclose(r.F_world, F, rtol=1e-9, atol=1e-9 * abs(F[2]))
        np.testing.assert_allclose(r.m_hub_world, m, rtol=1e-9, atol=1e-9 * abs(F[2]))
        assert math.isclose(r.Q_spin, Q, rel_tol=1e-9)

    cpp = cpp_times()
    rows = []

    def row(label, py_fn, cpp_name=None, numpy_fn=None):
        py = per_call_us(py_fn)
        c = cpp.get(cpp_name) if cpp_name else None
        npy = per_call_us(numpy_fn, min_time=1.0) if numpy_fn else None
        rows.append((label, py, c, npy))

    stopped = inputs(0.0, omega=0.0)
    row("QuasiStatic compute_forces, stopped", lambda: qs.compute_forces(stopped, qs_state), "QuasiStaticStopped")
    row("QuasiStatic compute_forces, hover", lambda: qs.compute_forces(hover, qs_state), "QuasiStaticHover",
        lambda: numpy_bem.compute_forces(BLADE, POLAR, 36, COLLECTIVE, 0, 0, 0.0, 0, 0, 100.0, 1.225))
    row("QuasiStatic compute_forces, mu 0.2", lambda: qs.compute_forces(fwd, qs_state), "QuasiStaticForward",
        lambda: numpy_bem.compute_forces(BLADE, POLAR, 36, COLLECTIVE, 0, 0, 20.0, 0, 0, 100.0, 1.225))
    for name in ("PittPeters", "Oye"):
        m, st = models[name]
        row(f"{name} compute_forces, mu 0.2", lambda m=m, st=st: m.compute_forces(fwd, st), f"{name}Forward")
        row(f"{name} step, mu 0.2", lambda m=m, st=st: m.step(fwd, st, 0.001), f"{name}ForwardStep")

    print(f"Per-call times in microseconds (best of 5); machine: {os.cpu_count()} logical CPUs\n")
    print(f"{'call':<38} {'Python':>9} {'C++':>9} {'overhead':>9} {'NumPy':>10} {'NumPy/Py':>9}")
    for label, py, c, npy in rows:
        c_txt = f"{c:9.2f}" if c is not None else f"{'-':>9}"
        o_txt = f"{py - c:9.2f}" if c is not None else f"{'-':>9}"
        n_txt = f"{npy:10.1f}" if npy is not None else f"{'-':>10}"
        r_txt = f"{npy / py:8.1f}x" if npy is not None else f"{'-':>9}"
        print(f"{label:<38} {py:9.2f} {c_txt} {o_txt} {n_txt} {r_txt}")
    print("\nGoals: Python overhead (Python - C++) <= 1 us per call; library >= 20x faster than NumPy.")
    print("The stopped rotor does almost no arithmetic: its difference is the cost of the call itself;")
    print("for the longer calls the difference is within the run-to-run noise of tens of microseconds.")


if __name__ == "__main__":
    main()
