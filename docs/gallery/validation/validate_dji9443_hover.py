"""
DJI 9443 propeller in hover
===========================

The two-blade DJI 9443 propeller (radius 0.12 m) was tested in hover by
Zawodny, Boyd & Burley (2016, 72nd AHS Forum); at 5400 rpm and
:math:`\\rho = 1.0718` kg/m³ its measured thrust coefficient is
:math:`C_{T,\\text{prop}} = T/(\\rho n^2 D^4) = 0.072` (propeller convention,
:math:`n` in rev/s).

**Data.** Blade chord and twist distributions and the section polar (a
low-Reynolds-number polar of the section at :math:`r/R \\approx 0.71`,
Re = 45,000, used for the whole blade) are public data copied in
``examples/data/dji9443`` (see ``SOURCE.md`` there), as is the measured
coefficient and the values other codes computed for it (BEMT 0.073; a
vortex-particle method 0.064 to 0.073 from its coarsest to its finest
resolution; URANS 0.071). The data hold no measured power, so the power
coefficient below is shown, not tested.

**Criteria.** The quasi-static model (exact momentum theory with tip loss and
swirl, the model meant for hover performance) and the free wake (which
resolves the tip vortices) must each give the measured
:math:`C_{T,\\text{prop}}` within **10 %**. The reason for that width: one
section polar, taken at Re = 45,000, stands for a blade whose Reynolds number
falls to a few thousand at the root, and the published computations of this
case with the same geometry spread from −11 % to +1 %. The two dynamic-inflow
models are shown for comparison, settled in hover, and not tested:
Pitt-Peters carries the tip loss in its blade loads but no swirl, and its
inflow is a disc average; Øye carries no swirl and floors its inflow.

With one polar and no compressibility every coefficient is independent of the
rotor speed, so the curves against rpm are flat: the sweep shows that the
models are consistent over the test's speed range, not a Reynolds-number
trend, which none of them models.
"""

# %%
# The rotor
# ---------
# Stations from the hub to the tip carry the measured chord and twist; the
# section polar is read from its file and extended to ±180° (Viterna–Corrigan)
# so that every angle an element meets is covered.
import math

import matplotlib.pyplot as plt
import numpy as np

import aelith
from _validation import DATA, QUICK, Criteria

R_TIP, R_HUB, RHO = 0.12, 0.00624, 1.071778
MEASURED_CT_PROP, MEASURED_RPM = 0.072, 5400.0
FOLDER = DATA / "dji9443"


def load(name):
    return np.loadtxt(FOLDER / name, delimiter=",", skiprows=1)


chord, pitch = load("DJI9443_chorddist.csv"), load("DJI9443_pitchdist.csv")
x = np.linspace(R_HUB / R_TIP, 1.0, 30)
polar = aelith.Polar.from_file(FOLDER / "dji9443-sec5-Re44913-smooth00.csv").extrapolate(aspect_ratio=8.0)


def dji9443(n_elements):
    return aelith.Rotor(n_blades=2, radius_m=R_TIP, hub_radius_m=R_HUB, r_over_R=x,
                        chord_m=np.interp(x, chord[:, 0], chord[:, 1]) * R_TIP,
                        twist_deg=np.interp(x, pitch[:, 0], pitch[:, 1]), polar=polar,
                        n_elements=n_elements, name="DJI 9443")


rotor = dji9443(30)
print(f"{rotor.name}: B = {rotor.n_blades}, R = {rotor.radius_m} m, solidity {rotor.solidity:.4f}, "
      f"{rotor.n_elements} elements")

fig, ax = plt.subplots(1, 2, figsize=(9, 3.4))
ax[0].plot(rotor.r_over_R, rotor.chord_m / R_TIP)
ax[0].set_ylabel("chord / R")
ax[0].set_xlabel("r / R")
twin = ax[0].twinx()
twin.plot(rotor.r_over_R, rotor.twist_deg, color="C1")
twin.set_ylabel("twist [deg]", color="C1")
ax[0].set_title("Blade (chord, twist)")
alpha = np.linspace(-30.0, 30.0, 241)
cl, cd = polar.cl_cd(alpha)
ax[1].plot(alpha, cl, label="$c_l$")
ax[1].plot(alpha, cd, label="$c_d$")
ax[1].plot(polar.alpha_deg[np.abs(polar.alpha_deg) <= 30], polar.cl[np.abs(polar.alpha_deg) <= 30], "k.", ms=3,
           label="table rows")
