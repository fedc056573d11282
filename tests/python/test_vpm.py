"""The vortex-particle free-wake rotor and VpmRotorState from Python."""

import math

import numpy as np
import pytest

from aelith import _aelith

from rotors import definition, inputs, linear_polar, polar_for, tabulated_polar, thrust

ROTORS = [_aelith._VpmRotorLinear, _aelith._VpmRotorTabulated]
DT = 2 * math.pi / 60.0 / 24  # 15 degrees per step at 60 rad/s


def build(cls=_aelith._VpmRotorLinear, defn=None, **settings):
    return cls(definition() if defn is None else defn, polar_for(cls), **settings)


def march(rotor, n, state=None, ri=None):
    state = rotor.initial_rotor_state() if state is None else state
    ri = inputs() if ri is None else ri
    for _ in range(n):
        aero, state = rotor.step(ri, state, DT)
    return aero, state


# Construction --------------------------------------------------------------------


@pytest.mark.parametrize("cls", ROTORS)
def test_defaults_and_keywords(cls):
    rotor = build(cls)
    explicit = cls(definition(), polar_for(cls),
                   max_particles=4800, sigma=0.18, relax=0.35, nonlinear_lifting_line=True,
                   tip_clustering=True, local_core=True, barnes_hut=False, bh_theta=0.5,
                   bh_min_particles=2048, merge_wake=False, merge_every=0, merge_min_particles=0,
                   merge_kappa=0.7, merge_chi_min=0.9, merge_region_dist=0.0, core_spread_nu=0.0,
                   strength_decay_tau_rev=0.0)
    a1, s1 = march(rotor, 3)
    a2, s2 = march(explicit, 3)
    assert np.array_equal(a1.F_world, a2.F_world) and s1.n_particles == s2.n_particles


def test_single_precision_settings_are_held_as_single():
    # 0.18 is held as the nearest single, 0.18000000715255737: both spellings
    # give the same rotor; a value one single step away does not.
    ref = march(build(sigma=0.18), 3)[0]
    same = march(build(sigma=0.18000000715255737), 3)[0]
    other = march(build(sigma=float(np.nextafter(np.float32(0.18), np.float32(1)))), 3)[0]
    assert np.array_equal(ref.F_world, same.F_world)
    assert not np.array_equal(ref.F_world, other.F_world)
    # The merge and tree settings likewise.
    kw = dict(barnes_hut=True, bh_min_particles=0, merge_wake=True, merge_every=1)
    a = march(build(bh_theta=0.7, merge_kappa=0.3, **kw), 3)
    b = march(build(bh_theta=float(np.float32(0.7)), merge_kappa=float(np.float32(0.3)), **kw), 3)
    assert np.array_equal(a[0].F_world, b[0].F_world) and a[1].n_particles == b[1].n_particles


@pytest.mark.parametrize(
    "kwargs, exc, match",
    [
        (dict(defn=None), TypeError, "^argument 'defn': 'NoneType' object cannot be converted to 'RotorDefinition'$"),
        (dict(polar=tabulated_polar()), TypeError, "^argument 'polar': 'TabulatedPolar' object cannot be converted to 'LinearPolar'$"),
        (dict(max_particles=-1), OverflowError, None),
        (dict(max_particles=1.5), TypeError, "^argument 'max_particles': "),
        (dict(sigma="0.1"), TypeError, "^argument 'sigma': "),
        (dict(relax=None), TypeError, "^argument 'relax': "),
        (dict(barnes_hut=1), TypeError, "^argument 'barnes_hut': 'int' object cannot be converted to 'bool'$"),
        (dict(merge_every=-3), OverflowError, None),
        (dict(strength_decay_tau_rev=[1.0]), TypeError, "^argument 'strength_decay_tau_rev': "),
        (dict(sigma="x", relax="y"), TypeError, "^argument 'sigma': "),  # first in signature order
        (dict(tau=1.0), TypeError, r"^_VpmRotorLinear.__new__\(\) got an unexpected keyword argument 'tau'$"),
    ],
)
def test_argument_errors(kwargs, exc, match):
    args = dict(defn=definition(), polar=linear_polar())
    args.update(kwargs)
    with pytest.raises(exc, match=match):
        _aelith._VpmRotorLinear(**args)


def test_values_are_not_range_checked():
    for kw in [dict(sigma=-1.0), dict(relax=7.0), dict(bh_theta=float("nan")), dict(max_particles=2**64 - 1),
               dict(merge_region_dist=float("inf")), dict(core_spread_nu=-1.0), dict(sigma=True)]:
        build(**kw)
    build(barnes_hut=np.bool_(True))


