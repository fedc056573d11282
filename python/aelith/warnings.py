"""Warning classes of aelith.

Every warning the package issues derives from :class:`AelithWarning`, so that
one filter silences or promotes all of them::

    import warnings
    warnings.simplefilter("error", aelith.warnings.AelithWarning)
"""

from __future__ import annotations

__all__ = ["AelithWarning", "ConvergenceWarning", "PolarWarning"]


class AelithWarning(UserWarning):
    """Base class of the warnings issued by aelith."""


class PolarWarning(AelithWarning):
    """An airfoil table looks suspicious, for example angles in radians where degrees are expected."""


class ConvergenceWarning(AelithWarning):
    """An iteration stopped before meeting its tolerance (settling the inflow, trimming the rotor)."""
