"""Rotor description: blades, section polars and optional blade dynamics and swashplate.

:class:`Rotor` is a plain, immutable, picklable record of everything that
describes a rotor independently of its operating point. The blade has one
section polar, or one polar per radial section (interpolated in r between
sections, see :meth:`Rotor.element_polars`). Every field is checked when the
rotor is made; the model classes take the compiled definition that
:meth:`Rotor.definition` builds from it. The optional records
:class:`Swashplate`, :class:`BladeFlap` and :class:`ServoFlap` describe the
swashplate control law, quasi-static blade flapping and trailing-edge servo
flaps.

Rotors are read from and written to YAML files (:meth:`Rotor.from_yaml`,
:meth:`Rotor.to_yaml`); see :meth:`Rotor.to_yaml` for the layout.
"""

from __future__ import annotations

import math
import os
from dataclasses import dataclass, fields
from typing import Any

import numpy as np
import numpy.typing as npt

from . import _aelith, _native
from ._checks import FloatArray, as_bool, as_float, as_float_array, as_int, readonly
from ._files import read_regular_file
from .limits import MAX_BLADES, MAX_RADIUS_M, MIN_CHORD_OVER_R, MIN_RADIUS_M, within
from .polar import Polar

__all__ = ["Rotor", "Swashplate", "BladeFlap", "ServoFlap"]

#: Most blade elements a model evaluates over azimuth.
MAX_ELEMENTS = 255

#: Slack (relative to the tip radius) with which stations may touch the hub and the tip.
_EDGE_TOLERANCE = 1e-9

#: Version of the YAML layout written by :meth:`Rotor.to_yaml`.
YAML_VERSION = 1

#: Radius (fraction of the tip radius) of the reference section of a blade with several polars.
REFERENCE_SECTION_R_OVER_R = 0.75

#: Half-width (deg) of the steps that stand for the stall jumps of a linear polar sampled as a table.
_STALL_STEP_DEG = 1e-9

#: Largest rotor file :meth:`Rotor.from_yaml` reads (bytes).
MAX_YAML_BYTES = 8 * 2**20

#: Deepest nesting of lists and mappings in a rotor file (a rotor file needs four levels).
MAX_YAML_DEPTH = 32

#: Most values (numbers, texts, lists, mappings) a rotor file may hold once its aliases are expanded.
MAX_YAML_VALUES = 500_000


@dataclass(frozen=True, kw_only=True)
class Swashplate:
    """Swashplate control law: how swashplate tilts become cyclic blade pitch.

    The cyclic pitch coefficients are the vector (-tilt_lon, tilt_lat) turned
    by `phase_deg` and scaled by `pitch_gain`:
    ``θ1c = g (-tilt_lon cos φ - tilt_lat sin φ)``,
    ``θ1s = g (tilt_lat cos φ - tilt_lon sin φ)``. The parameters are
    keyword-only and are also read-only attributes.

    Parameters
    ----------
    pitch_gain : float, optional
        Blade pitch per swashplate tilt g (rad/rad, or deg/deg), finite and not zero. Default 1.
    phase_deg : float, optional
        Phase angle φ between the swashplate tilt axes and blade azimuth
        (deg), within [-360, 360]. Default 0.

    Raises
    ------
    ValueError
        If `pitch_gain` is 0 or not finite, or `phase_deg` is out of range.
    """

    pitch_gain: float = 1.0
    phase_deg: float = 0.0

    def __post_init__(self) -> None:
        gain = as_float("Swashplate.pitch_gain", self.pitch_gain)
        if gain == 0.0:
            raise ValueError("Swashplate.pitch_gain must not be 0 (the cyclic would do nothing)")
        object.__setattr__(self, "pitch_gain", gain)
        object.__setattr__(self, "phase_deg", as_float("Swashplate.phase_deg", self.phase_deg,
                                                        ge=-360.0, le=360.0))

    def compiled(self) -> _aelith.ControlProperties:
        """The compiled control record.

        Returns
        -------
        aelith._aelith.ControlProperties
            A new record with the gain and the phase (deg).
        """
        return _aelith.ControlProperties(self.pitch_gain, self.phase_deg)


@dataclass(frozen=True, kw_only=True)
class BladeFlap:
    """Quasi-static flapping of each blade about its flap hinge.

    The parameters are keyword-only and are also read-only attributes.

    Parameters
    ----------
    inertia_kgm2 : float
        Blade moment of inertia about the flap hinge (kg m²), > 0.
    nonrotating_frequency_rad_s : float, optional
        Non-rotating natural flap frequency (rad/s), >= 0; 0 (default) for a
        hinge without spring. At spin rate Ω the flap frequency ratio squared
        is 1 + (nonrotating_frequency_rad_s / Ω)².

    Raises
    ------
    ValueError
        If a value breaks its rule (the message names it).
    """

    inertia_kgm2: float
    nonrotating_frequency_rad_s: float = 0.0

    def __post_init__(self) -> None:
        object.__setattr__(self, "inertia_kgm2", as_float("BladeFlap.inertia_kgm2", self.inertia_kgm2, gt=0.0))
        object.__setattr__(self, "nonrotating_frequency_rad_s",
                           as_float("BladeFlap.nonrotating_frequency_rad_s",
                                    self.nonrotating_frequency_rad_s, ge=0.0))

    def compiled(self) -> _aelith.FlapProperties:
        """The compiled flap record.

        Returns
        -------
        aelith._aelith.FlapProperties
            A new record with the inertia and the non-rotating frequency.
        """
        return _aelith.FlapProperties(self.inertia_kgm2, self.nonrotating_frequency_rad_s)


