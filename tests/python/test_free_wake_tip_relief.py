"""The free wake's blade loading in hover falls off at the tip, and its thrust stays on the measurements.

Two rotors with measured hover thrust, each marched once with FreeWake's
defaults (the settled run is shared by the tests of the module):

* a Caradonna-Tung-like rotor (2 untwisted blades, R = 1.143 m, chord and root
  cut-out 0.1905 m, linear polar 5.73 /rad, 8 deg collective, 1250 rpm), with
  the Rotor's default 20 elements: measured C_T = 0.00460;
* the DJI 9443 propeller at 5400 rpm with 12 elements: measured
  C_T,prop = T/(rho n^2 D^4) = 0.072 (Zawodny et al. 2016).

The reference for the shape of the loading near the tip is blade-element/
momentum theory with Prandtl's tip loss (the quasi-static model).
"""


import numpy as np
import pytest

from rotors import dji9443

from aelith import FreeWake, OperatingPoint, Polar, QuasiStaticBEM, Rotor, _aelith
from aelith.distribution import free_wake_step

CT_OP = OperatingPoint.hover(rpm=1250.0, collective_deg=8.0)
DJI_OP = OperatingPoint.hover(rpm=5400.0, rho_kg_m3=1.071778)


def ct_rotor(n_elements=20):
    return Rotor(n_blades=2, radius_m=1.143, hub_radius_m=0.1905, r_m=[0.1905, 1.143], chord_m=0.1905,
                 twist_deg=0.0, polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.011, alpha_stall_deg=15.0),
                 n_elements=n_elements)


@pytest.fixture(scope="module")
def ct_hover():
    """The settled run, and the loading of one more revolution: per element, mean over blades and steps."""
    model = FreeWake(ct_rotor())
    run = model.run(CT_OP)
    state, dT_dr = run.state, 0.0
    for _ in range(model.steps_per_revolution):
        _, state, ds = free_wake_step(model, CT_OP, state)
        dT_dr = dT_dr + ds["dT_dr"].mean("blade").to_numpy() / model.steps_per_revolution
    return run, ds["r_over_R"].to_numpy(), dT_dr


@pytest.fixture(scope="module")
def dji_hover():
    return FreeWake(dji9443(n_elements=12)).performance(DJI_OP)


def test_settled_hover_loading_falls_off_towards_the_tip(ct_hover):
    _, x, dT_dr = ct_hover
    assert x[-1] > 0.99  # the outermost of 20 cosine-spaced elements
    peak = int(np.argmax(dT_dr))
    assert dT_dr[-1] < 0.6 * dT_dr[peak]
    assert 0.8 <= x[peak] <= 0.97
    # Downhill from the peak to the tip, as the tip vortex's downwash grows towards it.
    assert np.all(np.diff(dT_dr[peak:]) < 0.0)
    # Over the outer elements the loading, divided by its peak, falls as that of blade-element/momentum
    # theory with Prandtl's tip loss (200 elements) does: within 0.12 (the smeared wake, peaking at the tip,
    # misses by 0.57 at the last element).
    qs = QuasiStaticBEM(ct_rotor(200)).distribution(CT_OP)
    qs_shape = qs["dT_dr"].to_numpy() / qs["dT_dr"].to_numpy().max()
    outer = x >= 0.95
    np.testing.assert_allclose(dT_dr[outer] / dT_dr[peak], np.interp(x[outer], qs["r_over_R"].to_numpy(), qs_shape),
                               atol=0.12)


def test_hover_power_is_above_the_momentum_theory_minimum(ct_hover):
    # Momentum theory: C_P >= C_T^1.5 / sqrt(2) + the profile power sigma c_d0 (1 - x0^4) / 8 (constant
    # c_d of this polar over the angles the blade sees). The induced-power factor kappa of a real rotor is
    # above 1 (1.2 for blade-element momentum on this untwisted blade); the smeared wake, whose last
    # elements see an upwash at the tip, came out at 0.73, below what any rotor can do.
    perf = ct_hover[0].performance
    rotor = ct_rotor()
    profile = rotor.solidity * 0.011 / 8.0 * (1.0 - (rotor.hub_radius_m / rotor.radius_m) ** 4)
    kappa = (perf.CP - profile) / (perf.CT ** 1.5 / 2.0 ** 0.5)
    assert 1.0 < kappa < 1.6


@pytest.mark.parametrize("rotor, measured", [("ct", 0.00460), ("dji", 0.072)])
def test_hover_thrust_stays_within_5_percent_of_the_measurement(rotor, measured, ct_hover, dji_hover):
    ct = ct_hover[0].performance.CT if rotor == "ct" else dji_hover.CT_prop
    assert ct == pytest.approx(measured, rel=0.05)


def test_without_the_relief_it_is_the_compiled_class_bit_for_bit():
    rotor = ct_rotor(6)
    kw = dict(step_deg=30.0, wake_revolutions=2, far_field="tree")
    plain, relieved = FreeWake(rotor, tip_relief=False, **kw), FreeWake(rotor, **kw)
    raw = _aelith._VpmRotorLinear(rotor.definition(), rotor.polar.compiled(), max_particles=plain.max_particles,
                                  sigma=plain.core_size_m, barnes_hut=True, bh_theta=0.5)
    inputs, dt = CT_OP.inputs(), plain.max_stable_dt(CT_OP)
    a = b = c = raw.initial_rotor_state()
    for _ in range(8):
        ra, a = plain.step(inputs, a, dt)
        rb, b = raw.step(inputs, b, dt)
        rc, c = relieved.step(inputs, c, dt)
        assert repr(ra) == repr(rb)
    assert not np.array_equal(ra.F_world, rc.F_world)
    assert plain.tip_relief is False and "tip_relief=False" in repr(plain) and "tip_relief" not in repr(relieved)


@pytest.mark.parametrize("args, error, match", [
    ((None, 0.25, True), TypeError, "^argument 'rotor': "),
    (("rotor", "0.25", True), TypeError, "^argument 'near_core_over_width': "),
    (("rotor", -0.1, True), ValueError, "^argument 'near_core_over_width': must be finite and >= 0"),
    (("rotor", float("nan"), True), ValueError, "^argument 'near_core_over_width': must be finite and >= 0"),
    (("rotor", float("inf"), False), ValueError, "^argument 'near_core_over_width': must be finite and >= 0"),
    (("rotor", 0.25, 1), TypeError, "^argument 'centred_trailers': "),
])
def test_the_compiled_relief_refuses_bad_arguments_naming_them(args, error, match):
    from aelith import _native

    core = FreeWake(ct_rotor(4), tip_relief=False).core
    args = tuple(core if a == "rotor" else a for a in args)
    with pytest.raises(error, match=match):
        _native.vpm_tip_relief(*args)
    # The copy is of the rotor's own class; the rotor it came from is left as it was.
    assert type(_native.vpm_tip_relief(core, 0.25, True)) is type(core)
