"""Type stubs of the compiled core aelith._aelith."""

from collections.abc import Sequence
from typing import NoReturn, Self, final

from typing_extensions import disjoint_base

import numpy as np
import numpy.typing as npt

_F64Array = npt.NDArray[np.float64]

__all__ = [
    "cyclic_coeffs",
    "omega_derivative",
    "step_omega",
    "LinearPolar",
    "TabulatedPolar",
    "BladeGeometry",
    "LinearPolarParameters",
    "ControlProperties",
    "ServoFlapGeometry",
    "ServoFlapActuation",
    "FlapProperties",
    "RotorDefinition",
    "QuasiStaticRotorState",
    "PittPetersRotorState",
    "OyeRotorState",
    "VpmRotorState",
    "RotorInputs",
    "AeroResult",
    "_QuasiStaticBEMLinear",
    "_QuasiStaticBEMTabulated",
    "_PittPetersModelLinear",
    "_PittPetersModelTabulated",
    "_OyeBEMModelLinear",
    "_OyeBEMModelTabulated",
    "_VpmRotorLinear",
    "_VpmRotorTabulated",
    "TrimResult",
    "solve_trim_cyclic_py",
    "relax_inflow_py",
]

def cyclic_coeffs(
    tilt_lon: float, tilt_lat: float, control: ControlProperties | None = None
) -> tuple[float, float]: ...

def omega_derivative(
    omega: float,
    q_aero: float,
    motor_torque_nm: float,
    i_ode_kgm2: float,
    bearing_friction_nm: float = 0.0,
) -> float: ...
def step_omega(
    omega: float,
    q_aero: float,
    motor_torque_nm: float,
    i_ode_kgm2: float,
    dt: float,
    bearing_friction_nm: float = 0.0,
) -> float: ...
@final
class LinearPolar:
    def __new__(
        cls, CL0: float, CL_alpha_per_rad: float, CD0: float, alpha_stall_rad: float
    ) -> LinearPolar: ...
    @property
    def CL0(self) -> float: ...
    @property
    def CL_alpha_per_rad(self) -> float: ...
    @property
    def CD0(self) -> float: ...
    @property
    def alpha_stall_rad(self) -> float: ...
    def cl_cd(self, alpha_rad: float) -> tuple[float, float]: ...
    def cl_cd_arr(self, alpha_rad: _F64Array) -> tuple[_F64Array, _F64Array]: ...
    @staticmethod
    def from_properties(airfoil: object) -> LinearPolar: ...

@final
class TabulatedPolar:
    def __new__(cls, alpha_rad: _F64Array, cl: _F64Array, cd: _F64Array) -> TabulatedPolar: ...
    def cl_cd(self, alpha_rad: float) -> tuple[float, float]: ...
    def cl_cd_arr(self, alpha_rad: _F64Array) -> tuple[_F64Array, _F64Array]: ...

@disjoint_base
class BladeGeometry:
    def __new__(
        cls,
        n_blades: int,
        radius_m: float,
        root_cutout_m: float,
        chord_m: float,
        twist_deg: float,
        n_elements: int,
        r_stations_m: Sequence[float],
        chord_stations_m: Sequence[float],
        twist_stations_deg: Sequence[float],
        tip_loss: bool = True,
    ) -> Self: ...
    @property
    def n_blades(self) -> int: ...
    @property
    def radius_m(self) -> float: ...
    @property
    def root_cutout_m(self) -> float: ...
    @property
    def chord_m(self) -> float: ...
    @property
    def twist_deg(self) -> float: ...
    @property
    def n_elements(self) -> int: ...
    @property
    def tip_loss(self) -> bool: ...
    @property
    def span_m(self) -> float: ...
    @property
    def r_cp_m(self) -> float: ...
    @property
    def disk_area_m2(self) -> float: ...
    @property
    def solidity(self) -> float: ...
    @property
    def has_radial_stations(self) -> bool: ...
    def chord_at(self, r: float) -> float: ...
    def twist_at(self, r: float) -> float: ...
    def __reduce__(
        self,
    ) -> tuple[
        type[BladeGeometry],
        tuple[int, float, float, float, float, int, list[float], list[float], list[float], bool],
    ]: ...

@final
class LinearPolarParameters:
    def __new__(
        cls, CL0: float, CL_alpha_per_rad: float, CD0: float, alpha_stall_deg: float
    ) -> LinearPolarParameters: ...
    @property
    def CL0(self) -> float: ...
    @property
    def CL_alpha_per_rad(self) -> float: ...
    @property
    def CD0(self) -> float: ...
    @property
    def alpha_stall_deg(self) -> float: ...

