"""A section polar and its Viterna-Corrigan extension to +-180 deg: the figure of the
guide's page on describing rotors.

Drawn when the site is built (plot directive; the working directory is this
folder). The table is the DJI 9443 section polar of examples/data/dji9443.
"""

import matplotlib.pyplot as plt
import numpy as np

import aelith

table = aelith.Polar.from_file("../../examples/data/dji9443/dji9443-sec5-Re44913-smooth00.csv")
alpha = np.linspace(-180.0, 180.0, 1441)
fig, ax = plt.subplots(1, 2, figsize=(9.0, 3.4), sharey=True)
for a, (lo, hi) in zip(ax, ((-180.0, 180.0), (-30.0, 40.0))):
    for aspect_ratio, style in ((8.0, "-"), (50.0, "--")):
        extended = table.extrapolate(aspect_ratio=aspect_ratio)
        cl, cd = extended.cl_cd(alpha)
        a.plot(alpha, cl, style, color="C0", label=f"$c_l$, AR {aspect_ratio:g}")
        a.plot(alpha, cd, style, color="C1", label=f"$c_d$, AR {aspect_ratio:g}")
    cl, cd = table.cl_cd(alpha)
    a.plot(alpha, cl, ":", color="C0", lw=1, label="table alone (ends held)")
    a.plot(alpha, cd, ":", color="C1", lw=1)
    a.plot(table.alpha_deg, table.cl, "k.", ms=3, label="table rows")
    a.set_xlim(lo, hi)
    a.axhline(0.0, color="0.8", lw=0.6)
    a.set_xlabel(r"angle of attack $\alpha$ [deg]")
ax[0].set_title("the whole circle", fontsize=9)
ax[1].set_title("near the table", fontsize=9)
ax[1].legend(fontsize=7, loc="lower right")
fig.tight_layout()
