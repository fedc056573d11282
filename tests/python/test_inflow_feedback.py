"""Pitt-Peters' inflow feedback against its published gains, and the servo-flap blade's pitch.

References written here, not taken from the model: Pitt & Peters' hover gain
matrix L = diag(1/2, 2, 2)/lambda with the mass matrix M = diag(8/(3 pi),
16/(45 pi), 16/(45 pi)), and blade-element theory for a rectangular,
untwisted blade with a linear polar.
"""

import math

import numpy as np
import pytest

from aelith import OperatingPoint, Oye, PittPeters, PittPetersRotorState, Polar, QuasiStaticBEM, Rotor, ServoFlap

# A Caradonna-Tung-like rotor: two untwisted rectangular blades, linear polar.
R, CHORD, ROOT = 1.143, 0.1905, 0.1905
SLOPE = 5.73
CT_ROTOR = Rotor(n_blades=2, radius_m=R, hub_radius_m=ROOT, r_m=[ROOT, R], chord_m=CHORD, twist_deg=0.0,
                 polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=SLOPE, cd0=0.011, alpha_stall_deg=15.0),
                 n_elements=60, tip_loss=False)
SIGMA = 2 * CHORD / (math.pi * R)
X0 = ROOT / R


def hover(**controls):
    return OperatingPoint.hover(rpm=1250.0, collective_deg=8.0, **controls)


@pytest.mark.parametrize("tilt", [{"tilt_lat_deg": 0.5}, {"tilt_lon_deg": -0.5}])
def test_hover_cyclic_moment_is_relieved_by_the_harmonic_inflow(tilt):
    # A cyclic pitch tilts the loading; the harmonic inflow it induces takes
    # back part of the hub moment. With the hover gain 2/lambda the classical
    # feedback 1/(1 + K G) leaves about 0.4 of the moment at harmonics zero;
    # a gain divided by the inflow twice left 0.04.
    model = PittPeters(CT_ROTOR)
    op = hover(**tilt)
    settled = model.settle(op)
    with_harmonics, _ = model.compute_forces(op.inputs(), settled)
    without, _ = model.compute_forces(op.inputs(), PittPetersRotorState(settled.lambda_0, 0.0, 0.0))
    ratio = np.hypot(*with_harmonics.m_hub_world[:2]) / np.hypot(*without.m_hub_world[:2])
    assert 0.35 < ratio < 0.65


def test_hover_uniform_inflow_transient_decays_at_the_linearised_rate():
    # Linearising lambda_0' = (C_T/(2 lambda) - lambda_0) / tau_0 with
    # tau_0 = M_11 L_11 = (8/(3 pi)) / (2 Omega lambda) about hover
    # (C_T = 2 lambda^2) gives the decay time (8/(3 pi)) / (Omega (4 lambda - dC_T/dlambda)),
    # with dC_T/dlambda = -sigma a (1 - x_0^2) / 4 from blade-element theory.
    model = PittPeters(CT_ROTOR)
    op = hover()
    inputs = op.inputs()
    lam = model.settle(op).lambda_0
    dct = -SIGMA * SLOPE * (1.0 - X0**2) / 4.0
    expected = (8.0 / (3.0 * math.pi)) / (op.omega_rad_s * (4.0 * lam - dct))
    state = PittPetersRotorState(1.01 * lam, 0.0, 0.0)
    dt, t = expected / 2000.0, 0.0
    while state.lambda_0 - lam > 0.01 * lam / math.e:
        _, state = model.step(inputs, state, dt)
        t += dt
    assert t == pytest.approx(expected, rel=0.15)


@pytest.mark.parametrize("cls", [QuasiStaticBEM, PittPeters, Oye])
def test_servo_flap_blade_pitch_does_not_depend_on_rotor_speed(cls):
    # The flap's moment and the blade's aerodynamic stiffness (the lift at the
    # aerodynamic-centre offset) both grow with the dynamic pressure, so the
    # steady pitch a commanded pitch gives is the same at any rotor speed.
    servo = ServoFlap(pitch_inertia_kgm2=2e-4, damper_nms_per_rad=0.0, cm_delta_per_rad=-0.158,
                      r_inner_m=0.07, r_outer_m=0.11, ac_offset_m=0.01)
    rotor = Rotor(n_blades=2, radius_m=0.125, hub_radius_m=0.02, r_m=[0.02, 0.125], chord_m=0.02, twist_deg=0.0,
                  polar=Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.01, alpha_stall_deg=15.0),
                  n_elements=12, servo_flap=servo)
    model = cls(rotor)
    pitches = []
    for omega in (50.0, 100.0, 200.0):
        d = model.distribution(OperatingPoint.hover(omega_rad_s=omega, collective_deg=6.0))
        pitch = d["alpha"] + d["phi"]           # untwisted: the blade's own pitch
        pitches.append(float(pitch.mean()))
    # about -0.1 rad: the flap's moment balanced by the aerodynamic stiffness
    assert -0.5 < pitches[0] < -0.01
    assert pitches[1] == pytest.approx(pitches[0], abs=1e-9)
    assert pitches[2] == pytest.approx(pitches[0], abs=1e-9)
