"""Trims: thrust and hub moments re-checked at the trimmed point, the physics of the controls, bad targets."""

import dataclasses
import math
import warnings

import pytest

import aelith
from aelith import OperatingPoint, Oye, PittPeters, QuasiStaticBEM, TrimSolution, UnreachableTrimError
from test_public_models import DJI, ROTOR

BEM_MODELS = [QuasiStaticBEM, PittPeters, Oye]

# A helicopter-like rotor: 2 blades, R = 1 m, solidity 0.08, -8 deg twist, linear
# polar, tip speed 200 m/s, trimmed to C_T = 0.006 with the shaft tilted 5 deg forward.
HELI_OMEGA = 200.0
HELI_THRUST = 0.006 * 1.225 * math.pi * ROTOR.radius_m**2 * (HELI_OMEGA * ROTOR.radius_m) ** 2
# The DJI 9443 propeller at 5400 rpm, edgewise, trimmed to about its hover thrust.
DJI_RPM = 5400.0
DJI_THRUST = 2.6


def flight(which, mu):
    """(rotor, operating point, thrust target) at advance ratio mu."""
    if which == "heli":
        return ROTOR, OperatingPoint.edgewise(mu * HELI_OMEGA * ROTOR.radius_m / math.cos(math.radians(5.0)),
                                              5.0 if mu > 0 else 0.0, omega_rad_s=HELI_OMEGA), HELI_THRUST
    omega = DJI_RPM * 2 * math.pi / 60
    return DJI, OperatingPoint.edgewise(mu * omega * DJI.radius_m, 0.0, rpm=DJI_RPM), DJI_THRUST


def settings(cls, which, mu):
    out = {}
    if which == "dji":
        out["tilt_limit_deg"] = 25.0    # the propeller's roll moment at mu 0.35 takes about 16 deg of tilt
        if cls is QuasiStaticBEM and mu > 0.3:
            # Outside its range there, the quasi-static loads on this tabulated polar are rough at the
            # 1 % level from one 0.02 deg to the next (the element solutions switch roots).
            out["rtol"] = 1e-2
    return out


TABLE = [(cls, which, mu) for cls in BEM_MODELS for which in ("heli", "dji") for mu in (0.0, 0.1, 0.2, 0.35)]


@pytest.mark.parametrize("cls, which, mu", TABLE, ids=[f"{c.__name__}-{w}-mu{m}" for c, w, m in TABLE])
def test_trim_reaches_the_thrust_and_zero_hub_moments_rechecked_at_the_trimmed_point(cls, which, mu):
    rotor, op, thrust = flight(which, mu)
    model = cls(rotor)
    extra = settings(cls, which, mu)
    with warnings.catch_warnings():
        warnings.simplefilter("error", aelith.ConvergenceWarning)
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)
        sol = model.trim(op, thrust_N=thrust, hub_moments_Nm=(0.0, 0.0), control="collective", **extra)
        again = model.performance(sol.op)      # settled afresh, from rest
    assert sol.converged and sol.control == "collective"
    rtol = extra.get("rtol", 1e-4)
    assert abs(again.thrust_N - thrust) <= 1.001 * rtol * thrust
    assert abs(again.Mx_Nm) <= 1.001 * rtol * thrust * rotor.radius_m
    assert abs(again.My_Nm) <= 1.001 * rtol * thrust * rotor.radius_m
    assert sol.performance.thrust_N == pytest.approx(again.thrust_N, rel=1e-6)
    # The solution is the point: controls solved, everything else held.
    assert (sol.collective_deg, sol.tilt_lon_deg, sol.tilt_lat_deg) == (
        sol.op.collective_deg, sol.op.tilt_lon_deg, sol.op.tilt_lat_deg)
    assert dataclasses.replace(sol.op, collective_deg=0.0, tilt_lon_deg=0.0, tilt_lat_deg=0.0) == op
    assert sol.rpm == pytest.approx(op.rpm, rel=1e-12)
    if mu == 0.0:
        assert abs(sol.tilt_lon_deg) < 1e-6 and abs(sol.tilt_lat_deg) < 1e-6   # axisymmetric hover
        return
    # The blades advance on the right (psi = 270 deg): the lateral tilt must raise the pitch on
    # the retreating side (psi = 90 deg), which is a positive tilt_lat.
    assert sol.tilt_lat_deg > 0.5
    if cls is PittPeters:
        # The skewed wake raises the inflow at the rear of the disc: the longitudinal tilt must
        # raise the pitch at psi = 180 deg, a positive tilt_lon.
        assert sol.tilt_lon_deg > 0.3
    else:
        # No fore-aft inflow gradient (and no flapping): no pitch moment to trim.
        assert abs(sol.tilt_lon_deg) < 0.1


