"""A small seeded fuzz campaign of the public layer, each call in a child process that may crash or hang.

The large campaign is ``bench/fuzz_campaign.py``; both draw their calls from
:mod:`fuzz_public`. Any call that crashes the child, hangs, raises an error
other than the documented ``TypeError``/``ValueError``/``NonFiniteLoadsError``,
or returns nonsense without a warning fails the test with the call written out.
"""

import pytest

hypothesis = pytest.importorskip("hypothesis")

from hypothesis import HealthCheck, Phase, given, seed, settings  # noqa: E402

import fuzz_public  # noqa: E402

#: Calls in the test command's campaign (about a minute on a loaded two-core machine).
EXAMPLES = 500


@pytest.fixture(scope="module")
def runner():
    with fuzz_public.Runner(timeout_s=60.0) as r:
        yield r


def test_a_seeded_campaign_finds_no_crash_hang_or_silent_nonsense(runner):
    tally = fuzz_public.Tally()

    @seed(20250)
    @settings(max_examples=EXAMPLES, database=None, deadline=None, phases=[Phase.generate],
              suppress_health_check=list(HealthCheck))
    @given(fuzz_public.calls())
    def campaign(call):
        outcome = runner.run(call)
        tally.add(call, outcome)

    campaign()
    report = [f"{key}\n    e.g. {fuzz_public.describe(examples[0][0])}\n    {examples[0][1].get('traceback', '')}"
              for key, examples in tally.findings.items()]
    assert tally.bad == 0, "\n".join(report)
    # The campaign reached the models, not only their argument checks.
    assert tally.kinds["ok"] > EXAMPLES // 5
