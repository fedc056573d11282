"""FreeWake's far-field choice: the rotor's own tree bit for bit, the opt-in far fields within their accuracy.

A small two-blade rotor marched with the tree from the first particle
(``bh_min_particles=0``): a wake of about 1300 particles, in which every
evaluation is a tree evaluation.
"""

import math
import pickle

import numpy as np
import pytest

import aelith
from aelith import FreeWake, OperatingPoint, Polar, Rotor, _aelith, _native
from aelith.distribution import free_wake_step

LINEAR = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)
ALPHA = np.arange(-30.0, 30.5, 1.0)
TABLE = Polar.from_table(ALPHA, *LINEAR.cl_cd(ALPHA), name="table")
THICK = Polar.from_table(ALPHA, 0.09 * ALPHA + 0.15, 0.02 + 2e-4 * ALPHA ** 2, name="thick")
HOVER = OperatingPoint.hover(omega_rad_s=100.0, collective_deg=8.0)
SETTINGS = {"step_deg": 30.0, "wake_revolutions": 8, "revolutions": 3, "bh_min_particles": 0}


def rotor(kind="linear"):
    polar = {"linear": {"polar": LINEAR}, "tabulated": {"polar": TABLE},
             "sections": {"polar": None, "polars": [TABLE, THICK], "polar_r_over_R": [0.0, 1.0]}}[kind]
    return Rotor(n_blades=2, radius_m=1.0, hub_radius_m=0.15, r_m=[0.15, 1.0], chord_m=0.08 * math.pi / 2,
                 twist_deg=[0.0, -8.0], n_elements=4, **polar)


ROTORS = {kind: rotor(kind) for kind in ("linear", "tabulated", "sections")}
CORE_CLASS = {"linear": _aelith._VpmRotorLinear, "tabulated": _aelith._VpmRotorTabulated,
              "sections": _native._VpmRotorSections}


@pytest.fixture(scope="module")
def wakes():
    """Per polar kind, a wake of six revolutions marched with the rotor's own tree."""
    out = {}
    for kind, r in ROTORS.items():
        model = FreeWake(r, **(SETTINGS | {"far_field": "tree", "revolutions": 6}))
        out[kind] = model.run(HOVER).state
    return out


def one_step(model, state):
    result, after = model.step(HOVER.inputs(), state, model.max_stable_dt(HOVER))
    return result, aelith.wake_particles(after).reshape(-1, 7)


def relative_errors(u, ref):
    return np.linalg.norm((u - ref).reshape(-1, 3), axis=1) / np.linalg.norm(ref.reshape(-1, 3), axis=1)


# ------------------------------------------------------------------ the choice reaches the core


@pytest.mark.parametrize("kind", ROTORS)
def test_tree_is_the_compiled_class_step_bit_for_bit(kind, wakes):
    model = FreeWake(ROTORS[kind], **(SETTINGS | {"far_field": "tree"}))
    assert type(model.core) is CORE_CLASS[kind] and model.bh_theta == 0.5
    inputs, dt, state = HOVER.inputs(), model.max_stable_dt(HOVER), wakes[kind]
    ref, ref_state = model.core.step(inputs, state, dt)
    for result, after in (model.step(inputs, state, dt),
                          _native.vpm_step(model.core, inputs, state, dt),
                          _native.vpm_step(model.core, inputs, state, dt, far_field="tree", theta=0.5),
                          free_wake_step(model, HOVER, state)[:2]):
        np.testing.assert_array_equal(result.F_world, ref.F_world)
        np.testing.assert_array_equal(result.m_hub_world, ref.m_hub_world)
        assert result.Q_spin == ref.Q_spin
        np.testing.assert_array_equal(aelith.wake_particles(after), aelith.wake_particles(ref_state))


