"""aelith demo: one rotor, every blade-element model, trims, a power curve, dynamics.

Run it from a clone with ``./scripts/demo`` (which builds and installs the
package first) or with ``python examples/demo.py`` where aelith is installed.
The rotor is the DJI 9443 two-blade propeller (geometry, section polars and
measured hover thrust in examples/data/dji9443, see SOURCE.md there). The
last parts describe its blade with all seven section polars, show what
happens along the blade (aelith.distribution) and join the polars of the root
and tip contours into polars over the Reynolds number, so that the thrust
coefficient follows the rotor speed. With matplotlib installed
(``pip install aelith[plot]``) the demo also saves figures and prints their
paths.
"""

from __future__ import annotations

import math
import pathlib
import sys
import warnings

import numpy as np
import numpy.typing as npt
import pandas as pd

import aelith
import vpm_demo
from aelith import OperatingPoint, Oye, PittPeters, Polar, QuasiStaticBEM, Rotor

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE / "data" / "dji9443"
OUT = HERE / "out"

RHO = 1.071778                 # air density of the hover test, kg/m^3
RPM = 5400.0
OMEGA = RPM * 2.0 * math.pi / 60.0
R_TIP, R_HUB = 0.12, 0.00624
MEASURED_CT = 0.072            # T / (rho n^2 D^4), Zawodny et al. 2016
PUBLISHED_BEMT_CT = 0.073      # blade-element result listed beside it (published_results.csv)
N_REV = RPM / 60.0             # rev/s, for the propeller coefficients
DT = 1e-3                      # a 1 kHz simulation loop

Model = QuasiStaticBEM | PittPeters | Oye
History = tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]
PowerCurve = tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]


def heading(text: str) -> None:
    print(f"\n{text}\n{'-' * len(text)}")


def load_csv(name: str) -> npt.NDArray[np.float64]:
    table: npt.NDArray[np.float64] = np.loadtxt(DATA / name, delimiter=",", skiprows=1)
    return table


def hover(collective_deg: float = 0.0) -> OperatingPoint:
    return OperatingPoint.hover(rpm=RPM, collective_deg=collective_deg, rho_kg_m3=RHO)


def forward(mu: float, collective_deg: float = 0.0) -> OperatingPoint:
    """Edgewise flight (shaft vertical) at advance ratio mu."""
    return OperatingPoint.edgewise(mu * OMEGA * R_TIP, 0.0, rpm=RPM, collective_deg=collective_deg, rho_kg_m3=RHO)


# ----------------------------------------------------------------------------- rotor

def describe_rotor() -> Rotor:
    chord = load_csv("DJI9443_chorddist.csv")
    pitch = load_csv("DJI9443_pitchdist.csv")
    x = np.linspace(R_HUB / R_TIP, 1.0, 30)          # stations within the blade
    polar = Polar.from_file(DATA / "dji9443-sec5-Re44913-smooth00.csv").extrapolate(aspect_ratio=8.0)
    rotor = Rotor(n_blades=2, radius_m=R_TIP, hub_radius_m=R_HUB, r_over_R=x,
                  chord_m=np.interp(x, chord[:, 0], chord[:, 1]) * R_TIP,
                  twist_deg=np.interp(x, pitch[:, 0], pitch[:, 1]), polar=polar, n_elements=30,
                  name="DJI 9443",
                  description="two-blade 9.4 in propeller, hover test of Zawodny, Boyd & Burley (2016)")

    heading(f"Rotor: {rotor.name} - {rotor.description}")
    print(f"B = {rotor.n_blades}, R = {rotor.radius_m} m, hub {rotor.hub_radius_m} m, {rotor.n_elements} elements, "
          f"disc area {rotor.disc_area_m2 * 1e4:.1f} cm^2, solidity {rotor.solidity:.4f}, tip loss {rotor.tip_loss}")
    print(f"{'r/R':>6} {'chord [mm]':>11} {'twist [deg]':>12}")
    for xr in (0.1, 0.25, 0.5, 0.75, 0.9, 1.0):
        c = float(np.interp(xr, rotor.r_over_R, rotor.chord_m))
        t = float(np.interp(xr, rotor.r_over_R, rotor.twist_deg))
        print(f"{xr:6.2f} {c * 1e3:11.2f} {t:12.2f}")
    linear = rotor.polar.linear_parameters()
    print(f"\nSection polar (r/R = 0.71, Re 45k, extended to +-180 deg): linear fit CL0 = {linear.CL0:.3f}, "
          f"slope {linear.CL_alpha_per_rad:.2f} /rad, stall {linear.alpha_stall_deg:.1f} deg")
    print(f"{'alpha [deg]':>11} {'cl':>7} {'cd':>7}")
    for deg in (-4.0, 0.0, 4.0, 8.0, 12.0, 16.0, 45.0):
        cl, cd = rotor.polar.cl_cd(deg)
        print(f"{deg:11.1f} {cl:7.3f} {cd:7.4f}")
    return rotor


