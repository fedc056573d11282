"""Sweeps: many operating points through one model, as a pandas table, on one core or a Dask cluster.

::

    points = aelith.sweep_points(rpm=5400.0, speed_m_s=np.linspace(0.0, 25.0, 11), thrust_N=2.6)
    table = aelith.sweep(aelith.PittPeters(rotor), points)              # one row per point, trimmed
    table = aelith.sweep(model, points, client=distributed.Client())   # the same table, on a cluster

The points are an iterable of ``OperatingPoint`` or a
``pandas.DataFrame`` whose columns describe the points (see
:data:`~aelith.sweeps.POINT_COLUMNS`) and, optionally, trim targets (:data:`~aelith.sweeps.TARGET_COLUMNS`).
"""

from __future__ import annotations

import inspect
import math
import warnings
from collections.abc import Iterable, Mapping, Sequence
from typing import TYPE_CHECKING, Any, Literal

import numpy as np
import numpy.typing as npt
import pandas as pd

from . import trim as _trim
from . import validity as _validity
from ._checks import as_float, as_int, caller_stacklevel
from .limits import MAX_OMEGA_RAD_S, MAX_RHO_KG_M3, MAX_RPM, MAX_SPEED_M_S, MIN_RHO_KG_M3, within
from .operating import OperatingPoint, _pitch_down
from .performance import Performance
from .warnings import AelithWarning, ConvergenceWarning

if TYPE_CHECKING:
    from distributed import Client

    from .models import FreeWake, Oye, PittPeters, QuasiStaticBEM

__all__ = ["sweep", "sweep_points", "POINT_COLUMNS", "TARGET_COLUMNS"]

#: Columns that describe a point: the rotor speed (``rpm`` or ``omega_rad_s``,
#: exactly one), the controls, the air density and the flight: the hub moves
#: forward at ``speed_m_s`` and up at ``climb_m_s`` in still air with the shaft
#: tilted forward by ``shaft_tilt_deg`` (as ``OperatingPoint.edgewise`` and
#: ``OperatingPoint.axial``). Missing ones take the defaults of
#: ``OperatingPoint`` (zero controls, sea-level air, hover). Units: rev/min,
#: rad/s, deg, kg/m³, m/s.
POINT_COLUMNS = ("rpm", "omega_rad_s", "collective_deg", "tilt_lon_deg", "tilt_lat_deg", "rho_kg_m3",
                 "speed_m_s", "shaft_tilt_deg", "climb_m_s")
#: Columns that ask for a trim: the thrust (N) and the hub moments (N·m) to reach.
TARGET_COLUMNS = ("thrust_N", "Mx_Nm", "My_Nm")
_RPM = 60.0 / (2.0 * math.pi)
_PERFORMANCE_COLUMNS = tuple(Performance.__dataclass_fields__)
#: The columns of every table, and those of them that hold text.
_BASE_COLUMNS = ("rpm", "collective_deg", "tilt_lon_deg", "tilt_lat_deg", "axial_speed_m_s", "inplane_speed_m_s",
                 *_PERFORMANCE_COLUMNS, "outside_range")
_TEXT_COLUMNS = ("model", "inflow_source", "outside_range")

#: A task: position in the sweep, the point, the trim settings (None: no trim).
_Task = tuple[int, OperatingPoint, "_trim._Settings | None"]


