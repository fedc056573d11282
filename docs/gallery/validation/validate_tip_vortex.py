"""
Tip-vortex geometry in hover
============================

The tip vortex of a hovering rotor contracts and descends along paths that
model-rotor experiments fitted with two empirical laws in wake age
:math:`\\psi_w`: the radius of Kocurek & Tangler (1977),
:math:`r/R = 0.78 + 0.22\\,e^{-(0.145 + 27 C_T)\\psi_w}`, and the two-slope
descent of Landgrebe (1972), whose slope changes when the following blade
passes over the vortex (:math:`\\psi_w = 2\\pi/B`). Both are in
``aelith.wake_geometry``. This page traces the tip vortex of the free wake
and compares it with them.

**Data.** The two fits (J. American Helicopter Society 22(1), 1977, and
17(4), 1972; see also Leishman, *Principles of Helicopter Aerodynamics*,
§10), evaluated with the thrust coefficient the free wake computes for itself
and with the rotor's solidity, as the fits are meant to be used. They were
drawn from model rotors of helicopter proportions in hover and describe the
near wake, over the first one or two revolutions of wake age.

**Rotor.** A model rotor like Caradonna & Tung's: two untwisted blades,
R = 1.143 m, constant chord 0.191 m from 0.2 R, a NACA 0012-like linear polar
(lift slope 5.73 /rad, :math:`c_d` = 0.01), 8° collective, tip speed 150 m/s,
sea-level air, 12 blade elements, no tip-loss factor (the free wake resolves
the tip vortex itself).

**Criteria.** Over the first revolution of wake age, the radius and the depth
of the tip vortex must each stay within **0.03 R** of the fits. The width is
the goal set for the free wake's default settings, a small fraction of the
spacing of its tip particles (R times the 10° step, 0.175 R); the settings study
behind the free wake's defaults (``bench/results/wake_settings.md``) found
0.030 R (radius) and 0.022 R (depth) for this rotor, so the criterion is met at
its edge, not inside it.

The free wake runs with its defaults (10° steps, a wake 8 revolutions long,
core 0.35 R, the quadrupole far field, the tip relief). It marches 15
revolutions from rest; its C_T is the mean of the last 4. One more revolution
is then marched step by step and the traces of both blades' tip vortices at
every step are averaged: a single snapshot of the wake wanders by several
hundredths of R at the older ages, more than the criterion allows.

**What is traced.** With its tip relief the free wake's loading falls off
towards the tip, so the last element trails only a small circulation and
the vortex forms from the trailers of the outer elements together. The
trace follows its rolled-up centre: in each step, the strength-weighted
centroid of the trailers from the tip inwards that turn the tip's way
(``tip_vortex(..., rolled_up=True)``, with ``centred=True`` for the ages of
particles shed at the centres of their filaments). The particle of the tip
alone gives 0.020 R in radius and 0.040 R in depth.

**How close the edge is.** The worst depth deviation moves with anything
that changes the march's rounding: while writing this page the same run gave
0.017 R and 0.022 R with the default quadrupole, 0.011 R and 0.032 R with the
tree of the compiled classes (``far_field='tree'``); before the tip relief,
with the tip particle, 0.017 R and 0.040 R with the default quadrupole and
0.028 R and 0.024 R with the tree, which this page then used. The depth
criterion therefore sits within the wake's own wander.

**Quick mode.** The march is short enough (about a minute) to run in full in
the quick build of the site too, so both builds use the same 15 revolutions
and the same 0.03 R. After 11 revolutions (12 with the averaging one, the
free wake's default length) the deviations are no larger (0.010 R and
0.026 R), but the thrust is still 4 % above its settled value.
"""

# %%
# The march
# ---------
# ``FreeWake.run`` marches from rest and records the run; its ``state`` is
# marched one more revolution with ``FreeWake.step``, and
# ``aelith.wake_geometry.tip_vortex`` picks each blade's tip vortex out of
# the wake particles (``aelith.io.wake_particles``) at every step.
import time

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import aelith
from aelith.io import wake_particles
from aelith.wake_geometry import hover_wake_fit, tip_vortex
from _validation import Criteria

R_TIP = 1.143
TOLERANCE = 0.03      # fraction of R
REVOLUTIONS = 15      # in the quick build too; see the quick mode above

rotor = aelith.Rotor(n_blades=2, radius_m=R_TIP, hub_radius_m=0.2 * R_TIP, chord_m=0.191, twist_deg=0.0,
                     polar=aelith.Polar.linear(cl0=0.0, cl_alpha_per_rad=5.73, cd0=0.01, alpha_stall_deg=14.0),
                     tip_loss=False, n_elements=12, name="Caradonna-Tung-like")
