"""Operating points: factories, frames and signs (checked by the loads they give), bad input."""

import dataclasses
import math

import numpy as np
import pytest

import aelith
from aelith import OperatingPoint, Polar, Rotor, _aelith

LINEAR = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)
ROTOR = Rotor(n_blades=2, radius_m=1.0, hub_radius_m=0.15, r_m=[0.15, 1.0], chord_m=0.08, twist_deg=[0.0, -8.0],
              polar=LINEAR)
OMEGA = 100.0


@pytest.fixture(scope="module")
def qs():
    return aelith.QuasiStaticBEM(ROTOR)


def test_hover_takes_rpm_or_omega_and_levels_the_hub():
    a = OperatingPoint.hover(rpm=955.0, collective_deg=8.0)
    b = OperatingPoint.hover(omega_rad_s=955.0 * 2 * math.pi / 60, collective_deg=8.0)
    assert a == b and hash(a) == hash(b)
    assert a.rpm == pytest.approx(955.0)
    assert a.R_hub == ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))
    ri = a.inputs()
    assert ri.collective_rad == pytest.approx(math.radians(8.0))
    assert np.array_equal(ri.R_hub, np.eye(3)) and not ri.wind_world.any() and not ri.v_hub_world.any()


def test_inputs_round_trip_through_from_inputs():
    op = OperatingPoint.edgewise(30.0, 7.0, rpm=400.0, collective_deg=6.0, tilt_lon_deg=1.5, tilt_lat_deg=-2.0,
                                 rho_kg_m3=1.0)
    back = OperatingPoint.from_inputs(op.inputs())
    for field in dataclasses.fields(OperatingPoint):
        assert np.allclose(getattr(back, field.name), getattr(op, field.name), rtol=1e-13, atol=1e-13)


@pytest.mark.parametrize("tilt", [-20.0, 0.0, 5.0, 90.0])
def test_edgewise_resolves_the_flight_speed_into_disc_and_shaft_components(tilt):
    V = 25.0
    op = OperatingPoint.edgewise(V, tilt, omega_rad_s=OMEGA)
    R = np.array(op.R_hub)
    assert np.allclose(R.T @ R, np.eye(3)) and np.linalg.det(R) == pytest.approx(1.0)
    # The thrust (-shaft) leans forward (world +x) for a forward tilt and points up (world -z).
    thrust_dir = -op.shaft_axis_world
    assert thrust_dir[0] == pytest.approx(math.sin(math.radians(tilt)))
    assert thrust_dir[2] == pytest.approx(-math.cos(math.radians(tilt)))
    assert op.axial_speed_m_s == pytest.approx(V * math.sin(math.radians(tilt)))
    assert op.inplane_speed_m_s == pytest.approx(V * abs(math.cos(math.radians(tilt))), abs=1e-12)


def test_climb_is_along_the_thrust(qs):
    # A climbing rotor meets air coming through the disc along its induced flow:
    # at fixed pitch the blades see less angle of attack, so the thrust falls.
    hover = qs.performance(OperatingPoint.hover(omega_rad_s=OMEGA, collective_deg=10.0))
    climb = qs.performance(OperatingPoint.axial(5.0, omega_rad_s=OMEGA, collective_deg=10.0))
    descent = qs.performance(OperatingPoint.axial(-1.0, omega_rad_s=OMEGA, collective_deg=10.0))
    assert climb.thrust_N < hover.thrust_N < descent.thrust_N
    assert climb.J == pytest.approx(math.pi * 5.0 / (OMEGA * 1.0))
    assert hover.J == 0.0 and hover.mu == 0.0


def test_forward_shaft_tilt_raises_the_inflow_and_lowers_the_thrust():
    pp = aelith.PittPeters(ROTOR)
    level = pp.performance(OperatingPoint.edgewise(20.0, 0.0, omega_rad_s=OMEGA, collective_deg=10.0))
    tilted = pp.performance(OperatingPoint.edgewise(20.0, 6.0, omega_rad_s=OMEGA, collective_deg=10.0))
    assert tilted.inflow_ratio > level.inflow_ratio + 0.5 * 20.0 * math.sin(math.radians(6.0)) / OMEGA
    assert tilted.thrust_N < level.thrust_N
    assert tilted.mu == pytest.approx(20.0 * math.cos(math.radians(6.0)) / OMEGA)


def test_advancing_blades_are_on_the_right_in_forward_flight(qs):
    # Flight along world +x, world y to the right, z down: the blades advance on
    # the right (psi = 270 deg), lift more there, and roll the disc to the left
    # (negative moment about the forward axis); the drag of the rotor points aft.
    p = qs.performance(OperatingPoint.edgewise(20.0, 0.0, omega_rad_s=OMEGA, collective_deg=8.0))
    assert p.Mx_Nm < -0.01 * p.thrust_N * ROTOR.radius_m
    assert abs(p.My_Nm) < 1e-3 * abs(p.Mx_Nm)
    assert p.H_N < 0.0