def test_blade_without_elements_is_refused():
    with pytest.raises(ValueError, match=r"^VpmRotor needs at least one blade element \(n_elements is 0\)$"):
        build(defn=definition(n_elements=0))


def test_rotor_classes_can_be_subclassed():
    class Mine(_aelith._VpmRotorLinear):
        pass

    rotor = Mine(definition(), linear_polar(), max_particles=10)
    aero, st = rotor.step(inputs(), rotor.initial_rotor_state(), DT)
    assert st.n_particles == 10
    assert type(st) is _aelith.VpmRotorState


# State -------------------------------------------------------------------------------


def test_empty_states():
    for st in [build().initial_rotor_state(), _aelith.VpmRotorState(), _aelith.VpmRotorState.zeros(),
               _aelith.VpmRotorState.zeros(12), _aelith.VpmRotorState.zeros(n_elements=3)]:
        assert type(st) is _aelith.VpmRotorState and st.n_particles == 0
    with pytest.raises(OverflowError):
        _aelith.VpmRotorState.zeros(-1)
    with pytest.raises(TypeError, match="^argument 'n_elements': "):
        _aelith.VpmRotorState.zeros(1.0)
    with pytest.raises(TypeError):
        _aelith.VpmRotorState(1)


def test_state_docstrings():
    S = _aelith.VpmRotorState
    assert S.zeros.__text_signature__ == "(n_elements=0)"
    assert S.n_particles.__doc__ == "Number of wake particles currently carried (diagnostic)."
    assert S.to_array.__doc__ == (
        "Inflow serialization. VPM carries no scalar inflow DOFs (the free wake\n"
        "lives on this object), so the inflow vector is always empty.")
    assert S.from_array.__doc__ == (
        "Round-trip the inflow vector (which must be empty for VPM). The wake is\n"
        "preserved -- pass the state object itself back into `step` to continue\n"
        "the wake; array serialization only ever covers scalar inflow DOFs.")
    with pytest.raises(AttributeError):
        S().n_particles = 3


def test_array_round_trip_keeps_the_wake():
    rotor = build()
    _, st = march(rotor, 2)
    arr = st.to_array()
    assert arr.dtype == np.float64 and arr.shape == (0,)
    copy = st.from_array(np.empty(0))
    assert copy is not st and copy.n_particles == st.n_particles == 2 * (2 * 2 * 20 + 2)
    # The copy continues the march exactly like the original.
    a1, s1 = rotor.step(inputs(), st, DT)
    a2, s2 = rotor.step(inputs(), copy, DT)
    assert np.array_equal(a1.F_world, a2.F_world) and s1.n_particles == s2.n_particles
    with pytest.raises(ValueError, match=r"^VpmRotorState.from_array expects an empty array \(no scalar inflow DOFs\)$"):
        st.from_array(np.zeros(1))
    assert st.n_particles == 164
    with pytest.raises(TypeError, match="^argument 'arr': "):
        st.from_array([])
    with pytest.raises(TypeError, match="^argument 'arr': "):
        st.from_array(np.empty((0, 0)))
    with pytest.raises(TypeError, match="^argument 'arr': "):
        st.from_array(np.empty(0, dtype=np.float32))


# Methods -----------------------------------------------------------------------------------


def test_compute_forces_converts_then_refuses():
    rotor = build()
    st = rotor.initial_rotor_state()
    with pytest.raises(RuntimeError) as info:
        rotor.compute_forces(inputs(), st)
    assert str(info.value) == (
        "VpmRotor has no single-shot compute_forces: a free-wake VPM rotor must be advanced in time. "
        "Call step(inputs, state, dt) repeatedly (the caller owns the settling loop).")
    with pytest.raises(TypeError, match="^argument '_inputs': "):
        rotor.compute_forces(st, st)
    with pytest.raises(TypeError, match="^argument '_state': 'QuasiStaticRotorState' object"):
        rotor.compute_forces(inputs(), _aelith.QuasiStaticRotorState())
    with pytest.raises(RuntimeError, match="^VpmRotor has no single-shot"):
        rotor.compute_forces(_state=st, _inputs=inputs())


def test_method_signatures():
    for cls in ROTORS:
        assert cls.initial_rotor_state.__text_signature__ == "($self)"
        assert cls.step.__text_signature__ == "($self, inputs, state, dt, integration_method=None)"
        assert cls.compute_forces.__text_signature__ == "($self, _inputs, _state)"
    assert _aelith.VpmRotorState.to_array.__text_signature__ == "($self)"
    assert _aelith.VpmRotorState.from_array.__text_signature__ == "($self, arr)"


