"""
DJI 9443 propeller in hover
===========================

The two-blade DJI 9443 propeller (radius 0.12 m) was tested in hover by
Zawodny, Boyd & Burley (2016, 72nd AHS Forum); at 5400 rpm and
:math:`\\rho = 1.0718` kg/m³ its measured thrust coefficient is
:math:`C_{T,\\text{prop}} = T/(\\rho n^2 D^4) = 0.072` (propeller convention,
:math:`n` in rev/s).

**Data.** Public data copied in ``examples/data/dji9443`` (see ``SOURCE.md``
there): the blade's chord and twist distributions; seven section polars, each
named with the Reynolds number it was computed at; ``DJI9443_airfoils.csv``,
which places them along the blade and names the airfoil contour of each; the
measured coefficient and what other codes computed for it (BEMT 0.073; a
vortex-particle method 0.064 to 0.073 from its coarsest to its finest
resolution; URANS 0.071); and the air of the test (density, viscosity
1.85508e-5 Pa s, speed of sound 342.35 m/s), which this page uses. The data
hold no measured power, so the power coefficient is shown, not tested.

**The sections.** Three contours have one polar each; two have two, at
different Reynolds numbers, and these become polars over the Reynolds number
(``Polar.from_tables(..., reynolds=...)``) used at both of their stations:

====== ============== =========================
r/R    contour        polar(s), Reynolds number
====== ============== =========================
0      airfoilsec6    3,317 and 13,131
0.086  airfoilsec6    3,317 and 13,131
0.186  airfoilsec4    28,404
0.371  airfoilsec3    41,039
0.714  airfoilsec2    44,913
0.943  airfoilsec1    22,978 and 42,526
1      airfoilsec1    22,978 and 42,526
====== ============== =========================

(The file names number the polars sec1 to sec7 from the root and the
contours airfoilsec6 to airfoilsec1; the root contour's two polars come from
the stations at 0 and 0.086, the tip contour's from 0.943 and 1.)

Each element takes its own Reynolds number
:math:`\\rho\\sqrt{U_T^2 + U_P^2}\\,c/\\mu` at every evaluation and, between two
stations, the blend of both stations' polars at that number. From 0.19 R
outwards the elements' numbers at the test speed match those of the files
within a few per cent (plotted below; nearer the root they are lower), so the
files were computed for the test's flow. Every polar is extended to ±180°
(Viterna–Corrigan, aspect ratio 8). Beyond the Reynolds numbers of its tables
an element keeps the end table, and the models say so with a
``ModelValidityWarning`` (printed below). Over the sweep: at 3000 and
4000 rpm the innermost element falls below 3,317, and at 3000 rpm the last
two below 22,978; from 5000 rpm elements inboard of 0.19 R pass 13,131; from
the test speed on, the elements between 0.71 and 0.95 R pass 42,526 (by 5 %
at 5400 rpm), so the tip contour's polar there is that of 42,526.

**What the Reynolds trend is.** Only the root and the tip contours have
polars at two Reynolds numbers. Between 0.19 R and 0.71 R the blade has one
table per contour and no Reynolds dependence; from 0.71 R to the tip the
blend moves from the single table at 0.71 R to the tip contour's polars. The
computed :math:`C_{T,\text{prop}}` therefore falls at low rpm (by 5 % from
5400 to 3000 rpm in the quasi-static model) as the outer elements' Reynolds
number drops towards 23,000, and levels off above the test speed, where the
tip contour's tables end. The trend is that of these tables only: the data
hold one measured speed.

**Criteria.** The quasi-static model (exact momentum theory with tip loss and
swirl, the model meant for hover performance) and the free wake (which
resolves the tip vortices) must each give the measured
:math:`C_{T,\\text{prop}}` within **10 %**. The reason for that width: the
section polars are computed ones, at one Reynolds number per contour over most
of the blade, and the published computations of this case with the same
geometry spread from −11 % to +1 %. The two dynamic-inflow models are shown
for comparison, settled in hover, and not tested: Pitt-Peters carries the
tip loss in its blade loads but no swirl, and its inflow is a disc average;
Øye carries no swirl and floors its inflow.

**How close the free wake is to the edge.** The sections lower the computed
thrust of every model (the sections inboard of 0.2 R, and the tip contour at
its lower Reynolds number, lift less than the r/R = 0.71 polar). While writing this page the quasi-static model moved from +7.2 % with
that polar alone to +2.2 % with the sections, and the free wake from −2.9 %
to −8.6 % (30 elements; −1.8 % to −7.4 % with the 12 elements of the quick
build). The free wake therefore meets its criterion with a margin of one to
three per cent, less than its thrust moves with its settings.
"""

