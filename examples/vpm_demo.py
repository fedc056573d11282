"""Free-wake demo: a hovering rotor marched with the vortex-particle wake.

Called at the end of examples/demo.py with its rotor; runs on its own too
(``python examples/vpm_demo.py``, with a plain 1 m rotor).
"""

from __future__ import annotations

import pathlib
import time

import numpy as np

from aelith import FreeWake, OperatingPoint, Polar, QuasiStaticBEM, Rotor, VpmRotorState, wake_particles

OUT = pathlib.Path(__file__).resolve().parent / "out"


def free_wake_hover(rotor: Rotor, op: OperatingPoint, revolutions: int = 6, steps_per_rev: int = 16) -> None:
    """March the rotor in hover with the free wake; thrust per revolution beside the quasi-static value."""
    T_qs = QuasiStaticBEM(rotor).performance(op).thrust_N
    # Core size 0.35 R and a wake of eight revolutions of shedding (the defaults);
    # the tree evaluation takes over above 2048 particles.
    model = FreeWake(rotor, steps_per_revolution=steps_per_rev, barnes_hut=True)
    dt = model.max_stable_dt(op)
    per_step = 2 * rotor.n_blades * rotor.n_elements + rotor.n_blades
    text = "Free-wake (vortex-particle) rotor in hover"
    print(f"\n{text}\n{'-' * len(text)}")
    print(f"{360.0 / steps_per_rev:.1f} deg per step, {per_step} new particles per step, at most "
          f"{model.max_particles}, core size {model.core_size_m * 1e3:.1f} mm")
    print(f"{'rev':>4} {'T [N]':>8} {'T quasi-static':>15} {'ratio':>6} {'particles':>10} {'s/rev':>6}")
    inputs = op.inputs()
    state = model.initial_rotor_state()
    for rev in range(1, revolutions + 1):
        t0 = time.perf_counter()
        T = 0.0
        for _ in range(steps_per_rev):
            loads, state = model.step(inputs, state, dt)
            T += -loads.F_world[2] / steps_per_rev
        elapsed = time.perf_counter() - t0
        print(f"{rev:4d} {T:8.3f} {T_qs:15.3f} {T / T_qs:6.3f} {state.n_particles:10d} {elapsed:6.2f}")
    print("(the starting vortex lifts the first revolution; the thrust settles as the wake forms)")
    plot_wake(state, rotor.radius_m)


def plot_wake(state: VpmRotorState, R: float) -> None:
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
    polar = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.01, alpha_stall_deg=15.0)
    rotor = Rotor(n_blades=2, radius_m=1.0, hub_radius_m=0.1, chord_m=0.05, twist_deg=8.0, polar=polar,
                  name="1 m rotor")
    free_wake_hover(rotor, OperatingPoint.hover(omega_rad_s=100.0))
