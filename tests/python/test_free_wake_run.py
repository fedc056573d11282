"""Free-wake runs: defaults in the rotor's scales, the recorded history, restart, ParaView series, bad input.

Small rotors, few elements and coarse steps: each test marches a few hundred
particles at most.
"""

import math
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import aelith
from aelith import FreeWake, OperatingPoint, Polar, QuasiStaticBEM, Rotor

LINEAR = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)
HOVER = OperatingPoint.hover(omega_rad_s=100.0, collective_deg=8.0)


def rotor(radius_m=1.0, n_elements=4, n_blades=2):
    return Rotor(n_blades=n_blades, radius_m=radius_m, hub_radius_m=0.15 * radius_m,
                 r_m=[0.15 * radius_m, radius_m], chord_m=0.08 * math.pi * radius_m / n_blades,
                 twist_deg=[0.0, -8.0], polar=LINEAR, n_elements=n_elements)


SMALL = rotor()


def small_wake(**change):
    settings = {"step_deg": 30.0, "wake_revolutions": 2, "revolutions": 3}
    settings.update(change)
    return FreeWake(SMALL, **settings)


@pytest.fixture(scope="module")
def three_revolutions():
    return small_wake().run(HOVER)


# ------------------------------------------------------------------ defaults


@pytest.mark.parametrize("radius_m, n_blades, n_elements", [(1.0, 2, 12), (0.12, 2, 12), (5.0, 4, 6)])
def test_defaults_follow_the_settings_study_in_the_rotors_own_scales(radius_m, n_blades, n_elements):
    model = FreeWake(rotor(radius_m, n_elements, n_blades))
    assert model.step_deg == 10.0 and model.steps_per_revolution == 36
    assert model.core_size_m == pytest.approx(0.35 * radius_m, rel=1e-15)
    assert model.max_particles == 8 * 36 * n_blades * (2 * n_elements + 1)
    assert model.barnes_hut and model.bh_min_particles == 2048 and model.merge_every == 0
    assert model.revolutions == 12 and model.average_revolutions == 4
    assert model.max_stable_dt(HOVER) == pytest.approx(math.radians(10.0) / 100.0, rel=1e-14)


def test_step_core_and_wake_length_are_set_in_the_rotors_scales():
    model = FreeWake(rotor(2.0), step_deg=15.0, core_over_R=0.2, wake_revolutions=3)
    assert model.steps_per_revolution == 24
    assert model.core_size_m == pytest.approx(0.4)
    assert model.max_particles == 3 * 24 * 2 * 9
    assert FreeWake(SMALL, steps_per_revolution=12).step_deg == 30.0


# ------------------------------------------------------------------ the record


