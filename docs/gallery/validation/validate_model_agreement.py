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
"""

# %%
# Set-up
# ------
# ``model.performance(op)`` settles the inflow of the dynamic models (each to
# a relative 1e-9 of its target) and returns the coefficients.
import dataclasses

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
# Verdict
# -------
criteria.verdict()
