"""The ranges of the physical quantities aelith takes, and why each holds.

Every description and operating point is checked against these ranges when it
is made; a value outside raises :class:`ValueError` naming the field and the
range. They are wide enough for any rotor the models describe, from a
centimetre propeller to the largest wind turbine, in air or in water, and
narrow enough that no product the models form (loads, coefficients, the free
wake's single-precision particles) overflows or underflows:

================================  ===================  ==========================================
quantity                          range                where it is checked
================================  ===================  ==========================================
blade count                       1 to 100             ``Rotor.n_blades``
tip radius                        1 mm to 1 km         ``Rotor.radius_m``, ``Performance``
chord                             1e-4 R to R          ``Rotor.chord_m``
rotor speed                       0 to 1e5 rad/s       ``OperatingPoint.omega_rad_s`` (``rpm``
                                  (954,930 rpm)        up to 954,930 rev/min)
tip speed Ω R, for coefficients,  at least 1 mm/s      ``performance``, ``settle`` of the free
a settled or marched point                             wake, ``FreeWake.run``,
                                                       ``Performance.from_hub_loads``
air (fluid) density               1e-4 to 1e4 kg/m³    ``OperatingPoint.rho_kg_m3``
hub and wind speeds               up to 1,000 m/s      ``OperatingPoint.v_hub_world_m_s``,
                                  each                 ``wind_world_m_s``, ``speed_m_s``,
                                                       ``climb_m_s``
free-wake core size               1e-3 R to 10 R       ``FreeWake.core_over_R``, ``core_size_m``
================================  ===================  ==========================================

The compiled kernels add their own: at most 255 blade elements
(``Rotor.n_elements``), 3600 azimuth stations (``n_psi``) and 2**31 - 1 wake
particles (``FreeWake.max_particles``); the free wake keeps its particles in
single precision (about 1e-38 to 3e38), which the ranges above respect.
"""

from __future__ import annotations

import math

__all__ = [
    "MAX_BLADES",
    "MIN_RADIUS_M",
    "MAX_RADIUS_M",
    "MIN_CHORD_OVER_R",
    "MAX_OMEGA_RAD_S",
    "MAX_RPM",
    "MIN_TIP_SPEED_M_S",
    "MIN_RHO_KG_M3",
    "MAX_RHO_KG_M3",
    "MAX_SPEED_M_S",
    "MIN_CORE_OVER_R",
    "MAX_CORE_OVER_R",
]

#: Most blades of a rotor (-).
MAX_BLADES = 100
#: Smallest tip radius (m).
MIN_RADIUS_M = 1e-3
#: Largest tip radius (m).
MAX_RADIUS_M = 1e3
#: Smallest chord, over the tip radius (-); the largest is the tip radius itself.
MIN_CHORD_OVER_R = 1e-4
#: Largest rotor speed (rad/s).
MAX_OMEGA_RAD_S = 1e5
#: Largest rotor speed (rev/min), the same as :data:`MAX_OMEGA_RAD_S`.
MAX_RPM = MAX_OMEGA_RAD_S * 60.0 / (2.0 * math.pi)
#: Smallest tip speed Ω R (m/s) of a point whose coefficients are formed or whose wake is marched.
MIN_TIP_SPEED_M_S = 1e-3
#: Smallest fluid density (kg/m³).
MIN_RHO_KG_M3 = 1e-4
#: Largest fluid density (kg/m³).
MAX_RHO_KG_M3 = 1e4
#: Largest hub or wind speed (m/s), each.
MAX_SPEED_M_S = 1e3
#: Smallest free-wake core size, over the tip radius (-).
MIN_CORE_OVER_R = 1e-3
#: Largest free-wake core size, over the tip radius (-).
MAX_CORE_OVER_R = 10.0


def within(field: str, value: float, low: float, high: float, unit: str) -> float:
    """Return `value` if it lies within [low, high], or raise ValueError naming the field and the range.

    Parameters
    ----------
    field : str
        Name of the field, in the message.
    value : float
        The (finite, already converted) value.
    low, high : float
        The range, inclusive.
    unit : str
        Unit of the range in the message (``"m"``; empty for none).

    Returns
    -------
    float
        `value`.
    """
    if not low <= value <= high:
        unit = f" {unit}" if unit else ""
        raise ValueError(f"{field} must be within [{low:g}, {high:g}]{unit} (see aelith.limits), got {value!r}")
    return value


def check_tip_speed(omega_rad_s: float, radius_m: float, field: str, purpose: str) -> None:
    """Refuse a rotor speed whose tip speed is below :data:`MIN_TIP_SPEED_M_S`.

    Parameters
    ----------
    omega_rad_s : float
        Rotor speed (rad/s).
    radius_m : float
        Tip radius (m).
    field : str
        The field as the caller names it (``"OperatingPoint.omega_rad_s"``).
    purpose : str
        What needs the speed (``"for performance"``), in the message.

    Raises
    ------
    ValueError
        If ``omega_rad_s * radius_m`` is below the floor; the message keeps
        the rule "must be > 0" and gives the smallest speed for this radius.
    """
    if not omega_rad_s * radius_m >= MIN_TIP_SPEED_M_S:
        raise ValueError(f"{field} must be > 0 {purpose}, with a tip speed omega_rad_s x radius of at least "
                         f"{MIN_TIP_SPEED_M_S:g} m/s (omega_rad_s >= {MIN_TIP_SPEED_M_S / radius_m:.3g} rad/s "
                         f"for a radius of {radius_m:g} m), got {omega_rad_s!r}")
