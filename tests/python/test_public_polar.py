"""Section polars: making, checking, reading, evaluating and extrapolating them."""

import math
import pathlib
import pickle
import shutil
import warnings

import numpy as np
import pandas as pd
import pytest

from aelith.polar import Polar
from aelith.warnings import AelithWarning, PolarWarning

DATA = pathlib.Path(__file__).parent / "data"
DJI_SECTION = DATA / "dji9443-sec5-Re44913-smooth00.csv"
XFOIL = DATA / "naca0012_xfoil.pol"


def line_table(cl0=0.2, slope=5.7, stall=10.0):
    """A table that is a straight lift line up to +-stall deg and flat beyond, up to +-20 deg."""
    alpha = np.arange(-20.0, 20.5, 1.0)
    cl = cl0 + slope * np.radians(np.clip(alpha, -stall, stall))
    cd = 0.01 + 0.001 * alpha**2
    return alpha, cl, cd


@pytest.fixture
def linear():
    return Polar.linear(cl0=0.2, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)


# ----------------------------------------------------------------- evaluation

def test_linear_polar_follows_its_lift_line_and_stalls(linear):
    cl, cd = linear.cl_cd(5.0)
    assert isinstance(cl, float) and isinstance(cd, float)
    assert cl == pytest.approx(0.2 + 5.7 * math.radians(5.0), rel=1e-12)
    assert cd == 0.011
    cl_stalled, cd_stalled = linear.cl_cd(20.0)
    assert cl_stalled == pytest.approx(0.2 + 5.7 * math.radians(12.0), rel=1e-12)   # flat top
    assert cd_stalled == pytest.approx(0.011 + math.radians(8.0), rel=1e-12)        # +1 per rad past stall
    assert linear.cl_cd(-20.0)[0] == pytest.approx(-cl_stalled)
    assert linear.is_linear


def test_table_is_interpolated_in_degrees_and_keeps_the_shape_of_the_angles():
    polar = Polar.from_table([-10.0, 0.0, 10.0], [-1.0, 0.0, 1.0], [0.02, 0.01, 0.02])
    assert not polar.is_linear
    assert polar.cl_cd(5.0) == pytest.approx((0.5, 0.015))
    cl, cd = polar.cl_cd(np.array([[2.5, -5.0], [0.0, 30.0]]))
    assert cl.shape == cd.shape == (2, 2)
    np.testing.assert_allclose(cl, [[0.25, -0.5], [0.0, 1.0]])   # held beyond the last row
    np.testing.assert_allclose(cd, [[0.0125, 0.015], [0.01, 0.02]])


@pytest.mark.parametrize("make", ["linear", "table"])
def test_a_nan_angle_gives_nan_coefficients(make, linear):
    polar = linear if make == "linear" else Polar.from_table([-10.0, 10.0], [-1.0, 1.0], [0.01, 0.01])
    cl, cd = polar.cl_cd([1.0, math.nan])
    assert np.isfinite(cl[0]) and np.isfinite(cd[0])
    assert math.isnan(cl[1]) and math.isnan(cd[1])


def test_values_are_those_of_the_compiled_polar_the_models_take():
    polar = Polar.from_file(DJI_SECTION)
    compiled = polar.compiled()
    assert compiled is polar.compiled()                       # built once
    for deg in (-7.3, 0.0, 4.2, 18.0):
        assert polar.cl_cd(deg) == compiled.cl_cd(math.radians(deg))


def test_cl_cd_refuses_text(linear):
    with pytest.raises(TypeError, match="alpha_deg"):
        linear.cl_cd("5")


# ------------------------------------------------------------- checked input

GOOD = ([-10.0, 0.0, 10.0], [-1.0, 0.0, 1.0], [0.02, 0.01, 0.02])


