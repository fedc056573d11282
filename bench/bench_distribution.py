"""Cost of the element distribution and of section polars, side by side in one run.

1. distribution against compute_forces, per blade-element model: the compiled
   call of each (``core.compute_forces`` and ``_native.distribution``, which
   evaluates the model with the element recorder and returns the element
   arrays), and the public ``aelith.distribution.distribution`` that also
   builds the xarray Dataset.
2. The section-polar path (one table per element, ``_native._*Sections``)
   against the single-polar path (``_aelith._*Tabulated``): with copies of
   the one table (the cost of reading the element's own table) and with the
   DJI 9443's seven sections interpolated per element (different tables).

Rotor: DJI 9443 (examples/data/dji9443), 30 elements, 36 azimuth stations,
5400 rpm; hover and edgewise flight at advance ratio 0.2. Times are processor
times of this process (the free-wake step runs on the worker pool: all its
threads count), the least of several rounds taken in alternation.

    python bench/bench_distribution.py
"""

from __future__ import annotations

import math
import pathlib
import sys
import time
import timeit

import numpy as np

import aelith
from aelith import _aelith, _native
from aelith.distribution import distribution

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "examples"))
import demo  # noqa: E402


def side_by_side(*fns, min_time=0.05, rounds=9):
    """Per-call processor times (us) of fns, measured in alternation (min over rounds).

    Processor time of this process, not wall time: on a shared machine the wall
    time also counts the waits for a core. Measured in alternation, a change of
    load between the calls moves all of them alike.
    """
    n = 1
    while min(timeit.repeat(fns[0], number=n, repeat=2, timer=time.process_time)) < min_time:
        n *= 2
    best = [math.inf] * len(fns)
    for _ in range(rounds):
        for k, fn in enumerate(fns):
            best[k] = min(best[k], timeit.timeit(fn, number=n, timer=time.process_time) / n * 1e6)
    return best


def main() -> None:
    one, seven = demo.public_rotors()
    ops = {"hover": aelith.OperatingPoint.hover(rpm=demo.RPM, rho_kg_m3=demo.RHO, collective_deg=2.0),
           "mu 0.2": aelith.OperatingPoint.edgewise(0.2 * demo.OMEGA * demo.R_TIP, 0.0, rpm=demo.RPM,
                                                    rho_kg_m3=demo.RHO, collective_deg=2.0)}
    print(f"aelith {aelith.__version__}, NumPy {np.__version__}, {_native.get_num_threads()} thread(s)")

    print("\n1. distribution against compute_forces (us per call; ratio to compute_forces)")
    print(f"{'model':<16} {'flight':<7} {'compute_forces':>15} {'_native.distribution':>21} "
          f"{'Dataset (public)':>17}")
    for cls in (aelith.QuasiStaticBEM, aelith.PittPeters, aelith.Oye):
        model = cls(one)
        for flight, op in ops.items():
            inputs = op.inputs()
            state = model.settle(op)
            core = model.core
            t_forces, t_native, t_public = side_by_side(
                lambda: core.compute_forces(inputs, state), lambda: _native.distribution(core, inputs, state),
                lambda: distribution(model, inputs, state))
            print(f"{cls.__name__:<16} {flight:<7} {t_forces:15.1f} {t_native:12.1f} ({t_native / t_forces:4.2f}x) "
                  f"{t_public:9.1f} ({t_public / t_forces:4.1f}x)")

    print("\n2. section polars against one polar (us per call; ratio to the single-polar class)")
    print(f"{'model':<16} {'flight':<7} {'one table':>10} {'copies of it':>17} {'seven sections':>18}")
    defn = one.definition()
    table = one.polar.compiled()
    n = one.n_elements
    copies = _native._ElementPolars([table] * n)
    blended = seven.compiled_element_polars()
    defn7 = seven.definition()
    kinds = [
        ("QuasiStaticBEM", lambda d, p: _aelith._QuasiStaticBEMTabulated(d, p, 36),
         lambda d, p: _native._QuasiStaticBEMSections(d, p, 36)),
        ("PittPeters", lambda d, p: _aelith._PittPetersModelTabulated(d, p, 36),
         lambda d, p: _native._PittPetersModelSections(d, p, 36)),
        ("Oye", lambda d, p: _aelith._OyeBEMModelTabulated(d, p, 36, 0.0),
         lambda d, p: _native._OyeBEMModelSections(d, p, 36, 0.0)),
    ]
    for name, single_cls, section_cls in kinds:
        single, same, seven_model = single_cls(defn, table), section_cls(defn, copies), section_cls(defn7, blended)
        for flight, op in ops.items():
            inputs = op.inputs()
            state = aelith.QuasiStaticBEM(one).settle(op) if name == "QuasiStaticBEM" else (
                aelith.PittPeters(one).settle(op) if name == "PittPeters" else aelith.Oye(one).settle(op))
            t1, t2, t3 = side_by_side(lambda: single.compute_forces(inputs, state),
                                      lambda: same.compute_forces(inputs, state),
                                      lambda: seven_model.compute_forces(inputs, state))
            print(f"{name:<16} {flight:<7} {t1:10.1f} {t2:10.1f} ({t2 / t1:4.2f}x) {t3:10.1f} ({t3 / t1:4.2f}x)")
    # The free wake: one step from a wake of a few revolutions.
    fw_one = aelith.FreeWake(one, steps_per_revolution=16)
    fw_seven = aelith.FreeWake(seven, steps_per_revolution=16)
    op = ops["hover"]
    inputs = op.inputs()
    dt = fw_one.max_stable_dt(op)
    fw_same = _native._VpmRotorSections(fw_one.core, _native._ElementPolars(
        [table] * len(_native.lifting_line_radii(fw_one.core))))
    state = fw_one.initial_rotor_state()
    for _ in range(48):
        _, state = fw_one.step(inputs, state, dt)
    t1, t2, t3, t4 = side_by_side(lambda: fw_one.core.step(inputs, state, dt),
                                  lambda: fw_same.step(inputs, state, dt),
                                  lambda: fw_seven.core.step(inputs, state, dt),
                                  lambda: _native.vpm_step_loads(fw_one.core, inputs, state, dt), rounds=5)
    print(f"{'FreeWake step':<16} {'hover':<7} {t1:10.1f} {t2:10.1f} ({t2 / t1:4.2f}x) {t3:10.1f} ({t3 / t1:4.2f}x)")
    print(f"free-wake step with its element loads (vpm_step_loads): {t4:.1f} us ({t4 / t1:.2f}x the step); "
          f"wake of {state.n_particles} particles")


if __name__ == "__main__":
    main()
