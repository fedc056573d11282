"""Inflow relaxation (relax_inflow_py) and the cyclic trim solver (solve_trim_cyclic_py)."""

import math

import numpy as np
import pytest

import aelith
from aelith import _aelith

from rotors import definition, forward, inputs, linear_polar, polar_for, tabulated_polar

CLASSES = [
    _aelith._QuasiStaticBEMLinear, _aelith._QuasiStaticBEMTabulated,
    _aelith._PittPetersModelLinear, _aelith._PittPetersModelTabulated,
    _aelith._OyeBEMModelLinear, _aelith._OyeBEMModelTabulated,
]
STATE_OF = {
    "QuasiStatic": _aelith.QuasiStaticRotorState,
    "PittPeters": _aelith.PittPetersRotorState,
    "Oye": _aelith.OyeRotorState,
}
# Pitt-Peters harmonics feed back explicitly: keep its steps small on this rotor.
DT = {"QuasiStatic": 0.005, "PittPeters": 0.002, "Oye": 0.005}


def family(cls):
    for base in cls.__mro__:
        for key in STATE_OF:
            if base.__name__.startswith(f"_{key}"):
                return key
    raise AssertionError(cls)


def build(cls, n_psi=24):
    polar = polar_for(cls)
    if family(cls) == "Oye":
        return cls(definition(), polar, n_psi, 0.0)
    return cls(definition(), polar, n_psi)


@pytest.mark.parametrize("cls", CLASSES)
def test_relaxation_equals_semi_implicit_steps(cls):
    m = build(cls)
    ri = forward(0.15)
    st = m.initial_rotor_state()
    dt = DT[family(cls)]
    relaxed = _aelith.relax_inflow_py(m, st, ri, n_steps=30, dt=dt)
    stepped = st
    for _ in range(30):
        _, stepped = m.step(ri, stepped, dt, "semi_implicit")
    assert type(relaxed) is STATE_OF[family(cls)]
    np.testing.assert_array_equal(relaxed.to_array(), stepped.to_array())
    np.testing.assert_array_equal(st.to_array(), m.initial_rotor_state().to_array())


def test_relaxation_defaults_are_200_steps_of_5_ms():
    m = build(_aelith._OyeBEMModelLinear)
    ri = inputs()
    st = m.initial_rotor_state()
    a = _aelith.relax_inflow_py(m, st, ri)
    b = _aelith.relax_inflow_py(m, st, ri, n_steps=200, dt=0.005)
    np.testing.assert_array_equal(a.to_array(), b.to_array())
    c = _aelith.relax_inflow_py(aero=m, state=st, inputs=ri, n_steps=0)
    assert c is not st
    np.testing.assert_array_equal(c.to_array(), st.to_array())


def test_relaxed_state_is_a_fixed_point():
    m = build(_aelith._PittPetersModelLinear)
    ri = inputs()
    st = _aelith.relax_inflow_py(m, m.initial_rotor_state(), ri, n_steps=3000, dt=0.002)
    again = _aelith.relax_inflow_py(m, st, ri, n_steps=10, dt=0.002)
    np.testing.assert_allclose(again.to_array(), st.to_array(), rtol=1e-12, atol=1e-15)


def test_oye_relaxation_without_rotation_is_explicit():
    m = build(_aelith._OyeBEMModelLinear)
    st = m.initial_rotor_state().from_array(np.full(40, 0.1))
    ri = inputs(omega=0.0)
    _, deriv = m.compute_forces(ri, st)
    out = _aelith.relax_inflow_py(m, st, ri, n_steps=1, dt=0.01)
    np.testing.assert_array_equal(out.to_array(), st.to_array() + 0.01 * deriv.to_array())


def test_subclass_is_dispatched_by_its_base():
    class MyOye(_aelith._OyeBEMModelTabulated):
        pass

    m = MyOye(definition(), tabulated_polar(), 12, 0.0)
    out = _aelith.relax_inflow_py(m, m.initial_rotor_state(), inputs(), n_steps=3)
    assert type(out) is _aelith.OyeRotorState


