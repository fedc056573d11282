"""Rotor performance: loads in the hub frame and the usual non-dimensional coefficients.

:class:`Performance` is what ``model.performance(op)`` returns; it can also be
built from any compiled ``AeroResult`` with :meth:`Performance.from_result`.
"""

from __future__ import annotations

import dataclasses
import math
from typing import TYPE_CHECKING, Any

import numpy as np

from . import _aelith, _native
from .limits import MAX_RADIUS_M, MIN_RADIUS_M, check_tip_speed
from .operating import OperatingPoint

if TYPE_CHECKING:
    from .rotor import Rotor

__all__ = ["Performance", "momentum_induced_inflow"]

_SQRT2 = math.sqrt(2.0)


def _vortex_ring(descent_ratio: float) -> float:
    # Empirical induced velocity in the vortex-ring state, v / v_h, for a descent
    # ratio -V / v_h in (0, 2); the blade-element models use the same fit.
    r = descent_ratio
    return 1.0 + 1.125 * r - 1.372 * r**2 + 1.718 * r**3 - 0.655 * r**4


def _figure_of_merit(CT: float, CP: float) -> float:
    # ** raises OverflowError where * and / give inf: a C_T beyond 1e205 has no finite figure of merit.
    try:
        return CT**1.5 / (_SQRT2 * CP)
    except OverflowError:
        return math.inf


def momentum_induced_inflow(CT: float, mu: float, inflow_ratio_climb: float) -> float:
    """Uniform induced inflow ratio of momentum theory (Glauert's forward-flight form).

    Solves ``λ_i = C_T / (2 sqrt(μ² + (λ_c + λ_i)²))``; in slow descent
    (descent ratio -λ_c / λ_h between 0 and 2 and μ below the hover inflow
    λ_h = sqrt(C_T / 2): the vortex-ring state, where momentum theory does
    not hold) it takes the empirical fit the blade-element models use.
    Negative thrust mirrors the solution.

    Parameters
    ----------
    CT : float
        Thrust coefficient T / (ρ π R² (Ω R)²) (-).
    mu : float
        Advance ratio: in-plane relative wind / (Ω R) (-), >= 0.
    inflow_ratio_climb : float
        The climb inflow ratio λ_c, relative wind along the shaft / (Ω R) (-):
        positive when the air passes the disc along the induced flow (climb).

    Returns
    -------
    float
        The induced inflow ratio λ_i (-), positive along the induced flow of a
        thrusting rotor; NaN when the iteration finds no root.
    """
    if CT == 0.0:
        return 0.0
    if CT < 0.0:
        return -momentum_induced_inflow(-CT, mu, -inflow_ratio_climb)
    lam_c = inflow_ratio_climb
    lam_h = math.sqrt(CT / 2.0)
    descent = -lam_c / lam_h
    if 0.0 < descent < 2.0 and mu < lam_h:
        return lam_h * _vortex_ring(descent)
    if lam_c >= 0.0:
        lam = math.sqrt((lam_c / 2.0) ** 2 + lam_h**2) - lam_c / 2.0
    else:  # windmill brake state: the root with the smaller induced flow
        lam = -lam_c / 2.0 - math.sqrt(max((lam_c / 2.0) ** 2 - lam_h**2, 0.0))
    for _ in range(60):
        total = lam_c + lam
        root = math.sqrt(mu * mu + total * total)
        f = 2.0 * lam * root - CT
        df = 2.0 * root + (2.0 * lam * total / root if root > 0.0 else 0.0)
        if df == 0.0:
            break
        step = f / df
        lam -= step
        if abs(step) <= 1e-13 * max(1.0, abs(lam)):
            return lam
    return math.nan


