"""Small rotors and operating points shared by the model tests."""

import math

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
