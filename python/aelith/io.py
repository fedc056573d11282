"""Files: free-wake states for restarts and wake snapshots for ParaView.

:func:`save_state` / :func:`load_state` keep a free-wake run's whole state
(wake particles, bound circulations, flap and servo-flap states, azimuth) in a
NumPy ``.npz`` file, so that a run can stop and go on bit for bit.
:func:`write_wake_vtk` writes the wake particles as a VTK point cloud
(through meshio) with the strength vector, its magnitude and the core size.
"""

from __future__ import annotations

import dataclasses
import hashlib
import io
import math
import operator
import os
import re
import secrets
import socket
import stat
import struct
import zipfile
from collections.abc import Callable
from pathlib import Path
from typing import Any, BinaryIO

import numpy as np
import numpy.typing as npt

from . import _aelith, _native
from ._files import read_regular_file
from .polar import Polar
from .rotor import Rotor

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


def _checked_rotor(rotor: object) -> Rotor | None:
    """`rotor` if it is None or an aelith Rotor; TypeError otherwise."""
    if rotor is not None and not isinstance(rotor, Rotor):
        raise TypeError(f"rotor: expected an aelith Rotor (or None), got {type(rotor).__name__}")
    return rotor


def _rotor_shape(rotor: Rotor | None) -> tuple[int, int, float] | None:
    if rotor is None:
        return None
    return (int(rotor.n_blades), int(rotor.n_elements), float(rotor.radius_m))


#: What each part of a rotor's fingerprint covers, for the messages.
_FINGERPRINT_PARTS = {
    "geometry": "geometry (blade count, radii, stations, chord, twist, elements, tip loss)",
    "polars": "section polars",
    "dynamics": "blade dynamics and swashplate (flap, servo flap, swashplate)",
}


def _rotor_fingerprint(rotor: Rotor) -> dict[str, str]:
    """SHA-256 digests of what defines a rotor, by part (names and descriptions, being labels, left out).

    Parameters
    ----------
    rotor : Rotor
        The rotor.

    Returns
    -------
    dict of str to str
        One hex digest per key of :data:`_FINGERPRINT_PARTS`.
    """
    def digest(*values: object) -> str:
        """SHA-256 of values, exact to the bit.

        Parameters
        ----------
        *values : object
            Numbers, flags, None, strings, float arrays, polars (their tables
            over Mach or Reynolds number and their compressibility included),
            tuples of these, or the frozen records.

        Returns
        -------
        str
            The hex digest.
        """
        h = hashlib.sha256(b"aelith-rotor-fingerprint-1")
        for value in values:
            if value is None:
                h.update(b"N")
            elif isinstance(value, bool):
                h.update(b"B1" if value else b"B0")
            elif isinstance(value, int):
                h.update(b"I" + str(value).encode() + b";")
            elif isinstance(value, float):
                h.update(b"F" + struct.pack("<d", value))
            elif isinstance(value, np.ndarray):
                data = np.ascontiguousarray(value, dtype="<f8")
                h.update(b"A" + str(data.shape[0]).encode() + b";" + data.tobytes())
            elif isinstance(value, str):
                h.update(b"S" + str(len(value)).encode() + b";" + value.encode())
            elif isinstance(value, tuple):
                h.update(b"T" + str(len(value)).encode() + b";")
                for item in value:
                    h.update(bytes.fromhex(digest(item)))
            elif isinstance(value, Polar):
                h.update(b"P")
                for name in ("alpha_deg", "cl", "cd", "cl0", "cl_alpha_per_rad", "cd0", "alpha_stall_deg"):
                    h.update(bytes.fromhex(digest(getattr(value, name))))
                if value.tables is not None or value.compressibility != "none":
                    # a polar over the flow: its tables, their Mach and Reynolds numbers, its law
                    h.update(bytes.fromhex(digest(value.tables, value.mach, value.reynolds, value.compressibility)))
            else:  # one of the frozen records (BladeFlap, ServoFlap, Swashplate)
                assert dataclasses.is_dataclass(value) and not isinstance(value, type)
                h.update(b"R" + type(value).__name__.encode() + b";")
                for f in dataclasses.fields(value):
                    h.update(bytes.fromhex(digest(getattr(value, f.name))))
        return h.hexdigest()

    return {
        "geometry": digest(rotor.n_blades, rotor.radius_m, rotor.hub_radius_m, rotor.r_m, rotor.chord_m,
                           rotor.twist_deg, rotor.n_elements, rotor.tip_loss),
        "polars": (digest(rotor.polar) if rotor.polars is None
                   else digest(len(rotor.polars), *rotor.polars, rotor.polar_r_over_R)),
        "dynamics": digest(rotor.flap, rotor.servo_flap, rotor.swashplate),
    }


