"""The Pitt-Peters and Oye dynamic-inflow models from Python."""

import math

import numpy as np
import pytest

import aelith
from aelith import _aelith

from rotors import definition, forward, inputs, linear_polar, tabulated_polar

PP = [_aelith._PittPetersModelLinear, _aelith._PittPetersModelTabulated]
OYE = [_aelith._OyeBEMModelLinear, _aelith._OyeBEMModelTabulated]


def build(cls, defn=None, n_psi=16, coupling_k=0.0):
    linear = issubclass(cls, (_aelith._PittPetersModelLinear, _aelith._OyeBEMModelLinear))
    polar = linear_polar() if linear else tabulated_polar()
    defn = definition() if defn is None else defn
    if issubclass(cls, tuple(OYE)):
        return cls(defn, polar, n_psi, coupling_k)
    return cls(defn, polar, n_psi)


def relax(model, ri, dt=None, n=3000):
    # The Pitt-Peters harmonics feed back explicitly through the hub moments: on
    # this 1 m rotor steps above a few milliseconds make that loop unstable.
    if dt is None:
        dt = 0.002 if isinstance(model, tuple(PP)) else 0.02
    st = model.initial_rotor_state()
    for _ in range(n):
        r, st = model.step(ri, st, dt)
    return r, st


def thrust(r):
    return -r.F_world[2]


@pytest.mark.parametrize("cls", PP + OYE)
def test_relaxed_hover_thrust_is_close_to_the_quasi_static_thrust(cls):
    ri = inputs(collective=0.3)
    qs = _aelith._QuasiStaticBEMLinear(definition(), linear_polar(), 16)
    T_qs = thrust(qs.compute_forces(ri, qs.initial_rotor_state())[0])
    r, st = relax(build(cls), ri)
    assert thrust(r) == pytest.approx(T_qs, rel=0.10)
    # Settled: the derivative vanishes.
    _, deriv = build(cls).compute_forces(ri, st)
    assert np.abs(deriv.to_array()).max() < 1e-6


@pytest.mark.parametrize("cls", PP + OYE)
def test_collective_step_overshoots_and_settles(cls):
    m = build(cls)
    _, st = relax(m, inputs(collective=0.25))
    dt = 0.002 if cls in PP else 0.01
    history = []
    for _ in range(int(20 / dt) if cls in OYE else 3000):
        r, st = m.step(inputs(collective=0.32), st, dt)
        history.append(thrust(r))
    T_final = history[-1]
    assert max(history) > 1.05 * T_final   # the inflow lags: the thrust overshoots
    assert abs(history[-1] - history[-2]) < 1e-6 * T_final


@pytest.mark.parametrize("cls", PP + OYE)
def test_slow_rotor_has_no_load_and_inflow_relaxes_to_zero(cls):
    m = build(cls)
    n = len(m.initial_rotor_state().to_array())
    st = m.initial_rotor_state().from_array(np.full(n, 0.05))
    ri = inputs(omega=1.0)
    r, deriv = m.compute_forces(ri, st)
    assert tuple(r.F_world) == (0.0, 0.0, 0.0) and r.Q_spin == 0.0
    assert np.all(np.sign(deriv.to_array()[:1]) == -1)
    # The time constants are long here (velocity floor 0.01 m/s); the semi-implicit
    # update is stable for any step length.
    for _ in range(2000):
        _, st = m.step(ri, st, 0.5)
    assert np.abs(st.to_array()).max() < 1e-3


@pytest.mark.parametrize("cls", PP + OYE)
def test_update_rules_agree_for_small_steps_and_differ_as_written_for_large(cls):
    m = build(cls)
    ri = forward(0.15)
    st = m.initial_rotor_state()
    small = [m.step(ri, st, 1e-7, name)[1].to_array() for name in ("explicit", "semi_implicit", "exponential")]
    np.testing.assert_allclose(small[1], small[0], rtol=1e-5, atol=1e-15)
    np.testing.assert_allclose(small[2], small[0], rtol=1e-5, atol=1e-15)
    # dt = 0 returns the old state with every rule.
    for name in ("explicit", "semi_implicit", "exponential"):
        np.testing.assert_array_equal(m.step(ri, st, 0.0, name)[1].to_array(), st.to_array())


