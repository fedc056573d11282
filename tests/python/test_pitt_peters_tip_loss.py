"""Pitt-Peters with the rotor's tip loss in its blade loads.

The reference is uniform-inflow blade-element theory written here: each
element's lift scaled by Prandtl's tip and root factor at its own inflow angle,
the uniform inflow from the hover momentum balance C_T = 2 lambda^2.
"""

import math
import pickle

import numpy as np
import pytest

from aelith import OperatingPoint, PittPeters, Polar, QuasiStaticBEM, Rotor, _aelith, _native

R, CHORD, ROOT, N_EL, SLOPE, CD0 = 1.143, 0.1905, 0.1905, 60, 5.73, 0.011


def ct_rotor(tip_loss=True):
    """A Caradonna-Tung-like rotor: two untwisted rectangular blades, linear polar."""
    return Rotor(n_blades=2, radius_m=R, hub_radius_m=ROOT, r_m=[ROOT, R], chord_m=CHORD, twist_deg=0.0,
                 polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=SLOPE, cd0=CD0, alpha_stall_deg=15.0),
                 n_elements=N_EL, tip_loss=tip_loss)


def uniform_inflow_bet_ct(theta, n_blades=2):
    """Hover C_T of uniform-inflow blade-element theory with Prandtl's factor on the lift."""
    x0 = ROOT / R
    dx = (1.0 - x0) / N_EL
    x = x0 + dx * (np.arange(N_EL) + 0.5)
    sigma = n_blades * CHORD / (math.pi * R)

    def ct(lam):
        phi = np.arctan2(lam, x)
        s = np.abs(np.sin(phi))
        f_tip = 2 / math.pi * np.arccos(np.minimum(np.exp(-n_blades / 2 * (1 - x) / (x * s)), 1.0))
        f_root = 2 / math.pi * np.arccos(np.minimum(np.exp(-n_blades / 2 * (x - x0) / (x0 * s)), 1.0))
        cl = SLOPE * (theta - phi)
        cn = f_tip * f_root * cl * np.cos(phi) - CD0 * np.sin(phi)
        return float(np.sum(sigma / 2 * (x**2 + lam**2) * cn * dx))

    lo, hi = 1e-6, 0.5
    for _ in range(200):                       # C_T(lambda) - 2 lambda^2 falls with lambda
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if ct(mid) > 2 * mid**2 else (lo, mid)
    return ct(0.5 * (lo + hi))


@pytest.mark.parametrize("collective_deg", [5.0, 8.0, 12.0])
def test_hover_thrust_with_tip_loss_matches_blade_element_theory(collective_deg):
    op = OperatingPoint.hover(rpm=1250.0, collective_deg=collective_deg)
    ct = PittPeters(ct_rotor()).performance(op).CT
    assert ct == pytest.approx(uniform_inflow_bet_ct(math.radians(collective_deg)), rel=0.01)
    # and with the blade-element/momentum model, element by element
    assert ct == pytest.approx(QuasiStaticBEM(ct_rotor()).performance(op).CT, rel=0.03)
    # no tip loss: the thrust is several per cent higher
    assert PittPeters(ct_rotor(), tip_loss=False).performance(op).CT > 1.04 * ct


def test_without_tip_loss_it_is_the_compiled_class_bit_for_bit():
    rotor = ct_rotor()
    op = OperatingPoint.edgewise(30.0, 4.0, rpm=1250.0, collective_deg=8.0, tilt_lat_deg=1.0)
    raw = _aelith._PittPetersModelLinear(rotor.definition(), rotor.polar.compiled(), 36)
    for model in (PittPeters(rotor, tip_loss=False), PittPeters(ct_rotor(tip_loss=False))):
        assert model.tip_loss == "none"
        state = _aelith.PittPetersRotorState(0.05, 0.01, -0.02)
        (a, da), (b, db) = model.compute_forces(op.inputs(), state), raw.compute_forces(op.inputs(), state)
        assert repr(a) == repr(b) and np.array_equal(da.to_array(), db.to_array())


@pytest.mark.parametrize("setting, rotor_tip_loss, form", [
    (None, True, "prandtl"), (None, False, "none"), (True, False, "prandtl"), (False, True, "none"),
    ("effective_radius", True, "effective_radius"), ("prandtl", False, "prandtl"),
])
def test_the_setting_follows_the_rotor_unless_given(setting, rotor_tip_loss, form):
    model = PittPeters(ct_rotor(rotor_tip_loss), tip_loss=setting)
    assert model.tip_loss == form
    copy = pickle.loads(pickle.dumps(model))
    assert copy.tip_loss == form and f"tip_loss={form!r}" in repr(model)


@pytest.mark.parametrize("bad", ["Prandtl", "glauert", 1, 0.5])
def test_bad_settings_name_the_field(bad):
    with pytest.raises(ValueError, match="PittPeters.tip_loss must be"):
        PittPeters(ct_rotor(), tip_loss=bad)
    with pytest.raises(ValueError, match="argument 'form'"):
        _native.pitt_peters_tip_loss(PittPeters(ct_rotor(), tip_loss=False).core, "glauert")
    with pytest.raises(TypeError, match="argument 'model'"):
        _native.pitt_peters_tip_loss(object(), "prandtl")


def test_effective_radius_carries_no_lift_outboard_of_b_r():
    # Prandtl's closed form B = 1 - sqrt(2 C_T)/N_b: the outermost elements
    # (outside B R) carry drag only, so their thrust is slightly negative.
    model = PittPeters(ct_rotor(), tip_loss="effective_radius")
    op = OperatingPoint.hover(rpm=1250.0, collective_deg=8.0)
    d = model.distribution(op)
    ct = model.performance(op).CT
    b = 1.0 - math.sqrt(2.0 * ct) / 2
    x = d["r"].values / R
    dT = d["dT_dr"].mean("azimuth").values if "azimuth" in d["dT_dr"].dims else d["dT_dr"].values
    outside = x - 0.5 * d["dr"].values / R > b + 1e-3
    assert outside.any() and np.all(dT[outside] <= 0.0)
    assert np.all(dT[(x > 0.5) & (x < b - 0.05)] > 0.0)   # (uniform inflow: the root lifts down)


def test_distribution_trim_and_stable_step_follow_the_tip_loss():
    model = PittPeters(ct_rotor())
    op = OperatingPoint.edgewise(20.0, 4.0, rpm=1250.0, collective_deg=8.0)
    perf = model.performance(op)
    d = model.distribution(op)
    thrust = float((d["dT_dr"] * d["dr"]).sum("element").mean("azimuth"))
    assert thrust == pytest.approx(perf.thrust_N, rel=1e-9)
    sol = model.trim(op, thrust_N=0.9 * perf.thrust_N, hub_moments_Nm=(0.0, 0.0))
    assert sol.converged and sol.performance.thrust_N == pytest.approx(0.9 * perf.thrust_N, rel=1e-3)
    assert 0.0 < model.max_stable_dt(op) < math.inf
