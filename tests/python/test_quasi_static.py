"""The quasi-static BEM model from Python."""

import math
import pickle

import numpy as np
import pytest

import aelith
from aelith import _aelith

from rotors import (AIRFOIL, definition, forward, inputs, linear_polar, polar_for, rot_y, rot_z, tabulated_polar,
                    thrust)

MODELS = [_aelith._QuasiStaticBEMLinear, _aelith._QuasiStaticBEMTabulated]


@pytest.fixture(params=MODELS, ids=["linear", "tabulated"])
def model(request):
    return request.param(definition(), polar_for(request.param), 36)


def forces(model, ri):
    return model.compute_forces(ri, model.initial_rotor_state())[0]


def test_hover_matches_blade_element_momentum_theory(model):
    # Constant chord, no twist, no tip loss: the classic closed form per annulus,
    # lambda = sigma a/16 (sqrt(1 + 32 theta x/(sigma a)) - 1), integrated over the span.
    cls = type(model)
    defn = _aelith.RotorDefinition(
        _aelith.BladeGeometry(3, 1.0, 0.15, 0.06, 0.0, 100, [], [], [], False),
        _aelith.LinearPolarParameters(0.0, 5.7, 0.0, 12.0), None, "", "")
    if cls is _aelith._QuasiStaticBEMTabulated:
        alpha = np.radians(np.arange(-30.0, 30.5, 0.5))
        cl, _ = _aelith.LinearPolar(0.0, 5.7, 0.0, math.radians(12.0)).cl_cd_arr(alpha)
        polar = _aelith.TabulatedPolar(alpha, cl, np.zeros_like(alpha))
    else:
        polar = _aelith.LinearPolar(0.0, 5.7, 0.0, math.radians(12.0))
    m = cls(defn, polar, 8)
    theta, omega, rho = 0.15, 50.0, 1.2
    T = thrust(forces(m, inputs(collective=theta, omega=omega, rho=rho)))
    sigma, a, n = 3 * 0.06 / math.pi, 5.7, 100
    x = 0.15 + 0.85 * (np.arange(n) + 0.5) / n
    lam = sigma * a / 16 * (np.sqrt(1 + 32 * theta * x / (sigma * a)) - 1)
    dCT = 4 * lam**2 * x * (0.85 / n)
    T_theory = dCT.sum() * rho * math.pi * (omega * 1.0) ** 2
    assert T == pytest.approx(T_theory, rel=0.02)


def _no_swirl_bem(B, R, r0, chord, twist_rad, theta, n, omega, rho, cl_alpha, cd0):
    """Hover blade-element/momentum loads per annulus without swirl (a' = 0), with the
    Prandtl tip and root factors: dT = 4 pi rho r F v^2 dr balanced against the blade
    element thrust, solved by bisection on the inflow ratio."""
    dr = (R - r0) / n
    r = r0 + dr * (np.arange(n) + 0.5)
    x, x0 = r / R, r0 / R

    def balance(lam):
        phi = np.arctan2(lam * omega * R, omega * r)
        s = np.abs(np.sin(phi))
        F = (2 / np.pi) * np.arccos(np.exp(-B / 2 * (1 - x) / (x * s)))
        F *= (2 / np.pi) * np.arccos(np.exp(-B / 2 * (x - x0) / (x0 * s)))
        alpha = theta + twist_rad * np.ones(n) - phi
        cl, cd = cl_alpha * alpha, cd0
        W2 = (omega * r) ** 2 + (lam * omega * R) ** 2
        dT_blade = 0.5 * rho * W2 * B * chord * (cl * np.cos(phi) - cd * np.sin(phi))
        dQ_blade = 0.5 * rho * W2 * B * chord * (cl * np.sin(phi) + cd * np.cos(phi)) * r
        dT_momentum = 4 * np.pi * rho * r * F * (lam * omega * R) ** 2
        return dT_blade - dT_momentum, dT_blade, dQ_blade

    lo, hi = np.full(n, 1e-9), np.full(n, 0.5)
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        up = balance(mid)[0] > 0
        lo, hi = np.where(up, mid, lo), np.where(up, hi, mid)
    _, dT, dQ = balance(0.5 * (lo + hi))
    return float(dT.sum() * dr), float(dQ.sum() * dr)


