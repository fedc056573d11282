"""Type stubs of the compiled additions module aelith._native."""

import numpy as np
import numpy.typing as npt

from typing import Any, Literal, final

from typing_extensions import disjoint_base

from ._aelith import (
    AeroResult,
    LinearPolar,
    OyeRotorState,
    PittPetersRotorState,
    QuasiStaticRotorState,
    RotorDefinition,
    RotorInputs,
    TabulatedPolar,
    TrimResult,
    VpmRotorState,
    _PittPetersModelLinear,
    _PittPetersModelTabulated,
    _VpmRotorLinear,
    _VpmRotorTabulated,
)

__all__ = [
    "set_num_threads",
    "get_num_threads",
    "InternalFailure",
    "wake_particles",
    "vpm_state_arrays",
    "vpm_state_from_arrays",
    "_ElementPolars",
    "_SectionPolar",
    "with_air",
    "air_of",
    "tip_mach",
    "standard_atmosphere",
    "_QuasiStaticBEMSections",
    "_PittPetersModelSections",
    "_OyeBEMModelSections",
    "_VpmRotorSections",
    "distribution",
    "vpm_step_loads",
    "lifting_line_radii",
    "vpm_step",
    "wake_velocity",
    "relax_inflow",
    "solve_trim_cyclic",
    "pitt_peters_tip_loss",
    "vpm_tip_relief",
]

_F64Array = npt.NDArray[np.float64]
_InflowState = QuasiStaticRotorState | PittPetersRotorState | OyeRotorState

class InternalFailure(BaseException): ...

def set_num_threads(n: int | None) -> None: ...
def get_num_threads() -> int: ...
def wake_particles(state: VpmRotorState) -> _F64Array: ...
def vpm_state_arrays(state: VpmRotorState) -> dict[str, Any]: ...
def vpm_state_from_arrays(
    psi: float,
    has_wake: bool,
    wake: _F64Array,
    gamma: _F64Array | None,
    gamma_blades: int,
    beta: _F64Array | None,
    beta_dot: _F64Array | None,
    servo_theta: _F64Array | None,
    servo_rate: _F64Array | None,
    wake_speed: _F64Array | None = None,
) -> VpmRotorState: ...

@final
class _SectionPolar:
    def __new__(
        cls,
        tables: list[TabulatedPolar] | tuple[TabulatedPolar, ...],
        mach: list[float] | None,
        reynolds: list[float] | None,
    ) -> _SectionPolar: ...
    @staticmethod
    def linear(polar: LinearPolar, compressibility: str) -> _SectionPolar: ...
    def cl_cd_arr(
        self, alpha_rad: npt.ArrayLike, mach: npt.ArrayLike, reynolds: npt.ArrayLike
    ) -> tuple[_F64Array, _F64Array]: ...
    @property
    def mach(self) -> _F64Array | None: ...
    @property
    def reynolds(self) -> _F64Array | None: ...
    @property
    def n_tables(self) -> int: ...
    @property
    def flow_dependent(self) -> bool: ...

@final
class _ElementPolars:
    def __new__(
        cls, tables: list[TabulatedPolar | _SectionPolar] | tuple[TabulatedPolar | _SectionPolar, ...]
    ) -> _ElementPolars: ...
    @property
    def n_elements(self) -> int: ...
    @property
    def tables(self) -> list[TabulatedPolar | _SectionPolar]: ...

@disjoint_base
class _QuasiStaticBEMSections:
    def __new__(cls, defn: RotorDefinition, polar: _ElementPolars, n_psi_elements: int) -> _QuasiStaticBEMSections: ...
    def initial_rotor_state(self) -> QuasiStaticRotorState: ...
    def compute_forces(
        self, inputs: RotorInputs, state: QuasiStaticRotorState
    ) -> tuple[AeroResult, QuasiStaticRotorState]: ...
    def step(
        self, inputs: RotorInputs, state: QuasiStaticRotorState, dt: float, integration_method: str | None = None
    ) -> tuple[AeroResult, QuasiStaticRotorState]: ...
    def inflow_taus(self, inputs: RotorInputs, state: QuasiStaticRotorState) -> _F64Array: ...
    @property
    def defn(self) -> RotorDefinition: ...
    @property
    def n_psi_elements(self) -> int: ...

@disjoint_base
class _PittPetersModelSections:
    def __new__(cls, defn: RotorDefinition, polar: _ElementPolars, n_psi_elements: int) -> _PittPetersModelSections: ...
    def initial_rotor_state(self) -> PittPetersRotorState: ...
    def compute_forces(
        self, inputs: RotorInputs, state: PittPetersRotorState
    ) -> tuple[AeroResult, PittPetersRotorState]: ...
    def step(
        self, inputs: RotorInputs, state: PittPetersRotorState, dt: float, integration_method: str | None = None
    ) -> tuple[AeroResult, PittPetersRotorState]: ...
    def inflow_taus(self, inputs: RotorInputs, state: PittPetersRotorState) -> _F64Array: ...
    @property
    def defn(self) -> RotorDefinition: ...
    @property
    def n_psi_elements(self) -> int: ...

