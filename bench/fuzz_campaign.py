"""A large seeded fuzz campaign of the public layer; writes its figures.

The calls come from ``tests/python/fuzz_public.py`` (hypothesis strategies
over rotors, models and their settings, operating points and every public
entry, mostly in range and sometimes hostile); each runs in a child process
that is replaced when it crashes or hangs. The figures: calls, and of them
results, documented refusals, crashes, hangs (no answer within
``--timeout`` seconds), unexpected exception types and silent nonsense
(results without a warning that hold non-finite loads, a figure of merit
above 1 or a negative torque in hover, an unconverged trim without its
warning), with up to five examples of each finding.

    python bench/fuzz_campaign.py [--calls N] [--seed S] [--timeout SECONDS] [--out FILE]

The test command runs 500 calls of the same campaign (``tests/python/test_fuzz.py``).
"""

from __future__ import annotations

import argparse
import json
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))

import fuzz_public  # noqa: E402
from hypothesis import HealthCheck, Phase, given, seed, settings  # noqa: E402


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=5000, help="calls to make")
    parser.add_argument("--seed", type=int, default=25, help="seed of the campaign")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds before a call counts as a hang")
    parser.add_argument("--out", type=pathlib.Path, default=None, help="write the report (markdown) here too")
    args = parser.parse_args()

    tally = fuzz_public.Tally()
    start = time.perf_counter()
    with fuzz_public.Runner(timeout_s=args.timeout) as runner:

        @seed(args.seed)
        @settings(max_examples=args.calls, database=None, deadline=None, phases=[Phase.generate],
                  suppress_health_check=list(HealthCheck))
        @given(fuzz_public.calls())
        def campaign(call: dict) -> None:
            outcome = runner.run(call)
            tally.add(call, outcome)
            if tally.calls % 500 == 0:
                print(f"{tally.calls} calls, {tally.bad} findings, {time.perf_counter() - start:.0f} s",
                      file=sys.stderr, flush=True)

        campaign()
    wall = time.perf_counter() - start

    lines = [
        f"# Fuzz campaign of the public layer: {tally.calls} calls, seed {args.seed}",
        "",
        f"Wall time {wall:.0f} s; time in calls {tally.seconds:.0f} s; slowest call {tally.slowest:.1f} s "
        f"(a hang: no answer within {args.timeout:g} s).",
        "",
        "| outcome | calls |",
        "| --- | --- |",
    ]
    for kind in ("ok", "refused", "crash", "hang", "unexpected", "nonsense"):
        lines.append(f"| {kind} | {tally.kinds[kind]} |")
    lines += ["", "Documented refusals by type: "
              + ", ".join(f"{k} {v}" for k, v in tally.refusals.most_common()) + ".", "",
              "Calls by entry: " + ", ".join(f"{k} {v}" for k, v in sorted(tally.entries.items())) + ".", ""]
    if tally.findings:
        lines.append("## Findings")
        for key, examples in tally.findings.items():
            lines += ["", f"### {key}", ""]
            for call, outcome in examples:
                lines.append(f"- `{json.dumps(call, default=str)}` ({outcome.get('seconds', 0.0):.1f} s)")
    else:
        lines.append("No crash, hang, unexpected exception type or silent nonsense.")
    text = "\n".join(lines)
    print(text)
    if args.out is not None:
        args.out.write_text(text + "\n")


if __name__ == "__main__":
    main()
