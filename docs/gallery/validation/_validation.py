"""What the validation scripts share (not a page itself): the quick-mode
switch, the folder of the measured data, and the pass/fail bookkeeping.

Each script states its criteria with ``Criteria.check`` (a value within a
tolerance of a reference) or ``Criteria.require`` (a statement that must
hold), which print one line per criterion, and ends with ``Criteria.verdict``, which raises when any
criterion failed, so that a failing validation fails the build of the site.
"""

from __future__ import annotations

import os
import pathlib

#: True when the site is built in its quick mode (``AELITH_DOCS_QUICK=1``):
#: the scripts then run a shorter version of the same comparison.
QUICK = os.environ.get("AELITH_DOCS_QUICK", "") not in ("", "0")

#: The published data the package's examples and these scripts use.
DATA = pathlib.Path(__file__).resolve().parents[3] / "examples" / "data"


class Criteria:
    """The criteria of one validation script."""

    def __init__(self) -> None:
        self.failed: list[str] = []

    def check(self, name: str, value: float, reference: float, rel_tol: float | None = None,
              abs_tol: float | None = None) -> bool:
        """Print ``PASS``/``FAIL`` for |value - reference| within the tolerance."""
        error = value - reference
        limit = rel_tol * abs(reference) if rel_tol is not None else abs_tol
        if limit is None:
            raise ValueError("give rel_tol or abs_tol")
        ok = abs(error) <= limit
        tol = f"{rel_tol:.0%} of the reference" if rel_tol is not None else f"{abs_tol:g}"
        print(f"{'PASS' if ok else 'FAIL'}  {name}: {value:.4g} against {reference:.4g} "
              f"(difference {error:+.3g}, tolerance {tol})")
        if not ok:
            self.failed.append(name)
        return ok

    def require(self, name: str, condition: bool, detail: str) -> bool:
        """Print ``PASS``/``FAIL`` for a criterion that is a statement, not a tolerance."""
        ok = bool(condition)
        print(f"{'PASS' if ok else 'FAIL'}  {name}: {detail}")
        if not ok:
            self.failed.append(name)
        return ok

    def verdict(self) -> None:
        """Raise if any criterion failed; print the summary otherwise."""
        if self.failed:
            raise AssertionError("validation failed: " + ", ".join(self.failed))
        print("All criteria met.")