@pytest.mark.parametrize("kind", ROTORS)
def test_monopole_and_quadrupole_step_within_their_accuracy_of_the_tree_and_direct_sums(kind, wakes):
    state = wakes[kind]
    direct, direct_wake = one_step(FreeWake(ROTORS[kind], **(SETTINGS | {"barnes_hut": False})), state)
    tree, tree_wake = one_step(FreeWake(ROTORS[kind], **(SETTINGS | {"far_field": "tree"})), state)
    models = {ff: FreeWake(ROTORS[kind], **(SETTINGS | {"far_field": ff})) for ff in ("monopole", "quadrupole")}
    steps = {ff: one_step(m, state) for ff, m in models.items()}
    # The element loads of a step are those of the model's own step, far field included.
    loads_step = free_wake_step(models["quadrupole"], HOVER, state)
    np.testing.assert_array_equal(loads_step[0].F_world, steps["quadrupole"][0].F_world)
    np.testing.assert_array_equal(aelith.wake_particles(loads_step[1]).reshape(-1, 7), steps["quadrupole"][1])
    thrust = -direct.F_world[2]
    assert thrust > 0.0
    # The monopole: the tree's nodes in another order, rounding apart only.
    mono, mono_wake = steps["monopole"]
    assert not np.array_equal(mono_wake, tree_wake)
    assert mono.F_world[2] == pytest.approx(tree.F_world[2], rel=1e-5)
    np.testing.assert_allclose(mono_wake, tree_wake, rtol=0, atol=1e-5)
    # The quadrupole: another sum, at least as close to the direct one as the tree is. In this coarse
    # wake (30 deg steps) the blades' far field costs the tree 3.3 % of the thrust and the quadrupole
    # 2.1 % (1.0 % and 0.3 % with tip_relief=False, whose particles sit at the blade, a step behind it
    # rather than a step and a half). At the defaults (10 deg, settled hover wakes of 14,400 particles) the
    # quadrupole's share is under 1 % on both rotors of the settings study, the tree's 0.1 % and 2.9 %.
    quad, quad_wake = steps["quadrupole"]
    assert not np.array_equal(quad_wake, tree_wake)
    assert -quad.F_world[2] == pytest.approx(thrust, rel=0.03)
    assert -tree.F_world[2] == pytest.approx(thrust, rel=0.04)
    assert abs(quad.F_world[2] + thrust) <= abs(tree.F_world[2] + thrust)
    # Particles move by about 0.05 R in a step; the far field shifts them by under 2 % of that.
    np.testing.assert_allclose(quad_wake[:, :3], direct_wake[:, :3], rtol=0, atol=1e-3)


def test_wake_velocity_errors_against_the_direct_sum(wakes):
    state = wakes["linear"]
    ref = _native.wake_velocity(state)
    assert ref.shape == (3 * state.n_particles,) and np.isfinite(ref).all()
    median = {}
    for ff, theta in (("tree", 0.5), ("monopole", 0.5), ("quadrupole", 0.7), ("quadrupole", 0.35),
                      ("quadrupole", 0.2)):
        median[ff, theta] = float(np.median(relative_errors(_native.wake_velocity(state, far_field=ff, theta=theta),
                                                            ref)))
    assert median["monopole", 0.5] == pytest.approx(median["tree", 0.5], rel=1e-4)
    assert median["quadrupole", 0.7] < median["tree", 0.5] < 0.02
    # Second-order expansion: the error falls about as theta cubed (8x for half the angle).
    assert median["quadrupole", 0.35] < median["quadrupole", 0.7] / 4
    assert median["quadrupole", 0.2] < 2e-4


def test_error_driven_quadrupole_follows_its_tolerance_and_guards_slow_particles(wakes):
    state = wakes["linear"]
    ref = _native.wake_velocity(state)
    speed = np.linalg.norm(ref.reshape(-1, 3), axis=1)
    slow = speed < np.quantile(speed, 0.1)
    errs = {tol: relative_errors(_native.wake_velocity(state, far_field="quadrupole", theta=0.7, tolerance=tol), ref)
            for tol in (0.0, 1.0, 0.1, 0.01)}
    medians = [float(np.median(errs[tol])) for tol in (1.0, 0.1, 0.01)]
    assert medians[0] > medians[1] > medians[2]
    # The tolerance is relative to each particle's own speed: the slowest tenth,
    # where theta alone errs most, is guarded.
    assert errs[0.1][slow].max() < 0.5 * errs[0.0][slow].max()
    # A state from an error-driven step carries its speeds; stepping from them
    # or from a first pass at theta gives about the same.
    model = FreeWake(ROTORS["linear"], **SETTINGS)
    assert model.far_field_tolerance == 0.3
    _, after = model.step(HOVER.inputs(), state, model.max_stable_dt(HOVER))
    arrays = _native.vpm_state_arrays(after)
    assert arrays["wake_speed"].shape == (after.n_particles,)
    now = np.linalg.norm(_native.wake_velocity(after).reshape(-1, 3), axis=1)
    # (Speeds at the step's midpoint positions: 15 deg of rotation from the new ones here.)
    assert np.median(np.abs(arrays["wake_speed"] / now - 1.0)) < 0.03
    assert _native.vpm_state_arrays(state)["wake_speed"] is None  # marched with the rotor's own tree


