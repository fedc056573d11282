"""Hover tip-vortex fits and the tip-vortex trace of the free wake."""

import math

import numpy as np
import pytest

from aelith import _aelith, _native
from aelith.io import wake_particles
from aelith.wake_geometry import (
    COLUMNS,
    hover_wake_fit,
    kocurek_tangler_radius,
    landgrebe_depth,
    landgrebe_slopes,
    tip_vortex,
)

# ------------------------------------------------------------------ the fits

# A Caradonna-Tung-like rotor: 2 blades, chord 0.191 m, R 1.143 m.
SOLIDITY_CT = 2 * 0.191 / (math.pi * 1.143)


def test_kocurek_tangler_gives_the_published_contraction_of_a_model_rotor():
    # Tip at 0.922/0.872/0.840 R at 90/180/270 deg of wake age: Λ = 0.2773 /rad, C_T = 0.0049.
    r = kocurek_tangler_radius(np.array([90.0, 180.0, 270.0]), 0.0049)
    np.testing.assert_allclose(r, [0.922, 0.872, 0.840], atol=5e-4)
    # By hand: 0.78 + 0.22 exp(-(0.145 + 27 * 0.0049) * pi / 2) = 0.78 + 0.22 * 0.646893
    assert kocurek_tangler_radius(90.0, 0.0049) == pytest.approx(0.9223164, abs=2e-6)
    # C_T from the published numbers: ln(0.22 / (r - 0.78)) / psi = 0.145 + 27 C_T.
    ct = [(math.log(0.22 / (x - 0.78)) / math.radians(a) - 0.145) / 27.0
          for a, x in ((90.0, 0.922), (180.0, 0.872), (270.0, 0.840))]
    np.testing.assert_allclose(ct, 0.0049, atol=0.0001)


def test_kocurek_tangler_starts_at_the_tip_and_contracts_towards_078():
    age = np.linspace(0.0, 3600.0, 201)
    r = kocurek_tangler_radius(age, 0.006)
    assert r[0] == 1.0
    assert np.all(np.diff(r) < 0.0)
    assert r[-1] == pytest.approx(0.78, abs=1e-4)
    # More thrust, faster contraction.
    assert kocurek_tangler_radius(180.0, 0.010) < kocurek_tangler_radius(180.0, 0.004)
    assert isinstance(kocurek_tangler_radius(90.0, 0.006), float)


def test_landgrebe_depth_by_hand_before_and_after_the_first_blade_passage():
    ct = 0.0049
    k1 = -0.25 * ct / SOLIDITY_CT                   # -0.011515 per rad
    k2 = -1.41 * math.sqrt(ct / 2.0)               # -0.069791 per rad
    assert landgrebe_slopes(ct, SOLIDITY_CT) == pytest.approx((k1, k2), rel=1e-12)
    assert k1 == pytest.approx(-0.011515, abs=1e-6) and k2 == pytest.approx(-0.069791, abs=1e-6)
    # Two blades: the next blade passes at 180 deg.
    assert landgrebe_depth(90.0, ct, SOLIDITY_CT, 2) == pytest.approx(0.018088, abs=2e-6)
    assert landgrebe_depth(180.0, ct, SOLIDITY_CT, 2) == pytest.approx(0.036176, abs=2e-6)
    assert landgrebe_depth(270.0, ct, SOLIDITY_CT, 2) == pytest.approx(0.145804, abs=2e-6)
    # Four blades: the slope changes at 90 deg already.
    z4 = landgrebe_depth(np.array([45.0, 90.0, 180.0]), ct, SOLIDITY_CT, 4)
    np.testing.assert_allclose(z4, [-k1 * math.pi / 4, -k1 * math.pi / 2, -k1 * math.pi / 2 - k2 * math.pi / 2],
                               rtol=1e-12)


def test_landgrebe_depth_is_continuous_positive_downstream_and_steepens_after_the_passage():
    age = np.linspace(0.0, 720.0, 721)
    z = landgrebe_depth(age, 0.006, 0.08, 2)
    assert z[0] == 0.0 and np.all(np.diff(z) > 0.0)
    slope = np.diff(z)
    assert np.allclose(slope[:180], slope[0]) and np.allclose(slope[180:], slope[-1])
    assert slope[-1] > 3.0 * slope[0]
    # Wash-out (negative twist) slows the descent after the passage.
    assert landgrebe_depth(360.0, 0.006, 0.08, 2, twist_deg=-16.0) < landgrebe_depth(360.0, 0.006, 0.08, 2)


