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
are off, so that the three momentum balances are comparable.

**Criteria.**

1. Hover and axial climb (:math:`\\lambda_c = 0.03`) at collectives where
   :math:`C_T > 0.005`: the Pitt-Peters and Øye thrust and torque
   coefficients within **5 %** of the quasi-static ones (exact momentum
   theory there).
2. Edgewise flight at :math:`\\mu` = 0.1, 0.2, 0.3: the Pitt-Peters and Øye
   torque coefficients within **5 %** of each other (both carry the thrust
   with the total velocity through the disc).

The quasi-static model is expected to depart in edgewise flight (its
momentum balance has no advance ratio), and Øye at low thrust (its inflow
floor); both departures are shown, not tested.
"""

# %%
# Set-up
# ------
import math

import matplotlib.pyplot as plt
import numpy as np

import aelith
from _validation import QUICK, Criteria

B, R, CHORD, OMEGA, RHO = 4, 1.0, 0.06, 200.0, 1.225
x = np.array([0.0, 1.0])
blade = aelith.BladeGeometry(B, R, 0.15 * R, CHORD, 0.0, 30, x * R, [CHORD, CHORD], -8.0 * (x - 0.75), False)
airfoil = aelith.LinearPolarParameters(0.0, 5.73, 0.008, 12.0)
rotor = aelith.RotorDefinition(blade, airfoil, None, "model rotor", "")
polar = aelith.LinearPolar.from_properties(airfoil)

# Model, relaxation step [s] and relaxation time [s] (Pitt-Peters below its
# stable step for this rotor; Øye's filters start slowly from zero inflow).
models = {
    "quasi-static": (aelith._QuasiStaticBEMLinear(rotor, polar, 36), None, 0.0),
    "Pitt-Peters": (aelith._PittPetersModelLinear(rotor, polar, 36), 5e-4, 1.0),
    "Øye": (aelith._OyeBEMModelLinear(rotor, polar, 36, 0.0), 2e-3, 4.0),
}
A, TIP_SPEED = math.pi * R**2, OMEGA * R


def coefficients(collective_deg, mu=0.0, lambda_c=0.0):
    """C_T and C_Q of every model, inflow settled; level hub, wind along hub +x and +z."""
    wind = np.array([mu * TIP_SPEED, 0.0, lambda_c * TIP_SPEED])
    inputs = aelith.RotorInputs(math.radians(collective_deg), 0.0, 0.0, np.eye(3), np.zeros(3), wind, OMEGA, RHO)
    out = {}
    for name, (model, dt, seconds) in models.items():
        state = model.initial_rotor_state()
        if dt is not None:
            state = aelith.relax_inflow_py(model, state, inputs, n_steps=round(seconds / dt), dt=dt)
        loads, _ = model.compute_forces(inputs, state)
        out[name] = (-loads.F_world[2] / (RHO * A * TIP_SPEED**2), loads.Q_spin / (RHO * A * TIP_SPEED**2 * R))
    return out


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
# on the torque; their thrusts differ by the fore-aft inflow gradient that only
# Pitt-Peters has. The quasi-static model asks the axial flow alone to carry the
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
        criteria.check(f"Øye C_Q against Pitt-Peters, mu {m:g}", s["Øye"][1], s["Pitt-Peters"][1], rel_tol=0.05)

# %%
# Verdict
# -------
criteria.verdict()
