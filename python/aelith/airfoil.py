"""Friendly airfoil parameter records.

:class:`LinearPolarParameters` here is a Python wrapper around the compiled
``aelith._aelith.LinearPolarParameters``: it takes keyword arguments with the
stall angle in degrees, compares by value and has a readable repr. The compiled
record it wraps is kept in the attribute named by :data:`LEAN_ATTRIBUTE`
(``_lean``); pass :attr:`LinearPolarParameters.lean` where the module wants the
compiled record (``RotorDefinition``'s ``airfoil``).
``aelith.LinearPolar.from_properties`` accepts either.
"""

from __future__ import annotations

from . import _aelith

#: Name of the attribute in which the wrapper keeps its compiled record.
LEAN_ATTRIBUTE = "_lean"


class LinearPolarParameters:
    """Linear airfoil parameters: lift at zero angle, lift slope, drag, stall angle (deg)."""

    __slots__ = (LEAN_ATTRIBUTE,)

    def __init__(self, CL0: float, CL_alpha_per_rad: float, CD0: float, alpha_stall_deg: float):
        self._lean = _aelith.LinearPolarParameters(CL0, CL_alpha_per_rad, CD0, alpha_stall_deg)

    @property
    def lean(self) -> _aelith.LinearPolarParameters:
        """The compiled record (a fresh copy each time)."""
        p = self._lean
        return _aelith.LinearPolarParameters(p.CL0, p.CL_alpha_per_rad, p.CD0, p.alpha_stall_deg)

    @property
    def CL0(self) -> float:
        """Lift coefficient at zero angle of attack (-)."""
        return self._lean.CL0

    @property
    def CL_alpha_per_rad(self) -> float:
        """Lift-curve slope (1/rad)."""
        return self._lean.CL_alpha_per_rad

    @property
    def CD0(self) -> float:
        """Drag coefficient of the attached flow (-)."""
        return self._lean.CD0

    @property
    def alpha_stall_deg(self) -> float:
        """Stall angle of attack (deg)."""
        return self._lean.alpha_stall_deg

    def _values(self) -> tuple[float, float, float, float]:
        return (self.CL0, self.CL_alpha_per_rad, self.CD0, self.alpha_stall_deg)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, LinearPolarParameters):
            return NotImplemented
        return self._values() == other._values()

    def __hash__(self) -> int:
        return hash(self._values())

    def __repr__(self) -> str:
        return ("LinearPolarParameters(CL0={!r}, CL_alpha_per_rad={!r}, CD0={!r}, "
                "alpha_stall_deg={!r})".format(*self._values()))

    def to_polar(self) -> _aelith.LinearPolar:
        """The LinearPolar with these parameters (stall angle converted to radians)."""
        return _aelith.LinearPolar.from_properties(self._lean)
