"""aelith: rotor aerodynamics for flight and rotor simulations.

The compiled core lives in :mod:`aelith._aelith`; this package re-exports it
and adds a few conveniences.
"""

from __future__ import annotations

import ctypes as _ctypes

from . import _aelith
from ._aelith import *  # noqa: F401,F403  (the module's __all__)

__version__ = "0.1.0"


def _internal_failure_type() -> type[BaseException]:
    lib = _ctypes.PyDLL(_aelith.__file__)
    fn = lib.aelith_internal_failure_type
    fn.restype = _ctypes.py_object
    fn.argtypes = []
    return fn()


#: Raised when an internal invariant of the core is violated. It derives from
#: BaseException, so ``except Exception`` does not catch it.
InternalFailure: type[BaseException] = _internal_failure_type()

__all__ = [*_aelith.__all__, "InternalFailure"]
