"""
DJI 9443 propeller in hover
===========================

The two-blade DJI 9443 propeller (radius 0.12 m) was tested in hover by
Zawodny, Boyd & Burley (2016, 72nd AHS Forum); at 5400 rpm and
:math:`\\rho = 1.0718` kg/m³ its measured thrust coefficient is
:math:`C_{T,\\text{prop}} = T/(\\rho n^2 D^4) = 0.072` (propeller convention,
:math:`n` in rev/s).

**Data.** Blade chord and twist distributions and the section polar (a
low-Reynolds-number polar of the section at :math:`r/R \\approx 0.71`, used
for the whole blade) are public data copied in ``examples/data/dji9443``
(see ``SOURCE.md`` there), as is the measured coefficient.

**Criterion.** The quasi-static model, the one meant for hover performance
(exact momentum theory with tip loss and swirl), must give the measured
:math:`C_{T,\\text{prop}}` within **10 %**. The two dynamic-inflow models are
shown for comparison, settled in hover: Pitt-Peters has no tip loss (its
disc-average inflow overpredicts the thrust of a two-blade rotor) and Øye
uses element momentum with tip loss.
"""

# %%
# The rotor
# ---------
import math

import matplotlib.pyplot as plt
import numpy as np

import aelith
from _validation import DATA, QUICK, Criteria

R_TIP, R_HUB, RHO = 0.12, 0.00624, 1.071778
MEASURED_CT_PROP, MEASURED_RPM = 0.072, 5400.0


def load(name):
    return np.loadtxt(DATA / "dji9443" / name, delimiter=",", skiprows=1)


chord, pitch, section = (load("DJI9443_chorddist.csv"), load("DJI9443_pitchdist.csv"),
                         load("dji9443-sec5-Re44913-smooth00.csv"))
stations = pitch[:, 0] * R_TIP
blade = aelith.BladeGeometry(
    n_blades=2, radius_m=R_TIP, root_cutout_m=R_HUB,
    chord_m=float(np.mean(chord[:, 1]) * R_TIP), twist_deg=0.0, n_elements=30,
    r_stations_m=stations, chord_stations_m=np.interp(pitch[:, 0], chord[:, 0], chord[:, 1]) * R_TIP,
    twist_stations_deg=pitch[:, 1], tip_loss=True)
attached = (section[:, 0] >= 0.0) & (section[:, 0] <= 8.0)
slope, cl0 = np.polyfit(np.radians(section[attached, 0]), section[attached, 1], 1)
airfoil = aelith.LinearPolarParameters(float(cl0), float(slope), float(section[attached, 2].min()), 10.0)
rotor = aelith.RotorDefinition(blade, airfoil, None, "DJI 9443", "hover test of Zawodny, Boyd & Burley (2016)")
polar = aelith.TabulatedPolar(np.radians(section[:, 0]), np.ascontiguousarray(section[:, 1]),
                              np.ascontiguousarray(section[:, 2]))

r = np.linspace(R_HUB, R_TIP, 200)
fig, ax = plt.subplots(1, 2, figsize=(9, 3.4))
ax[0].plot(r / R_TIP, [blade.chord_at(x) / R_TIP for x in r])
ax[0].set_ylabel("chord / R")
ax[0].set_xlabel("r / R")
ax[1].plot(section[:, 0], section[:, 1], "o-", ms=3, label="$c_l$")
ax[1].plot(section[:, 0], section[:, 2], "s-", ms=3, label="$c_d$")
ax2 = ax[0].twinx()
ax2.plot(r / R_TIP, [blade.twist_at(x) for x in r], color="C1")
ax2.set_ylabel("twist [deg]", color="C1")
ax[0].set_title("Blade (chord, twist)")
ax[1].set_xlabel(r"$\alpha$ [deg]")
ax[1].set_title("Section polar, Re 45,000 (tabulated)")
ax[1].legend()
fig.tight_layout()

# %%
# Hover thrust against rotational speed
# -------------------------------------
# The dynamic models are settled by relaxing their inflow at fixed inputs for
# 135 revolutions, with steps below their stable steps for this small rotor
# (see the user guide's page on time stepping). Starting from zero inflow, Øye's
# filters need that long: their time constant is set by the velocity through
# the disc, which is small until the inflow has built up.

models = {
    "quasi-static": (aelith._QuasiStaticBEMTabulated(rotor, polar, 36), None),
    "Pitt-Peters": (aelith._PittPetersModelTabulated(rotor, polar, 36), 1e-4),
    "Øye": (aelith._OyeBEMModelTabulated(rotor, polar, 36, 0.0), 5e-4),
}
SETTLE_REVOLUTIONS = 135


def hover_ct_prop(model, dt, rpm):
    omega = rpm * 2 * math.pi / 60
    inputs = aelith.RotorInputs(0.0, 0.0, 0.0, np.eye(3), np.zeros(3), np.zeros(3), omega, RHO)
    state = model.initial_rotor_state()
    if dt is not None:
        seconds = SETTLE_REVOLUTIONS * 60.0 / rpm
        state = aelith.relax_inflow_py(model, state, inputs, n_steps=round(seconds / dt), dt=dt)
    loads, _ = model.compute_forces(inputs, state)
    thrust = -loads.F_world[2]              # level hub: thrust along world -z
    n = rpm / 60.0
    return thrust / (RHO * n**2 * (2 * R_TIP) ** 4)


rpms = np.array([MEASURED_RPM]) if QUICK else np.array([3000.0, 4000.0, 5000.0, 5400.0, 6000.0, 7000.0])
ct = {name: np.array([hover_ct_prop(m, dt, rpm) for rpm in rpms]) for name, (m, dt) in models.items()}
at_test = {name: float(np.interp(MEASURED_RPM, rpms, values)) for name, values in ct.items()}

fig, ax = plt.subplots(figsize=(6, 3.8))
for (name, values), marker in zip(ct.items(), "osd"):
    ax.plot(rpms, values, marker=marker, label=name)
ax.errorbar([MEASURED_RPM], [MEASURED_CT_PROP], yerr=[0.1 * MEASURED_CT_PROP], fmt="k*", ms=10, capsize=4,
            label="measured (bar: 10 % tolerance)")
ax.set_xlabel("rpm")
ax.set_ylabel(r"$C_{T,\mathrm{prop}} = T/(\rho n^2 D^4)$")
ax.set_ylim(0.0, 0.12)
ax.legend(fontsize=8)
ax.set_title("DJI 9443 in hover")
fig.tight_layout()

# %%
# Verdict
# -------
print(f"DJI 9443 hover at {MEASURED_RPM:.0f} rpm, C_T (propeller convention; "
      f"helicopter C_T = 4/pi^3 of it):")
for name, value in at_test.items():
    print(f"  {name:<13} {value:.4f}  ({value / MEASURED_CT_PROP - 1:+.1%} against the measurement)")
criteria = Criteria()
criteria.check("quasi-static C_T,prop at 5400 rpm", at_test["quasi-static"], MEASURED_CT_PROP, rel_tol=0.10)
criteria.verdict()
