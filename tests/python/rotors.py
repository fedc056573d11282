"""Small rotors and operating points shared by the model tests."""

import math
import pathlib

import numpy as np

from aelith import _aelith

AIRFOIL = _aelith.LinearPolarParameters(0.0, 5.7, 0.011, 12.0)


def blade(n_elements=20, tip_loss=True, n_blades=2):
    return _aelith.BladeGeometry(n_blades, 1.0, 0.15, 0.08, -8.0, n_elements, [], [], [], tip_loss)


def definition(n_elements=20, control=None, servoflap=None, flap=None, tip_loss=True):
    return _aelith.RotorDefinition(blade(n_elements, tip_loss), AIRFOIL, control, "test rotor", "",
                                   servoflap=servoflap, flap=flap)


def linear_polar():
    return _aelith.LinearPolar.from_properties(AIRFOIL)


def tabulated_polar():
    alpha = np.radians(np.arange(-30.0, 30.5, 0.5))
    cl, cd = linear_polar().cl_cd_arr(alpha)
    return _aelith.TabulatedPolar(alpha, cl, cd)


def polar_for(cls):
    """The test polar of a model class (or a subclass of one): linear for the
    ...Linear classes, tabulated for the ...Tabulated ones."""
    linear = any(b.__name__.endswith("Linear") for b in cls.__mro__ if b.__module__ == "aelith._aelith")
    return linear_polar() if linear else tabulated_polar()


def thrust(result):
    """Thrust along the shaft for a level hub (hub -z is world -z) [N]."""
    return -result.F_world[2]


def rot_y(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, 0.0, s], [0.0, 1.0, 0.0], [-s, 0.0, c]])


def rot_z(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])


def inputs(collective=0.3, tilt_lon=0.0, tilt_lat=0.0, R=None, v_hub=(0.0, 0.0, 0.0),
           wind=(0.0, 0.0, 0.0), omega=60.0, rho=1.225):
    R = np.eye(3) if R is None else R
    return _aelith.RotorInputs(collective, tilt_lon, tilt_lat, R, np.array(v_hub, dtype=float),
                               np.array(wind, dtype=float), omega, rho)


def forward(mu=0.2, omega=60.0, **kw):
    """Edgewise flight at advance ratio mu: wind along world -x, shaft along +z."""
    return inputs(wind=(-mu * omega * 1.0, 0.0, 0.0), omega=omega, **kw)


DATA = pathlib.Path(__file__).parent / "data"
DJI_SECTION = "dji9443-sec5-Re44913-smooth00.csv"


def dji9443(n_stations=30, **change):
    """The DJI 9443 propeller: its measured chord and twist tables resampled onto stations within the
    blade, one section polar (Re 45k) extended to +-180 deg; `change` overrides Rotor arguments."""
    from aelith import Polar, Rotor

    radius, hub = 0.12, 0.00624
    chord = np.loadtxt(DATA / "DJI9443_chorddist.csv", delimiter=",", skiprows=1)
    pitch = np.loadtxt(DATA / "DJI9443_pitchdist.csv", delimiter=",", skiprows=1)
    x = np.linspace(hub / radius, 1.0, n_stations)
    settings = dict(n_blades=2, radius_m=radius, hub_radius_m=hub, r_over_R=x,
                    chord_m=np.interp(x, chord[:, 0], chord[:, 1]) * radius,
                    twist_deg=np.interp(x, pitch[:, 0], pitch[:, 1]),
                    polar=Polar.from_file(DATA / DJI_SECTION).extrapolate(aspect_ratio=8.0), name="DJI 9443")
    settings.update(change)
    return Rotor(**settings)