@dataclasses.dataclass(frozen=True)
class Performance:
    """Settled loads of a rotor at one operating point, with its coefficients.

    Loads are in the hub frame of the operating point (see
    :class:`~aelith.OperatingPoint`: z along the shaft, thrust along -z; in
    the factories' frames hub x points forward and hub y to the right).

    A model's ``performance(op)`` returns one; :meth:`from_hub_loads` and
    :meth:`from_result` build one from loads. Every parameter is also a
    read-only attribute of the same name.

    Parameters
    ----------
    thrust_N : float
        Thrust T (N), the force along hub -z.
    torque_Nm : float
        Aerodynamic torque Q about the shaft (N·m), positive when it opposes
        the rotation (the torque the motor must supply).
    power_W : float
        Shaft power P = Q Ω (W), positive when the rotor absorbs power.
    H_N, Y_N : float
        In-plane force on the hub along hub x and hub y (N). In the factories'
        forward flight hub x points forward, so the rotor drag gives H < 0
        (textbooks call -H_N the H-force).
    Mx_Nm, My_Nm : float
        Hub moments about hub x and hub y (N·m).
    CT, CQ, CP : float
        Helicopter coefficients with the disc area A = π R² and the tip speed
        Ω R: C_T = T / (ρ A (Ω R)²), C_Q = Q / (ρ A (Ω R)² R),
        C_P = P / (ρ A (Ω R)³) (equal to C_Q).
    CT_prop, CP_prop : float
        Propeller coefficients with n = Ω / 2π (rev/s) and D = 2 R:
        T / (ρ n² D⁴) and P / (ρ n³ D⁵) (= π³/4 C_T and π⁴/4 C_P).
    J : float
        Propeller advance ratio V / (n D) with V the relative wind along the
        shaft (positive when the air passes the disc along the induced flow).
    mu : float
        Advance ratio: in-plane relative wind / (Ω R).
    inflow_ratio : float
        Mean total inflow ratio λ = λ_c + λ_i (free stream along the shaft
        plus the mean induced inflow, over Ω R), positive along the induced
        flow of a thrusting rotor.
    induced_inflow_ratio : float
        The mean induced part λ_i. Where the model carries an inflow state it
        comes from the settled state (Pitt-Peters: the uniform state λ_0;
        Øye: the disc-area-weighted mean of the per-element inflow); otherwise
        (quasi-static, free wake, or a result given to :meth:`from_result`
        without it) from momentum theory with this C_T, μ and λ_c
        (:func:`~aelith.performance.momentum_induced_inflow`). `inflow_source` says which.
    figure_of_merit : float
        Hover figure of merit C_T^{3/2} / (√2 C_P), ideal over actual power;
        meaningful in hover. NaN when T <= 0 or P <= 0.
    propeller_efficiency : float
        T V / P with V as in `J` (= J C_T,prop / C_P,prop); 0 in hover. NaN
        when P <= 0.
    omega_rad_s, rho_kg_m3, radius_m : float
        Rotor speed (rad/s), air density (kg/m³) and tip radius (m) used.
    model : str
        Name of the model that produced the loads.
    inflow_source : str
        ``"state"`` or ``"momentum theory"``, see `induced_inflow_ratio`.
    tip_mach : float
        Mach number of the advancing blade tip (-): (Ω R + in-plane relative
        wind) / a with the speed of sound a of the operating point's air; the
        hover tip Mach number Ω R / a in hover and axial flight.
    """

    thrust_N: float
    torque_Nm: float
    power_W: float
    H_N: float
    Y_N: float
    Mx_Nm: float
    My_Nm: float
    CT: float
    CQ: float
    CP: float
    CT_prop: float
    CP_prop: float
    J: float
    mu: float
    inflow_ratio: float
    induced_inflow_ratio: float
    figure_of_merit: float
    propeller_efficiency: float
    omega_rad_s: float
    rho_kg_m3: float
    radius_m: float
    model: str
    inflow_source: str
    tip_mach: float = math.nan

    @property
    def inplane_force_N(self) -> tuple[float, float]:
        """(H, Y): in-plane hub force along hub x and hub y (N)."""
        return (self.H_N, self.Y_N)

    @property
    def hub_moments_Nm(self) -> tuple[float, float]:
        """(M_x, M_y): hub moments about hub x and hub y (N·m)."""
        return (self.Mx_Nm, self.My_Nm)

    def to_dict(self) -> dict[str, Any]:
        """All fields as a new dict of scalars (a row of a ``pandas.DataFrame``).

        Returns
        -------
        dict
            Field name to value, in the order of the fields.
        """
        return dataclasses.asdict(self)

    @classmethod
    def from_hub_loads(cls, *, thrust_N: float, torque_Nm: float, H_N: float, Y_N: float, Mx_Nm: float,
                       My_Nm: float, op: OperatingPoint, radius_m: float, model: str = "",
                       induced_inflow_ratio: float | None = None) -> Performance:
        """Coefficients of hub-frame loads at an operating point.

        Parameters
        ----------
        thrust_N, torque_Nm, H_N, Y_N, Mx_Nm, My_Nm : float
            Loads as in the attributes (N, N·m).
        op : OperatingPoint
            The point the loads belong to; its tip speed Ω R must be at least
            0.001 m/s (the coefficients divide by its square and cube).
        radius_m : float
            Tip radius R (m), from 0.001 to 1000 (as ``Rotor.radius_m``).
        model : str, optional
            Name of the model, kept in the result.
        induced_inflow_ratio : float, optional
            Mean induced inflow ratio from the model's state; None takes it
            from momentum theory.

        Returns
        -------
        Performance

        Raises
        ------
        ValueError
            If the rotor does not turn (Ω R below 0.001 m/s), the radius is
            out of its range or a load is not finite.
        """
        if not isinstance(op, OperatingPoint):
            raise TypeError(f"op must be an OperatingPoint, got {type(op).__name__}")
        if isinstance(radius_m, bool) or not isinstance(radius_m, (int, float, np.integer, np.floating)):
            raise TypeError(f"radius_m must be a real number, got {type(radius_m).__name__}")
        if not MIN_RADIUS_M <= radius_m <= MAX_RADIUS_M:
            raise ValueError(f"radius_m must be within [{MIN_RADIUS_M:g}, {MAX_RADIUS_M:g}] m, got {radius_m!r}")
        radius_m = float(radius_m)
        check_tip_speed(op.omega_rad_s, radius_m, "OperatingPoint.omega_rad_s", "for rotor coefficients")
        for name, value in (("thrust_N", thrust_N), ("torque_Nm", torque_Nm), ("H_N", H_N), ("Y_N", Y_N),
                            ("Mx_Nm", Mx_Nm), ("My_Nm", My_Nm)):
            if not math.isfinite(value):
                raise ValueError(f"Performance: {name} is not finite ({value!r})")
        omega, rho, R = op.omega_rad_s, op.rho_kg_m3, radius_m
        tip = omega * R
        area = math.pi * R * R
        n = omega / (2.0 * math.pi)
        D = 2.0 * R
        power = torque_Nm * omega
        CT = thrust_N / (rho * area * tip**2)
        CQ = torque_Nm / (rho * area * tip**2 * R)
        CP = power / (rho * area * tip**3)
        wind = op.relative_wind_hub_m_s
        V_axial = float(wind[2])
        mu = math.hypot(float(wind[0]), float(wind[1])) / tip
        lam_c = V_axial / tip
        if induced_inflow_ratio is None:
            lam_i = momentum_induced_inflow(CT, mu, lam_c)
            source = "momentum theory"
        else:
            lam_i = float(induced_inflow_ratio)
            source = "state"
        # CP > 0 rather than power > 0: a power of a few subnormals divides to a CP of 0.
        fm = _figure_of_merit(CT, CP) if thrust_N > 0.0 and CP > 0.0 else math.nan
        eta = thrust_N * V_axial / power if power > 0.0 else math.nan
        return cls(
            thrust_N=float(thrust_N), torque_Nm=float(torque_Nm), power_W=power, H_N=float(H_N), Y_N=float(Y_N),
            Mx_Nm=float(Mx_Nm), My_Nm=float(My_Nm), CT=CT, CQ=CQ, CP=CP,
            CT_prop=thrust_N / (rho * n**2 * D**4), CP_prop=power / (rho * n**3 * D**5), J=V_axial / (n * D),
            mu=mu, inflow_ratio=lam_c + lam_i, induced_inflow_ratio=lam_i, figure_of_merit=fm,
            propeller_efficiency=eta, omega_rad_s=omega, rho_kg_m3=rho, radius_m=R, model=model,
            inflow_source=source, tip_mach=float(_native.tip_mach(op.inputs(), R)))

    @classmethod
    def from_result(cls, result: _aelith.AeroResult, op: OperatingPoint, rotor: Rotor | float, *,
                    model: str = "", induced_inflow_ratio: float | None = None) -> Performance:
        """Performance of a compiled ``AeroResult`` (from ``compute_forces`` or ``step``).

        Parameters
        ----------
        result : aelith.AeroResult
            World-frame loads; they are brought into the hub frame with the
            point's ``R_hub``.
        op : OperatingPoint
            The operating point of the result.
        rotor : Rotor or float
            The rotor, or its tip radius (m).
        model : str, optional
            Name of the model, kept in the result.
        induced_inflow_ratio : float, optional
            Mean induced inflow ratio from the model's state; None takes it
            from momentum theory.

        Returns
        -------
        Performance
        """
        if not isinstance(result, _aelith.AeroResult):
            raise TypeError(f"result must be an AeroResult, got {type(result).__name__}")
        if not isinstance(op, OperatingPoint):
            raise TypeError(f"op must be an OperatingPoint, got {type(op).__name__}")
        radius = float(rotor) if isinstance(rotor, (int, float)) else float(rotor.radius_m)
        to_hub = np.array(op.R_hub).T
        force = to_hub @ result.F_world
        moment = to_hub @ result.m_hub_world
        return cls.from_hub_loads(thrust_N=-float(force[2]), torque_Nm=result.Q_spin, H_N=float(force[0]),
                                  Y_N=float(force[1]), Mx_Nm=float(moment[0]), My_Nm=float(moment[1]), op=op,
                                  radius_m=radius, model=model, induced_inflow_ratio=induced_inflow_ratio)
