"""A full cyclic trim of a forward-flight case with each model family, in one run:
wall time, passes and the number of model evaluations it took.

Rotor: 2 blades, R = 1 m, 20 elements, 36 azimuth stations, omega R = 100 m/s,
8 deg collective, edgewise flight at advance ratio 0.2; target: zero hub moments
within 0.02 N m.

    python bench/bench_trim.py
"""

from __future__ import annotations

import time

import numpy as np

from aelith import _aelith

# (family, class, dt_relax, n_inflow_relax, n_settle): the quasi-static model has
# nothing to relax; the Pitt-Peters step is kept below its stability limit for
# this rotor (about 5 ms at mu 0.2).
CASES = [
    ("quasi-static", _aelith._QuasiStaticBEMLinear, 0.005, 1, 0),
    ("Pitt-Peters", _aelith._PittPetersModelLinear, 0.002, 100, 1000),
    ("Oye", _aelith._OyeBEMModelLinear, 0.005, 100, 1000),
]


def evaluations(n_settle, n_relax, passes, converged, max_iterations):
    """Model evaluations of one trim: every relaxation step evaluates the model
    once; the loop adds two probes, the relaxation and one evaluation per update."""
    updates = passes - 1 if converged and passes <= max_iterations and passes > 0 else passes
    return n_settle + n_relax + 1 + updates * (3 + n_relax)


def main():
    blade = _aelith.BladeGeometry(2, 1.0, 0.1, 0.05, -6.0, 20, [], [], [], True)
    params = _aelith.LinearPolarParameters(0.0, 5.7, 0.01, 15.0)
    defn = _aelith.RotorDefinition(blade, params, None, "bench", "")
    polar = _aelith.LinearPolar.from_properties(params)
    inputs = _aelith.RotorInputs(np.radians(8.0), 0.0, 0.0, np.eye(3), np.zeros(3), np.array([-20.0, 0.0, 0.0]),
                                 100.0, 1.225)
    max_iterations = 200
    print(f"{'model':<13} {'time [s]':>9} {'passes':>7} {'evaluations':>12} {'us/eval':>8} "
          f"{'tilt_lon [deg]':>14} {'tilt_lat [deg]':>14} {'converged':>9}")
    for name, cls, dt, n_relax, n_settle in CASES:
        model = cls(defn, polar, 36, 0.0) if cls is _aelith._OyeBEMModelLinear else cls(defn, polar, 36)
        t0 = time.perf_counter()
        r = _aelith.solve_trim_cyclic_py(model, model.initial_rotor_state(), inputs, dt_relax=dt,
                                         n_inflow_relax=n_relax, n_settle=n_settle, max_iterations=max_iterations)
        elapsed = time.perf_counter() - t0
        n_eval = evaluations(n_settle, n_relax, r.iterations, r.converged, max_iterations)
        print(f"{name:<13} {elapsed:9.3f} {r.iterations:7d} {n_eval:12d} {elapsed / n_eval * 1e6:8.1f} "
              f"{np.degrees(r.tilt_lon):14.4f} {np.degrees(r.tilt_lat):14.4f} {str(r.converged):>9}")


if __name__ == "__main__":
    main()