ax[1].set_xlabel(r"$\alpha$ [deg]")
ax[1].set_title("Section polar, Re 45,000, extended")
ax[1].legend(fontsize=8)
fig.tight_layout()

# %%
# Hover thrust and power against rotational speed
# -----------------------------------------------
# ``model.performance(op)`` settles each model's inflow at the operating point
# (nothing to settle for the quasi-static model) and returns both coefficient
# conventions. The free wake, with its default settings, marches twelve
# revolutions from rest in 10° steps and averages the last four;
# it runs at the test speed only, with 12 blade elements instead of 30 in the
# quick build of the site. Its thrust moves by several per cent with the step,
# the number of elements and the length of the march (between 0.067 and 0.076
# for the settings tried while writing this page), which the 10 % criterion
# leaves room for.

blade_element = {
    "quasi-static": aelith.QuasiStaticBEM(rotor),
    "Pitt-Peters": aelith.PittPeters(rotor),
    "Øye": aelith.Oye(rotor),
}
free_wake = aelith.FreeWake(dji9443(12) if QUICK else rotor)    # the defaults: 10° steps, 12 revolutions
rpms = np.array([MEASURED_RPM]) if QUICK else np.array([3000.0, 4000.0, 5000.0, MEASURED_RPM, 6000.0, 7000.0])


def hover(rpm):
    return aelith.OperatingPoint.hover(rpm=rpm, rho_kg_m3=RHO)


table = {name: [model.performance(hover(rpm)) for rpm in rpms] for name, model in blade_element.items()}
wake = free_wake.performance(hover(MEASURED_RPM))

fig, ax = plt.subplots(1, 2, figsize=(9, 3.6))
for (name, perfs), marker in zip(table.items(), "osd"):
    ax[0].plot(rpms, [p.CT_prop for p in perfs], marker=marker, label=name)
    ax[1].plot(rpms, [p.CP_prop for p in perfs], marker=marker, label=name)
for a, value in zip(ax, (wake.CT_prop, wake.CP_prop)):
    a.plot([MEASURED_RPM], [value], "^", color="C3", mfc="none", mew=1.5, ms=11, label="free wake (test speed)")
ax[0].errorbar([MEASURED_RPM], [MEASURED_CT_PROP], yerr=[0.1 * MEASURED_CT_PROP], fmt="k*", ms=10, capsize=4,
               label="measured (bar: 10 % tolerance)")
ax[0].set_ylabel(r"$C_{T,\mathrm{prop}} = T/(\rho n^2 D^4)$")
ax[1].set_ylabel(r"$C_{P,\mathrm{prop}} = P/(\rho n^3 D^5)$")
ax[0].set_ylim(0.0, 0.12)
ax[1].set_ylim(0.0, 0.04)
for a in ax:
    a.set_xlabel("rpm")
ax[0].legend(fontsize=7, loc="lower right")
fig.suptitle("DJI 9443 in hover", fontsize=10)
fig.tight_layout()

# %%
# Verdict
# -------
at_test = {name: perfs[list(rpms).index(MEASURED_RPM)] for name, perfs in table.items()}
at_test["free wake"] = wake
print(f"DJI 9443 hover at {MEASURED_RPM:.0f} rpm (propeller convention; helicopter C_T = 4/pi^3 of it):")
print(f"  {'model':<13} {'C_T,prop':>8} {'C_P,prop':>8} {'FM':>6}  against the measured C_T,prop")
for name, p in at_test.items():
    print(f"  {name:<13} {p.CT_prop:8.4f} {p.CP_prop:8.4f} {p.figure_of_merit:6.3f}  "
          f"{p.CT_prop / MEASURED_CT_PROP - 1:+.1%}")
spread = max(abs(p.CT_prop - table["quasi-static"][0].CT_prop) for p in table["quasi-static"])
print(f"  largest change of the quasi-static C_T,prop over {len(rpms)} speed(s): {spread:.1e}")
criteria = Criteria()
criteria.check("quasi-static C_T,prop at 5400 rpm", at_test["quasi-static"].CT_prop, MEASURED_CT_PROP,
               rel_tol=0.10)
criteria.check("free-wake C_T,prop at 5400 rpm", wake.CT_prop, MEASURED_CT_PROP, rel_tol=0.10)
criteria.verdict()