def test_step_arguments():
    rotor = build()
    st = rotor.initial_rotor_state()
    with pytest.raises(TypeError, match="^argument 'inputs': "):
        rotor.step(None, st, DT)
    with pytest.raises(TypeError, match="^argument 'state': 'OyeRotorState' object cannot be converted to 'VpmRotorState'$"):
        rotor.step(inputs(), _aelith.OyeRotorState.zeros(3), DT)
    with pytest.raises(TypeError, match="^argument 'dt': "):
        rotor.step(inputs(), st, "0.1")
    with pytest.raises(TypeError, match="^argument 'integration_method': "):
        rotor.step(inputs(), st, DT, 3)
    with pytest.raises(ValueError, match=r"^Unknown integration_method 'rk4'. Use 'semi_implicit', 'explicit', or 'exponential'.$"):
        rotor.step(inputs(), st, DT, "RK4")
    a, s = rotor.step(inputs(), st, DT, None)
    for name in ["semi_implicit", "Explicit", "exp"]:
        b, t = rotor.step(inputs(), st, DT, integration_method=name)
        assert np.array_equal(a.F_world, b.F_world) and np.array_equal(a.M_spin, b.M_spin)
        assert t.n_particles == s.n_particles


@pytest.mark.parametrize("cls", ROTORS)
def test_first_step_sheds_two_particles_per_element_and_one_per_blade(cls):
    rotor = build(cls)
    st = rotor.initial_rotor_state()
    result = rotor.step(inputs(), st, DT)
    assert isinstance(result, tuple) and len(result) == 2
    aero, nxt = result
    assert type(aero) is _aelith.AeroResult and type(nxt) is _aelith.VpmRotorState
    assert nxt.n_particles == 2 * 2 * 20 + 2
    assert st.n_particles == 0  # the input state is left as it was
    assert thrust(aero) > 0 and aero.Q_spin > 0
    np.testing.assert_allclose(aero.M_spin, [0.0, 0.0, aero.Q_spin])


def test_same_state_stepped_twice_gives_independent_successors():
    rotor = build()
    _, st = march(rotor, 3)
    n0 = st.n_particles
    a1, s1 = rotor.step(inputs(collective=0.3), st, DT)
    a2, s2 = rotor.step(inputs(collective=0.3), st, DT)
    a3, s3 = rotor.step(inputs(collective=0.2), st, DT)
    assert s1 is not s2 and np.array_equal(a1.F_world, a2.F_world)
    assert thrust(a3) < thrust(a1)
    assert st.n_particles == n0
    # Continuing one successor leaves the other untouched.
    march(rotor, 2, s1)
    b1, _ = rotor.step(inputs(), s1, DT)
    b2, _ = rotor.step(inputs(), s2, DT)
    assert np.array_equal(b1.F_world, b2.F_world)


def test_hub_attitude_rotates_the_loads():
    from rotors import rot_y
    rotor = build()
    R = rot_y(0.4)
    level, _ = rotor.step(inputs(), rotor.initial_rotor_state(), DT)
    tilted, _ = rotor.step(inputs(R=R), rotor.initial_rotor_state(), DT)
    np.testing.assert_allclose(tilted.F_world, R @ level.F_world, atol=1e-9)
    np.testing.assert_allclose(tilted.M_spin, R @ level.M_spin, atol=1e-9)
    assert tilted.Q_spin == pytest.approx(level.Q_spin)


# Edge cases of the march -------------------------------------------------------------------------


def test_zero_relaxation_emits_nothing():
    rotor = build(relax=0.0)
    a1, st = march(rotor, 1)
    a2, st = march(rotor, 2, st)
    assert st.n_particles == 0
    assert thrust(a1) == pytest.approx(thrust(a2), rel=1e-12) and thrust(a1) > 0


def test_zero_cap_keeps_the_wake_empty():
    rotor = build(max_particles=0)
    st = rotor.initial_rotor_state()
    for _ in range(3):
        _, st = rotor.step(inputs(), st, DT)
        assert st.n_particles == 0


def test_state_over_the_cap_is_used_in_full_and_cut_at_the_end():
    _, st = march(build(), 4)
    assert st.n_particles == 4 * 82
    full, s_full = build().step(inputs(), st, DT)
    capped, s_cap = build(max_particles=50).step(inputs(), st, DT)
    assert s_cap.n_particles == 50 and s_full.n_particles == 5 * 82
    assert np.array_equal(full.F_world, capped.F_world)  # the blades saw the whole wake


