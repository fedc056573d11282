"""Files: free-wake states for restarts and wake snapshots for ParaView.

:func:`save_state` / :func:`load_state` keep a free-wake run's whole state
(wake particles, bound circulations, flap and servo-flap states, azimuth) in a
NumPy ``.npz`` file, so that a run can stop and go on bit for bit.
:func:`write_wake_vtk` writes the wake particles as a VTK point cloud
(through meshio) with the strength vector, its magnitude and the core size.
"""

from __future__ import annotations

import operator
import os
import tempfile
import zipfile
from collections.abc import Callable
from pathlib import Path
from typing import Any, BinaryIO

import numpy as np
import numpy.typing as npt

from . import _aelith, _native

__all__ = ["save_state", "load_state", "write_wake_vtk", "wake_particles"]

_FORMAT = "aelith-vpm-state"
_VERSION = 1
_OPTIONAL = ("gamma", "beta", "beta_dot", "servo_theta", "servo_rate")

#: Column order of :func:`wake_particles`.
WAKE_COLUMNS = ("x", "y", "z", "ax", "ay", "az", "sigma")


def wake_particles(state: _aelith.VpmRotorState) -> npt.NDArray[np.float64]:
    """The wake particles of a free-wake state as an (n, 7) array.

    Parameters
    ----------
    state : VpmRotorState
        A state returned by a free-wake step.

    Returns
    -------
    numpy.ndarray
        Shape (n, 7), float64. Columns: position x, y, z [m] in hub-frame
        coordinates (z along the shaft, thrust along -z), vector strength
        ax, ay, az [m^3/s] and core size sigma [m]; rows in wake order
        (oldest first unless the wake was merged). A new array: changing it
        does not change the state.
    """
    flat: npt.NDArray[np.float64] = _native.wake_particles(state)
    return flat.reshape(-1, 7)


def _rotor_shape(rotor: Any) -> tuple[int, int, float] | None:
    if rotor is None:
        return None
    return (int(rotor.n_blades), int(rotor.n_elements), float(rotor.radius_m))


def _write_atomically(path: Path, write: Callable[[BinaryIO], object]) -> None:
    """Write a file beside its target under a temporary name, then rename it over
    the target: a failed write never leaves a half-written file in place of a
    good one. ``write`` receives the open binary file."""
    def fill(tmp: str) -> None:
        """Write the temporary file.

        Parameters
        ----------
        tmp : str
            Path of the temporary file, flushed to disk once written.
        """
        with open(tmp, "wb") as f:
            write(f)
            f.flush()
            os.fsync(f.fileno())

    _replace_through_temporary(Path(path), ".tmp", fill)


def _replace_through_temporary(path: Path, suffix: str, fill: Callable[[str], object]) -> None:
    """Create a temporary file beside `path`, let `fill` write it by name, rename it over
    `path`; on any failure the temporary file is removed and `path` is left as it was."""
    fd, tmp = tempfile.mkstemp(prefix=f".{path.name}.", suffix=suffix, dir=path.parent)
    os.close(fd)
    try:
        fill(tmp)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        raise


def save_state(state: _aelith.VpmRotorState, path: str | os.PathLike[str], *, rotor: Any = None) -> Path:
    """Save a free-wake state to a NumPy ``.npz`` file.

    Parameters
    ----------
    state : VpmRotorState
        The state to save (wake particles, circulations, flap and servo-flap
        states, the azimuth of blade 0 [rad] and, after a step with the
        error-driven quadrupole far field, the induced speed at each wake
        particle [m/s] that the next step starts from).
    path : str or path-like
        The file to write. It is written under a temporary name beside the
        target and renamed over it once complete.
    rotor : Rotor, optional
        The rotor the state belongs to; its blade count, element count and
        radius are saved with the state so that :func:`load_state` can refuse
        the file for another rotor.

    Returns
    -------
    pathlib.Path
        The path written.
    """
    if not isinstance(state, _aelith.VpmRotorState):
        raise TypeError(f"state: expected a VpmRotorState, got {type(state).__name__}")
    fields = _native.vpm_state_arrays(state)
    arrays: dict[str, Any] = {
        "format": np.array(_FORMAT),
        "version": np.array(_VERSION),
        "psi": np.array(fields["psi"], dtype=np.float64),
        "has_wake": np.array(bool(fields["has_wake"])),
        # The wake is single precision: stored as such, it comes back exact.
        "wake": np.asarray(fields["wake"], dtype=np.float64).reshape(-1, 7).astype(np.float32),
        "gamma_blades": np.array(int(fields["gamma_blades"])),
    }
    for key in _OPTIONAL:
        value = fields[key]
        arrays[f"has_{key}"] = np.array(value is not None)
        arrays[key] = np.asarray(value if value is not None else [], dtype=np.float64)
    # The error-driven quadrupole's speed estimates (single precision, exact as
    # such); files written before them load without.
    speed = fields["wake_speed"]
    arrays["has_wake_speed"] = np.array(speed is not None)
    arrays["wake_speed"] = np.asarray(speed if speed is not None else [], dtype=np.float64).astype(np.float32)
    shape = _rotor_shape(rotor)
    arrays["rotor_shape"] = np.array(shape if shape is not None else (0, 0, 0.0), dtype=np.float64)
    target = Path(path)
    _write_atomically(target, lambda f: np.savez(f, **arrays))
    return target


