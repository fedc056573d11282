"""
NASA Langley rotor inflow in forward flight
===========================================

Elliott, Althoff & Sailey (1988) and Hoad, Althoff, Elliott & Sailey (1989)
measured the time-averaged inflow of a four-blade articulated model rotor
with a laser velocimeter in a NASA Langley wind tunnel,
at advance ratios 0.15, 0.23 and 0.35 and thrust coefficient
:math:`C_T = 0.0064`. Their maps are the classic check of the first-harmonic
inflow that Pitt-Peters carries: a uniform part and fore-aft and lateral
gradients.

**Data.** ``examples/data/nasa_inflow`` (see ``SOURCE.md`` there): the three
maps (azimuth in the textbook convention, :math:`\\psi_\\text{t} = 0`
downstream and :math:`90^\\circ` on the advancing side; :math:`r/R`; mean
inflow ratio, downwash negative; its standard deviation) and the test
conditions (tunnel speed, rotor speed, shaft angle, measured collective at
:math:`0.75R` and cyclic). Rotor: :math:`R` = 0.8606 m, chord 0.06604 m
(:math:`\\sigma = 0.0977`), NACA 0012, linear twist :math:`-8^\\circ` with zero
at :math:`0.75R`, 2113 rpm. The data give no root cut-out; 15 % of the radius
is assumed (its effect on the trim is below 0.1°).

**What is compared.** The model is trimmed as the test rotor was: to the
measured :math:`C_T` with zero hub moments (an articulated rotor with zero
first-harmonic flapping relative to the shaft), at the measured tunnel speed
and shaft angle. The maps hold the **induced** velocity only, measured in
tunnel axes slightly above the rotor: at :math:`\\mu = 0.35` their mean
(0.005) is far below the part of the free stream that crosses the tilted disc
(:math:`\\mu\\tan 5.7^\\circ = 0.035`), so the free stream is not in them. They
are therefore compared with the Pitt-Peters induced inflow
:math:`\\lambda_0 + (\\lambda_{1c}\\cos\\psi_\\text{t} + \\lambda_{1s}\\sin\\psi_\\text{t})\\,r/R`,
at the points inside the disc (:math:`r/R \\le 1`), and the same first-harmonic
form is fitted to each map by least squares, with standard errors.

**Criteria** (at each advance ratio):

1. **rms error against the map's scatter**: the rms difference between model
   and measured points must be smaller than the map's own spread about its
   mean. A model that passes reproduces more of the measured variation than
   the map's mean value does, which is the least a first-harmonic inflow
   should do.
2. **Lateral gradient** within **two standard errors** (95 %) of the fitted
   one: a trimmed rotor has no roll moment and Pitt-Peters then has no
   lateral gradient; the maps must agree within their own uncertainty.
3. **Fore-aft gradient**: positive (more inflow over the rear of the disc) at
   every advance ratio and falling as the advance ratio rises, as the fits do.

**Shown, not tested**: the size of the fore-aft gradient and the trimmed
collective, for the reasons worked out below.
"""

# %%
# The rotor and the test points
# -----------------------------
import math

import matplotlib.pyplot as plt
import numpy as np

import aelith
from _validation import DATA, Criteria

FOLDER = DATA / "nasa_inflow"
R, CHORD = 0.860552, 0.06604
x = np.array([0.15, 1.0])
rotor = aelith.Rotor(n_blades=4, radius_m=R, hub_radius_m=0.15 * R, r_over_R=x, chord_m=CHORD,
                     twist_deg=-8.0 * (x - 0.75), n_elements=30,
                     polar=aelith.Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.008, alpha_stall_deg=12.0),
                     name="NASA Langley 4-blade model rotor")


def read_conditions():
    lines = [ln for ln in (FOLDER / "conditions.csv").read_text().splitlines() if ln and not ln.startswith("#")]
    header = lines[0].split(",")
    return [dict(zip(header, ln.split(","))) for ln in lines[1:]]


cases = []
for row in read_conditions():
    omega = float(row["rpm"]) * 2.0 * math.pi / 60.0
    # Flight along world +x with the shaft tilted forward by -alpha; aelith's
    # azimuth psi is the textbook one minus 180 deg.
    base = aelith.OperatingPoint.edgewise(float(row["V_inf_m_s"]), -float(row["alpha_deg"]), omega_rad_s=omega)
    cases.append({
        "mu_nominal": float(row["mu_nominal"]), "CT": float(row["CT"]), "base": base,
        "theta0": float(row["theta0_deg"]), "theta1c": float(row["theta1c_deg"]),
        "theta1s": float(row["theta1s_deg"]), "file": row["inflow_file"],
    })
