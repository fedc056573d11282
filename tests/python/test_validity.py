"""Model validity warnings: raised where a model leaves its range, silent inside it, once per call site."""

import math
import warnings

import pytest

import aelith
from aelith import ModelValidityWarning, OperatingPoint, Oye, PittPeters, QuasiStaticBEM
from test_public_models import DJI, ROTOR

OMEGA = 100.0       # ROTOR at 100 m/s tip speed


def validity_warnings(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [w for w in caught if issubclass(w.category, ModelValidityWarning)]


def hover_induced_velocity(thrust_N, rho=1.225, R=1.0):
    return math.sqrt(thrust_N / (2 * rho * math.pi * R**2))


# ----------------------------------------------------------------------- vortex ring


@pytest.mark.parametrize("cls", [QuasiStaticBEM, PittPeters, Oye])
@pytest.mark.parametrize("climb_m_s", [-0.5, -1.9, -4.0])
def test_axial_descent_in_the_vortex_ring_range_warns(cls, climb_m_s):
    op = OperatingPoint.axial(climb_m_s, omega_rad_s=OMEGA, collective_deg=10.0)
    perf, caught = validity_warnings(lambda: cls(ROTOR).performance(op))
    ring = [w.message for w in caught if w.message.rule == "vortex-ring state"]
    assert len(ring) == 1
    w = ring[0]
    ratio = climb_m_s / hover_induced_velocity(perf.thrust_N)
    assert -2.0 < ratio < 0.0
    assert w.model == cls.__name__ and w.value == pytest.approx(ratio, rel=1e-9)
    assert str(w).startswith(f"{cls.__name__}.performance: the rotor is in the vortex-ring state")
    assert "FreeWake" in str(w)


def test_the_quasi_static_thrust_goes_on_at_its_switch_to_descent_mode():
    # At V_climb = -0.02 Omega R the windmill-state solver takes over, inside the
    # vortex-ring range on both sides. The elements it does not solve are solved
    # on the physical branch of momentum, as above the switch: the thrust goes
    # on within a percent. (The fixed point's descent root, the upflow
    # accelerated by a thrusting element, made it jump several times over.)
    model = QuasiStaticBEM(ROTOR)
    above, w_above = validity_warnings(lambda: model.performance(
        OperatingPoint.axial(-0.0199 * OMEGA, omega_rad_s=OMEGA, collective_deg=10.0)))
    below, w_below = validity_warnings(lambda: model.performance(
        OperatingPoint.axial(-0.0201 * OMEGA, omega_rad_s=OMEGA, collective_deg=10.0)))
    assert below.thrust_N == pytest.approx(above.thrust_N, rel=0.01)
    assert [w.message.rule for w in w_above] == [w.message.rule for w in w_below] == ["vortex-ring state"]
    # Pitt-Peters' empirical fit is continuous there.
    pp = PittPeters(ROTOR)
    a = pp.settle(OperatingPoint.axial(-0.0199 * OMEGA, omega_rad_s=OMEGA, collective_deg=10.0))
    b = pp.settle(OperatingPoint.axial(-0.0201 * OMEGA, omega_rad_s=OMEGA, collective_deg=10.0))
    assert b.lambda_0 == pytest.approx(a.lambda_0, rel=0.01)


@pytest.mark.parametrize("cls", [QuasiStaticBEM, PittPeters, Oye])
@pytest.mark.parametrize(
    "op",
    [
        OperatingPoint.hover(omega_rad_s=OMEGA, collective_deg=16.0),
        OperatingPoint.axial(3.0, omega_rad_s=OMEGA, collective_deg=16.0),
        OperatingPoint.axial(-30.0, omega_rad_s=OMEGA, collective_deg=4.0),        # windmill brake, V < -2 v_h
        OperatingPoint.edgewise(8.0, -4.0, omega_rad_s=OMEGA, collective_deg=16.0),  # shallow descent, mu 0.08
    ],
    ids=["hover", "climb", "windmill", "descending forward flight"],
)
def test_no_validity_warning_in_the_normal_range(cls, op):
    perf, caught = validity_warnings(lambda: cls(ROTOR).performance(op))
    assert caught == []
    if op.axial_speed_m_s < 0.0:       # descending, but outside the range
        v_h = hover_induced_velocity(perf.thrust_N)
        assert op.axial_speed_m_s / v_h <= -2.0 or op.inplane_speed_m_s >= v_h


# --------------------------------------------------------------------- Oye's floor


@pytest.mark.parametrize("collective_deg", [8.0, 12.0])
def test_oye_below_its_inflow_floor_warns_and_its_thrust_reads_high(collective_deg):
    op = OperatingPoint.hover(omega_rad_s=OMEGA, collective_deg=collective_deg)
    perf, caught = validity_warnings(lambda: Oye(ROTOR).performance(op))
    assert [w.message.rule for w in caught] == ["Oye inflow floor"]
    assert caught[0].message.value < 0.05
    assert "QuasiStaticBEM" in str(caught[0].message)
    # Lightly loaded: lambda_h = sqrt(C_T / 2) is below 0.05, and the floored inflow is too small,
    # so the thrust reads well above the quasi-static one (exact momentum in hover).
    assert math.sqrt(perf.CT / 2) < 0.05
    assert perf.thrust_N > 1.09 * QuasiStaticBEM(ROTOR).performance(op).thrust_N


def test_oye_above_its_inflow_floor_agrees_with_the_quasi_static_thrust_and_is_silent():
    op = OperatingPoint.hover(omega_rad_s=OMEGA, collective_deg=16.0)
    perf, caught = validity_warnings(lambda: Oye(ROTOR).performance(op))
    assert caught == []
    assert perf.thrust_N == pytest.approx(QuasiStaticBEM(ROTOR).performance(op).thrust_N, rel=0.05)
    # In forward flight the advance ratio alone keeps lambda_T above the floor.
    _, caught = validity_warnings(lambda: Oye(ROTOR).performance(
        OperatingPoint.edgewise(10.0, 0.0, omega_rad_s=OMEGA, collective_deg=8.0)))
    assert caught == []


# --------------------------------------------------------- quasi-static forward flight


@pytest.mark.parametrize("mu, warns", [(0.05, False), (0.1, False), (0.15, True), (0.35, True)])
def test_quasi_static_warns_beyond_an_advance_ratio_of_0_1(mu, warns):
    op = OperatingPoint.edgewise(mu * OMEGA, 0.0, omega_rad_s=OMEGA, collective_deg=10.0)
    perf, caught = validity_warnings(lambda: QuasiStaticBEM(ROTOR).performance(op))
    assert [w.message.rule for w in caught] == (["quasi-static forward flight"] if warns else [])
    if warns:
        assert caught[0].message.value == pytest.approx(perf.mu) and "PittPeters" in str(caught[0].message)
    # The dynamic-inflow models hold in forward flight.
    for cls in (PittPeters, Oye):
        assert validity_warnings(lambda: cls(ROTOR).performance(op))[1] == []


def test_quasi_static_power_in_fast_forward_flight_is_far_too_high():
    # Trimmed to the same thrust, the quasi-static power is close to Pitt-Peters' in hover and
    # about double it at mu 0.35: its momentum balance carries the thrust with the axial mass
    # flow only, so the induced inflow does not fall with speed.
    thrust = 0.006 * 1.225 * math.pi * 200.0**2
    qs, pp = QuasiStaticBEM(ROTOR), PittPeters(ROTOR)
    ratios = []
    for mu in (0.0, 0.35):
        op = OperatingPoint.edgewise(mu * 200.0, 5.0 if mu else 0.0, omega_rad_s=200.0)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ModelValidityWarning)
            ratios.append(qs.trim(op, thrust_N=thrust).performance.power_W
                          / pp.trim(op, thrust_N=thrust).performance.power_W)
    assert ratios[0] < 1.15
    assert ratios[1] > 1.6


