"""Free-wake step time against wake size: the figures of the performance page.

The numbers are a recorded run of bench/bench_vpm.py (2 blades, 20 elements,
hover at 100 rad/s, 15 degrees per step, two worker threads on a two-core
machine); the script only draws them.
"""

import matplotlib.pyplot as plt
import numpy as np

particles = np.array([1000, 4800, 20000])
direct_ms = np.array([4.33, 164.19, 2559.58])
tree_ms = np.array([4.33, 40.00, 343.62])   # the tree takes over from 2,048 particles on
lifting_line_ms = 0.16

fig, ax = plt.subplots(figsize=(6.0, 3.8))
ax.loglog(particles, direct_ms, "o-", label="direct summation")
ax.loglog(particles, tree_ms, "s-", label="octree (theta 0.5, from 2,048 particles)")
ref = np.array([1000, 20000])
ax.loglog(ref, direct_ms[0] * (ref / ref[0]) ** 2, ":", color="C0", lw=1, label=r"$\propto N^2$")
ax.axhline(lifting_line_ms, color="0.5", ls="--", lw=1, label="lifting line alone (empty wake)")
ax.set_xlabel("particles in the wake")
ax.set_ylabel("time per step [ms]")
ax.set_title("Free-wake step, 2 blades x 20 elements, 2 threads", fontsize=9)
ax.legend(fontsize=8)
ax.grid(True, which="both", lw=0.3)
fig.tight_layout()