def test_history_has_a_row_per_step_with_the_steps_time_and_azimuth(three_revolutions):
    h = three_revolutions.history
    assert list(h.columns) == ["time_s", "azimuth_deg", "revolution", "thrust_N", "torque_Nm", "Mx_Nm", "My_Nm",
                               "n_particles", "wall_s"]
    assert len(h) == 36
    dt = math.radians(30.0) / 100.0
    np.testing.assert_allclose(h["time_s"], np.arange(36) * dt, rtol=1e-12)
    off = (h["azimuth_deg"] - np.arange(36) * 30.0 + 180.0) % 360.0 - 180.0     # on the circle
    np.testing.assert_allclose(off, 0.0, atol=1e-9)
    assert ((h["azimuth_deg"] >= 0.0) & (h["azimuth_deg"] < 360.0)).all()
    assert h["revolution"].tolist() == [k // 12 for k in range(36)]
    # Each step sheds B (2n + 1) = 18 particles until the cap of two revolutions (432).
    assert h["n_particles"].tolist()[:24] == [18 * (k + 1) for k in range(24)]
    assert (h["n_particles"].iloc[24:] == 432).all()
    assert (h["wall_s"] > 0).all()


def test_thrust_is_along_the_shaft_and_near_the_blade_element_value(three_revolutions):
    # Hover with positive collective: thrust > 0 (a frame or sign slip flips it); torque > 0 to drive the rotor.
    per_rev = three_revolutions.revolutions
    bem = QuasiStaticBEM(SMALL).performance(HOVER)
    # A wake of two revolutions under-predicts the inflow, so the thrust runs high (a truncated vortex
    # cylinder); a sign or frame slip would make it negative or tiny.
    assert 0.8 * bem.thrust_N < per_rev["thrust_N"].iloc[-1] < 2.0 * bem.thrust_N
    assert (three_revolutions.history["torque_Nm"].iloc[12:] > 0).all()
    # Axisymmetric hover: hub moments small against thrust times radius.
    assert abs(per_rev["Mx_Nm"].iloc[-1]) < 0.05 * bem.thrust_N * SMALL.radius_m
    assert abs(per_rev["My_Nm"].iloc[-1]) < 0.05 * bem.thrust_N * SMALL.radius_m


def test_revolution_means_converged_flag_and_performance_agree_with_the_history(three_revolutions):
    run = three_revolutions
    h, per_rev = run.history, run.revolutions
    assert per_rev.index.tolist() == [0, 1, 2]
    for rev in range(3):
        assert per_rev.loc[rev, "thrust_N"] == pytest.approx(h["thrust_N"][h["revolution"] == rev].mean(), rel=1e-12)
    ct = per_rev["thrust_N"] / (HOVER.rho_kg_m3 * math.pi * 1.0 * 100.0 ** 2)
    np.testing.assert_allclose(per_rev["CT"], ct, rtol=1e-12)
    change = abs(per_rev["thrust_N"].iloc[-1] / per_rev["thrust_N"].iloc[-2] - 1.0)
    assert run.converged == (change < 0.01)
    # Averaged over min(average_revolutions, complete revolutions) = 3 revolutions.
    assert run.performance is not None
    assert run.performance.thrust_N == pytest.approx(h["thrust_N"].mean(), rel=1e-12)
    assert run.performance.model == "FreeWake"


def test_until_converged_stops_at_the_first_converged_revolution_past_the_wake_length():
    run = small_wake(wake_revolutions=1).run(HOVER, revolutions=30, until_converged=True)
    per_rev = run.revolutions["thrust_N"].to_numpy()
    change = np.abs(per_rev[1:] / per_rev[:-1] - 1.0)
    assert run.converged and change[-1] < 0.01
    assert len(per_rev) < 30 and len(run.history) == 12 * len(per_rev)
    assert not (change[:-1] < 0.01).any()


def test_until_converged_marches_at_least_the_wake_length():
    run = small_wake(wake_revolutions=4).run(HOVER, revolutions=30, until_converged=True)
    assert 4 <= len(run.revolutions) < 30 and run.converged


@pytest.mark.parametrize("tip_relief, ages", [(True, [45.0, 75.0, 105.0]), (False, [30.0, 60.0, 90.0])])
def test_tip_vortex_of_blade_0_leaves_the_tip_and_moves_downstream(three_revolutions, tip_relief, ages):
    run = three_revolutions if tip_relief else small_wake(tip_relief=False).run(HOVER)
    tv = run.tip_vortex(rolled_up=False)
    assert list(tv.columns) == ["age_deg", "r_over_R", "depth_over_R"]
    # Particles at the blade are a step old; at the centres of their filaments, half a step more.
    assert tv["age_deg"].tolist()[:3] == ages
    assert 0.9 < tv["r_over_R"].iloc[0] <= 1.05
    # Hover: the vortex contracts and goes downstream (+z of the hub frame, against the thrust); a frame
    # or sign slip would send it upstream.
    assert tv["r_over_R"].iloc[-1] < tv["r_over_R"].iloc[0] - 0.02
    assert tv["depth_over_R"].iloc[-1] > 0.0
    assert tv["depth_over_R"].iloc[-1] > tv["depth_over_R"].iloc[0]
    # The vorticity that rolls up into the tip vortex (the default trace) has its centre inboard of the
    # tip, between it and the peak of the circulation, and goes downstream too.
    rolled = run.tip_vortex()
    assert rolled["age_deg"].tolist() == tv["age_deg"].tolist()
    assert 0.6 < rolled["r_over_R"].iloc[0] < tv["r_over_R"].iloc[0]
    assert rolled["depth_over_R"].iloc[-1] > rolled["depth_over_R"].iloc[0] > 0.0


def test_a_merged_wake_is_not_traced():
    run = small_wake(merge_every=1, revolutions=2).run(HOVER, revolutions=1)
    with pytest.raises(ValueError, match="merge"):
        run.tip_vortex()


# ------------------------------------------------------------------ restart


def test_a_restarted_run_continues_bit_for_bit(tmp_path):
    model = small_wake()
    straight = model.run(HOVER, revolutions=4)
    first = model.run(HOVER, revolutions=2)
    path = aelith.io.save_state(first.state, tmp_path / "half.npz", rotor=SMALL)
    second = model.run(HOVER, revolutions=2, state=aelith.io.load_state(path, rotor=SMALL))
    thrust = np.concatenate([first.history["thrust_N"], second.history["thrust_N"]])
    np.testing.assert_array_equal(thrust, straight.history["thrust_N"])
    np.testing.assert_array_equal(second.history["azimuth_deg"], straight.history["azimuth_deg"].iloc[24:])
    np.testing.assert_array_equal(aelith.wake_particles(second.state), aelith.wake_particles(straight.state))



def test_a_run_refuses_the_state_of_another_rotor():
    first = small_wake().run(HOVER, revolutions=1)
    other = FreeWake(rotor(n_elements=6, n_blades=3), steps_per_revolution=12)
    with pytest.raises(ValueError, match=r"^FreeWake.run: state holds the circulations of 2 blades"):
        other.run(HOVER, revolutions=1, state=first.state)
    # Stepping by advance, or with the element loads, refuses it the same way.
    with pytest.raises(ValueError, match=r"^FreeWake.advance: state holds the circulations of 2 blades"):
        other.advance(HOVER, first.state, 1e-3)
    with pytest.raises(ValueError, match=r"^free_wake_step: state holds the circulations of 2 blades"):
        aelith.distribution.free_wake_step(other, HOVER, first.state)


# ------------------------------------------------------------------ ParaView


def test_vtk_series_is_written_with_a_collection_of_times(tmp_path):
    meshio = pytest.importorskip("meshio")
    model = small_wake()
    run = model.run(HOVER, revolutions=1, vtk_every=5, vtk_dir=tmp_path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["wake.pvd", "wake_000000.vtu", "wake_000001.vtu"]
    sets = ET.parse(tmp_path / "wake.pvd").getroot().findall("./Collection/DataSet")
    dt = model.max_stable_dt(HOVER)
    assert [d.get("file") for d in sets] == ["wake_000000.vtu", "wake_000001.vtu"]
    np.testing.assert_allclose([float(d.get("timestep")) for d in sets], [5 * dt, 10 * dt], rtol=1e-12)
    counts = run.history["n_particles"].tolist()
    assert len(meshio.read(tmp_path / "wake_000001.vtu").points) == counts[9]


def test_no_output_unless_progress_is_asked_for(capsys):
    small_wake().run(HOVER, revolutions=1)
    out = capsys.readouterr()
    assert out.out == "" and out.err == ""
    pytest.importorskip("tqdm")
    small_wake().run(HOVER, revolutions=1, progress=True)
    out = capsys.readouterr()
    assert out.out == "" and "step" in out.err


# ------------------------------------------------------------------ bad input


@pytest.mark.parametrize("make, error, match", [
    (lambda: FreeWake(SMALL, step_deg=0.0), ValueError, r"FreeWake.step_deg must be > 0"),
    (lambda: FreeWake(SMALL, step_deg=-10.0), ValueError, r"FreeWake.step_deg must be > 0"),
    (lambda: FreeWake(SMALL, step_deg=7.0), ValueError, r"FreeWake.step_deg must divide 360"),
    (lambda: FreeWake(SMALL, step_deg=10.0, steps_per_revolution=36), ValueError, r"step_deg or steps_per_rev"),
    (lambda: FreeWake(SMALL, core_over_R=0.0), ValueError, r"FreeWake.core_over_R must be > 0"),
    (lambda: FreeWake(SMALL, core_over_R=-0.35), ValueError, r"FreeWake.core_over_R must be > 0"),
    (lambda: FreeWake(SMALL, wake_revolutions=0), ValueError, r"FreeWake.wake_revolutions must be > 0"),
    (lambda: FreeWake(SMALL, revolutions=0), ValueError, r"FreeWake.revolutions must be >= 2"),
    (lambda: small_wake().run(HOVER, revolutions=0), ValueError, r"FreeWake.run: revolutions must be >= 1"),
    (lambda: small_wake().run(HOVER, revolutions=-2), ValueError, r"FreeWake.run: revolutions must be >= 1"),
    (lambda: small_wake().run(HOVER, vtk_every=5), ValueError, r"vtk_every needs vtk_dir"),
    (lambda: small_wake().run(HOVER, vtk_dir="."), ValueError, r"vtk_dir is given without vtk_every"),
    (lambda: small_wake().run(HOVER, vtk_every=0, vtk_dir="."), ValueError, r"FreeWake.run: vtk_every must be >= 1"),
    (lambda: small_wake().run(HOVER, state=aelith.PittPetersRotorState(0.0, 0.0, 0.0)), TypeError,
     r"state must be a VpmRotorState"),
    (lambda: small_wake().run(OperatingPoint.hover(omega_rad_s=0.0)), ValueError, r"omega_rad_s must be > 0"),
])
def test_bad_run_input_is_refused_naming_the_argument(make, error, match):
    with pytest.raises(error, match=match):
        make()


def test_vtk_dir_must_exist(tmp_path):
    with pytest.raises(ValueError, match="vtk_dir must be an existing directory"):
        small_wake().run(HOVER, vtk_every=1, vtk_dir=tmp_path / "missing")


# ------------------------------------------------------------------ package


def test_free_wake_names_are_reachable_from_the_package():
    assert aelith.models.FreeWake is aelith.FreeWake is aelith.wake.FreeWake
    assert aelith.wake_particles is aelith.io.wake_particles
    assert "FreeWakeRun" in aelith.__all__ and "wake_particles" in aelith.__all__


@pytest.mark.parametrize("first", ["aelith.wake", "aelith.models", "aelith.io"])
def test_modules_import_in_any_order(first):
    code = (f"import {first}; import aelith.models; import aelith; "
            "print(aelith.models.FreeWake is aelith.FreeWake, aelith.io.__name__)")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "aelith.io"]
