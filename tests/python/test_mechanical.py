"""Rotor spin dynamics: omega_derivative and step_omega."""

import math

import pytest

from aelith import _aelith


@pytest.mark.parametrize(
    "args, expected",
    [
        ((100.0, 2.0, 5.0, 0.5), 6.0),
        ((100.0, 2.0, 5.0, 0.5, 1.0), 4.0),
        ((-100.0, 2.0, 5.0, 0.5, 1.0), 8.0),
        # At rest the friction is ignored, even when it exceeds the motor torque.
        ((0.0, 0.0, 0.5, 1.0, 1.0), 0.5),
        # The friction enters with its own sign.
        ((100.0, 2.0, 5.0, 0.5, -1.0), 8.0),
    ],
)
def test_omega_derivative(args, expected):
    assert _aelith.omega_derivative(*args) == expected


def test_omega_derivative_nan_spin_ignores_friction_and_zero_inertia_is_ieee():
    assert math.isnan(_aelith.omega_derivative(math.nan, 0.0, 1.0, 1.0, 5.0)) is False
    assert _aelith.omega_derivative(math.nan, 0.0, 1.0, 1.0, 5.0) == 1.0
    assert _aelith.omega_derivative(1.0, 0.0, 1.0, 0.0) == math.inf


def explicit(omega, qa, qm, inertia, dt, friction=0.0):
    fs = friction if omega > 0 else (-friction if omega < 0 else 0.0)
    return omega + dt * (((qm - qa) - fs) / inertia)


@pytest.mark.parametrize(
    "args, expected",
    [
        # No aerodynamic torque: explicit step.
        ((10.0, 0.0, 1.0, 2.0, 0.1), 10.05),
        # tau = 2 s, dt = 10 s: the damped step cannot overshoot (explicit would give -40).
        ((10.0, 5.0, 0.0, 1.0, 10.0), 10.0 / 6.0),
        # Friction that would reverse the rotation stops it at exactly zero.
        ((0.001, 0.0, 0.0, 1.0, 1.0, 1.0), 0.0),
        ((-0.001, 0.0, 0.0, 1.0, 1.0, 1.0), 0.0),
        # A step from rest is never clamped.
        ((0.0, 0.0, -1.0, 1.0, 1.0, 5.0), -1.0),
    ],
)
def test_step_omega(args, expected):
    assert _aelith.step_omega(*args) == pytest.approx(expected, rel=1e-15, abs=0.0)


def test_step_omega_driving_aero_torque_takes_the_explicit_step():
    # Q_a opposite in sign to omega: tau < 0.
    args = (10.0, -3.0, 1.0, 2.0, 0.01)
    assert _aelith.step_omega(*args) == explicit(*args)


def test_step_omega_tiny_spin_keeps_friction_sign_and_steps_explicitly():
    args = (1e-13, 5.0, 0.0, 1.0, 1e-3, 0.5)
    assert _aelith.step_omega(*args) == 0.0  # explicit step reverses -> clamped
    args = (1e-13, 0.0, 10.0, 1.0, 1e-3, 0.5)
    assert _aelith.step_omega(*args) == explicit(*args)


def test_step_omega_positive_subnormal_tau_counts_as_positive():
    # tau = I*omega/Q_a is a positive subnormal: the semi-implicit branch is taken.
    omega, qa, inertia, dt = 1e-300, 1e10, 1e-10, 1e-3
    tau = inertia * omega / qa
    assert 0.0 < tau < 2.2250738585072014e-308
    expected = (omega + (dt * 0.0) / inertia) / (dt / tau + 1.0)
    assert _aelith.step_omega(omega, qa, 0.0, inertia, dt) == expected


def test_step_omega_keywords_and_default_friction():
    assert _aelith.step_omega(omega=10.0, q_aero=0.0, motor_torque_nm=1.0, i_ode_kgm2=2.0, dt=0.1) == 10.05
    assert _aelith.step_omega(10.0, 0.0, 1.0, 2.0, 0.1, bearing_friction_nm=0.0) == 10.05


def test_spin_up_converges_to_the_torque_balance():
    # Q_a = k*omega^2 with a constant motor torque: omega settles at sqrt(Q_m/k).
    omega, k, qm = 0.0, 1e-4, 1.0
    for _ in range(2000):
        omega = _aelith.step_omega(omega, k * omega * omega, qm, 0.01, 0.01)
    assert omega == pytest.approx(math.sqrt(qm / k), rel=1e-6)
