"""Check the C++ examples' records against the Python face on the same rotor.

    python tests/cpp_package/check_records.py hover.json quadcopter_loop.json

Each record holds the rotor the example described (the fields of aelith.Rotor)
and, for every evaluation, the compiled inputs, the inflow state and the thrust
and torque the installed C++ package computed. Here the same rotor is built
through the Python face and the same evaluation is made through it:

- hover (settled states): ``compute_forces`` at the C++ state gives the same
  thrust and torque (relative 1e-12); the Python face's own ``performance``
  settles to the same thrust within 1e-6 (two independent settling loops,
  each to a relative 1e-9 of its targets);
- flight-loop steps: ``advance`` of the same interval with the same sub-step
  limit gives the same loads and the same next state (relative 1e-12).

Exits with status 1 on any difference beyond those tolerances.
"""

from __future__ import annotations

import json
import math
import sys

import numpy as np

import aelith
from aelith.performance import Performance

EXACT = 1e-12      # same computation, same build: only the order of a few sums may differ
SETTLED = 1e-6     # independent settling loops


def rotor_of(record: dict) -> aelith.Rotor:
    r = record["rotor"]
    p = r["polar"]
    polar = (aelith.Polar.from_table(p["alpha_deg"], p["cl"], p["cd"]) if "alpha_deg" in p
             else aelith.Polar.linear(**p))
    return aelith.Rotor(n_blades=r["n_blades"], radius_m=r["radius_m"], hub_radius_m=r["hub_radius_m"],
                        r_m=r["r_m"], chord_m=r["chord_m"], twist_deg=r["twist_deg"],
                        n_elements=r["n_elements"], tip_loss=r["tip_loss"], polar=polar)


def inputs_of(case: dict) -> aelith.RotorInputs:
    return aelith.RotorInputs(case["collective_rad"], 0.0, 0.0, np.array(case["R_hub"], dtype=float).reshape(3, 3),
                              np.array(case["v_hub_world"], dtype=float), np.array(case["wind_world"], dtype=float), case["omega_rad_s"],
                              case["rho_kg_m3"])


def hub(result: aelith.AeroResult, inputs: aelith.RotorInputs, rotor: aelith.Rotor) -> Performance:
    return Performance.from_result(result, aelith.OperatingPoint.from_inputs(inputs), rotor)


def rel(a: float, b: float) -> float:
    return abs(a - b) / max(abs(b), 1e-300)


def main(paths: list[str]) -> int:
    failures = []
    worst = 0.0
    n = 0
    for path in paths:
        with open(path, encoding="utf-8") as f:
            record = json.load(f)
        rotor = rotor_of(record)
        models = {name: getattr(aelith, name)(rotor, n_psi=record["n_psi"])
                  for name in ("QuasiStaticBEM", "PittPeters", "Oye")}
        for case in record["cases"]:
            model = models[case["model"]]
            inputs = inputs_of(case)
            state = model.initial_rotor_state().from_array(np.array(case["state"], dtype=float))
            where = f"{path}: {case['label']}, {case['model']}"
            checks: list[tuple[str, float, float, float]] = []
            if "next_state" in case:
                loads, after = model.advance(inputs, state, case["dt"], max_dt=case["max_dt"])
                py = hub(loads, inputs, rotor)
                expected = np.array(case["next_state"])
                got = after.to_array()
                scale = max(float(np.max(np.abs(expected))), 1e-12)
                checks.append(("next state", float(np.max(np.abs(got - expected))) / scale, 0.0, EXACT))
            else:
                result, _ = model.compute_forces(inputs, state)
                py = hub(result, inputs, rotor)
                settled = model.performance(aelith.OperatingPoint.from_inputs(inputs))
                checks.append(("thrust, Python's own settling", settled.thrust_N, case["thrust_N"], SETTLED))
            checks.append(("thrust", py.thrust_N, case["thrust_N"], EXACT))
            checks.append(("torque", py.torque_Nm, case["torque_Nm"], EXACT))
            for what, got_v, want, tol in checks:
                d = got_v if what == "next state" else rel(got_v, want)
                n += 1
                if tol == EXACT:
                    worst = max(worst, d)
                if not d <= tol or not math.isfinite(d):
                    failures.append(f"{where}: {what} differs by {d:.3g} (relative), tolerance {tol:g}")
    print(f"C++ examples against the Python face: {n} comparisons, largest relative difference "
          f"{worst:.3g} where 1e-12 is allowed")
    for line in failures:
        print("  FAILED " + line)
    print(f"{n - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
