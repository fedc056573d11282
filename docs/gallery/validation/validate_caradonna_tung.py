"""
Caradonna–Tung rotor in hover: thrust and compressibility
=========================================================

Caradonna & Tung (*Experimental and Analytical Studies of a Model Helicopter
Rotor in Hover*, NASA TM-81232, 1981) tested a two-blade model rotor with
untwisted, untapered NACA 0012 blades in hover over a range of collective
pitch and tip Mach number. Its thrust at **8° collective and tip Mach 0.44**,
:math:`C_T = T/(\\rho\\pi R^2(\\Omega R)^2) = 0.00460`, is the case every
rotor code is checked on; at tip Mach 0.88 (the same collective) the outer
blade runs transonic.

**Data.** The one measured number used here is that thrust coefficient,
quoted from the report (there is no file for it). This page has **no measured
value at tip Mach 0.88**: there it shows the models' trend with tip Mach and
the difference compressibility makes, and tests them against blade-element
theory, not against the test.

**The rotor as modelled.** Two blades, :math:`R` = 1.143 m, chord 0.1905 m
(aspect ratio 6), untwisted, 8° collective, sea-level standard air (the tip
Mach number sets the rotor speed: 131 rad/s at 0.44, 262 rad/s at 0.88). The
blade is taken from 0.2 R, as on the :doc:`tip-vortex page
<validate_tip_vortex>`; the report's root cut-out is not used, and moving it
to 0.1 R changes the quasi-static :math:`C_T` by less than 1 %.

The section is NACA 0012 as a linear law: lift slope 5.73 /rad (0.1 per
degree), :math:`c_d` = 0.008, stall at 12°, the values of the
:doc:`NASA inflow page <validate_nasa_inflow>`. The repository ships no
measured NACA 0012 table (the XFOIL-format NACA 0012 file among the tests holds
illustrative rows for testing its reader, not data), and the measured thrust
does not depend on the details a table would add: at 8° no element is near
stall. Compressibility enters two ways, which should agree:

- ``Polar.linear(..., compressibility="prandtl-glauert")``: the lift is
  scaled by :math:`1/\\sqrt{1 - M^2}` at each element's Mach number
  :math:`M = \\sqrt{U_T^2 + U_P^2}/a`, held at its value at :math:`M` = 0.9;
- tables over Mach number, as a C81 file carries them: the incompressible law
  extended to ±180° (Viterna–Corrigan) and sampled at :math:`M` = 0, 0.1,
  …, 0.9 with :math:`c_l` scaled by the same factor (``Polar.from_tables(...,
  mach=...)``), interpolated linearly in Mach number.

**What the models neglect.** The section law is that of subsonic flow: no
shocks, no drag divergence, no change of the stall angle with Mach number, no
three-dimensional relief at the tip, one Reynolds number. At tip Mach 0.88 the
outer fifth of the blade is above :math:`M` = 0.7, where a NACA 0012 at this
lift is close to its critical Mach number, so the 0.88 results are the
Prandtl–Glauert law's prediction, not the transonic flow of the test.

**Criteria.**

1. The **free wake** (the model that resolves the tip vortices, run with the
   Prandtl–Glauert law) must give the measured :math:`C_T` at tip Mach 0.44
   within **10 %**. Its thrust wanders from revolution to revolution (the
   hover wake is not steady), so it is averaged over many revolutions: in the
   full build 20 revolutions are marched and the last 12 averaged; the quick
   build uses the free wake's defaults (12 revolutions, the last 4 averaged).
   While writing this page, per-revolution values between 0.0045 and 0.0052
   were seen (−2 % to +13 %); averages over the last 12 of 20 to 24
   revolutions gave 0.0047 to 0.0050 (+3 % to +8 %), with the default
   quadrupole far field and with the tree. The 10 % is met, but not by a wide
   margin.
2. **Mach tables against the compressible linear law**: the two routes give
   the same quasi-static :math:`C_T` within **1 %** at every tip Mach number
   from 0.1 to 0.9 (the tables' linear interpolation in Mach number is the
   only difference).
3. **The compressibility rise at tip Mach 0.88** (:math:`C_T` with the
   Prandtl–Glauert law over :math:`C_T` without it) of the quasi-static
   model, run without tip loss, must match that of textbook blade-element
   momentum theory (annular momentum, small angles, no swirl, the lift slope
   :math:`a_0/\\sqrt{1-(M_\\text{tip}\\,r/R)^2}`, written out below) within
   **0.02**: a wrong Mach number (the tip's for every element, or one
   without the inflow) moves it by several times that.

**Shown, not tested**: the quasi-static and Pitt-Peters thrust against the
measured value (both are about a quarter high; the spanwise loading below
shows where they part from the free wake), and the free wake at tip Mach 0.88
(full build only).
"""

