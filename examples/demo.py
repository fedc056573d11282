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


def describe_rotor() -> aelith.RotorDefinition:
    """A small two-blade rotor with tapered, twisted blades and a linear polar."""
    blade = aelith.BladeGeometry(
        n_blades=2, radius_m=0.12, root_cutout_m=0.012, chord_m=0.022, twist_deg=15.0,
        n_elements=20,
        r_stations_m=[0.012, 0.03, 0.06, 0.09, 0.12],
        chord_stations_m=[0.020, 0.026, 0.024, 0.019, 0.012],
        twist_stations_deg=[14.0, 11.0, 7.0, 4.0, 2.0],
        tip_loss=True)
    airfoil = aelith.LinearPolarParameters(CL0=0.3, CL_alpha_per_rad=5.7, CD0=0.012, alpha_stall_deg=12.0)
    defn = aelith.RotorDefinition(blade, airfoil, aelith.ControlProperties(1.0, None),
                                  "demo-12cm", "two-blade 24 cm propeller-like rotor")
    print("\nRotor description")
    print(f"  {defn.name}: {defn.description}")
    print(f"  B = {blade.n_blades}, R = {blade.radius_m} m, root cut-out {blade.root_cutout_m} m, "
          f"{blade.n_elements} elements, tip loss {blade.tip_loss}")
    print(f"  span {blade.span_m:.4f} m, disc area {blade.disk_area_m2 * 1e4:.2f} cm^2, "
          f"solidity {blade.solidity:.4f}, centre of pressure at r = {blade.r_cp_m:.4f} m")
    print(f"  {'r [m]':>7}  {'chord [mm]':>10}  {'twist [deg]':>11}")
    for r in np.linspace(blade.root_cutout_m, blade.radius_m, 6):
        print(f"  {r:7.4f}  {blade.chord_at(r) * 1e3:10.2f}  {blade.twist_at(r):11.2f}")

    polar = aelith.LinearPolar.from_properties(airfoil)
    table_alpha = np.radians(np.arange(-20.0, 21.0, 2.0))
    cl, cd = polar.cl_cd_arr(table_alpha)
    table = aelith.TabulatedPolar(table_alpha, cl, cd)
    print(f"\n  {polar!r}")
    print(f"  {table!r} sampled from it every 2 deg")
    print(f"  {'alpha [deg]':>11}  {'cl lin':>7}  {'cd lin':>7}  {'cl tab':>7}  {'cd tab':>7}")
    for deg in (-15.0, -5.0, 0.0, 5.0, 11.0, 13.0, 17.0):
        a = math.radians(deg)
        l_cl, l_cd = polar.cl_cd(a)
        t_cl, t_cd = table.cl_cd(a)
        print(f"  {deg:11.1f}  {l_cl:7.3f}  {l_cd:7.4f}  {t_cl:7.3f}  {t_cd:7.4f}")
    th_c, th_s = aelith.cyclic_coeffs(math.radians(2.0), 0.0, defn.control)
    print(f"\n  swashplate law: 2 deg longitudinal tilt -> theta_1c = {math.degrees(th_c):.2f} deg, "
          f"theta_1s = {math.degrees(th_s):.2f} deg")
    return defn


def level_inputs(collective_deg: float, wind_x: float = 0.0, omega: float = 600.0,
                 tilt_lon_deg: float = 0.0) -> aelith.RotorInputs:
    return aelith.RotorInputs(math.radians(collective_deg), math.radians(tilt_lon_deg), 0.0, np.eye(3),
                              np.zeros(3), np.array([wind_x, 0.0, 0.0]), omega, 1.225)


def load_row(label: str, r: aelith.AeroResult, omega: float) -> str:
    T = -r.F_world[2]
    return (f"  {label:<50} {T:9.3f} {r.Q_spin * 1e3:10.3f} {r.Q_spin * omega:9.2f} "
            f"{r.F_world[0]:9.4f} {r.m_hub_world[0] * 1e3:9.3f} {r.m_hub_world[1] * 1e3:9.3f}")


def model_loads(defn: aelith.RotorDefinition) -> None:
    """Hover and forward-flight loads of the rotor from the blade-element models."""
    polar = aelith.LinearPolar.from_properties(defn.airfoil)
    omega = 600.0
    models = [
        ("quasi-static BEM", aelith._QuasiStaticBEMLinear(defn, polar, 36), 0.0),
        ("Pitt-Peters (relaxed)", aelith._PittPetersModelLinear(defn, polar, 36), 2e-4),
        ("Oye dynamic wake (relaxed)", aelith._OyeBEMModelLinear(defn, polar, 36, 0.0), 2e-3),
    ]
    print("\nRotor loads (level hub, shaft along world +z; thrust acts along -z)")
    print(f"  {'model, condition':<50} {'T [N]':>9} {'Q [mN m]':>10} {'P [W]':>9} "
          f"{'F_x [N]':>9} {'M_x [mNm]':>9} {'M_y [mNm]':>9}")
    for label, model, dt in models:
        for cond, ri in (("hover", level_inputs(6.0)),
                         ("mu 0.15", level_inputs(6.0, wind_x=-0.15 * omega * 0.12)),
                         ("mu 0.15, 2 deg lon. tilt", level_inputs(6.0, -0.15 * omega * 0.12, omega, 2.0))):
            state = model.initial_rotor_state()
            if dt > 0.0:
                # Settle the inflow states at this operating point.
                for _ in range(int(0.6 / dt)):
                    _, state = model.step(ri, state, dt)
            result, _ = model.compute_forces(ri, state)
            print(load_row(f"{label}, {cond}", result, omega))


def collective_step(defn: aelith.RotorDefinition) -> None:
    """Thrust response to a collective step in hover: the inflow lags, the thrust overshoots."""
    polar = aelith.LinearPolar.from_properties(defn.airfoil)
    qs = aelith._QuasiStaticBEMLinear(defn, polar, 36)
    pp = aelith._PittPetersModelLinear(defn, polar, 36)
    oye = aelith._OyeBEMModelLinear(defn, polar, 36, 0.0)
    dt = 2e-4
    before, after = level_inputs(4.0), level_inputs(8.0)
    states = {}
    for name, model in (("pp", pp), ("oye", oye)):
        st = model.initial_rotor_state()
        for _ in range(int(0.6 / dt)):
            _, st = model.step(before, st, dt)
        states[name] = st
    T_qs = -qs.compute_forces(after, qs.initial_rotor_state())[0].F_world[2]
    print("\nCollective step 4 -> 8 deg in hover at t = 0 (thrust in N)")
    print(f"  {'t [ms]':>7} {'Pitt-Peters':>12} {'Oye':>9} {'quasi-static':>13}")
    for k in range(int(0.12 / dt) + 1):
        out = {}
        for name, model in (("pp", pp), ("oye", oye)):
            r, states[name] = model.step(after, states[name], dt)
            out[name] = -r.F_world[2]
        if k % 50 == 0:
            print(f"  {k * dt * 1e3:7.1f} {out['pp']:12.3f} {out['oye']:9.3f} {T_qs:13.3f}")


def main() -> None:
    print(f"aelith {aelith.__version__}\n")
    spin_up()
    defn = describe_rotor()
    operating_point()
    model_loads(defn)
    collective_step(defn)


if __name__ == "__main__":
    main()
