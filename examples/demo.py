"""aelith demo: one rotor, every blade-element model, trim, dynamics.

Run it from a clone with ``./scripts/demo`` (which builds and installs the
package first) or with ``python examples/demo.py`` where aelith is installed.
The rotor is the DJI 9443 two-blade propeller (geometry, section polars and
measured hover thrust in examples/data/dji9443, see SOURCE.md there). The
last part describes its blade with all seven section polars and shows what
happens along the blade (aelith.distribution). With matplotlib installed
(``pip install aelith[plot]``) the demo also saves figures and prints their
paths.
"""

from __future__ import annotations

import math
import pathlib
import sys

import numpy as np

import aelith
import vpm_demo

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE / "data" / "dji9443"
OUT = HERE / "out"

RHO = 1.071778                 # air density of the hover test, kg/m^3
RPM = 5400.0
OMEGA = RPM * 2.0 * math.pi / 60.0
N_REV = RPM / 60.0             # rev/s, for the propeller coefficients
R_TIP, R_HUB = 0.12, 0.00624
MEASURED_CT = 0.072            # T / (rho n^2 D^4), Zawodny et al. 2016
PUBLISHED_BEMT_CT = 0.073      # blade-element result listed beside it (published_results.csv)
N_PSI = 36
# The Pitt-Peters harmonics react to the hub moments explicitly; on a 12 cm
# rotor at 5400 rpm steps above about 0.2 ms make that loop unstable.
DT_PP = 1e-4
DT_OYE = 5e-4


def heading(text: str) -> None:
    print(f"\n{text}\n{'-' * len(text)}")


def load_csv(name: str) -> np.ndarray:
    return np.loadtxt(DATA / name, delimiter=",", skiprows=1)


# ----------------------------------------------------------------------------- rotor

def describe_rotor() -> tuple[aelith.RotorDefinition, aelith.TabulatedPolar, aelith.LinearPolar]:
    chord = load_csv("DJI9443_chorddist.csv")
    pitch = load_csv("DJI9443_pitchdist.csv")
    section = load_csv("dji9443-sec5-Re44913-smooth00.csv")
    stations = pitch[:, 0] * R_TIP
    chord_m = np.interp(pitch[:, 0], chord[:, 0], chord[:, 1]) * R_TIP
    blade = aelith.BladeGeometry(
        n_blades=2, radius_m=R_TIP, root_cutout_m=R_HUB, chord_m=float(np.mean(chord_m)), twist_deg=0.0,
        n_elements=30, r_stations_m=stations, chord_stations_m=chord_m, twist_stations_deg=pitch[:, 1],
        tip_loss=True)
    # Linear parameters fitted to the attached part of the section polar: the
    # flapping and servo-flap dynamics use the lift slope.
    attached = (section[:, 0] >= 0.0) & (section[:, 0] <= 8.0)
    slope, cl0 = np.polyfit(np.radians(section[attached, 0]), section[attached, 1], 1)
    airfoil = aelith.LinearPolarParameters(CL0=float(cl0), CL_alpha_per_rad=float(slope),
                                           CD0=float(section[attached, 2].min()), alpha_stall_deg=10.0)
    defn = aelith.RotorDefinition(blade, airfoil, None, "DJI 9443",
                                  "two-blade 9.4 in propeller, hover test of Zawodny, Boyd & Burley (2016)")
    table = aelith.TabulatedPolar(np.radians(section[:, 0]), np.ascontiguousarray(section[:, 1]),
                                  np.ascontiguousarray(section[:, 2]))
    linear = aelith.LinearPolar.from_properties(airfoil)

    heading(f"Rotor: {defn.name} - {defn.description}")
    print(f"B = {blade.n_blades}, R = {blade.radius_m} m, hub {blade.root_cutout_m} m, {blade.n_elements} "
          f"elements, disc area {blade.disk_area_m2 * 1e4:.1f} cm^2, tip loss {blade.tip_loss}")
    print(f"{'r/R':>6} {'chord [mm]':>11} {'twist [deg]':>12}")
    for x in (0.1, 0.25, 0.5, 0.75, 0.9, 1.0):
        r = x * R_TIP
        print(f"{x:6.2f} {blade.chord_at(r) * 1e3:11.2f} {blade.twist_at(r):12.2f}")
    print(f"\nSection polar (r/R = 0.71, Re 45k): {table!r}; linear fit {linear!r}")
    print(f"{'alpha [deg]':>11} {'cl table':>9} {'cd table':>9} {'cl linear':>10} {'cd linear':>10}")
    for deg in (-4.0, 0.0, 4.0, 8.0, 12.0, 16.0):
        a = math.radians(deg)
        (tc, td), (lc, ld) = table.cl_cd(a), linear.cl_cd(a)
        print(f"{deg:11.1f} {tc:9.3f} {td:9.4f} {lc:10.3f} {ld:10.4f}")
    return defn, table, linear