def test_hover_wake_fit_has_the_trace_columns():
    fit = hover_wake_fit([0.0, 90.0, 180.0], 0.0049, SOLIDITY_CT, 2)
    assert tuple(fit.columns) == COLUMNS
    np.testing.assert_allclose(fit["r_over_R"], [1.0, *kocurek_tangler_radius([90.0, 180.0], 0.0049)])
    np.testing.assert_allclose(fit["depth_over_R"], landgrebe_depth([0.0, 90.0, 180.0], 0.0049, SOLIDITY_CT, 2))


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda: kocurek_tangler_radius(-1.0, 0.005), ValueError, r"age_deg must be finite and >= 0"),
        (lambda: kocurek_tangler_radius([0.0, math.nan], 0.005), ValueError, r"age_deg must be finite"),
        (lambda: kocurek_tangler_radius("90", 0.005), TypeError, r"age_deg must be a number"),
        (lambda: kocurek_tangler_radius([90.0, None], 0.005), TypeError, r"age_deg must be a number"),
        (lambda: kocurek_tangler_radius(90.0, 0.0), ValueError, r"ct must be > 0"),
        (lambda: kocurek_tangler_radius(90.0, math.inf), ValueError, r"ct must be finite"),
        (lambda: landgrebe_depth(90.0, 0.005, -0.1, 2), ValueError, r"solidity must be > 0"),
        (lambda: landgrebe_depth(90.0, 0.005, 0.1, 0), ValueError, r"n_blades must be >= 1"),
        (lambda: landgrebe_depth(90.0, 0.005, 0.1, 2.0), TypeError, r"n_blades must be an integer"),
        (lambda: landgrebe_slopes(0.005, 0.1, math.nan), ValueError, r"twist_deg must be finite"),
    ],
)
def test_bad_fit_arguments_are_named(call, error, match):
    with pytest.raises(error, match=match):
        call()


# ------------------------------------------------- the trace, synthetic wakes

def synthetic_wake(n_blades, n_elements, n_steps, cut=0):
    """A wake laid out as the march sheds it, with the tip particle of blade b, k steps ago, at
    (r, 0, z) = (1 - 0.01 k - 0.1 b, 0, 0.02 k); the first `cut` particles removed by the cap."""
    rows = []
    for step in range(n_steps):
        k = n_steps - 1 - step  # steps before the newest
        for b in range(n_blades):
            for j in range(n_elements + 1):  # trailing: strength with a shaft component
                r = (1.0 - 0.01 * k - 0.1 * b) if j == n_elements else 0.5 * j / n_elements
                rows.append([r, 0.0, 0.02 * k, 0.1, 0.2, 0.05, 0.1])
            for i in range(n_elements):  # shed: strength along the span only
                rows.append([0.3, 0.0, 0.02 * k, 0.3, -0.1, 0.0, 0.1])
    return np.array(rows[cut:])


@pytest.mark.parametrize("centred, ages", [(False, [15.0, 30.0, 45.0, 60.0, 75.0]),
                                           (True, [22.5, 37.5, 52.5, 67.5, 82.5])])
def test_trace_finds_each_tip_particle_from_the_newest_end(centred, ages):
    p = synthetic_wake(2, 3, 5)
    tv = tip_vortex(p, n_blades=2, n_elements=3, step_deg=15.0, radius_m=1.0, centred=centred)
    assert tuple(tv.columns) == COLUMNS
    np.testing.assert_allclose(tv["age_deg"], ages)
    np.testing.assert_allclose(tv["r_over_R"], [1.0, 0.99, 0.98, 0.97, 0.96])
    np.testing.assert_allclose(tv["depth_over_R"], [0.0, 0.02, 0.04, 0.06, 0.08])
    other = tip_vortex(p, n_blades=2, n_elements=3, step_deg=15.0, radius_m=2.0, blade=1)
    np.testing.assert_allclose(other["r_over_R"], np.array([0.9, 0.89, 0.88, 0.87, 0.86]) / 2.0)


def test_rolled_up_trace_is_the_centroid_of_the_outer_trailed_vorticity():
    # Blade 0 of one step: trailing strengths along +y, growing outwards, except the innermost two, which
    # point the other way (inboard of the peak circulation); the rolled-up vortex sits at the
    # strength-weighted centroid of the outer ones.
    p = synthetic_wake(1, 4, 1)
    p[:5, 3:6] = [[0.0, -1.0, 0.0], [0.0, -0.5, 0.0], [0.0, 1.0, 0.1], [0.0, 2.0, 0.2], [0.0, 3.0, 0.3]]
    p[:5, 0] = [0.2, 0.4, 0.6, 0.8, 1.0]
    p[:5, 2] = [0.0, 0.0, 0.1, 0.2, 0.3]
    tv = tip_vortex(p, n_blades=1, n_elements=4, step_deg=10.0, radius_m=2.0, rolled_up=True)
    assert tv["r_over_R"][0] == pytest.approx((0.6 * 1 + 0.8 * 2 + 1.0 * 3) / 6 / 2.0, rel=1e-12)
    assert tv["depth_over_R"][0] == pytest.approx((0.1 * 1 + 0.2 * 2 + 0.3 * 3) / 6 / 2.0, rel=1e-12)
    assert tip_vortex(p, n_blades=1, n_elements=4, step_deg=10.0, radius_m=2.0)["r_over_R"][0] == 0.5
    # Where the strengths all point one way the whole step's trailers count; a loading peaking at the tip
    # (only the tip trailer pointing the tip's way) gives the tip particle itself.
    p[:4, 3:6] = [0.0, -1.0, 0.0]
    assert tip_vortex(p, n_blades=1, n_elements=4, step_deg=10.0, radius_m=2.0, rolled_up=True)["r_over_R"][0] == 0.5