def sweep_points(**columns: npt.ArrayLike) -> pd.DataFrame:
    """A grid of operating points: every combination of the given values, as a DataFrame for :func:`aelith.sweep`.

    Parameters
    ----------
    **columns : float or 1-D array_like
        Values of the columns of :data:`~aelith.sweeps.POINT_COLUMNS` and
        :data:`~aelith.sweeps.TARGET_COLUMNS`, by name: ``rpm`` (rev/min) or
        ``omega_rad_s`` (rad/s); ``collective_deg``, ``tilt_lon_deg``,
        ``tilt_lat_deg`` (deg); ``rho_kg_m3`` (kg/m³); ``speed_m_s`` (forward
        speed, m/s), ``shaft_tilt_deg`` (deg), ``climb_m_s`` (m/s); trim
        targets ``thrust_N`` (N), ``Mx_Nm``, ``My_Nm`` (N·m). A scalar is
        one value.

    Returns
    -------
    pandas.DataFrame
        One row per combination, the first column varying slowest (as
        ``itertools.product`` and ``pandas.MultiIndex.from_product``);
        the columns in the order given. Edit it freely (add a column, drop
        rows) before passing it to :func:`aelith.sweep`.

    Raises
    ------
    ValueError
        For an unknown column, an empty or multi-dimensional set of values.

    Examples
    --------
    >>> aelith.sweep_points(rpm=[4000.0, 5000.0], collective_deg=[0.0, 2.0, 4.0]).shape
    (6, 2)
    """
    if not columns:
        raise ValueError("aelith.sweep_points: give at least one column, e.g. rpm=[...]")
    values: list[npt.NDArray[Any]] = []
    for name, value in columns.items():
        _check_column_name("aelith.sweep_points", name)
        array = np.asarray(value)
        if array.ndim > 1:
            raise ValueError(f"aelith.sweep_points: {name} must be a number or a 1-D sequence, got shape "
                             f"{array.shape}")
        array = array.reshape(-1)
        if array.size == 0:
            raise ValueError(f"aelith.sweep_points: {name} holds no value")
        if array.dtype.kind not in "iuf":
            raise TypeError(f"aelith.sweep_points: {name} must hold real numbers, got dtype {array.dtype}")
        values.append(array.astype(np.float64))
    index = pd.MultiIndex.from_product(values, names=list(columns))
    frame: pd.DataFrame = index.to_frame(index=False)
    return frame


def _check_column_name(where: str, name: object) -> str:
    if not isinstance(name, str) or name not in POINT_COLUMNS + TARGET_COLUMNS:
        raise ValueError(f"{where}: unknown column {name!r}; a point is described by {', '.join(POINT_COLUMNS)} "
                         f"and trimmed to {', '.join(TARGET_COLUMNS)}")
    return name


def _row_point(where: str, row: Mapping[str, float]) -> OperatingPoint:
    if ("rpm" in row) == ("omega_rad_s" in row):
        raise ValueError(f"{where}: give the rotor speed in exactly one column, rpm or omega_rad_s")
    omega = (min(as_float(f"{where}: rpm", row["rpm"], ge=0.0, le=MAX_RPM) / _RPM, MAX_OMEGA_RAD_S) if "rpm" in row
             else as_float(f"{where}: omega_rad_s", row["omega_rad_s"], ge=0.0, le=MAX_OMEGA_RAD_S))
    speed = as_float(f"{where}: speed_m_s", row.get("speed_m_s", 0.0), ge=0.0, le=MAX_SPEED_M_S)
    climb = as_float(f"{where}: climb_m_s", row.get("climb_m_s", 0.0), ge=-MAX_SPEED_M_S, le=MAX_SPEED_M_S)
    tilt = as_float(f"{where}: shaft_tilt_deg", row.get("shaft_tilt_deg", 0.0), ge=-90.0, le=90.0)
    controls = {k: as_float(f"{where}: {k}", row[k], ge=-90.0, le=90.0)
                for k in ("collective_deg", "tilt_lon_deg", "tilt_lat_deg") if k in row}
    rho = within(f"{where}: rho_kg_m3", as_float(f"{where}: rho_kg_m3", row.get("rho_kg_m3", 1.225), gt=0.0),
                 MIN_RHO_KG_M3, MAX_RHO_KG_M3, "kg/m^3")
    return OperatingPoint(omega, rho_kg_m3=rho, R_hub=_pitch_down(tilt), v_hub_world_m_s=(speed, 0.0, -climb),
                          **controls)


def _trim_settings(where: str, trim: Mapping[str, Any] | None, row: Mapping[str, float],
                   has_targets: bool) -> _trim._Settings | None:
    if trim is None and not has_targets:
        return None
    options = dict(trim or {})
    if "thrust_N" in row:
        options["thrust_N"] = row["thrust_N"]
    if "Mx_Nm" in row or "My_Nm" in row:
        options["hub_moments_Nm"] = (row.get("Mx_Nm", 0.0), row.get("My_Nm", 0.0))
    settings = _trim_defaults()
    settings.update(options)
    return _trim.check_settings(where, **settings)


