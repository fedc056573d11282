"""LinearPolar, TabulatedPolar and LinearPolarParameters."""

import math
import types

import numpy as np
import pytest

from aelith import _aelith
from aelith.airfoil import LEAN_ATTRIBUTE, LinearPolarParameters as WrappedParameters

LIN = _aelith.LinearPolar(0.2, 5.7, 0.01, 0.25)


def table():
    return _aelith.TabulatedPolar(np.array([-0.2, 0.0, 0.2]), np.array([-1.0, 0.0, 1.0]),
                                  np.array([0.02, 0.01, 0.02]))


@pytest.mark.parametrize("alpha, cl, cd", [
    (0.1, 0.77, 0.01),
    (0.25, 1.625, 0.01),      # stalled branch at the boundary
    (0.5, 1.625, 0.26),
    (-0.5, -1.625, 0.26),
    (-0.2499, 0.2 - 0.2499 * 5.7, 0.01),  # just inside the attached range
    (-0.25, -1.625, 0.01),    # the lift jumps at -stall when CL0 != 0
])
def test_linear_polar(alpha, cl, cd):
    got = LIN.cl_cd(alpha)
    assert got == pytest.approx((cl, cd), abs=1e-12)
    arr_cl, arr_cd = LIN.cl_cd_arr(np.array([alpha]))
    assert (arr_cl[0], arr_cd[0]) == got


def test_linear_polar_array_matches_scalar_bit_for_bit():
    alpha = np.linspace(-1.0, 1.0, 1001)
    alpha = np.concatenate([alpha, [0.25, -0.25, 0.0, -0.0, math.inf, -math.inf]])
    cl, cd = LIN.cl_cd_arr(alpha)
    expected = np.array([LIN.cl_cd(a) for a in alpha])
    np.testing.assert_array_equal(cl, expected[:, 0])
    np.testing.assert_array_equal(cd, expected[:, 1])
    for arr in (cl, cd):
        assert arr.dtype == np.float64 and arr.flags.owndata and arr.flags.writeable


def test_nan_angle():
    cl, cd = LIN.cl_cd(math.nan)
    assert cl == 1.625 and math.isnan(cd)  # scalar: stalled
    cl, cd = LIN.cl_cd(-math.nan)
    assert cl == -1.625
    cls_, cds = LIN.cl_cd_arr(np.array([1.0, math.nan, 0.1, 0.1, 0.1]))
    assert math.isnan(cls_[1]) and cds[1] == 0.01  # array: attached
    t = table()
    assert all(math.isnan(v) for v in t.cl_cd(math.nan))
    tcl, tcd = t.cl_cd_arr(np.array([math.nan]))
    assert math.isnan(tcl[0]) and math.isnan(tcd[0])


@pytest.mark.parametrize("alpha, cl, cd", [
    (0.1, 0.5, 0.015), (1.0, 1.0, 0.02), (-1.0, -1.0, 0.02), (0.0, 0.0, 0.01), (0.2, 1.0, 0.02),
])
def test_tabulated_polar(alpha, cl, cd):
    t = table()
    assert t.cl_cd(alpha) == pytest.approx((cl, cd), abs=1e-15)
    arr_cl, arr_cd = t.cl_cd_arr(np.array([alpha]))
    assert (arr_cl[0], arr_cd[0]) == t.cl_cd(alpha)


def test_one_row_table_and_empty_arrays():
    t = _aelith.TabulatedPolar(np.array([0.1]), np.array([0.5]), np.array([0.02]))
    assert t.cl_cd(-3.0) == t.cl_cd(3.0) == (0.5, 0.02)
    for p in (LIN, t):
        cl, cd = p.cl_cd_arr(np.zeros(0))
        assert cl.shape == cd.shape == (0,) and cl.dtype == np.float64


def test_table_is_copied():
    a, cl, cd = np.array([-0.2, 0.0, 0.2]), np.array([-1.0, 0.0, 1.0]), np.array([0.02, 0.01, 0.02])
    t = _aelith.TabulatedPolar(a, cl, cd)
    cl[:] = 9.0
    assert t.cl_cd(0.1) == pytest.approx((0.5, 0.015))


