"""The options of the tip-relief study that were not kept, measured with a prototype build.

Each ran as a run of ``tip_relief_study.py`` with a prototype of the core in
which environment variables switched the option on (the prototype is not part
of the package; this script documents what was measured and how):

* ``young_width`` — the youngest particles with cores tied to the chord,
  0.1 c at shedding, growing linearly with age to their wake core at 90°
  (ages from the particles' places in the wake), with the sharp near-wake
  segments of the kept tip relief (k = 0.25 local widths, no centring);
* ``young_chord`` — the same, with the near-wake segments' cores tied to
  the chord as well (0.1 c) instead of the element width;
* ``near_chord`` — the near-wake segments alone with cores of 0.1 c;
* ``all_span`` — the kept near-wake cores (0.25 local widths) over the whole
  span, the root included, with centred trailers (``all_span_core015``: the
  same with cores of 0.15 R);
* ``prandtl`` — Prandtl's tip factor on the lifting line's lift, at each
  element's own inflow angle, on the march without relief.

    PYTHONPATH=<prototype install> python bench/tip_relief_prototypes.py NAME

Results: ``bench/results/tip_relief.prototypes.csv``, shown by
``tip_relief_study.py --summary``.
"""

from __future__ import annotations

import math
import os
import sys
import time

import pandas as pd

import aelith.threads
from tip_relief_study import RESULTS, Variant, march

PROTOTYPES = {
    "young_width": ({"PROTO_YOUNG": "0.1", "PROTO_YOUNG_AGE": "90"}, Variant("young_width", 0.25, False)),
    "young_chord": ({"PROTO_YOUNG": "0.1", "PROTO_YOUNG_AGE": "90", "PROTO_NEAR_CHORD": "0.1"},
                    Variant("young_chord", 0.25, False)),
    "near_chord": ({"PROTO_NEAR_CHORD": "0.1"}, Variant("near_chord", 0.25, False)),
    "all_span": ({"PROTO_ALL_SPAN": "1"}, Variant("all_span", 0.25, True)),
    "all_span_core015": ({"PROTO_ALL_SPAN": "1"}, Variant("all_span", 0.25, True, core_over_R=0.15)),
    "prandtl": ({"PROTO_PRANDTL": "1"}, Variant("prandtl", 0.0, False)),
}
CSV = RESULTS / "tip_relief.prototypes.csv"


def main() -> None:
    name = sys.argv[1]
    env, v = PROTOTYPES[name]
    missing = [k for k, val in env.items() if os.environ.get(k) != val]
    if missing:
        raise SystemExit(f"set {', '.join(f'{k}={env[k]}' for k in env)} for the prototype build")
    aelith.threads.set_num_threads(1)
    for rotor in ("ct", "dji"):
        t0 = time.perf_counter()
        try:
            row, _ = march(rotor, v)
        except Exception as exc:  # the prototype's march may blow up: record how
            row = {"failure": f"{type(exc).__name__}: {str(exc)[:120]}", "CT": math.nan}
        row = {"run_id": v.run_id(rotor), "rotor": rotor, "sweep": "prototype", "variant": name} | row
        old = pd.read_csv(CSV) if CSV.exists() else pd.DataFrame()
        old = old[old["run_id"] != row["run_id"]] if len(old) else old
        pd.concat([old, pd.DataFrame([row])], ignore_index=True).to_csv(CSV, index=False)
        print(row, f"{time.perf_counter() - t0:.0f} s", flush=True)


if __name__ == "__main__":
    main()