def _trim_defaults() -> dict[str, Any]:
    """The keyword settings of the models' ``trim`` with their defaults (a new dict)."""
    from .models import _BladeElementModel

    parameters = inspect.signature(_BladeElementModel.trim).parameters
    return {name: p.default for name, p in parameters.items() if p.kind is inspect.Parameter.KEYWORD_ONLY}


def _check_trim_options(trim: Mapping[str, Any] | None) -> None:
    if trim is None:
        return
    if not isinstance(trim, Mapping):
        raise TypeError(f"aelith.sweep: trim must be a mapping of trim settings (keyword arguments of "
                        f"model.trim), got {type(trim).__name__}")
    known = _trim_defaults()
    for key in trim:
        if key not in known:
            raise ValueError(f"aelith.sweep: unknown trim setting {key!r}; the settings are {', '.join(known)}")


def _tasks(points: object, trim: Mapping[str, Any] | None
           ) -> tuple[list[_Task], pd.Index | None, list[list[tuple[str, float]]]]:
    """Checked tasks, the index of the result and the point columns passed through per row."""
    tasks: list[_Task] = []
    passthrough: list[list[tuple[str, float]]] = []
    if isinstance(points, pd.DataFrame):
        names = [_check_column_name("aelith.sweep", c) for c in points.columns]
        if len(set(names)) != len(names):
            raise ValueError("aelith.sweep: the points repeat a column")
        has_targets = any(c in TARGET_COLUMNS for c in names)
        given = [c for c in names if c in POINT_COLUMNS]
        for pos, row in enumerate(points.itertuples(index=False, name=None)):
            values = dict(zip(names, row))
            where = f"aelith.sweep: row {pos} (index {points.index[pos]!r})"
            op = _row_point(where, values)
            tasks.append((pos, op, _trim_settings(where, trim, values, has_targets)))
            passthrough.append([(c, float(values[c])) for c in given])
        return tasks, points.index, passthrough
    if isinstance(points, (str, bytes, Mapping)) or not isinstance(points, Iterable):
        raise TypeError("aelith.sweep: points must be an iterable of OperatingPoint or a pandas DataFrame, got "
                        f"{type(points).__name__}")
    for pos, op in enumerate(points):
        if not isinstance(op, OperatingPoint):
            raise TypeError(f"aelith.sweep: point {pos} must be an OperatingPoint, got {type(op).__name__}")
        where = f"aelith.sweep: point {pos}"
        tasks.append((pos, op, _trim_settings(where, trim, {}, False)))
        passthrough.append([])
    return tasks, None, passthrough


# ----------------------------------------------------------------------------- one point


def _run_point(model: Any, op: OperatingPoint, settings: _trim._Settings | None
               ) -> tuple[dict[str, Any], list[str], list[tuple[str, str]]]:
    """The row of one point, the texts of its convergence warnings and the ranges it left."""
    from .models import _BladeElementModel

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", AelithWarning)
        if settings is not None:
            solution, state, notes = _trim.solve(model, op, settings, "aelith.sweep")
            perf, final = solution.performance, solution.op
            record: dict[str, Any] = {"converged": solution.converged, "iterations": solution.iterations}
            solved = (["collective_deg"] if solution.control == "collective" else
                      ["rpm", "omega_rad_s"] if solution.control == "rpm" else [])
            if settings.moments_Nm is not None:
                solved += ["tilt_lon_deg", "tilt_lat_deg"]
        else:
            if isinstance(model, _BladeElementModel):
                perf, state = model._settled_performance(op)
            else:
                perf, state = model._performance(op), None
            final, notes, record, solved = op, [], {}, []
    for w in caught:
        if issubclass(w.category, AelithWarning):
            notes.append(str(w.message))
        else:
            warnings.warn_explicit(w.message, w.category, w.filename, w.lineno)
    breaches = _validity.outside(model, final, perf, state)
    row: dict[str, Any] = {"rpm": final.rpm, "collective_deg": final.collective_deg,
                           "tilt_lon_deg": final.tilt_lon_deg, "tilt_lat_deg": final.tilt_lat_deg,
                           "axial_speed_m_s": final.axial_speed_m_s, "inplane_speed_m_s": final.inplane_speed_m_s}
    row.update(perf.to_dict())
    row.update(record)
    row["outside_range"] = "; ".join(b.rule for b in breaches)
    row["_solved"] = solved
    return row, notes, [(b.model, b.rule) for b in breaches]