@final
class ControlProperties:
    def __new__(
        cls, swashplate_pitch_gain_rad: float, swashplate_phase_deg: float | None
    ) -> ControlProperties: ...
    @property
    def swashplate_pitch_gain_rad(self) -> float: ...
    @property
    def swashplate_phase_deg(self) -> float | None: ...

@final
class ServoFlapGeometry:
    def __new__(
        cls, C_M_delta_per_rad: float, r_inner_m: float, r_outer_m: float
    ) -> ServoFlapGeometry: ...
    @property
    def C_M_delta_per_rad(self) -> float: ...
    @property
    def r_inner_m(self) -> float: ...
    @property
    def r_outer_m(self) -> float: ...

@final
class ServoFlapActuation:
    def __new__(
        cls,
        I_theta_kgm2: float,
        damper_Nms_per_rad: float,
        flap: ServoFlapGeometry,
        ac_offset_m: float = 0.0,
        blade_Cm_AC: float = 0.0,
    ) -> ServoFlapActuation: ...
    @property
    def I_theta_kgm2(self) -> float: ...
    @property
    def damper_Nms_per_rad(self) -> float: ...
    @property
    def flap(self) -> ServoFlapGeometry: ...
    @property
    def ac_offset_m(self) -> float: ...
    @property
    def blade_Cm_AC(self) -> float: ...

@final
class FlapProperties:
    def __new__(cls, I_blade_flap_kgm2: float, omega_nr_rad_s: float) -> FlapProperties: ...
    @property
    def I_blade_flap_kgm2(self) -> float: ...
    @property
    def omega_nr_rad_s(self) -> float: ...

@final
class RotorDefinition:
    def __new__(
        cls,
        blade: BladeGeometry,
        airfoil: LinearPolarParameters,
        control: ControlProperties | None,
        name: str,
        description: str,
        servoflap: ServoFlapActuation | None = None,
        flap: FlapProperties | None = None,
    ) -> RotorDefinition: ...
    @property
    def blade(self) -> BladeGeometry: ...
    @property
    def airfoil(self) -> LinearPolarParameters: ...
    @property
    def control(self) -> ControlProperties | None: ...
    @property
    def name(self) -> str: ...
    @property
    def description(self) -> str: ...
    @property
    def servoflap(self) -> ServoFlapActuation | None:
        """ServoFlapActuation when in servo-flap mode, else None (direct mechanical)."""
    @property
    def flap(self) -> FlapProperties | None:
        """FlapProperties for quasi-static blade flapping, or None (rigid blade)."""

@final
class RotorInputs:
    def __new__(
        cls,
        collective_rad: float,
        tilt_lon: float,
        tilt_lat: float,
        R_hub: _F64Array,
        v_hub_world: _F64Array,
        wind_world: _F64Array,
        omega_rad_s: float,
        rho_kg_m3: float,
    ) -> RotorInputs: ...
    collective_rad: float
    tilt_lon: float
    tilt_lat: float
    omega_rad_s: float
    rho_kg_m3: float
    @property
    def R_hub(self) -> _F64Array: ...
    @property
    def v_hub_world(self) -> _F64Array: ...
    @property
    def wind_world(self) -> _F64Array: ...

@final
class AeroResult:
    @property
    def F_world(self) -> _F64Array: ...
    @property
    def m_hub_world(self) -> _F64Array: ...
    @property
    def Q_spin(self) -> float: ...
    @property
    def M_spin(self) -> _F64Array: ...

@final
class QuasiStaticRotorState:
    def __new__(cls) -> QuasiStaticRotorState: ...
    def to_array(self) -> _F64Array: ...
    def from_array(self, arr: _F64Array) -> QuasiStaticRotorState: ...

@disjoint_base
class _QuasiStaticBEMLinear:
    def __new__(
        cls, defn: RotorDefinition, polar: LinearPolar, n_psi_elements: int
    ) -> Self: ...
    def initial_rotor_state(self) -> QuasiStaticRotorState: ...
    def compute_forces(self, inputs: RotorInputs, state: QuasiStaticRotorState) -> tuple[AeroResult, QuasiStaticRotorState]: ...
    def step(
        self,
        inputs: RotorInputs,
        state: QuasiStaticRotorState,
        dt: float,
        integration_method: str | None = None,
    ) -> tuple[AeroResult, QuasiStaticRotorState]: ...
    def inflow_taus(self, inputs: RotorInputs, state: QuasiStaticRotorState) -> _F64Array: ...
    @property
    def defn(self) -> RotorDefinition: ...
    @property
    def n_psi_elements(self) -> int: ...