@pytest.mark.parametrize("tilt, pitch_moment_sign, roll_moment_sign",
                         [({"tilt_lon_deg": 1.0}, -1, 0), ({"tilt_lat_deg": 1.0}, 0, 1)])
def test_swashplate_tilt_signs(qs, tilt, pitch_moment_sign, roll_moment_sign):
    # tilt_lon > 0 lowers the pitch at psi = 0 (forward) and raises it aft: the
    # aft lift pitches the nose down (M_y < 0). tilt_lat > 0 raises the pitch on
    # the left (psi = 90 deg): the left side lifts, rolling right (M_x > 0).
    p = qs.performance(OperatingPoint.hover(omega_rad_s=OMEGA, collective_deg=8.0, **tilt))
    big = max(abs(p.Mx_Nm), abs(p.My_Nm))
    assert np.sign(round(p.My_Nm / big, 2)) == pitch_moment_sign
    assert np.sign(round(p.Mx_Nm / big, 2)) == roll_moment_sign


@pytest.mark.parametrize(
    "make, error, match",
    [
        (lambda: OperatingPoint(-1.0), ValueError, r"OperatingPoint.omega_rad_s must be >= 0"),
        (lambda: OperatingPoint(math.nan), ValueError, r"OperatingPoint.omega_rad_s must be finite"),
        (lambda: OperatingPoint(True), TypeError, r"OperatingPoint.omega_rad_s must be a real number"),
        (lambda: OperatingPoint("100"), TypeError, r"OperatingPoint.omega_rad_s must be a real number"),
        (lambda: OperatingPoint(100.0, collective_deg=math.inf), ValueError, r"collective_deg must be finite"),
        (lambda: OperatingPoint(100.0, collective_deg=0.2e3), ValueError, r"collective_deg must be <= 90"),
        (lambda: OperatingPoint(100.0, tilt_lon_deg=-91.0), ValueError, r"tilt_lon_deg must be >= -90"),
        (lambda: OperatingPoint(100.0, tilt_lat_deg=math.nan), ValueError, r"tilt_lat_deg must be finite"),
        (lambda: OperatingPoint(100.0, rho_kg_m3=0.0), ValueError, r"rho_kg_m3 must be > 0"),
        (lambda: OperatingPoint(100.0, R_hub=np.eye(3) * 2.0), ValueError, r"R_hub must be orthonormal"),
        (lambda: OperatingPoint(100.0, R_hub=np.diag([1.0, 1.0, -1.0])), ValueError, r"R_hub must be a proper"),
        (lambda: OperatingPoint(100.0, R_hub=np.eye(4)), ValueError, r"R_hub must be a 3x3 rotation matrix"),
        (lambda: OperatingPoint(100.0, R_hub=[[1, 0, 0]] * 2 + [[0, 0, math.nan]]), ValueError,
         r"R_hub must be finite"),
        (lambda: OperatingPoint(100.0, v_hub_world_m_s=[1.0, 2.0]), ValueError, r"v_hub_world_m_s must hold three"),
        (lambda: OperatingPoint(100.0, wind_world_m_s=[0.0, math.nan, 0.0]), ValueError,
         r"wind_world_m_s must be finite"),
        (lambda: OperatingPoint(100.0, wind_world_m_s="north"), TypeError, r"wind_world_m_s must be three numbers"),
        (lambda: OperatingPoint.hover(rpm=100.0, omega_rad_s=10.0), TypeError, r"rpm= or as omega_rad_s="),
        (lambda: OperatingPoint.hover(), TypeError, r"rpm= or as omega_rad_s="),
        (lambda: OperatingPoint.hover(rpm=-5.0), ValueError, r"OperatingPoint.rpm must be >= 0"),
        (lambda: OperatingPoint.axial(math.inf, rpm=100.0), ValueError, r"climb_m_s must be finite"),
        (lambda: OperatingPoint.edgewise(-3.0, rpm=100.0), ValueError, r"speed_m_s must be >= 0"),
        (lambda: OperatingPoint.edgewise(3.0, 95.0, rpm=100.0), ValueError, r"shaft_tilt_deg must be <= 90"),
        (lambda: OperatingPoint.from_inputs("inputs"), TypeError, r"from_inputs takes a RotorInputs"),
    ],
)
def test_bad_operating_points_are_refused_naming_the_field(make, error, match):
    with pytest.raises(error, match=match):
        make()


def test_from_inputs_checks_what_the_compiled_layer_accepts():
    # The compiled RotorInputs takes any matrix and any density; the checked point does not.
    raw = _aelith.RotorInputs(0.0, 0.0, 0.0, np.ones((3, 3)), np.zeros(3), np.zeros(3), 10.0, 1.2)
    with pytest.raises(ValueError, match="R_hub must be orthonormal"):
        OperatingPoint.from_inputs(raw)