def test_large_step_behaviour_for_a_fixed_target():
    # One Pitt-Peters step with dt >> tau from zero inflow: explicit overshoots the
    # target, semi-implicit stays below it, exponential lands on it.
    m = build(_aelith._PittPetersModelLinear)
    ri = inputs(collective=0.3)
    st = _aelith.PittPetersRotorState(0.0, 0.0, 0.0)
    _, deriv = m.compute_forces(ri, st)
    tau = m.inflow_taus(ri, st)[0]
    target = deriv.lambda_0 * tau
    dt = 10 * tau
    ex = m.step(ri, st, dt, "explicit")[1].lambda_0
    si = m.step(ri, st, dt, "semi_implicit")[1].lambda_0
    xp = m.step(ri, st, dt, "exponential")[1].lambda_0
    assert ex > target > si > 0.8 * target
    assert xp == pytest.approx(target, rel=1e-4)


@pytest.mark.parametrize("cls", PP + OYE)
def test_step_returns_loads_at_the_old_state_and_leaves_it_unchanged(cls):
    m = build(cls)
    ri = forward(0.2, tilt_lon=0.01)
    _, st = relax(m, ri, n=50)
    before = st.to_array().copy()
    r_step, new = m.step(ri, st, 0.01)
    r_now, _ = m.compute_forces(ri, st)
    assert repr(r_step) == repr(r_now)
    np.testing.assert_array_equal(st.to_array(), before)
    assert new is not st and type(new) is type(st)


def test_inflow_taus_shapes():
    ri = inputs()
    pp = build(_aelith._PittPetersModelLinear)
    taus = pp.inflow_taus(ri, pp.initial_rotor_state())
    assert taus.shape == (3,) and taus[1] == taus[2] and taus[0] > taus[1] > 0
    fast = pp.inflow_taus(ri, _aelith.PittPetersRotorState(0.5, 0.0, 0.0))
    assert fast[0] < taus[0] and fast[1] < taus[1]
    oye = build(_aelith._OyeBEMModelLinear)
    taus = oye.inflow_taus(ri, oye.initial_rotor_state())
    assert taus.shape == (40,) and np.all(taus[:20] == taus[0]) and np.all(taus[20:] < taus[0])
    still = oye.inflow_taus(inputs(omega=0.0), oye.initial_rotor_state())
    assert np.all(np.isinf(still))


def test_pitt_peters_state_class():
    s = _aelith.PittPetersRotorState(0.1, -0.02, 0.03)
    np.testing.assert_array_equal(s.to_array(), [0.1, -0.02, 0.03])
    s.lambda_c = 0.5
    assert s.lambda_c == 0.5
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del s.lambda_s
    new = s.from_array(np.array([[1.0, 2.0, 3.0]]).T)
    assert (new.lambda_0, new.lambda_c, new.lambda_s) == (1.0, 2.0, 3.0) and s.lambda_0 == 0.1
    for bad, n in ((np.zeros(2), 2), (np.zeros((2, 2)), 4)):
        with pytest.raises(ValueError, match=rf"^PittPetersRotorState expects 3 states, got {n}$"):
            s.from_array(bad)
    with pytest.raises(TypeError, match="^The given array is not contiguous$"):
        s.from_array(np.zeros(6)[::2])