def make_models(defn: aelith.RotorDefinition, polar: aelith.TabulatedPolar):
    return [
        ("quasi-static BEM", aelith._QuasiStaticBEMTabulated(defn, polar, N_PSI), 0.0),
        ("Pitt-Peters", aelith._PittPetersModelTabulated(defn, polar, N_PSI), DT_PP),
        ("Oye dynamic wake", aelith._OyeBEMModelTabulated(defn, polar, N_PSI, 0.0), DT_OYE),
    ]


def level(collective_deg: float = 0.0, mu: float = 0.0, tilt_lon: float = 0.0, tilt_lat: float = 0.0,
          omega: float = OMEGA) -> aelith.RotorInputs:
    """Level hub (shaft along world +z, thrust along -z), edgewise wind at advance ratio mu."""
    return aelith.RotorInputs(math.radians(collective_deg), tilt_lon, tilt_lat, np.eye(3), np.zeros(3),
                              np.array([-mu * OMEGA * R_TIP, 0.0, 0.0]), omega, RHO)


def settled(model, dt: float, inputs: aelith.RotorInputs, seconds: float = 0.3):
    state = model.initial_rotor_state()
    if dt > 0.0:
        state = aelith.relax_inflow_py(model, state, inputs, n_steps=int(seconds / dt), dt=dt)
    return state


# ------------------------------------------------------------------------------ loads

def hover_and_forward(models) -> dict:
    heading(f"Loads at {RPM:.0f} rpm (Omega R = {OMEGA * R_TIP:.1f} m/s), inflow settled")
    print(f"{'model':<18} {'mu':>4} {'T [N]':>8} {'Q [mNm]':>8} {'P [W]':>7} {'C_T':>7} {'F_x [N]':>8} "
          f"{'M_x [mNm]':>9} {'M_y [mNm]':>9}")
    hover_T = {}
    for name, model, dt in models:
        for mu in (0.0, 0.1, 0.2):
            ri = level(mu=mu)
            r, _ = model.compute_forces(ri, settled(model, dt, ri))
            T = -r.F_world[2]
            ct = T / (RHO * N_REV**2 * (2 * R_TIP) ** 4)
            if mu == 0.0:
                hover_T[name] = T
            print(f"{name:<18} {mu:4.1f} {T:8.3f} {r.Q_spin * 1e3:8.2f} {r.Q_spin * OMEGA:7.1f} {ct:7.4f} "
                  f"{r.F_world[0]:8.4f} {r.m_hub_world[0] * 1e3:9.2f} {r.m_hub_world[1] * 1e3:9.2f}")
    print(f"measured hover: C_T = {MEASURED_CT} (T = {MEASURED_CT * RHO * N_REV**2 * (2 * R_TIP) ** 4:.3f} N); "
          "the models use one section polar for the whole blade")
    return hover_T


def trimmed_forward_flight(models) -> list:
    mu = 0.15
    heading(f"Trim: swashplate tilts for zero hub moments at mu = {mu} (collective 0 deg)")
    print(f"{'model':<18} {'tilt_lon [deg]':>14} {'tilt_lat [deg]':>14} {'M_x res [mNm]':>13} "
          f"{'M_y res [mNm]':>13} {'passes':>6} {'converged':>9}")
    rows = []
    for name, model, dt in models:
        dt_relax = dt if dt > 0 else 0.005
        result = aelith.solve_trim_cyclic_py(
            model, model.initial_rotor_state(), level(mu=mu), tolerance_Nm=1e-4, max_iterations=100,
            dt_relax=dt_relax, n_inflow_relax=int(0.02 / dt_relax) if dt > 0 else 1,
            n_settle=int(0.3 / dt_relax) if dt > 0 else 0)
        rows.append((name, result))
        print(f"{name:<18} {math.degrees(result.tilt_lon):14.3f} {math.degrees(result.tilt_lat):14.3f} "
              f"{result.Mx_residual * 1e3:13.4f} {result.My_residual * 1e3:13.4f} {result.iterations:6d} "
              f"{str(result.converged):>9}")
    return rows