@pytest.mark.parametrize("arrays, exc, message", [
    ((np.zeros(3), np.zeros(3), np.zeros(2)), ValueError, "alpha, cl, cd must have the same length"),
    ((np.zeros(0), np.zeros(0), np.zeros(0)), ValueError, "polar table is empty"),
    (([0.0], np.zeros(1), np.zeros(1)), TypeError, "argument 'alpha_rad': "),
    ((np.zeros(1), np.zeros(1, np.float32), np.zeros(1)), TypeError, "argument 'cl': "),
    ((np.zeros(1), np.zeros(1), np.zeros((1, 1))), TypeError, "argument 'cd': "),
    ((np.zeros(6)[::2], np.zeros(3), np.zeros(3)), TypeError, "The given array is not contiguous"),
])
def test_tabulated_polar_errors(arrays, exc, message):
    with pytest.raises(exc) as info:
        _aelith.TabulatedPolar(*arrays)
    assert str(info.value).startswith(message)


@pytest.mark.parametrize("polar", [LIN, table()])
def test_cl_cd_arr_refuses_lists_and_strided_arrays(polar):
    with pytest.raises(TypeError, match="^argument 'alpha_rad': "):
        polar.cl_cd_arr([0.1, 0.2])
    with pytest.raises(TypeError, match="^The given array is not contiguous$"):
        polar.cl_cd_arr(np.zeros(8)[::2])


def test_reprs():
    assert repr(LIN) == "LinearPolar(CL0=0.2, CL_alpha_per_rad=5.7, CD0=0.01, alpha_stall_rad=0.25)"
    assert repr(_aelith.LinearPolar(0, 6, 1e-5, 1e20)) == (
        "LinearPolar(CL0=0, CL_alpha_per_rad=6, CD0=0.00001, alpha_stall_rad=100000000000000000000)")
    assert repr(table()) == "TabulatedPolar(n=3)"


def test_properties():
    assert (LIN.CL0, LIN.CL_alpha_per_rad, LIN.CD0, LIN.alpha_stall_rad) == (0.2, 5.7, 0.01, 0.25)
    p = _aelith.LinearPolarParameters(0.2, 5.7, 0.01, 15.0)
    assert (p.CL0, p.CL_alpha_per_rad, p.CD0, p.alpha_stall_deg) == (0.2, 5.7, 0.01, 15.0)
    with pytest.raises(AttributeError):
        p.CL0 = 1.0


@pytest.mark.parametrize("source", [
    _aelith.LinearPolarParameters(0.2, 5.7, 0.01, 15.0),
    types.SimpleNamespace(CL0=0.2, CL_alpha_per_rad=5.7, CD0=0.01, alpha_stall_deg=15.0),
    WrappedParameters(0.2, 5.7, 0.01, 15.0),
])
def test_from_properties(source):
    p = _aelith.LinearPolar.from_properties(source)
    assert type(p) is _aelith.LinearPolar
    assert (p.CL0, p.CL_alpha_per_rad, p.CD0) == (0.2, 5.7, 0.01)
    assert p.alpha_stall_rad == 15.0 * 0.017453292519943295


def test_from_properties_errors_are_not_prefixed():
    with pytest.raises(AttributeError):
        _aelith.LinearPolar.from_properties(types.SimpleNamespace(CL0=0.2, CL_alpha_per_rad=5.7, CD0=0.01))
    with pytest.raises(TypeError) as info:
        _aelith.LinearPolar.from_properties(
            types.SimpleNamespace(CL0=0.2, CL_alpha_per_rad="x", CD0=0.01, alpha_stall_deg=1.0))
    assert not str(info.value).startswith("argument")


def test_from_properties_docstring_names_the_wrapper_attribute():
    doc = _aelith.LinearPolar.from_properties.__doc__.splitlines()
    assert doc[0] == "Build a LinearPolar from a LinearPolarParameters-like object (either the"
    assert doc[1] == "lean _aelith.LinearPolarParameters or the Python LinearPolarParameters wrapper"
    assert f"`{LEAN_ATTRIBUTE}`" in doc[2] and len(doc) == 3
    assert isinstance(getattr(WrappedParameters(0, 1, 0, 1), LEAN_ATTRIBUTE), _aelith.LinearPolarParameters)