@pytest.mark.parametrize("cut, expected", [(1, 5), (3, 5), (4, 4), (13, 4), (14, 4), (18, 3)])
def test_rolled_up_trace_of_a_capped_wake_uses_what_is_left(cut, expected):
    p = synthetic_wake(2, 3, 5, cut=cut)
    tv = tip_vortex(p, n_blades=2, n_elements=3, step_deg=10.0, radius_m=1.0, rolled_up=True)
    assert len(tv) == expected and np.isfinite(tv.to_numpy()).all()


@pytest.mark.parametrize("cut, expected", [(1, 5), (3, 5), (4, 4), (13, 4), (14, 4), (18, 3)])
def test_trace_of_a_capped_wake_keeps_every_whole_tip_particle(cut, expected):
    # 14 particles per step (2 blades x 7); blade 0's tip is the 4th of each step.
    p = synthetic_wake(2, 3, 5, cut=cut)
    tv = tip_vortex(p, n_blades=2, n_elements=3, step_deg=10.0, radius_m=1.0)
    assert len(tv) == expected
    np.testing.assert_allclose(tv["r_over_R"], 1.0 - 0.01 * np.arange(expected))


def test_trace_of_an_empty_or_tiny_wake_is_empty():
    for p in (np.zeros((0, 7)), synthetic_wake(1, 3, 1)[-3:]):
        tv = tip_vortex(p, n_blades=1, n_elements=3, step_deg=10.0, radius_m=1.0)
        assert tuple(tv.columns) == COLUMNS and len(tv) == 0


@pytest.mark.parametrize(
    "change, error, match",
    [
        ({"n_elements": 4}, ValueError, r"particles do not follow the shedding order .* n_elements=4"),
        ({"n_elements": 2}, ValueError, r"particles do not follow the shedding order"),
        ({"blade": 2}, ValueError, r"blade must be <= 1"),
        ({"step_deg": 0.0}, ValueError, r"step_deg must be > 0"),
        ({"radius_m": -1.0}, ValueError, r"radius_m must be > 0"),
        ({"n_elements": 3.0}, TypeError, r"n_elements must be an integer"),
        ({"centred": 1}, TypeError, r"centred must be True or False"),
        ({"rolled_up": "yes"}, TypeError, r"rolled_up must be True or False"),
    ],
)
def test_trace_refuses_wrong_layouts_and_arguments(change, error, match):
    args = dict(n_blades=2, n_elements=3, step_deg=10.0, radius_m=1.0) | change
    with pytest.raises(error, match=match):
        tip_vortex(synthetic_wake(2, 3, 6), **args)


def test_trace_refuses_a_reordered_wake_and_a_bad_shape():
    p = synthetic_wake(2, 3, 6)
    with pytest.raises(ValueError, match="a merged wake"):
        tip_vortex(p[np.random.default_rng(1).permutation(len(p))], n_blades=2, n_elements=3, step_deg=10.0,
                   radius_m=1.0)
    with pytest.raises(ValueError, match=r"particles must be an \(n, 7\) array"):
        tip_vortex(p[:, :6], n_blades=2, n_elements=3, step_deg=10.0, radius_m=1.0)


# ------------------------------------------------------ the trace, real march

R = 1.143
N_EL = 8
STEP = 10.0
OMEGA = 150.0 / R


def vpm(**settings):
    blade = _aelith.BladeGeometry(2, R, 0.2 * R, 0.191, 0.0, N_EL, [], [], [], False)
    params = _aelith.LinearPolarParameters(0.0, 5.73, 0.01, 14.0)
    defn = _aelith.RotorDefinition(blade, params, None, "model rotor", "")
    return _aelith._VpmRotorLinear(defn, _aelith.LinearPolar.from_properties(params), sigma=0.35 * R,
                                   **settings)


def march(rotor, steps):
    ri = _aelith.RotorInputs(math.radians(8.0), 0.0, 0.0, np.eye(3), np.zeros(3), np.zeros(3), OMEGA, 1.225)
    state = rotor.initial_rotor_state()
    thrust = []
    for _ in range(steps):
        aero, state = rotor.step(ri, state, math.radians(STEP) / OMEGA)
        thrust.append(-aero.F_world[2])
    return state, np.array(thrust)