@dataclass(frozen=True, kw_only=True)
class ServoFlap:
    """Trailing-edge servo flap on each blade, and the blade's torsional dynamics.

    With a servo flap the swashplate commands drive the flaps and the blade
    pitch follows from the torsion of the blade (steady once-per-revolution
    response). The parameters are keyword-only and are also read-only
    attributes.

    Parameters
    ----------
    pitch_inertia_kgm2 : float
        Blade pitch (torsion) inertia (kg m²), > 0.
    damper_nms_per_rad : float
        Pitch damper (N m s/rad), >= 0.
    cm_delta_per_rad : float
        Section pitching-moment coefficient per radian of flap deflection
        (1/rad), finite and not zero (negative for a usual trailing-edge flap).
    r_inner_m : float
        Inner radius of the flap (m), >= 0.
    r_outer_m : float
        Outer radius of the flap (m), > `r_inner_m` and not beyond the tip radius.
    ac_offset_m : float, optional
        Offset of the aerodynamic centre from the pitch axis (m); the source of
        an aerodynamic pitch stiffness. Default 0.
    blade_cm_ac : float, optional
        Blade section pitching-moment coefficient about the aerodynamic centre (-). Default 0.

    Raises
    ------
    ValueError
        If a value breaks its rule, or the blade has neither damping nor
        aerodynamic stiffness (see Notes).

    Notes
    -----
    The blade needs damping or stiffness: with ``damper_nms_per_rad == 0`` and
    ``ac_offset_m == 0`` its once-per-revolution response is undefined, which
    is refused.
    """

    pitch_inertia_kgm2: float
    damper_nms_per_rad: float
    cm_delta_per_rad: float
    r_inner_m: float
    r_outer_m: float
    ac_offset_m: float = 0.0
    blade_cm_ac: float = 0.0

    def __post_init__(self) -> None:
        set_ = object.__setattr__
        set_(self, "pitch_inertia_kgm2", as_float("ServoFlap.pitch_inertia_kgm2", self.pitch_inertia_kgm2, gt=0.0))
        set_(self, "damper_nms_per_rad", as_float("ServoFlap.damper_nms_per_rad", self.damper_nms_per_rad, ge=0.0))
        cm = as_float("ServoFlap.cm_delta_per_rad", self.cm_delta_per_rad)
        if cm == 0.0:
            raise ValueError("ServoFlap.cm_delta_per_rad must not be 0 (the flap would not move the blade)")
        set_(self, "cm_delta_per_rad", cm)
        inner = as_float("ServoFlap.r_inner_m", self.r_inner_m, ge=0.0)
        set_(self, "r_inner_m", inner)
        set_(self, "r_outer_m", as_float("ServoFlap.r_outer_m", self.r_outer_m, gt=inner))
        set_(self, "ac_offset_m", as_float("ServoFlap.ac_offset_m", self.ac_offset_m))
        set_(self, "blade_cm_ac", as_float("ServoFlap.blade_cm_ac", self.blade_cm_ac))
        if self.damper_nms_per_rad == 0.0 and self.ac_offset_m == 0.0:
            raise ValueError("ServoFlap needs damper_nms_per_rad > 0 or ac_offset_m != 0: without damping "
                             "or aerodynamic stiffness the blade pitch response is undefined")

    def compiled(self) -> _aelith.ServoFlapActuation:
        """The compiled servo-flap record.

        Returns
        -------
        aelith._aelith.ServoFlapActuation
            A new record holding the flap geometry and the torsion properties.
        """
        geometry = _aelith.ServoFlapGeometry(self.cm_delta_per_rad, self.r_inner_m, self.r_outer_m)
        return _aelith.ServoFlapActuation(self.pitch_inertia_kgm2, self.damper_nms_per_rad, geometry,
                                          self.ac_offset_m, self.blade_cm_ac)


def _interp_stations(r: FloatArray, r_stations: FloatArray, values: FloatArray) -> FloatArray:
    # The models' rule: linear between stations, end values held outside them.
    out: FloatArray = np.interp(r, r_stations, values)
    return out


