"""Hostile inputs to the models and their costs: one table of calls, each with the error it must raise and a
fragment of the message that names the field (or the step) and the rule.

Beside the table: the free wake's resolution warnings, the settles that stop coming closer, and the
figures that show why the ranges are what they are.
"""

import dataclasses
import math
import warnings

import numpy as np
import pytest

import aelith
from aelith import (
    FreeWake,
    NonFiniteLoadsError,
    OperatingPoint,
    Oye,
    Performance,
    PittPeters,
    Polar,
    QuasiStaticBEM,
    Rotor,
    _aelith,
)
from aelith.distribution import distribution, free_wake_step

LINEAR = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)
HOVER = OperatingPoint.hover(omega_rad_s=100.0, collective_deg=8.0)


def rotor(**change):
    settings = dict(n_blades=2, radius_m=1.0, hub_radius_m=0.15, r_m=[0.15, 1.0], chord_m=0.12,
                    twist_deg=[0.0, -8.0], polar=LINEAR, n_elements=4)
    settings.update(change)
    return Rotor(**settings)


ROTOR = rotor()


def wake(**change):
    """A small, cheap wake (below the resolution floor: its warning is not what these tests look at)."""
    settings = dict(step_deg=30.0, wake_revolutions=2, revolutions=3)
    settings.update(change)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)
        return FreeWake(ROTOR, **settings)


def marched(model, steps=2):
    state = model.initial_rotor_state()
    for _ in range(steps):
        _, state = model.step(HOVER.inputs(), state, model.max_stable_dt(HOVER))
    return state


OTHER_ROTOR_WAKE = lambda: marched(FreeWake(rotor(n_blades=3, n_elements=5), step_deg=30.0, wake_revolutions=2))