# %%
# The rotor and its polars
# ------------------------
import math

import matplotlib.pyplot as plt
import numpy as np

import aelith
from aelith.distribution import distribution, free_wake_step
from aelith.plot import polar_family
from _validation import QUICK, Criteria

R, CHORD, COLLECTIVE = 1.143, 0.1905, 8.0
X_HUB = 0.2
MEASURED_CT, MEASURED_MACH = 0.00460, 0.44
HIGH_MACH = 0.88
A_SOUND = 340.294          # sea-level standard air, the OperatingPoint default
NACA0012 = {"cl0": 0.0, "cl_alpha_per_rad": 5.73, "cd0": 0.008, "alpha_stall_deg": 12.0}

incompressible = aelith.Polar.linear(**NACA0012, name="NACA 0012, incompressible")
prandtl_glauert = aelith.Polar.linear(**NACA0012, compressibility="prandtl-glauert", name="NACA 0012, P-G")
table_mach = np.round(np.arange(0.0, 0.91, 0.1), 2)
extended = incompressible.extrapolate()
mach_tables = aelith.Polar.from_tables(
    [aelith.Polar.from_table(extended.alpha_deg, extended.cl / math.sqrt(1.0 - m * m), extended.cd)
     for m in table_mach], mach=table_mach, name="NACA 0012, P-G sampled at M 0 to 0.9")


def rotor(polar, *, tip_loss=True, n_elements=30):
    return aelith.Rotor(n_blades=2, radius_m=R, hub_radius_m=X_HUB * R, r_over_R=[X_HUB, 1.0], chord_m=CHORD,
                        twist_deg=0.0, polar=polar, tip_loss=tip_loss, n_elements=n_elements,
                        name="Caradonna-Tung")


def hover(tip_mach):
    """Hover at the given tip Mach number, 8 deg collective, sea-level standard air."""
    return aelith.OperatingPoint(tip_mach * A_SOUND / R, collective_deg=COLLECTIVE)


example = rotor(prandtl_glauert)
print(f"{example.name}: B = {example.n_blades}, R = {R} m, c = {CHORD} m, solidity {example.solidity:.4f}, "
      f"blade from {X_HUB} R, {example.n_elements} elements")
for m in (MEASURED_MACH, HIGH_MACH):
    op = hover(m)
    print(f"  tip Mach {m}: Omega = {op.omega_rad_s:.1f} rad/s ({op.omega_rad_s * 30 / math.pi:.0f} rpm), "
          f"tip speed {op.omega_rad_s * R:.1f} m/s")

fig = polar_family(mach_tables, alpha_deg=(-15.0, 15.0))
fig.suptitle("NACA 0012 lift law sampled over Mach number (Prandtl–Glauert)", fontsize=10)
fig.tight_layout()

# %%
# Thrust against tip Mach number
# ------------------------------
# The blade-element models are cheap, so the whole range is swept; the free
# wake runs at the measured point (and, in the full build, at tip Mach 0.88
# with and without compressibility). It uses 12 blade elements, as on the
# tip-vortex page, and needs no tip-loss factor: it resolves the tip vortex.

tip_mach = np.round(np.arange(0.1, 0.91, 0.05), 2)
tip_mach = np.union1d(tip_mach, [MEASURED_MACH, HIGH_MACH])
polars = {"incompressible": incompressible, "Prandtl–Glauert": prandtl_glauert, "Mach tables": mach_tables}
sweep = {}
for label, polar in polars.items():
    for cls in (aelith.QuasiStaticBEM, aelith.PittPeters):
        model = cls(rotor(polar))
        sweep[(cls.__name__, label)] = np.array([model.performance(hover(m)).CT for m in tip_mach])


def at(curve, m):
    return float(curve[np.flatnonzero(np.isclose(tip_mach, m))[0]])


revolutions, averaged = (12, 4) if QUICK else (20, 12)


def free_wake(polar):
    return aelith.FreeWake(rotor(polar, tip_loss=False, n_elements=12), average_revolutions=averaged)


