"""Per-call cost of the public models against the compiled classes, side by side in one run.

  - ``compute_forces`` and ``step`` of QuasiStaticBEM, PittPeters and Oye
    against the same calls on a ``_...Linear`` model built by hand from the same
    definition (the ratio is the overhead of the public face; it should be 1);
    ``step`` of FreeWake against ``_VpmRotorLinear`` with the same wake;
  - ``advance`` over 1 ms on the DJI 9443 propeller against the plain ``step``
    calls it makes (the overhead of assessing the stable step);
  - ``performance(op)`` of every model in hover and in forward flight.

Rotor: 2 blades, R = 1 m, 20 elements, sigma 0.08, 36 azimuth stations,
Omega R = 100 m/s; forward flight at mu = 0.2. Timings are the best of many short
batches, the public and the compiled call alternating.

    python bench/bench_public.py
"""

from __future__ import annotations

import math
import pathlib
import timeit
from collections.abc import Callable

import numpy as np
import pandas as pd

import aelith
from aelith import OperatingPoint, Polar, Rotor, _aelith

DATA = pathlib.Path(__file__).resolve().parent.parent / "tests" / "python" / "data"
LINEAR = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)
ROTOR = Rotor(n_blades=2, radius_m=1.0, hub_radius_m=0.15, r_m=[0.15, 1.0], chord_m=0.08 * math.pi / 2,
              twist_deg=[0.0, -8.0], polar=LINEAR, name="bench")
HOVER = OperatingPoint.hover(omega_rad_s=100.0, collective_deg=10.0)
FORWARD = OperatingPoint.edgewise(20.0, 4.0, omega_rad_s=100.0, collective_deg=10.0)


def best_us(fn: Callable[[], object], number: int) -> float:
    return min(timeit.repeat(fn, number=number, repeat=1)) / number * 1e6


def side_by_side(a: Callable[[], object], b: Callable[[], object], batch_s: float = 0.002,
                 rounds: int = 151) -> tuple[float, float]:
    """Best per-call time (us) of a and b over many short alternating batches (robust on a busy machine)."""
    number = 1
    while best_us(a, number) * number * 1e-6 < batch_s:
        number *= 2
    ta, tb = math.inf, math.inf
    for k in range(rounds):
        first, second = (a, b) if k % 2 == 0 else (b, a)
        t1, t2 = best_us(first, number), best_us(second, number)
        if k % 2:
            t1, t2 = t2, t1
        ta, tb = min(ta, t1), min(tb, t2)
    return ta, tb


def dji9443() -> Rotor:
    radius, hub = 0.12, 0.00624
    chord = pd.read_csv(DATA / "DJI9443_chorddist.csv").to_numpy()
    pitch = pd.read_csv(DATA / "DJI9443_pitchdist.csv").to_numpy()
    x = np.linspace(hub / radius, 1.0, 30)
    polar = Polar.from_file(DATA / "dji9443-sec5-Re44913-smooth00.csv").extrapolate(aspect_ratio=8.0)
    return Rotor(n_blades=2, radius_m=radius, hub_radius_m=hub, r_over_R=x,
                 chord_m=np.interp(x, chord[:, 0], chord[:, 1]) * radius,
                 twist_deg=np.interp(x, pitch[:, 0], pitch[:, 1]), polar=polar, name="DJI 9443")


def main() -> None:
    defn, polar = ROTOR.definition(), ROTOR.polar.compiled()
    ri = FORWARD.inputs()
    print("Per call (us), public model against the compiled class; best of 151 alternating batches of ~2 ms")
    print(f"{'model':<16} {'call':<15} {'public':>9} {'compiled':>9} {'ratio':>7}")
    cases = [
        ("QuasiStaticBEM", aelith.QuasiStaticBEM(ROTOR), _aelith._QuasiStaticBEMLinear(defn, polar, 36)),
        ("PittPeters", aelith.PittPeters(ROTOR), _aelith._PittPetersModelLinear(defn, polar, 36)),
        ("Oye", aelith.Oye(ROTOR), _aelith._OyeBEMModelLinear(defn, polar, 36, 0.0)),
    ]
    for name, public, raw in cases:
        st = public.settle(FORWARD)
        for call, pa, pb in (
            ("compute_forces", lambda: public.compute_forces(ri, st), lambda: raw.compute_forces(ri, st)),
            ("step", lambda: public.step(ri, st, 1e-3), lambda: raw.step(ri, st, 1e-3)),
        ):
            ta, tb = side_by_side(pa, pb)
            print(f"{name:<16} {call:<15} {ta:9.2f} {tb:9.2f} {ta / tb:7.3f}")

    wake = aelith.FreeWake(ROTOR, max_particles=1500)
    raw_vpm = _aelith._VpmRotorLinear(defn, polar, max_particles=1500, sigma=ROTOR.radius_m / 6)
    vst = wake.initial_rotor_state()
    dt = wake.max_stable_dt(HOVER)
    hri = HOVER.inputs()
    for _ in range(24):
        _, vst = wake.step(hri, vst, dt)
    ta, tb = side_by_side(lambda: wake.step(hri, vst, dt), lambda: raw_vpm.step(hri, vst, dt), rounds=21)
    print(f"{'FreeWake':<16} {'step':<15} {ta:9.1f} {tb:9.1f} {ta / tb:7.3f}   ({vst.n_particles} particles)")

    dji = dji9443()
    pp = aelith.PittPeters(dji)
    op = OperatingPoint.hover(rpm=5400.0, rho_kg_m3=1.071778)
    dri = op.inputs()
    st = pp.settle(op)
    n = math.ceil(1e-3 / pp.max_stable_dt(dri, st))

    def plain() -> None:
        s = st
        for _ in range(n):
            _, s = pp.step(dri, s, 1e-3 / n)

    h = pp.max_stable_dt(op)
    ta, tb = side_by_side(lambda: pp.advance(dri, st, 1e-3), plain, rounds=51)
    tc, _ = side_by_side(lambda: pp.advance(dri, st, 1e-3, max_dt=h), plain, rounds=51)
    print(f"\nDJI 9443 hover, PittPeters.advance over 1 ms ({n} sub-steps) against {n} plain steps ({tb:.1f} us):")
    print(f"  advance assessing the step {ta:.1f} us (ratio {ta / tb:.3f}); with max_dt given {tc:.1f} us "
          f"(ratio {tc / tb:.3f})")

    print("\nperformance(op) per model (ms, best of 3)")
    print(f"{'model':<16} {'hover':>9} {'forward':>9}")
    models: list[aelith.QuasiStaticBEM | aelith.PittPeters | aelith.Oye | aelith.FreeWake] = [
        aelith.QuasiStaticBEM(ROTOR), aelith.PittPeters(ROTOR), aelith.Oye(ROTOR),
        aelith.FreeWake(ROTOR, revolutions=4, barnes_hut=True)]
    for model in models:
        times = []
        for point in (HOVER, FORWARD):
            repeat = 1 if isinstance(model, aelith.FreeWake) else 3
            times.append(min(timeit.repeat(lambda: model.performance(point), number=1, repeat=repeat)) * 1e3)
        print(f"{type(model).__name__:<16} {times[0]:9.2f} {times[1]:9.2f}")


if __name__ == "__main__":
    main()
