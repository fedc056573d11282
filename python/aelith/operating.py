"""Operating points: rotor speed, controls, air density and the motion of the hub.

:class:`OperatingPoint` is the readable, checked form of the compiled
``RotorInputs``: angles in degrees, speeds in m/s, the hub attitude as a
rotation matrix, and factories for the everyday cases (hover, axial flight,
edgewise flight). ``op.inputs()`` gives the ``RotorInputs`` the models take.
"""

from __future__ import annotations

import dataclasses
import math
from typing import Any

import numpy as np
import numpy.typing as npt

from . import _aelith, _native
from ._checks import as_float
from .limits import MAX_OMEGA_RAD_S, MAX_RHO_KG_M3, MAX_RPM, MAX_SPEED_M_S, MIN_RHO_KG_M3, within

__all__ = ["OperatingPoint"]

_DEG = math.pi / 180.0
#: Largest deviation of ``R_hub.T @ R_hub`` from the identity that is accepted.
_ORTHONORMAL_TOLERANCE = 1e-6

Vec3 = tuple[float, float, float]
Mat3 = tuple[Vec3, Vec3, Vec3]
_IDENTITY: Mat3 = ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))
_ZERO: Vec3 = (0.0, 0.0, 0.0)

#: Speed of sound (m/s) and dynamic viscosity (Pa s) of sea-level standard air,
#: those of a compiled ``RotorInputs`` made without them.
SEA_LEVEL_SPEED_OF_SOUND_M_S = 340.294
SEA_LEVEL_DYNAMIC_VISCOSITY_PA_S = 1.7894e-5


def _vec3(field: str, value: Any) -> Vec3:
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{field} must be three numbers, got {type(value).__name__}")
    try:
        a = np.asarray(value)
    except (TypeError, ValueError) as exc:
        raise ValueError(f"{field} must be three numbers ({exc})") from None
    if a.dtype.kind not in "iuf":
        raise TypeError(f"{field} must hold real numbers, got dtype {a.dtype}")
    if a.shape != (3,):
        raise ValueError(f"{field} must hold three numbers (x, y, z), got shape {a.shape}")
    a = a.astype(np.float64)
    if not np.all(np.isfinite(a)):
        raise ValueError(f"{field} must be finite, got {a.tolist()!r}")
    speed = math.hypot(float(a[0]), float(a[1]), float(a[2]))  # no overflow for huge components
    if not speed <= MAX_SPEED_M_S:
        raise ValueError(f"{field} must be a speed of at most {MAX_SPEED_M_S:g} m/s, got {speed:.6g} m/s")
    return (float(a[0]), float(a[1]), float(a[2]))


def _rotation(field: str, value: Any) -> Mat3:
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{field} must be a 3x3 rotation matrix, got {type(value).__name__}")
    try:
        a = np.asarray(value)
    except (TypeError, ValueError) as exc:
        raise ValueError(f"{field} must be a 3x3 rotation matrix ({exc})") from None
    if a.dtype.kind not in "iuf":
        raise TypeError(f"{field} must hold real numbers, got dtype {a.dtype}")
    if a.shape != (3, 3):
        raise ValueError(f"{field} must be a 3x3 rotation matrix, got shape {a.shape}")
    a = a.astype(np.float64)
    if not np.all(np.isfinite(a)):
        raise ValueError(f"{field} must be finite")
    error = float(np.abs(a.T @ a - np.eye(3)).max())
    if error > _ORTHONORMAL_TOLERANCE:
        raise ValueError(f"{field} must be orthonormal (a rotation): |R^T R - I| = {error:.3g} "
                         f"exceeds {_ORTHONORMAL_TOLERANCE:g}")
    if np.linalg.det(a) < 0.0:
        raise ValueError(f"{field} must be a proper rotation (determinant +1), got a reflection")
    return (
        (float(a[0, 0]), float(a[0, 1]), float(a[0, 2])),
        (float(a[1, 0]), float(a[1, 1]), float(a[1, 2])),
        (float(a[2, 0]), float(a[2, 1]), float(a[2, 2])),
    )


