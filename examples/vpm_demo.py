"""Free-wake demo: a hovering rotor marched with the vortex-particle wake.

Called at the end of examples/demo.py with its rotor; runs on its own too
(``python examples/vpm_demo.py``, with a plain 1 m rotor).
"""

from __future__ import annotations

import math
import pathlib
import time

import numpy as np

import aelith
from aelith._wake import wake_particles

OUT = pathlib.Path(__file__).resolve().parent / "out"


def free_wake_hover(defn: aelith.RotorDefinition, polar: aelith.TabulatedPolar | aelith.LinearPolar,
                    omega: float, rho: float, revolutions: int = 6, steps_per_rev: int = 16) -> None:
    """March the rotor in hover with the free wake; thrust per revolution beside the quasi-static value."""
    tabulated = isinstance(polar, aelith.TabulatedPolar)
    qs_cls = aelith._QuasiStaticBEMTabulated if tabulated else aelith._QuasiStaticBEMLinear
    vpm_cls = aelith._VpmRotorTabulated if tabulated else aelith._VpmRotorLinear
    R = defn.blade.radius_m
    ri = aelith.RotorInputs(0.0, 0.0, 0.0, np.eye(3), np.zeros(3), np.zeros(3), omega, rho)
    T_qs = -qs_cls(defn, polar, 36).compute_forces(ri, aelith.QuasiStaticRotorState())[0].F_world[2]
    # Core size a sixth of the radius (the default 0.18 m suits a 1 m rotor);
    # the cap holds about four revolutions of shedding; the tree evaluation
    # takes over above 2048 particles.
    per_step = 2 * defn.blade.n_blades * defn.blade.n_elements + defn.blade.n_blades
    cap = 4 * steps_per_rev * per_step
    rotor = vpm_cls(defn, polar, max_particles=cap, sigma=R / 6, barnes_hut=True)
    dt = 2.0 * math.pi / omega / steps_per_rev
    text = "Free-wake (vortex-particle) rotor in hover"
    print(f"\n{text}\n{'-' * len(text)}")
    print(f"{360.0 / steps_per_rev:.1f} deg per step, {per_step} new particles per step, at most {cap}")
    print(f"{'rev':>4} {'T [N]':>8} {'T quasi-static':>15} {'ratio':>6} {'particles':>10} {'s/rev':>6}")
    state = rotor.initial_rotor_state()
    for rev in range(1, revolutions + 1):
        t0 = time.perf_counter()
        T = 0.0
        for _ in range(steps_per_rev):
            aero, state = rotor.step(ri, state, dt)
            T += -aero.F_world[2] / steps_per_rev
        elapsed = time.perf_counter() - t0
        print(f"{rev:4d} {T:8.3f} {T_qs:15.3f} {T / T_qs:6.3f} {state.n_particles:10d} {elapsed:6.2f}")
    print("(the starting vortex lifts the first revolution; the thrust settles as the wake forms)")
    plot_wake(state, R)


def plot_wake(state: aelith.VpmRotorState, R: float) -> None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("(matplotlib not installed: no wake picture)")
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
    print(f"wake picture: {path}")


if __name__ == "__main__":
    params = aelith.LinearPolarParameters(0.0, 5.7, 0.01, 15.0)
    blade = aelith.BladeGeometry(2, 1.0, 0.1, 0.05, 8.0, 20, [], [], [], True)
    free_wake_hover(aelith.RotorDefinition(blade, params, None, "1 m rotor", ""),
                    aelith.LinearPolar.from_properties(params), 100.0, 1.225)
