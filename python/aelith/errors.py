"""Exception classes of aelith."""

from __future__ import annotations

from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from .trim import TrimSolution

__all__ = ["NonFiniteLoadsError", "UnreachableTrimError"]


class NonFiniteLoadsError(FloatingPointError):
    """A model's loads or inflow state stopped being finite while it was advanced or settled.

    A :class:`FloatingPointError`, so ``except FloatingPointError`` catches it too.

    Parameters
    ----------
    model : str
        Name of the model.
    quantity : str
        What went non-finite.
    detail : str
        Where it happened (the operating point, the step), appended to the message.

    Attributes
    ----------
    model : str
        Name of the model (for example ``"PittPeters"``).
    quantity : str
        What went non-finite (``"inflow state"``, ``"thrust and hub force"``, ...).
    """

    def __init__(self, model: str, quantity: str, detail: str) -> None:
        super().__init__(f"{model}: the {quantity} stopped being finite {detail}")
        self.model = model
        self.quantity = quantity


class UnreachableTrimError(ValueError):
    """No control setting within its bounds reaches the trim target.

    Raised by ``trim`` when a control stops at one of its bounds while the
    target still lies beyond it, or when the thrust stops growing with the
    control before the target (the blades stall).

    Parameters
    ----------
    message : str
        The text; it names the target and the bound.
    bound : str
        The setting whose bound was hit (``"collective_bounds_deg"``,
        ``"tilt_limit_deg"``, ``"rpm_bounds"``), or ``"stall"``.
    closest : TrimSolution or None
        The point with the smallest residual that the solver found.

    Attributes
    ----------
    bound : str
        As given.
    closest : TrimSolution or None
        As given: its ``performance`` holds the loads there.
    """

    def __init__(self, message: str, *, bound: str = "", closest: TrimSolution | None = None) -> None:
        super().__init__(message)
        self.bound = bound
        self.closest = closest