print(f"{rotor.name}: B = {rotor.n_blades}, R = {R} m, c = {CHORD} m, solidity {rotor.solidity:.4f}")
for case in cases:
    op = case["base"]
    tip = op.omega_rad_s * R
    print(f"  mu = {op.inplane_speed_m_s / tip:.4f} (nominal {case['mu_nominal']}), "
          f"lambda_c = {op.axial_speed_m_s / tip:.4f}, tip speed {tip:.1f} m/s")

# %%
# Trim
# ----
# For each point the collective is found by a secant iteration on
# :math:`C_T`, and for each collective ``model.trim`` finds the swashplate
# tilts that zero both hub moments with the inflow settled. The quasi-static
# model is left out: its momentum balance has no advance ratio, so its
# forward-flight inflow is meaningless here (see :doc:`../guide/choosing-a-model`).

models = {"Pitt-Peters": aelith.PittPeters(rotor), "Øye": aelith.Oye(rotor)}


def trim_to_thrust(model, base, ct_target):
    """Collective for the target C_T with the hub moments zeroed; the trimmed point."""
    def solve(collective):
        op, _ = model.trim(base.__class__(**{**vars(base), "collective_deg": collective}), max_iterations=80)
        return model.performance(op).CT, op

    c0, c1 = 6.0, 9.0
    f0, _ = solve(c0)
    f1, op = solve(c1)
    for _ in range(10):
        if abs(f1 - ct_target) < 1e-7:
            break
        c0, c1, f0 = c1, c1 + (ct_target - f1) * (c1 - c0) / (f1 - f0), f1
        f1, op = solve(c1)
    return op


for case in cases:
    case["trimmed"] = {name: trim_to_thrust(m, case["base"], case["CT"]) for name, m in models.items()}

print(f"{'mu':>5} | {'collective at 0.75R [deg]':^33} | {'cyclic: tilt_lon, tilt_lat [deg]':^46}")
print(f"{'':>5} | {'measured':>9} {'Pitt-Peters':>11} {'Øye':>9} | {'measured':>14} {'Pitt-Peters':>15} {'Øye':>15}")
for case in cases:
    pp, oye = case["trimmed"]["Pitt-Peters"], case["trimmed"]["Øye"]
    print(f"{case['mu_nominal']:5.2f} | {case['theta0']:9.2f} {pp.collective_deg:11.2f} {oye.collective_deg:9.2f} | "
          f"{-case['theta1c']:6.2f}, {case['theta1s']:6.2f} {pp.tilt_lon_deg:7.2f}, {pp.tilt_lat_deg:6.2f} "
          f"{round(oye.tilt_lon_deg, 2) + 0.0:7.2f}, {oye.tilt_lat_deg:6.2f}")