def test_each_choice_is_independent_of_the_thread_count(wakes):
    state = wakes["tabulated"]
    default = aelith.threads.get_num_threads()
    try:
        for ff in ("tree", "monopole", "quadrupole"):
            model = FreeWake(ROTORS["tabulated"], **(SETTINGS | {"far_field": ff}))
            out = []
            for n in (1, 3):
                aelith.threads.set_num_threads(n)
                s, results = state, []
                for _ in range(3):
                    r, s = model.step(HOVER.inputs(), s, model.max_stable_dt(HOVER))
                    results.append(r.F_world)
                out.append((np.array(results), aelith.wake_particles(s), _native.wake_velocity(s, far_field=ff)))
            for a, b in zip(*out):
                np.testing.assert_array_equal(a, b)
    finally:
        aelith.threads.set_num_threads(None)
    assert aelith.threads.get_num_threads() == default


# ------------------------------------------------------------------ settings and restart


def test_defaults_settings_and_their_record():
    model = FreeWake(ROTORS["linear"])
    assert (model.far_field, model.bh_theta, model.far_field_tolerance) == ("quadrupole", 0.7, 0.3)
    assert "far_field" not in repr(model) and "bh_theta" not in repr(model)
    inputs = HOVER.inputs()
    for settings, shown in (({"far_field": "tree"}, "far_field='tree'"),
                            ({"far_field": "monopole"}, "far_field='monopole'"),
                            ({"far_field": "quadrupole", "bh_theta": 0.5}, "bh_theta=0.5"),
                            ({"far_field": "quadrupole", "far_field_tolerance": 0}, "far_field_tolerance=0.0"),
                            ({"far_field": "tree", "bh_theta": 0.7}, "far_field='tree', bh_theta=0.7")):
        model = FreeWake(ROTORS["sections"], **(SETTINGS | settings))
        assert model.bh_theta == settings.get("bh_theta", 0.7 if settings["far_field"] == "quadrupole" else 0.5)
        assert model.far_field_tolerance == settings.get("far_field_tolerance",
                                                         0.3 if settings["far_field"] == "quadrupole" else 0.0)
        assert shown in repr(model)
        copy = pickle.loads(pickle.dumps(model))
        assert ((copy.far_field, copy.bh_theta, copy.far_field_tolerance)
                == (model.far_field, model.bh_theta, model.far_field_tolerance))
        a, b = model.initial_rotor_state(), copy.initial_rotor_state()
        for _ in range(8):
            ra, a = model.step(inputs, a, 1e-3)
            rb, b = copy.step(inputs, b, 1e-3)
        np.testing.assert_array_equal(ra.F_world, rb.F_world)


def data_has_speeds(path):
    with np.load(path) as data:
        return data["has_wake_speed"] and data["wake_speed"].size > 0


def test_a_restart_continues_bit_for_bit_and_may_change_the_far_field(tmp_path):
    model = FreeWake(ROTORS["linear"], **SETTINGS)
    straight = model.run(HOVER, revolutions=4)
    first = model.run(HOVER, revolutions=2)
    path = aelith.io.save_state(first.state, tmp_path / "half.npz", rotor=ROTORS["linear"])
    second = model.run(HOVER, revolutions=2, state=aelith.io.load_state(path, rotor=ROTORS["linear"]))
    np.testing.assert_array_equal(np.concatenate([first.history["thrust_N"], second.history["thrust_N"]]),
                                  straight.history["thrust_N"])
    np.testing.assert_array_equal(aelith.wake_particles(second.state), aelith.wake_particles(straight.state))
    # A file without the wake's speeds (as written before they were kept) loads, and goes on nearly the same.
    with np.load(path) as data:
        older = {k: data[k] for k in data.files
                 if k not in ("has_wake_speed", "wake_speed", "checksum", "rotor_fingerprint")}
    assert bool(data_has_speeds(path))
    np.savez(tmp_path / "older.npz", **older)
    bare = aelith.io.load_state(tmp_path / "older.npz")
    assert _native.vpm_state_arrays(bare)["wake_speed"] is None
    np.testing.assert_array_equal(aelith.wake_particles(bare), aelith.wake_particles(first.state))
    from_bare = model.run(HOVER, revolutions=2, state=bare)
    assert from_bare.performance.thrust_N == pytest.approx(second.performance.thrust_N, rel=1e-3)
    # The far field is a setting of the model, not of the state: a tree-marched wake goes on with the quadrupole.
    other = FreeWake(ROTORS["linear"], **(SETTINGS | {"far_field": "tree"}))
    tree_second = other.run(HOVER, revolutions=2, state=aelith.io.load_state(path))
    assert second.performance.thrust_N == pytest.approx(tree_second.performance.thrust_N, rel=0.02)
    assert second.performance.thrust_N != tree_second.performance.thrust_N