_Result = tuple[int, dict[str, Any] | None, list[str], list[tuple[str, str]], BaseException | None]


def _run_chunk(model: Any, tasks: Sequence[_Task], errors: str) -> list[_Result]:
    """Run tasks in order; with errors="coerce" a failing point gives its error instead of a row."""
    out: list[_Result] = []
    for pos, op, settings in tasks:
        try:
            row, notes, breaches = _run_point(model, op, settings)
        except Exception as exc:
            if errors == "raise":
                exc.add_note(f"aelith.sweep: at point {pos}: {op!r}")
                raise
            out.append((pos, None, [], [], exc))
            continue
        out.append((pos, row, notes, breaches, None))
    return out


# ----------------------------------------------------------------------------- drivers


def _chunks(tasks: list[_Task], size: int) -> list[list[_Task]]:
    return [tasks[i:i + size] for i in range(0, len(tasks), size)]


def _connect(client: object, timeout_s: float) -> tuple[Client, bool]:
    """The Client to use and whether this call opened it (and must close it)."""
    try:
        from distributed import Client
    except ImportError as exc:  # pragma: no cover - depends on the installation
        raise ImportError("aelith.sweep: client= needs dask.distributed; pip install aelith[dask]") from exc
    if isinstance(client, str):
        try:
            _probe_scheduler(client, timeout_s)
            return Client(client, timeout=f"{timeout_s}s", set_as_default=False), True
        except (OSError, TimeoutError) as exc:
            raise ConnectionError(f"aelith.sweep: cannot reach the Dask scheduler at {client!r} within "
                                  f"{timeout_s:g} s ({exc})") from exc
    if not isinstance(client, Client):
        raise TypeError("aelith.sweep: client must be a dask.distributed.Client or a scheduler address, got "
                        f"{type(client).__name__}")
    if client.status != "running":
        raise ConnectionError(f"aelith.sweep: the Dask client is not connected (status {client.status!r})")
    return client, False


def _probe_scheduler(address: str, timeout_s: float) -> None:
    """Open a connection to the scheduler at `address` and read its greeting, all within `timeout_s`.

    The Client's own connection waits for the greeting without a time limit,
    so a port that accepts and never answers would hold it for ever; the
    probe fails first (``TimeoutError`` or ``OSError``).
    """
    import asyncio
    import threading

    from distributed.comm import connect
    from distributed.security import Security

    outcome: list[BaseException | None] = []

    async def greet() -> None:
        """Connect to the scheduler and read its greeting, each within `timeout_s` (s)."""
        args = Security().get_connection_args("client")
        comm = await asyncio.wait_for(connect(address, timeout=timeout_s, **args), timeout_s)
        await comm.close()

    def probe() -> None:
        """Run :func:`greet` in a thread of its own (the caller may be inside a running event
        loop) and hand its outcome, None or the exception, to the caller through `outcome`."""
        try:
            asyncio.run(greet())
            outcome.append(None)
        except BaseException as exc:  # noqa: BLE001 - handed to the caller
            outcome.append(exc)

    worker = threading.Thread(target=probe, name="aelith-scheduler-probe", daemon=True)
    worker.start()
    worker.join(timeout_s + 5.0)
    if not outcome:
        raise TimeoutError(f"no answer within {timeout_s:g} s")
    error = outcome[0]
    if isinstance(error, asyncio.TimeoutError):
        raise TimeoutError(f"no answer within {timeout_s:g} s") from error
    if isinstance(error, (OSError, TimeoutError)):
        raise error
    if error is not None:
        raise OSError(f"{type(error).__name__}: {error}") from error


def _ranges(positions: Sequence[int]) -> str:
    """Positions as compact ranges: '0-4, 7, 9-11'."""
    out: list[str] = []
    ordered = sorted(positions)
    i = 0
    while i < len(ordered):
        j = i
        while j + 1 < len(ordered) and ordered[j + 1] == ordered[j] + 1:
            j += 1
        out.append(str(ordered[i]) if i == j else f"{ordered[i]}-{ordered[j]}")
        i = j + 1
    return ", ".join(out)


