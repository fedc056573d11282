"""BladeGeometry."""

import copy
import math
import pickle

import numpy as np
import pytest

from aelith import _aelith

STATIONS = ([0.2, 0.6, 1.0], [0.06, 0.05, 0.03], [0.0, -5.0, -10.0])


def blade(r=(), c=(), t=(), **kw):
    return _aelith.BladeGeometry(2, 1.0, 0.2, 0.05, -8.0, 10, list(r), list(c), list(t), **kw)


def test_fields_and_derived_quantities():
    b = blade()
    assert (b.n_blades, b.radius_m, b.root_cutout_m, b.chord_m, b.twist_deg, b.n_elements) == (
        2, 1.0, 0.2, 0.05, -8.0, 10)
    assert isinstance(b.n_blades, int) and b.tip_loss is True
    assert b.span_m == 0.8
    assert b.r_cp_m == 0.2 + 0.8 * 0.6666666666666666
    assert b.disk_area_m2 == (1.0 - 0.04) * math.pi
    assert b.solidity == 0.1 / math.pi
    assert b.has_radial_stations is False
    assert blade(tip_loss=False).tip_loss is False


@pytest.mark.parametrize("r, chord, twist", [
    (0.1, 0.06, 0.0), (0.2, 0.06, 0.0), (0.4, 0.055, -2.5), (0.6, 0.05, -5.0), (0.8, 0.04, -7.5),
    (1.0, 0.03, -10.0), (1.2, 0.03, -10.0),
])
def test_station_interpolation(r, chord, twist):
    b = blade(*STATIONS)
    assert b.has_radial_stations
    assert b.chord_at(r) == pytest.approx(chord, abs=1e-15)
    assert b.twist_at(r) == pytest.approx(twist, abs=1e-15)


def test_interior_station_is_exact_and_solidity_ignores_stations():
    b = blade(*STATIONS)
    assert b.chord_at(0.6) == 0.05
    assert b.solidity == 0.1 / math.pi


@pytest.mark.parametrize("stations", [
    ([0.5], [0.1], [3.0]),                      # a single station
    ([0.2, 1.0], [0.06, 0.03], [0.0]),          # unequal lengths
    ([], [], []),
])
def test_unusable_stations_give_the_constants(stations):
    b = blade(*stations)
    assert b.has_radial_stations is False
    for r in (0.0, 0.5, 2.0):
        assert b.chord_at(r) == 0.05
        assert b.twist_at(r) == -8.0


def test_unsorted_stations_pick_a_neighbouring_pair_and_equal_radii_divide_by_zero():
    b = blade([0.2, 1.0, 0.6], [1.0, 2.0, 3.0], [0.0, 0.0, 0.0])
    assert math.isfinite(b.chord_at(0.5))
    b = blade([0.2, 0.5, 0.5, 1.0], [1.0, 2.0, 3.0, 4.0], [0.0, 0.0, 0.0, 0.0])
    assert math.isfinite(b.chord_at(0.7))


def test_station_sequences_of_any_kind_are_copied():
    r = np.array([0.2, 0.6, 1.0])
    b = _aelith.BladeGeometry(2, 1.0, 0.2, 0.05, -8.0, 10, r, (0.06, 0.05, 0.03), [0, -5, -10])
    r[:] = 0.0
    assert b.chord_at(0.4) == pytest.approx(0.055)


def test_values_are_not_validated():
    b = _aelith.BladeGeometry(0, -1.0, 2.0, 0.0, 0.0, 0, [], [], [])
    assert b.span_m == -3.0 and b.n_blades == 0


@pytest.mark.parametrize("args, exc, prefix", [
    ((-1, 1.0, 0.0, 0.1, 0.0, 5, [], [], []), OverflowError, ""),
    ((2.5, 1.0, 0.0, 0.1, 0.0, 5, [], [], []), TypeError, "argument 'n_blades': "),
    ((2, 1.0, 0.0, 0.1, 0.0, 2**64, [], [], []), OverflowError, ""),
    ((2, "1", 0.0, 0.1, 0.0, 5, [], [], []), TypeError, "argument 'radius_m': "),
    ((2, 1.0, 0.0, 0.1, 0.0, 5, None, [], []), TypeError, "argument 'r_stations_m': "),
    ((2, 1.0, 0.0, 0.1, 0.0, 5, "0.5", [], []), TypeError, "argument 'r_stations_m': "),
    ((2, 1.0, 0.0, 0.1, 0.0, 5, [], [1.0, "x"], []), TypeError, "argument 'chord_stations_m': "),
    ((2, 1.0, 0.0, 0.1, 0.0, 5, [], [], [], 1), TypeError, "argument 'tip_loss': "),
])
def test_conversion_errors(args, exc, prefix):
    with pytest.raises(exc) as info:
        _aelith.BladeGeometry(*args)
    assert type(info.value) is exc
    assert str(info.value).startswith(prefix)


def test_numpy_bool_and_index_types_are_accepted():
    b = _aelith.BladeGeometry(np.int64(3), 1.0, 0.0, 0.1, 0.0, np.uint8(4), [], [], [], np.bool_(False))
    assert (b.n_blades, b.n_elements, b.tip_loss) == (3, 4, False)


def test_reduce_pickle_and_copy():
    b = blade(*STATIONS, tip_loss=False)
    cls, args = b.__reduce__()
    assert cls is _aelith.BladeGeometry
    assert args == (2, 1.0, 0.2, 0.05, -8.0, 10, [0.2, 0.6, 1.0], [0.06, 0.05, 0.03],
                    [0.0, -5.0, -10.0], False)
    assert [type(x) for x in args] == [int, float, float, float, float, int, list, list, list, bool]
    for clone in (pickle.loads(pickle.dumps(b)), copy.copy(b), copy.deepcopy(b)):
        assert type(clone) is _aelith.BladeGeometry
        assert clone.__reduce__() == b.__reduce__()


def test_subclass_is_usable_and_unpickles_as_the_base_class():
    class MyBlade(_aelith.BladeGeometry):
        def describe(self):
            return f"{self.n_blades} blades"

    b = MyBlade(3, 1.0, 0.1, 0.05, 0.0, 8, [], [], [], tip_loss=False)
    assert b.describe() == "3 blades" and isinstance(b, _aelith.BladeGeometry)
    b.extra = 1  # subclasses get a __dict__
    clone = pickle.loads(pickle.dumps(b))
    assert type(clone) is _aelith.BladeGeometry
    assert clone.__reduce__() == b.__reduce__()
    defn = _aelith.RotorDefinition(b, _aelith.LinearPolarParameters(0.0, 5.7, 0.01, 12.0), None, "", "")
    assert type(defn.blade) is _aelith.BladeGeometry and defn.blade.n_blades == 3