def _checksum(arrays: dict[str, Any]) -> str:
    """SHA-256 of every array of a state file but the checksum itself: names, dtypes, shapes and bytes."""
    h = hashlib.sha256(b"aelith-vpm-state-arrays")
    for name in sorted(arrays):
        if name == "checksum":
            continue
        a = np.asarray(arrays[name])
        h.update(f"{name};{a.dtype.str};{a.shape};".encode())
        h.update(np.ascontiguousarray(a).tobytes())
    return "sha256:" + h.hexdigest()


# ------------------------------------------------------------ writing files

#: Marks this writer's temporary files: ``.{target}.{host}.{pid}.{random}.tmp{suffix}``.
_TEMPORARY = re.compile(r"\.(?P<host>[0-9a-f]{8})\.(?P<pid>[0-9]{1,10})\.[0-9a-f]{8}\.tmp")


def _host_tag() -> str:
    """Eight hex digits naming this machine in temporary file names."""
    return hashlib.sha256(socket.gethostname().encode("utf-8", "replace")).hexdigest()[:8]


def _process_alive(pid: int) -> bool:
    """Whether a process of this id runs on this machine (True when that cannot be told)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except (OSError, OverflowError, ValueError):
        return True
    return True


def _remove_stale_temporaries(target: Path, suffix: str) -> None:
    """Delete temporary files this writer left beside `target` when a process died while saving it.

    Only files named by this writer for this target on this machine, owned by
    this user, whose process no longer runs, are removed.
    """
    if os.name != "posix":
        return
    prefix = f".{target.name}"
    host = _host_tag()
    try:
        entries = os.scandir(target.parent)
    except OSError:
        return
    with entries:
        for entry in entries:
            name = entry.name
            if not (name.startswith(prefix) and name.endswith(".tmp" + suffix)):
                continue
            match = _TEMPORARY.fullmatch(name, len(prefix), len(name) - len(suffix))
            if match is None or match["host"] != host:
                continue
            pid = int(match["pid"])
            if pid == os.getpid() or _process_alive(pid):
                continue
            try:
                st = entry.stat(follow_symlinks=False)
                if stat.S_ISREG(st.st_mode) and st.st_uid == os.getuid():
                    os.unlink(entry.path)
            except OSError:
                pass


def _create_temporary(target: Path, suffix: str) -> tuple[int, Path]:
    """Create this writer's temporary file beside `target`; return its descriptor and path.

    A new file gets the permissions the umask allows, as ``open()`` gives
    them; when `target` exists, the temporary file takes its permissions, so
    that replacing a file keeps them.
    """
    try:
        keep: int | None = stat.S_IMODE(os.stat(target).st_mode)
    except OSError:
        keep = None
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0) | getattr(os, "O_BINARY", 0)
    for _ in range(100):
        tmp = target.parent / f".{target.name}.{_host_tag()}.{os.getpid()}.{secrets.token_hex(4)}.tmp{suffix}"
        try:
            fd = os.open(tmp, flags, 0o666)
        except FileExistsError:
            continue
        if keep is not None and hasattr(os, "fchmod"):
            try:
                os.fchmod(fd, keep)
            except BaseException:
                os.close(fd)
                os.unlink(tmp)
                raise
        return fd, tmp
    raise FileExistsError(f"path: could not create a temporary file beside {os.fspath(target)!r}")


def _write_atomically(path: Path, write: Callable[[BinaryIO], object]) -> None:
    """Write a file beside its target under a temporary name, then rename it over
    the target: a failed write never leaves a half-written file in place of a
    good one. ``write`` receives the open binary file."""
    def fill(f: BinaryIO, tmp: Path) -> None:
        """Write the temporary file and flush it to disk.

        Parameters
        ----------
        f : file
            The temporary file, open for writing.
        tmp : pathlib.Path
            Its path.
        """
        write(f)
        f.flush()
        os.fsync(f.fileno())

    _replace_through_temporary(Path(path), "", fill)


def _replace_through_temporary(path: Path, suffix: str, fill: Callable[[BinaryIO, Path], object]) -> None:
    """Create a temporary file beside `path`, let `fill` write it, rename it over `path`.

    `fill` receives the temporary file open for writing (it may close it and
    write by name instead) and its path. On any failure the temporary file is
    removed and `path` is left as it was. Temporary files of this writer for
    `path` that a process killed while saving left behind are removed first.
    """
    _remove_stale_temporaries(path, suffix)
    fd, tmp = _create_temporary(path, suffix)
    try:
        with os.fdopen(fd, "wb") as f:
            fill(f, tmp)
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
        target and renamed over it once complete. A new file gets the
        permissions the umask allows (as ``open()`` gives them); a file it
        replaces keeps its permissions. Temporary files that an earlier save
        of the same file left behind when its process was killed are removed.
    rotor : Rotor, optional
        The rotor the state belongs to. Its fingerprint is saved with the
        state: the blade count, element count and radius, and digests of
        everything that defines the rotor (geometry, section polars, blade
        dynamics and swashplate; not its name or description), so that
        :func:`load_state` can refuse the file for another rotor. The state
        itself does not know its rotor: a file saved without `rotor` cannot
        be checked, and ``load_state(path, rotor=...)`` refuses it unless
        told ``allow_rotor_mismatch=True``.

    Returns
    -------
    pathlib.Path
        The path written.

    Raises
    ------
    TypeError
        If `state` is not a VpmRotorState or `rotor` not a :class:`~aelith.Rotor`.

    Notes
    -----
    The file holds a SHA-256 checksum of its arrays, which :func:`load_state`
    verifies.
    """
    if not isinstance(state, _aelith.VpmRotorState):
        raise TypeError(f"state: expected a VpmRotorState, got {type(state).__name__}")
    rotor = _checked_rotor(rotor)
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
    # Files written before the fingerprint and the checksum load without them.
    fingerprint = [] if rotor is None else [f"{k}:{v}" for k, v in _rotor_fingerprint(rotor).items()]
    arrays["rotor_fingerprint"] = np.array(fingerprint, dtype="<U80")
    arrays["checksum"] = np.array(_checksum(arrays))
    target = Path(path)
    _write_atomically(target, lambda f: np.savez(f, **arrays))
    return target


