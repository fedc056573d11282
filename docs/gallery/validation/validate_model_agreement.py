"""
Model-to-model agreement
========================

The three blade-element models rest on the same blade-element kernel and on
momentum theory; where their assumptions coincide they must give the same
loads, and where they part the difference must be the one their theory
predicts. This page puts them side by side on one rotor.

**Rotor.** Four blades, :math:`R` = 1 m, 15 % root cut-out, chord 0.06 m
(:math:`\\sigma = 0.076`), linear twist of :math:`-8^\\circ` (zero at
:math:`0.75R`), a linear polar (:math:`a = 5.73`, :math:`C_{D0} = 0.008`), tip
speed 200 m/s, sea-level air, 30 elements, 36 azimuth stations. Tip losses
are off, so that the three momentum balances are comparable. Edgewise points
use ``OperatingPoint.edgewise`` with the shaft vertical.

**Criteria.**

1. Hover and axial climb (:math:`\\lambda_c = 0.03`) at collectives where
   :math:`C_T > 0.005`: the Pitt-Peters and Øye thrust and torque
   coefficients within **5 %** of the quasi-static ones (exact momentum
   theory there).
2. Edgewise flight at :math:`\\mu` = 0.1, 0.2, 0.3: the Pitt-Peters and Øye
   torque coefficients within **7 %** of each other (both carry the thrust
   with the total velocity through the disc; the first-harmonic inflow that
   only Pitt-Peters has moves the torque of this untrimmed rotor, which
   carries large hub moments, by −6.2 %, −2.7 % and +3.8 % at the three
   advance ratios).

The quasi-static model is expected to depart in edgewise flight (its
momentum balance has no advance ratio), and Øye at low thrust (its inflow
floor); both departures are shown, not tested.

**An untwisted rotor with tip loss.** With tip losses off and a twisted
blade the three balances coincide in hover; the last section takes a rotor
where they do not: the Caradonna–Tung-like model rotor (2 untwisted blades,
:math:`R` = 1.143 m, chord and root cut-out 0.1905 m, linear polar 5.73 /rad,
1250 rpm, 20 elements) with the rotor's tip loss on. Each model then shows
what it still neglects (measured on the same rotor by ``bench/model_gaps.py``,
at 8°, as per cent of the quasi-static thrust):

- Pitt-Peters has no swirl, which alone would raise the thrust by 2.8 %, and
  a uniform inflow with Prandtl's factor on the lift instead of a radial
  momentum balance, −2.0 %: together within about 1 % of the quasi-static
  thrust, but its torque is 3–16 % lower over the sweep.
- Øye has no swirl either, and carries each element's momentum with the
  rotor-mean velocity through the disc instead of its own: −10.5 % against
  momentum without swirl at 8° (its :math:`\\lambda_T` = 0.051 there, just
  above its floor), so −5.5 % to −7.6 % against the quasi-static model from
  8° up; below about 6° the floor acts and its thrust is high.
- The free wake resolves the wake and its tip vortices (with its tip relief)
  and lands on the measured :math:`C_T` = 0.00460 at 8° (Caradonna & Tung),
  16 % below the quasi-static model, whose local momentum has no
  contraction and no coupling between annuli.

3. Untwisted rotor with tip loss, hover, 4° to 12°: Pitt-Peters' thrust within
   **2 %** of the quasi-static thrust (measured: at most 1.1 %); Øye's thrust,
   from 8° up (where :math:`C_T` > 0.005), within **10 %** and below it
   (measured −5.5 % to −7.6 %).
"""

# %%
# Set-up
# ------
# ``model.performance(op)`` settles the inflow of the dynamic models (each to
# a relative 1e-9 of its target) and returns the coefficients.
import dataclasses
import warnings

import matplotlib.pyplot as plt
import numpy as np

import aelith
from _validation import QUICK, Criteria

x = np.array([0.15, 1.0])
rotor = aelith.Rotor(n_blades=4, radius_m=1.0, hub_radius_m=0.15, r_over_R=x, chord_m=0.06,
                     twist_deg=-8.0 * (x - 0.75), n_elements=30, tip_loss=False,
                     polar=aelith.Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.008, alpha_stall_deg=12.0),
                     name="model rotor")