@disjoint_base
class _QuasiStaticBEMTabulated:
    def __new__(
        cls, defn: RotorDefinition, polar: TabulatedPolar, n_psi_elements: int
    ) -> Self: ...
    def initial_rotor_state(self) -> QuasiStaticRotorState: ...
    def compute_forces(self, inputs: RotorInputs, state: QuasiStaticRotorState) -> tuple[AeroResult, QuasiStaticRotorState]: ...
    def step(
        self,
        inputs: RotorInputs,
        state: QuasiStaticRotorState,
        dt: float,
        integration_method: str | None = None,
    ) -> tuple[AeroResult, QuasiStaticRotorState]: ...
    def inflow_taus(self, inputs: RotorInputs, state: QuasiStaticRotorState) -> _F64Array: ...
    @property
    def defn(self) -> RotorDefinition: ...
    @property
    def n_psi_elements(self) -> int: ...

@final
class PittPetersRotorState:
    def __new__(cls, lambda_0: float, lambda_c: float, lambda_s: float) -> PittPetersRotorState: ...
    lambda_0: float
    lambda_c: float
    lambda_s: float
    def to_array(self) -> _F64Array: ...
    def from_array(self, arr: _F64Array) -> PittPetersRotorState: ...

@final
class OyeRotorState:
    def __new__(cls, W_int: _F64Array, W: _F64Array) -> OyeRotorState: ...
    @staticmethod
    def zeros(n_elements: int) -> OyeRotorState: ...
    @property
    def W_int(self) -> _F64Array: ...
    @property
    def W(self) -> _F64Array: ...
    def to_array(self) -> _F64Array: ...
    def from_array(self, arr: _F64Array) -> OyeRotorState: ...

@final
class VpmRotorState:
    def __new__(cls) -> VpmRotorState: ...
    @staticmethod
    def zeros(n_elements: int = 0) -> VpmRotorState: ...
    @property
    def n_particles(self) -> int:
        """Number of wake particles currently carried (diagnostic)."""
    def to_array(self) -> _F64Array:
        """Inflow serialization. VPM carries no scalar inflow DOFs (the free wake
        lives on this object), so the inflow vector is always empty."""
    def from_array(self, arr: _F64Array) -> VpmRotorState:
        """Round-trip the inflow vector (which must be empty for VPM). The wake is
        preserved -- pass the state object itself back into `step` to continue
        the wake; array serialization only ever covers scalar inflow DOFs."""

@disjoint_base
class _PittPetersModelLinear:
    def __new__(
        cls, defn: RotorDefinition, polar: LinearPolar, n_psi_elements: int
    ) -> Self: ...
    def initial_rotor_state(self) -> PittPetersRotorState: ...
    def compute_forces(self, inputs: RotorInputs, state: PittPetersRotorState) -> tuple[AeroResult, PittPetersRotorState]: ...
    def step(
        self,
        inputs: RotorInputs,
        state: PittPetersRotorState,
        dt: float,
        integration_method: str | None = None,
    ) -> tuple[AeroResult, PittPetersRotorState]: ...
    def inflow_taus(self, inputs: RotorInputs, state: PittPetersRotorState) -> _F64Array: ...
    @property
    def defn(self) -> RotorDefinition: ...
    @property
    def n_psi_elements(self) -> int: ...

@disjoint_base
class _PittPetersModelTabulated:
    def __new__(
        cls, defn: RotorDefinition, polar: TabulatedPolar, n_psi_elements: int
    ) -> Self: ...
    def initial_rotor_state(self) -> PittPetersRotorState: ...
    def compute_forces(self, inputs: RotorInputs, state: PittPetersRotorState) -> tuple[AeroResult, PittPetersRotorState]: ...
    def step(
        self,
        inputs: RotorInputs,
        state: PittPetersRotorState,
        dt: float,
        integration_method: str | None = None,
    ) -> tuple[AeroResult, PittPetersRotorState]: ...
    def inflow_taus(self, inputs: RotorInputs, state: PittPetersRotorState) -> _F64Array: ...
    @property
    def defn(self) -> RotorDefinition: ...
    @property
    def n_psi_elements(self) -> int: ...

@disjoint_base
class _OyeBEMModelLinear:
    def __new__(
        cls, defn: RotorDefinition, polar: LinearPolar, n_psi_elements: int, coupling_k: float
    ) -> Self: ...
    def initial_rotor_state(self) -> OyeRotorState: ...
    def compute_forces(self, inputs: RotorInputs, state: OyeRotorState) -> tuple[AeroResult, OyeRotorState]: ...
    def step(
        self,
        inputs: RotorInputs,
        state: OyeRotorState,
        dt: float,
        integration_method: str | None = None,
    ) -> tuple[AeroResult, OyeRotorState]: ...
    def inflow_taus(self, inputs: RotorInputs, state: OyeRotorState) -> _F64Array: ...
    @property
    def defn(self) -> RotorDefinition: ...
    @property
    def n_psi_elements(self) -> int: ...
    @property
    def coupling_k(self) -> float: ...