def _lost_workers(reason: str, done: list[_Result], tasks: list[_Task]) -> ConnectionError:
    """The error of a sweep whose cluster lost its workers, naming the points done and not done."""
    finished = sorted(r[0] for r in done)
    missing = sorted(set(t[0] for t in tasks) - set(finished))
    error = ConnectionError(f"aelith.sweep: the Dask cluster lost its workers ({reason}): {len(finished)} of "
                            f"{len(tasks)} points were done; not done: points {_ranges(missing)} (0-based positions)")
    error.points_done = finished  # type: ignore[attr-defined]
    error.points_not_done = missing  # type: ignore[attr-defined]
    return error


def _run_dask(client: Client, model: Any, tasks: list[_Task], errors: str, chunk_size: int | None,
              timeout_s: float, bar: Any) -> list[_Result]:
    import time

    from distributed import as_completed

    try:
        client.wait_for_workers(1, timeout=timeout_s)
    except (TimeoutError, OSError) as exc:
        raise ConnectionError(f"aelith.sweep: no worker joined the Dask cluster within {timeout_s:g} s") from exc
    threads = max(1, sum(client.nthreads().values()))
    size = chunk_size or max(1, math.ceil(len(tasks) / (8 * threads)))
    # The model travels with every chunk (pickled by its description, a few kilobytes), so that
    # the scheduler can run a chunk again on another worker when one is lost.
    chunks = {client.submit(_run_chunk, model, chunk, errors, pure=False): chunk for chunk in _chunks(tasks, size)}
    results: list[_Result] = []
    pending = set(chunks)
    arrivals = as_completed(list(chunks), loop=client.loop)
    try:
        idle_since = checked = time.monotonic()
        while pending:
            if not arrivals.has_ready():
                # Nothing new: fine while workers are at it; with none left for timeout_s, give up.
                time.sleep(0.02)
                now = time.monotonic()
                if now - checked >= 0.25:
                    checked = now
                    if client.nthreads():
                        idle_since = now
                    elif now - idle_since > timeout_s:
                        raise _lost_workers(f"no worker for {timeout_s:g} s", results, tasks)
                continue
            finished = arrivals.next_batch(block=False)
            pending.difference_update(finished)
            for future in finished:
                status = future.status
                if status == "finished":
                    try:
                        part = future.result(timeout=timeout_s)
                    except TimeoutError:  # its result went with a worker: the scheduler runs it again
                        status = "lost"
                if status == "cancelled":  # its data went with the workers, beyond recomputing
                    raise _lost_workers("a chunk was cancelled", results, tasks)
                if status == "error":
                    error = future.exception()
                    if errors == "raise":
                        if type(error).__name__ != "KilledWorker":
                            future.result()  # a point's own error, as the serial sweep raises it
                        raise _lost_workers(f"{error}, after the retries the scheduler allows", results,
                                            tasks) from error
                    # With "coerce" the points' own errors are rows already: this is the cluster's.
                    part = [(t[0], None, [], [], error) for t in chunks[future]]
                elif status != "finished":  # lost, or running again: wait for it once more
                    pending.add(future)
                    arrivals.add(future)
                    continue
                results.extend(part)
                bar.update(len(part))
    except BaseException:
        client.cancel(list(chunks))
        raise
    return results