models = {
    "quasi-static": aelith.QuasiStaticBEM(rotor, n_psi=36),
    "Pitt-Peters": aelith.PittPeters(rotor, n_psi=36),
    "Øye": aelith.Oye(rotor, n_psi=36),
}
OMEGA = 200.0                       # rad/s: tip speed 200 m/s
TIP_SPEED = OMEGA * rotor.radius_m


def coefficients(collective_deg, mu=0.0, lambda_c=0.0):
    """(C_T, C_Q) of every model, inflow settled; level disc (shaft vertical)."""
    if mu > 0.0:
        op = aelith.OperatingPoint.edgewise(mu * TIP_SPEED, 0.0, omega_rad_s=OMEGA)
    else:
        op = aelith.OperatingPoint.axial(lambda_c * TIP_SPEED, omega_rad_s=OMEGA)
    op = dataclasses.replace(op, collective_deg=collective_deg)
    return {name: (p.CT, p.CQ) for name, p in ((n, m.performance(op)) for n, m in models.items())}


criteria = Criteria()

# %%
# Hover and axial climb
# ---------------------
# A collective sweep. Below :math:`C_T \approx 0.005` the hover inflow ratio
# :math:`\sqrt{C_T/2}` falls under Øye's floor of 0.05 and its thrust comes
# out high; above it the three agree.
collectives = np.array([8.0, 12.0]) if QUICK else np.array([3.0, 5.0, 7.0, 9.0, 11.0, 13.0])
fig, ax = plt.subplots(1, 2, figsize=(9, 3.6))
for lambda_c, style in ((0.0, "-"), (0.03, "--")):
    sweep = [coefficients(c, lambda_c=lambda_c) for c in collectives]
    for k, (name, marker) in enumerate(zip(models, "osd")):
        ax[0].plot(collectives, [s[name][0] for s in sweep], style, marker=marker, color=f"C{k}",
                   label=f"{name}, " + ("hover" if lambda_c == 0 else r"climb $\lambda_c$ = 0.03"))
        ax[1].plot(collectives, [s[name][1] * 1e4 for s in sweep], style, marker=marker, color=f"C{k}")
    for c, s in zip(collectives, sweep):
        ct_ref, cq_ref = s["quasi-static"]
        if ct_ref <= 0.005:
            continue
        state = "hover" if lambda_c == 0 else "climb"
        for name in ("Pitt-Peters", "Øye"):
            criteria.check(f"{name} C_T, {state}, {c:g} deg", s[name][0], ct_ref, rel_tol=0.05)
            criteria.check(f"{name} C_Q, {state}, {c:g} deg", s[name][1], cq_ref, rel_tol=0.05)
ax[0].axhline(0.005, color="0.6", lw=0.8, ls=":")
ax[0].set_xlabel("collective [deg]")
ax[0].set_ylabel("$C_T$")
ax[1].set_xlabel("collective [deg]")
ax[1].set_ylabel(r"$C_Q \times 10^4$")
ax[0].legend(fontsize=7)
fig.suptitle("Axial flight, tip losses off", fontsize=10)
fig.tight_layout()

# %%
# Edgewise flight
# ---------------
# At fixed collective (8°) and no cyclic, against advance ratio. Pitt-Peters
# and Øye carry the thrust with the total velocity through the disc and agree
# on the torque to a few per cent; their thrusts differ by 3–5 % through the
# first-harmonic inflow that only Pitt-Peters has: with no cyclic the rotor
# carries large hub moments, and Pitt-Peters' harmonic inflow relieves them. The quasi-static model asks the axial flow alone to carry the
# thrust: its induced inflow stays near the hover value, so its thrust is low
# and its torque high from :math:`\mu \approx 0.1` on.
mus = np.array([0.1, 0.3]) if QUICK else np.array([0.0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35])
sweep = [coefficients(8.0, mu=m) for m in mus]
fig, ax = plt.subplots(1, 2, figsize=(9, 3.6))
for k, (name, marker) in enumerate(zip(models, "osd")):
    ax[0].plot(mus, [s[name][0] for s in sweep], marker=marker, color=f"C{k}", label=name)
    ax[1].plot(mus, [s[name][1] * 1e4 for s in sweep], marker=marker, color=f"C{k}")