# ------------------------------------------------------------------------------ loads

def hover_and_forward(models: list[Model]) -> dict[str, float]:
    heading(f"Loads at {RPM:.0f} rpm (Omega R = {OMEGA * R_TIP:.1f} m/s), inflow settled")
    print(f"{'model':<15} {'mu':>4} {'T [N]':>7} {'Q [mNm]':>8} {'P [W]':>6} {'C_T prop':>8} {'FM':>5} "
          f"{'H [N]':>7} {'M_x [mNm]':>9} {'M_y [mNm]':>9} {'lambda':>7}")
    hover_T = {}
    for model in models:
        name = type(model).__name__
        for mu in (0.0, 0.1, 0.2):
            p = model.performance(forward(mu))
            if mu == 0.0:
                hover_T[name] = p.thrust_N
            fm = f"{p.figure_of_merit:5.2f}" if mu == 0.0 else f"{'':5}"
            print(f"{name:<15} {mu:4.1f} {p.thrust_N:7.3f} {p.torque_Nm * 1e3:8.2f} {p.power_W:6.1f} "
                  f"{p.CT_prop:8.4f} {fm} {p.H_N:7.4f} {p.Mx_Nm * 1e3:9.2f} {p.My_Nm * 1e3:9.2f} "
                  f"{p.inflow_ratio:7.4f}")
    measured = MEASURED_CT * RHO * (RPM / 60.0) ** 2 * (2 * R_TIP) ** 4
    print(f"measured hover: C_T prop = {MEASURED_CT} (T = {measured:.3f} N); the models use one section polar "
          "for the whole blade")
    return hover_T


def trimmed_forward_flight(models: list[Model], thrust_N: float) -> None:
    mu = 0.15
    heading(f"Trim at mu = {mu}: collective for T = {thrust_N} N, swashplate tilts for zero hub moments")
    print(f"{'model':<15} {'collective':>10} {'tilt_lon':>8} {'tilt_lat':>8} {'T [N]':>7} {'P [W]':>6} "
          f"{'M_x [mNm]':>9} {'M_y [mNm]':>9} {'iterations':>10} {'converged':>9}")
    for model in models:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", aelith.ModelValidityWarning)    # the quasi-static model at mu 0.15
            sol = model.trim(forward(mu), thrust_N=thrust_N, hub_moments_Nm=(0.0, 0.0), control="collective")
        p = sol.performance
        print(f"{type(model).__name__:<15} {sol.collective_deg:10.3f} {sol.tilt_lon_deg:8.3f} {sol.tilt_lat_deg:8.3f} "
              f"{p.thrust_N:7.4f} {p.power_W:6.2f} {p.Mx_Nm * 1e3:9.4f} {p.My_Nm * 1e3:9.4f} {sol.iterations:10d} "
              f"{str(sol.converged):>9}")
    print("(angles in deg; tolerances relative to the rotor: 1e-4 of the thrust, 1e-4 of thrust x radius)")