def sweep(model: QuasiStaticBEM | PittPeters | Oye | FreeWake, points: Iterable[OperatingPoint] | pd.DataFrame, *,
          trim: Mapping[str, Any] | None = None, progress: bool = True, client: Client | str | None = None,
          chunk_size: int | None = None, errors: Literal["raise", "coerce"] = "raise",
          timeout_s: float = 30.0) -> pd.DataFrame:
    """Run a model over many operating points: one table row per point, trimmed when asked.

    Parameters
    ----------
    model : QuasiStaticBEM, PittPeters, Oye or FreeWake
        The model; every point starts from rest (no state carries over), so
        rows do not depend on their order or on how the points are shared out.
    points : iterable of OperatingPoint, or pandas.DataFrame
        The points. A DataFrame (for example from :func:`aelith.sweep_points`)
        describes one point per row with the columns of
        :data:`~aelith.sweeps.POINT_COLUMNS`; the columns of :data:`~aelith.sweeps.TARGET_COLUMNS`
        (``thrust_N`` in N, ``Mx_Nm`` and ``My_Nm`` in N·m, the missing moment
        zero) make every row a trim to those targets. Any other column is
        refused.
    trim : mapping, optional
        Keyword arguments of the model's ``trim`` (``thrust_N``,
        ``hub_moments_Nm``, ``control``, ``rtol``, ``max_iterations``,
        ``collective_bounds_deg``, ``tilt_limit_deg``, ``rpm_bounds``) for
        every point; target columns override them row by row. Giving it
        (even empty: zero hub moments) trims every point. Default None: no
        trim unless the points have target columns.
    progress : bool, optional
        Show a tqdm progress bar (on stderr). Default True.
    client : dask.distributed.Client or str, optional
        Run the points on this Dask cluster's workers (a ``LocalCluster`` on
        a laptop, a scheduler on a cluster), or connect to the scheduler at
        this address for the call. The points go in chunks, each with the
        model (pickled by its description: the rotor and the settings), so
        that the scheduler can run a chunk again elsewhere when a worker is
        lost. None (default) runs here, on one core.
    chunk_size : int, optional
        Points per Dask task, >= 1. Default: about eight tasks per worker
        thread.
    errors : {"raise", "coerce"}, optional
        A point that fails (for example a trim target out of reach):
        ``"raise"`` (default) stops the sweep and raises the error, with a
        note naming the point; ``"coerce"`` gives it a row of NaN whose
        ``error`` column holds the message (the column is empty for the
        other rows).
    timeout_s : float, optional
        Seconds to wait for a scheduler to answer (the connection and its
        greeting), for a worker to join, and, once the cluster has no worker
        left, for one to come back, > 0. Default 30.

    Returns
    -------
    pandas.DataFrame
        One row per point in the order given (with the DataFrame's index):
        the point columns given, as given (those a trim solved replaced by
        their trimmed values); ``rpm``, ``collective_deg``, ``tilt_lon_deg``,
        ``tilt_lat_deg`` (the trimmed values in trimmed rows),
        ``axial_speed_m_s`` and ``inplane_speed_m_s`` (relative wind along
        the shaft and in the disc plane, m/s); every field of
        ``Performance``; for trims ``converged`` and ``iterations``; and
        ``outside_range``, naming the ranges of validity the model left at
        the point (empty inside them).

    Raises
    ------
    ValueError
        For an unknown column or trim setting, or a value that breaks its
        rule (the message names the row and the field).
    TypeError
        For points or a client of the wrong kind, or a trim asked of the free wake.
    ConnectionError
        If the scheduler cannot be reached or no worker joins within
        `timeout_s`; or if the cluster loses its workers: every worker is
        gone for `timeout_s`, or a chunk keeps losing the worker that runs it
        beyond the retries the scheduler allows
        (``distributed.scheduler.allowed-failures``, with ``errors="raise"``;
        ``"coerce"`` gives those points error rows). The message says how many
        points were done and which were not; the error's ``points_done`` and
        ``points_not_done`` hold their positions (0-based).
    Exception
        With ``errors="raise"``, the error of the first failing point.

    Warns
    -----
    ModelValidityWarning
        Once per range left, naming the model and the rule; the warning's
        ``rows`` hold the positions of the points outside.
    ConvergenceWarning
        Once, if trims or inflow settlings did not converge at some points.
    AelithWarning
        With ``errors="coerce"``, once, if some points failed.

    Notes
    -----
    The table is identical, row for row and bit for bit, with or without a
    client: every point runs the same code from the same start. Workers need
    aelith installed; run them as processes with one thread each (the
    models hold the interpreter lock while they settle), and give the free
    wake's worker pool of each its share of the cores, for example with
    ``AELITH_NUM_THREADS=1`` in the workers' environment (see
    :mod:`aelith.threads`).
    """
    from .models import FreeWake, _Model

    if not isinstance(model, _Model):
        raise TypeError(f"aelith.sweep: model must be an aelith model (QuasiStaticBEM, PittPeters, Oye or "
                        f"FreeWake), got {type(model).__name__}")
    if errors not in ("raise", "coerce"):
        raise ValueError(f"aelith.sweep: errors must be 'raise' or 'coerce', got {errors!r}")
    if not isinstance(progress, bool):
        raise TypeError(f"aelith.sweep: progress must be True or False, got {type(progress).__name__}")
    if chunk_size is not None:
        chunk_size = as_int("aelith.sweep: chunk_size", chunk_size, ge=1)
    timeout = as_float("aelith.sweep: timeout_s", timeout_s, gt=0.0)
    _check_trim_options(trim)
    tasks, index, passthrough = _tasks(points, trim)
    if isinstance(model, FreeWake) and any(t[2] is not None for t in tasks):
        raise TypeError("aelith.sweep: FreeWake has no trim; trim with QuasiStaticBEM, PittPeters or Oye")

    from tqdm.auto import tqdm

    results: list[_Result]
    with tqdm(total=len(tasks), disable=not progress, desc="aelith.sweep", unit="point") as bar:
        if client is None:
            results = []
            for task in tasks:
                results.extend(_run_chunk(model, [task], errors))
                bar.update(1)
        else:
            connection, opened = _connect(client, timeout)
            try:
                results = _run_dask(connection, model, tasks, errors, chunk_size, timeout, bar)
            finally:
                if opened:
                    connection.close()
    if len(results) != len(tasks):  # pragma: no cover - a lost chunk would be a fault of ours
        raise RuntimeError(f"aelith.sweep: {len(results)} results for {len(tasks)} points")
    results.sort(key=lambda r: r[0])
    return _table(results, index, passthrough, errors)


