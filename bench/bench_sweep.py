"""Sweeps and trims, side by side in one run.

1. A 2,000-point hover and forward-flight sweep (Pitt-Peters, settled inflow)
   serial against a LocalCluster of two worker processes (one thread each): the
   wall times, their ratio and the per-point overhead of the cluster,
   ``(2 t_cluster - t_serial) / N`` (the time the two workers spend on a point
   beyond computing it: scheduling, transfers, the model sent once).
   The same for 2,000 cheap points (quasi-static hover, about 0.1 ms each),
   where the overhead dominates.
2. The time of one trim (thrust and zero hub moments with the collective and
   the tilts) for each blade-element model at mu = 0.2, on the helicopter-like
   rotor of the tests (R = 1 m, C_T = 0.006) and on the DJI 9443 propeller.

Rotor (sweep): 2 blades, R = 1 m, 20 elements, solidity 0.08, 36 azimuth
stations; the grid: 5 rotor speeds x 20 collectives x 20 flight speeds (0 to
25 m/s, shaft tilted 4 deg forward). The machine is shared: the best of
`REPEAT` runs is kept.

    python bench/bench_sweep.py [--quick]
"""

from __future__ import annotations

import math
import pathlib
import statistics
import sys
import time
import warnings

import numpy as np
import pandas as pd

import aelith
from aelith import OperatingPoint, Oye, PittPeters, Polar, QuasiStaticBEM, Rotor

DATA = pathlib.Path(__file__).resolve().parent.parent / "tests" / "python" / "data"
LINEAR = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)
ROTOR = Rotor(n_blades=2, radius_m=1.0, hub_radius_m=0.15, r_m=[0.15, 1.0], chord_m=0.08 * math.pi / 2,
              twist_deg=[0.0, -8.0], polar=LINEAR, name="bench")
REPEAT = 2


def dji9443() -> Rotor:
    radius, hub = 0.12, 0.00624
    chord = pd.read_csv(DATA / "DJI9443_chorddist.csv").to_numpy()
    pitch = pd.read_csv(DATA / "DJI9443_pitchdist.csv").to_numpy()
    x = np.linspace(hub / radius, 1.0, 30)
    polar = Polar.from_file(DATA / "dji9443-sec5-Re44913-smooth00.csv").extrapolate(aspect_ratio=8.0)
    return Rotor(n_blades=2, radius_m=radius, hub_radius_m=hub, r_over_R=x,
                 chord_m=np.interp(x, chord[:, 0], chord[:, 1]) * radius,
                 twist_deg=np.interp(x, pitch[:, 0], pitch[:, 1]), polar=polar, name="DJI 9443")


def timed(fn: object, repeat: int = REPEAT) -> tuple[float, object]:
    best, out = math.inf, None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = fn()  # type: ignore[operator]
        best = min(best, time.perf_counter() - t0)
    return best, out


def sweeps(quick: bool) -> None:
    from distributed import Client, LocalCluster

    n_speed = 4 if quick else 20
    heavy = aelith.sweep_points(rpm=np.linspace(900.0, 1100.0, 5), collective_deg=np.linspace(6.0, 14.0, 20),
                                speed_m_s=np.linspace(0.0, 25.0, n_speed), shaft_tilt_deg=4.0)
    cheap = aelith.sweep_points(rpm=np.linspace(900.0, 1100.0, 100), collective_deg=np.linspace(6.0, 14.0, n_speed))
    cases = [("Pitt-Peters hover/forward", PittPeters(ROTOR), heavy), ("quasi-static hover", QuasiStaticBEM(ROTOR), cheap)]
    print(f"{'sweep':<26} {'points':>6} {'serial [s]':>10} {'2 workers [s]':>13} {'ratio':>6} "
          f"{'per point [ms]':>14} {'overhead [ms/point]':>19} {'equal':>5}")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                          silence_logs=40) as cluster, Client(cluster, set_as_default=False) as client:
            # Warm the workers (imports, the model sent once) outside the timing.
            aelith.sweep(cases[0][1], heavy.iloc[:4], progress=False, client=client)
            for name, model, points in cases:
                t_serial, serial = timed(lambda: aelith.sweep(model, points, progress=False))
                t_cluster, parallel = timed(lambda: aelith.sweep(model, points, progress=False, client=client))
                n = len(points)
                equal = isinstance(serial, pd.DataFrame) and isinstance(parallel, pd.DataFrame) and serial.equals(
                    parallel)
                overhead = (2.0 * t_cluster - t_serial) / n
                print(f"{name:<26} {n:6d} {t_serial:10.2f} {t_cluster:13.2f} {t_serial / t_cluster:6.2f} "
                      f"{t_serial / n * 1e3:14.3f} {overhead * 1e3:19.3f} {str(equal):>5}")


def trims(quick: bool) -> None:
    heli_thrust = 0.006 * 1.225 * math.pi * 200.0**2
    dji = dji9443()
    omega_dji = 5400.0 * math.pi / 30.0
    flights = [
        ("helicopter-like", ROTOR, OperatingPoint.edgewise(0.2 * 200.0 / math.cos(math.radians(5.0)), 5.0,
                                                           omega_rad_s=200.0), heli_thrust, {}),
        ("DJI 9443", dji, OperatingPoint.edgewise(0.2 * omega_dji * 0.12, 0.0, rpm=5400.0), 2.6,
         {"tilt_limit_deg": 25.0}),
    ]
    print(f"\n{'trim at mu 0.2':<17} {'model':<15} {'time [ms]':>9} {'iterations':>10} {'evaluations':>11} "
          f"{'ms/evaluation':>13} {'converged':>9}")
    repeat = 1 if quick else 3
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)
        for label, rotor, op, thrust, extra in flights:
            for cls in (QuasiStaticBEM, PittPeters, Oye):
                model = cls(rotor)
                times = []
                for _ in range(repeat):
                    t0 = time.perf_counter()
                    sol = model.trim(op, thrust_N=thrust, **extra)
                    times.append(time.perf_counter() - t0)
                t = statistics.median(times)
                print(f"{label:<17} {cls.__name__:<15} {t * 1e3:9.1f} {sol.iterations:10d} {sol.evaluations:11d} "
                      f"{t / sol.evaluations * 1e3:13.2f} {str(sol.converged):>9}")


if __name__ == "__main__":
    quick = "--quick" in sys.argv[1:]
    sweeps(quick)
    trims(quick)