@pytest.mark.parametrize(
    "alpha, cl, cd, error, match",
    [
        ([-10.0, 10.0, 0.0], GOOD[1], GOOD[2], ValueError, "alpha_deg must be strictly increasing"),
        ([-10.0, 0.0, 0.0], GOOD[1], GOOD[2], ValueError, "alpha_deg must be strictly increasing"),
        ([-10.0, math.nan, 10.0], GOOD[1], GOOD[2], ValueError, "alpha_deg must hold finite"),
        (GOOD[0], [-1.0, math.inf, 1.0], GOOD[2], ValueError, "cl must hold finite"),
        (GOOD[0], GOOD[1], [0.02, 0.01], ValueError, "same length"),
        ([0.0], [0.0], [0.01], ValueError, "alpha_deg needs at least 2"),
        (GOOD[0], GOOD[1], [0.02, -0.01, 0.02], ValueError, "cd must be >= 0"),
        ([-200.0, 0.0, 10.0], GOOD[1], GOOD[2], ValueError, r"within \[-180, 180\]"),
        ([[-10.0, 0.0, 10.0]], GOOD[1], GOOD[2], ValueError, "alpha_deg must be one-dimensional"),
        (GOOD[0], ["a", "b", "c"], GOOD[2], TypeError, "cl must hold real numbers"),
        (GOOD[0], GOOD[1], None, TypeError, "cd must be a sequence"),
        ("abc", GOOD[1], GOOD[2], TypeError, "alpha_deg must be a sequence"),
    ],
)
def test_bad_tables_are_refused_naming_the_column(alpha, cl, cd, error, match):
    with pytest.raises(error, match=match):
        Polar.from_table(alpha, cl, cd)


@pytest.mark.parametrize(
    "change, error, match",
    [
        ({"cl_alpha_per_rad": 0.0}, ValueError, "cl_alpha_per_rad must be > 0"),
        ({"cl_alpha_per_rad": -5.7}, ValueError, "cl_alpha_per_rad must be > 0"),
        ({"cd0": -0.01}, ValueError, "cd0 must be >= 0"),
        ({"alpha_stall_deg": 0.0}, ValueError, "alpha_stall_deg must be > 0"),
        ({"alpha_stall_deg": 90.0}, ValueError, "alpha_stall_deg must be < 90"),
        ({"cl0": math.nan}, ValueError, "cl0 must be finite"),
        ({"cl0": "0.2"}, TypeError, "cl0 must be a real number"),
        ({"cd0": True}, TypeError, "cd0 must be a real number"),
    ],
)
def test_bad_linear_parameters_are_refused_naming_the_field(change, error, match):
    kwargs = dict(cl0=0.2, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0) | change
    with pytest.raises(error, match=match):
        Polar.linear(**kwargs)


def test_a_polar_is_either_a_table_or_a_line():
    with pytest.raises(ValueError, match="not both"):
        Polar(alpha_deg=GOOD[0], cl=GOOD[1], cd=GOOD[2], cl0=0.0)
    with pytest.raises(ValueError, match="needs a table"):
        Polar()


@pytest.mark.parametrize(
    "alpha",
    [np.linspace(-0.3, 0.3, 7), np.linspace(-math.pi, math.pi, 9)],
    ids=["small-span", "full-turn"],
)
def test_angles_in_radians_by_mistake_warn_at_the_callers_line(alpha):
    with pytest.warns(PolarWarning, match="looks like radians") as record:
        Polar.from_table(alpha, np.zeros_like(alpha), np.full_like(alpha, 0.01))
    assert record[0].filename == __file__
    assert issubclass(PolarWarning, AelithWarning) and issubclass(AelithWarning, UserWarning)


def test_a_degree_table_does_not_warn():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        Polar.from_table(*line_table())
        Polar.from_file(DJI_SECTION)


# ----------------------------------------------------------------------- files

def test_dji_section_csv_reads_with_its_capitalised_header():
    polar = Polar.from_file(DJI_SECTION)
    # correctly rounded, as the reader parses (older pandas' fast parser is off by an ulp)
    frame = pd.read_csv(DJI_SECTION, float_precision="round_trip")
    np.testing.assert_array_equal(polar.alpha_deg, frame["Alpha"])
    np.testing.assert_array_equal(polar.cl, frame["Cl"])
    np.testing.assert_array_equal(polar.cd, frame["Cd"])
    assert polar.name == "dji9443-sec5-Re44913-smooth00"
    assert Polar.from_file(str(DJI_SECTION), name="sec5").name == "sec5"


