"""Sweeps: tables from grids and point lists, trimmed rows, progress, errors, and the same table on Dask."""

import math
import pickle
import warnings

import numpy as np
import pandas as pd
import pytest

import aelith
from aelith import FreeWake, OperatingPoint, Oye, PittPeters, QuasiStaticBEM, sweep, sweep_points
from test_public_models import DJI, ROTOR, rotor

distributed = pytest.importorskip("distributed")

OMEGA = 100.0
PERFORMANCE_FIELDS = list(aelith.Performance.__dataclass_fields__)


@pytest.fixture(scope="module")
def cluster():
    """Two worker processes of one thread each, closed after the module's tests."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0",
                                  silence_logs=40) as local:
        yield local


@pytest.fixture
def client(cluster):
    with distributed.Client(cluster, set_as_default=False) as c:
        yield c


# ------------------------------------------------------------------------------- grids


def test_sweep_points_is_the_product_of_the_values_first_column_slowest():
    grid = sweep_points(rpm=[4000.0, 5000.0], collective_deg=[0.0, 2.0, 4.0], rho_kg_m3=1.1)
    assert list(grid.columns) == ["rpm", "collective_deg", "rho_kg_m3"]
    assert grid["rpm"].tolist() == [4000.0] * 3 + [5000.0] * 3
    assert grid["collective_deg"].tolist() == [0.0, 2.0, 4.0] * 2
    assert (grid["rho_kg_m3"] == 1.1).all()


@pytest.mark.parametrize(
    "kwargs, error, match",
    [
        ({}, ValueError, r"give at least one column"),
        (dict(rpm=[1.0], pitch_deg=[2.0]), ValueError, r"aelith.sweep_points: unknown column 'pitch_deg'"),
        (dict(rpm=np.ones((2, 2))), ValueError, r"rpm must be a number or a 1-D sequence, got shape \(2, 2\)"),
        (dict(rpm=[]), ValueError, r"rpm holds no value"),
        (dict(rpm=["a"]), TypeError, r"rpm must hold real numbers"),
    ],
)
def test_bad_grids_are_refused(kwargs, error, match):
    with pytest.raises(error, match=match):
        sweep_points(**kwargs)


# -------------------------------------------------------------------------- serial runs


def test_rows_are_the_performance_of_each_point_in_order():
    model = PittPeters(ROTOR)
    ops = [OperatingPoint.edgewise(v, 4.0, omega_rad_s=OMEGA, collective_deg=c) for v, c in
           ((20.0, 10.0), (0.0, 8.0), (10.0, 12.0))]
    table = sweep(model, ops, progress=False)
    assert list(table.index) == [0, 1, 2]
    assert list(table.columns) == ["rpm", "collective_deg", "tilt_lon_deg", "tilt_lat_deg", "axial_speed_m_s",
                                   "inplane_speed_m_s", *PERFORMANCE_FIELDS, "outside_range"]
    for (_, row), op in zip(table.iterrows(), ops):
        expected = model.performance(op).to_dict()
        assert {k: row[k] for k in PERFORMANCE_FIELDS} == expected
        assert row["collective_deg"] == op.collective_deg and row["rpm"] == pytest.approx(op.rpm)
        assert row["axial_speed_m_s"] == op.axial_speed_m_s and row["outside_range"] == ""


def test_a_grid_makes_a_thrust_map_keeping_the_index():
    grid = sweep_points(rpm=[3000.0, 4000.0, 5000.0], collective_deg=[0.0, 3.0])
    grid.index = [f"p{k}" for k in range(len(grid))]
    table = sweep(QuasiStaticBEM(DJI), grid, progress=False)
    assert list(table.index) == list(grid.index)
    thrust = table.set_index(["rpm", "collective_deg"])["thrust_N"].unstack()
    # Same blade and air: the thrust grows as the square of the speed at every collective.
    assert thrust.loc[5000.0].to_numpy() == pytest.approx(thrust.loc[3000.0].to_numpy() * (5 / 3) ** 2, rel=1e-9)
    assert (thrust[3.0] > thrust[0.0]).all()


def test_flight_columns_build_the_points_of_the_factories():
    grid = pd.DataFrame({"omega_rad_s": [OMEGA, OMEGA], "speed_m_s": [15.0, 0.0], "shaft_tilt_deg": [6.0, 0.0],
                         "climb_m_s": [0.0, 4.0], "collective_deg": [10.0, 10.0]})
    table = sweep(PittPeters(ROTOR), grid, progress=False)
    expected = [OperatingPoint.edgewise(15.0, 6.0, omega_rad_s=OMEGA, collective_deg=10.0),
                OperatingPoint.axial(4.0, omega_rad_s=OMEGA, collective_deg=10.0)]
    assert list(table.columns[:5]) == list(grid.columns)      # the columns given come first, as given
    for k, op in enumerate(expected):
        assert table["thrust_N"].iloc[k] == PittPeters(ROTOR).performance(op).thrust_N
        assert table["axial_speed_m_s"].iloc[k] == pytest.approx(op.axial_speed_m_s, abs=1e-12)


def test_thrust_column_makes_trimmed_rows_equal_to_the_trims():
    model = PittPeters(DJI)
    points = sweep_points(rpm=5400.0, speed_m_s=[0.0, 8.0], thrust_N=[2.4, 2.8])
    table = sweep(model, points, progress=False)
    assert table["converged"].all() and (table["iterations"] > 0).all()
    for k, (_, row) in enumerate(points.iterrows()):
        op = OperatingPoint.edgewise(row["speed_m_s"], 0.0, rpm=5400.0)
        sol = model.trim(op, thrust_N=row["thrust_N"])
        assert table["collective_deg"].iloc[k] == sol.collective_deg
        assert table["tilt_lat_deg"].iloc[k] == sol.tilt_lat_deg
        assert table["thrust_N"].iloc[k] == pytest.approx(row["thrust_N"], rel=1.001e-4)


def test_trim_settings_apply_to_every_point_and_rpm_trims_a_propeller():
    points = [OperatingPoint.hover(rpm=4000.0), OperatingPoint.axial(4.0, rpm=4000.0)]
    table = sweep(QuasiStaticBEM(DJI), points, progress=False,
                  trim={"thrust_N": 3.0, "control": "rpm", "hub_moments_Nm": None})
    assert table["thrust_N"].to_numpy() == pytest.approx([3.0, 3.0], rel=1.001e-4)
    assert table["rpm"].iloc[1] > table["rpm"].iloc[0] > 4000.0
    assert (table["collective_deg"] == 0.0).all()


def test_one_validity_warning_for_a_sweep_and_the_rows_marked():
    ops = [OperatingPoint.edgewise(mu * OMEGA, 0.0, omega_rad_s=OMEGA, collective_deg=10.0)
           for mu in (0.0, 0.05, 0.2, 0.3, 0.4)]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        table = sweep(QuasiStaticBEM(ROTOR), ops, progress=False)
    validity = [w for w in caught if issubclass(w.category, aelith.ModelValidityWarning)]
    assert len(validity) == 1 and validity[0].filename == __file__
    assert validity[0].message.rows == (2, 3, 4) and validity[0].message.rule == "quasi-static forward flight"
    assert table["outside_range"].tolist() == ["", "", "quasi-static forward flight"] + \
        ["quasi-static forward flight"] * 2


def test_progress_bar_only_when_asked(capsys):
    ops = [OperatingPoint.hover(omega_rad_s=OMEGA, collective_deg=c) for c in (8.0, 10.0)]
    sweep(QuasiStaticBEM(ROTOR), ops, progress=False)
    assert capsys.readouterr().err == ""
    sweep(QuasiStaticBEM(ROTOR), ops, progress=True)
    err = capsys.readouterr().err
    assert "aelith.sweep" in err and "2/2" in err


# --------------------------------------------------------------------------- bad input


@pytest.mark.parametrize(
    "points, kwargs, error, match",
    [
        (pd.DataFrame({"rpm": [1000.0], "pitch": [1.0]}), {}, ValueError, r"aelith.sweep: unknown column 'pitch'"),
        (pd.DataFrame({"collective_deg": [1.0]}), {}, ValueError, r"row 0 \(index 0\): give the rotor speed in "
                                                                   r"exactly one column, rpm or omega_rad_s"),
        (pd.DataFrame({"rpm": [1000.0], "omega_rad_s": [100.0]}), {}, ValueError, r"exactly one column"),
        (pd.DataFrame({"rpm": [1000.0, np.nan]}, index=["a", "b"]), {}, ValueError,
         r"aelith.sweep: row 1 \(index 'b'\): rpm must be finite"),
        (pd.DataFrame({"rpm": [1000.0], "speed_m_s": [-1.0]}), {}, ValueError, r"speed_m_s must be >= 0"),
        (pd.DataFrame({"rpm": [1000.0], "thrust_N": [np.nan]}), {}, ValueError, r"row 0 .*thrust_N must be finite"),
        (pd.DataFrame({"rpm": [1000.0]}), dict(trim={"thrust": 1.0}), ValueError, r"unknown trim setting 'thrust'"),
        (pd.DataFrame({"rpm": [1000.0]}), dict(trim={"control": "pitch"}), ValueError,
         r"aelith.sweep: point 0 .*control must be|aelith.sweep: row 0 .*control must be"),
        (pd.DataFrame({"rpm": [1000.0]}), dict(errors="ignore"), ValueError, r"errors must be 'raise' or 'coerce'"),
        (pd.DataFrame({"rpm": [1000.0]}), dict(chunk_size=0), ValueError, r"chunk_size must be >= 1"),
        ([OperatingPoint.hover(rpm=1000.0), "hover"], {}, TypeError, r"point 1 must be an OperatingPoint, got str"),
        ({"rpm": [1000.0]}, {}, TypeError, r"points must be an iterable of OperatingPoint or a pandas DataFrame"),
        ([OperatingPoint.hover(rpm=1000.0)], dict(client=42), TypeError, r"client must be a dask.distributed.Client"),
    ],
)
def test_bad_sweeps_are_refused_before_any_work(points, kwargs, error, match):
    with pytest.raises(error, match=match):
        sweep(QuasiStaticBEM(ROTOR), points, progress=False, **kwargs)


def test_the_free_wake_sweeps_without_trims():
    small = rotor(n_elements=6)
    model = FreeWake(small, steps_per_revolution=8, revolutions=2)
    table = sweep(model, [OperatingPoint.hover(omega_rad_s=OMEGA, collective_deg=10.0)], progress=False)
    assert table["model"].tolist() == ["FreeWake"]
    with pytest.raises(TypeError, match=r"FreeWake has no trim"):
        sweep(model, [OperatingPoint.hover(omega_rad_s=OMEGA)], progress=False, trim={"thrust_N": 1.0})


def test_a_failing_point_stops_the_sweep_or_is_marked():
    points = sweep_points(rpm=5400.0, thrust_N=[2.6, 30.0, 2.0])
    with pytest.raises(aelith.UnreachableTrimError) as info:
        sweep(QuasiStaticBEM(DJI), points, progress=False)
    assert any("aelith.sweep: at point 1:" in note for note in info.value.__notes__)
    with pytest.warns(aelith.AelithWarning, match=r"1 of 3 points failed; their rows hold NaN"):
        table = sweep(QuasiStaticBEM(DJI), points, progress=False, errors="coerce")
    assert table["error"].tolist()[0] == table["error"].tolist()[2] == ""
    assert table["error"].iloc[1].startswith("UnreachableTrimError: aelith.sweep: thrust_N = 30 N")
    assert math.isnan(table["thrust_N"].iloc[1]) and table["thrust_N"].iloc[2] == pytest.approx(2.0, rel=2e-4)


# --------------------------------------------------------------------------------- Dask


def test_models_and_rotors_pickle_by_their_description():
    for model in (PittPeters(DJI, n_psi=24), Oye(ROTOR)):
        copy = pickle.loads(pickle.dumps(model))
        assert copy.rotor == model.rotor and copy.n_psi == model.n_psi and copy.core is not model.core


def test_the_sweep_on_two_worker_processes_equals_the_serial_sweep(client):
    points = sweep_points(rpm=5400.0, speed_m_s=[0.0, 5.0, 10.0, 15.0], thrust_N=[2.2, 2.8])
    model = PittPeters(DJI)
    serial = sweep(model, points, progress=False)
    parallel = sweep(model, points, progress=False, client=client, chunk_size=3)
    pd.testing.assert_frame_equal(parallel, serial, check_exact=True)
    # The work was shared by the two processes, each rebuilding the model from its rotor.
    pids = client.run(lambda: __import__("os").getpid())
    assert len(set(pids.values())) == 2


def test_a_scheduler_address_connects_for_the_call(cluster):
    ops = [OperatingPoint.hover(omega_rad_s=OMEGA, collective_deg=c) for c in (6.0, 9.0, 12.0)]
    model = QuasiStaticBEM(ROTOR)
    table = sweep(model, ops, progress=False, client=cluster.scheduler_address)
    pd.testing.assert_frame_equal(table, sweep(model, ops, progress=False), check_exact=True)


def test_errors_on_workers_reach_the_caller(client):
    points = sweep_points(rpm=5400.0, thrust_N=[2.6, 30.0])
    with pytest.raises(aelith.UnreachableTrimError, match=r"thrust_N = 30 N is out of reach|thrust_N = 30 N .*"):
        sweep(QuasiStaticBEM(DJI), points, progress=False, client=client, chunk_size=1)
    with pytest.warns(aelith.AelithWarning, match=r"1 of 2 points failed"):
        table = sweep(QuasiStaticBEM(DJI), points, progress=False, client=client, errors="coerce")
    assert table["error"].iloc[0] == "" and table["error"].iloc[1].startswith("UnreachableTrimError")


def test_an_unreachable_scheduler_is_a_clear_error():
    with pytest.raises(ConnectionError, match=r"aelith.sweep: cannot reach the Dask scheduler at "
                                              r"'tcp://127.0.0.1:9' within 1 s"):
        sweep(QuasiStaticBEM(ROTOR), [OperatingPoint.hover(omega_rad_s=OMEGA)], progress=False,
              client="tcp://127.0.0.1:9", timeout_s=1.0)


def test_a_closed_client_is_a_clear_error(cluster):
    c = distributed.Client(cluster, set_as_default=False)
    c.close()
    with pytest.raises(ConnectionError, match=r"the Dask client is not connected \(status 'closed'\)"):
        sweep(QuasiStaticBEM(ROTOR), [OperatingPoint.hover(omega_rad_s=OMEGA)], progress=False, client=c)


def test_a_cluster_without_workers_is_a_clear_error():
    with distributed.LocalCluster(n_workers=0, processes=False, dashboard_address=":0", silence_logs=40) as empty, \
            distributed.Client(empty, set_as_default=False) as c:
        with pytest.raises(ConnectionError, match=r"aelith.sweep: no worker joined the Dask cluster within 1 s"):
            sweep(QuasiStaticBEM(ROTOR), [OperatingPoint.hover(omega_rad_s=OMEGA)], progress=False, client=c,
                  timeout_s=1.0)


def test_a_port_that_accepts_and_never_answers_is_refused_within_the_timeout():
    import socket
    import threading
    import time

    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(4)
        accepted = []

        def accept():
            try:
                while True:
                    accepted.append(server.accept()[0])
            except OSError:
                return

        threading.Thread(target=accept, daemon=True).start()
        address = f"tcp://127.0.0.1:{server.getsockname()[1]}"
        start = time.monotonic()
        with pytest.raises(ConnectionError, match=r"cannot reach the Dask scheduler at .* within 1 s"):
            sweep(QuasiStaticBEM(ROTOR), [OperatingPoint.hover(omega_rad_s=OMEGA)], progress=False,
                  client=address, timeout_s=1.0)
        assert time.monotonic() - start < 4.0
        assert accepted  # the connection was made: it is the greeting that never came
        for conn in accepted:
            conn.close()


class _ProgressThat:
    """A stand-in for tqdm that runs `action` at the first point done."""

    action = None

    def __init__(self, *args, **kwargs):
        pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False

    def update(self, n):
        if _ProgressThat.action is not None:
            action, _ProgressThat.action = _ProgressThat.action, None
            action()


def _slow_points(n):
    return [OperatingPoint.hover(omega_rad_s=OMEGA, collective_deg=4.0 + 0.1 * k) for k in range(n)]


def test_losing_every_worker_says_which_points_were_done(monkeypatch):
    import tqdm.auto

    model = FreeWake(rotor(n_elements=4), steps_per_revolution=12, wake_revolutions=2, revolutions=8)
    points = _slow_points(40)
    monkeypatch.setattr(tqdm.auto, "tqdm", _ProgressThat)
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True, dashboard_address=":0",
                                  silence_logs=50) as local, distributed.Client(local, set_as_default=False) as c:
        _ProgressThat.action = lambda: local.scale(0)
        with pytest.raises(ConnectionError, match=r"^aelith.sweep: the Dask cluster lost its workers \(no worker for "
                                                  r"2 s\): \d+ of 40 points were done; not done: points \d+") as info:
            sweep(model, points, client=c, chunk_size=1, progress=True, timeout_s=2.0)
    done, missing = info.value.points_done, info.value.points_not_done
    assert done and missing and sorted(done + missing) == list(range(40))


class KillingWake(FreeWake):
    """A free wake whose worker dies at a rotor speed of 77 rad/s (as a crash would end it)."""

    def _performance(self, op):
        if op.omega_rad_s == 77.0:
            import os

            os._exit(3)
        return super()._performance(op)


def test_a_point_that_keeps_killing_its_worker_is_named_after_the_retries():
    import dask

    model = KillingWake(rotor(n_elements=4), steps_per_revolution=12, wake_revolutions=2, revolutions=3)
    points = [OperatingPoint.hover(omega_rad_s=w, collective_deg=8.0) for w in (100.0, 77.0, 110.0)]
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}), \
            distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True, dashboard_address=":0",
                                     silence_logs=50) as local, \
            distributed.Client(local, set_as_default=False) as c:
        with pytest.raises(ConnectionError, match=r"lost its workers \(.*KilledWorker|lost its workers \(.*died"
                                                  r"|lost its workers \(.*retries") as info:
            sweep(model, points, client=c, chunk_size=1, progress=False, timeout_s=20.0)
        assert 1 in info.value.points_not_done
        assert sorted(info.value.points_done + info.value.points_not_done) == [0, 1, 2]
        # The scheduler blames every chunk the dying worker held, so more than the culprit may fail.
        with pytest.warns(aelith.AelithWarning, match=r"[123] of 3 points failed"):
            table = sweep(model, points, client=c, chunk_size=1, progress=False, timeout_s=20.0, errors="coerce")
    assert table["error"].iloc[1].startswith("KilledWorker")
    kept = table["error"] == ""
    assert table["error"][~kept].str.startswith("KilledWorker").all()
    assert np.isfinite(table["thrust_N"][kept]).all() and table["thrust_N"][~kept].isna().all()