# %%
# Checking the set-up
# -------------------
# The model's trimmed collective is 1° to 3° below the measured one at the two
# lower advance ratios. Before reading anything into the inflow, the set-up is
# checked against the test's own numbers.
#
# - **Thrust coefficient**: 0.0064 is a helicopter coefficient
#   (:math:`T/(\rho\pi R^2(\Omega R)^2)`), :math:`C_T/\sigma = 0.066`; the
#   model is trimmed to that value (``Performance.CT``).
# - **Advance ratio and shaft angle**: :math:`\mu = V\cos\alpha/(\Omega R)`
#   reproduces the nominal 0.15, 0.23, 0.35 (printed above); the forward
#   shaft tilt sends the free stream through the disc along the induced flow
#   (:math:`\lambda_c > 0`), which raises the collective needed. The opposite
#   sign would lower it further.
# - **Collective reference**: the twist is zero at :math:`0.75R`, so the
#   model's collective is the pitch at :math:`0.75R`, as the table's. Read as a
#   root pitch (6° above the pitch at :math:`0.75R` with this twist), the
#   measured values would lie 3° to 6° *below* the model's.
# - **Cyclic sign and azimuth**: the table's cyclic follows
#   :math:`\theta = \theta_0 - \theta_{1c}\cos\psi_\text{t} - \theta_{1s}\sin\psi_\text{t}`;
#   with aelith's azimuth (:math:`\psi = \psi_\text{t} - 180^\circ`) that is
#   ``tilt_lon_deg`` :math:`= -\theta_{1c}` and ``tilt_lat_deg``
#   :math:`= \theta_{1s}`. Applied to the model at the measured controls,
#   this reading leaves hub moments of a few per cent of :math:`TR`, the
#   opposite reading several times more (printed below): the measured cyclic
#   does trim the model, and the test rotor ran with near-zero flapping.
# - **Tip loss, root cut-out, lift slope**: Pitt-Peters applies no tip loss
#   (Øye does; both give the same collective within 0.1°); a 25 % instead of
#   a 15 % root cut-out raises the collective by 0.1°; it takes a lift slope of
#   5.0 instead of 5.73 per radian to raise it by 0.6° to 0.8°.
# - **Closed form**: uniform-inflow blade-element theory for a linearly
#   twisted blade (twist :math:`\theta_\text{tw}` over the radius, lateral
#   cyclic :math:`\theta_{1s}` in the textbook azimuth, here
#   ``-tilt_lat_deg``),
#   :math:`\theta_{0.75} = (2C_T/(\sigma a) + \lambda/2 - \mu\theta_{1s}/2 + \theta_\text{tw}\mu^2/8)/(1/3 + \mu^2/2)`
#   with the momentum inflow :math:`\lambda`, agrees with the model when fed
#   the model's trimmed cyclic. Fed the measured cyclic it reproduces the
#   measured collective at :math:`\mu = 0.35`, where the larger measured
#   cyclic accounts for the gap, but not at the two lower advance ratios
#   (printed below).
#
# So the trim is set up as the test was, and at the measured controls the
# model's thrust is far above the measured 0.0064 at the low advance ratios:
# the rigid blade with a two-dimensional NACA 0012 lift slope and momentum
# inflow lifts more per degree of collective than the test rotor did. The
# data do not describe what would account for that (elastic torsion of the
# blades, their lift at the model's Reynolds number), so the collective is
# shown beside the measured one and not tested.

pp_model = models["Pitt-Peters"]


def moment_ratio(perf):
    return math.hypot(perf.Mx_Nm, perf.My_Nm) / (perf.thrust_N * R)


print(f"{'mu':>5} {'C_T at measured controls':>25} {'|M|/(T R) this reading':>23} {'the other':>10} | "
      f"closed-form theta.75 with the model's cyclic, with the measured")
closed_measured = []
for case in cases:
    base = case["base"]
    common = {**vars(base), "collective_deg": case["theta0"]}
    this = pp_model.performance(base.__class__(**{**common, "tilt_lon_deg": -case["theta1c"],
                                                 "tilt_lat_deg": case["theta1s"]}))
    other = pp_model.performance(base.__class__(**{**common, "tilt_lon_deg": case["theta1c"],
                                                  "tilt_lat_deg": -case["theta1s"]}))
    ct, mu = case["CT"], base.inplane_speed_m_s / (base.omega_rad_s * R)
    lam_c = base.axial_speed_m_s / (base.omega_rad_s * R)
    lam = lam_c + aelith.performance.momentum_induced_inflow(ct, mu, lam_c)
    def closed_form(tilt_lat_deg):
        theta_1s, twist = -math.radians(tilt_lat_deg), math.radians(-8.0)
        return math.degrees((2 * ct / (rotor.solidity * 5.73) + lam / 2 - mu * theta_1s / 2 + twist * mu**2 / 8)
                            / (1 / 3 + mu**2 / 2))

    print(f"{case['mu_nominal']:5.2f} {this.CT:25.5f} {moment_ratio(this):23.3f} {moment_ratio(other):10.3f} | "
          f"{closed_form(case['trimmed']['Pitt-Peters'].tilt_lat_deg):29.2f} (model "
          f"{case['trimmed']['Pitt-Peters'].collective_deg:.2f}) {closed_form(case['theta1s']):9.2f} (measured "
          f"{case['theta0']:.2f})")
    closed_measured.append(closed_form(case["theta1s"]))