def collective_step(models) -> dict:
    heading("Collective step 0 -> 2 deg in hover at t = 0: thrust [N] as the inflow catches up")
    before, after = level(0.0), level(2.0)
    qs = models[0][1]
    T_qs = -qs.compute_forces(after, qs.initial_rotor_state())[0].F_world[2]
    histories = {}
    t_end = 0.15
    for name, model, dt in models[1:]:
        state = settled(model, dt, before)
        T0 = -model.compute_forces(before, state)[0].F_world[2]
        t, T = [-0.01, -dt], [T0, T0]
        for k in range(int(t_end / dt) + 1):
            r, state = model.step(after, state, dt)
            t.append(k * dt)
            T.append(-r.F_world[2])
        histories[name] = (np.array(t), np.array(T))
    T_qs0 = -qs.compute_forces(before, qs.initial_rotor_state())[0].F_world[2]
    histories["quasi-static BEM"] = (np.array([-0.01, -1e-9, 0.0, t_end]), np.array([T_qs0, T_qs0, T_qs, T_qs]))
    print(f"{'t [ms]':>7} " + " ".join(f"{n:>17}" for n in histories))
    for t_ms in (-1, 0, 2, 5, 10, 20, 40, 70, 100, 150):
        vals = [np.interp(t_ms / 1e3, *histories[n]) for n in histories]
        print(f"{t_ms:7d} " + " ".join(f"{v:17.3f}" for v in vals))
    return histories


def spin_up(models) -> tuple[np.ndarray, np.ndarray]:
    """Motor torque step from rest: the spin equation with the model's aerodynamic torque."""
    qs = models[0][1]
    inertia = 2.5e-5        # kg m^2: propeller and motor bell
    motor = 0.05            # N m
    friction = 2e-4         # N m
    dt = 1e-3
    heading(f"Spin-up: motor torque {motor} N m, I = {inertia} kg m^2, bearing friction {friction} N m, "
            "aerodynamic torque from the quasi-static model")
    state = qs.initial_rotor_state()
    omega, t, w = 0.0, [], []
    print(f"{'t [s]':>6} {'rpm':>8} {'T [N]':>7} {'Q_aero [mNm]':>12}")
    for k in range(int(0.5 / dt) + 1):
        r, _ = qs.compute_forces(level(0.0, omega=omega), state)
        if k % 50 == 0:
            print(f"{k * dt:6.2f} {omega * 60 / (2 * math.pi):8.0f} {-r.F_world[2]:7.3f} {r.Q_spin * 1e3:12.2f}")
        t.append(k * dt)
        w.append(omega)
        omega = aelith.step_omega(omega, r.Q_spin, motor, inertia, dt, friction)
    return np.array(t), np.array(w)


# ----------------------------------------------------------------------------- figure

def save_figure(defn, hover_T, trims, histories, spin) -> None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("\n(matplotlib is not installed: no figure; pip install aelith[plot])")
        return
    OUT.mkdir(exist_ok=True)
    fig, ax = plt.subplots(2, 2, figsize=(11, 7.5))
    blade = defn.blade
    r = np.linspace(blade.root_cutout_m, blade.radius_m, 100)
    a = ax[0, 0]
    a.plot(r / R_TIP, [blade.chord_at(x) * 1e3 for x in r], label="chord [mm]")
    a.plot(r / R_TIP, [blade.twist_at(x) for x in r], label="twist [deg]")
    a.set_xlabel("r/R")
    a.set_title("DJI 9443 blade")
    a.legend()
    a = ax[0, 1]
    names = list(hover_T)
    a.bar(names, [hover_T[n] for n in names], color=["C0", "C1", "C2"])
    a.axhline(MEASURED_CT * RHO * N_REV**2 * (2 * R_TIP) ** 4, color="k", ls="--", label="measured")
    a.set_ylabel("hover thrust [N]")
    a.set_title(f"Hover at {RPM:.0f} rpm")
    a.legend()
    a = ax[1, 0]
    for name, (t, T) in histories.items():
        a.plot(t * 1e3, T, label=name, ls="--" if name.startswith("quasi") else "-")
    a.set_xlabel("t [ms]")
    a.set_ylabel("thrust [N]")
    a.set_title("Collective step 0 -> 2 deg")
    a.legend()
    a = ax[1, 1]
    t, w = spin
    a.plot(t, w * 60 / (2 * math.pi))
    a.set_xlabel("t [s]")
    a.set_ylabel("rpm")
    a.set_title("Spin-up with step_omega")
    fig.tight_layout()
    path = OUT / "demo.png"
    fig.savefig(path, dpi=110)
    plt.close(fig)
    print(f"\nFigure saved: {path}")


# ------------------------------------------------------------- section polars, loads