@dataclass(frozen=True, eq=False, repr=False, init=False)
class Rotor:
    """A rotor: blades, section polar, optional blade dynamics and swashplate.

    Parameters
    ----------
    n_blades : int
        Number of blades, 1 to 100.
    radius_m : float
        Tip radius R (m), from 0.001 to 1000 (the ranges: :mod:`aelith.limits`).
    hub_radius_m : float
        Radius where the aerodynamic span of the blade begins (m), >= 0 and < `radius_m`.
    r_m : array_like, optional
        Radii of the chord/twist stations (m): at least two, strictly
        increasing, within [`hub_radius_m`, `radius_m`]. Give this or `r_over_R`.
    r_over_R : array_like, optional
        The station radii as fractions of the tip radius (-).
    chord_m : float or array_like
        Chord at each station (m), from 1e-4 × `radius_m` to `radius_m`; a
        single number for a constant chord.
    twist_deg : float or array_like
        Blade twist at each station (deg), within [-90, 90]; a single number
        for a constant twist. The blade pitch is collective + cyclic + twist.
    polar : Polar, optional
        Section polar used along the whole span. Give this or `polars`.
    polars : sequence of Polar, optional
        Section polars from root to tip, one per radial section (at least
        two); each element of the models takes the polar interpolated
        linearly in r between its two neighbouring sections, at its midpoint
        (:meth:`Rotor.element_polars`).
    polar_r_over_R : array_like, optional
        Radii of the sections of `polars` as fractions of the tip radius (-):
        one per polar, strictly increasing, within [0, 1], the first at or
        inside the hub (<= `hub_radius_m` / `radius_m`) and the last at the
        tip (1), so that they cover the blade.
    tip_loss : bool, optional
        Apply the Prandtl tip- and root-loss factors. Default True.
    n_elements : int, optional
        Number of radial blade elements the models use, from 1 to 255. Default 20.
    flap : BladeFlap, optional
        Quasi-static blade flapping; None (default) for rigid blades.
    servo_flap : ServoFlap, optional
        Trailing-edge servo flaps; None (default) for direct pitch control.
    swashplate : Swashplate, optional
        Swashplate control law; None (default) means gain 1 and phase 0.
    name : str, optional
        Free name.
    description : str, optional
        Free description.

    Attributes
    ----------
    r_m, chord_m, twist_deg : numpy.ndarray
        The stations (m, m, deg), read-only. Without `r_m`/`r_over_R` the
        stations are the hub and the tip radius.
    polar : Polar
        The section polar; with `polars`, the reference section: the polar
        interpolated at r/R = 0.75. The blade flapping and servo-flap dynamics
        take their lift-curve slope from it.
    polars : tuple of Polar or None
        The section polars, None for a blade of one polar.
    polar_r_over_R : numpy.ndarray or None
        Their radii (-), read-only; None for a blade of one polar.

    Raises
    ------
    ValueError
        If a value breaks its rule; the message names the field and the rule.
    TypeError
        If a value is of the wrong kind (for example `polar` not a :class:`Polar`).

    Notes
    -----
    Between stations chord and twist vary linearly; beyond the first and the
    last station, the end values hold. The models cut the span from
    `hub_radius_m` to `radius_m` into `n_elements` equal elements.

    A rotor is immutable, compares and hashes by value, and pickles by its
    fields.
    """

    n_blades: int
    radius_m: float
    hub_radius_m: float
    r_m: FloatArray
    chord_m: FloatArray
    twist_deg: FloatArray
    polar: Polar
    polars: tuple[Polar, ...] | None
    polar_r_over_R: FloatArray | None
    tip_loss: bool
    n_elements: int
    flap: BladeFlap | None
    servo_flap: ServoFlap | None
    swashplate: Swashplate | None
    name: str
    description: str

    def __init__(
        self,
        *,
        n_blades: int,
        radius_m: float,
        hub_radius_m: float,
        chord_m: float | npt.ArrayLike,
        twist_deg: float | npt.ArrayLike,
        polar: Polar | None = None,
        polars: Any = None,
        polar_r_over_R: npt.ArrayLike | None = None,
        r_m: npt.ArrayLike | None = None,
        r_over_R: npt.ArrayLike | None = None,
        tip_loss: bool = True,
        n_elements: int = 20,
        flap: BladeFlap | None = None,
        servo_flap: ServoFlap | None = None,
        swashplate: Swashplate | None = None,
        name: str = "",
        description: str = "",
    ) -> None:
        set_ = object.__setattr__
        n_blades = as_int("Rotor.n_blades", n_blades, ge=1, le=MAX_BLADES)
        radius = within("Rotor.radius_m", as_float("Rotor.radius_m", radius_m, gt=0.0), MIN_RADIUS_M, MAX_RADIUS_M,
                        "m")
        hub = as_float("Rotor.hub_radius_m", hub_radius_m, ge=0.0)
        if not hub < radius:
            raise ValueError(f"Rotor.hub_radius_m must be < radius_m ({radius!r}), got {hub!r}")

        if r_m is not None and r_over_R is not None:
            raise ValueError("Rotor takes the stations as r_m or as r_over_R, not both")
        if r_m is not None:
            r = np.array(as_float_array("Rotor.r_m", r_m, min_length=2))
            r_field = "Rotor.r_m"
        elif r_over_R is not None:
            r = as_float_array("Rotor.r_over_R", r_over_R, min_length=2) * radius
            r_field = "Rotor.r_over_R"
        else:
            if np.ndim(chord_m) != 0 or np.ndim(twist_deg) != 0:
                raise ValueError("Rotor: chord_m or twist_deg is given at stations, so give their radii "
                                 "as r_m or r_over_R")
            r = np.array([hub, radius])
            r_field = "Rotor.r_m"
        slack = _EDGE_TOLERANCE * radius
        if r.min() < hub - slack or r.max() > radius + slack:
            unit = "m" if r_field == "Rotor.r_m" else "R"
            scale = 1.0 if unit == "m" else 1.0 / radius
            raise ValueError(
                f"{r_field} must lie within [hub_radius_m, radius_m] = [{hub * scale:.6g}, {radius * scale:.6g}] "
                f"{unit}, got {r.min() * scale:.6g} to {r.max() * scale:.6g} {unit} (resample the blade tables onto "
                "stations within the blade, e.g. with numpy.interp)")
        r = np.clip(r, hub, radius)
        steps = np.diff(r)
        bad = np.flatnonzero(~(steps > 0.0))
        if bad.size:
            k = int(bad[0])
            raise ValueError(f"{r_field} must be strictly increasing; station {k + 1} does not exceed station {k}")
        n = r.shape[0]
        chord = self._station_values("Rotor.chord_m", chord_m, n)
        low = np.flatnonzero(~(chord > 0.0))
        if low.size:
            k = int(low[0])
            raise ValueError(f"Rotor.chord_m must be > 0 at every station; station {k} has {float(chord[k])!r}")
        wide = np.flatnonzero(chord > radius)
        if wide.size:
            k = int(wide[0])
            raise ValueError(f"Rotor.chord_m must not exceed the tip radius radius_m ({radius!r} m) at any station; "
                             f"station {k} has {float(chord[k])!r}")
        thin = np.flatnonzero(chord < MIN_CHORD_OVER_R * radius)
        if thin.size:
            k = int(thin[0])
            raise ValueError(f"Rotor.chord_m must be at least {MIN_CHORD_OVER_R:g} x radius_m "
                             f"({MIN_CHORD_OVER_R * radius:g} m) at every station; station {k} has "
                             f"{float(chord[k])!r}")
        twist = self._station_values("Rotor.twist_deg", twist_deg, n)
        wild = np.flatnonzero(np.abs(twist) > 90.0)
        if wild.size:
            k = int(wild[0])
            raise ValueError(f"Rotor.twist_deg must lie within [-90, 90] deg; station {k} has {float(twist[k])!r}")

        sections, section_r = self._sections(polar, polars, polar_r_over_R, hub / radius)
        if sections is not None:
            assert section_r is not None
            polar = _blend_sections(sections, section_r, REFERENCE_SECTION_R_OVER_R,
                                    name=f"sections at r/R = {REFERENCE_SECTION_R_OVER_R}")
        elif not isinstance(polar, Polar):
            raise TypeError("Rotor.polar must be an aelith Polar (Polar.linear, Polar.from_table, "
                            f"Polar.from_file), got {type(polar).__name__}")
        tip = as_bool("Rotor.tip_loss", tip_loss)
        n_el = as_int("Rotor.n_elements", n_elements, ge=1, le=MAX_ELEMENTS)
        for field, value, kind in (("flap", flap, BladeFlap), ("servo_flap", servo_flap, ServoFlap),
                                   ("swashplate", swashplate, Swashplate)):
            if value is not None and not isinstance(value, kind):
                raise TypeError(f"Rotor.{field} must be a {kind.__name__} or None, got {type(value).__name__}")
        if servo_flap is not None:
            if servo_flap.r_outer_m > radius + slack:
                raise ValueError(f"Rotor.servo_flap.r_outer_m must be <= radius_m ({radius!r}), "
                                 f"got {servo_flap.r_outer_m!r}")
            if servo_flap.r_inner_m < hub - slack:
                raise ValueError(f"Rotor.servo_flap.r_inner_m must be >= hub_radius_m ({hub!r}), "
                                 f"got {servo_flap.r_inner_m!r}")
        for field, text in (("name", name), ("description", description)):
            if not isinstance(text, str):
                raise TypeError(f"Rotor.{field} must be a str, got {type(text).__name__}")

        set_(self, "n_blades", n_blades)
        set_(self, "radius_m", radius)
        set_(self, "hub_radius_m", hub)
        set_(self, "r_m", readonly(r))
        set_(self, "chord_m", chord)
        set_(self, "twist_deg", twist)
        set_(self, "polar", polar)
        set_(self, "polars", sections)
        set_(self, "polar_r_over_R", section_r)
        set_(self, "tip_loss", tip)
        set_(self, "n_elements", n_el)
        set_(self, "flap", flap)
        set_(self, "servo_flap", servo_flap)
        set_(self, "swashplate", swashplate)
        set_(self, "name", name)
        set_(self, "description", description)
        set_(self, "_definition", None)

    @staticmethod
    def _sections(polar: object, polars: Any, polar_r_over_R: Any,
                  hub_over_R: float) -> tuple[tuple[Polar, ...] | None, FloatArray | None]:
        """Checked section polars and radii, or (None, None) for a blade of one polar."""
        if polars is None:
            if polar_r_over_R is not None:
                raise ValueError("Rotor.polar_r_over_R is given without polars (the section polars)")
            return None, None
        if polar is not None:
            raise ValueError("Rotor takes one polar (polar) or section polars (polars with polar_r_over_R), "
                             "not both")
        if isinstance(polars, (str, bytes, Polar)) or not hasattr(polars, "__iter__") or np.ndim(polars) == 0:
            raise TypeError(f"Rotor.polars must be a sequence of Polar, got {type(polars).__name__}")
        sections = tuple(polars)
        for k, p in enumerate(sections):
            if not isinstance(p, Polar):
                raise TypeError(f"Rotor.polars[{k}] must be an aelith Polar, got {type(p).__name__}")
        if len(sections) < 2:
            raise ValueError(f"Rotor.polars needs at least two sections (give one polar as polar), "
                             f"got {len(sections)}")
        if polar_r_over_R is None:
            raise ValueError("Rotor.polars needs polar_r_over_R, the radius of each section as a fraction of R")
        x = as_float_array("Rotor.polar_r_over_R", polar_r_over_R)
        if x.shape[0] != len(sections):
            raise ValueError(f"Rotor.polar_r_over_R must have one radius per polar ({len(sections)}), "
                             f"got {x.shape[0]}")
        bad = np.flatnonzero(~(np.diff(x) > 0.0))
        if bad.size:
            k = int(bad[0])
            raise ValueError(f"Rotor.polar_r_over_R must be strictly increasing; section {k + 1} "
                             f"({float(x[k + 1])!r}) does not exceed section {k} ({float(x[k])!r})")
        if x[0] < 0.0 or x[-1] > 1.0:
            raise ValueError(f"Rotor.polar_r_over_R must lie within [0, 1], got {float(x[0])!r} to {float(x[-1])!r}")
        if x[0] > hub_over_R + _EDGE_TOLERANCE or x[-1] < 1.0 - _EDGE_TOLERANCE:
            raise ValueError(
                f"Rotor.polars must cover the blade: polar_r_over_R runs from {float(x[0])!r} to {float(x[-1])!r}, "
                f"the blade from the hub at {hub_over_R:.6g} to the tip at 1 (add a section at or inside the hub "
                "and one at the tip, e.g. copies of the end polars)")
        return sections, x

    @property
    def flow_dependent(self) -> bool:
        """True when a section polar depends on the elements' Mach or Reynolds number
        (tables over the flow, a compressible linear polar): the models then use one
        compiled polar per element, as for section polars."""
        return any(p.flow_dependent for p in (self.polars or (self.polar,)))

    @property
    def uses_element_polars(self) -> bool:
        """True when the models take one compiled polar per element: section polars, or a
        polar over the flow."""
        return self.has_sections or self.flow_dependent

    @property
    def has_sections(self) -> bool:
        """True when the blade has several distinct section polars (the models then use one per element)."""
        if self.polars is None:
            return False
        first = self.polars[0]
        return any(p != first for p in self.polars[1:])

    def element_radii_m(self) -> FloatArray:
        """Midpoint radii (m) of the blade elements of the blade-element models.

        Returns
        -------
        numpy.ndarray
            ``n_elements`` equal elements between the hub and the tip:
            ``hub_radius_m + dr (j + 1/2)``, ``dr = (radius_m - hub_radius_m) / n_elements``.
        """
        dr = (self.radius_m - self.hub_radius_m) / self.n_elements
        out: FloatArray = np.asarray(self.hub_radius_m + dr * (np.arange(self.n_elements) + 0.5), dtype=np.float64)
        return out

    def element_polars(self, r_m: npt.ArrayLike | None = None) -> list[Polar]:
        """The section polar of each blade element, as the models use it.

        Parameters
        ----------
        r_m : array_like, optional
            Element midpoint radii (m), within the blade. Default: those of
            the blade-element models (:meth:`element_radii_m`).

        Returns
        -------
        list of Polar
            One polar per radius. For a blade of one polar, that polar each
            time. With section polars, the polar at radius r is interpolated
            linearly in r between its two neighbouring sections k and k + 1
            (weight w = (r/R - x_k) / (x_{k+1} - x_k)): a table on the union
            of both sections' angle grids (a linear polar counts as a table
            with rows at ±180 deg and at its stall angles) holding
            (1 - w) c(x_k) + w c(x_{k+1}) for c_l and c_d. Where w is 0 or 1,
            or both neighbours are the same polar, the element takes that
            section's polar itself.
        """
        r = self.element_radii_m() if r_m is None else as_float_array("Rotor.element_polars: r_m", r_m)
        if self.polars is None:
            return [self.polar] * r.shape[0]
        assert self.polar_r_over_R is not None
        return [_blend_sections(self.polars, self.polar_r_over_R, float(x)) for x in r / self.radius_m]

    def compiled_element_polars(self, r_m: npt.ArrayLike | None = None) -> _native._ElementPolars:
        """The compiled element polars the section-polar model classes take.

        Parameters
        ----------
        r_m : array_like, optional
            Element midpoint radii (m); default those of :meth:`element_radii_m`.

        Returns
        -------
        aelith._native._ElementPolars
            One compiled table per element (:meth:`Rotor.element_polars`); a linear
            polar is sampled as a table (see :meth:`element_polars`); a polar over
            the flow is compiled as it is (shared between the elements that use it).
        """
        tables: list[Any] = []
        for p in self.element_polars(r_m):
            table = p.compiled() if p.flow_dependent else _as_table(p).compiled()
            tables.append(table)
        return _native._ElementPolars(tables)

    @staticmethod
    def _station_values(field: str, value: Any, n: int) -> FloatArray:
        if np.ndim(value) == 0:
            return readonly(np.full(n, as_float(field, value)))
        values = as_float_array(field, value)
        if values.shape[0] != n:
            raise ValueError(f"{field} must have one value per station ({n}), got {values.shape[0]}")
        return values

    # ---------------------------------------------------------------- derived

    @property
    def r_over_R(self) -> FloatArray:
        """Station radii as fractions of the tip radius (-), a new array."""
        out: FloatArray = self.r_m / self.radius_m
        return out

    @property
    def disc_area_m2(self) -> float:
        """Disc area πR² (m²), the reference area of the thrust and power coefficients."""
        return math.pi * self.radius_m**2

    @property
    def solidity(self) -> float:
        """Thrust-weighted solidity σ_e = 3 ∫ σ(x) x² dx (-).

        σ(x) = B c(x) / (π R) is the local solidity at x = r/R; the integral
        runs over the blade from the hub to the tip with the chord the models
        use (linear between stations, end values held beyond them). For a
        rectangular blade without hub it is B c / (π R).
        """
        r = np.concatenate(([self.hub_radius_m], self.r_m, [self.radius_m]))
        c = _interp_stations(r, self.r_m, self.chord_m)
        x = r / self.radius_m
        # Chord is linear in x on each interval, so c x² is cubic and Simpson's rule is exact.
        xm = 0.5 * (x[1:] + x[:-1])
        cm = 0.5 * (c[1:] + c[:-1])
        f0, f1, fm = c[:-1] * x[:-1] ** 2, c[1:] * x[1:] ** 2, cm * xm**2
        integral = float(np.sum((x[1:] - x[:-1]) / 6.0 * (f0 + 4.0 * fm + f1)))
        return 3.0 * self.n_blades * integral / (math.pi * self.radius_m)

    @property
    def equivalent_chord_m(self) -> float:
        """Thrust-weighted equivalent chord σ_e π R / B (m)."""
        return self.solidity * math.pi * self.radius_m / self.n_blades

    def definition(self) -> _aelith.RotorDefinition:
        """The compiled rotor definition the models are built from (built once, then cached).

        Returns
        -------
        aelith._aelith.RotorDefinition
            Blade with these stations and `n_elements` elements; its constant
            chord is the thrust-weighted equivalent chord (the servo-flap
            dynamics use it) and its constant twist that at 0.75 R. The
            airfoil record holds :meth:`Polar.linear_parameters`.
        """
        cached: _aelith.RotorDefinition | None = self.__dict__.get("_definition")
        if cached is None:
            twist_75 = float(_interp_stations(np.array([0.75 * self.radius_m]), self.r_m, self.twist_deg)[0])
            blade = _aelith.BladeGeometry(
                self.n_blades, self.radius_m, self.hub_radius_m, self.equivalent_chord_m, twist_75,
                self.n_elements, self.r_m.tolist(), self.chord_m.tolist(), self.twist_deg.tolist(),
                self.tip_loss)
            cached = _aelith.RotorDefinition(
                blade, self.polar.linear_parameters(),
                None if self.swashplate is None else self.swashplate.compiled(),
                self.name, self.description,
                servoflap=None if self.servo_flap is None else self.servo_flap.compiled(),
                flap=None if self.flap is None else self.flap.compiled())
            object.__setattr__(self, "_definition", cached)
        return cached

    # ------------------------------------------------------------------ YAML

    def to_yaml(self, path: str | os.PathLike[str]) -> None:
        """Write the rotor to a YAML file.

        Parameters
        ----------
        path : str or os.PathLike
            The file to write (replaced if it exists).

        Notes
        -----
        The file is a plain mapping whose keys are the constructor's, units in
        their names (numbers in SI units and degrees)::

            aelith_rotor: 1            # layout version
            name: demo
            description: ''
            n_blades: 2
            radius_m: 1.0
            hub_radius_m: 0.15
            r_m: [0.15, 0.6, 1.0]      # or r_over_R: [...]
            chord_m: [0.1, 0.08, 0.05] # or one number
            twist_deg: [10.0, 0.0, -5.0]
            tip_loss: true
            n_elements: 20
            polar:                     # one of:
              cl0: 0.0                 #   a linear polar
              cl_alpha_per_rad: 5.7
              cd0: 0.011
              alpha_stall_deg: 12.0
            # polar: {alpha_deg: [...], cl: [...], cd: [...], name: sec5}   a table
            # polar: {file: sec5.csv, extrapolate: {aspect_ratio: 10}}      a file
            # or, for a blade whose section changes along the span, in place of polar:
            # polars: [{file: root.csv}, {file: mid.csv}, {file: tip.csv}]  each as polar
            # polar_r_over_R: [0.0, 0.5, 1.0]
            swashplate: {pitch_gain: 1.0, phase_deg: 0.0}          # optional
            flap: {inertia_kgm2: 2.0, nonrotating_frequency_rad_s: 0.0}
            servo_flap: {pitch_inertia_kgm2: 0.1, damper_nms_per_rad: 0.5,
                         cm_delta_per_rad: -0.6, r_inner_m: 0.6, r_outer_m: 0.9,
                         ac_offset_m: 0.0, blade_cm_ac: 0.0}

        A polar ``file`` is read with :meth:`Polar.from_file`, relative to the
        YAML file's folder (or the ``data_dir`` given to :meth:`from_yaml`),
        inside which it must lie; ``extrapolate`` (optional, with any of the three)
        takes the arguments of :meth:`Polar.extrapolate`. This method writes
        the polar inline, so that the file alone describes the rotor; numbers
        are written so that they read back exactly.
        """
        import yaml

        text = yaml.safe_dump(self._to_mapping(), sort_keys=False, default_flow_style=None, width=100)
        with open(os.fspath(path), "w", encoding="utf-8") as f:
            f.write(text)

    @classmethod
    def from_yaml(cls, path: str | os.PathLike[str], *, data_dir: str | os.PathLike[str] | None = None) -> Rotor:
        """Read a rotor from a YAML file written by :meth:`to_yaml` or by hand.

        Parameters
        ----------
        path : str or os.PathLike
            The file; the layout is described in :meth:`to_yaml`. It is read
            with PyYAML's safe loader (libyaml's parser when PyYAML has it):
            tags that would build Python objects are refused, and so are a
            key given twice in one mapping, lists and mappings nested more
            than 32 deep (``aelith.rotor.MAX_YAML_DEPTH``), and a file that
            holds more than 500,000 values once its aliases (``*name``) are
            expanded (``aelith.rotor.MAX_YAML_VALUES``; aliases are otherwise
            welcome, for example to repeat a polar). These limits are checked
            on the stream of the parser, before any value is built. The file
            must be a regular file of at most 8 MiB
            (``aelith.rotor.MAX_YAML_BYTES``).
        data_dir : str or os.PathLike, optional
            The folder polar files (``polar: {file: ...}``) are read from and
            must lie in. Default: the YAML file's own folder.

        Returns
        -------
        Rotor

        Raises
        ------
        ValueError
            If the file is not valid YAML, breaks one of the limits above, has
            an unknown key, a value breaks a rule of :class:`Rotor` (the
            message names the file and the key), or a polar file breaks a rule
            (see Notes). `data_dir` that is not a folder is refused likewise.
        TypeError
            If a value is of the wrong kind, or `data_dir` is not a path.
        OSError
            If the file (or a polar file it names) cannot be read.

        Notes
        -----
        A polar file is named relative to `data_dir` (by default the YAML
        file's folder) and must resolve inside it, symbolic links followed: a
        rotor file cannot make the library read a file elsewhere (``../``,
        an absolute path, a link out). It must be a regular file (never a
        device or a pipe) and is read as :meth:`Polar.from_file` reads, with
        its size and line-length limits. Errors about a polar file name the
        file and the rule and never quote the file's text.
        """
        path = os.fsdecode(path)
        if data_dir is None:
            root, root_name = os.path.dirname(os.path.abspath(path)), "the rotor file's folder"
        else:
            if not isinstance(data_dir, (str, os.PathLike)):
                raise TypeError(f"Rotor.from_yaml: data_dir must be a path (str or os.PathLike), "
                                f"got {type(data_dir).__name__}")
            root, root_name = os.fsdecode(data_dir), "data_dir"
            if not os.path.isdir(root):
                raise ValueError(f"Rotor.from_yaml: data_dir {root!r} is not a folder")
        data = _load_rotor_yaml(path)
        return cls._from_mapping(data, _PolarRoot(os.path.realpath(root), root_name), path)

    def _to_mapping(self) -> dict[str, Any]:
        out: dict[str, Any] = {"aelith_rotor": YAML_VERSION, "name": self.name, "description": self.description,
                               "n_blades": self.n_blades, "radius_m": self.radius_m,
                               "hub_radius_m": self.hub_radius_m, "r_m": self.r_m.tolist(),
                               "chord_m": self.chord_m.tolist(), "twist_deg": self.twist_deg.tolist(),
                               "tip_loss": self.tip_loss, "n_elements": self.n_elements}
        if self.polars is None:
            out["polar"] = _polar_to_yaml(self.polar)
        else:
            assert self.polar_r_over_R is not None
            out["polars"] = [_polar_to_yaml(p) for p in self.polars]
            out["polar_r_over_R"] = self.polar_r_over_R.tolist()
        for key in ("swashplate", "flap", "servo_flap"):
            record = getattr(self, key)
            if record is not None:
                out[key] = {f.name: getattr(record, f.name) for f in fields(record)}
        return out

    @classmethod
    def _from_mapping(cls, data: object, base_dir: _PolarRoot, source: str) -> Rotor:
        if not isinstance(data, dict):
            raise ValueError(f"{source}: a rotor file holds a mapping of keys to values, "
                             f"got {type(data).__name__}")
        data = dict(data)
        version = data.pop("aelith_rotor", YAML_VERSION)
        if version != YAML_VERSION:
            raise ValueError(f"{source}: aelith_rotor must be {YAML_VERSION} (the layout version), "
                             f"got {_yaml_value(version)}")
        allowed = {"name", "description", "n_blades", "radius_m", "hub_radius_m", "r_m", "r_over_R", "chord_m",
                   "twist_deg", "tip_loss", "n_elements", "polar", "polars", "polar_r_over_R", "swashplate", "flap",
                   "servo_flap"}
        unknown = sorted(_yaml_key(k) for k in data if k not in allowed)
        if unknown:
            raise ValueError(f"{source}: unknown key(s) {', '.join(unknown)}; "
                             f"the keys are {', '.join(sorted(allowed))}")
        try:
            kwargs: dict[str, Any] = {}
            for key, value in data.items():
                if key in ("r_m", "r_over_R", "chord_m", "twist_deg", "polar_r_over_R"):
                    kwargs[key] = _yaml_numbers(key, value)
                elif key == "polar":
                    kwargs[key] = _polar_from_yaml(value, base_dir)
                elif key == "polars":
                    if not isinstance(value, list):
                        raise ValueError("polars must be a list of polars (each as polar is written)")
                    kwargs[key] = [_polar_from_yaml(v, base_dir, f"polars[{k}]") for k, v in enumerate(value)]
                elif key in _RECORDS:
                    kwargs[key] = None if value is None else _record_from_yaml(_RECORDS[key], key, value)
                else:
                    kwargs[key] = value
            required = {"n_blades", "radius_m", "hub_radius_m", "chord_m", "twist_deg"}
            missing = sorted(required - set(kwargs))
            if "polar" not in kwargs and "polars" not in kwargs:
                missing.append("polar (or polars with polar_r_over_R)")
            if missing:
                raise ValueError(f"missing key(s) {', '.join(missing)}")
            return cls(**kwargs)
        except (TypeError, ValueError) as exc:
            raise type(exc)(f"{source}: {exc}") from None

    # -------------------------------------------------------- value semantics

    def _fields(self) -> dict[str, Any]:
        return {
            "n_blades": self.n_blades, "radius_m": self.radius_m, "hub_radius_m": self.hub_radius_m,
            "r_m": self.r_m, "chord_m": self.chord_m, "twist_deg": self.twist_deg,
            **({"polar": self.polar} if self.polars is None else
               {"polars": self.polars, "polar_r_over_R": self.polar_r_over_R}),
            "tip_loss": self.tip_loss, "n_elements": self.n_elements, "flap": self.flap,
            "servo_flap": self.servo_flap, "swashplate": self.swashplate, "name": self.name,
            "description": self.description,
        }

    def _key(self) -> tuple[object, ...]:
        return tuple(tuple(v.tolist()) if isinstance(v, np.ndarray) else v for v in self._fields().values())

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Rotor):
            return NotImplemented
        return self is other or self._key() == other._key()

    def __hash__(self) -> int:
        return hash(self._key())

    def __reduce__(self) -> tuple[Any, ...]:
        fields = {k: (np.array(v) if isinstance(v, np.ndarray) else v) for k, v in self._fields().items()}
        return (_rebuild_rotor, (fields,))

    def __repr__(self) -> str:
        parts = [f"name={self.name!r}"] if self.name else []
        parts += [f"n_blades={self.n_blades}", f"radius_m={self.radius_m!r}",
                  f"hub_radius_m={self.hub_radius_m!r}", f"{self.r_m.shape[0]} stations",
                  (f"polar={self.polar!r}" if self.polars is None else f"{len(self.polars)} section polars"),
                  f"tip_loss={self.tip_loss}", f"n_elements={self.n_elements}"]
        parts += [f"{k}={getattr(self, k)!r}" for k in ("flap", "servo_flap", "swashplate")
                  if getattr(self, k) is not None]
        return f"Rotor({', '.join(parts)})"


