"""aelith demo.

Run it with ``./scripts/demo`` from a clone (that builds and installs the
package first) or ``python examples/demo.py`` where aelith is installed.
"""

from __future__ import annotations

import math

import numpy as np

import aelith


def spin_up() -> None:
    """Spin a rotor up from rest against quadratic aerodynamic drag."""
    inertia = 2.0e-3      # kg m^2
    motor = 0.25          # N m
    k_drag = 2.5e-6       # Q_aero = k * omega^2
    friction = 0.01       # N m, Coulomb bearing friction
    dt = 0.02
    omega = 0.0
    print("Spin-up with step_omega (semi-implicit spin integrator)")
    print(f"  I = {inertia} kg m^2, Q_motor = {motor} N m, Q_aero = {k_drag:g}*omega^2, "
          f"bearing friction = {friction} N m, dt = {dt} s")
    print(f"  {'t [s]':>6}  {'omega [rad/s]':>14}  {'domega/dt':>12}")
    for step in range(0, 201):
        q_aero = k_drag * omega * omega
        if step % 20 == 0:
            rate = aelith.omega_derivative(omega, q_aero, motor, inertia, friction)
            print(f"  {step * dt:6.2f}  {omega:14.3f}  {rate:12.4f}")
        omega = aelith.step_omega(omega, q_aero, motor, inertia, dt, friction)
    balance = math.sqrt((motor - friction) / k_drag)
    print(f"  torque balance: omega = sqrt((Q_m - F)/k) = {balance:.3f} rad/s")


def operating_point() -> None:
    """An operating point: a hub pitched 5 degrees nose down in a 10 m/s wind."""
    pitch = math.radians(-5.0)
    R_hub = np.array([[math.cos(pitch), 0.0, math.sin(pitch)],
                      [0.0, 1.0, 0.0],
                      [-math.sin(pitch), 0.0, math.cos(pitch)]])
    inputs = aelith.RotorInputs(
        collective_rad=math.radians(8.0), tilt_lon=0.0, tilt_lat=0.0, R_hub=R_hub,
        v_hub_world=np.zeros(3), wind_world=np.array([-10.0, 0.0, 0.0]),
        omega_rad_s=600.0, rho_kg_m3=1.225)
    print("\nOperating point (RotorInputs)")
    print(f"  collective {inputs.collective_rad:.4f} rad, omega {inputs.omega_rad_s} rad/s, "
          f"rho {inputs.rho_kg_m3} kg/m^3")
    print(f"  shaft axis (third column of R_hub): {np.round(inputs.R_hub[:, 2], 4)}")
    print(f"  wind {inputs.wind_world} m/s")


def main() -> None:
    print(f"aelith {aelith.__version__}\n")
    spin_up()
    operating_point()


if __name__ == "__main__":
    main()