wake_model = free_wake(prandtl_glauert)
wake_run = wake_model.run(hover(MEASURED_MACH), revolutions=revolutions)
wake = {(MEASURED_MACH, "Prandtl–Glauert"): wake_run.performance.CT}
print(f"free wake at tip Mach {MEASURED_MACH}: {revolutions} revolutions, C_T per revolution "
      + " ".join(f"{c:.5f}" for c in wake_run.revolutions["CT"].iloc[1:]) + f"; mean of the last {averaged} "
      f"{wake[(MEASURED_MACH, 'Prandtl–Glauert')]:.5f}")
if not QUICK:
    for label in ("incompressible", "Prandtl–Glauert"):
        run = free_wake(polars[label]).run(hover(HIGH_MACH), revolutions=revolutions)
        wake[(HIGH_MACH, label)] = run.performance.CT

fig, ax = plt.subplots(figsize=(6.4, 4.0))
styles = {"incompressible": ":", "Prandtl–Glauert": "-", "Mach tables": "--"}
for (model, label), ct in sweep.items():
    color = "C0" if model == "QuasiStaticBEM" else "C1"
    name = "quasi-static" if model == "QuasiStaticBEM" else "Pitt-Peters"
    ax.plot(tip_mach, ct, styles[label], color=color, label=f"{name}, {label}")
labelled = set()
for (m, label), ct in wake.items():
    ax.plot([m], [ct], "^" if label == "Prandtl–Glauert" else "v", color="C3", ms=9,
            mfc="C3" if label == "Prandtl–Glauert" else "none",
            label=None if label in labelled else f"free wake, {label}")
    labelled.add(label)
ax.errorbar([MEASURED_MACH], [MEASURED_CT], yerr=[0.1 * MEASURED_CT], fmt="k*", ms=11, capsize=4,
            label="measured (bar: 10 % tolerance)")
ax.set_xlabel("tip Mach number")
ax.set_ylabel(r"$C_T = T/(\rho\pi R^2(\Omega R)^2)$")
ax.set_ylim(0.0035, 0.0080)
ax.legend(fontsize=7, ncol=2, loc="upper left")
ax.set_title("Caradonna–Tung, 8° collective", fontsize=10)
fig.tight_layout()

# %%
# Where the thrust is carried
# ---------------------------
# Left: each element's Mach number and the Prandtl–Glauert factor it gets at
# the two tip Mach numbers (``distribution`` reports ``mach``); at 0.88 the
# factor passes 1.5 beyond 0.85 R. Right: the thrust per unit span of one
# blade at tip Mach 0.44, where the models part. The quasi-static model and
# Pitt-Peters carry more load inboard of 0.7 R than the free wake, whose
# inflow is more even along the blade (at 0.3 R about 7 m/s against the
# quasi-static model's 4.5 m/s): its inboard elements carry little or even
# negative load, and its outer tenth carries the most, up to the last element.
# A real blade unloads towards its tip; the free wake's vortex cores (0.35 R by
# default) smooth out the downwash its own tip vortex induces just behind the
# blade, so its tip stays loaded. Its total thrust agrees with the
# measurement; its distribution (one step of the march) is shown for
# comparison, not as the blade's loading, which this page does not test.

qs_pg = aelith.QuasiStaticBEM(rotor(prandtl_glauert))
spans = {m: distribution(qs_pg, hover(m)) for m in (MEASURED_MACH, HIGH_MACH)}
_, _, wake_span = free_wake_step(wake_model, hover(MEASURED_MACH), wake_run.state)
pp_span = distribution(aelith.PittPeters(rotor(prandtl_glauert)), hover(MEASURED_MACH))

fig, ax = plt.subplots(1, 2, figsize=(9, 3.6))
for (m, d), color in zip(spans.items(), ("C0", "C3")):
    x, mach = d["r_over_R"].values, d["mach"].values
    ax[0].plot(x, mach, color=color, label=f"element Mach, tip Mach {m}")
    ax[0].plot(x, 1.0 / np.sqrt(1.0 - np.minimum(mach, 0.9) ** 2), "--", color=color,
               label=f"P-G factor, tip Mach {m}")
ax[0].set_xlabel("r / R")
ax[0].legend(fontsize=7)
ax[0].set_title("Element Mach number and lift factor", fontsize=10)
ax[1].plot(spans[MEASURED_MACH]["r_over_R"], spans[MEASURED_MACH]["dT_dr"] / 2, "o-", ms=3,
           label="quasi-static (Prandtl tip loss)")
ax[1].plot(pp_span["r_over_R"], pp_span["dT_dr"].mean("azimuth") / 2, "s-", ms=3, label="Pitt-Peters")
ax[1].plot(wake_span["r_over_R"], wake_span["dT_dr"].mean("blade"), "^-", ms=4, color="C3",
           label="free wake (one step)")
