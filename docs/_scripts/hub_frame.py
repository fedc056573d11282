"""The hub frame, azimuth origin, blade motion, thrust and tilt signs.

Drawn when the site is built (plot directive of the conventions page), in the
frames of the OperatingPoint factories (world and hub x forward, y to the
right, z down). Every direction below is computed from the same relations the
models use:

- blade at azimuth psi along (cos psi, -sin psi, 0) in the hub frame;
- its motion along (-sin psi, -cos psi, 0);
- thrust along hub -z, induced flow along hub +z;
- a flapped blade point at (r cos psi, -r sin psi, -r beta);
- swashplate law (gain 1, no phase): theta_1c = -tilt_lon, theta_1s = tilt_lat,
  checked here against aelith.cyclic_coeffs.
"""

from __future__ import annotations

import math

import matplotlib.pyplot as plt
import numpy as np
from matplotlib.patches import Circle, FancyArrowPatch

import aelith


def hub_to_page(v):
    """Top view, looking along hub +z (from above a lifting rotor) in the
    operating-point factories' frames: hub +x points up the page (forward),
    hub +y to the right; +z goes into the page."""
    x, y = v[0], v[1]
    return np.array([y, x])


def arrow(ax, start, end, color="k", lw=1.4, style="-|>", ms=12, **kw):
    ax.add_patch(FancyArrowPatch(start, end, arrowstyle=style, mutation_scale=ms, color=color, lw=lw,
                                 shrinkA=0, shrinkB=0, **kw))


def top_view(ax):
    ax.set_title("(a) top view, looking along hub $+z$ (down)", fontsize=9)
    ax.add_patch(Circle((0, 0), 1.0, fill=False, ls="--", lw=0.8, color="0.5"))
    # Hub axes.
    o = np.zeros(2)
    for vec, label, offset in (((1, 0, 0), "$x_\\mathrm{hub}$ (forward)", (0.0, 0.12)),
                               ((0, 1, 0), "$y_\\mathrm{hub}$ (right)", (0.0, 0.12))):
        tip = hub_to_page(np.array(vec, float)) * 1.3
        arrow(ax, o, tip, color="C3")
        ax.text(tip[0] + offset[0], tip[1] + offset[1], label, color="C3", ha="center", va="center", fontsize=8)
    ax.plot(0, 0, marker="o", mfc="white", mec="C3", ms=9)
    ax.plot(0, 0, marker="x", color="C3", ms=6)
    ax.text(0.1, -0.16, "$z_\\mathrm{hub}$ (into page)", color="C3", fontsize=8)
    # Blades at psi = 0 and at psi = 60 deg, with their motion.
    for psi_deg in (0.0, 60.0):
        psi = math.radians(psi_deg)
        tip = hub_to_page(np.array([math.cos(psi), -math.sin(psi), 0.0]))
        ax.plot([0, tip[0]], [0, tip[1]], "-", color="C0", lw=3, solid_capstyle="round")
        motion = hub_to_page(np.array([-math.sin(psi), -math.cos(psi), 0.0]))
        arrow(ax, tip * 0.85, tip * 0.85 + 0.35 * motion, color="C0")
    ax.text(0.07, 1.04, "$\\psi = 0$", ha="left", va="bottom", color="C0")
    # Azimuth arc from psi = 0 to 60 deg.
    arc = np.radians(np.linspace(0, 60, 30))
    pts = np.array([hub_to_page(np.array([math.cos(a), -math.sin(a), 0.0])) * 0.45 for a in arc])
    ax.plot(pts[:, 0], pts[:, 1], color="C0", lw=1)
    arrow(ax, pts[-3], pts[-1], color="C0", ms=9)
    ax.text(*(hub_to_page(np.array([math.cos(0.5), -math.sin(0.5), 0])) * 0.6), "$\\psi$", color="C0")
    ax.text(-1.04, -0.06, "$\\psi = 90^\\circ$\nretreating", fontsize=8, va="top", ha="right")
    ax.text(1.04, -0.06, "$\\psi = 270^\\circ$\nadvancing", fontsize=8, va="top", ha="left")
    ax.text(0.0, -1.05, "$\\psi = 180^\\circ$", fontsize=8, ha="center", va="top")
    # Forward flight: the hub moves along +x, the relative wind blows aft (along hub -x).
    arrow(ax, (1.5, 1.2), (1.5, 0.6), color="0.35", lw=1.2)
    ax.text(1.5, 1.25, "relative wind\n$(u_x < 0)$", fontsize=8, color="0.35", va="bottom", ha="center")
    arrow(ax, (-1.5, 0.6), (-1.5, 1.2), color="C2", lw=1.2)
    ax.text(-1.5, 1.25, "direction\nof flight", fontsize=8, color="C2", va="bottom", ha="center")
    ax.set_xlim(-1.9, 1.9)
    ax.set_ylim(-1.6, 1.75)


