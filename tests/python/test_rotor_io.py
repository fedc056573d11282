"""RotorInputs and AeroResult."""

import numpy as np
import pytest

from aelith import _aelith

ROT = np.array([[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]])


def make(R=None, v=None, w=None, **kw):
    R = np.eye(3) if R is None else R
    v = np.zeros(3) if v is None else v
    w = np.zeros(3) if w is None else w
    return _aelith.RotorInputs(kw.get("c", 0.1), 0.02, -0.03, R, v, w, 100.0, 1.225)


def test_fields_read_back():
    ri = make(ROT, np.array([1.0, 2.0, 3.0]), np.array([-4.0, 5.0, 6.0]))
    assert (ri.collective_rad, ri.tilt_lon, ri.tilt_lat) == (0.1, 0.02, -0.03)
    assert (ri.omega_rad_s, ri.rho_kg_m3) == (100.0, 1.225)
    np.testing.assert_array_equal(ri.R_hub, ROT)
    np.testing.assert_array_equal(ri.v_hub_world, [1.0, 2.0, 3.0])
    np.testing.assert_array_equal(ri.wind_world, [-4.0, 5.0, 6.0])
    for arr, shape in ((ri.R_hub, (3, 3)), (ri.v_hub_world, (3,)), (ri.wind_world, (3,))):
        assert arr.dtype == np.float64 and arr.shape == shape
        assert arr.flags.owndata and arr.flags.writeable and arr.flags.c_contiguous


@pytest.mark.parametrize(
    "view",
    [
        ROT.T,                                   # Fortran-ordered view
        np.asfortranarray(ROT),
        np.arange(36.0).reshape(6, 6)[::2, ::2],  # strided
        ROT[::-1, ::-1],                         # negative strides
    ],
)
def test_R_hub_accepts_any_layout(view):
    ri = make(view)
    np.testing.assert_array_equal(ri.R_hub, np.ascontiguousarray(view))


def test_float_arguments_accept_ints_and_numpy_scalars():
    ri = _aelith.RotorInputs(np.float32(0.5), 1, np.int64(2), np.eye(3), np.zeros(3), np.zeros(3), 3, 4)
    assert (ri.collective_rad, ri.tilt_lon, ri.tilt_lat, ri.omega_rad_s) == (0.5, 1.0, 2.0, 3.0)


def test_returned_arrays_are_copies():
    ri = make(ROT, np.array([1.0, 2.0, 3.0]))
    ri.R_hub[0, 0] = 99.0
    ri.v_hub_world[0] = 99.0
    assert ri.R_hub[0, 0] == 0.0 and ri.v_hub_world[0] == 1.0
    a, b = ri.wind_world, ri.wind_world
    assert a is not b


def test_inputs_do_not_alias_the_caller_arrays():
    R = ROT.copy()
    v = np.array([1.0, 2.0, 3.0])
    ri = make(R, v)
    R[:] = 0.0
    v[:] = 0.0
    np.testing.assert_array_equal(ri.R_hub, ROT)
    np.testing.assert_array_equal(ri.v_hub_world, [1.0, 2.0, 3.0])


@pytest.mark.parametrize("name", ["collective_rad", "tilt_lon", "tilt_lat", "omega_rad_s", "rho_kg_m3"])
def test_scalar_setters(name):
    ri = make()
    setattr(ri, name, 7)
    assert getattr(ri, name) == 7.0 and isinstance(getattr(ri, name), float)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(ri, name)
    with pytest.raises(TypeError):
        setattr(ri, name, "x")
    assert getattr(ri, name) == 7.0


@pytest.mark.parametrize("name", ["R_hub", "v_hub_world", "wind_world"])
def test_array_properties_are_read_only(name):
    ri = make()
    with pytest.raises(AttributeError) as info:
        setattr(ri, name, np.zeros(3))
    assert "can't delete" not in str(info.value)


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        (dict(R=[[1.0, 0, 0], [0, 1.0, 0], [0, 0, 1.0]]), TypeError, "argument 'R_hub': "),
        (dict(R=np.eye(3, dtype=np.float32)), TypeError, "argument 'R_hub': "),
        (dict(R=np.zeros(9)), TypeError, "argument 'R_hub': "),
        (dict(R=np.zeros((3, 4))), ValueError, "R_hub must be a 3x3 array"),
        (dict(v=[0.0, 0.0, 0.0]), TypeError, "argument 'v_hub_world': "),
        (dict(v=np.zeros(3, dtype=np.float32)), TypeError, "argument 'v_hub_world': "),
        (dict(v=np.zeros(3, dtype=">f8")), TypeError, "argument 'v_hub_world': "),
        (dict(v=np.zeros((1, 3))), TypeError, "argument 'v_hub_world': "),
        (dict(v=np.zeros(4)), ValueError, "v_hub_world must be a length-3 array"),
        (dict(v=np.zeros(6)[::2]), TypeError, "The given array is not contiguous"),
        (dict(w=np.zeros(2)), ValueError, "wind_world must be a length-3 array"),
    ],
)
def test_array_argument_errors(kwargs, exc, message):
    with pytest.raises(exc) as info:
        make(**kwargs)
    assert type(info.value) is exc
    assert str(info.value).startswith(message)


def test_conversion_runs_before_shape_validation():
    # R_hub has a bad shape but wind_world has a bad type: the type error wins.
    with pytest.raises(TypeError, match="^argument 'wind_world': "):
        make(R=np.zeros((2, 2)), w=[0.0, 0.0, 0.0])
    # Shapes are validated in the order R_hub, v_hub_world, wind_world.
    with pytest.raises(ValueError, match="^R_hub must be"):
        make(R=np.zeros((2, 2)), v=np.zeros(4))
    with pytest.raises(ValueError, match="^v_hub_world must be"):
        make(v=np.zeros(4), w=np.zeros(5))


def test_array_subclass_is_accepted():
    class Mine(np.ndarray):
        pass

    ri = make(np.eye(3).view(Mine), np.ones(3).view(Mine))
    np.testing.assert_array_equal(ri.v_hub_world, np.ones(3))


class _Sneaky:
    """A float-like whose conversion touches another object."""

    def __init__(self, action):
        self.action = action

    def __float__(self):
        self.action()
        return 1.0


def test_setter_borrow_conflict_raises_runtime_error():
    ri = make()
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        ri.tilt_lon = _Sneaky(lambda: ri.tilt_lat)
    # The flag is released after the failure.
    ri.tilt_lon = 0.5
    assert ri.tilt_lon == 0.5


def test_nested_setter_conflict_raises_already_borrowed():
    ri = make()

    def nested():
        ri.tilt_lat = 2.0

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        ri.tilt_lon = _Sneaky(nested)
    assert ri.tilt_lat == -0.03


def test_aero_result_cannot_be_built_or_subclassed():
    with pytest.raises(TypeError, match="^No constructor defined for AeroResult$"):
        _aelith.AeroResult(1, 2)
    with pytest.raises(TypeError):
        class Sub(_aelith.AeroResult):
            pass