def _rebuild_rotor(kwargs: dict[str, Any]) -> Rotor:
    return Rotor(**kwargs)


_RECORDS: dict[str, type[Swashplate] | type[BladeFlap] | type[ServoFlap]] = {
    "swashplate": Swashplate, "flap": BladeFlap, "servo_flap": ServoFlap}


def _yaml_numbers(field: str, value: object) -> Any:
    """A number, or a flat list of numbers, from YAML (nested lists are refused before NumPy sees them)."""
    if isinstance(value, list):
        for k, item in enumerate(value):
            if isinstance(item, bool) or not isinstance(item, (int, float)):
                raise ValueError(f"{field} must be a list of numbers; item {k} is {type(item).__name__}")
    return value


def _record_from_yaml(kind: type[Swashplate] | type[BladeFlap] | type[ServoFlap], key: str,
                      value: object) -> Swashplate | BladeFlap | ServoFlap:
    if not isinstance(value, dict):
        raise ValueError(f"{key} must be a mapping of {kind.__name__} fields")
    names = {f.name for f in fields(kind)}
    unknown = sorted(_yaml_key(k) for k in value if k not in names)
    if unknown:
        raise ValueError(f"unknown key(s) {', '.join(unknown)} in {key}; "
                         f"the keys are {', '.join(sorted(names))}")
    try:
        return kind(**value)
    except TypeError as exc:
        raise type(exc)(f"{key}: {exc}") from None