@pytest.mark.parametrize("chord", [0.08, 0.30])  # solidity 0.051 and 0.19
def test_swirl_lowers_hover_thrust_below_the_no_swirl_result(chord):
    # Angular momentum: an element that absorbs torque drags the air round with the
    # blade, so the blade sees less tangential speed than omega r. Thrust and torque
    # then lie a little below the swirl-free blade-element/momentum result; the
    # opposite sign of the swirl puts them above it.
    B, R, r0, theta, omega, rho = 2, 1.0, 0.15, 0.2, 60.0, 1.225
    defn = _aelith.RotorDefinition(_aelith.BladeGeometry(B, R, r0, chord, 0.0, 40, [], [], [], True),
                                   AIRFOIL, None, "", "")
    r = forces(_aelith._QuasiStaticBEMLinear(defn, linear_polar(), 36), inputs(collective=theta, omega=omega))
    T_ref, Q_ref = _no_swirl_bem(B, R, r0, chord, 0.0, theta, 40, omega, rho, 5.7, 0.011)
    assert 0.9 * T_ref < thrust(r) < T_ref
    assert 0.9 * Q_ref < r.Q_spin < Q_ref


def test_thrust_rises_with_collective_and_torque_is_positive(model):
    T = [thrust(forces(model, inputs(collective=c))) for c in (0.2, 0.25, 0.3, 0.35)]
    assert all(b > a > 0 for a, b in zip(T, T[1:]))
    assert forces(model, inputs()).Q_spin > 0


@pytest.mark.parametrize("ri", [inputs(), forward(0.2), inputs(R=rot_y(0.3) @ rot_z(0.7), wind=(3, -2, 1)),
                                inputs(tilt_lon=0.03, tilt_lat=-0.02)])
def test_spin_moment_is_torque_along_the_shaft(model, ri):
    r = forces(model, ri)
    np.testing.assert_allclose(r.M_spin, r.Q_spin * ri.R_hub[:, 2], rtol=0, atol=1e-15 * abs(r.Q_spin) + 1e-300)


def test_loads_rotate_with_the_hub(model):
    # The same flight seen from a rotated world: hub-frame loads are identical.
    R = rot_y(0.4) @ rot_z(-1.1)
    wind_hub = np.array([-12.0, 3.0, -1.0])
    level = forces(model, inputs(wind=wind_hub, tilt_lon=0.02))
    turned = forces(model, inputs(R=R, wind=R @ wind_hub, tilt_lon=0.02))
    np.testing.assert_allclose(turned.F_world, R @ level.F_world, atol=1e-12)
    np.testing.assert_allclose(turned.m_hub_world, R @ level.m_hub_world, atol=1e-12)
    assert turned.Q_spin == pytest.approx(level.Q_spin, rel=1e-12)


def test_cyclic_tilt_moment_follows_the_swashplate_law(model):
    # Longitudinal tilt gives theta_1c < 0: less pitch at psi = 0 (blade along hub +x),
    # more at psi = pi; the thrust moment M_c = <cos psi * r dT> is negative, reported
    # as the hub moment about y. A lateral tilt gives theta_1s > 0 and M_s > 0 about x.
    base = forces(model, inputs())
    lon = forces(model, inputs(tilt_lon=0.02))
    lat = forces(model, inputs(tilt_lat=0.02))
    assert np.allclose(base.m_hub_world, 0.0, atol=1e-12)
    assert lon.m_hub_world[1] < 0 and abs(lon.m_hub_world[0]) < 0.05 * abs(lon.m_hub_world[1])
    assert lat.m_hub_world[0] > 0 and abs(lat.m_hub_world[1]) < 0.05 * abs(lat.m_hub_world[0])


def test_hover_is_axisymmetric_and_independent_of_stations():
    defn, polar = definition(), linear_polar()
    a = forces(_aelith._QuasiStaticBEMLinear(defn, polar, 1), inputs())
    b = forces(_aelith._QuasiStaticBEMLinear(defn, polar, 36), inputs())
    assert repr(a) == repr(b)
    # A tiny tilt takes the azimuth-resolved path: the result changes (averaged sweep).
    c = forces(_aelith._QuasiStaticBEMLinear(defn, polar, 36), inputs(tilt_lon=1e-6))
    assert c.F_world[2] != b.F_world[2]
    assert c.F_world[2] == pytest.approx(b.F_world[2], rel=1e-3)


def test_slow_rotor_stays_axisymmetric_in_forward_flight():
    m = _aelith._QuasiStaticBEMLinear(definition(), linear_polar(), 36)
    r = forces(m, inputs(wind=(-20.0, 0.0, 0.0), omega=1.0))
    assert r.m_hub_world[0] == 0.0 and r.m_hub_world[1] == 0.0 and r.F_world[0] == 0.0


def test_stopped_rotor_has_no_load(model):
    r = forces(model, inputs(omega=0.0, wind=(0.0, 0.0, -5.0)))
    assert tuple(r.F_world) == (0.0, 0.0, 0.0) and r.Q_spin == 0.0