op = aelith.OperatingPoint.hover(omega_rad_s=150.0 / R_TIP, collective_deg=8.0, rho_kg_m3=1.225)
print(f"{rotor.name}: B = {rotor.n_blades}, R = {rotor.radius_m} m, solidity {rotor.solidity:.4f}, "
      f"{rotor.n_elements} elements")

free_wake = aelith.FreeWake(rotor)
start = time.perf_counter()
run = free_wake.run(op, revolutions=REVOLUTIONS)
ct = run.performance.CT

state, inputs, dt = run.state, op.inputs(), free_wake.max_stable_dt(op)
traces = []
for _ in range(free_wake.steps_per_revolution):
    _, state = free_wake.step(inputs, state, dt)
    particles = wake_particles(state)
    traces += [tip_vortex(particles, n_blades=rotor.n_blades, n_elements=rotor.n_elements, step_deg=run.step_deg,
                          radius_m=R_TIP, blade=b, centred=free_wake.tip_relief, rolled_up=True)
               for b in range(rotor.n_blades)]
trace = pd.concat(traces).groupby("age_deg", as_index=False).mean()
trace = trace[trace["age_deg"] <= 720.0 + 1e-9].reset_index(drop=True)
print(f"{REVOLUTIONS} + 1 revolutions in {time.perf_counter() - start:.0f} s; C_T = {ct:.5f} "
      f"(mean of the last {min(free_wake.average_revolutions, REVOLUTIONS - 1)}), C_T/sigma = {ct / rotor.solidity:.4f}")

fit = hover_wake_fit(trace["age_deg"].to_numpy(), ct, rotor.solidity, rotor.n_blades, 0.0)

# %%
# Radius and depth against wake age
# ---------------------------------
# The shaded bands are the fits ± the tolerance; the criterion applies to
# the first revolution of age (left of the dotted line). Past it the trace is
# shown for context: the tip vortex of the free wake breaks up after one and
# a half revolutions or so, where the fits no longer describe it either.
age = trace["age_deg"].to_numpy()
fig, ax = plt.subplots(1, 2, figsize=(9, 3.6))
for a, column, label in zip(ax, ("r_over_R", "depth_over_R"), ("r / R", "depth / R")):
    name = "Kocurek–Tangler" if column == "r_over_R" else "Landgrebe"
    a.fill_between(age, fit[column] - TOLERANCE, fit[column] + TOLERANCE, color="0.85",
                   label=f"± {TOLERANCE:g} R")
    a.plot(age, fit[column], "k-", label=name)
    a.plot(age, trace[column], "o-", ms=3, color="C0", label="free wake (mean of the traces)")
    a.axvline(360.0, color="0.5", ls=":")
    a.set_xlabel("wake age [deg]")
    a.set_ylabel(label)
    a.set_xlim(0.0, 720.0)
    a.legend(fontsize=7)
ax[1].invert_yaxis()
fig.suptitle(f"Tip vortex in hover, C_T = {ct:.5f}", fontsize=10)
fig.tight_layout()

# %%
# Verdict
# -------
first = age <= 360.0 + 1e-9
d_r = trace["r_over_R"].to_numpy() - fit["r_over_R"].to_numpy()
d_z = trace["depth_over_R"].to_numpy() - fit["depth_over_R"].to_numpy()
print(f"  {'age':>5} {'r/R':>6} {'fit':>6} {'diff':>7}   {'depth/R':>7} {'fit':>6} {'diff':>7}")
for k in np.flatnonzero(first)[::3]:
    print(f"  {age[k]:5.0f} {trace['r_over_R'][k]:6.3f} {fit['r_over_R'][k]:6.3f} {d_r[k]:+7.3f}   "
          f"{trace['depth_over_R'][k]:7.3f} {fit['depth_over_R'][k]:6.3f} {d_z[k]:+7.3f}")
worst_r, worst_z = np.argmax(np.abs(d_r[first])), np.argmax(np.abs(d_z[first]))
criteria = Criteria()
criteria.check(f"tip-vortex radius, worst over the first revolution (at {age[first][worst_r]:.0f} deg)",
               float(trace["r_over_R"][first].iloc[worst_r]), float(fit["r_over_R"][first].iloc[worst_r]),
               abs_tol=TOLERANCE)
criteria.check(f"tip-vortex depth, worst over the first revolution (at {age[first][worst_z]:.0f} deg)",
               float(trace["depth_over_R"][first].iloc[worst_z]), float(fit["depth_over_R"][first].iloc[worst_z]),
               abs_tol=TOLERANCE)
criteria.verdict()