def _polar_to_yaml(p: Polar) -> dict[str, Any]:
    polar: dict[str, Any] = {"name": p.name} if p.name else {}
    if p.tables is not None:
        polar["tables"] = [_polar_to_yaml(t) for t in p.tables]
        for field in ("mach", "reynolds"):
            grid = getattr(p, field)
            if grid is not None:
                polar[field] = grid.tolist()
    elif p.alpha_deg is None:
        polar.update(cl0=p.cl0, cl_alpha_per_rad=p.cl_alpha_per_rad, cd0=p.cd0, alpha_stall_deg=p.alpha_stall_deg)
        if p.compressibility != "none":
            polar["compressibility"] = p.compressibility
    else:
        assert p.cl is not None and p.cd is not None
        polar.update(alpha_deg=p.alpha_deg.tolist(), cl=p.cl.tolist(), cd=p.cd.tolist())
    return polar


def _as_table(p: Polar) -> Polar:
    """A tabulated polar: `p` itself, or a linear polar sampled at its breakpoints (exact between them)."""
    if not p.is_linear:
        return p
    alpha = _table_grid(p)
    cl, cd = p.cl_cd(alpha)
    return Polar.from_table(alpha, cl, cd, name=p.name)


def _table_grid(p: Polar) -> FloatArray:
    """Angles (deg) at which a polar's c_l and c_d are piecewise linear."""
    if not p.is_linear:
        assert p.alpha_deg is not None
        return p.alpha_deg
    assert p.alpha_stall_deg is not None
    s, e = p.alpha_stall_deg, _STALL_STEP_DEG
    # Attached strictly inside the stall angles, stalled from them outward.
    return np.array([-180.0, -s, -s + e, s - e, s, 180.0])