# ------------------------------------------------------------------ bad input


@pytest.mark.parametrize("settings, error, match", [
    ({"far_field": "octupole"}, ValueError, r"FreeWake.far_field must be 'quadrupole', 'tree' or 'monopole', got 'oc"),
    ({"far_field": "Tree"}, ValueError, r"FreeWake.far_field must be .*got 'Tree'"),
    ({"far_field": None}, TypeError, r"FreeWake.far_field must be .*got NoneType"),
    ({"far_field": 2}, TypeError, r"FreeWake.far_field must be .*got int"),
    ({"bh_theta": 1.0}, ValueError, r"FreeWake.bh_theta must be < 1 with far_field 'quadrupole', got 1.0"),
    ({"bh_theta": -0.5}, ValueError, r"FreeWake.bh_theta must be > 0"),
    ({"bh_theta": math.inf, "far_field": "tree"}, ValueError, r"FreeWake.bh_theta must be finite"),
    ({"bh_theta": 11.0, "far_field": "monopole"}, ValueError, r"FreeWake.bh_theta must be <= 10"),
    ({"bh_theta": "0.5"}, TypeError, r"FreeWake.bh_theta must be a real number"),
    ({"far_field_tolerance": -0.1}, ValueError, r"FreeWake.far_field_tolerance must be >= 0"),
    ({"far_field_tolerance": math.nan}, ValueError, r"FreeWake.far_field_tolerance must be finite"),
    ({"far_field_tolerance": 11.0}, ValueError, r"FreeWake.far_field_tolerance must be <= 10"),
    ({"far_field_tolerance": "0.3"}, TypeError, r"FreeWake.far_field_tolerance must be a real number"),
    ({"far_field": "tree", "far_field_tolerance": 0.3}, ValueError,
     r"FreeWake.far_field_tolerance applies to far_field 'quadrupole' only; it must be 0 or None with 'tree'"),
])
def test_bad_far_field_settings_are_refused_naming_the_argument(settings, error, match):
    with pytest.raises(error, match=match):
        FreeWake(ROTORS["linear"], **settings)


def test_the_compiled_rotors_own_theta_is_taken_as_it_is(wakes):
    # A compiled rotor may carry an opening parameter FreeWake would refuse; without theta,
    # vpm_step takes it as the rotor's own step does (the quadrupole still needs it below 1).
    core = _aelith._VpmRotorLinear(ROTORS["linear"].definition(), LINEAR.compiled(), bh_theta=20.0,
                                   bh_min_particles=0)
    inputs, state = HOVER.inputs(), wakes["linear"]
    ref, ref_state = core.step(inputs, state, 1e-3)
    result, after = _native.vpm_step(core, inputs, state, 1e-3)
    np.testing.assert_array_equal(result.F_world, ref.F_world)
    np.testing.assert_array_equal(aelith.wake_particles(after), aelith.wake_particles(ref_state))
    with pytest.raises(ValueError, match=r"'theta': must be finite, > 0 and < 1 for far_field 'quadrupole'"):
        _native.vpm_step(core, inputs, state, 1e-3, far_field="quadrupole")
    # The direct sum has no theta to check.
    np.testing.assert_array_equal(_native.wake_velocity(state, theta=math.nan), _native.wake_velocity(state))