def load_state(path: str | os.PathLike[str], *, rotor: Any = None) -> _aelith.VpmRotorState:
    """Load a free-wake state saved by :func:`save_state`.

    Parameters
    ----------
    path : str or path-like
        The ``.npz`` file.
    rotor : Rotor, optional
        The rotor the state is meant for. When both the file and this
        argument name a rotor, their blade counts, element counts and radii
        must agree.

    Returns
    -------
    VpmRotorState
        The state, equal bit for bit to the one saved.

    Raises
    ------
    ValueError
        The file is not a saved state, is damaged, or belongs to another rotor.
    """
    try:
        data = np.load(Path(path), allow_pickle=False)
        if not isinstance(data, np.lib.npyio.NpzFile):
            raise ValueError("a single array, not an archive")
        with data:
            fields = {k: data[k] for k in data.files}
    except FileNotFoundError:
        raise
    except (zipfile.BadZipFile, OSError, EOFError, KeyError, ValueError) as e:
        raise ValueError(f"path: {os.fspath(path)!r} is damaged or not a saved state ({e})") from e
    if "format" not in fields or str(fields["format"]) != _FORMAT:
        raise ValueError(f"path: {os.fspath(path)!r} is not a saved aelith free-wake state")
    try:  # every field in the form it was saved in
        version = int(fields["version"])
        saved = tuple(float(v) for v in fields["rotor_shape"])
        wake = np.asarray(fields["wake"], dtype=np.float32)
        optional = {k: (np.ascontiguousarray(fields[k], dtype=np.float64) if bool(fields[f"has_{k}"]) else None)
                    for k in _OPTIONAL}
        gamma_blades = operator.index(fields["gamma_blades"].item())
        psi, has_wake = float(fields["psi"]), bool(fields["has_wake"])
        speed = (np.ascontiguousarray(fields["wake_speed"], dtype=np.float64)
                 if "has_wake_speed" in fields and bool(fields["has_wake_speed"]) else None)
        if len(saved) != 3 or gamma_blades < 0:
            raise ValueError(f"rotor_shape {saved}, gamma_blades {gamma_blades}")
    except (KeyError, TypeError, ValueError, OverflowError) as e:
        raise ValueError(f"path: {os.fspath(path)!r} is damaged or not a saved state ({e})") from e
    if version != _VERSION:
        raise ValueError(f"path: unsupported state file version {version}")
    wanted = _rotor_shape(rotor)
    if wanted is not None and saved[0] > 0:
        if (int(saved[0]), int(saved[1]), saved[2]) != wanted:
            raise ValueError(
                f"rotor: the state was saved for a rotor of {int(saved[0])} blades x {int(saved[1])} elements, "
                f"R = {saved[2]} m; this rotor has {wanted[0]} blades x {wanted[1]} elements, R = {wanted[2]} m")
    if wake.ndim != 2 or wake.shape[1] != 7:
        raise ValueError("path: the wake array must have 7 columns")
    if wanted is not None and optional["gamma"] is not None:
        if gamma_blades != wanted[0] or optional["gamma"].size != wanted[0] * wanted[1]:
            raise ValueError(f"rotor: the state's circulations are for {gamma_blades} blades and "
                             f"{optional['gamma'].size} values, not {wanted[0]} x {wanted[1]}")
    try:  # the fields' own rules (azimuth range, counts per particle and blade)
        return _native.vpm_state_from_arrays(
            psi, has_wake,
            np.ascontiguousarray(wake.astype(np.float64).ravel()), optional["gamma"], gamma_blades,
            optional["beta"], optional["beta_dot"], optional["servo_theta"], optional["servo_rate"], speed)
    except (TypeError, ValueError, OverflowError) as e:
        raise ValueError(f"path: {os.fspath(path)!r} is damaged or not a saved state ({e})") from e


def write_wake_vtk(state: _aelith.VpmRotorState, path: str | os.PathLike[str]) -> Path:
    """Write the wake particles of a free-wake state as a VTK point cloud.

    Parameters
    ----------
    state : VpmRotorState
        The state whose wake is written.
    path : str or path-like
        The file (``.vtu`` or ``.vtk``; the format follows the suffix). Written
        under a temporary name and renamed over the target once complete.

    Returns
    -------
    pathlib.Path
        The path written.

    Notes
    -----
    Points are in hub-frame coordinates [m]. Point data: ``strength`` (the
    vector strength [m^3/s]), ``strength_magnitude`` [m^3/s] and
    ``core_size`` [m]. Needs meshio (``pip install aelith[vtk]``).
    """
    try:
        import meshio  # type: ignore[import-not-found, import-untyped, unused-ignore]
    except ImportError as e:  # pragma: no cover - depends on the environment
        raise ImportError("write_wake_vtk needs meshio: pip install aelith[vtk]") from e
    p = wake_particles(state)
    n = p.shape[0]
    points = np.ascontiguousarray(p[:, :3])
    cells = [("vertex", np.arange(n, dtype=np.int64).reshape(-1, 1))] if n else []
    strength = np.ascontiguousarray(p[:, 3:6])
    mesh = meshio.Mesh(points, cells, point_data={
        "strength": strength,
        "strength_magnitude": np.linalg.norm(strength, axis=1),
        "core_size": np.ascontiguousarray(p[:, 6]),
    })
    target = Path(path)
    suffix = target.suffix.lower()
    file_format = {".vtu": "vtu", ".vtk": "vtk"}.get(suffix)
    if file_format is None:
        raise ValueError(f"path: the suffix must be .vtu or .vtk, not {suffix!r}")
    _replace_through_temporary(target, suffix, lambda tmp: meshio.write(tmp, mesh, file_format=file_format))
    return target