mus = [c["mu_nominal"] for c in cases]
fig, ax = plt.subplots(figsize=(5.5, 3.4))
ax.plot(mus, [c["theta0"] for c in cases], "k*", ms=10, label="measured")
for (name, marker) in (("Pitt-Peters", "o-"), ("Øye", "s--")):
    ax.plot(mus, [c["trimmed"][name].collective_deg for c in cases], marker, label=f"{name}, trimmed")
ax.plot(mus, closed_measured, "x:", color="0.4", label="closed form, measured cyclic")
ax.set_xlabel(r"advance ratio $\mu$")
ax.set_ylabel(r"collective at $0.75R$ [deg]")
ax.set_ylim(0.0, 11.0)
ax.legend(fontsize=8, loc="lower right")
ax.set_title(r"Collective for $C_T$ = 0.0064 with zero hub moments", fontsize=9)
fig.tight_layout()

# %%
# The inflow maps
# ---------------
# The model's induced inflow after the trim, in the textbook azimuth (both
# harmonics change sign from aelith's azimuth), against the measured points
# along the fore-aft diameter (:math:`\psi_\text{t}` = 180° at the front, 0° at
# the rear) and the lateral one (90° advancing, 270° retreating; the
# :math:`\mu = 0.15` map has no points at 270°). Bars: the standard deviation
# of each measured point (the inflow's own unsteadiness). Five standard
# deviations of the :math:`\mu = 0.23` map read about 0.2 where their
# neighbours read 0.01 (0.20117 beside 0.0117: a slip in the transcription);
# they are not drawn and enter nothing.


def fit_first_harmonic(psi_t, xr, lam):
    """Least-squares lambda_0, lambda_1c, lambda_1s with their standard errors."""
    A = np.column_stack([np.ones_like(xr), xr * np.cos(psi_t), xr * np.sin(psi_t)])
    coef, *_ = np.linalg.lstsq(A, lam, rcond=None)
    residual = lam - A @ coef
    variance = residual @ residual / (lam.size - 3)
    return coef, np.sqrt(np.diag(variance * np.linalg.inv(A.T @ A)))


for case in cases:
    data = np.loadtxt(FOLDER / case["file"], delimiter=",", skiprows=1)
    inside = data[:, 1] <= 1.0
    psi_t, xr = np.radians(data[inside, 0]), data[inside, 1]
    lam, std = -data[inside, 2], data[inside, 3]            # positive along the induced flow
    std = np.where(std > 0.05, np.nan, std)                   # transcription slips (see above)
    state = pp_model.settle(case["trimmed"]["Pitt-Peters"])
    model = np.array([state.lambda_0, -state.lambda_c, -state.lambda_s])   # textbook azimuth
    predicted = model[0] + (model[1] * np.cos(psi_t) + model[2] * np.sin(psi_t)) * xr
    coef, se = fit_first_harmonic(psi_t, xr, lam)
    case.update(psi_t=psi_t, xr=xr, lam=lam, std=std, model=model, fit=coef, se=se,
                rms=float(np.sqrt(np.mean((predicted - lam) ** 2))), spread=float(np.std(lam)),
                fit_rms=float(np.sqrt(np.mean((lam - coef[0] - (coef[1] * np.cos(psi_t) + coef[2]
                                                                  * np.sin(psi_t)) * xr) ** 2))))

fig, axes = plt.subplots(2, 3, figsize=(10, 5.6), sharey=True)
for k, case in enumerate(cases):
    for row, (front, back, labels) in enumerate(((180.0, 0.0, ("front", "rear")),
                                                 (270.0, 90.0, ("retreating", "advancing")))):
        ax = axes[row, k]
        for psi_deg, sign in ((front, -1.0), (back, 1.0)):
            on = np.isclose(np.degrees(case["psi_t"]) % 360.0, psi_deg)
            ax.errorbar(sign * case["xr"][on], case["lam"][on], yerr=np.nan_to_num(case["std"][on]), fmt="o", ms=3,
                        color="k",
                        elinewidth=0.6, capsize=1.5, label="measured" if sign > 0 else None)
        s = np.linspace(-1.0, 1.0, 41)
        harmonic = case["model"][1] if row == 0 else case["model"][2]
        fitted = case["fit"][1] if row == 0 else case["fit"][2]
        ax.plot(s, case["model"][0] + harmonic * s, color="C0", label="Pitt-Peters")
        ax.plot(s, case["fit"][0] + fitted * s, color="C1", ls="--", label="fit to the map")
        ax.axhline(0.0, color="0.7", lw=0.6)
        ax.set_xlabel(f"{labels[0]}  ←  r/R  →  {labels[1]}", fontsize=8)
        if row == 0:
            ax.set_title(rf"$\mu$ = {case['mu_nominal']:.2f}", fontsize=9)
    axes[0, k].set_ylim(-0.03, 0.07)