@pytest.mark.parametrize(
    "text",
    [
        "# polar\nCD, alpha_deg, Cm, CL\n0.02, -10, 0.0, -1.0\n0.01, 0, 0.0, 0.0\n0.02, 10, 0.0, 1.0\n",
        "Alpha (deg),c_l,C_D\n-10,-1.0,0.02\n0,0,0.01\n10,1.0,0.02\n",
        "-10,-1.0,0.02,0.0\n0,0.0,0.01,0.0\n10,1.0,0.02,0.0\n",
        "alpha cl cd\n-10 -1.0 0.02\n0 0.0 0.01\n10 1.0 0.02\n",
        "alpha_rad,cl,cd\n-0.17453292519943295,-1.0,0.02\n0,0,0.01\n0.17453292519943295,1.0,0.02\n",
    ],
    ids=["named-reordered", "punctuated-names", "no-header", "whitespace", "radians-column"],
)
def test_table_files_in_several_layouts(tmp_path, text):
    path = tmp_path / "section.csv"
    path.write_text(text)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        polar = Polar.from_file(path)
    np.testing.assert_allclose(polar.alpha_deg, [-10.0, 0.0, 10.0], rtol=0, atol=1e-12)
    np.testing.assert_array_equal(polar.cl, [-1.0, 0.0, 1.0])
    np.testing.assert_array_equal(polar.cd, [0.02, 0.01, 0.02])


@pytest.mark.parametrize(
    "text, match",
    [
        ("alpha,cl\n0,0\n1,0.1\n", "no column named cd"),
        ("alpha,cl,cd\n0,0,0.01\n1,x,0.01\n", "column cl has a value that is not a number"),
        ("alpha,cl,cd\n0,0,0.01\n-1,0.1,0.01\n", "alpha_deg must be strictly increasing"),
        ("alpha,aoa,cl,cd\n0,0,0,0.01\n1,1,0.1,0.01\n", "more than one alpha column"),
        ("1,2\n3,4\n", "needs three columns"),
        ("# nothing\n\n", "empty"),
    ],
)
def test_bad_table_files_are_refused(tmp_path, text, match):
    path = tmp_path / "bad.csv"
    path.write_text(text)
    with pytest.raises(ValueError, match=match):
        Polar.from_file(path)


def test_xfoil_polar_from_two_sweeps_is_put_in_order():
    polar = Polar.from_file(XFOIL)
    assert polar.alpha_deg.tolist() == [float(a) for a in range(-10, 17, 2)]   # 0 deg once
    assert polar.cl_cd(4.0) == pytest.approx((0.4406, 0.00651))
    assert polar.cl_cd(-4.0) == pytest.approx((-0.4406, 0.00651))
    assert "NACA 0012" in polar.name and "Re 1.000e6" in polar.name


def test_xfoil_polar_with_two_different_rows_at_one_angle_is_refused(tmp_path):
    text = XFOIL.read_text().replace("  -2.000  -0.2205", "   2.000   0.2405")
    path = tmp_path / "hysteresis.pol"
    path.write_text(text)
    with pytest.raises(ValueError, match="two different rows at alpha = 2.0"):
        Polar.from_file(path)


def test_truncated_xfoil_polar_is_refused(tmp_path):
    path = tmp_path / "cut.pol"
    path.write_text(XFOIL.read_text() + "  18.000   1.0\n")
    with pytest.raises(ValueError, match="not a row of numbers"):
        Polar.from_file(path)


# -------------------------------------------------------------- extrapolation

@pytest.fixture(scope="module")
def dji_full():
    return Polar.from_file(DJI_SECTION).extrapolate(aspect_ratio=10.0)


def test_extrapolation_spans_every_angle_and_keeps_the_measured_rows(dji_full):
    measured = Polar.from_file(DJI_SECTION)
    assert dji_full.alpha_deg[0] == -180.0 and dji_full.alpha_deg[-1] == 180.0
    inside = np.isin(dji_full.alpha_deg, measured.alpha_deg)
    np.testing.assert_array_equal(dji_full.cl[inside], measured.cl)
    np.testing.assert_array_equal(dji_full.cd[inside], measured.cd)
    assert dji_full.extrapolate() is dji_full          # nothing left to add