@pytest.mark.parametrize("fn", ["relax", "trim"])
def test_dispatch_errors_and_argument_order(fn):
    pp = build(_aelith._PittPetersModelLinear)

    def call(aero, state, ri, **kw):
        if fn == "relax":
            return _aelith.relax_inflow_py(aero, state, ri, **kw)
        return _aelith.solve_trim_cyclic_py(aero, state, ri, **kw)

    ri_name = "inputs" if fn == "relax" else "base_inputs"
    for bad in (object(), _aelith.QuasiStaticRotorState(), "x"):
        with pytest.raises(ValueError, match="^aero must be a QuasiStaticBEM, PittPetersModel, or OyeBEMModel "
                                             "instance$"):
            call(bad, pp.initial_rotor_state(), inputs())
    with pytest.raises(TypeError, match="^'OyeRotorState' object cannot be converted to 'PittPetersRotorState'$"):
        call(pp, _aelith.OyeRotorState.zeros(20), inputs())
    # The inputs are converted before aero and state.
    with pytest.raises(TypeError, match=f"^argument '{ri_name}': "):
        call(object(), object(), None)
    count = "n_steps" if fn == "relax" else "max_iterations"
    with pytest.raises(OverflowError):
        call(object(), object(), inputs(), **{count: -1})


def test_relax_oye_state_of_the_wrong_length():
    m = build(_aelith._OyeBEMModelLinear)
    with pytest.raises(IndexError, match="^OyeRotorState has 5 elements, model has 20$"):
        _aelith.relax_inflow_py(m, _aelith.OyeRotorState.zeros(5), inputs(), n_steps=1)
    with pytest.raises(IndexError, match="^OyeRotorState has 5 elements, model has 20$"):
        _aelith.solve_trim_cyclic_py(m, _aelith.OyeRotorState.zeros(5), inputs())


def trim(m, ri, **kw):
    fam = family(type(m))
    settings = dict(dt_relax=DT[fam], n_inflow_relax=200, n_settle=1500 if fam != "QuasiStatic" else 0,
                    max_iterations=100, tolerance_Nm=0.02)
    settings.update(kw)
    return _aelith.solve_trim_cyclic_py(m, m.initial_rotor_state(), ri, **settings)


def hub_moments(m, ri, st):
    r, _ = m.compute_forces(ri, st)
    R = ri.R_hub
    return R.T @ r.m_hub_world


def test_forward_flight_trims_to_zero_moments_with_every_family():
    ri = forward(0.2)
    tilts = {}
    for cls in (_aelith._QuasiStaticBEMLinear, _aelith._PittPetersModelLinear, _aelith._OyeBEMModelLinear):
        m = build(cls)
        r = trim(m, ri)
        assert r.converged, cls
        assert abs(r.Mx_residual) < 0.02 and abs(r.My_residual) < 0.02
        # The reported residuals are the moments at the final tilts and state.
        ri_final = forward(0.2, tilt_lon=r.tilt_lon, tilt_lat=r.tilt_lat)
        mx, my, _ = hub_moments(m, ri_final, r.final_state)
        assert (mx, my) == pytest.approx((r.Mx_residual, r.My_residual), abs=1e-9)
        tilts[family(cls)] = (r.tilt_lon, r.tilt_lat)
    lat = [t[1] for t in tilts.values()]
    lon = [t[0] for t in tilts.values()]
    assert max(lat) - min(lat) < 0.15 * abs(np.mean(lat))
    assert max(lon) - min(lon) < 0.03


def test_trim_to_a_target_moment_in_a_rotated_hub():
    R = np.array([[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]])
    ri = inputs(R=R, wind=tuple(R @ np.array([-12.0, 0.0, 0.0])))
    m = build(_aelith._QuasiStaticBEMLinear)
    r = trim(m, ri, target_moment=(1.0, -0.5))
    assert r.converged
    ri_final = inputs(R=R, wind=tuple(R @ np.array([-12.0, 0.0, 0.0])), tilt_lon=r.tilt_lon, tilt_lat=r.tilt_lat)
    mx, my, _ = hub_moments(m, ri_final, r.final_state)
    assert abs(mx - 1.0) < 0.02 and abs(my + 0.5) < 0.02


def test_start_within_tolerance_returns_at_once():
    m = build(_aelith._QuasiStaticBEMLinear)
    r = _aelith.solve_trim_cyclic_py(m, m.initial_rotor_state(), inputs(), tolerance_Nm=1.0,
                                     tilt_lon_init=0.001, n_inflow_relax=2)
    assert (r.iterations, r.converged, r.tilt_lon, r.tilt_lat) == (1, True, 0.001, 0.0)


def test_zero_iterations_and_clamped_start():
    m = build(_aelith._QuasiStaticBEMLinear)
    ri = forward(0.2)
    r = _aelith.solve_trim_cyclic_py(m, m.initial_rotor_state(), ri, max_iterations=0, tilt_lon_init=1.0,
                                     tilt_lat_init=-1.0, n_inflow_relax=1)
    assert r.iterations == 0 and r.converged is False
    assert (r.tilt_lon, r.tilt_lat) == (0.2617993877991494, -0.2617993877991494)


