"""A seeded fuzz campaign of aelith's public layer, run in a crash-detecting child process.

Hypothesis draws *calls*: plain descriptions (dicts of numbers, strings and
markers for odd objects) of a rotor, a model with its settings, an operating
point and one public entry to call with its own arguments. Most values lie in
the ranges a user would use; some are hostile (NaN, infinities, huge and tiny
numbers, wrong types, states of another model or rotor). A :class:`Runner`
sends each call to a child process, which builds the objects, makes the call
and judges what came back:

- ``ok``: a result, which passed the checks of silent nonsense below;
- ``refused``: one of the documented errors (``TypeError``, ``ValueError``
  and its subclasses, :class:`~aelith.NonFiniteLoadsError`);
- ``unexpected``: any other exception (``OverflowError``,
  ``ZeroDivisionError``, ``IndexError``, ``aelith.InternalFailure`` ...);
- ``nonsense``: a result without a warning that says it is out of range,
  which holds NaN or infinite loads, a figure of merit above 1 or a
  negative torque in hover, a trim flagged converged off its targets, or a
  ``converged=False`` without a ``ConvergenceWarning``;
- ``crash``: the child died (a signal, an abort); the runner starts a new one;
- ``hang``: no answer within the time limit; the runner kills the child and
  starts a new one.

``tests/python/test_fuzz.py`` runs a small campaign in the test command;
``bench/fuzz_campaign.py`` runs a large one and writes the figures.
"""

from __future__ import annotations

import dataclasses
import math
import multiprocessing
import time
import traceback
import warnings
from collections import Counter
from typing import Any

from hypothesis import strategies as st

# ----------------------------------------------------------------------------- values

#: Markers for values that cannot travel as plain data, built in the child.
_OBJECT_MARKERS = ("object", "np0d", "np_nan_array", "np_int64", "np_float32", "list1", "complex", "bytes")

#: Hostile stand-ins for a number.
HOSTILE_NUMBERS = [math.nan, math.inf, -math.inf, 0.0, -1.0, -1e300, 1e300, 1e-300, 5e-324, 2**31, 2**64, 2**70,
                   True, "1", None] + [{"__marker__": m} for m in _OBJECT_MARKERS]


class _Hostility:
    """Which drawn field of a call gets a hostile value (1-based; beyond the fields: none)."""

    def __init__(self, target: int) -> None:
        self.target = target
        self.count = 0


def _pick(draw: st.DrawFn, h: _Hostility, valid: st.SearchStrategy[Any], hostile: list[Any] | None = None) -> Any:
    """A value of `valid`, or a hostile one when this is the call's hostile field."""
    h.count += 1
    if h.count == h.target:
        return draw(st.sampled_from(HOSTILE_NUMBERS if hostile is None else hostile))
    return draw(valid)


def _log_uniform(low: float, high: float) -> st.SearchStrategy[float]:
    return st.floats(math.log10(low), math.log10(high)).map(lambda e: 10.0 ** e)


def _mix(typical: st.SearchStrategy[Any], extreme: st.SearchStrategy[Any], odds: int = 6) -> st.SearchStrategy[Any]:
    """Usually a typical value; one time in `odds` one from the edges of the documented range."""
    return st.integers(0, odds - 1).flatmap(lambda k: extreme if k == 0 else typical)