def test_forward_flight_gives_in_plane_force_and_rolling_moment(model):
    r = forces(model, forward(0.2))
    assert thrust(r) > 0 and np.all(np.isfinite(r.F_world))
    # Advancing side on psi = pi/2 ... the lift asymmetry rolls the disc.
    assert abs(r.m_hub_world[0]) > 1e-3


def test_descent_into_the_windmill_state_stays_finite(model):
    omega_R = 60.0
    for v in np.linspace(0.0, 0.6, 13):
        # Hub moving along -shaft: air comes through the disc along +n.
        r = forces(model, inputs(collective=0.1, wind=(0.0, 0.0, v * omega_R)))
        assert np.all(np.isfinite(r.F_world)) and math.isfinite(r.Q_spin)


def test_flapping_rotor_cancels_hub_moment_with_zero_hinge_stiffness():
    flap = _aelith.FlapProperties(0.05, 0.0)
    m = _aelith._QuasiStaticBEMLinear(definition(flap=flap), linear_polar(), 36)
    r = forces(m, forward(0.2))
    rigid = forces(_aelith._QuasiStaticBEMLinear(definition(), linear_polar(), 36), forward(0.2))
    # A hinge without spring carries no moment; the disc tilts the thrust instead.
    assert np.allclose(r.m_hub_world, 0.0, atol=1e-12)
    assert r.F_world[0] != rigid.F_world[0]
    # With zero flap inertia the rigid result is reported.
    m0 = _aelith._QuasiStaticBEMLinear(definition(flap=_aelith.FlapProperties(0.0, 5.0)), linear_polar(), 36)
    assert repr(forces(m0, forward(0.2))) == repr(rigid)


def test_servo_flap_rotor_evaluates():
    servo = _aelith.ServoFlapActuation(2e-3, 0.05, _aelith.ServoFlapGeometry(-0.6, 0.7, 1.2),
                                       ac_offset_m=0.01)
    m = _aelith._QuasiStaticBEMLinear(definition(servoflap=servo), linear_polar(), 36)
    r = forces(m, forward(0.15, tilt_lon=0.02))
    assert np.all(np.isfinite(r.F_world))
    # No damper and no aerodynamic stiffness: J = 0, zero blade pitch.
    servo0 = _aelith.ServoFlapActuation(2e-3, 0.0, _aelith.ServoFlapGeometry(-0.6, 0.7, 0.9))
    m0 = _aelith._QuasiStaticBEMLinear(definition(servoflap=servo0), linear_polar(), 36)
    flat = forces(m0, inputs(collective=0.3))
    zero = forces(_aelith._QuasiStaticBEMLinear(definition(), linear_polar(), 36), inputs(collective=0.0))
    assert repr(flat) == repr(zero)


def test_compute_forces_is_pure(model):
    ri = forward(0.2, tilt_lon=0.01)
    st = model.initial_rotor_state()
    before = (ri.R_hub.copy(), ri.wind_world.copy(), ri.tilt_lon)
    r1, d1 = model.compute_forces(ri, st)
    r2, d2 = model.compute_forces(ri, st)
    assert repr(r1) == repr(r2) and d1 is not st and d1 is not d2
    assert (ri.R_hub == before[0]).all() and (ri.wind_world == before[1]).all() and ri.tilt_lon == before[2]


@pytest.mark.parametrize("name", ["explicit", "SEMI_IMPLICIT", "Exponential", "exp", "Implicit", None])
def test_step_accepts_method_names(model, name):
    ri = forward(0.1)
    st = model.initial_rotor_state()
    r, new = model.step(ri, st, 0.01, name)
    assert repr(r) == repr(forces(model, ri))
    assert type(new) is _aelith.QuasiStaticRotorState and new is not st


@pytest.mark.parametrize("name", ["semi implicit", "rk4", ""])
def test_step_rejects_unknown_method_names(model, name):
    with pytest.raises(ValueError) as info:
        model.step(inputs(), model.initial_rotor_state(), 0.01, name.upper())
    assert str(info.value) == (f"Unknown integration_method '{name}'. "
                               "Use 'semi_implicit', 'explicit', or 'exponential'.")


def test_argument_errors(model):
    st, ri = model.initial_rotor_state(), inputs()
    cases = [
        (lambda: model.compute_forces(st, st), "argument 'inputs': 'QuasiStaticRotorState' object cannot be "
                                               "converted to 'RotorInputs'"),
        (lambda: model.compute_forces(ri, ri), "argument 'state': 'RotorInputs' object cannot be converted to "
                                               "'QuasiStaticRotorState'"),
        (lambda: model.step(ri, st, "x"), "argument 'dt': "),
        (lambda: model.step(ri, st, 0.1, 3), "argument 'integration_method': "),
        (lambda: model.inflow_taus(ri), f"{type(model).__name__}.inflow_taus() missing 1 required positional "
                                        "argument: 'state'"),
    ]
    for call, message in cases:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value).startswith(message)