def power_curve(models: list[Model], weight_N: float) -> dict[str, PowerCurve]:
    """Trimmed power against advance ratio, one aelith.sweep per model.

    The propeller carries its share of a quadcopter's weight and drag: the
    shaft tilts forward until the thrust balances both, T = hypot(W, D) with
    the body drag D = rho V^2 f / 2 (f = 40 cm^2 of flat-plate area per rotor).
    """
    speed = np.linspace(0.0, 0.3 * OMEGA * R_TIP, 13)
    drag = 0.5 * RHO * speed**2 * 0.004
    points = pd.DataFrame({"rpm": RPM, "rho_kg_m3": RHO, "speed_m_s": speed,
                           "shaft_tilt_deg": np.degrees(np.arctan2(drag, weight_N)),
                           "thrust_N": np.hypot(weight_N, drag)})        # a thrust column: trimmed rows
    heading(f"Power curve: trimmed to carry W = {weight_N} N and the body drag, zero hub moments "
            "(aelith.sweep)")
    curves: dict[str, PowerCurve] = {}
    for model in models:
        name = type(model).__name__
        with warnings.catch_warnings():
            if isinstance(model, QuasiStaticBEM):
                # Beyond its range the quasi-static model cannot trim the fastest points (its loads
                # are rough there): the column 'converged' says which, and they are left out.
                warnings.simplefilter("ignore", aelith.ConvergenceWarning)
            table = aelith.sweep(model, points, trim={"rtol": 1e-3, "tilt_limit_deg": 25.0}, progress=True)
        trimmed = table[table["converged"]]
        curves[name] = (trimmed["mu"].to_numpy(), trimmed["power_W"].to_numpy())
        best = trimmed.iloc[int(np.argmin(trimmed["power_W"].to_numpy()))]
        print(f"{name:<15} P from {trimmed['power_W'].iloc[0]:.2f} W in hover to {trimmed['power_W'].iloc[-1]:.2f} W "
              f"at mu {trimmed['mu'].iloc[-1]:.2f}; least {best['power_W']:.2f} W at mu {best['mu']:.3f} "
              f"(collective {best['collective_deg']:.2f} deg, shaft tilt {best['shaft_tilt_deg']:.1f} deg); "
              f"{int(table['converged'].sum())}/{len(table)} converged")
    print("Pitt-Peters and Oye show the bucket: induced power falls with speed until the drag power takes "
          "over.\nThe quasi-static balance has no advance ratio, so its induced power does not fall.")
    return curves


def collective_step(models: list[Model]) -> dict[str, History]:
    heading(f"Collective step 0 -> 2 deg in hover at t = 0, followed at {1 / DT:.0f} Hz: thrust [N] as the inflow "
            "catches up")
    before, after = hover(0.0), hover(2.0)
    t_end = 0.15
    histories: dict[str, History] = {}
    for model in models:
        name = type(model).__name__
        if isinstance(model, QuasiStaticBEM):
            T0, T1 = model.performance(before).thrust_N, model.performance(after).thrust_N
            histories[name] = (np.array([-0.01, -1e-9, 0.0, t_end]), np.array([T0, T0, T1, T1]))
            continue
        T0 = model.performance(before).thrust_N
        t, T = [-0.01, -DT], [T0, T0]
        inputs = after.inputs()
        # advance() cuts each 1 ms into the sub-steps the inflow loop needs on this small propeller.
        if isinstance(model, PittPeters):
            pp_state = model.settle(before)
            for k in range(int(t_end / DT) + 1):
                loads, pp_state = model.advance(inputs, pp_state, DT)
                t.append(k * DT)
                T.append(-loads.F_world[2])
        else:
            oye_state = model.settle(before)
            for k in range(int(t_end / DT) + 1):
                loads, oye_state = model.advance(inputs, oye_state, DT)
                t.append(k * DT)
                T.append(-loads.F_world[2])
        histories[name] = (np.array(t), np.array(T))
    print(f"{'t [ms]':>7} " + " ".join(f"{n:>15}" for n in histories))
    for t_ms in (-1, 0, 2, 5, 10, 20, 40, 70, 100, 150):
        vals = [np.interp(t_ms / 1e3, *histories[n]) for n in histories]
        print(f"{t_ms:7d} " + " ".join(f"{v:15.3f}" for v in vals))
    return histories


def spin_up(model: QuasiStaticBEM) -> History:
    """Motor torque step from rest: the spin equation with the model's aerodynamic torque."""
    inertia = 2.5e-5        # kg m^2: propeller and motor bell
    motor = 0.05            # N m
    friction = 2e-4         # N m
    heading(f"Spin-up: motor torque {motor} N m, I = {inertia} kg m^2, bearing friction {friction} N m, "
            "aerodynamic torque from the quasi-static model")
    state = model.initial_rotor_state()
    omega, t, w = 0.0, [], []
    print(f"{'t [s]':>6} {'rpm':>8} {'T [N]':>7} {'Q_aero [mNm]':>12}")
    for k in range(int(0.5 / DT) + 1):
        loads, _ = model.compute_forces(OperatingPoint.hover(omega_rad_s=omega, rho_kg_m3=RHO).inputs(), state)
        if k % 50 == 0:
            print(f"{k * DT:6.2f} {omega * 60 / (2 * math.pi):8.0f} {-loads.F_world[2]:7.3f} {loads.Q_spin * 1e3:12.2f}")
        t.append(k * DT)
        w.append(omega)
        omega = aelith.step_omega(omega, loads.Q_spin, motor, inertia, DT, friction)
    return np.array(t), np.array(w)