# ------------------------------------------------------------ reading files


def _npy_array(member: bytes) -> npt.NDArray[Any]:
    """The array of one ``.npy`` member, its size checked against its header before any allocation."""
    buffer = io.BytesIO(member)
    version = np.lib.format.read_magic(buffer)
    if version == (1, 0):
        shape, fortran, dtype = np.lib.format.read_array_header_1_0(buffer)
    elif version == (2, 0):
        shape, fortran, dtype = np.lib.format.read_array_header_2_0(buffer)
    else:
        raise ValueError(f"array format version {version}")
    if dtype.hasobject:
        raise ValueError("an array of Python objects")
    count = math.prod(shape)
    offset = buffer.tell()
    if count * dtype.itemsize != len(member) - offset:
        raise ValueError(f"an array of shape {shape} and {len(member) - offset} bytes")
    if count == 0:
        return np.empty(shape, dtype=dtype)
    flat = np.frombuffer(member, dtype=dtype, count=count, offset=offset)
    return flat.reshape(shape, order="F" if fortran else "C").copy()


def _read_archive(raw: bytes) -> dict[str, npt.NDArray[Any]]:
    """The arrays of an ``.npz`` archive held in memory, every member read whole (its CRC checked)."""
    out: dict[str, npt.NDArray[Any]] = {}
    with zipfile.ZipFile(io.BytesIO(raw)) as archive:
        infos = archive.infolist()
        if sum(info.file_size for info in infos) > len(raw):
            raise ValueError("members larger than the file")
        for info in infos:
            if info.compress_type != zipfile.ZIP_STORED or info.file_size != info.compress_size:
                raise ValueError(f"member {info.filename!r} is compressed")
            if not info.filename.endswith(".npy") or info.filename[:-4] in out:
                raise ValueError(f"member {info.filename!r}")
            out[info.filename[:-4]] = _npy_array(archive.read(info))
    return out