ax[1].set_xlabel("r / R")
ax[1].set_ylabel("dT/dr of one blade [N/m]")
ax[1].legend(fontsize=7)
ax[1].set_title(f"Thrust along the blade, tip Mach {MEASURED_MACH}", fontsize=10)
fig.tight_layout()

# %%
# Blade-element theory with the Prandtl–Glauert lift slope
# --------------------------------------------------------
# The reference for criterion 3, written out: in hover each annulus balances
# its momentum against its blade-element lift (small angles, no swirl, no tip
# loss), :math:`4\lambda^2 x = \tfrac{1}{2}\sigma a(x)(\theta x^2 - \lambda x)`,
# so :math:`\lambda(x) = \tfrac{\sigma a}{16}\bigl(\sqrt{1 + 32\theta x/(\sigma a)} - 1\bigr)`
# and :math:`C_T = \int 4\lambda^2 x\,dx`, with
# :math:`a(x) = a_0/\sqrt{1 - (M_\text{tip} x)^2}`.


def textbook_ct(m_tip):
    sigma = 2 * CHORD / (math.pi * R)
    x = np.linspace(X_HUB, 1.0, 4001)
    a = NACA0012["cl_alpha_per_rad"] / np.sqrt(1.0 - (m_tip * x) ** 2)
    lam = sigma * a / 16.0 * (np.sqrt(1.0 + 32.0 * math.radians(COLLECTIVE) * x / (sigma * a)) - 1.0)
    return float(np.trapezoid(4.0 * lam**2 * x, x))


rise_textbook = textbook_ct(HIGH_MACH) / textbook_ct(0.0)
no_loss = {label: aelith.QuasiStaticBEM(rotor(polars[label], tip_loss=False)).performance(hover(HIGH_MACH)).CT
           for label in ("incompressible", "Prandtl–Glauert")}
rise_model = no_loss["Prandtl–Glauert"] / no_loss["incompressible"]

# %%
# Verdict
# -------
measured_point = wake[(MEASURED_MACH, "Prandtl–Glauert")]
print(f"C_T at tip Mach {MEASURED_MACH} (measured {MEASURED_CT}):")
print(f"  {'model':<15} {'incompressible':>14} {'Prandtl-Glauert':>15} {'Mach tables':>11}  P-G vs measured")
for model in ("QuasiStaticBEM", "PittPeters"):
    row = [at(sweep[(model, label)], MEASURED_MACH) for label in polars]
    print(f"  {model:<15} {row[0]:14.5f} {row[1]:15.5f} {row[2]:11.5f}  {row[1] / MEASURED_CT - 1:+.1%}")
print(f"  {'FreeWake':<15} {'':>14} {measured_point:15.5f} {'':>11}  {measured_point / MEASURED_CT - 1:+.1%}")
print(f"C_T at tip Mach {HIGH_MACH} (no measured value here):")
for model in ("QuasiStaticBEM", "PittPeters"):
    inc, pg = (at(sweep[(model, label)], HIGH_MACH) for label in ("incompressible", "Prandtl–Glauert"))
    print(f"  {model:<15} incompressible {inc:.5f}, Prandtl-Glauert {pg:.5f} ({pg / inc - 1:+.1%})")
if not QUICK:
    inc, pg = wake[(HIGH_MACH, "incompressible")], wake[(HIGH_MACH, "Prandtl–Glauert")]
    print(f"  {'FreeWake':<15} incompressible {inc:.5f}, Prandtl-Glauert {pg:.5f} ({pg / inc - 1:+.1%})")
print(f"  textbook blade-element theory, no tip loss: {textbook_ct(0.0):.5f} -> {textbook_ct(HIGH_MACH):.5f}; "
      f"quasi-static without tip loss: {no_loss['incompressible']:.5f} -> {no_loss['Prandtl–Glauert']:.5f}")

criteria = Criteria()
criteria.check(f"free-wake C_T at tip Mach {MEASURED_MACH}", measured_point, MEASURED_CT, rel_tol=0.10)
worst = max(abs(sweep[("QuasiStaticBEM", "Mach tables")] / sweep[("QuasiStaticBEM", "Prandtl–Glauert")] - 1.0))
criteria.check("Mach tables against the compressible linear law, largest difference over tip Mach 0.1-0.9",
               worst, 0.0, abs_tol=0.01)
criteria.check(f"compressibility rise of C_T at tip Mach {HIGH_MACH} against blade-element theory",
               rise_model, rise_textbook, abs_tol=0.02)
criteria.verdict()
