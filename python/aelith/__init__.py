"""aelith: rotor aerodynamics for flight and rotor simulations.

The public face::

    import aelith
    rotor = aelith.Rotor.from_yaml("rotor.yaml")          # or aelith.Rotor(...)
    model = aelith.PittPeters(rotor)                       # QuasiStaticBEM, Oye, FreeWake
    perf = model.performance(aelith.OperatingPoint.hover(rpm=5400))
    perf.thrust_N, perf.CT, perf.figure_of_merit

Descriptions: :class:`Polar`, :class:`Rotor` (with :class:`Swashplate`,
:class:`BladeFlap`, :class:`ServoFlap`), :class:`OperatingPoint`. Models:
:class:`QuasiStaticBEM`, :class:`PittPeters`, :class:`Oye`, :class:`FreeWake`,
each returning :class:`Performance`; ``model.trim(op, thrust_N=...)`` returns a
:class:`TrimSolution`. Many points at once, as a pandas table, on one core or
a Dask cluster: :func:`sweep` (grids from :func:`sweep_points`). Where the
models hold: :mod:`aelith.validity`. ``FreeWake.run`` records a march
(:class:`FreeWakeRun`); free-wake files (restart states, VTK snapshots):
:mod:`aelith.io`, loaded on first use; :func:`wake_particles` copies the wake
of a state. Worker threads: :mod:`aelith.threads`.

The compiled core :mod:`aelith._aelith` is re-exported as the low-level layer:
``RotorInputs``, ``AeroResult``, the state classes, the model classes with a
leading underscore (``_PittPetersModelLinear`` and the like, chosen by polar
type), ``relax_inflow_py`` and ``solve_trim_cyclic_py``.
"""

from __future__ import annotations

import importlib as _importlib
from typing import TYPE_CHECKING

from . import _aelith, _native, threads
from ._aelith import *  # noqa: F403  (the low-level layer, as registered by the compiled module)
from .errors import NonFiniteLoadsError, UnreachableTrimError
from .warnings import AelithWarning, ConvergenceWarning, ModelValidityWarning, PolarWarning

if TYPE_CHECKING:
    from . import distribution, io, plot, wake_geometry
    from .io import wake_particles
    from .models import Oye, PittPeters, QuasiStaticBEM
    from .wake import FreeWake, FreeWakeRun
    from .operating import OperatingPoint
    from .performance import Performance
    from .polar import Polar
    from .rotor import BladeFlap, Rotor, ServoFlap, Swashplate
    from .sweeps import sweep, sweep_points
    from .trim import TrimSolution

# The description and model classes need NumPy (and more); they load on first
# use, so that importing the package stays as light as the compiled core,
# which loads NumPy only when it first converts an array.
_LAZY = {
    "Polar": "polar",
    "Rotor": "rotor",
    "Swashplate": "rotor",
    "BladeFlap": "rotor",
    "ServoFlap": "rotor",
    "OperatingPoint": "operating",
    "Performance": "performance",
    "QuasiStaticBEM": "models",
    "PittPeters": "models",
    "Oye": "models",
    "FreeWake": "wake",
    "FreeWakeRun": "wake",
    "wake_particles": "io",
    "TrimSolution": "trim",
    "sweep": "sweeps",
    "sweep_points": "sweeps",
}

#: Submodules loaded on first use (they need NumPy and xarray, io needs more for
#: VTK and plot matplotlib when a plot is drawn).
_LAZY_MODULES = ("distribution", "io", "plot", "wake_geometry")


def __getattr__(name: str) -> object:
    if name in _LAZY_MODULES:
        sub = _importlib.import_module(f".{name}", __name__)
        globals()[name] = sub
        return sub
    module = _LAZY.get(name)
    if module is None:
        raise AttributeError(f"module 'aelith' has no attribute {name!r}")
    value = getattr(_importlib.import_module(f".{module}", __name__), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(_LAZY) | set(_LAZY_MODULES))

__version__ = "0.1.0"


#: Raised when an internal invariant of the core is violated (for example more
#: radial elements than the blade-element kernel supports). It derives from
#: BaseException, so ``except Exception`` does not catch it.
InternalFailure: type[BaseException] = _native.InternalFailure

#: The public names of this package, after the compiled module's own.
_PUBLIC = [
    "InternalFailure",
    "Polar",
    "Rotor",
    "Swashplate",
    "BladeFlap",
    "ServoFlap",
    "OperatingPoint",
    "Performance",
    "QuasiStaticBEM",
    "PittPeters",
    "Oye",
    "FreeWake",
    "TrimSolution",
    "sweep",
    "sweep_points",
    "FreeWakeRun",
    "wake_particles",
    "NonFiniteLoadsError",
    "UnreachableTrimError",
    "AelithWarning",
    "ConvergenceWarning",
    "ModelValidityWarning",
    "PolarWarning",
    "threads",
]

if TYPE_CHECKING:
    # Type checkers read only a literal list: the compiled module's names as it
    # registers them, then the public ones. mypy.stubtest compares this list
    # with the one built at run time.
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
        "Polar",
        "Rotor",
        "Swashplate",
        "BladeFlap",
        "ServoFlap",
        "OperatingPoint",
        "Performance",
        "QuasiStaticBEM",
        "PittPeters",
        "Oye",
        "FreeWake",
        "TrimSolution",
        "sweep",
        "sweep_points",
        "FreeWakeRun",
        "wake_particles",
        "NonFiniteLoadsError",
        "UnreachableTrimError",
        "AelithWarning",
        "ConvergenceWarning",
        "ModelValidityWarning",
        "PolarWarning",
        "threads",
    ]
else:
    __all__ = [*_aelith.__all__, *_PUBLIC]