def test_pinned_bounds_and_zero_probe_keep_the_tilts():
    m = build(_aelith._QuasiStaticBEMLinear)
    ri = forward(0.2)
    r = _aelith.solve_trim_cyclic_py(m, m.initial_rotor_state(), ri, tilt_min=0.05, tilt_max=0.05,
                                     max_iterations=3, n_inflow_relax=1)
    assert (r.tilt_lon, r.tilt_lat, r.converged, r.iterations) == (0.05, 0.05, False, 3)
    r = _aelith.solve_trim_cyclic_py(m, m.initial_rotor_state(), ri, probe_rad=0.0, max_iterations=4,
                                     tilt_lat_init=0.01, n_inflow_relax=1)
    assert (r.tilt_lon, r.tilt_lat, r.iterations, r.converged) == (0.0, 0.01, 4, False)


@pytest.mark.parametrize("lo, hi, text", [
    (0.1, -0.1, "min = 0.1, max = -0.1"),
    (math.nan, 0.2, "min = NaN, max = 0.2"),
    (-0.2, math.nan, "min = -0.2, max = NaN"),
    (1e-5, 0.0, "min = 1e-5, max = 0.0"),
])
def test_bad_bounds_raise_internal_failure_before_any_evaluation(lo, hi, text):
    m = build(_aelith._QuasiStaticBEMLinear)
    with pytest.raises(aelith.InternalFailure) as info:
        _aelith.solve_trim_cyclic_py(m, m.initial_rotor_state(), inputs(), tilt_min=lo, tilt_max=hi)
    assert str(info.value) == f"min > max, or either was NaN. {text}"


def test_target_moment_and_keyword_only_arguments():
    m = build(_aelith._QuasiStaticBEMLinear)
    st, ri = m.initial_rotor_state(), inputs()
    with pytest.raises(TypeError, match="^argument 'target_moment': 'list' object cannot be converted"):
        _aelith.solve_trim_cyclic_py(m, st, ri, target_moment=[0.0, 0.0])
    with pytest.raises(TypeError, match="^argument 'target_moment': "):
        _aelith.solve_trim_cyclic_py(m, st, ri, target_moment=(0.0, 0.0, 0.0))
    with pytest.raises(TypeError, match="^argument 'target_moment': "):
        _aelith.solve_trim_cyclic_py(m, st, ri, target_moment=(0.0, "x"))
    with pytest.raises(TypeError, match=r"takes 3 positional arguments but 4 were given"):
        _aelith.solve_trim_cyclic_py(m, st, ri, (0.0, 0.0))
    r = _aelith.solve_trim_cyclic_py(m, st, ri, target_moment=(np.float64(0.0), 0), max_iterations=1,
                                     n_inflow_relax=1)
    assert isinstance(r.iterations, int)


def test_trim_result_surface():
    m = build(_aelith._PittPetersModelLinear)
    st, ri = m.initial_rotor_state(), forward(0.2)
    r = _aelith.solve_trim_cyclic_py(m, st, ri, max_iterations=2, n_inflow_relax=5, dt_relax=0.002)
    a, b = r.final_state, r.final_state
    assert a is not b and type(a) is _aelith.PittPetersRotorState
    np.testing.assert_array_equal(a.to_array(), b.to_array())
    assert isinstance(r.converged, bool) and isinstance(r.tilt_lon, float)
    with pytest.raises(TypeError, match="^No constructor defined for TrimResult$"):
        _aelith.TrimResult()
    with pytest.raises(AttributeError):
        r.tilt_lon = 0.0
    # Inputs and state are unchanged.
    assert (ri.tilt_lon, ri.tilt_lat) == (0.0, 0.0)
    np.testing.assert_array_equal(st.to_array(), np.zeros(3))
    assert _aelith.solve_trim_cyclic_py.__text_signature__ == (
        "(aero, state, base_inputs, *, target_moment=..., tilt_lon_init=0.0, tilt_lat_init=0.0, tilt_min=..., "
        "tilt_max=0.2617993877991494, tolerance_Nm=0.02, max_iterations=50, probe_rad=0.008726646259971648, "
        "dt_relax=0.005, n_inflow_relax=100, n_settle=0)")


def test_vpm_rotor_is_refused():
    vpm = getattr(_aelith, "_VpmRotorLinear", None)
    if vpm is None:
        pytest.skip("free-wake rotor not built")
    rotor = vpm(definition(), linear_polar())
    with pytest.raises(ValueError, match="^aero must be"):
        _aelith.relax_inflow_py(rotor, rotor.initial_rotor_state(), inputs())