HOSTILE = [
    # --- free-wake steps that diverge name the step (item 2)
    ("FreeWake.step, dt 1e300", lambda: wake().step(HOVER.inputs(), wake().initial_rotor_state(), 1e300),
     NonFiniteLoadsError, r"^FreeWake: the thrust, hub force or torque stopped being finite \(in a step of 1e\+300 s"),
    ("FreeWake.step of a marched wake, tree", lambda: wake(far_field="tree").step(
        HOVER.inputs(), marched(wake()), 1e300), NonFiniteLoadsError,
     r"stopped being finite \(in a step of 1e\+300 s from azimuth 60 deg with 36 wake particles\)"),
    ("free_wake_step, dt 1e300", lambda: free_wake_step(wake(), HOVER, wake().initial_rotor_state(), 1e300),
     NonFiniteLoadsError, r"^FreeWake: the .* stopped being finite \(in a step of 1e\+300 s"),
    ("FreeWake.advance, core spreading without bound", lambda: wake(core_spread_nu=1e300).advance(
        HOVER, wake().initial_rotor_state(), 0.05), NonFiniteLoadsError,
     r"^FreeWake: the wake stopped being finite \(advancing 0.05 s: at sub-step 1 of 10"),
    ("FreeWake.run, core spreading without bound", lambda: wake(core_spread_nu=1e300).run(HOVER),
     NonFiniteLoadsError, r"^FreeWake: the wake stopped being finite \(at step 0 of the run at OperatingPoint"),
    ("FreeWake.performance, core spreading without bound", lambda: wake(core_spread_nu=1e300).performance(HOVER),
     NonFiniteLoadsError, r"^FreeWake: the wake stopped being finite \(at step 0 of 36 marching 3 revolutions"),
    # --- n_psi (item 4)
    ("PittPeters n_psi 1", lambda: PittPeters(ROTOR, n_psi=1), ValueError,
     r"^PittPeters.n_psi must be >= 3: the first-harmonic inflow"),
    ("Oye n_psi 2", lambda: Oye(ROTOR, n_psi=2), ValueError, r"^Oye.n_psi must be >= 3"),
    # --- absurd scales (item 5)
    ("n_blades 2**31", lambda: rotor(n_blades=2**31), ValueError, r"^Rotor.n_blades must be <= 100, got 2147483648"),
    ("radius 1e100", lambda: rotor(radius_m=1e100), ValueError, r"^Rotor.radius_m must be within \[0.001, 1000\] m"),
    ("radius 1e-300", lambda: rotor(radius_m=1e-300, hub_radius_m=0.0, r_m=None, twist_deg=0.0, chord_m=1e-301),
     ValueError, r"^Rotor.radius_m must be within \[0.001, 1000\] m"),
    ("chord beyond the radius", lambda: rotor(chord_m=1e300), ValueError,
     r"^Rotor.chord_m must not exceed the tip radius radius_m \(1.0 m\)"),
    ("chord 5e-324", lambda: rotor(chord_m=5e-324), ValueError,
     r"^Rotor.chord_m must be at least 0.0001 x radius_m \(0.0001 m\) at every station; station 0 has 5e-324"),
    ("edgewise speed 1e300", lambda: OperatingPoint.edgewise(1e300, rpm=500.0), ValueError,
     r"^OperatingPoint.speed_m_s must be <= 1000"),
    ("climb 1e300", lambda: OperatingPoint.axial(-1e300, rpm=500.0), ValueError,
     r"^OperatingPoint.climb_m_s must be >= -1000"),
    ("wind near 1e300", lambda: OperatingPoint(50.0, wind_world_m_s=(1e300, 0.0, 0.0)), ValueError,
     r"^OperatingPoint.wind_world_m_s must be a speed of at most 1000 m/s"),
    ("rotor speed 1.7e308 rad/s", lambda: OperatingPoint.hover(omega_rad_s=1.7e308), ValueError,
     r"^OperatingPoint.omega_rad_s must be <= 100000"),
    ("rotor speed 1e308 rpm", lambda: OperatingPoint.hover(rpm=1e308), ValueError,
     r"^OperatingPoint.rpm must be <= 954929.6"),
    ("density 1e300", lambda: OperatingPoint(50.0, rho_kg_m3=1e300), ValueError,
     r"^OperatingPoint.rho_kg_m3 must be within \[0.0001, 10000\] kg/m\^3"),
    ("tip speed squared underflows", lambda: QuasiStaticBEM(ROTOR).performance(
        OperatingPoint.hover(omega_rad_s=1e-170)), ValueError,
     r"^OperatingPoint.omega_rad_s must be > 0 for performance, with a tip speed omega_rad_s x radius of at least "
     r"0.001 m/s"),
    ("tip speed squared underflows, free wake", lambda: wake().run(OperatingPoint.hover(omega_rad_s=1e-170)),
     ValueError, r"^FreeWake.run: op.omega_rad_s must be > 0 to march the wake, with a tip speed"),
    ("tip speed squared underflows, sweep", lambda: aelith.sweep(PittPeters(ROTOR), [OperatingPoint.hover(
        omega_rad_s=1e-170)], progress=False), ValueError, r"OperatingPoint.omega_rad_s must be > 0 for performance"),
    ("coefficients of a radius 1e300", lambda: Performance.from_hub_loads(
        thrust_N=1.0, torque_Nm=1.0, H_N=0.0, Y_N=0.0, Mx_Nm=0.0, My_Nm=0.0, op=HOVER, radius_m=1e300), ValueError,
     r"^radius_m must be within \[0.001, 1000\] m"),
    ("free-wake core 1e-30 R", lambda: wake(core_over_R=1e-30), ValueError,
     r"^FreeWake.core_over_R must be within \[0.001, 10\]"),
    ("rpm trim bounds beyond the range", lambda: QuasiStaticBEM(ROTOR).trim(HOVER, thrust_N=10.0, control="rpm",
                                                                             rpm_bounds=(100.0, 1e300)),
     ValueError, r"rpm_bounds must be \(low, high\) with 0 < low < high, and high at most 954930"),
    # --- bounded work (item 10)
    ("Oye.settle, 10**12 iterations", lambda: Oye(ROTOR).settle(HOVER, max_iterations=10**12), ValueError,
     r"^Oye.settle: max_iterations must be <= 1000000"),
    ("PittPeters.settle, 10**12 iterations", lambda: PittPeters(ROTOR).settle(HOVER, max_iterations=10**12),
     ValueError, r"^PittPeters.settle: max_iterations must be <= 1000000"),
    ("trim, 10**6 iterations", lambda: Oye(ROTOR).trim(HOVER, thrust_N=10.0, max_iterations=10**6), ValueError,
     r"^Oye.trim: max_iterations must be <= 10000"),
    # --- states checked the same way everywhere (item 11)
    ("FreeWake.step, another rotor's state", lambda: wake().step(HOVER.inputs(), OTHER_ROTOR_WAKE(), 1e-3),
     ValueError, r"^FreeWake.step: state holds the circulations of 3 blades and 15 values, this rotor has 2 "
                 r"blades x 4 elements"),
    ("FreeWake.advance, another rotor's state", lambda: wake().advance(HOVER, OTHER_ROTOR_WAKE(), 1e-3),
     ValueError, r"^FreeWake.advance: state holds the circulations of 3 blades and 15 values, this rotor has 2 "),
    ("free_wake_step on the compiled class, another rotor's state", lambda: free_wake_step(
        wake().core, HOVER, OTHER_ROTOR_WAKE(), 1e-3), ValueError,
     r"^free_wake_step: state holds the circulations of 3 blades and 15 values, this rotor has 2 "),
    ("FreeWake.settle, a Pitt-Peters state", lambda: wake().settle(HOVER, PittPeters(ROTOR).initial_rotor_state()),
     TypeError, r"^FreeWake.settle: state must be a VpmRotorState \(from initial_rotor_state, settle, step or "
                r"advance\), got PittPetersRotorState"),
    ("Oye.distribution, a state of 7 elements", lambda: Oye(ROTOR).distribution(
        HOVER, _aelith.OyeRotorState.zeros(7)), ValueError,
     r"^Oye.distribution: state holds the inflow of 7 elements, the rotor has 4 \(Rotor.n_elements\)"),
    ("distribution of the compiled Oye, a state of 7 elements", lambda: distribution(
        Oye(ROTOR).core, HOVER, _aelith.OyeRotorState.zeros(7)), ValueError,
     r"^distribution: state holds the inflow of 7 elements, the rotor has 4 \(Rotor.n_elements\)"),
    ("Oye.advance, a state of 7 elements", lambda: Oye(ROTOR).advance(HOVER, _aelith.OyeRotorState.zeros(7), 1e-3),
     ValueError, r"^Oye.advance: state holds the inflow of 7 elements, the rotor has 4 \(Rotor.n_elements\)"),
    ("QuasiStaticBEM.settle, an Oye state", lambda: QuasiStaticBEM(ROTOR).settle(
        HOVER, _aelith.OyeRotorState.zeros(4)), TypeError,
     r"^QuasiStaticBEM.settle: state must be a QuasiStaticRotorState \(from initial_rotor_state"),
    ("PittPeters.distribution, an Oye state", lambda: PittPeters(ROTOR).distribution(
        HOVER, _aelith.OyeRotorState.zeros(4)), TypeError,
     r"^PittPeters.distribution: state must be a PittPetersRotorState \(from initial_rotor_state"),
]