def _speed(rpm: float | None, omega_rad_s: float | None, where: str) -> float:
    if (rpm is None) == (omega_rad_s is None):
        raise TypeError(f"OperatingPoint.{where} takes the rotor speed as rpm= or as omega_rad_s= (exactly one)")
    if rpm is not None:
        # The bound in rpm is the rad/s bound's image, so a speed at it converts to one within it.
        return min(as_float("OperatingPoint.rpm", rpm, ge=0.0, le=MAX_RPM) * (2.0 * math.pi / 60.0),
                   MAX_OMEGA_RAD_S)
    return as_float("OperatingPoint.omega_rad_s", omega_rad_s, ge=0.0, le=MAX_OMEGA_RAD_S)


def _pitch_down(angle_deg: float) -> Mat3:
    """Hub-to-world rotation of a shaft tilted forward (towards world +x) by the angle."""
    c, s = math.cos(angle_deg * _DEG), math.sin(angle_deg * _DEG)
    return ((c, 0.0, -s), (0.0, 1.0, 0.0), (s, 0.0, c))


@dataclasses.dataclass(frozen=True, init=False)
class OperatingPoint:
    """One operating point of a rotor: speed, controls, air and the motion of the hub.

    Parameters
    ----------
    omega_rad_s : float
        Rotor speed Ω (rad/s), from 0 to 1e5 (the ranges: :mod:`aelith.limits`).
        The factories also take it as ``rpm`` (0 to 954,930). The other
        parameters are keyword-only.
    collective_deg : float, optional
        Collective pitch θ0 (deg), within [-90, 90]; added to the blade twist. Default 0.
    tilt_lon_deg, tilt_lat_deg : float, optional
        Longitudinal and lateral swashplate tilt (deg), within [-90, 90]. The
        swashplate law (gain g, phase φ of the rotor's swashplate; 1 and 0
        without one) gives the blade pitch
        ``θ(ψ) = θ0 + θ1c cos ψ + θ1s sin ψ`` with
        ``θ1c = -g (tilt_lon cos φ + tilt_lat sin φ)`` and
        ``θ1s = g (tilt_lat cos φ - tilt_lon sin φ)``. Default 0.
    rho_kg_m3 : float, optional
        Air density ρ (kg/m³), from 1e-4 to 1e4 (water and air alike).
        Default 1.225 (sea level, ISA).
    R_hub : array_like, optional
        Hub-to-world rotation (3x3, orthonormal, determinant +1): hub-frame
        vectors v have world components ``R_hub @ v``; its third column is the
        shaft axis. Default the identity. Stored as a tuple of rows.
    v_hub_world_m_s : array_like, optional
        Velocity of the hub in the world frame (m/s), at most 1000 m/s.
        Default zero.
    wind_world_m_s : array_like, optional
        Velocity of the air (the wind) in the world frame (m/s), at most
        1000 m/s. Default zero.
        The models see the relative wind ``wind_world_m_s - v_hub_world_m_s``.
    speed_of_sound_m_s : float, optional
        Speed of sound a of the air (m/s), > 0: each blade element's Mach number
        is ``sqrt(U_T² + U_P²) / a``. Default 340.294 (sea level, ISA).
    dynamic_viscosity_Pa_s : float, optional
        Dynamic viscosity μ of the air (Pa s), > 0: each element's Reynolds
        number is ``ρ sqrt(U_T² + U_P²) c / μ``. Default 1.7894e-5 (sea level, ISA).
        :meth:`isa` sets ρ, a and μ for an altitude.

    Raises
    ------
    ValueError
        If a value breaks its rule (not finite, out of range, a matrix that is
        not a rotation); the message names the field.
    TypeError
        If a value is of the wrong kind.

    Notes
    -----
    Frames. The *hub frame* does not spin with the blades. Its z axis is the
    shaft; the rotor's thrust acts along hub -z, and the air the rotor drives
    (its induced flow) passes the disc along hub +z. The factories use a
    *world frame* with x forward, y to the right and z down (the
    flight-mechanics convention): a level hub (``R_hub`` the identity)
    lifts along world -z, that is upwards, and the thrust is
    ``-F_world[2]`` of the compiled results.

    Azimuth and sense of rotation. Blade azimuth ψ is measured from hub +x;
    the blade at ψ lies along ``(cos ψ, -sin ψ, 0)`` in the hub frame and the
    rotor turns about hub -z, counter-clockwise seen from above (from hub -z)
    for Ω > 0. In the factories' frames ψ = 0 points forward (upstream in
    forward flight), ψ = 90 deg to the left, where the blades retreat, and
    ψ = 270 deg to the right, where they advance. (Helicopter texts put ψ = 0
    downstream; their ψ is this one plus 180 deg.)

    Signs of the tilts. A positive ``tilt_lon_deg`` lowers the pitch at ψ = 0
    and raises it at ψ = 180 deg; a positive ``tilt_lat_deg`` raises it at
    ψ = 90 deg and lowers it at ψ = 270 deg (with gain 1, phase 0). A positive
    ``shaft_tilt_deg`` of :meth:`edgewise` tilts the shaft forward: the thrust
    leans towards the direction of flight and the oncoming air passes the
    disc along the induced flow, raising the inflow.

    Operating points are immutable and hashable; derive a changed one with
    ``dataclasses.replace``, e.g. ``replace(op, collective_deg=8.0)``.
    """

    omega_rad_s: float
    collective_deg: float = 0.0
    tilt_lon_deg: float = 0.0
    tilt_lat_deg: float = 0.0
    rho_kg_m3: float = 1.225
    R_hub: Mat3 = _IDENTITY
    v_hub_world_m_s: Vec3 = _ZERO
    wind_world_m_s: Vec3 = _ZERO
    speed_of_sound_m_s: float = SEA_LEVEL_SPEED_OF_SOUND_M_S
    dynamic_viscosity_Pa_s: float = SEA_LEVEL_DYNAMIC_VISCOSITY_PA_S

    def __init__(self, omega_rad_s: float, *, collective_deg: float = 0.0, tilt_lon_deg: float = 0.0,
                 tilt_lat_deg: float = 0.0, rho_kg_m3: float = 1.225, R_hub: npt.ArrayLike = _IDENTITY,
                 v_hub_world_m_s: npt.ArrayLike = _ZERO, wind_world_m_s: npt.ArrayLike = _ZERO,
                 speed_of_sound_m_s: float = SEA_LEVEL_SPEED_OF_SOUND_M_S,
                 dynamic_viscosity_Pa_s: float = SEA_LEVEL_DYNAMIC_VISCOSITY_PA_S) -> None:
        set_ = object.__setattr__
        set_(self, "omega_rad_s", as_float("OperatingPoint.omega_rad_s", omega_rad_s, ge=0.0, le=MAX_OMEGA_RAD_S))
        for name, value in (("collective_deg", collective_deg), ("tilt_lon_deg", tilt_lon_deg),
                            ("tilt_lat_deg", tilt_lat_deg)):
            set_(self, name, as_float(f"OperatingPoint.{name}", value, ge=-90.0, le=90.0))
        set_(self, "rho_kg_m3", within("OperatingPoint.rho_kg_m3", as_float("OperatingPoint.rho_kg_m3", rho_kg_m3, gt=0.0),
                                       MIN_RHO_KG_M3, MAX_RHO_KG_M3, "kg/m^3"))
        set_(self, "R_hub", _rotation("OperatingPoint.R_hub", R_hub))
        set_(self, "v_hub_world_m_s", _vec3("OperatingPoint.v_hub_world_m_s", v_hub_world_m_s))
        set_(self, "wind_world_m_s", _vec3("OperatingPoint.wind_world_m_s", wind_world_m_s))
        set_(self, "speed_of_sound_m_s",
             as_float("OperatingPoint.speed_of_sound_m_s", speed_of_sound_m_s, gt=0.0))
        set_(self, "dynamic_viscosity_Pa_s",
             as_float("OperatingPoint.dynamic_viscosity_Pa_s", dynamic_viscosity_Pa_s, gt=0.0))

    # -------------------------------------------------------------- factories

    @classmethod
    def hover(cls, *, rpm: float | None = None, omega_rad_s: float | None = None, collective_deg: float = 0.0,
              tilt_lon_deg: float = 0.0, tilt_lat_deg: float = 0.0, rho_kg_m3: float = 1.225) -> OperatingPoint:
        """Hover (or a static propeller test): level hub at rest in still air.

        Parameters
        ----------
        rpm : float, optional
            Rotor speed (rev/min), from 0 to 954,930. Give this or `omega_rad_s`.
        omega_rad_s : float, optional
            Rotor speed (rad/s), from 0 to 1e5.
        collective_deg : float, optional
            Collective pitch (deg). Default 0: the blade pitch is its twist.
        tilt_lon_deg, tilt_lat_deg : float, optional
            Swashplate tilts (deg). Default 0.
        rho_kg_m3 : float, optional
            Air density (kg/m³). Default 1.225.

        Returns
        -------
        OperatingPoint
            Shaft along world z (down), thrust upwards.
        """
        return cls(_speed(rpm, omega_rad_s, "hover"), collective_deg=collective_deg, tilt_lon_deg=tilt_lon_deg,
                   tilt_lat_deg=tilt_lat_deg, rho_kg_m3=rho_kg_m3)

    @classmethod
    def axial(cls, climb_m_s: float, *, rpm: float | None = None, omega_rad_s: float | None = None,
              collective_deg: float = 0.0, tilt_lon_deg: float = 0.0, tilt_lat_deg: float = 0.0,
              rho_kg_m3: float = 1.225) -> OperatingPoint:
        """Axial flight: climb or descent of a helicopter rotor, or a propeller in forward flight.

        Parameters
        ----------
        climb_m_s : float
            Speed of the hub along the thrust (m/s): positive in climb (a
            propeller flying forward), negative in descent (a rotor in the
            windmill or vortex-ring state); at most 1000 m/s either way.
        rpm, omega_rad_s : float, optional
            Rotor speed (rev/min, up to 954,930, or rad/s, up to 1e5), >= 0;
            give exactly one.
        collective_deg, tilt_lon_deg, tilt_lat_deg : float, optional
            Collective pitch and swashplate tilts (deg), as in :meth:`hover`. Default 0.
        rho_kg_m3 : float, optional
            Air density (kg/m³). Default 1.225.

        Returns
        -------
        OperatingPoint
            Level hub moving along world -z at `climb_m_s` in still air; the
            oncoming air passes the disc along the induced flow, so the
            propeller advance ratio J is ``climb_m_s / (n D)``.
        """
        climb = as_float("OperatingPoint.climb_m_s", climb_m_s, ge=-MAX_SPEED_M_S, le=MAX_SPEED_M_S)
        return cls(_speed(rpm, omega_rad_s, "axial"), collective_deg=collective_deg, tilt_lon_deg=tilt_lon_deg,
                   tilt_lat_deg=tilt_lat_deg, rho_kg_m3=rho_kg_m3, v_hub_world_m_s=(0.0, 0.0, -climb))

    @classmethod
    def edgewise(cls, speed_m_s: float, shaft_tilt_deg: float = 0.0, *, rpm: float | None = None,
                 omega_rad_s: float | None = None, collective_deg: float = 0.0, tilt_lon_deg: float = 0.0,
                 tilt_lat_deg: float = 0.0, rho_kg_m3: float = 1.225) -> OperatingPoint:
        """Forward flight along world +x with the shaft tilted forward.

        Parameters
        ----------
        speed_m_s : float
            Flight speed (m/s), from 0 to 1000, in still air.
        shaft_tilt_deg : float, optional
            Forward tilt of the shaft from the vertical (deg), within [-90, 90]:
            positive leans the thrust forward and sends the oncoming air
            through the disc along the induced flow, as in helicopter forward
            flight (the disc angle of attack is ``-shaft_tilt_deg``).
            90 deg is a propeller in axial flight. Default 0 (edgewise disc).
        rpm, omega_rad_s : float, optional
            Rotor speed (rev/min, up to 954,930, or rad/s, up to 1e5), >= 0;
            give exactly one.
        collective_deg, tilt_lon_deg, tilt_lat_deg : float, optional
            Collective pitch and swashplate tilts (deg), as in :meth:`hover`. Default 0.
        rho_kg_m3 : float, optional
            Air density (kg/m³). Default 1.225.

        Returns
        -------
        OperatingPoint
            ``R_hub`` a rotation about world y: hub x points forward and down
            by the tilt, hub y to the right, the shaft (hub z) down and aft.
            Advance ratio μ = speed cos(tilt) / (Ω R), axial inflow
            λ_c = speed sin(tilt) / (Ω R).
        """
        speed = as_float("OperatingPoint.speed_m_s", speed_m_s, ge=0.0, le=MAX_SPEED_M_S)
        tilt = as_float("OperatingPoint.shaft_tilt_deg", shaft_tilt_deg, ge=-90.0, le=90.0)
        return cls(_speed(rpm, omega_rad_s, "edgewise"), collective_deg=collective_deg, tilt_lon_deg=tilt_lon_deg,
                   tilt_lat_deg=tilt_lat_deg, rho_kg_m3=rho_kg_m3, R_hub=_pitch_down(tilt),
                   v_hub_world_m_s=(speed, 0.0, 0.0))

    @classmethod
    def isa(cls, *, altitude_m: float, rpm: float | None = None, omega_rad_s: float | None = None,
            collective_deg: float = 0.0, tilt_lon_deg: float = 0.0, tilt_lat_deg: float = 0.0,
            R_hub: npt.ArrayLike = _IDENTITY, v_hub_world_m_s: npt.ArrayLike = _ZERO,
            wind_world_m_s: npt.ArrayLike = _ZERO) -> OperatingPoint:
        """An operating point in the standard atmosphere (ISA) at an altitude.

        Parameters
        ----------
        altitude_m : float
            Geopotential altitude (m), within [-610, 20000]: the troposphere
            (temperature falling 6.5 K per km from 288.15 K) and the lower
            stratosphere (216.65 K from 11 km).
        rpm, omega_rad_s : float, optional
            Rotor speed (rev/min or rad/s), >= 0; give exactly one.
        collective_deg, tilt_lon_deg, tilt_lat_deg : float, optional
            Collective pitch and swashplate tilts (deg), as in :meth:`hover`. Default 0.
        R_hub, v_hub_world_m_s, wind_world_m_s : array_like, optional
            Hub attitude and motion and the wind, as in the constructor.
            Default a level hub at rest in still air (hover).

        Returns
        -------
        OperatingPoint
            With the ISA density ρ = p/(R T), speed of sound a = sqrt(1.4 R T)
            and Sutherland viscosity μ = 1.458e-6 T^1.5/(T + 110.4) at that
            altitude (R = 287.05287 J/(kg K)); at 0 m 1.225 kg/m³, 340.294 m/s
            and 1.7894e-5 Pa s.

        Raises
        ------
        ValueError
            If the altitude is outside the range.
        """
        h = as_float("OperatingPoint.isa: altitude_m", altitude_m)
        try:
            _, _, rho, a, mu = _native.standard_atmosphere(h)
        except ValueError as exc:
            raise ValueError(f"OperatingPoint.isa: {exc}") from None
        return cls(_speed(rpm, omega_rad_s, "isa"), collective_deg=collective_deg, tilt_lon_deg=tilt_lon_deg,
                   tilt_lat_deg=tilt_lat_deg, rho_kg_m3=rho, R_hub=R_hub, v_hub_world_m_s=v_hub_world_m_s,
                   wind_world_m_s=wind_world_m_s, speed_of_sound_m_s=a, dynamic_viscosity_Pa_s=mu)

    @classmethod
    def from_inputs(cls, inputs: _aelith.RotorInputs) -> OperatingPoint:
        """The operating point of a compiled ``RotorInputs`` (checked like any other).

        Parameters
        ----------
        inputs : aelith.RotorInputs
            Angles in radians, as the compiled layer takes them.

        Returns
        -------
        OperatingPoint
        """
        if not isinstance(inputs, _aelith.RotorInputs):
            raise TypeError(f"OperatingPoint.from_inputs takes a RotorInputs, got {type(inputs).__name__}")
        a, mu = _native.air_of(inputs)
        return cls(inputs.omega_rad_s, collective_deg=inputs.collective_rad / _DEG,
                   tilt_lon_deg=inputs.tilt_lon / _DEG, tilt_lat_deg=inputs.tilt_lat / _DEG,
                   rho_kg_m3=inputs.rho_kg_m3, R_hub=inputs.R_hub, v_hub_world_m_s=inputs.v_hub_world,
                   wind_world_m_s=inputs.wind_world, speed_of_sound_m_s=a, dynamic_viscosity_Pa_s=mu)

    # ---------------------------------------------------------------- derived

    @property
    def rpm(self) -> float:
        """Rotor speed (rev/min)."""
        return self.omega_rad_s * 60.0 / (2.0 * math.pi)

    @property
    def shaft_axis_world(self) -> npt.NDArray[np.float64]:
        """Unit shaft axis n (hub +z) in world components, a new array; thrust acts along -n."""
        return np.array([row[2] for row in self.R_hub])

    @property
    def relative_wind_hub_m_s(self) -> npt.NDArray[np.float64]:
        """Relative wind ``wind - v_hub`` in hub-frame components (m/s), a new array."""
        w = np.subtract(self.wind_world_m_s, self.v_hub_world_m_s)
        out: npt.NDArray[np.float64] = np.array(self.R_hub).T @ w
        return out

    @property
    def axial_speed_m_s(self) -> float:
        """Relative wind along the shaft (m/s).

        Positive when the air passes the disc along the induced flow (climb, a
        propeller flying forward), negative in descent.
        """
        return float(self.relative_wind_hub_m_s[2])

    @property
    def inplane_speed_m_s(self) -> float:
        """Magnitude of the relative wind in the disc plane (m/s)."""
        w = self.relative_wind_hub_m_s
        return math.hypot(float(w[0]), float(w[1]))

    def inputs(self) -> _aelith.RotorInputs:
        """The compiled ``RotorInputs`` of this point (a new object on every call).

        Returns
        -------
        aelith.RotorInputs
            Collective and tilts in radians; it carries the air's speed of
            sound and viscosity as well (read them back with
            :meth:`from_inputs`).
        """
        inputs = _aelith.RotorInputs(self.collective_deg * _DEG, self.tilt_lon_deg * _DEG, self.tilt_lat_deg * _DEG,
                                     np.array(self.R_hub), np.array(self.v_hub_world_m_s),
                                     np.array(self.wind_world_m_s), self.omega_rad_s, self.rho_kg_m3)
        if (self.speed_of_sound_m_s != SEA_LEVEL_SPEED_OF_SOUND_M_S
                or self.dynamic_viscosity_Pa_s != SEA_LEVEL_DYNAMIC_VISCOSITY_PA_S):
            inputs = _native.with_air(inputs, self.speed_of_sound_m_s, self.dynamic_viscosity_Pa_s)
        return inputs


# The operating-point readers of the models and of what evaluates them.
def _as_inputs(op_or_inputs: object, where: str) -> tuple[_aelith.RotorInputs, OperatingPoint | None]:
    if isinstance(op_or_inputs, OperatingPoint):
        return op_or_inputs.inputs(), op_or_inputs
    if isinstance(op_or_inputs, _aelith.RotorInputs):
        return op_or_inputs, None
    raise TypeError(f"{where}: op_or_inputs must be an OperatingPoint or a RotorInputs, "
                    f"got {type(op_or_inputs).__name__}")


def _check_op(op: object, where: str) -> OperatingPoint:
    if not isinstance(op, OperatingPoint):
        raise TypeError(f"{where}: op must be an OperatingPoint, got {type(op).__name__}")
    return op
