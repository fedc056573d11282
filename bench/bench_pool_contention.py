"""The free-wake march with a core taken by another process, beside the same march on a quiet machine.

The worker pool spreads the wake's velocity evaluations over its threads.
On a shared machine, or beside Dask workers, other processes hold cores; a
pool that waited for every thread at every parallel call, or spun against
busy cores, would make the march far slower than the lost core explains.
This script grows a hover wake of the DJI 9443 at ``FreeWake``'s defaults
(``--grow`` revolutions from rest, default 3), then times one revolution
from that state, interleaved and repeated (best of ``--repeat``):

- ``quiet``: nothing else started by this script;
- ``one busy``: one process spinning on the CPU beside the march (started
  here, stopped by its id after each timing);
- ``all busy``: one spinning process per CPU the process may use;
- ``1 thread``: the pool set to one thread, quiet (the serial reference).

The ratios ``one busy / quiet`` and ``all busy / quiet`` are the figures of
merit (the target: at most 2.5 with one core busy). The other engineers'
work on a shared machine is noise common to all conditions; the best of
several interleaved repeats filters most of it.

    python bench/bench_pool_contention.py [--grow N] [--repeat N] [--steps N] [--out FILE]
"""

from __future__ import annotations

import argparse
import os
import pathlib
import subprocess
import sys
import time
from typing import Any

import aelith
from aelith import FreeWake, OperatingPoint

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
from free_wake import RHO, RPM, dji9443  # type: ignore[import-not-found, unused-ignore]  # noqa: E402

_SPIN = "while True: pass"


def march(model: FreeWake, op: OperatingPoint, state: Any, steps: int) -> float:
    inputs, dt, step = op.inputs(), model.max_stable_dt(op), model.step
    t0 = time.perf_counter()
    for _ in range(steps):
        _, state = step(inputs, state, dt)
    return time.perf_counter() - t0


def with_busy(n_busy: int, body: Any) -> float:
    """`body()` while `n_busy` processes spin; each stopped by its id afterwards."""
    spinners = [subprocess.Popen([sys.executable, "-c", _SPIN]) for _ in range(n_busy)]
    try:
        time.sleep(0.3)  # let them take their cores
        return float(body())
    finally:
        for p in spinners:
            p.kill()
            p.wait()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--grow", type=int, default=3, help="revolutions grown from rest before timing")
    parser.add_argument("--repeat", type=int, default=3, help="interleaved repeats (best kept)")
    parser.add_argument("--steps", type=int, default=36, help="steps timed per condition (36: one revolution)")
    parser.add_argument("--out", type=pathlib.Path, default=None, help="write the table (markdown) here too")
    args = parser.parse_args()

    cpus = len(os.sched_getaffinity(0))
    aelith.threads.set_num_threads(None)
    pool = aelith.threads.get_num_threads()
    model = FreeWake(dji9443())
    op = OperatingPoint.hover(rpm=RPM, rho_kg_m3=RHO)
    state = model.run(op, revolutions=args.grow).state
    march(model, op, state, 2)  # start the pool

    conditions = {"quiet": 0, "one busy": 1, "all busy": cpus}
    best: dict[str, float] = {}
    for _ in range(args.repeat):
        for name, n_busy in conditions.items():
            t = with_busy(n_busy, lambda: march(model, op, state, args.steps))
            best[name] = min(best.get(name, float("inf")), t)
        aelith.threads.set_num_threads(1)
        best["1 thread"] = min(best.get("1 thread", float("inf")), march(model, op, state, args.steps))
        aelith.threads.set_num_threads(None)

    lines = [
        f"CPUs this process may use: {cpus}; pool threads: {pool}; wake: {state.n_particles} particles; "
        f"{args.steps} steps per timing, best of {args.repeat}.",
        "",
        "| condition | s per timing | / quiet |",
        "| --- | --- | --- |",
    ]
    for name in ("quiet", "one busy", "all busy", "1 thread"):
        lines.append(f"| {name} | {best[name]:.3f} | {best[name] / best['quiet']:.2f} |")
    text = "\n".join(lines)
    print(text)
    if args.out is not None:
        args.out.write_text(text + "\n")


if __name__ == "__main__":
    main()