@pytest.mark.parametrize("call, error, match", [row[1:] for row in HOSTILE], ids=[row[0] for row in HOSTILE])
def test_hostile_inputs_raise_the_documented_error_naming_the_field(call, error, match):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.AelithWarning)
        with pytest.raises(error, match=match):
            call()


def test_subnormal_loads_give_coefficients_not_a_division_by_zero():
    # A power of a few subnormals makes C_P underflow to 0: the figure of merit is then undefined (NaN).
    perf = Performance.from_hub_loads(thrust_N=1e-320, torque_Nm=1e-322, H_N=0.0, Y_N=0.0, Mx_Nm=0.0, My_Nm=0.0,
                                      op=HOVER, radius_m=1.0)
    assert perf.CP == 0.0 and math.isnan(perf.figure_of_merit) and perf.thrust_N == 1e-320
    # And huge ones (an absurd drag, say) give an infinite one, not an OverflowError.
    huge = Performance.from_hub_loads(thrust_N=1e300, torque_Nm=1e200, H_N=0.0, Y_N=0.0, Mx_Nm=0.0, My_Nm=0.0,
                                      op=HOVER, radius_m=1.0)
    assert huge.figure_of_merit == math.inf


def test_the_checked_free_wake_step_is_the_compiled_step_bit_for_bit():
    # The tree step goes through the checking step now; the numbers are the compiled class's own.
    model = wake(far_field="tree")
    state = marched(model, 3)
    dt = model.max_stable_dt(HOVER)
    ours, ours_state = model.step(HOVER.inputs(), state, dt)
    theirs, theirs_state = model.core.step(HOVER.inputs(), state, dt)
    assert repr(ours) == repr(theirs)
    np.testing.assert_array_equal(aelith.wake_particles(ours_state), aelith.wake_particles(theirs_state))