def _blend_sections(sections: tuple[Polar, ...], x_sections: FloatArray, x: float, *, name: str = "") -> Polar:
    """The polar at r/R = x, linear in r between its two neighbouring sections."""
    k = int(np.clip(np.searchsorted(x_sections, x, side="right") - 1, 0, len(sections) - 2))
    lo, hi = sections[k], sections[k + 1]
    w = min(max((x - float(x_sections[k])) / float(x_sections[k + 1] - x_sections[k]), 0.0), 1.0)
    if w == 0.0 or lo == hi:
        return lo
    if w == 1.0:
        return hi
    if lo.is_family or hi.is_family:
        return _blend_families(lo, hi, w, k, name)
    alpha = np.union1d(_table_grid(lo), _table_grid(hi))
    cl_lo, cd_lo = lo.cl_cd(alpha)
    cl_hi, cd_hi = hi.cl_cd(alpha)
    label = name or f"{1.0 - w:.3g} x {lo.name or f'section {k}'} + {w:.3g} x {hi.name or f'section {k + 1}'}"
    return Polar.from_table(alpha, (1.0 - w) * cl_lo + w * cl_hi, (1.0 - w) * cd_lo + w * cd_hi, name=label)


def _flow_grid(field: str, *polars: Polar) -> FloatArray | None:
    """The union of the polars' Mach (or Reynolds) numbers, None when none varies with it."""
    grids = [getattr(p, field) for p in polars if getattr(p, field) is not None]
    return None if not grids else np.unique(np.concatenate(grids))