ax[0].set_xlabel(r"advance ratio $\mu$")
ax[0].set_ylabel("$C_T$")
ax[1].set_xlabel(r"advance ratio $\mu$")
ax[1].set_ylabel(r"$C_Q \times 10^4$")
ax[0].legend(fontsize=8)
fig.suptitle("Edgewise flight, 8° collective, no cyclic", fontsize=10)
fig.tight_layout()
for m, s in zip(mus, sweep):
    if round(m, 2) in (0.1, 0.2, 0.3):
        criteria.check(f"Øye C_Q against Pitt-Peters, mu {m:g}", s["Øye"][1], s["Pitt-Peters"][1], rel_tol=0.07)

# %%
# An untwisted rotor with tip loss
# --------------------------------
# A collective sweep in hover with Prandtl's tip and root loss on, and the
# free wake at 8° with its defaults (12 revolutions from rest, the last 4
# averaged; 12 elements in the quick build), against the measured thrust.
R_CT = 1.143
ct_rotor = aelith.Rotor(n_blades=2, radius_m=R_CT, hub_radius_m=0.1905, r_m=[0.1905, R_CT], chord_m=0.1905,
                        twist_deg=0.0, n_elements=20, tip_loss=True, name="Caradonna-Tung-like",
                        polar=aelith.Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.011, alpha_stall_deg=15.0))
ct_models = {"quasi-static": aelith.QuasiStaticBEM(ct_rotor), "Pitt-Peters": aelith.PittPeters(ct_rotor),
             "Øye": aelith.Oye(ct_rotor)}
ct_collectives = np.array([4.0, 8.0, 12.0]) if QUICK else np.array([4.0, 6.0, 8.0, 10.0, 12.0])
with warnings.catch_warnings():
    warnings.simplefilter("ignore", aelith.ModelValidityWarning)  # Øye's floor at low thrust, shown here
    ct_sweep = [{name: m.performance(aelith.OperatingPoint.hover(rpm=1250.0, collective_deg=c))
                 for name, m in ct_models.items()} for c in ct_collectives]
wake_rotor = dataclasses.replace(ct_rotor, n_elements=12) if QUICK else ct_rotor
wake_ct = aelith.FreeWake(wake_rotor).performance(aelith.OperatingPoint.hover(rpm=1250.0, collective_deg=8.0)).CT
fig, ax = plt.subplots(1, 2, figsize=(9, 3.6))
for k, (name, marker) in enumerate(zip(ct_models, "osd")):
    ax[0].plot(ct_collectives, [s[name].CT for s in ct_sweep], marker=marker, color=f"C{k}", label=name)
    ax[1].plot(ct_collectives, [s[name].CQ * 1e4 for s in ct_sweep], marker=marker, color=f"C{k}")
ax[0].plot([8.0], [wake_ct], "^", color="C3", mfc="none", mew=1.5, ms=10, label="free wake")
ax[0].plot([8.0], [0.00460], "k*", ms=10, label="measured (Caradonna & Tung)")
ax[0].set_xlabel("collective [deg]")
ax[0].set_ylabel("$C_T$")
ax[1].set_xlabel("collective [deg]")
ax[1].set_ylabel(r"$C_Q \times 10^4$")
ax[0].legend(fontsize=7)
fig.suptitle("Untwisted two-blade rotor in hover, tip loss on", fontsize=10)
fig.tight_layout()
print(f"{'collective':>10} {'C_T quasi-static':>16} {'Pitt-Peters':>12} {'Øye':>8}   (C_T against the quasi-static)")
for c, s in zip(ct_collectives, ct_sweep):
    qs = s["quasi-static"].CT
    print(f"{c:10g} {qs:16.5f} {s['Pitt-Peters'].CT / qs - 1:+12.1%} {s['Øye'].CT / qs - 1:+8.1%}")
    criteria.check(f"Pitt-Peters C_T, untwisted with tip loss, {c:g} deg", s["Pitt-Peters"].CT, qs, rel_tol=0.02)
    if c >= 8.0:
        criteria.require(f"Øye C_T below the quasi-static one, untwisted with tip loss, {c:g} deg",
                         0.90 * qs <= s["Øye"].CT < qs,
                         f"{s['Øye'].CT:.5f} against {qs:.5f} ({s['Øye'].CT / qs - 1:+.1%}, from -10 % to 0)")
print(f"free wake at 8 deg: C_T = {wake_ct:.5f} ({wake_ct / 0.00460 - 1:+.1%} against the measured 0.00460)")

# %%
# Verdict
# -------
criteria.verdict()