# %%
# The rotor
# ---------
# Stations from the hub to the tip carry the measured chord and twist; the
# section polars come from their files, the two pairs at different Reynolds
# numbers joined into polars over the Reynolds number.
import math
import warnings

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import aelith
from aelith.distribution import distribution
from aelith.plot import polar_family
from _validation import DATA, QUICK, Criteria

R_TIP, R_HUB, RHO = 0.12, 0.00624, 1.071778
MU, A_SOUND = 1.85508e-5, 342.35          # the test's air (published_results.csv)
MEASURED_CT_PROP, MEASURED_RPM = 0.072, 5400.0
FOLDER = DATA / "dji9443"


def load(name):
    return np.loadtxt(FOLDER / name, delimiter=",", skiprows=1)


def reynolds_of(file_name):
    """The Reynolds number in a polar's file name (dji9443-sec1-Re3317-smooth00.csv -> 3317)."""
    return float(file_name.split("-Re")[1].split("-")[0])


chord, pitch = load("DJI9443_chorddist.csv"), load("DJI9443_pitchdist.csv")
sections = pd.read_csv(FOLDER / "DJI9443_airfoils.csv")
sections["Re"] = [reynolds_of(f) for f in sections["Aero file"]]
tables = {f: aelith.Polar.from_file(FOLDER / f) for f in sections["Aero file"]}

# One polar per contour: over the Reynolds number where the contour has two.
by_contour = {}
for contour, group in sections.groupby("Contour file", sort=False):
    group = group.sort_values("Re")
    if len(group) == 1:
        by_contour[contour] = tables[group["Aero file"].iloc[0]]
    else:
        by_contour[contour] = aelith.Polar.from_tables([tables[f] for f in group["Aero file"]],
                                                       reynolds=group["Re"].to_numpy(), name=contour)
section_polars = [by_contour[c].extrapolate(aspect_ratio=8.0) for c in sections["Contour file"]]
print(sections.to_string(index=False))

x = np.linspace(R_HUB / R_TIP, 1.0, 30)
one_polar = aelith.Polar.from_file(FOLDER / "dji9443-sec5-Re44913-smooth00.csv").extrapolate(aspect_ratio=8.0)


def dji9443(n_elements, *, single=False):
    """The blade with its seven sections, or with the r/R = 0.71 polar alone (``single``)."""
    geometry = {"n_blades": 2, "radius_m": R_TIP, "hub_radius_m": R_HUB, "r_over_R": x,
                "chord_m": np.interp(x, chord[:, 0], chord[:, 1]) * R_TIP,
                "twist_deg": np.interp(x, pitch[:, 0], pitch[:, 1]), "n_elements": n_elements, "name": "DJI 9443"}
    if single:
        return aelith.Rotor(polar=one_polar, **geometry)
    return aelith.Rotor(polars=section_polars, polar_r_over_R=sections["r/R"].to_numpy(), **geometry)


rotor = dji9443(30)
print(f"{rotor.name}: B = {rotor.n_blades}, R = {rotor.radius_m} m, solidity {rotor.solidity:.4f}, "
      f"{rotor.n_elements} elements, {len(section_polars)} section polars")

fig, ax = plt.subplots(1, 3, figsize=(12, 3.4))
ax[0].plot(rotor.r_over_R, rotor.chord_m / R_TIP)
ax[0].set_ylabel("chord / R")
ax[0].set_xlabel("r / R")
for xs in sections["r/R"]:
    ax[0].axvline(xs, color="0.8", lw=0.8)
twin = ax[0].twinx()
twin.plot(rotor.r_over_R, rotor.twist_deg, color="C1")
twin.set_ylabel("twist [deg]", color="C1")
ax[0].set_title("Blade (chord, twist; sections grey)", fontsize=10)
polar_family(section_polars[-1], axes=ax[1:])
ax[1].set_title("Tip contour, extended: $c_l$", fontsize=10)
ax[2].set_title("Tip contour, extended: $c_d$", fontsize=10)
fig.tight_layout()