def load_state(path: str | os.PathLike[str], *, rotor: Any = None,
               allow_rotor_mismatch: bool = False) -> _aelith.VpmRotorState:
    """Load a free-wake state saved by :func:`save_state`.

    Parameters
    ----------
    path : str or path-like
        The ``.npz`` file (a regular file).
    rotor : Rotor, optional
        The rotor the state is meant for. Its fingerprint must equal the one
        saved with the state (blade count, element count, radius, geometry,
        section polars, blade dynamics and swashplate; see
        :func:`save_state`), and a file saved without a rotor is refused,
        unless `allow_rotor_mismatch` is True. Either way the state's
        circulations must fit this rotor's blade and element counts.
    allow_rotor_mismatch : bool, optional
        Load the state for `rotor` even when the file names another rotor
        (say, a restart after a change of polar) or none. Default False.

    Returns
    -------
    VpmRotorState
        The state, equal bit for bit to the one saved.

    Raises
    ------
    ValueError
        The file is not a saved state, is damaged (any changed byte of its
        arrays, their headers or the archive's directory is detected: every
        member is read whole and checked against its CRC and against the
        file's checksum of its arrays), or belongs to another rotor.
    TypeError
        If `rotor` is not a :class:`~aelith.Rotor` or `allow_rotor_mismatch` not a bool.
    OSError
        If the file does not exist or cannot be read.
    """
    rotor = _checked_rotor(rotor)
    if not isinstance(allow_rotor_mismatch, bool):
        raise TypeError(f"allow_rotor_mismatch: expected True or False, got {type(allow_rotor_mismatch).__name__}")
    name = os.fspath(path)
    try:
        raw = read_regular_file(os.fsdecode(name), what="a state file", limit=None)
    except ValueError as e:
        raise ValueError(f"path: {e}") from None
    try:
        fields = _read_archive(raw)
    except MemoryError:
        raise
    except Exception as e:  # a damaged archive fails in many ways; every one means the same to the caller
        raise ValueError(f"path: {name!r} is damaged or not a saved state ({type(e).__name__}: {e})") from e
    if "format" not in fields or fields["format"].shape != () or str(fields["format"]) != _FORMAT:
        raise ValueError(f"path: {name!r} is not a saved aelith free-wake state")
    if "checksum" in fields and str(fields["checksum"]) != _checksum(fields):
        raise ValueError(f"path: {name!r} is damaged or not a saved state (its arrays do not match their checksum)")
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
        fingerprint = dict(str(item).split(":", 1) for item in fields.get("rotor_fingerprint", np.array([])).ravel())
        if len(saved) != 3 or gamma_blades < 0:
            raise ValueError(f"rotor_shape {saved}, gamma_blades {gamma_blades}")
    except (KeyError, TypeError, ValueError, OverflowError, IndexError, AttributeError) as e:
        raise ValueError(f"path: {name!r} is damaged or not a saved state ({e})") from e
    if version != _VERSION:
        raise ValueError(f"path: unsupported state file version {version}")
    if rotor is not None:
        _check_rotor(rotor, saved, fingerprint, allow_rotor_mismatch)
    wanted = _rotor_shape(rotor)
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
        raise ValueError(f"path: {name!r} is damaged or not a saved state ({e})") from e


def _check_rotor(rotor: Rotor, saved: tuple[float, ...], fingerprint: dict[str, str], allow: bool) -> None:
    """Refuse a state file saved for another rotor, or for none, unless `allow`.

    Parameters
    ----------
    rotor : Rotor
        The rotor the caller loads the state for.
    saved : tuple of float
        The file's blade count, element count and radius (zeros when saved without a rotor).
    fingerprint : dict of str to str
        The file's fingerprint digests by part (empty for files saved without
        a rotor, or before fingerprints were kept).
    allow : bool
        The caller's ``allow_rotor_mismatch``.
    """
    if allow:
        return
    hint = "; pass allow_rotor_mismatch=True to load it for this rotor anyway"
    wanted = _rotor_shape(rotor)
    assert wanted is not None
    if saved[0] <= 0:
        raise ValueError("rotor: the state file does not say which rotor it belongs to (it was saved without "
                         "rotor=), so it cannot be checked against this one" + hint)
    if (int(saved[0]), int(saved[1]), saved[2]) != wanted:
        raise ValueError(
            f"rotor: the state was saved for a rotor of {int(saved[0])} blades x {int(saved[1])} elements, "
            f"R = {saved[2]} m; this rotor has {wanted[0]} blades x {wanted[1]} elements, R = {wanted[2]} m" + hint)
    if fingerprint:
        mine = _rotor_fingerprint(rotor)
        differ = [_FINGERPRINT_PARTS[k] for k in _FINGERPRINT_PARTS if fingerprint.get(k) != mine[k]]
        if differ:
            raise ValueError(f"rotor: the state was saved for another rotor of {wanted[0]} blades x {wanted[1]} "
                             f"elements, R = {wanted[2]} m: its {' and '.join(differ)} differ" + hint)


def write_wake_vtk(state: _aelith.VpmRotorState, path: str | os.PathLike[str]) -> Path:
    """Write the wake particles of a free-wake state as a VTK point cloud.

    Parameters
    ----------
    state : VpmRotorState
        The state whose wake is written.
    path : str or path-like
        The file (``.vtu`` or ``.vtk``; the format follows the suffix). Written
        under a temporary name and renamed over the target once complete,
        with the permissions the umask allows for a new file and those of the
        file it replaces otherwise, as :func:`save_state` writes.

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
    def fill(f: BinaryIO, tmp: Path) -> None:
        """Let meshio write the temporary file by name, then flush it to disk.

        Parameters
        ----------
        f : binary file
            The open temporary file (closed here: meshio opens it by name).
        tmp : Path
            Its path.
        """
        f.close()
        meshio.write(tmp, mesh, file_format=file_format)
        with open(tmp, "rb") as written:
            os.fsync(written.fileno())

    _replace_through_temporary(target, suffix, fill)
    return target
