"""Sweeps and trims, side by side in one run.

1. A 2,000-point hover and forward-flight sweep (Pitt-Peters, settled inflow)
   serial against a LocalCluster of two worker processes (one thread each): the
   wall times and their ratio; from Dask's task stream, the time the workers
   spent computing (and so the parallelism reached) and the per-point
   overhead of the cluster: the wall time beyond the busier worker's
   computing, per point (scheduling, sending chunks, gathering rows,
   building the table). The same for 2,000 cheap points (quasi-static hover,
   about 0.1 ms each), where the overhead dominates. On a machine shared with
   other work the ratio depends on the CPU left over: the run prints the CPU
   pressure first.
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


def cpu_pressure() -> str:
    """The share of time runnable tasks waited for a CPU (Linux pressure stall information)."""
    try:
        line = pathlib.Path("/proc/pressure/cpu").read_text().splitlines()[0]
    except OSError:
        return "unknown"
    return line.split()[1].replace("avg10=", "") + " %"


def sweeps(quick: bool) -> None:
    from distributed import Client, LocalCluster, get_task_stream

    n_speed = 4 if quick else 20
    heavy = aelith.sweep_points(rpm=np.linspace(900.0, 1100.0, 5), collective_deg=np.linspace(6.0, 14.0, 20),
                                speed_m_s=np.linspace(0.0, 25.0, n_speed), shaft_tilt_deg=4.0)
    cheap = aelith.sweep_points(rpm=np.linspace(900.0, 1100.0, 100), collective_deg=np.linspace(6.0, 14.0, n_speed))
    cases = [("Pitt-Peters hover/forward", PittPeters(ROTOR), heavy), ("quasi-static hover", QuasiStaticBEM(ROTOR), cheap)]
    print(f"CPU pressure before the run (share of time runnable tasks waited for a CPU): {cpu_pressure()}")
    print(f"{'sweep':<26} {'points':>6} {'serial [s]':>10} {'2 workers [s]':>13} {'ratio':>6} {'busy [s]':>8} "
          f"{'parallelism':>11} {'overhead [ms/point]':>19} {'equal':>5}")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0",
                          silence_logs=40) as cluster, Client(cluster, set_as_default=False) as client:
            # Warm the workers (imports, the model sent once) outside the timing.
            aelith.sweep(cases[0][1], heavy.iloc[:4], progress=False, client=client)
            for name, model, points in cases:
                t_serial, serial = timed(lambda: aelith.sweep(model, points, progress=False))
                best = math.inf
                for _ in range(REPEAT):
                    with get_task_stream(client) as stream:
                        t0 = time.perf_counter()
                        parallel = aelith.sweep(model, points, progress=False, client=client)
                        wall = time.perf_counter() - t0
                    if wall < best:
                        best, tasks = wall, stream.data
                # Time the workers spent computing the chunks, per worker.
                busy: dict[str, float] = {}
                for task in tasks:
                    for ss in task["startstops"]:
                        if ss["action"] == "compute":
                            busy[task["worker"]] = busy.get(task["worker"], 0.0) + ss["stop"] - ss["start"]
                n = len(points)
                equal = isinstance(serial, pd.DataFrame) and serial.equals(parallel)
                total = sum(busy.values())
                # Beyond computing: scheduling, sending chunks and rows, gathering, building the table.
                overhead = (best - max(busy.values())) / n
                print(f"{name:<26} {n:6d} {t_serial:10.2f} {best:13.2f} {t_serial / best:6.2f} {total:8.2f} "
                      f"{total / best:11.2f} {overhead * 1e3:19.3f} {str(equal):>5}")
    print("ratio: serial / cluster wall time; busy: compute time of the chunks summed over the workers; "
          "parallelism: busy / wall\n(2 when both workers compute all the time); overhead: wall time beyond the "
          "busier worker's compute, per point.")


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