def _unmark(value: Any) -> Any:
    """The object a marker stands for (in the child)."""
    import numpy as np

    if isinstance(value, dict) and set(value) == {"__marker__"}:
        return {
            "object": object(), "np0d": np.array(2.0), "np_nan_array": np.full(3, np.nan),
            "np_int64": np.int64(3), "np_float32": np.float32(0.5), "list1": [1.0], "complex": 1j, "bytes": b"1",
        }[value["__marker__"]]
    if isinstance(value, dict):
        return {k: _unmark(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_unmark(v) for v in value]
    return value


# ----------------------------------------------------------------------------- strategies


@st.composite
def rotors(draw: st.DrawFn, h: _Hostility, *, free_wake: bool = False) -> dict[str, Any]:
    """Keyword arguments of ``Rotor`` (a polar described by name and parameters)."""
    radius = _pick(draw, h, _mix(_log_uniform(0.05, 5.0), _log_uniform(1e-3, 1e3)),
                         hostile=HOSTILE_NUMBERS + [1e100, 1e-5, 1e4])
    R = radius if isinstance(radius, float) and math.isfinite(radius) and 0.0 < radius < 1e5 else 1.0
    hub = draw(st.floats(0.0, 0.3)) * R
    n_max = 8 if free_wake else 40
    if draw(st.booleans()):
        polar = {"kind": "linear", "cl0": _pick(draw, h, st.floats(-0.2, 0.5)),
                 "cl_alpha_per_rad": _pick(draw, h, st.floats(4.0, 6.5)), "cd0": _pick(draw, h, st.floats(0.005, 0.05)),
                 "alpha_stall_deg": _pick(draw, h, st.floats(6.0, 20.0))}
    else:
        polar = {"kind": "table", "aspect_ratio": draw(st.floats(4.0, 12.0))}
    return {
        "n_blades": _pick(draw, h, st.integers(1, 4) if free_wake else _mix(st.integers(1, 8), st.integers(9, 100)),
                                hostile=HOSTILE_NUMBERS + [0, 101, 2**31, 2**40]),
        "radius_m": radius,
        "hub_radius_m": _pick(draw, h, st.just(hub), hostile=[-0.1, math.nan, R, 2 * R, None]),
        "r_over_R": [hub / R, 1.0],
        "chord_m": _pick(draw, h, _mix(st.floats(0.02, 0.2), st.floats(0.001, 1.0)).map(lambda c: c * R),
                               hostile=HOSTILE_NUMBERS + [2 * R, 1e300, [0.1, 0.1, 0.1]]),
        "twist_deg": [draw(st.floats(-5.0, 20.0)), _pick(draw, h, st.floats(-20.0, 5.0))],
        "polar": polar,
        "n_elements": _pick(draw, h, st.integers(1, n_max), hostile=HOSTILE_NUMBERS + [0, 256, 10**9]),
        "tip_loss": _pick(draw, h, st.booleans(), hostile=[0, 1, "no", None]),
    }


@st.composite
def operating_points(draw: st.DrawFn, h: _Hostility, radius_m: float = 1.0) -> dict[str, Any]:
    """A factory of ``OperatingPoint`` and its keyword arguments."""
    tip = draw(_mix(_log_uniform(5.0, 300.0), _log_uniform(1e-3, 1e5)))
    kind = draw(st.sampled_from(["hover", "axial", "edgewise", "plain"]))
    speed_key = draw(st.sampled_from(["rpm", "omega_rad_s"]))
    omega = min(tip / radius_m, 1e5)
    speed_value = omega * 60.0 / (2.0 * math.pi) if speed_key == "rpm" else omega
    kw: dict[str, Any] = {
        speed_key: _pick(draw, h, st.just(speed_value), hostile=HOSTILE_NUMBERS + [1e-170, 1.7e308, 1e6, 1e-9]),
        "collective_deg": _pick(draw, h, _mix(st.floats(-10.0, 25.0), st.floats(-90.0, 90.0)),
                                      hostile=HOSTILE_NUMBERS + [91.0, -91.0]),
        "rho_kg_m3": _pick(draw, h, _mix(st.floats(0.5, 1.3), _log_uniform(1e-4, 1e4)),
                                 hostile=HOSTILE_NUMBERS + [1e300, 1e-300, 2e4]),
    }
    if draw(st.integers(0, 3)) == 0:
        kw["tilt_lon_deg"] = _pick(draw, h, st.floats(-10.0, 10.0))
        kw["tilt_lat_deg"] = _pick(draw, h, st.floats(-10.0, 10.0))
    if kind == "axial":
        kw["climb_m_s"] = _pick(draw, h, _mix(st.floats(-30.0, 30.0), st.floats(-1000.0, 1000.0)),
                                      hostile=HOSTILE_NUMBERS + [1e300, -1e300])
    elif kind == "edgewise":
        kw["speed_m_s"] = _pick(draw, h, _mix(st.floats(0.0, 100.0), st.floats(0.0, 1000.0)),
                                      hostile=HOSTILE_NUMBERS + [1e300, 2000.0])
        kw["shaft_tilt_deg"] = _pick(draw, h, st.floats(-90.0, 90.0))
    elif kind == "plain":
        kw["wind_world_m_s"] = _pick(draw, h, st.lists(st.floats(-30.0, 30.0), min_size=3, max_size=3),
                                           hostile=[[1e300, 0.0, 0.0], [math.nan, 0.0, 0.0], [1.0, 2.0], "abc",
                                                    None])
        if speed_key == "rpm":
            kw["omega_rad_s"] = kw.pop("rpm")
    return {"kind": kind, "kw": kw}


_MODELS = ["QuasiStaticBEM", "PittPeters", "Oye", "FreeWake"]


@st.composite
def models(draw: st.DrawFn, h: _Hostility, kind: str) -> dict[str, Any]:
    """Keyword settings of a model of `kind`."""
    if kind != "FreeWake":
        return {"n_psi": _pick(draw, h, st.integers(3, 72), hostile=HOSTILE_NUMBERS + [1, 2, 3601, 10**9, 2.5])}
    out: dict[str, Any] = {
        "steps_per_revolution": _pick(draw, h, st.integers(4, 24), hostile=[3, 721, 0, 2.5, None, math.nan]),
        "wake_revolutions": _pick(draw, h, st.floats(0.2, 3.0), hostile=HOSTILE_NUMBERS + [1e-9, 1e9]),
        "revolutions": _pick(draw, h, st.integers(2, 3), hostile=[1, 0, 1001, 2.0, None]),
    }
    if draw(st.integers(0, 3)) == 0:
        out["core_over_R"] = _pick(draw, h, st.floats(0.05, 1.0), hostile=HOSTILE_NUMBERS + [1e-30, 1e6])
    if draw(st.integers(0, 3)) == 0:
        out["far_field"] = draw(st.sampled_from(["quadrupole", "tree", "monopole", "direct", 3]))
    if draw(st.integers(0, 5)) == 0:
        out["core_spread_nu"] = _pick(draw, h, st.floats(0.0, 0.1), hostile=[1e300, -1.0, math.inf])
    if draw(st.integers(0, 5)) == 0:
        out["relax"] = _pick(draw, h, st.floats(0.05, 1.0), hostile=[0.0, 1.5, math.nan])
    return out


#: The entries of each model kind, with their own arguments.
_ENTRIES = {
    "QuasiStaticBEM": ["performance", "settle", "trim", "distribution", "advance", "max_stable_dt", "sweep"],
    "PittPeters": ["performance", "settle", "trim", "distribution", "advance", "max_stable_dt", "sweep"],
    "Oye": ["performance", "settle", "trim", "distribution", "advance", "max_stable_dt", "sweep"],
    "FreeWake": ["performance", "run", "step", "free_wake_step", "advance", "max_stable_dt", "sweep"],
}

#: States to hand an entry: its own model's, another model's, another rotor's, or no state at all.
_STATES = ["own", "own", "own", "initial", "other_model", "other_rotor", "none_object"]


@st.composite
def calls(draw: st.DrawFn) -> dict[str, Any]:
    """A call of the public layer: a rotor, a model, an operating point, an entry and its arguments."""
    model = draw(st.sampled_from(_MODELS))
    # About half the calls carry one hostile value, in the field `target` (in the order drawn).
    h = _Hostility(draw(st.integers(1, 60)))
    rotor = draw(rotors(h, free_wake=model == "FreeWake"))
    radius = rotor["radius_m"] if isinstance(rotor["radius_m"], float) and 0.0 < rotor["radius_m"] < 1e5 else 1.0
    entry = draw(st.sampled_from(_ENTRIES[model]))
    args: dict[str, Any] = {}
    if entry in ("settle",) and model in ("PittPeters", "Oye"):
        args["max_iterations"] = _pick(draw, h, st.integers(1, 20000), hostile=[0, -1, 10**12, 2.5, None])
        args["rtol"] = _pick(draw, h, st.floats(1e-9, 1e-3), hostile=[0.0, -1.0, math.nan, 1e300])
    if entry == "trim":
        args["thrust_N"] = _pick(draw, h, st.floats(-50.0, 500.0).map(lambda t: t * radius ** 2),
                                       hostile=HOSTILE_NUMBERS + [1e12])
        args["control"] = _pick(draw, h, st.just("collective"), hostile=["rpm", "rpm", "pitch", None])
        args["max_iterations"] = _pick(draw, h, st.integers(1, 50), hostile=[0, 10**6, 10**12, None])
    if entry in ("advance", "step", "free_wake_step"):
        args["dt"] = _pick(draw, h, _log_uniform(1e-5, 0.05), hostile=HOSTILE_NUMBERS + [1e6, 1e-12, 10.0])
        args["steps"] = draw(st.integers(1, 3))
    if entry in ("advance", "step", "free_wake_step", "distribution", "max_stable_dt", "run", "settle"):
        args["state"] = draw(st.sampled_from(_STATES if entry != "run" else _STATES + ["absent"] * 3))
    if entry == "run":
        args["revolutions"] = _pick(draw, h, st.integers(1, 3), hostile=[0, 10**9, 2.5, None])
    if entry == "sweep":
        args["n_points"] = draw(st.integers(1, 3))
        args["errors"] = draw(st.sampled_from(["raise", "coerce"]))
    return {"model": model, "settings": draw(models(h, model)), "rotor": rotor,
            "op": draw(operating_points(h, radius)), "entry": entry, "args": args}


# ----------------------------------------------------------------------------- the child


def _build_rotor(desc: dict[str, Any]) -> Any:
    import numpy as np

    import aelith

    kw = _unmark(dict(desc))
    p = kw.pop("polar")
    if p["kind"] == "linear":
        polar = aelith.Polar.linear(cl0=p["cl0"], cl_alpha_per_rad=p["cl_alpha_per_rad"], cd0=p["cd0"],
                                    alpha_stall_deg=p["alpha_stall_deg"])
    else:
        polar = _table_polar(p["aspect_ratio"])
    kw["polar"] = polar
    kw["r_over_R"] = np.asarray(kw["r_over_R"], dtype=float)
    return aelith.Rotor(**kw)


_TABLES: dict[float, Any] = {}


def _table_polar(aspect_ratio: float) -> Any:
    import pathlib

    import aelith

    if aspect_ratio not in _TABLES:
        path = pathlib.Path(__file__).resolve().parent / "data" / "dji9443-sec5-Re44913-smooth00.csv"
        _TABLES[aspect_ratio] = aelith.Polar.from_file(path).extrapolate(aspect_ratio=aspect_ratio)
    return _TABLES[aspect_ratio]


def _build_op(desc: dict[str, Any]) -> Any:
    from aelith import OperatingPoint

    kw = _unmark(dict(desc["kw"]))
    kind = desc["kind"]
    if kind == "hover":
        return OperatingPoint.hover(**kw)
    if kind == "axial":
        climb = kw.pop("climb_m_s")
        return OperatingPoint.axial(climb, **kw)
    if kind == "edgewise":
        speed, tilt = kw.pop("speed_m_s"), kw.pop("shaft_tilt_deg")
        return OperatingPoint.edgewise(speed, tilt, **kw)
    omega = kw.pop("omega_rad_s")
    return OperatingPoint(omega, **kw)


def _other_rotor(rotor: Any) -> Any:
    """A rotor of another blade and element count."""
    return type(rotor)(n_blades=rotor.n_blades % 4 + 1, radius_m=rotor.radius_m, hub_radius_m=rotor.hub_radius_m,
                       chord_m=float(rotor.chord_m[0]), twist_deg=0.0, polar=rotor.polar,
                       n_elements=rotor.n_elements % 7 + 2)


def _state_for(choice: str, model: Any, op: Any) -> Any:
    """The state handed to an entry."""
    import aelith

    if choice == "none_object":
        return object()
    if choice == "initial":
        return model.initial_rotor_state()
    if choice == "other_model":
        other = aelith.PittPeters if not isinstance(model, aelith.PittPeters) else aelith.Oye
        return other(model.rotor).initial_rotor_state()
    if choice == "other_rotor":
        other = type(model)(_other_rotor(model.rotor))
        state = other.initial_rotor_state()
        if isinstance(model, aelith.FreeWake):  # a state with the other rotor's circulations
            _, state = other.step(op.inputs(), state, 1e-3)
        return state
    # "own": a state the model made at this point
    if isinstance(model, aelith.FreeWake):
        _, state = model.step(op.inputs(), model.initial_rotor_state(), model.max_stable_dt(op))
        return state
    return model.settle(op)


def _finite(*values: float) -> bool:
    return all(math.isfinite(float(v)) for v in values)


def _check_performance(perf: Any, op: Any, warned: set[str]) -> str | None:
    """What is wrong with a Performance given without a warning of range, or None."""
    loads = (perf.thrust_N, perf.torque_Nm, perf.power_W, perf.H_N, perf.Y_N, perf.Mx_Nm, perf.My_Nm, perf.CT,
             perf.CQ, perf.CP, perf.CT_prop, perf.CP_prop, perf.J, perf.mu)
    if not _finite(*loads):
        return "non-finite loads or coefficients"
    if "ModelValidityWarning" in warned:
        return None
    # In hover and climb no rotor carries a thrust on less power than momentum theory's ideal.
    near_axial = perf.mu <= 0.05 and op.axial_speed_m_s >= 0.0
    if near_axial and perf.thrust_N > 0.0 and perf.power_W <= 0.0:
        return f"negative torque ({perf.torque_Nm:.4g} N m) with positive thrust in hover or climb"
    if near_axial and op.axial_speed_m_s == 0.0 and math.isfinite(perf.figure_of_merit) \
            and perf.figure_of_merit > 1.0:
        return f"figure of merit {perf.figure_of_merit:.4g} > 1"
    return None


def _judge_result(entry: str, result: Any, op: Any, warned: set[str]) -> str | None:
    """Silent nonsense in a result, or None."""
    import aelith

    if entry == "performance":
        return _check_performance(result, op, warned)
    if entry == "run":
        hist = result.history
        if not hist[["thrust_N", "torque_Nm", "Mx_Nm", "My_Nm"]].notna().all().all():
            return "NaN in the run history"
        return None if result.performance is None else _check_performance(result.performance, op, warned)
    if entry == "trim":
        perf = result.performance
        bad = _check_performance(perf, result.op, warned)
        if bad:
            return bad
        if not result.converged and "ConvergenceWarning" not in warned:
            return "trim not converged without a ConvergenceWarning"
        if result.converged and not abs(perf.thrust_N - result_target(result)) <= result.thrust_tolerance_N:
            return "trim converged off its thrust target"
        return None
    if entry in ("advance", "step", "free_wake_step"):
        loads = result[0]
        if not _finite(*loads.F_world, loads.Q_spin, *loads.m_hub_world):
            return "non-finite loads returned"
        return None
    if entry == "settle":
        arr = result.to_array()
        return None if _finite(*arr) else "non-finite settled state"
    if entry == "distribution":
        return None if _finite(result.attrs["thrust_N"], result.attrs["torque_Nm"]) else "non-finite distribution"
    if entry == "max_stable_dt":
        return None if (result > 0.0 and not math.isnan(result)) else f"max_stable_dt {result!r}"
    if entry == "sweep":
        ok = result[result.get("error", "") == ""] if "error" in result else result
        cols = ["thrust_N", "torque_Nm", "power_W", "CT", "CP"]
        if not ok[cols].apply(lambda c: c.map(math.isfinite)).all().all():
            return "non-finite sweep rows"
        return None
    if isinstance(result, aelith.Performance):
        return _check_performance(result, op, warned)
    return None


_TRIM_TARGET: list[float] = []


def result_target(result: Any) -> float:
    """The thrust target of the trim being judged (kept by ``_call``)."""
    return _TRIM_TARGET[-1]


#: The documented errors of the public layer.
_EXPECTED = (TypeError, ValueError, FloatingPointError)


def execute(call: dict[str, Any]) -> dict[str, Any]:
    """Make one call in this process; the outcome as plain data."""
    import numpy as np

    import aelith

    np.seterr(all="ignore")
    warned: set[str] = set()
    stage = "build"
    t0 = time.perf_counter()
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            rotor = _build_rotor(call["rotor"])
            op = _build_op(call["op"])
            cls = getattr(aelith, call["model"])
            model = cls(rotor, **_unmark(call["settings"]))
            args = _unmark(call["args"])
            stage = "state"
            state = None
            if "state" in args and args["state"] != "absent":
                state = _state_for(args["state"], model, op)
            stage = call["entry"]
            result = _call(call["entry"], model, op, state, args)
        warned = {w.category.__name__ for w in caught}
    except _EXPECTED as exc:
        return {"kind": "refused", "stage": stage, "type": type(exc).__name__, "message": str(exc)[:300],
                "seconds": time.perf_counter() - t0}
    except BaseException as exc:  # noqa: BLE001 - everything else is a finding
        if isinstance(exc, (KeyboardInterrupt, SystemExit)):
            raise
        return {"kind": "unexpected", "stage": stage, "type": type(exc).__name__, "message": str(exc)[:300],
                "traceback": traceback.format_exc()[-2000:], "seconds": time.perf_counter() - t0}
    problem = _judge_result(call["entry"], result, op, warned)
    out = {"kind": "ok" if problem is None else "nonsense", "stage": stage, "type": "", "message": problem or "",
           "warnings": sorted(warned), "seconds": time.perf_counter() - t0}
    return out


def _call(entry: str, model: Any, op: Any, state: Any, args: dict[str, Any]) -> Any:
    import aelith

    if entry == "performance":
        return model.performance(op)
    if entry == "settle":
        extra = {k: args[k] for k in ("max_iterations", "rtol") if k in args}
        return model.settle(op, state, **extra)
    if entry == "trim":
        solution = model.trim(op, thrust_N=args["thrust_N"], control=args["control"],
                              max_iterations=args["max_iterations"])
        _TRIM_TARGET.append(float(args["thrust_N"]))
        return solution
    if entry == "distribution":
        return model.distribution(op, state)
    if entry == "max_stable_dt":
        return model.max_stable_dt(op, state)
    if entry == "advance":
        out = None
        for _ in range(args["steps"]):
            out = model.advance(op, state, args["dt"])
            state = out[1]
        return out
    if entry == "step":
        out = None
        for _ in range(args["steps"]):
            out = model.step(op.inputs(), state, args["dt"])
            state = out[1]
        return out
    if entry == "free_wake_step":
        from aelith.distribution import free_wake_step

        return free_wake_step(model, op, state, args["dt"])
    if entry == "run":
        return model.run(op, revolutions=args["revolutions"], state=state)
    if entry == "sweep":
        return aelith.sweep(model, [op] * args["n_points"], progress=False, errors=args["errors"])
    raise AssertionError(entry)


def _serve(conn: Any) -> None:
    """The child's loop: calls in, outcomes out, until the pipe closes."""
    import faulthandler
    import os
    import sys

    faulthandler.enable(file=sys.stderr)
    os.environ.setdefault("AELITH_FUZZ_CHILD", "1")
    import aelith

    aelith.threads.set_num_threads(1)
    while True:
        try:
            call = conn.recv()
        except EOFError:
            return
        conn.send(execute(call))


# ----------------------------------------------------------------------------- the runner


@dataclasses.dataclass
class Tally:
    """Counts of a campaign and the first few examples of each finding."""

    calls: int = 0
    kinds: Counter[str] = dataclasses.field(default_factory=Counter)
    refusals: Counter[str] = dataclasses.field(default_factory=Counter)
    entries: Counter[str] = dataclasses.field(default_factory=Counter)
    findings: dict[str, list[tuple[dict[str, Any], dict[str, Any]]]] = dataclasses.field(default_factory=dict)
    seconds: float = 0.0
    slowest: float = 0.0

    def add(self, call: dict[str, Any], outcome: dict[str, Any], keep: int = 5) -> None:
        self.calls += 1
        kind = outcome["kind"]
        self.kinds[kind] += 1
        self.entries[f"{call['model']}.{call['entry']}"] += 1
        self.seconds += outcome.get("seconds", 0.0)
        self.slowest = max(self.slowest, outcome.get("seconds", 0.0))
        if kind == "refused":
            self.refusals[outcome["type"]] += 1
        if kind in ("unexpected", "nonsense", "crash", "hang"):
            key = f"{kind}: {outcome.get('type', '')} {outcome.get('message', '')[:80]}"
            examples = self.findings.setdefault(key, [])
            if len(examples) < keep:
                examples.append((call, outcome))

    @property
    def bad(self) -> int:
        return sum(self.kinds[k] for k in ("unexpected", "nonsense", "crash", "hang"))


class Runner:
    """Runs calls in a child process, one at a time, noticing crashes and hangs.

    Parameters
    ----------
    timeout_s : float
        Longest a call may take before it counts as a hang (the child is
        then killed and replaced).
    """

    def __init__(self, timeout_s: float = 30.0) -> None:
        self.timeout_s = timeout_s
        self._ctx = multiprocessing.get_context("spawn")
        self._proc: Any = None
        self._conn: Any = None

    def _start(self) -> None:
        parent, child = self._ctx.Pipe()
        self._proc = self._ctx.Process(target=_serve, args=(child,), daemon=True)
        self._proc.start()
        child.close()
        self._conn = parent

    def _stop(self) -> None:
        if self._proc is not None:
            if self._proc.is_alive():
                self._proc.kill()
            self._proc.join(10)
            self._conn.close()
        self._proc = self._conn = None

    def close(self) -> None:
        """Stop the child."""
        self._stop()

    def __enter__(self) -> Runner:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def run(self, call: dict[str, Any]) -> dict[str, Any]:
        """The outcome of one call (see the module's description of the kinds)."""
        if self._proc is None or not self._proc.is_alive():
            self._stop()
            self._start()
        t0 = time.perf_counter()
        try:
            self._conn.send(call)
            if self._conn.poll(self.timeout_s):
                return dict(self._conn.recv())
        except (EOFError, OSError, BrokenPipeError):
            pass
        seconds = time.perf_counter() - t0
        alive = self._proc.is_alive()
        code = self._proc.exitcode
        self._stop()
        if alive:
            return {"kind": "hang", "type": "", "message": f"no answer within {self.timeout_s:g} s",
                    "seconds": seconds}
        return {"kind": "crash", "type": "", "message": f"child exited with code {code}", "seconds": seconds}


def describe(call: dict[str, Any]) -> str:
    """A call as one readable line."""
    return (f"{call['model']}({call['settings']}).{call['entry']}({call['args']}) rotor={call['rotor']} "
            f"op={call['op']}")