def test_trimmed_hover_collective_follows_blade_element_momentum_theory():
    # Uniform inflow, linear polar: C_T = sigma a / 2 (theta_75 / 3 - lambda / 2), lambda = sqrt(C_T / 2).
    model = PittPeters(ROTOR)
    sol = model.trim(OperatingPoint.hover(omega_rad_s=HELI_OMEGA), thrust_N=HELI_THRUST)
    CT, sigma, a = 0.006, 0.08, 5.7
    theta_75 = 3.0 * (2.0 * CT / (sigma * a) + math.sqrt(CT / 2.0) / 2.0)
    twist_75 = -8.0 * (0.75 - 0.15) / 0.85
    assert sol.collective_deg == pytest.approx(math.degrees(theta_75) - twist_75, abs=0.5)


def test_trimmed_power_shows_the_bucket_in_forward_flight():
    # At a fixed thrust the induced power falls with speed faster than the profile power rises:
    # the trimmed power at mu 0.2 is well below the hover power (Pitt-Peters and Oye), and rises
    # again towards mu 0.35.
    for cls in (PittPeters, Oye):
        model = cls(ROTOR)
        power = [model.trim(flight("heli", mu)[1], thrust_N=HELI_THRUST).performance.power_W for mu in (0.0, 0.2, 0.35)]
        assert power[1] < 0.8 * power[0]
        assert power[2] > power[1]


@pytest.mark.parametrize("cls", BEM_MODELS)
def test_rpm_trim_of_a_fixed_pitch_propeller(cls):
    model = cls(DJI)
    start = OperatingPoint.hover(rpm=4000.0)
    with warnings.catch_warnings():
        warnings.simplefilter("error", aelith.ConvergenceWarning)
        sol = model.trim(start, thrust_N=3.0, control="rpm", hub_moments_Nm=None)
        climb = model.trim(OperatingPoint.axial(5.0, rpm=4000.0), thrust_N=3.0, control="rpm",
                           hub_moments_Nm=None)
    assert sol.converged and sol.control == "rpm"
    assert (sol.collective_deg, sol.tilt_lon_deg, sol.tilt_lat_deg) == (0.0, 0.0, 0.0)
    assert abs(model.performance(sol.op).thrust_N - 3.0) <= 1.001e-4 * 3.0
    # Same blade, no Reynolds effects: C_T does not depend on speed, so T grows as the square of the rpm.
    reference = model.performance(start).thrust_N
    assert sol.rpm == pytest.approx(4000.0 * math.sqrt(3.0 / reference), rel=2e-4)
    assert sol.performance.omega_rad_s == pytest.approx(sol.rpm * math.pi / 30.0, rel=1e-12)
    # Climbing, the blades meet the air at a smaller angle: more rpm for the same thrust.
    assert climb.converged and climb.rpm > 1.05 * sol.rpm
    assert abs(model.performance(climb.op).thrust_N - 3.0) <= 1.001e-4 * 3.0


def test_hub_moments_to_a_non_zero_target_with_the_collective_held():
    model = PittPeters(ROTOR)
    op = dataclasses.replace(flight("heli", 0.2)[1], collective_deg=12.0)
    sol = model.trim(op, hub_moments_Nm=(5.0, -3.0))
    p = model.performance(sol.op)
    assert sol.control == "none" and sol.collective_deg == 12.0
    scale = max(abs(p.thrust_N), 0.001 * 1.225 * math.pi * (HELI_OMEGA) ** 2)
    assert abs(p.Mx_Nm - 5.0) <= 1.001e-4 * scale and abs(p.My_Nm + 3.0) <= 1.001e-4 * scale


@pytest.mark.parametrize(
    "cls, which, kwargs, bound, match",
    [
        (QuasiStaticBEM, "dji", dict(thrust_N=30.0), "stall",
         r"QuasiStaticBEM.trim: thrust_N = 30 N .* is out of reach: the thrust stops changing .*the blades stall"),
        (QuasiStaticBEM, "dji", dict(thrust_N=3.0, collective_bounds_deg=(-5.0, 1.0)), "collective_bounds_deg",
         r"collective_deg stopped at the upper bound of collective_bounds_deg \(1 deg\)"),
        (QuasiStaticBEM, "dji", dict(thrust_N=0.5, collective_bounds_deg=(-2.0, 8.0)), "collective_bounds_deg",
         r"collective_deg stopped at the lower bound of collective_bounds_deg \(-2 deg\)"),
        (Oye, "dji", dict(thrust_N=30.0, control="rpm", rpm_bounds=(1000.0, 9000.0), hub_moments_Nm=None),
         "rpm_bounds", r"Oye.trim: thrust_N = 30 N is out of reach: rpm stopped at the upper bound of rpm_bounds "
                       r"\(9000 rpm\)"),
        (QuasiStaticBEM, "heli", dict(thrust_N=HELI_THRUST, tilt_limit_deg=3.0), "tilt_limit_deg",
         r"tilt_lat_deg stopped at the upper bound of tilt_limit_deg \(3 deg\)"),
    ],
    ids=["stall", "collective high", "collective low", "rpm", "tilt"],
)
def test_a_target_out_of_reach_is_an_error_naming_the_bound(cls, which, kwargs, bound, match):
    rotor, op, _ = flight(which, 0.35 if bound == "tilt_limit_deg" else 0.0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)
        with pytest.raises(UnreachableTrimError, match=match) as info:
            cls(rotor).trim(op, **kwargs)
    assert isinstance(info.value, ValueError) and info.value.bound == bound
    closest = info.value.closest
    assert isinstance(closest, TrimSolution) and not closest.converged
    assert f"{closest.performance.thrust_N:.6g} N" in str(info.value)