axes[0, 0].set_ylabel("induced inflow ratio\n(fore-aft diameter)")
axes[1, 0].set_ylabel("induced inflow ratio\n(lateral diameter)")
axes[0, 0].legend(fontsize=7, loc="upper left")
fig.tight_layout()

# %%
# The first-harmonic coefficients, and the classic skewed-wake gradients
# :math:`\kappa = \lambda_{1c}/\lambda_0` at the model's wake skew angle
# :math:`\chi = \arctan(\mu/\lambda)` (Coleman :math:`\tan(\chi/2)`, Drees
# :math:`\tfrac43(1 - \cos\chi - 1.8\mu^2)/\sin\chi`, White & Blake
# :math:`\sqrt2\sin\chi`) beside the measured gradient over the model's
# :math:`\lambda_0`. The measured fore-aft gradients are 1.5 to 2 times the
# momentum-theory :math:`\lambda_0`, beyond every one of these first-harmonic
# formulas; Pitt-Peters' gradient lies inside their range and falls
# 20 % to 35 % short of the fits. Part of the measured variation is not linear
# in :math:`r` (upwash over the outer front of the disc and at the advancing
# tip), and the maps were taken above the disc, where the induced flow differs from the
# flow through it; their mean is also below the momentum value at
# :math:`\mu \ge 0.23`. No tolerance on the gradient's size would be more than
# a number chosen to pass, so its size is shown and its sign and trend are
# tested.

print(f"{'mu':>5} | {'lambda_0':>17} | {'lambda_1c (fore-aft)':>26} | {'lambda_1s (lateral)':>26} | "
      f"{'kappa: Coleman, Drees, W&B, model, measured':>44}")
for case in cases:
    m, f, se = case["model"], case["fit"], case["se"]
    perf = pp_model.performance(case["trimmed"]["Pitt-Peters"])
    chi = math.atan2(perf.mu, perf.inflow_ratio)
    kappas = (math.tan(chi / 2), 4 / 3 * (1 - math.cos(chi) - 1.8 * perf.mu**2) / math.sin(chi),
              math.sqrt(2) * math.sin(chi), m[1] / m[0], f[1] / m[0])
    print(f"{case['mu_nominal']:5.2f} | {m[0]:7.4f} {f[0]:7.4f}±{se[0]:.4f} | {m[1]:7.4f} {f[1]:7.4f}±{se[1]:.4f} "
          f"({m[1] / f[1] - 1:+.0%}) | {m[2]:8.4f} {f[2]:8.4f}±{se[2]:.4f}  | "
          + ", ".join(f"{k:.2f}" for k in kappas))
print("(model, then the fit to the map ± one standard error)")

# %%
# Verdict
# -------
criteria = Criteria()
for case in cases:
    mu = case["mu_nominal"]
    print(f"mu = {mu}: rms difference {case['rms']:.4f}; spread of the map {case['spread']:.4f}; "
          f"the fitted form itself leaves {case['fit_rms']:.4f}; mean standard deviation of the points "
          f"{np.nanmean(case['std']):.4f}")
    criteria.require(f"rms error below the map's spread, mu {mu}", case["rms"] < case["spread"],
                     f"{case['rms']:.4f} < {case['spread']:.4f}")
    criteria.check(f"lateral gradient, mu {mu}", case["model"][2], case["fit"][2], abs_tol=2 * case["se"][2])
    criteria.require(f"fore-aft gradient positive, mu {mu}", case["model"][1] > 0.0 and case["fit"][1] > 0.0,
                     f"model {case['model'][1]:.4f}, measured {case['fit'][1]:.4f}")
model_trend = [c["model"][1] for c in cases]
measured_trend = [c["fit"][1] for c in cases]
criteria.require("fore-aft gradient falls with mu", all(np.diff(model_trend) < 0) and all(np.diff(measured_trend) < 0),
                 f"model {', '.join(f'{v:.4f}' for v in model_trend)}; "
                 f"measured {', '.join(f'{v:.4f}' for v in measured_trend)}")
criteria.verdict()
