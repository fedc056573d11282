"""Small validation helpers shared by the description classes.

Each helper takes the name of the field it checks (as the user wrote it, for
example ``"Rotor.chord_m"``) and raises :class:`TypeError` for a value of the
wrong kind or :class:`ValueError` for a value that breaks a rule; the message
names the field and the rule. They return the value converted to the form the
classes store (Python ``float``/``int``/``bool``, read-only ``float64`` arrays).
"""

from __future__ import annotations

import math
import numbers
import operator
import os
import sys
from typing import Any

import numpy as np
import numpy.typing as npt

FloatArray = npt.NDArray[np.float64]

__all__ = [
    "FloatArray",
    "as_bool",
    "as_float",
    "as_int",
    "as_float_array",
    "caller_stacklevel",
    "readonly",
]


def _describe(value: object) -> str:
    if isinstance(value, np.ndarray) and value.ndim == 0:
        return "of shape () (a 0-d array)"
    if isinstance(value, (list, tuple, dict, set, frozenset, np.ndarray)):
        # never repr a container: one read from a file may be large or deeply shared
        return f"of length {len(value)}"
    text = repr(value)
    return text if len(text) <= 60 else text[:57] + "..."


def as_float(
    field: str,
    value: object,
    *,
    gt: float | None = None,
    ge: float | None = None,
    lt: float | None = None,
    le: float | None = None,
) -> float:
    """Convert a real number to ``float``, checking that it is finite and within bounds.

    Parameters
    ----------
    field : str
        Name of the field, used in the messages.
    value : object
        A real number (``int``, ``float``, NumPy scalar); ``bool`` and strings are refused.
    gt, ge, lt, le : float, optional
        Strict and non-strict lower and upper bounds.

    Returns
    -------
    float

    Raises
    ------
    TypeError
        If `value` is not a real number.
    ValueError
        If `value` is not finite or outside the bounds.
    """
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{field} must be a real number, got {type(value).__name__} {_describe(value)}")
    try:
        x = float(value)
    except OverflowError:
        raise ValueError(f"{field} must be finite, got an integer too large for a float") from None
    if not math.isfinite(x):
        raise ValueError(f"{field} must be finite, got {x!r}")
    if gt is not None and not x > gt:
        raise ValueError(f"{field} must be > {gt!r}, got {x!r}")
    if ge is not None and not x >= ge:
        raise ValueError(f"{field} must be >= {ge!r}, got {x!r}")
    if lt is not None and not x < lt:
        raise ValueError(f"{field} must be < {lt!r}, got {x!r}")
    if le is not None and not x <= le:
        raise ValueError(f"{field} must be <= {le!r}, got {x!r}")
    return x


def as_int(field: str, value: object, *, ge: int | None = None, le: int | None = None) -> int:
    """Convert an integer (``int`` or NumPy integer, not ``bool``) to ``int`` within bounds.

    Parameters
    ----------
    field : str
        Name of the field, used in the messages.
    value : object
        An integer; floats are refused even when integral.
    ge, le : int, optional
        Inclusive bounds.

    Returns
    -------
    int

    Raises
    ------
    TypeError
        If `value` is not an integer.
    ValueError
        If `value` is outside the bounds.
    """
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{field} must be an integer, got bool {value!r}")
    try:
        n = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{field} must be an integer, got {type(value).__name__} {_describe(value)}") from None
    if ge is not None and n < ge:
        raise ValueError(f"{field} must be >= {ge}, got {n}")
    if le is not None and n > le:
        raise ValueError(f"{field} must be <= {le}, got {n}")
    return n


def as_bool(field: str, value: object) -> bool:
    """Accept ``True``/``False`` (or a NumPy bool) only.

    Parameters
    ----------
    field : str
        Name of the field, used in the messages.
    value : object
        The flag.

    Returns
    -------
    bool

    Raises
    ------
    TypeError
        If `value` is not a bool (``0``, ``1`` and strings such as ``"no"`` are refused).
    """
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{field} must be True or False, got {type(value).__name__} {_describe(value)}")
    return bool(value)


def readonly(array: FloatArray) -> FloatArray:
    """Mark `array` read-only and return it."""
    array.flags.writeable = False
    return array


def as_float_array(field: str, value: Any, *, min_length: int = 0) -> FloatArray:
    """Copy a one-dimensional sequence of finite real numbers into a read-only ``float64`` array.

    Parameters
    ----------
    field : str
        Name of the field, used in the messages.
    value : array_like
        A list, tuple or one-dimensional array of real numbers.
    min_length : int, optional
        Least number of entries.

    Returns
    -------
    numpy.ndarray
        A new, read-only, contiguous ``float64`` array.

    Raises
    ------
    TypeError
        If `value` is a string, a mapping, or holds values that are not real numbers.
    ValueError
        If `value` is not one-dimensional, is too short, or holds a value that is not finite.
    """
    if isinstance(value, (str, bytes, dict)) or value is None:
        raise TypeError(f"{field} must be a sequence of numbers, got {type(value).__name__}")
    try:
        raw = np.asarray(value)
    except (TypeError, ValueError) as exc:
        raise ValueError(f"{field} must be a one-dimensional sequence of numbers ({exc})") from None
    if raw.dtype.kind not in "biuf":
        raise TypeError(f"{field} must hold real numbers, got an array of dtype {raw.dtype}")
    if raw.dtype.kind == "b":
        raise TypeError(f"{field} must hold real numbers, got booleans")
    if raw.ndim != 1:
        raise ValueError(f"{field} must be one-dimensional, got shape {raw.shape}")
    if raw.shape[0] < min_length:
        raise ValueError(f"{field} needs at least {min_length} entries, got {raw.shape[0]}")
    out = np.array(raw, dtype=np.float64, order="C", copy=True)
    bad = np.flatnonzero(~np.isfinite(out))
    if bad.size:
        k = int(bad[0])
        raise ValueError(f"{field} must hold finite values; entry {k} is {float(out[k])!r}")
    return readonly(out)


def caller_stacklevel() -> int:
    """Stack level of the first caller outside the aelith package, for :func:`warnings.warn`.

    Call it as the ``stacklevel`` argument from the function that warns; frames
    of this package and of generated code (dataclass ``__init__``) are skipped,
    so the warning points at the user's line whatever the call path inside.
    """
    package_dir = os.path.dirname(os.path.abspath(__file__)) + os.sep
    frame = sys._getframe(1)
    level = 1
    while frame.f_back is not None:
        filename = frame.f_code.co_filename
        generated = filename.startswith("<") and frame.f_code.co_name == "__init__"
        if not (filename.startswith(package_dir) or generated):
            break
        frame = frame.f_back
        level += 1
    return level