# ------------------------------------------------------------------ how they are raised


def test_warnings_point_at_the_caller_and_come_once_per_call_site():
    model = QuasiStaticBEM(ROTOR)
    ops = [OperatingPoint.edgewise(mu * OMEGA, 0.0, omega_rad_s=OMEGA, collective_deg=10.0) for mu in (0.2, 0.3, 0.4)]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("default")     # Python's default action: once per location
        for op in ops:
            model.performance(op)                                               # one call site
        model.performance(ops[0])                                               # another one
        model.trim(ops[1], thrust_N=80.0)                                       # and a trim
    validity = [w for w in caught if issubclass(w.category, ModelValidityWarning)]
    assert len(validity) == 3
    assert {w.filename for w in validity} == {__file__}
    assert len({w.lineno for w in validity}) == 3
    assert str(validity[2].message).startswith("QuasiStaticBEM.trim: the advance ratio is above 0.1")
    assert issubclass(ModelValidityWarning, aelith.AelithWarning)


def test_validity_warnings_can_be_made_errors():
    with warnings.catch_warnings():
        warnings.simplefilter("error", aelith.AelithWarning)
        with pytest.raises(ModelValidityWarning, match=r"Oye.performance: the inflow ratio"):
            Oye(ROTOR).performance(OperatingPoint.hover(omega_rad_s=OMEGA, collective_deg=8.0))
        # Inside every range nothing is raised.
        Oye(DJI).performance(OperatingPoint.hover(rpm=5400.0))
