"""Read access to the free wake carried by a VpmRotorState (for plots).

The copy comes from the compiled additions module rather than from a member
of the state class, whose Python surface is fixed.
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

from . import _aelith, _native

#: Column order of :func:`wake_particles`.
COLUMNS = ("x", "y", "z", "ax", "ay", "az", "sigma")


def wake_particles(state: _aelith.VpmRotorState) -> npt.NDArray[np.float64]:
    """The wake particles of ``state`` as an (n, 7) array.

    Columns: position x, y, z [m] in hub-frame coordinates (z along the
    shaft, thrust along -z), vector strength ax, ay, az [m^3/s] and core size
    [m]; rows in wake order (oldest first unless the wake was merged). A new
    array; changing it does not change the state.
    """
    flat: npt.NDArray[np.float64] = _native.wake_particles(state)
    return flat.reshape(-1, 7)