# ----------------------------------------------------------------------------- figure

def save_figure(rotor: Rotor, hover_T: dict[str, float], histories: dict[str, History], spin: History,
                curves: dict[str, PowerCurve]) -> None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("\n(matplotlib is not installed: no figure; pip install aelith[plot])")
        return
    OUT.mkdir(exist_ok=True)
    fig, ax = plt.subplots(2, 3, figsize=(15, 7.5))
    x = np.linspace(rotor.hub_radius_m / rotor.radius_m, 1.0, 100)
    a = ax[0, 0]
    a.plot(x, np.interp(x, rotor.r_over_R, rotor.chord_m) * 1e3, label="chord [mm]")
    a.plot(x, np.interp(x, rotor.r_over_R, rotor.twist_deg), label="twist [deg]")
    a.set_xlabel("r/R")
    a.set_title("DJI 9443 blade")
    a.legend()
    a = ax[0, 1]
    names = list(hover_T)
    a.bar(names, [hover_T[n] for n in names], color=["C0", "C1", "C2"])
    a.axhline(MEASURED_CT * RHO * (RPM / 60.0) ** 2 * (2 * R_TIP) ** 4, color="k", ls="--", label="measured")
    a.set_ylabel("hover thrust [N]")
    a.set_title(f"Hover at {RPM:.0f} rpm")
    a.legend()
    a = ax[1, 0]
    for name, (t, T) in histories.items():
        a.plot(t * 1e3, T, label=name, ls="--" if name.startswith("Quasi") else "-")
    a.set_xlabel("t [ms]")
    a.set_ylabel("thrust [N]")
    a.set_title("Collective step 0 -> 2 deg (1 kHz)")
    a.legend()
    a = ax[1, 1]
    t, w = spin
    a.plot(t, w * 60 / (2 * math.pi))
    a.set_xlabel("t [s]")
    a.set_ylabel("rpm")
    a.set_title("Spin-up with step_omega")
    a = ax[0, 2]
    for name, (mu, power) in curves.items():
        a.plot(mu, power, marker="o", ms=3, label=name, ls="--" if name.startswith("Quasi") else "-")
    a.set_xlabel("advance ratio mu")
    a.set_ylabel("trimmed power [W]")
    a.set_title("Power curve (aelith.sweep, trimmed)")
    a.legend()
    ax[1, 2].axis("off")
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
    chord_m = np.interp(x, chord[:, 0], chord[:, 1]) * R_TIP
    twist_deg = np.interp(x, pitch[:, 0], pitch[:, 1])
    sections = pd.read_csv(DATA / "DJI9443_airfoils.csv")
    polars = [aelith.Polar.from_file(DATA / f) for f in sections["Aero file"]]
    one = aelith.Rotor(n_blades=2, radius_m=R_TIP, hub_radius_m=R_HUB, r_over_R=x, chord_m=chord_m,
                       twist_deg=twist_deg, n_elements=30, name="DJI 9443",
                       polar=aelith.Polar.from_file(DATA / "dji9443-sec5-Re44913-smooth00.csv"))
    seven = aelith.Rotor(n_blades=2, radius_m=R_TIP, hub_radius_m=R_HUB, r_over_R=x, chord_m=chord_m,
                         twist_deg=twist_deg, n_elements=30, name="DJI 9443",
                         polars=polars, polar_r_over_R=sections["r/R"].to_numpy())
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


def sections_over_reynolds() -> tuple[list[Polar], npt.NDArray[np.float64]]:
    """The seven sections, the two airfoil contours with polars at two Reynolds numbers joined into one each.

    DJI9443_airfoils.csv names each station's contour: the root contour has polars at Re 3317 and
    13131, the tip contour at Re 22978 and 42526 (the numbers are in the file names); every other
    contour has one.
    """
    sections = pd.read_csv(DATA / "DJI9443_airfoils.csv")
    sections["Re"] = [float(str(f).split("-Re")[1].split("-")[0]) for f in sections["Aero file"]]
    by_contour: dict[str, Polar] = {}
    for contour, group in sections.sort_values("Re").groupby("Contour file"):
        files = [str(f) for f in group["Aero file"]]
        polars = [Polar.from_file(DATA / f) for f in files]
        by_contour[str(contour)] = (polars[0] if len(polars) == 1
                                    else Polar.from_tables(polars, reynolds=group["Re"].to_numpy()))
    stations: npt.NDArray[np.float64] = sections["r/R"].to_numpy(dtype=np.float64)
    return [by_contour[str(c)].extrapolate(aspect_ratio=8.0) for c in sections["Contour file"]], stations