def test_extrapolation_has_flat_plate_limits(dji_full):
    cd_max = 1.11 + 0.018 * 10.0
    cl, cd = dji_full.cl_cd(np.array([90.0, -90.0, 180.0, -180.0, 135.0, -135.0]))
    np.testing.assert_allclose(cl[:4], 0.0, atol=1e-12)
    np.testing.assert_allclose(cd[:2], cd_max, rtol=1e-12)
    assert cd[2] == cd[3] < 0.05                        # periodic at +-180, back to profile drag
    # Beyond 90 deg the plate's normal force gives c_l = CD_max/2 sin 2a: negative at 135 deg.
    assert cl[4] == pytest.approx(-cd_max / 2, rel=1e-3)
    assert cl[5] == pytest.approx(cd_max / 2, rel=1e-3)
    assert cd[4] == pytest.approx(cd_max / 2, rel=1e-3)


def test_extrapolation_is_continuous_where_it_joins_the_table(dji_full):
    measured = Polar.from_file(DJI_SECTION)
    for end in (measured.alpha_deg[0], measured.alpha_deg[-1]):
        near = np.array([end - 1e-6, end, end + 1e-6])
        cl, cd = dji_full.cl_cd(near)
        assert np.ptp(cl) < 1e-5 and np.ptp(cd) < 1e-5
    # Away from the measured rows the added curve has no jumps: slopes stay below
    # that of a lift line (0.1 per degree) on the 1-degree grid.
    added = ~np.isin(dji_full.alpha_deg, measured.alpha_deg)
    rows = np.flatnonzero(added)
    steps = rows[(rows + 1 < dji_full.alpha_deg.size)]
    slope_cl = np.abs(np.diff(dji_full.cl)[steps] / np.diff(dji_full.alpha_deg)[steps])
    slope_cd = np.abs(np.diff(dji_full.cd)[steps] / np.diff(dji_full.alpha_deg)[steps])
    assert slope_cl.max() < 0.1 and slope_cd.max() < 0.1


@pytest.mark.parametrize(
    "kwargs, cd_90",
    [({}, 2.01), ({"aspect_ratio": 10.0}, 1.29), ({"aspect_ratio": 500.0}, 2.01), ({"cd_max": 1.5}, 1.5)],
)
def test_cd_max_from_the_aspect_ratio_or_given(kwargs, cd_90):
    polar = Polar.from_table(*line_table()).extrapolate(**kwargs)
    assert polar.cl_cd(90.0)[1] == pytest.approx(cd_90, rel=1e-12)


@pytest.mark.parametrize(
    "kwargs, match",
    [({"aspect_ratio": 10.0, "cd_max": 1.5}, "not both"), ({"aspect_ratio": -1.0}, "aspect_ratio must be > 0"),
     ({"cd_max": math.nan}, "cd_max must be finite")],
)
def test_bad_extrapolation_parameters(kwargs, match):
    with pytest.raises(ValueError, match=match):
        Polar.from_table(*line_table()).extrapolate(**kwargs)


@pytest.mark.parametrize(
    "alpha, match",
    [([-10.0, 0.0, 120.0], "ends of the table, which must lie within ±90 deg"),
     ([-180.0, -90.0, -5.0], "mirrors the other end")],
)
def test_a_table_without_a_stall_point_to_join_cannot_be_extrapolated(alpha, match):
    with pytest.raises(ValueError, match=match):
        Polar.from_table(alpha, [-1.0, 0.0, 0.5], [0.02, 0.01, 1.5]).extrapolate()