def public_rotors() -> tuple[aelith.Rotor, aelith.Rotor]:
    """The blade as public Rotor descriptions: with the r/R = 0.71 polar alone, and with all seven sections."""
    import pandas as pd

    chord = load_csv("DJI9443_chorddist.csv")
    pitch = load_csv("DJI9443_pitchdist.csv")
    x = np.linspace(R_HUB / R_TIP, 1.0, 30)
    blade = dict(n_blades=2, radius_m=R_TIP, hub_radius_m=R_HUB, r_over_R=x,
                 chord_m=np.interp(x, chord[:, 0], chord[:, 1]) * R_TIP,
                 twist_deg=np.interp(x, pitch[:, 0], pitch[:, 1]), n_elements=30, name="DJI 9443")
    sections = pd.read_csv(DATA / "DJI9443_airfoils.csv")
    polars = [aelith.Polar.from_file(DATA / f) for f in sections["Aero file"]]
    one = aelith.Rotor(polar=aelith.Polar.from_file(DATA / "dji9443-sec5-Re44913-smooth00.csv"), **blade)
    seven = aelith.Rotor(polars=polars, polar_r_over_R=sections["r/R"].to_numpy(), **blade)
    return one, seven


def along_the_blade() -> None:
    from aelith.distribution import distribution

    one, seven = public_rotors()
    hover = aelith.OperatingPoint.hover(rpm=RPM, rho_kg_m3=RHO)
    heading("Section polars: hover C_T = T / (rho n^2 D^4) with one polar and with seven")
    assert seven.polar_r_over_R is not None and seven.polars is not None
    print("sections at r/R = " + ", ".join(f"{x:.3g}" for x in seven.polar_r_over_R) + ": "
          + ", ".join(p.name.split("-")[1] for p in seven.polars))
    print(f"{'model':<16} {'one polar (r/R 0.71)':>21} {'seven polars':>13}")
    for cls in (aelith.QuasiStaticBEM, aelith.PittPeters, aelith.Oye):
        ct = [cls(r).performance(hover).thrust_N / (RHO * N_REV**2 * (2 * R_TIP) ** 4) for r in (one, seven)]
        print(f"{cls.__name__:<16} {ct[0]:21.4f} {ct[1]:13.4f}")
    print(f"measured {MEASURED_CT}; published blade-element result {PUBLISHED_BEMT_CT}")

    heading("Along the blade in hover (quasi-static BEM, seven polars)")
    ds = {"one polar": distribution(aelith.QuasiStaticBEM(one), hover),
          "seven polars": distribution(aelith.QuasiStaticBEM(seven), hover)}
    e = ds["seven polars"]
    print(f"{'r/R':>5} {'alpha [deg]':>11} {'cl':>6} {'U_P [m/s]':>9} {'F':>5} {'dT/dr [N/m]':>11} "
          f"{'dT/dr one polar':>15}")
    for j in range(2, 30, 4):
        print(f"{float(e.r_over_R[j]):5.2f} {math.degrees(float(e.alpha[j])):11.2f} {float(e.cl[j]):6.3f} "
              f"{float(e.U_P[j]):9.2f} {float(e.loss_factor[j]):5.2f} {float(e.dT_dr[j]):11.2f} "
              f"{float(ds['one polar'].dT_dr[j]):15.2f}")
    forward = aelith.OperatingPoint.edgewise(0.15 * OMEGA * R_TIP, 0.0, rpm=RPM, rho_kg_m3=RHO)
    disc = distribution(aelith.PittPeters(seven), forward)
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        from aelith.plot import disc_map, spanwise_loading
    except ImportError:
        return
    OUT.mkdir(exist_ok=True)
    fig = spanwise_loading(ds["one polar"], label="one polar")
    spanwise_loading(ds["seven polars"], axes=fig.axes[:3], label="seven polars")
    fig.suptitle(f"DJI 9443 in hover at {RPM:.0f} rpm (quasi-static BEM)")
    fig.savefig(OUT / "spanwise_loading.png", dpi=110)
    plt.close(fig)
    fig = disc_map(disc, "dT_dr")
    fig.axes[0].set_title("DJI 9443, Pitt-Peters, mu = 0.15: dT/dr [N/m]", fontsize="medium")
    fig.savefig(OUT / "disc_map.png", dpi=110)
    plt.close(fig)
    print(f"\nFigures saved: {OUT / 'spanwise_loading.png'}, {OUT / 'disc_map.png'}")


def main() -> None:
    print(f"aelith {aelith.__version__} on Python {sys.version.split()[0]}, NumPy {np.__version__}")
    defn, table, _ = describe_rotor()
    models = make_models(defn, table)
    hover_T = hover_and_forward(models)
    trims = trimmed_forward_flight(models)
    histories = collective_step(models)
    spin = spin_up(models)
    save_figure(defn, hover_T, trims, histories, spin)
    along_the_blade()
    vpm_demo.free_wake_hover(defn, table, OMEGA, RHO)


if __name__ == "__main__":
    main()