def _table_at(p: Polar, mach: float, reynolds: float, alpha: FloatArray) -> tuple[FloatArray, FloatArray]:
    """c_l, c_d of a polar (over the flow or not) at the angles `alpha` (deg) and one flow."""
    n = alpha.shape[0]
    return p.cl_cd(alpha, mach=np.full(n, mach), reynolds=np.full(n, reynolds))


def _blend_families(lo: Polar, hi: Polar, w: float, k: int, name: str) -> Polar:
    """(1 - w) lo + w hi for polars over the flow: a family on the union of both flow grids
    and, in each table, of all their angle grids (exact: linear in each number between grid values)."""
    if any(p.compressibility != "none" for p in (lo, hi)):
        raise ValueError("Rotor.polars: a compressible linear polar cannot be blended with another section; "
                         "give tables over Mach number (Polar.from_tables) for both")
    mach = _flow_grid("mach", lo, hi)
    reynolds = _flow_grid("reynolds", lo, hi)
    alpha = np.union1d(_family_alpha(lo), _family_alpha(hi))
    tables = []
    for m in (mach if mach is not None else [0.0]):
        for r in (reynolds if reynolds is not None else [1.0]):
            cl_lo, cd_lo = _table_at(lo, float(m), float(r), alpha)
            cl_hi, cd_hi = _table_at(hi, float(m), float(r), alpha)
            tables.append(Polar.from_table(alpha, (1.0 - w) * cl_lo + w * cl_hi, (1.0 - w) * cd_lo + w * cd_hi))
    label = name or f"{1.0 - w:.3g} x {lo.name or f'section {k}'} + {w:.3g} x {hi.name or f'section {k + 1}'}"
    return Polar.from_tables(tables, mach=mach, reynolds=reynolds, name=label)


def _family_alpha(p: Polar) -> FloatArray:
    """Every angle (deg) at which a polar (over the flow or not) is piecewise linear."""
    if p.tables is None:
        return _table_grid(p)
    return np.unique(np.concatenate([_table_grid(t) for t in p.tables]))


def _polar_from_yaml(value: object, base_dir: _PolarRoot, key: str = "polar") -> Polar:
    try:
        return _polar_entry_from_yaml(value, base_dir)
    except ValueError as exc:
        if key == "polar":
            raise
        raise ValueError(f"{key}: {exc}") from None


def _polar_entry_from_yaml(value: object, base_dir: _PolarRoot) -> Polar:
    if not isinstance(value, dict):
        raise ValueError("polar must be a mapping (linear parameters, a table or a file)")
    entry = dict(value)
    extrapolate = entry.pop("extrapolate", None)
    name = entry.pop("name", None)
    if name is not None and not isinstance(name, str):
        raise ValueError("polar.name must be text")
    linear = {"cl0", "cl_alpha_per_rad", "cd0", "alpha_stall_deg"}
    table = {"alpha_deg", "cl", "cd"}
    keys = set(entry)
    if keys == {"file"}:
        file = entry["file"]
        if not isinstance(file, str) or not file:
            raise ValueError("polar.file must be a file name")
        polar = Polar._from_file(base_dir.resolve(file), name=name, quote=False)
    elif keys == table:
        polar = Polar.from_table(*(_yaml_numbers(f"polar.{k}", entry[k]) for k in ("alpha_deg", "cl", "cd")),
                                 name=name or "")
    elif keys in (linear, linear | {"compressibility"}):
        polar = Polar.linear(**entry, name=name or "")
    elif "tables" in keys and keys <= {"tables", "mach", "reynolds"}:
        tables = entry["tables"]
        if not isinstance(tables, list):
            raise ValueError("polar.tables must be a list of polars (tables)")
        polar = Polar.from_tables([_polar_entry_from_yaml(t, base_dir) for t in tables],
                                  mach=None if entry.get("mach") is None else _yaml_numbers("polar.mach", entry["mach"]),
                                  reynolds=(None if entry.get("reynolds") is None
                                            else _yaml_numbers("polar.reynolds", entry["reynolds"])),
                                  name=name or "")
    else:
        raise ValueError(f"polar must hold either {', '.join(sorted(linear))} (and optionally compressibility); or "
                         f"{', '.join(sorted(table))}; or tables with mach and/or reynolds; "
                         "or file (with optional name and extrapolate), "
                         f"got {', '.join(sorted(map(_yaml_key, keys)))}")
    if extrapolate is not None:
        if extrapolate is True:
            extrapolate = {}
        if not isinstance(extrapolate, dict) or not set(extrapolate) <= {"aspect_ratio", "cd_max"}:
            raise ValueError("polar.extrapolate must be true or a mapping with aspect_ratio or cd_max")
        polar = polar.extrapolate(**extrapolate)
    return polar


