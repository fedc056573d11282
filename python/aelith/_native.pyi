"""Type stubs of the compiled additions module aelith._native."""

import numpy as np
import numpy.typing as npt

from typing import Any

from ._aelith import VpmRotorState

__all__ = [
    "set_num_threads",
    "get_num_threads",
    "InternalFailure",
    "wake_particles",
    "vpm_state_arrays",
    "vpm_state_from_arrays",
]

class InternalFailure(BaseException): ...

def set_num_threads(n: int | None) -> None: ...
def get_num_threads() -> int: ...
def wake_particles(state: VpmRotorState) -> npt.NDArray[np.float64]: ...
def vpm_state_arrays(state: VpmRotorState) -> dict[str, Any]: ...
def vpm_state_from_arrays(
    psi: float,
    has_wake: bool,
    wake: npt.NDArray[np.float64],
    gamma: npt.NDArray[np.float64] | None,
    gamma_blades: int,
    beta: npt.NDArray[np.float64] | None,
    beta_dot: npt.NDArray[np.float64] | None,
    servo_theta: npt.NDArray[np.float64] | None,
    servo_rate: npt.NDArray[np.float64] | None,
) -> VpmRotorState: ...
