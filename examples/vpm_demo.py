"""Free-wake demo: a hovering rotor marched with the vortex-particle wake.

Called from examples/demo.py; runs on its own too (``python examples/vpm_demo.py``).
"""

from __future__ import annotations

import math
import pathlib
import time

import numpy as np

import aelith
from aelith._wake import wake_particles

OUT = pathlib.Path(__file__).resolve().parent / "out"


def demo_rotor() -> aelith.RotorDefinition:
    blade = aelith.BladeGeometry(2, 0.12, 0.012, 0.022, 15.0, 20, [0.012, 0.03, 0.06, 0.09, 0.12],
                                 [0.020, 0.026, 0.024, 0.019, 0.012], [14.0, 11.0, 7.0, 4.0, 2.0], True)
    airfoil = aelith.LinearPolarParameters(0.3, 5.7, 0.012, 12.0)
    return aelith.RotorDefinition(blade, airfoil, aelith.ControlProperties(1.0, None), "demo-12cm", "")


def free_wake_hover(defn: aelith.RotorDefinition | None = None, revolutions: int = 6,
                    steps_per_rev: int = 16) -> None:
    """March a hovering rotor with the free wake; thrust per revolution against the quasi-static value."""
    defn = demo_rotor() if defn is None else defn
    polar = aelith.LinearPolar.from_properties(defn.airfoil)
    R = defn.blade.radius_m
    omega = 600.0
    ri = aelith.RotorInputs(math.radians(6.0), 0.0, 0.0, np.eye(3), np.zeros(3), np.zeros(3), omega, 1.225)
    T_qs = -aelith._QuasiStaticBEMLinear(defn, polar, 36).compute_forces(
        ri, aelith.QuasiStaticRotorState())[0].F_world[2]
    # Core size about one sixth of the radius; the wake cap holds some four
    # revolutions of shedding.
    rotor = aelith._VpmRotorLinear(defn, polar, max_particles=5000, sigma=0.16 * R, barnes_hut=True)
    dt = 2.0 * math.pi / omega / steps_per_rev
    print(f"\nFree-wake (vortex-particle) rotor in hover, collective 6 deg, omega {omega:g} rad/s, "
          f"{math.degrees(omega * dt):.1f} deg per step")
    print(f"  {'rev':>4} {'T [N]':>8} {'T quasi-static':>15} {'ratio':>6} {'particles':>10} {'s/rev':>6}")
    state = rotor.initial_rotor_state()
    for rev in range(1, revolutions + 1):
        t0 = time.perf_counter()
        T = 0.0
        for _ in range(steps_per_rev):
            aero, state = rotor.step(ri, state, dt)
            T += -aero.F_world[2] / steps_per_rev
        elapsed = time.perf_counter() - t0
        print(f"  {rev:4d} {T:8.3f} {T_qs:15.3f} {T / T_qs:6.3f} {state.n_particles:10d} {elapsed:6.2f}")
    print("  (the first revolutions carry the starting vortex; the thrust settles as the wake forms)")
    plot_wake(state, R)


def plot_wake(state: aelith.VpmRotorState, R: float) -> None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("  (matplotlib not installed: no wake picture)")
        return
    from matplotlib.colors import LogNorm

    p = wake_particles(state)
    strength = np.linalg.norm(p[:, 3:6], axis=1)
    # Side view. All particles faintly; those in a slab through the shaft
    # (|y| < R/8) coloured by strength: the tip vortices show as two rows of
    # dots that contract below the disc, the helices' projections as the
    # sinuous grey bands.
    slab = (np.abs(p[:, 1]) < R / 8) & (strength > 0)
    fig, ax = plt.subplots(figsize=(7, 5))
    ax.scatter(p[:, 0] / R, p[:, 2] / R, s=1, color="0.85")
    sc = ax.scatter(p[slab, 0] / R, p[slab, 2] / R, c=strength[slab], s=6, cmap="viridis",
                    norm=LogNorm())
    ax.plot([-1, 1], [0, 0], "k-", lw=2, label="rotor disc")
    ax.invert_yaxis()
    ax.set_xlabel("x / R")
    ax.set_ylabel("z / R (downstream, along the shaft)")
    ax.set_title(f"Free wake in hover: {len(p)} particles, side view")
    ax.set_aspect("equal")
    ax.legend(loc="lower right")
    fig.colorbar(sc, ax=ax, label="|strength| [m$^3$/s]")
    OUT.mkdir(exist_ok=True)
    path = OUT / "vpm_wake.png"
    fig.savefig(path, dpi=120, bbox_inches="tight")
    plt.close(fig)
    print(f"  wake picture: {path}")


if __name__ == "__main__":
    free_wake_hover()