# %%
# Hover thrust and power against rotational speed
# -----------------------------------------------
# ``model.performance(op)`` settles each model's inflow at the operating point
# (nothing to settle for the quasi-static model) and returns both coefficient
# conventions. The quasi-static model also runs with the r/R = 0.71 polar
# (Re 45,000) for the whole blade, the simplest description: with one polar
# every coefficient is independent of the rotor speed. The free wake, with its default settings, marches twelve revolutions
# from rest in 10° steps and averages the last four; it runs at the test speed
# only, with 12 blade elements instead of 30 in the quick build of the site.
# Its thrust moves by several per cent with the step, the number of elements
# and the length of the march (see the note on the edge above).


def hover(rpm):
    return aelith.OperatingPoint(rpm * math.pi / 30.0, rho_kg_m3=RHO, speed_of_sound_m_s=A_SOUND,
                                 dynamic_viscosity_Pa_s=MU)


blade_element = {
    "quasi-static": aelith.QuasiStaticBEM(rotor),
    "Pitt-Peters": aelith.PittPeters(rotor),
    "Øye": aelith.Oye(rotor),
}
rpms = np.array([3000.0, 4000.0, 5000.0, MEASURED_RPM, 6000.0, 7000.0])
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always", aelith.ModelValidityWarning)
    table = {name: [model.performance(hover(rpm)) for rpm in rpms] for name, model in blade_element.items()}
    single = [aelith.QuasiStaticBEM(dji9443(30, single=True)).performance(hover(rpm)) for rpm in rpms]
    free_wake = aelith.FreeWake(dji9443(12) if QUICK else rotor)    # the defaults: 10° steps, 12 revolutions
    wake = free_wake.performance(hover(MEASURED_RPM))
range_warnings = sorted({str(w.message).split(": ", 1)[1] for w in caught
                         if issubclass(w.category, aelith.ModelValidityWarning)})
for message in range_warnings:
    print(f"warned: {message}")

fig, ax = plt.subplots(1, 2, figsize=(9, 3.6))
for (name, perfs), marker in zip(table.items(), "osd"):
    ax[0].plot(rpms, [p.CT_prop for p in perfs], marker=marker, label=name)
    ax[1].plot(rpms, [p.CP_prop for p in perfs], marker=marker, label=name)
ax[0].plot(rpms, [p.CT_prop for p in single], ":", color="0.5", label="quasi-static, one polar (Re 45,000)")
ax[1].plot(rpms, [p.CP_prop for p in single], ":", color="0.5", label="quasi-static, one polar (Re 45,000)")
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
# The elements' Reynolds numbers
# ------------------------------
# ``distribution`` reports each element's Reynolds number; the markers are the
# numbers of the section files at their stations.

fig, ax = plt.subplots(figsize=(6.4, 3.6))
for rpm, color in zip((3000.0, MEASURED_RPM, 7000.0), ("C0", "C3", "C2")):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)     # reported above
        d = distribution(blade_element["quasi-static"], hover(rpm))
    ax.plot(d["r_over_R"], d["reynolds"], color=color, label=f"elements, {rpm:.0f} rpm")
ax.plot(sections["r/R"], sections["Re"], "ks", mfc="none", label="section files")
ax.set_xlabel("r / R")
ax.set_ylabel("Reynolds number")
ax.legend(fontsize=8)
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
qs = [p.CT_prop for p in table["quasi-static"]]
print("  quasi-static C_T,prop against rpm: " + ", ".join(f"{r:.0f}: {c:.4f}" for r, c in zip(rpms, qs))
      + f"; with one polar {single[0].CT_prop:.4f} at every speed")
criteria = Criteria()
criteria.check("quasi-static C_T,prop at 5400 rpm", at_test["quasi-static"].CT_prop, MEASURED_CT_PROP,
               rel_tol=0.10)
criteria.check("free-wake C_T,prop at 5400 rpm", wake.CT_prop, MEASURED_CT_PROP, rel_tol=0.10)
criteria.verdict()
