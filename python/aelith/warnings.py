"""Warning classes of aelith.

Every warning the package issues derives from :class:`AelithWarning`, so that
one filter silences or promotes all of them::

    import warnings
    warnings.simplefilter("error", aelith.warnings.AelithWarning)
"""

from __future__ import annotations

__all__ = ["AelithWarning", "ConvergenceWarning", "ModelValidityWarning", "PolarWarning"]


class AelithWarning(UserWarning):
    """Base class of the warnings issued by aelith."""


class PolarWarning(AelithWarning):
    """An airfoil table looks suspicious, for example angles in radians where degrees are expected."""


class ConvergenceWarning(AelithWarning):
    """An iteration stopped before meeting its tolerance (settling the inflow, trimming the rotor)."""


class ModelValidityWarning(AelithWarning):
    """A model was used outside the range where its equations hold; the message says what to use instead.

    Issued by ``performance``, ``trim``, ``FreeWake.run`` and
    :func:`aelith.sweep` (one warning per sweep), and by :class:`~aelith.FreeWake`
    built with settings below what it resolves, pointing at the caller's line. The text of a warning
    does not depend on the operating point, so Python's default filter shows
    it once per line of the caller's code; the details are attributes.

    Parameters
    ----------
    message : str
        The text.
    model : str, optional
        Name of the model (``"QuasiStaticBEM"``, ``"PittPeters"``, ``"Oye"``, ``"FreeWake"``).
    rule : str, optional
        The short name of the range that was left: ``"vortex-ring state"``,
        ``"Oye inflow floor"``, ``"quasi-static forward flight"``,
        ``"below ideal power"`` or ``"free-wake resolution"``.
    value : float, optional
        The quantity the rule tests at the point (dimensionless: the
        descent ratio V_climb / v_h, the inflow ratio λ_T, the advance
        ratio μ, or the ideal power over the power); NaN for a sweep and
        for a warning about settings.
    rows : tuple of int, optional
        For a sweep, the positions (0-based) of the points outside the range.

    Attributes
    ----------
    model, rule : str
        As given.
    value : float
        As given (-).
    rows : tuple of int
        As given.
    """

    def __init__(self, message: str, *, model: str = "", rule: str = "", value: float = float("nan"),
                 rows: tuple[int, ...] = ()) -> None:
        super().__init__(message)
        self.model = model
        self.rule = rule
        self.value = value
        self.rows = rows