# ------------------------------------------------------------ reading YAML


@dataclass(frozen=True)
class _PolarRoot:
    """The folder polar files of a rotor file are read from (resolved), and how messages call it."""

    folder: str
    name: str

    def resolve(self, file: str) -> str:
        """The resolved path of a polar file named in a rotor file.

        Parameters
        ----------
        file : str
            The name as the rotor file gives it, relative to the folder.

        Returns
        -------
        str
            The path with every symbolic link followed.

        Raises
        ------
        ValueError
            If the path leaves the folder.
        """
        if "\0" in file:
            raise ValueError("polar.file must be a file name; it holds a NUL character")
        target = os.path.realpath(os.path.join(self.folder, file))
        if os.path.commonpath([self.folder, target]) != self.folder:
            raise ValueError(f"polar.file {_yaml_value(file, 400)} lies outside {self.name} ({self.folder}); "
                             "polar files must lie inside it (Rotor.from_yaml(..., data_dir=...) names another folder)")
        return target


class _YamlRefusal(ValueError):
    """A rule of rotor files broken while the YAML is read (the caller adds the file's name)."""


def _yaml_value(value: object, limit: int = 60) -> str:
    """A value read from YAML, shortly (at most `limit` characters), for a message: lists and mappings by size."""
    if isinstance(value, (list, dict)):
        return f"a {'list' if isinstance(value, list) else 'mapping'} of {len(value)} items"
    text = repr(value)
    return text if len(text) <= limit else text[:limit - 3] + "..."


def _yaml_key(key: object) -> str:
    """A mapping key read from YAML, shortened for a message."""
    text = str(key)
    return text if len(text) <= 60 else text[:57] + "..."


def _construct_mapping_once(self: Any, node: Any, deep: bool = False) -> Any:
    """``construct_mapping`` of the rotor-file loader: the safe loader's, refusing a key given twice."""
    seen: dict[Any, Any] = {}
    for key_node, _ in node.value:
        if key_node.tag == "tag:yaml.org,2002:merge":  # '<<' merges; its keys may be overridden
            continue
        key = self.construct_object(key_node, deep=True)
        try:
            first = seen.setdefault(key, key_node)
        except TypeError:  # an unhashable key: the safe loader refuses it
            continue
        if first is not key_node:
            raise _YamlRefusal(f"the key {_yaml_key(key)} is given twice in one mapping (lines "
                               f"{first.start_mark.line + 1} and {key_node.start_mark.line + 1})")
    return super(_YAML_LOADER[0], self).construct_mapping(node, deep)


#: The rotor-file loader class, made on first use (PyYAML is imported then).
_YAML_LOADER: list[Any] = []


def _yaml_loader() -> Any:
    """PyYAML's safe loader (libyaml's parser when PyYAML has it) that refuses a key given twice."""
    if not _YAML_LOADER:
        import yaml

        base = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
        _YAML_LOADER.append(type("RotorLoader", (base,), {"construct_mapping": _construct_mapping_once}))
    return _YAML_LOADER[0]


def _check_yaml_stream(text: str, loader: Any) -> None:
    """Refuse deep nesting and alias expansion on the parser's events, before anything is built.

    Parameters
    ----------
    text : str
        The YAML document.
    loader : type
        The loader class whose parser reads it.

    Raises
    ------
    _YamlRefusal
        If lists and mappings nest deeper than :data:`MAX_YAML_DEPTH`, an
        alias names the list or mapping it is in, or the document holds more
        than :data:`MAX_YAML_VALUES` values with every alias expanded.
    yaml.YAMLError
        If the text is not YAML.
    """
    import yaml

    count = 0                                  # values so far, aliases expanded
    open_: list[tuple[str | None, int]] = []   # (anchor, count at its start) of each open list or mapping
    sizes: dict[str, int] = {}                 # values under each anchor
    for event in yaml.parse(text, Loader=loader):
        line = event.start_mark.line + 1 if event.start_mark is not None else 0
        if isinstance(event, yaml.AliasEvent):
            if any(anchor == event.anchor for anchor, _ in open_):
                raise _YamlRefusal(f"the alias on line {line} names a list or mapping that holds it")
            count += sizes.get(event.anchor or "", 1)
        elif isinstance(event, yaml.ScalarEvent):
            count += 1
            if event.anchor is not None:
                sizes[event.anchor] = 1
        elif isinstance(event, yaml.CollectionStartEvent):
            count += 1
            open_.append((event.anchor, count))
            if len(open_) > MAX_YAML_DEPTH:
                raise _YamlRefusal(f"lists and mappings nest deeper than {MAX_YAML_DEPTH} levels (line {line}); "
                                   "a rotor file needs four")
        elif isinstance(event, yaml.CollectionEndEvent):
            anchor, start = open_.pop()
            if anchor is not None:
                sizes[anchor] = count - start + 1
        if count > MAX_YAML_VALUES:
            raise _YamlRefusal(f"the file holds more than {MAX_YAML_VALUES} values once its aliases (*name) "
                               f"are expanded (line {line}); a rotor file holds far fewer")


def _load_rotor_yaml(path: str) -> Any:
    """The document of a rotor file, read within the limits of :meth:`Rotor.from_yaml`."""
    import yaml

    raw = read_regular_file(path, what="a rotor file", limit=MAX_YAML_BYTES)
    try:
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError as exc:
        raise ValueError(f"{path}: not UTF-8 text (byte {exc.start})") from None
    loader_class = _yaml_loader()
    try:
        _check_yaml_stream(text, loader_class)
        loader = loader_class(text)
        try:
            return loader.get_single_data()
        finally:
            loader.dispose()
    except _YamlRefusal as exc:
        raise ValueError(f"{path}: {exc}") from None
    except yaml.YAMLError as exc:
        raise ValueError(f"{path}: not valid YAML ({exc})") from None
