"""Exception classes of aelith."""

from __future__ import annotations

__all__ = ["NonFiniteLoadsError"]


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