@pytest.fixture(scope="module")
def hover_wake():
    state, thrust = march(vpm(max_particles=100_000), 72)  # two revolutions
    return state, thrust


def test_trace_of_a_hover_march_starts_at_the_tip_in_the_disc_and_descends(hover_wake):
    state, thrust = hover_wake
    assert np.all(thrust[18:] > 0.0)  # thrust along hub -z
    tv = tip_vortex(wake_particles(state), n_blades=2, n_elements=N_EL, step_deg=STEP, radius_m=R)
    assert len(tv) == 72
    np.testing.assert_allclose(tv["age_deg"], STEP * np.arange(1, 73))
    # One step after leaving the tip: still at the tip and in the disc plane.
    assert tv["r_over_R"][0] == pytest.approx(1.0, abs=0.02)
    assert 0.0 < tv["depth_over_R"][0] < 0.02
    # Over the first quarter turn of age the vortex moves steadily downstream (hub +z) and inwards
    # (older parts of this short march from rest still feel the starting vortex).
    young = tv[tv["age_deg"] <= 90.0]
    assert np.all(np.diff(young["depth_over_R"]) > 0.0)
    assert np.all(np.diff(young["r_over_R"]) < 0.0)
    assert young["depth_over_R"].iloc[-1] > 0.05
    assert young["r_over_R"].iloc[-1] < young["r_over_R"].iloc[0] - 0.03


def test_traced_particle_sits_behind_its_blade(hover_wake):
    # The blade at azimuth psi stands at (r cos psi, -r sin psi): the newest tip particle of blade 0
    # left it one step ago, that of blade 1 half a turn further.
    state, _ = hover_wake
    p = wake_particles(state)
    psi_now = math.radians(72 * STEP)
    for blade, offset in ((0, 0.0), (1, math.pi)):
        tv = tip_vortex(p, n_blades=2, n_elements=N_EL, step_deg=STEP, radius_m=R, blade=blade)
        assert len(tv) == 72
        per_blade = 2 * N_EL + 1
        i = len(p) - 2 * per_blade + blade * per_blade + N_EL
        x, y = p[i, 0], p[i, 1]
        azimuth = math.atan2(-y, x)
        expected = psi_now - math.radians(STEP) + offset
        assert math.remainder(azimuth - expected, 2.0 * math.pi) == pytest.approx(0.0, abs=math.radians(3.0))
        assert tv["r_over_R"][0] == pytest.approx(math.hypot(x, y) / R)


@pytest.fixture(scope="module")
def relieved_hover_wake():
    state, _ = march(_native.vpm_tip_relief(vpm(max_particles=100_000), 0.25, True), 36)  # one revolution
    return state


def test_centred_tip_particle_sits_half_a_step_further_behind_its_blade(relieved_hover_wake):
    # With the tip relief each trailing particle sits at the centre of the filament its edge left in
    # the step: on the tip's path, a step and a half behind the blade, which is the age the trace gives.
    p = wake_particles(relieved_hover_wake)
    psi_now = math.radians(36 * STEP)
    for blade, offset in ((0, 0.0), (1, math.pi)):
        tv = tip_vortex(p, n_blades=2, n_elements=N_EL, step_deg=STEP, radius_m=R, blade=blade, centred=True)
        assert tv["age_deg"][0] == 1.5 * STEP
        per_blade = 2 * N_EL + 1
        i = len(p) - 2 * per_blade + blade * per_blade + N_EL
        azimuth = math.atan2(-p[i, 1], p[i, 0])
        expected = psi_now - math.radians(1.5 * STEP) + offset
        assert math.remainder(azimuth - expected, 2.0 * math.pi) == pytest.approx(0.0, abs=math.radians(1.0))
        assert tv["r_over_R"][0] == pytest.approx(1.0, abs=0.01)
        assert 0.0 < tv["depth_over_R"][0] < 0.02


def test_trace_follows_the_wake_through_the_cap():
    per_step = 2 * (2 * N_EL + 1)
    state, _ = march(vpm(max_particles=10 * per_step + 5), 14)
    tv = tip_vortex(wake_particles(state), n_blades=2, n_elements=N_EL, step_deg=STEP, radius_m=R)
    # Ten whole steps plus five particles of the eleventh: its tip particles are gone.
    assert len(tv) == 10 and tv["age_deg"].iloc[-1] == 10 * STEP
    assert np.all(np.diff(tv["depth_over_R"]) > 0.0)


def test_trace_refuses_a_merged_march():
    state, _ = march(vpm(max_particles=100_000, merge_wake=True, merge_every=1), 12)
    with pytest.raises(ValueError, match="a merged wake"):
        tip_vortex(wake_particles(state), n_blades=2, n_elements=N_EL, step_deg=STEP, radius_m=R)