def _table(results: list[_Result], index: pd.Index | None, passthrough: list[list[tuple[str, float]]],
           errors: str) -> pd.DataFrame:
    rows: list[dict[str, Any]] = []
    breaches: dict[tuple[str, str], list[int]] = {}
    unsettled: list[str] = []
    not_trimmed: list[str] = []
    failed = 0
    template: dict[str, Any] | None = next(({k: v for k, v in r[1].items() if k != "_solved"} for r in results
                                            if r[1] is not None), None)
    if template is None and results:
        # Every point failed: the rows still carry the columns of a table (as NaN).
        template = {k: "" for k in _TEXT_COLUMNS}
        template.update({k: math.nan for k in _BASE_COLUMNS if k not in _TEXT_COLUMNS})
    for pos, row, notes, left, error in results:
        out: dict[str, Any] = dict(passthrough[pos])
        if row is None:
            failed += 1
            if template is not None:
                out.update({k: (math.nan if not isinstance(v, str) else "") for k, v in template.items()
                            if k not in out})
        else:
            # The columns given keep their values (an rpm of 3000 stays 3000, not 3000.0000000000005)
            # unless the trim solved them.
            solved = row.pop("_solved")
            out.update({k: v for k, v in row.items() if k in solved or k not in out})
        if errors == "coerce":
            out["error"] = "" if error is None else f"{type(error).__name__}: {error}"
        rows.append(out)
        for key in left:
            breaches.setdefault(key, []).append(pos)
        for note in notes:
            (not_trimmed if "not trimmed" in note else unsettled).append(note)
    table = pd.DataFrame.from_records(rows, index=index) if rows else pd.DataFrame(columns=list(_BASE_COLUMNS))
    if not_trimmed:
        warnings.warn(f"aelith.sweep: {len(not_trimmed)} of {len(results)} trims did not converge (column "
                      f"'converged'); the first: {not_trimmed[0]}", ConvergenceWarning,
                      stacklevel=caller_stacklevel())
    if unsettled:
        warnings.warn(f"aelith.sweep: the inflow did not settle at {len(unsettled)} of {len(results)} points; "
                      f"the first: {unsettled[0]}", ConvergenceWarning, stacklevel=caller_stacklevel())
    if failed:
        warnings.warn(f"aelith.sweep: {failed} of {len(results)} points failed; their rows hold NaN and the "
                      f"column 'error' says why", AelithWarning, stacklevel=caller_stacklevel())
    _validity.warn_sweep(breaches)
    return table