def reynolds_trend() -> None:
    """Hover C_T against rpm: one polar, the seven section polars, and the sections over the Reynolds number."""
    from aelith.distribution import distribution

    chord = load_csv("DJI9443_chorddist.csv")
    pitch = load_csv("DJI9443_pitchdist.csv")
    x = np.linspace(R_HUB / R_TIP, 1.0, 30)
    family, stations = sections_over_reynolds()
    files = pd.read_csv(DATA / "DJI9443_airfoils.csv")["Aero file"]

    def blade(polars: list[Polar]) -> Rotor:
        """The blade with one polar, or with one per station of DJI9443_airfoils.csv."""
        return Rotor(n_blades=2, radius_m=R_TIP, hub_radius_m=R_HUB, r_over_R=x, n_elements=30,
                     chord_m=np.interp(x, chord[:, 0], chord[:, 1]) * R_TIP,
                     twist_deg=np.interp(x, pitch[:, 0], pitch[:, 1]),
                     polar=polars[0] if len(polars) == 1 else None,
                     polars=polars if len(polars) > 1 else None,
                     polar_r_over_R=stations if len(polars) > 1 else None)

    sec5 = Polar.from_file(DATA / "dji9443-sec5-Re44913-smooth00.csv").extrapolate(aspect_ratio=8.0)
    models = {
        "one polar": QuasiStaticBEM(blade([sec5])),
        "seven polars": QuasiStaticBEM(blade([Polar.from_file(DATA / str(f)).extrapolate(aspect_ratio=8.0)
                                              for f in files])),
        "over Re": QuasiStaticBEM(blade(family)),
    }
    heading("Section polars over the Reynolds number: hover C_T = T / (rho n^2 D^4) against rpm (quasi-static BEM)")
    print("The root contour has polars at Re 3317 and 13131, the tip contour at Re 22978 and 42526: each pair is\n"
          "joined into one polar over Re, and every element takes its own Re = rho W c / mu at every pass\n"
          "(the test's air: mu = 1.85508e-5 Pa s, a = 342.35 m/s).")
    print(f"{'rpm':>5} " + " ".join(f"{name:>13}" for name in models) + f" {'Re at 0.95 R':>13}")
    outside = 0
    for rpm in (3000.0, 4000.0, 5400.0, 7000.0):
        op = OperatingPoint(rpm * math.pi / 30.0, rho_kg_m3=RHO, dynamic_viscosity_Pa_s=1.85508e-5,
                            speed_of_sound_m_s=342.35)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", aelith.ModelValidityWarning)
            cts = [m.performance(op).CT_prop for m in models.values()]
            d = distribution(models["over Re"], op)
        outside += any(issubclass(w.category, aelith.ModelValidityWarning) for w in caught)
        re_tip = float(np.interp(0.95, d["r_over_R"].to_numpy(), d["reynolds"].to_numpy()))
        print(f"{rpm:5.0f} " + " ".join(f"{ct:13.4f}" for ct in cts) + f" {re_tip:13.0f}")
    print(f"measured {MEASURED_CT} at {RPM:.0f} rpm. Only the root and tip contours have tables at two Reynolds "
          "numbers,\nso only they carry the trend; beyond a contour's tables its end table holds\n(the "
          f"models warned of it at {outside} of the 4 speeds).")


def main() -> None:
    print(f"aelith {aelith.__version__} on Python {sys.version.split()[0]}, NumPy {np.__version__}")
    rotor = describe_rotor()
    qs = QuasiStaticBEM(rotor)
    models: list[Model] = [qs, PittPeters(rotor), Oye(rotor)]
    hover_T = hover_and_forward(models)
    trimmed_forward_flight(models, thrust_N=2.4)
    curves = power_curve(models, weight_N=2.4)
    histories = collective_step(models)
    spin = spin_up(qs)
    save_figure(rotor, hover_T, histories, spin, curves)
    along_the_blade()
    reynolds_trend()
    vpm_demo.free_wake_hover(rotor, hover())


if __name__ == "__main__":
    main()