def test_state_of_another_discretisation_is_a_cold_start_with_its_wake():
    _, st = march(build(), 3)
    # relax = 0 keeps the circulation at its start values: with the foreign
    # memory replaced by zeros nothing is shed, while the wake still acts.
    other = build(defn=definition(n_elements=12), relax=0.0)
    with_wake, nxt = other.step(inputs(), st, DT)
    without, _ = other.step(inputs(), other.initial_rotor_state(), DT)
    assert nxt.n_particles == st.n_particles
    assert thrust(with_wake) < thrust(without)  # the wake's downwash unloads the blades
    # And the state goes on with the other grid.
    _, nxt2 = build(defn=definition(n_elements=12)).step(inputs(), nxt, DT)
    assert nxt2.n_particles == st.n_particles + 2 * 2 * 12 + 2


@pytest.mark.parametrize(
    "settings, dt",
    [
        (dict(sigma=0.0), DT),
        (dict(sigma=float("nan")), DT),
        (dict(sigma=0.0, barnes_hut=True, bh_min_particles=0), DT),
        (dict(relax=float("nan"), merge_wake=True, merge_every=1), DT),
        (dict(merge_wake=True, merge_every=2, merge_kappa=100.0, merge_chi_min=0.0), DT),
        (dict(core_spread_nu=0.5, strength_decay_tau_rev=0.1), DT),
        (dict(), float("nan")),
        (dict(), 0.0),
        (dict(), -DT),
        (dict(max_particles=7), 1e9),
    ],
)
def test_degenerate_values_do_not_crash(settings, dt):
    rotor = build(**settings)
    st = rotor.initial_rotor_state()
    for _ in range(3):
        aero, st = rotor.step(inputs(), st, dt)
    assert st.n_particles <= 3 * 82
    assert aero.F_world.shape == (3,)


def test_barnes_hut_runs_above_the_threshold():
    _, st = march(build(), 6)
    direct, _ = build().step(inputs(), st, DT)
    tree, _ = build(barnes_hut=True, bh_min_particles=100).step(inputs(), st, DT)
    exact_tree, _ = build(barnes_hut=True, bh_min_particles=100, bh_theta=0.0).step(inputs(), st, DT)
    assert thrust(tree) == pytest.approx(thrust(direct), rel=1e-2)
    assert thrust(tree) != thrust(direct)
    assert thrust(exact_tree) == pytest.approx(thrust(direct), rel=1e-6)


def test_flapping_and_servo_flap_rotors_march():
    flap = _aelith.FlapProperties(0.05, 10.0)
    servo = _aelith.ServoFlapActuation(0.002, 0.01, _aelith.ServoFlapGeometry(-0.5, 0.6, 0.9), 0.005, 0.0)
    ri = inputs(collective=0.15, tilt_lon=0.03)
    rigid, _ = march(build(), 12, ri=ri)
    flapping, _ = march(build(defn=definition(flap=flap)), 12, ri=ri)
    servoed, _ = march(build(defn=definition(servoflap=servo)), 12, ri=ri)
    for a in (flapping, servoed):
        assert np.all(np.isfinite(a.F_world))
    # Flapping relieves the hub moment of the cyclic.
    assert np.linalg.norm(flapping.m_hub_world) != np.linalg.norm(rigid.m_hub_world)
    # The servo-flap blade pitch follows its torsion state, not the swashplate.
    assert thrust(servoed) != pytest.approx(thrust(rigid), rel=1e-3)


def test_wake_particles_copy_the_wake():
    from aelith.io import wake_particles
    rotor = build(max_particles=100)
    assert wake_particles(rotor.initial_rotor_state()).shape == (0, 7)
    _, st = rotor.step(inputs(), rotor.initial_rotor_state(), 0.0)
    p = wake_particles(st)
    assert p.shape == (82, 7) and p.dtype == np.float64
    # dt = 0: the particles sit on the blades (blade 0 along +x, blade 1 along -x),
    # trailing ones at the element edges with zero strength.
    np.testing.assert_allclose(p[0, :3], [0.15, 0.0, 0.0], atol=1e-7)
    np.testing.assert_allclose(p[20, :3], [1.0, 0.0, 0.0], atol=1e-7)
    np.testing.assert_allclose(p[41:, 0] <= 0, True)
    assert np.all(p[:21, 3:6] == 0) and np.all(p[21:41, 3] < 0)
    assert np.all((p[:, 6] > 0) & (p[:, 6] <= np.float32(0.18)))
    p[:] = 7.0
    assert wake_particles(st)[0, 0] == np.float32(0.15)
    with pytest.raises(TypeError, match="^argument 'state': "):
        wake_particles(_aelith.QuasiStaticRotorState())