def test_native_entries_refuse_hostile_input(wakes):
    state = wakes["linear"]
    core = FreeWake(ROTORS["linear"], **SETTINGS).core
    inputs = HOVER.inputs()
    cases = [
        (lambda: _native.vpm_step(None, inputs, state, 1e-3), TypeError, r"'rotor'"),
        (lambda: _native.vpm_step(LINEAR.compiled(), inputs, state, 1e-3), TypeError, r"'rotor'"),
        (lambda: _native.vpm_step(core, None, state, 1e-3), TypeError, r"'inputs'"),
        (lambda: _native.vpm_step(core, inputs, inputs, 1e-3), TypeError, r"'state'"),
        (lambda: _native.vpm_step(core, inputs, state, None), TypeError, r"'dt'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field=None), TypeError, r"'far_field'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field=b"tree"), TypeError, r"'far_field'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field="direct"), ValueError,
         r"'far_field': must be 'tree', 'monopole' or 'quadrupole', got 'direct'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, "tree"), ValueError, r"integration_method 'tree'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, None, "tree"), TypeError, r"positional"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field="tree", theta=math.nan), ValueError,
         r"'theta': must be finite, > 0 and <= 10 for far_field 'tree', got nan"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field="monopole", theta=-0.5), ValueError,
         r"'theta'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field="quadrupole", theta=1.0), ValueError,
         r"'theta': must be finite, > 0 and < 1 for far_field 'quadrupole', got 1.0"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field="quadrupole", theta=0.0), ValueError,
         r"'theta'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, theta="0.5"), TypeError, r"'theta'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field="tree", bogus=1), TypeError, r"bogus"),
        (lambda: _native.vpm_step_loads(core, inputs, state, 1e-3, far_field="quad"), ValueError, r"'far_field'"),
        (lambda: _native.vpm_step_loads(core, inputs, state, 1e-3, theta=math.inf), ValueError, r"'theta'"),
        (lambda: _native.wake_velocity(None), TypeError, r"'state'"),
        (lambda: _native.wake_velocity(core), TypeError, r"'state'"),
        (lambda: _native.wake_velocity(state, far_field=3), TypeError, r"'far_field'"),
        (lambda: _native.wake_velocity(state, far_field="exact"), ValueError,
         r"must be 'direct', 'tree', 'monopole' or 'quadrupole'"),
        (lambda: _native.wake_velocity(state, far_field="quadrupole", theta=-1.0), ValueError, r"'theta'"),
        (lambda: _native.wake_velocity(state, far_field="tree", theta=math.inf), ValueError, r"'theta'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field="quadrupole", tolerance=-1.0), ValueError,
         r"'tolerance': must be finite, >= 0 and <= 10, got -1.0"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field="quadrupole", tolerance=math.nan), ValueError,
         r"'tolerance'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field="quadrupole", tolerance="0.3"), TypeError,
         r"'tolerance'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, far_field="monopole", tolerance=0.3), ValueError,
         r"'tolerance': applies to far_field 'quadrupole' only, not 'monopole'"),
        (lambda: _native.vpm_step(core, inputs, state, 1e-3, tolerance=0.3), ValueError, r"not 'tree'"),
        (lambda: _native.vpm_step_loads(core, inputs, state, 1e-3, far_field="quadrupole", tolerance=math.inf),
         ValueError, r"'tolerance'"),
        (lambda: _native.wake_velocity(state, far_field="direct", tolerance=0.3), ValueError, r"not 'direct'"),
        (lambda: _native.wake_velocity(state, far_field="quadrupole", tolerance=20.0), ValueError, r"'tolerance'"),
    ]
    for call, error, match in cases:
        with pytest.raises(error, match=match):
            call()
    # Speeds must come one per wake particle.
    arrays = _native.vpm_state_arrays(state)
    fields = [arrays[k] for k in ("psi", "has_wake", "wake", "gamma", "gamma_blades", "beta", "beta_dot",
                                  "servo_theta", "servo_rate")]
    for bad in (np.ones(state.n_particles - 1), np.ones(state.n_particles + 1)):
        with pytest.raises(ValueError, match=r"wake_speed must hold one value per wake particle"):
            _native.vpm_state_from_arrays(*fields, wake_speed=bad)
    with pytest.raises(TypeError, match=r"'wake_speed'"):
        _native.vpm_state_from_arrays(*fields, wake_speed="fast")
    # An empty wake gives an empty velocity array; a step from rest works with every choice.
    empty = core.initial_rotor_state()
    assert _native.wake_velocity(empty, far_field="quadrupole").shape == (0,)
    for ff in ("tree", "monopole", "quadrupole"):
        result, after = _native.vpm_step(core, inputs, empty, 1e-3, far_field=ff)
        assert after.n_particles > 0 and np.isfinite(result.F_world).all()
    result, after = _native.vpm_step(core, inputs, empty, 1e-3, far_field="quadrupole", tolerance=0.3)
    assert after.n_particles > 0 and np.isfinite(result.F_world).all()