def test_the_compiled_class_keeps_its_unchecked_step():
    # model.core.step is the compiled class's step, which reports a diverged step as NaN loads.
    model = wake()
    result, _ = model.core.step(HOVER.inputs(), model.initial_rotor_state(), 1e300)
    assert not np.isfinite(result.F_world).all()


# --------------------------------------------------------------------------- free-wake resolution


def validity(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [w.message for w in caught if issubclass(w.category, aelith.ModelValidityWarning)]


@pytest.mark.parametrize("settings, warns", [
    (dict(steps_per_revolution=12, wake_revolutions=8), True),
    (dict(steps_per_revolution=24, wake_revolutions=1.5), True),
    (dict(steps_per_revolution=24, max_particles=24 * 2 * 9), True),     # one revolution of wake
    (dict(steps_per_revolution=24, wake_revolutions=2), False),
    (dict(), False),
])
def test_free_wake_settings_below_the_measured_floor_warn_when_built(settings, warns):
    _, caught = validity(lambda: FreeWake(ROTOR, **settings))
    assert [w.rule for w in caught] == (["free-wake resolution"] if warns else [])
    if warns:
        assert str(caught[0]).startswith("FreeWake: fewer than 24 steps per revolution or a wake shorter than 2 "
                                         "revolutions")


LOADED = OperatingPoint.hover(omega_rad_s=100.0, collective_deg=12.0)


def test_a_wake_too_short_to_carry_the_thrust_is_flagged_in_every_result():
    # A quarter revolution of wake: far too little induced inflow, so the thrust comes at less than
    # the ideal power of momentum theory (a figure of merit above 1).
    model = wake(wake_revolutions=0.25, revolutions=4)
    perf, caught = validity(lambda: model.performance(LOADED))
    # Momentum theory, written out: ideal power T v_h with v_h = sqrt(T / (2 rho A)).
    v_h = math.sqrt(perf.thrust_N / (2.0 * 1.225 * math.pi))
    assert perf.power_W < perf.thrust_N * v_h and perf.figure_of_merit > 1.0
    assert [w.rule for w in caught] == ["free-wake resolution"]
    assert caught[0].value == pytest.approx(perf.thrust_N * v_h / perf.power_W, rel=1e-9)
    run, caught = validity(lambda: model.run(LOADED))
    assert [w.rule for w in caught] == ["free-wake resolution"]
    assert str(caught[0]).startswith("FreeWake.run: the power is below the ideal power of momentum theory")
    table, caught = validity(lambda: aelith.sweep(model, [LOADED, LOADED], progress=False))
    assert (table["outside_range"] == "free-wake resolution").all()
    assert [w.rows for w in caught] == [(0, 1)]


def test_a_resolved_wake_is_not_flagged():
    perf, caught = validity(lambda: FreeWake(ROTOR, step_deg=15.0, wake_revolutions=2, revolutions=5).performance(
        LOADED))
    assert 0.0 < perf.figure_of_merit < 1.0 and caught == []


# --------------------------------------------------------------------------- bounded settles


def test_an_oye_settle_in_a_limit_cycle_stops_and_says_so():
    # Slow axial descent: the element inflows of the vortex-ring fit cycle without settling. The
    # settle gives up once it comes no closer, long before its 20000 steps.
    model = Oye(rotor(hub_radius_m=0.1, r_m=[0.1, 1.0], chord_m=0.08, n_elements=20))
    calls = []
    forces = model.compute_forces
    model.compute_forces = lambda *a: calls.append(1) or forces(*a)
    with pytest.warns(aelith.ConvergenceWarning, match=r"Oye.settle: the inflow did not settle .* within \d+ steps "
                                                       r"\(distance to target .*; no closer in the last 1000 steps\)"):
        state = model.settle(OperatingPoint.axial(-5.0, omega_rad_s=100.0, collective_deg=8.0))
    assert len(calls) < 3000
    assert np.isfinite(state.to_array()).all()


def test_a_blade_element_result_under_the_ideal_power_is_flagged():
    # 32 blades of chord 0.08 R: a solidity of 0.81. The quasi-static model solves every element on
    # its physical branch, so it carries the thrust on more than the ideal power of momentum
    # theory (written out below), as Pitt-Peters does, and nothing is flagged.
    dense = Rotor(n_blades=32, radius_m=1.0, hub_radius_m=0.2, r_m=[0.2, 1.0], chord_m=0.08, twist_deg=0.0,
                  polar=LINEAR, n_elements=10)
    op = OperatingPoint.hover(omega_rad_s=100.0, collective_deg=10.0)
    for cls in (QuasiStaticBEM, PittPeters):
        model = cls(dense)
        perf, caught = validity(lambda: model.performance(op))
        ideal = perf.thrust_N * math.sqrt(perf.thrust_N / (2.0 * 1.225 * math.pi))
        assert perf.power_W > ideal and caught == []
    # A result under the ideal power (here the same loads with a tenth of the torque) is flagged.
    model = QuasiStaticBEM(dense)
    perf = model.performance(op)
    low = dataclasses.replace(perf, torque_Nm=0.1 * perf.torque_Nm, power_W=0.1 * perf.power_W)
    ideal = perf.thrust_N * math.sqrt(perf.thrust_N / (2.0 * 1.225 * math.pi))
    breaches = aelith.validity.outside(model, op, low)
    assert [(b.model, b.rule) for b in breaches] == [("QuasiStaticBEM", "below ideal power")]
    assert breaches[0].value == pytest.approx(ideal / low.power_W, rel=1e-6)


def test_a_trim_whose_inflow_does_not_settle_stops_and_says_so():
    # The vortex-ring descent of the Oye test above: no evaluation settles, so the trim stops after
    # four in a row (a thrust-only trim: one problem) instead of spending max_iterations on them.
    model = Oye(rotor(hub_radius_m=0.1, r_m=[0.1, 1.0], chord_m=0.08, n_elements=20))
    op = OperatingPoint.axial(-5.0, omega_rad_s=100.0, collective_deg=8.0)
    with pytest.warns(aelith.ConvergenceWarning, match=r"Oye.trim: not trimmed, the inflow did not settle at 4 "
                                                       r"evaluations in a row"):
        solution = model.trim(op, thrust_N=40.0, hub_moments_Nm=None, max_iterations=50)
    assert not solution.converged and solution.evaluations == 4