@disjoint_base
class _OyeBEMModelSections:
    def __new__(
        cls, defn: RotorDefinition, polar: _ElementPolars, n_psi_elements: int, coupling_k: float
    ) -> _OyeBEMModelSections: ...
    def initial_rotor_state(self) -> OyeRotorState: ...
    def compute_forces(self, inputs: RotorInputs, state: OyeRotorState) -> tuple[AeroResult, OyeRotorState]: ...
    def step(
        self, inputs: RotorInputs, state: OyeRotorState, dt: float, integration_method: str | None = None
    ) -> tuple[AeroResult, OyeRotorState]: ...
    def inflow_taus(self, inputs: RotorInputs, state: OyeRotorState) -> _F64Array: ...
    @property
    def defn(self) -> RotorDefinition: ...
    @property
    def n_psi_elements(self) -> int: ...
    @property
    def coupling_k(self) -> float: ...

@disjoint_base
class _VpmRotorSections:
    def __new__(cls, rotor: _VpmRotorLinear | _VpmRotorTabulated, polar: _ElementPolars) -> _VpmRotorSections: ...
    def initial_rotor_state(self) -> VpmRotorState: ...
    def step(
        self, inputs: RotorInputs, state: VpmRotorState, dt: float, integration_method: str | None = None
    ) -> tuple[AeroResult, VpmRotorState]: ...
    def compute_forces(self, _inputs: RotorInputs, _state: VpmRotorState) -> tuple[AeroResult, VpmRotorState]: ...

def distribution(model: Any, inputs: RotorInputs, state: _InflowState | None = None) -> dict[str, Any]: ...
def vpm_step_loads(
    rotor: _VpmRotorLinear | _VpmRotorTabulated | _VpmRotorSections,
    inputs: RotorInputs,
    state: VpmRotorState,
    dt: float,
    integration_method: str | None = None,
    *,
    far_field: Literal["tree", "monopole", "quadrupole"] = "tree",
    theta: float | None = None,
    tolerance: float | None = None,
) -> tuple[AeroResult, VpmRotorState, dict[str, Any]]: ...
def lifting_line_radii(rotor: _VpmRotorLinear | _VpmRotorTabulated | _VpmRotorSections) -> _F64Array: ...
def vpm_step(
    rotor: _VpmRotorLinear | _VpmRotorTabulated | _VpmRotorSections,
    inputs: RotorInputs,
    state: VpmRotorState,
    dt: float,
    integration_method: str | None = None,
    *,
    far_field: Literal["tree", "monopole", "quadrupole"] = "tree",
    theta: float | None = None,
    tolerance: float | None = None,
) -> tuple[AeroResult, VpmRotorState]: ...
def wake_velocity(
    state: VpmRotorState,
    *,
    far_field: Literal["direct", "tree", "monopole", "quadrupole"] = "direct",
    theta: float | None = 0.5,
    tolerance: float | None = None,
) -> _F64Array: ...
def relax_inflow(
    aero: Any, state: _InflowState, inputs: RotorInputs, n_steps: int = 200, dt: float = 0.005
) -> _InflowState: ...
def solve_trim_cyclic(
    aero: Any,
    state: _InflowState,
    base_inputs: RotorInputs,
    *,
    target_moment: tuple[float, float] = (0.0, 0.0),
    tilt_lon_init: float = 0.0,
    tilt_lat_init: float = 0.0,
    tilt_min: float = -0.2617993877991494,
    tilt_max: float = 0.2617993877991494,
    tolerance_Nm: float = 0.02,
    max_iterations: int = 50,
    probe_rad: float = 0.008726646259971648,
    dt_relax: float = 0.005,
    n_inflow_relax: int = 100,
    n_settle: int = 0,
) -> TrimResult: ...
def pitt_peters_tip_loss(
    model: _PittPetersModelLinear | _PittPetersModelTabulated | _PittPetersModelSections,
    form: str,
) -> _PittPetersModelLinear | _PittPetersModelTabulated | _PittPetersModelSections: ...
def with_air(inputs: RotorInputs, speed_of_sound_m_s: float, dynamic_viscosity_Pa_s: float) -> RotorInputs: ...
def air_of(inputs: RotorInputs) -> tuple[float, float]: ...
def tip_mach(inputs: RotorInputs, radius_m: float) -> float: ...
def standard_atmosphere(altitude_m: float) -> tuple[float, float, float, float, float]: ...
def vpm_tip_relief(
    rotor: _VpmRotorLinear | _VpmRotorTabulated | _VpmRotorSections,
    near_core_over_width: float,
    centred_trailers: bool,
) -> _VpmRotorLinear | _VpmRotorTabulated | _VpmRotorSections: ...