def test_a_table_of_positive_angles_is_mirrored_for_negative_ones():
    alpha = np.arange(0.0, 17.0, 1.0)
    polar = Polar.from_table(alpha, 0.1 * alpha, 0.01 + 0.0005 * alpha**2).extrapolate(cd_max=1.8)
    for deg in (16.0, 30.0, 60.0, 90.0, 120.0, 170.0):
        cl_p, cd_p = polar.cl_cd(deg)
        cl_m, cd_m = polar.cl_cd(-deg)
        assert cl_m == pytest.approx(-cl_p, abs=1e-12)
        assert cd_m == pytest.approx(cd_p, abs=1e-12)


def test_a_linear_polar_extrapolates_from_its_stall_points(linear):
    full = linear.extrapolate(cd_max=1.2)
    assert not full.is_linear and full.alpha_deg[0] == -180.0 and full.alpha_deg[-1] == 180.0
    for deg in (-12.0, -5.5, 0.0, 7.0, 12.0):
        assert full.cl_cd(deg)[0] == pytest.approx(0.2 + 5.7 * math.radians(deg), rel=1e-9)
    assert full.cl_cd(90.0) == pytest.approx((0.0, 1.2), abs=1e-12)


# -------------------------------------------------------- linear parameters

def test_linear_parameters_of_a_linear_polar_are_its_own(linear):
    p = linear.linear_parameters()
    assert (p.CL0, p.CL_alpha_per_rad, p.CD0, p.alpha_stall_deg) == (0.2, 5.7, 0.011, 12.0)


def test_linear_parameters_recover_a_lift_line_from_a_table():
    p = Polar.from_table(*line_table(cl0=0.2, slope=5.7, stall=10.0)).linear_parameters()
    assert p.CL0 == pytest.approx(0.2, abs=1e-9)
    assert p.CL_alpha_per_rad == pytest.approx(5.7, rel=1e-9)
    assert p.alpha_stall_deg == 10.0
    assert p.CD0 == pytest.approx(0.01)


def test_linear_parameters_of_an_xfoil_polar_are_thin_airfoil_like():
    p = Polar.from_file(XFOIL).linear_parameters()
    assert p.CL0 == pytest.approx(0.0, abs=1e-3)                    # symmetric section
    assert p.CL_alpha_per_rad == pytest.approx(2 * math.pi, rel=0.05)
    assert p.alpha_stall_deg == 14.0
    assert p.CD0 == 0.0054
    # and still sensible after extrapolation: the post-stall rows do not pass for a peak
    assert Polar.from_file(XFOIL).extrapolate().linear_parameters().alpha_stall_deg == 14.0


# ------------------------------------------------------------ value semantics

def test_polars_compare_hash_and_pickle_by_value(linear):
    a = Polar.from_file(DJI_SECTION)
    b = Polar.from_file(DJI_SECTION)
    assert a == b and hash(a) == hash(b) and a != linear
    assert a != Polar.from_table(a.alpha_deg, a.cl + 1e-9, a.cd, name=a.name)
    for polar in (a, linear, a.extrapolate()):
        copy = pickle.loads(pickle.dumps(polar))
        assert copy == polar and hash(copy) == hash(polar)
        assert copy.cl_cd(7.5) == polar.cl_cd(7.5)


def test_polars_are_immutable_and_own_their_tables():
    alpha, cl, cd = (np.array(v) for v in GOOD)
    polar = Polar.from_table(alpha, cl, cd)
    cl[1] = 5.0                                          # the caller's array, not the polar's
    assert polar.cl_cd(0.0)[0] == 0.0
    with pytest.raises(ValueError, match="read-only"):
        polar.cl[1] = 5.0
    with pytest.raises(AttributeError):
        polar.name = "other"


def test_repr_is_readable(linear):
    assert repr(linear) == "Polar.linear(cl0=0.2, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)"
    assert repr(Polar.from_file(XFOIL)) == ("Polar(table of 14 rows, alpha_deg -10 to 16, "
                                            "name='NACA 0012, Re 1.000e6')")


def test_file_reading_does_not_depend_on_the_working_folder(tmp_path, monkeypatch):
    shutil.copy(DJI_SECTION, tmp_path / "s.csv")
    monkeypatch.chdir(tmp_path)
    assert Polar.from_file("s.csv") == Polar.from_file(DJI_SECTION, name="s")