def side_view(ax):
    ax.set_title("(b) side view: thrust, inflow, flapping", fontsize=9)
    # Shaft along hub z, drawn pointing down the page.
    arrow(ax, (0, 0), (0, -1.35), color="C3")
    ax.text(0.06, -1.35, "$z_\\mathrm{hub} = n$ (shaft)", color="C3", va="center", fontsize=8)
    arrow(ax, (0, 0), (1.3, 0), color="C3")
    ax.text(1.35, -0.1, "$x_\\mathrm{hub}$\n(forward)", color="C3", ha="center", va="top", fontsize=8)
    # Disc seen edge-on, one blade flapped up by beta (towards -z).
    beta = math.radians(10)
    ax.plot([-1.0, 0.0], [0.0, 0.0], color="C0", lw=3, solid_capstyle="round")
    ax.plot([0.0, math.cos(beta)], [0.0, math.sin(beta)], color="C0", lw=3, solid_capstyle="round")
    ax.plot([0.0, 1.0], [0.0, 0.0], color="C0", lw=0.8, ls=":")
    ang = np.linspace(0, beta, 10)
    ax.plot(0.55 * np.cos(ang), 0.55 * np.sin(ang), color="C0", lw=1)
    ax.text(0.62, 0.16, "$\\beta > 0$", color="C0", fontsize=8, va="bottom")
    # Thrust along -z, induced flow along +z.
    arrow(ax, (-0.45, 0.05), (-0.45, 0.95), color="C1", lw=2)
    ax.text(-0.36, 0.9, "thrust $T$\n(along $-z$)", color="C1", fontsize=8, va="top")
    for xi in (-0.85, 0.35):
        arrow(ax, (xi, -0.15), (xi, -0.6), color="C2", lw=1)
    ax.text(0.42, -0.62, "induced flow\n(along $+z$):\n$\\lambda > 0$", color="C2", fontsize=8, va="top")
    # Axial relative wind of a climb: air along +z relative to the hub.
    arrow(ax, (-1.55, 0.9), (-1.55, 0.3), color="0.35", lw=1.2)
    ax.text(-1.55, 0.95, "climb:\n$V_\\mathrm{ax} > 0$", fontsize=8, color="0.35", ha="center", va="bottom")
    ax.set_xlim(-1.9, 1.9)
    ax.set_ylim(-1.6, 1.6)


def cyclic_panel(ax):
    ax.set_title("(c) blade pitch from the swashplate tilts", fontsize=9)
    psi = np.linspace(0, 2 * math.pi, 181)
    for tilt_lon, tilt_lat, label, color in ((math.radians(2), 0.0, "tilt_lon = +2°", "C0"),
                                             (0.0, math.radians(2), "tilt_lat = +2°", "C1")):
        t1c, t1s = aelith.cyclic_coeffs(tilt_lon, tilt_lat)
        assert math.isclose(t1c, -tilt_lon, abs_tol=1e-15) and math.isclose(t1s, tilt_lat, abs_tol=1e-15)
        ax.plot(np.degrees(psi), np.degrees(t1c * np.cos(psi) + t1s * np.sin(psi)), color=color, label=label)
    ax.axhline(0, color="0.6", lw=0.6)
    ax.set_xticks([0, 90, 180, 270, 360])
    ax.set_xlabel("azimuth $\\psi$ [deg]")
    ax.set_ylabel("cyclic pitch [deg]")
    ax.legend(fontsize=8, loc="upper right", ncol=2)
    ax.set_ylim(-2.6, 3.2)


fig = plt.figure(figsize=(9.0, 8.2))
grid = fig.add_gridspec(2, 2, height_ratios=[1.35, 0.75])
axes = [fig.add_subplot(grid[0, 0]), fig.add_subplot(grid[0, 1]), fig.add_subplot(grid[1, :])]
for a in axes[:2]:
    a.set_aspect("equal")
    a.axis("off")
top_view(axes[0])
side_view(axes[1])
cyclic_panel(axes[2])
fig.tight_layout()