@disjoint_base
class _OyeBEMModelTabulated:
    def __new__(
        cls, defn: RotorDefinition, polar: TabulatedPolar, n_psi_elements: int, coupling_k: float
    ) -> Self: ...
    def initial_rotor_state(self) -> OyeRotorState: ...
    def compute_forces(self, inputs: RotorInputs, state: OyeRotorState) -> tuple[AeroResult, OyeRotorState]: ...
    def step(
        self,
        inputs: RotorInputs,
        state: OyeRotorState,
        dt: float,
        integration_method: str | None = None,
    ) -> tuple[AeroResult, OyeRotorState]: ...
    def inflow_taus(self, inputs: RotorInputs, state: OyeRotorState) -> _F64Array: ...
    @property
    def defn(self) -> RotorDefinition: ...
    @property
    def n_psi_elements(self) -> int: ...
    @property
    def coupling_k(self) -> float: ...

@disjoint_base
class _VpmRotorLinear:
    def __new__(
        cls,
        defn: RotorDefinition,
        polar: LinearPolar,
        max_particles: int = 4800,
        sigma: float = 0.18,
        relax: float = 0.35,
        nonlinear_lifting_line: bool = True,
        tip_clustering: bool = True,
        local_core: bool = True,
        barnes_hut: bool = False,
        bh_theta: float = 0.5,
        bh_min_particles: int = 2048,
        merge_wake: bool = False,
        merge_every: int = 0,
        merge_min_particles: int = 0,
        merge_kappa: float = 0.7,
        merge_chi_min: float = 0.9,
        merge_region_dist: float = 0.0,
        core_spread_nu: float = 0.0,
        strength_decay_tau_rev: float = 0.0,
    ) -> Self: ...
    def initial_rotor_state(self) -> VpmRotorState: ...
    def step(
        self,
        inputs: RotorInputs,
        state: VpmRotorState,
        dt: float,
        integration_method: str | None = None,
    ) -> tuple[AeroResult, VpmRotorState]: ...
    def compute_forces(self, _inputs: RotorInputs, _state: VpmRotorState) -> NoReturn: ...

@disjoint_base
class _VpmRotorTabulated:
    def __new__(
        cls,
        defn: RotorDefinition,
        polar: TabulatedPolar,
        max_particles: int = 4800,
        sigma: float = 0.18,
        relax: float = 0.35,
        nonlinear_lifting_line: bool = True,
        tip_clustering: bool = True,
        local_core: bool = True,
        barnes_hut: bool = False,
        bh_theta: float = 0.5,
        bh_min_particles: int = 2048,
        merge_wake: bool = False,
        merge_every: int = 0,
        merge_min_particles: int = 0,
        merge_kappa: float = 0.7,
        merge_chi_min: float = 0.9,
        merge_region_dist: float = 0.0,
        core_spread_nu: float = 0.0,
        strength_decay_tau_rev: float = 0.0,
    ) -> Self: ...
    def initial_rotor_state(self) -> VpmRotorState: ...
    def step(
        self,
        inputs: RotorInputs,
        state: VpmRotorState,
        dt: float,
        integration_method: str | None = None,
    ) -> tuple[AeroResult, VpmRotorState]: ...
    def compute_forces(self, _inputs: RotorInputs, _state: VpmRotorState) -> NoReturn: ...

_BemModel = (
    _QuasiStaticBEMLinear
    | _QuasiStaticBEMTabulated
    | _PittPetersModelLinear
    | _PittPetersModelTabulated
    | _OyeBEMModelLinear
    | _OyeBEMModelTabulated
)
_InflowState = QuasiStaticRotorState | PittPetersRotorState | OyeRotorState

@final
class TrimResult:
    @property
    def final_state(self) -> _InflowState: ...
    @property
    def tilt_lon(self) -> float: ...
    @property
    def tilt_lat(self) -> float: ...
    @property
    def Mx_residual(self) -> float: ...
    @property
    def My_residual(self) -> float: ...
    @property
    def iterations(self) -> int: ...
    @property
    def converged(self) -> bool: ...

def solve_trim_cyclic_py(
    aero: _BemModel,
    state: _InflowState,
    base_inputs: RotorInputs,
    *,
    target_moment: tuple[float, float] = ...,
    tilt_lon_init: float = 0.0,
    tilt_lat_init: float = 0.0,
    tilt_min: float = ...,
    tilt_max: float = 0.2617993877991494,
    tolerance_Nm: float = 0.02,
    max_iterations: int = 50,
    probe_rad: float = 0.008726646259971648,
    dt_relax: float = 0.005,
    n_inflow_relax: int = 100,
    n_settle: int = 0,
) -> TrimResult: ...
def relax_inflow_py(
    aero: _BemModel,
    state: _InflowState,
    inputs: RotorInputs,
    n_steps: int = 200,
    dt: float = 0.005,
) -> _InflowState: ...
