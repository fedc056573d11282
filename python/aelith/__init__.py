"""aelith: rotor aerodynamics for flight and rotor simulations.

The compiled core lives in :mod:`aelith._aelith`; this package re-exports it
and adds a few conveniences.
"""

from __future__ import annotations

from . import _aelith, _native
from ._aelith import (
    AeroResult,
    BladeGeometry,
    ControlProperties,
    FlapProperties,
    LinearPolar,
    LinearPolarParameters,
    OyeRotorState,
    PittPetersRotorState,
    QuasiStaticRotorState,
    RotorDefinition,
    RotorInputs,
    ServoFlapActuation,
    ServoFlapGeometry,
    TabulatedPolar,
    TrimResult,
    VpmRotorState,
    _OyeBEMModelLinear,
    _OyeBEMModelTabulated,
    _PittPetersModelLinear,
    _PittPetersModelTabulated,
    _QuasiStaticBEMLinear,
    _QuasiStaticBEMTabulated,
    _VpmRotorLinear,
    _VpmRotorTabulated,
    cyclic_coeffs,
    omega_derivative,
    relax_inflow_py,
    solve_trim_cyclic_py,
    step_omega,
)

__version__ = "0.1.0"


#: Raised when an internal invariant of the core is violated (for example more
#: radial elements than the blade-element kernel supports). It derives from
#: BaseException, so ``except Exception`` does not catch it.
InternalFailure: type[BaseException] = _native.InternalFailure

__all__ = [
    "cyclic_coeffs",
    "omega_derivative",
    "step_omega",
    "LinearPolar",
    "TabulatedPolar",
    "BladeGeometry",
    "LinearPolarParameters",
    "ControlProperties",
    "ServoFlapGeometry",
    "ServoFlapActuation",
    "FlapProperties",
    "RotorDefinition",
    "QuasiStaticRotorState",
    "PittPetersRotorState",
    "OyeRotorState",
    "VpmRotorState",
    "RotorInputs",
    "AeroResult",
    "_QuasiStaticBEMLinear",
    "_QuasiStaticBEMTabulated",
    "_PittPetersModelLinear",
    "_PittPetersModelTabulated",
    "_OyeBEMModelLinear",
    "_OyeBEMModelTabulated",
    "_VpmRotorLinear",
    "_VpmRotorTabulated",
    "TrimResult",
    "solve_trim_cyclic_py",
    "relax_inflow_py",
    "InternalFailure",
]