def test_constructor_errors():
    defn, lin, tab = definition(), linear_polar(), tabulated_polar()
    with pytest.raises(TypeError, match="^argument 'polar': 'TabulatedPolar' object cannot be converted to "
                                        "'LinearPolar'$"):
        _aelith._QuasiStaticBEMLinear(defn, tab, 4)
    with pytest.raises(TypeError, match="^argument 'polar': 'LinearPolar' object"):
        _aelith._QuasiStaticBEMTabulated(defn, lin, 4)
    with pytest.raises(TypeError, match="^argument 'defn': "):
        _aelith._QuasiStaticBEMLinear(defn.blade, lin, 4)
    with pytest.raises(OverflowError):
        _aelith._QuasiStaticBEMLinear(defn, lin, -1)


def test_element_limits_raise_internal_failure_and_leave_the_model_usable():
    lin = linear_polar()
    with pytest.raises(aelith.InternalFailure, match=r"^assertion failed: n <= MAX_BEM_ELEMENTS$"):
        _aelith._QuasiStaticBEMLinear(definition(257), lin, 4)
    with pytest.raises(aelith.InternalFailure, match=r"^assertion failed: n_psi > 0$"):
        _aelith._QuasiStaticBEMLinear(definition(), lin, 0)
    m = _aelith._QuasiStaticBEMLinear(definition(256), lin, 4)
    hover = forces(m, inputs())
    assert thrust(hover) > 0  # the axisymmetric path is not limited
    try:
        forces(m, forward(0.2))
    except Exception:  # noqa: BLE001 - must not be an ordinary exception
        pytest.fail("internal failure caught as Exception")
    except BaseException as e:  # noqa: B036
        assert type(e) is aelith.InternalFailure
        assert str(e) == "assertion failed: n_r < MAX_BEM_ELEMENTS"
    assert repr(forces(m, inputs())) == repr(hover)


def test_model_surface(model):
    assert model.n_psi_elements == 36
    d1, d2 = model.defn, model.defn
    assert d1 is not d2 and d1.name == "test rotor" and d1.blade.n_elements == 20
    st = model.initial_rotor_state()
    taus = model.inflow_taus(inputs(), st)
    assert taus.dtype == np.float64 and taus.shape == (0,)
    with pytest.raises(TypeError):
        pickle.dumps(model)


def test_models_are_subclassable():
    class MyModel(_aelith._QuasiStaticBEMLinear):
        def hover_thrust(self, collective):
            return thrust(forces(self, inputs(collective=collective)))

    m = MyModel(definition(), linear_polar(), 12)
    assert m.hover_thrust(0.2) > 0 and isinstance(m, _aelith._QuasiStaticBEMLinear)


def test_state_class():
    st = _aelith.QuasiStaticRotorState()
    arr = st.to_array()
    assert arr.dtype == np.float64 and arr.shape == (0,)
    for empty in (np.zeros(0), np.zeros((0, 4)), np.zeros((3, 0), order="F")):
        new = st.from_array(empty)
        assert type(new) is _aelith.QuasiStaticRotorState and new is not st
    for bad, n in ((np.zeros(1), 1), (np.zeros((2, 3)), 6)):
        with pytest.raises(ValueError, match=rf"^QuasiStaticRotorState expects 0 states, got {n}$"):
            st.from_array(bad)
    with pytest.raises(TypeError, match="^argument 'arr': "):
        st.from_array([])
    with pytest.raises(TypeError):
        _aelith.QuasiStaticRotorState(1)
    with pytest.raises(TypeError):
        type("S", (_aelith.QuasiStaticRotorState,), {})


def test_aero_result_repr_uses_the_text_forms(model):
    r = forces(model, forward(0.2))
    f = r.F_world
    text = repr(r)
    assert text.startswith("AeroResult(F_world=Vec3([") and text.endswith(")")
    inner = text[len("AeroResult(F_world=Vec3(["):text.index("])")].split(", ")
    assert [float(x) for x in inner] == list(f)
    q_text = text.split("), Q_spin=")[1][:-1]
    assert float(q_text) == r.Q_spin and "e" not in q_text  # shortest digits, always positional


def test_inputs_are_borrowed_for_the_whole_call(model):
    ri = inputs()

    class SneakyDt:
        def __float__(self):
            ri.tilt_lon = 0.5  # the call is reading ri
            return 0.01

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        model.step(ri, model.initial_rotor_state(), SneakyDt())
    assert ri.tilt_lon == 0.0
    ri.tilt_lon = 0.5  # released afterwards
    assert ri.tilt_lon == 0.5