def test_a_trim_that_runs_out_of_iterations_warns_and_says_so():
    with pytest.warns(aelith.ConvergenceWarning, match=r"PittPeters.trim: not trimmed, max_iterations = 1 reached: "
                                                       r"thrust .* N \(tolerance .* N\); hub moments"):
        sol = PittPeters(ROTOR).trim(flight("heli", 0.2)[1], thrust_N=HELI_THRUST, max_iterations=1)
    assert not sol.converged and sol.iterations == 1


def test_trim_solution_is_a_frozen_record_with_a_table_row():
    sol = QuasiStaticBEM(DJI).trim(OperatingPoint.hover(rpm=DJI_RPM), thrust_N=DJI_THRUST)
    with pytest.raises(dataclasses.FrozenInstanceError):
        sol.collective_deg = 1.0
    row = sol.to_dict()
    assert list(row)[:4] == ["collective_deg", "tilt_lon_deg", "tilt_lat_deg", "rpm"]
    assert row["thrust_N"] == sol.performance.thrust_N and row["converged"] is True
    assert sol.moment_tolerance_Nm == pytest.approx(sol.thrust_tolerance_N * DJI.radius_m)
    assert sol.evaluations > sol.iterations


@pytest.mark.parametrize(
    "kwargs, error, match",
    [
        (dict(thrust_N=1.0, control="pitch"), ValueError, r"PittPeters.trim: control must be 'collective' or 'rpm'"),
        (dict(thrust_N=None, hub_moments_Nm=None), ValueError, r"nothing to trim"),
        (dict(hub_moments_Nm=(0.0, 0.0), control="rpm"), ValueError, r"control='rpm' trims the thrust: give thrust_N"),
        (dict(thrust_N=math.nan), ValueError, r"PittPeters.trim: thrust_N must be finite"),
        (dict(thrust_N="1"), TypeError, r"PittPeters.trim: thrust_N must be a real number"),
        (dict(thrust_N=1.0, rtol=0.0), ValueError, r"PittPeters.trim: rtol must be > 0"),
        (dict(thrust_N=1.0, rtol=0.5), ValueError, r"PittPeters.trim: rtol must be <= 0.1"),
        (dict(thrust_N=1.0, max_iterations=0), ValueError, r"max_iterations must be >= 1"),
        (dict(thrust_N=1.0, collective_bounds_deg=(10.0, 5.0)), ValueError,
         r"collective_bounds_deg must be \(low, high\) with -90 <= low < high <= 90, got \(10, 5\)"),
        (dict(thrust_N=1.0, collective_bounds_deg=5.0), TypeError, r"collective_bounds_deg must be a pair"),
        (dict(thrust_N=1.0, tilt_limit_deg=60.0), ValueError, r"tilt_limit_deg must be <= 45"),
        (dict(thrust_N=1.0, control="rpm", rpm_bounds=(0.0, 100.0)), ValueError,
         r"rpm_bounds must be \(low, high\) with 0 < low < high"),
        (dict(hub_moments_Nm=(1.0, 2.0, 3.0)), ValueError, r"hub_moments_Nm must be a pair of numbers, got 3 values"),
        (dict(hub_moments_Nm="ab"), TypeError, r"hub_moments_Nm must be a pair of numbers, got str"),
    ],
)
def test_bad_trim_settings_are_refused_naming_the_field(kwargs, error, match):
    with pytest.raises(error, match=match):
        PittPeters(ROTOR).trim(OperatingPoint.hover(omega_rad_s=HELI_OMEGA), **kwargs)


def test_trim_needs_a_turning_rotor():
    with pytest.raises(ValueError, match=r"Oye.trim: OperatingPoint.omega_rad_s must be > 1 rad/s to trim"):
        Oye(ROTOR).trim(OperatingPoint.hover(omega_rad_s=0.5), thrust_N=1.0)
    with pytest.raises(TypeError, match=r"Oye.trim: op must be an OperatingPoint"):
        Oye(ROTOR).trim(OperatingPoint.hover(omega_rad_s=100.0).inputs(), thrust_N=1.0)