def test_oye_state_class():
    s = _aelith.OyeRotorState(np.array([1.0, 2.0]), np.array([[3.0], [4.0]]))
    np.testing.assert_array_equal(s.W_int, [1.0, 2.0])
    np.testing.assert_array_equal(s.W, [3.0, 4.0])
    np.testing.assert_array_equal(s.to_array(), [1.0, 2.0, 3.0, 4.0])
    assert s.W is not s.W
    z = _aelith.OyeRotorState.zeros(3)
    np.testing.assert_array_equal(z.to_array(), np.zeros(6))
    assert len(s.from_array(np.zeros(0)).W) == 0
    np.testing.assert_array_equal(s.from_array(np.arange(6.0)).W, [3.0, 4.0, 5.0])
    with pytest.raises(ValueError, match=r"^OyeRotorState array length 3 invalid; expected 2\*n_elements$"):
        s.from_array(np.zeros(3))
    with pytest.raises(ValueError, match="^W_int and W must have equal length$"):
        _aelith.OyeRotorState(np.zeros(2), np.zeros(3))
    with pytest.raises(OverflowError):
        _aelith.OyeRotorState.zeros(-1)
    with pytest.raises(MemoryError):
        _aelith.OyeRotorState.zeros(2**62)


@pytest.mark.parametrize("n", [19, 21, 0])
def test_oye_state_of_the_wrong_length_raises_index_error(n):
    m = build(_aelith._OyeBEMModelLinear)
    st = _aelith.OyeRotorState.zeros(n)
    ri = inputs()
    for call in (lambda: m.compute_forces(ri, st), lambda: m.step(ri, st, 0.01),
                 lambda: m.inflow_taus(ri, st)):
        with pytest.raises(IndexError, match=f"^OyeRotorState has {n} elements, model has 20$"):
            call()
    np.testing.assert_array_equal(st.to_array(), np.zeros(2 * n))


def test_coupling_k_is_reported_and_changes_nothing():
    a = build(_aelith._OyeBEMModelLinear, coupling_k=0.0)
    b = build(_aelith._OyeBEMModelLinear, coupling_k=7.5)
    assert (a.coupling_k, b.coupling_k) == (0.0, 7.5)
    ri = forward(0.2)
    st = a.initial_rotor_state()
    assert repr(a.step(ri, st, 0.01)[0]) == repr(b.step(ri, st, 0.01)[0])
    np.testing.assert_array_equal(a.step(ri, st, 0.01)[1].to_array(), b.step(ri, st, 0.01)[1].to_array())
    np.testing.assert_array_equal(a.inflow_taus(ri, st), b.inflow_taus(ri, st))


@pytest.mark.parametrize("cls", PP + OYE)
def test_wrong_state_class_and_element_limits(cls):
    m = build(cls)
    with pytest.raises(TypeError, match="^argument 'state': 'QuasiStaticRotorState' object cannot be converted"):
        m.compute_forces(inputs(), _aelith.QuasiStaticRotorState())
    with pytest.raises(ValueError, match="^Unknown integration_method 'rk4'"):
        m.step(inputs(), m.initial_rotor_state(), 0.01, "RK4")
    with pytest.raises(aelith.InternalFailure, match="^assertion failed: n <= MAX_BEM_ELEMENTS$"):
        build(cls, definition(257))
    big = build(cls, definition(256))
    with pytest.raises(aelith.InternalFailure, match="^assertion failed: n_r < MAX_BEM_ELEMENTS$"):
        big.compute_forces(inputs(), big.initial_rotor_state())



def test_unknown_method_is_reported_before_the_state_is_checked():
    m = build(_aelith._OyeBEMModelLinear)
    short = _aelith.OyeRotorState.zeros(3)
    with pytest.raises(IndexError, match="^OyeRotorState has 3 elements, model has 20$"):
        m.step(inputs(), short, 0.01)
    with pytest.raises(ValueError, match="^Unknown integration_method 'bogus'"):
        m.step(inputs(), short, 0.01, "bogus")

@pytest.mark.parametrize("cls", PP + OYE)
def test_subclass_and_properties(cls):
    sub = type("Mine", (cls,), {"extra": lambda self: 42})
    m = build(sub, n_psi=9)
    assert m.extra() == 42 and m.n_psi_elements == 9 and m.defn.name == "test rotor"
    r, _ = m.compute_forces(inputs(), m.initial_rotor_state())
    np.testing.assert_allclose(r.M_spin, [0.0, 0.0, r.Q_spin])
    assert math.isfinite(r.Q_spin)
