"""Where the free wake stops resolving hover: figure of merit and torque against the step and the wake length.

Two rotors of ``wake_settings_study.py`` in hover (the helicopter-like
two-blade rotor at 8° collective and the DJI 9443 at 5400 rpm, 12 elements
each) are marched at every pair of steps per revolution and wake length
(revolutions of shedding kept) of the grid below, for the wake length plus
4 revolutions, and the loads averaged over the last 4 (``FreeWake``'s
own averaging). Each cell gives the figure of merit C_T^{3/2} / (√2 C_P) and
marks the results no wake can give: a figure of merit above 1 (less power
than the ideal of momentum theory) or a negative torque with positive
thrust. Those are what ``aelith.validity``'s rule "free-wake resolution"
flags in every result; the floor below which ``FreeWake`` warns when it is
built (24 steps per revolution, 2 revolutions of wake:
``aelith.validity.FREE_WAKE_MIN_STEPS`` and ``FREE_WAKE_MIN_WAKE_REVOLUTIONS``)
comes from these tables: the coarsest settings at which every result of both
rotors was possible.

    python bench/wake_limits_study.py [--out bench/results/wake_limits.md] [--quick]

``--quick`` drops the costliest cells (36 steps with long wakes).
"""

from __future__ import annotations

import argparse
import math
import pathlib
import sys
import time
import warnings

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import aelith  # noqa: E402
from aelith import FreeWake, OperatingPoint, validity  # noqa: E402
from wake_settings_study import CASES  # type: ignore[import-not-found, unused-ignore]  # noqa: E402

STEPS = (4, 6, 8, 12, 18, 24, 36)
MIN_STEPS = validity.FREE_WAKE_MIN_STEPS
MIN_WAKE = validity.FREE_WAKE_MIN_WAKE_REVOLUTIONS
WAKES = (0.25, 0.5, 1.0, 2.0, 4.0, 8.0)


def cell(model: FreeWake, op: OperatingPoint) -> tuple[str, bool]:
    """The text of a cell and whether the result is one no wake can give."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)
        run = model.run(op)
    perf = run.performance
    assert perf is not None
    if perf.thrust_N > 0.0 and perf.torque_Nm <= 0.0:
        return f"**Q {perf.torque_Nm:.3g} N m**", True
    fm = perf.figure_of_merit
    if fm > 1.0:
        return f"**{fm:.2f}**", True
    return f"{fm:.2f}", False


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=None, help="write the tables (markdown) here too")
    parser.add_argument("--quick", action="store_true", help="skip the costliest cells")
    args = parser.parse_args()

    lines = [
        "# Free-wake resolution in hover (`bench/wake_limits_study.py`)",
        "",
        "Figure of merit of the loads averaged over the last 4 of (wake length + 4) revolutions marched from "
        "rest, 12 elements, defaults otherwise. **Bold**: a result no wake can give (figure of merit above 1, "
        "or a negative torque with positive thrust). Rows: steps per revolution; columns: wake length "
        "(revolutions of shedding kept).",
    ]
    summary: list[str] = []
    start = time.perf_counter()
    for name in ("ct", "dji"):
        case = CASES[name]
        rotor = case.build(12)
        op = OperatingPoint.hover(omega_rad_s=case.omega_rad_s, rho_kg_m3=case.rho_kg_m3,
                                  collective_deg=case.collective_deg)
        lines += ["", f"## {rotor.name}", "", "| steps \\ wake | " + " | ".join(f"{w:g}" for w in WAKES) + " |",
                  "| --- |" + " --- |" * len(WAKES)]
        bad_at: list[tuple[int, float]] = []
        for steps in STEPS:
            row = []
            for wake in WAKES:
                if args.quick and steps * wake > 150:
                    row.append("")
                    continue
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", aelith.ModelValidityWarning)
                    model = FreeWake(rotor, steps_per_revolution=steps, wake_revolutions=wake,
                                     revolutions=int(math.ceil(wake)) + 4)
                text, bad = cell(model, op)
                row.append(text)
                if bad:
                    bad_at.append((steps, wake))
                print(f"{name} steps {steps} wake {wake:g}: {text} ({time.perf_counter() - start:.0f} s)",
                      file=sys.stderr, flush=True)
            lines.append(f"| {steps} | " + " | ".join(row) + " |")
        inside = [(s, w) for s, w in bad_at if s >= MIN_STEPS and w >= MIN_WAKE]
        summary.append(f"- {rotor.name}: {len(bad_at)} impossible results, {len(inside)} of them at {MIN_STEPS} "
                       f"steps or more and {MIN_WAKE:g} revolutions of wake or more"
                       + (": " + ", ".join(f"{s} steps x {w:g} rev" for s, w in inside) if inside else "") + ".")
    lines += ["", "## Summary", ""] + summary + [
        "",
        f"FreeWake warns when built below {MIN_STEPS} steps per revolution or {MIN_WAKE:g} revolutions of wake; "
        "every result is held to momentum theory as well, since other rotors may need more.",
    ]
    text = "\n".join(lines)
    print(text)
    if args.out is not None:
        args.out.write_text(text + "\n")


if __name__ == "__main__":
    main()
