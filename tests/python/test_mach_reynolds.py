"""Section polars over Mach and Reynolds number, and each element's Mach and Reynolds number in the models."""

from __future__ import annotations

import math
import warnings

import numpy as np
import pytest

import aelith
from aelith import OperatingPoint, Polar, Rotor
from aelith.airfoil_tables import read_c81

A_GRID = np.linspace(-180.0, 180.0, 721)


def pg_table(mach: float, slope: float = 2.0 * math.pi) -> Polar:
    """A thin-airfoil lift curve (stall at ±12 deg) scaled by Prandtl-Glauert at one Mach number."""
    beta = math.sqrt(1.0 - mach * mach)
    alpha = np.radians(np.clip(A_GRID, -12.0, 12.0))
    return Polar.from_table(A_GRID, slope * alpha / beta, 0.01 + 0.0 * A_GRID)


def hover_rotor(polar: Polar, n_elements: int = 20) -> Rotor:
    return Rotor(n_blades=4, radius_m=5.0, hub_radius_m=0.5, chord_m=0.35, twist_deg=[0.0, -8.0],
                 r_over_R=[0.1, 1.0], polar=polar, n_elements=n_elements)


MODELS = [aelith.QuasiStaticBEM, aelith.PittPeters, aelith.Oye]


def trapezoid(y: np.ndarray, x: np.ndarray) -> float:
    return float(np.sum(0.5 * (y[1:] + y[:-1]) * np.diff(x)))


# ------------------------------------------------------------------ compressibility


@pytest.mark.parametrize("cls", MODELS)
def test_prandtl_glauert_table_matches_compressible_linear_polar(cls):
    # Tables sampling the law every 0.02 in Mach; linear interpolation between
    # them misses 1/sqrt(1 - M^2) by under 0.05 % at M <= 0.6.
    mach = np.round(np.arange(0.0, 0.8001, 0.02), 10)
    family = Polar.from_tables([pg_table(float(m)) for m in mach], mach=mach)
    linear = Polar.linear(cl0=0.0, cl_alpha_per_rad=2.0 * math.pi, cd0=0.01, alpha_stall_deg=12.0,
                          compressibility="prandtl-glauert")
    op = OperatingPoint.hover(rpm=450.0, collective_deg=14.0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)
        t_family = cls(hover_rotor(family)).performance(op).thrust_N
        t_linear = cls(hover_rotor(linear)).performance(op).thrust_N
        t_plain = cls(hover_rotor(Polar.linear(cl0=0.0, cl_alpha_per_rad=2.0 * math.pi, cd0=0.01,
                                               alpha_stall_deg=12.0))).performance(op).thrust_N
    assert t_family == pytest.approx(t_linear, rel=2e-3)
    assert t_linear > 1.05 * t_plain  # compressibility is felt at this tip Mach (0.69)


def test_high_speed_hover_thrust_rises_by_the_mach_weighted_amount():
    # Blade-element theory with uniform inflow: dT ~ a(M(r)) (theta - phi) r^2 dr.
    # At a fixed inflow the compressible/incompressible ratio is the Prandtl-
    # Glauert factor weighted with the loading r^2 (theta - lambda/x) along the
    # blade. Pitt-Peters evaluated at the same uniform inflow state tests it
    # without tip loss.
    R, R0, tip_mach, lam, theta = 5.0, 0.5, 0.6, 0.05, math.radians(10.0)
    a = OperatingPoint(0.0).speed_of_sound_m_s
    omega = tip_mach * a / R
    rotor_args = dict(n_blades=4, radius_m=R, hub_radius_m=R0, chord_m=0.3, twist_deg=0.0, tip_loss=False,
                      n_elements=200)
    base = dict(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.0, alpha_stall_deg=30.0)
    inc = aelith.PittPeters(Rotor(**rotor_args, polar=Polar.linear(**base)))
    comp = aelith.PittPeters(Rotor(**rotor_args, polar=Polar.linear(**base, compressibility="prandtl-glauert")))
    op = OperatingPoint.hover(omega_rad_s=omega, collective_deg=math.degrees(theta))
    state = aelith.PittPetersRotorState(lam, 0.0, 0.0)
    t_inc = -inc.compute_forces(op.inputs(), state)[0].F_world[2]
    t_comp = -comp.compute_forces(op.inputs(), state)[0].F_world[2]
    x = np.linspace(R0 / R, 1.0, 20001)
    loading = x * x * (theta - np.arctan2(lam, x))  # r^2 W^2/(Omega R)^2 ~ x^2 for lam << x
    mach = tip_mach * np.sqrt(x * x + lam * lam)
    w = loading * (x * x + lam * lam) / (x * x)
    expected = trapezoid(w / np.sqrt(1.0 - mach**2), x) / trapezoid(w, x)
    assert t_comp / t_inc == pytest.approx(expected, rel=2e-3)
    assert expected > 1.15  # a factor of 2 or a sign error would be far off


def test_prandtl_glauert_is_capped_at_its_ceiling():
    p = Polar.linear(cl0=0.0, cl_alpha_per_rad=6.0, cd0=0.01, alpha_stall_deg=12.0, compressibility="prandtl-glauert")
    cl_09, _ = p.cl_cd(5.0, mach=0.9)
    cl_13, _ = p.cl_cd(5.0, mach=1.3)
    cl_0, cd = p.cl_cd(5.0)
    assert cl_09 == cl_13 == pytest.approx(cl_0 / math.sqrt(1.0 - 0.81))
    assert cd == 0.01


# ---------------------------------------------------------------- interpolation


def test_element_loads_interpolate_linearly_in_reynolds():
    lo = Polar.from_table(A_GRID, 0.08 * np.clip(A_GRID, -12, 12), 0.02 + 0.0 * A_GRID)
    hi = Polar.from_table(A_GRID, 0.11 * np.clip(A_GRID, -12, 12), 0.02 + 0.0 * A_GRID)
    op = OperatingPoint.hover(rpm=450.0, collective_deg=10.0)
    state = aelith.PittPetersRotorState(0.04, 0.0, 0.0)

    def thrust(polar):
        m = aelith.PittPeters(hover_rotor(polar, n_elements=1))
        return -m.compute_forces(op.inputs(), state)[0].F_world[2]

    d = aelith.PittPeters(hover_rotor(lo, n_elements=1)).distribution(op, state)
    re = float(d["reynolds"].values.ravel()[0])
    t_lo, t_hi = thrust(lo), thrust(hi)
    for w in (0.0, 0.25, 0.7, 1.0):
        # The element's Reynolds number sits at fraction w between the tables' numbers.
        r1 = re / (1.0 + w) if w < 1.0 else re / 2.0
        grid = [re - w * r1, re - w * r1 + r1] if w < 1.0 else [re - r1, re]
        family = Polar.from_tables([lo, hi], reynolds=grid)
        assert thrust(family) == pytest.approx((1.0 - w) * t_lo + w * t_hi, rel=1e-12, abs=1e-9)
    # Beyond the ends the end tables hold.
    assert thrust(Polar.from_tables([lo, hi], reynolds=[2.0 * re, 3.0 * re])) == pytest.approx(t_lo, rel=1e-14)
    assert thrust(Polar.from_tables([lo, hi], reynolds=[0.1 * re, 0.5 * re])) == pytest.approx(t_hi, rel=1e-14)


@pytest.mark.parametrize("cls", MODELS)
def test_family_of_one_table_gives_the_table_bits(cls):
    table = pg_table(0.0)
    same = Polar.from_tables([table, table], mach=[0.2, 0.8])
    op = OperatingPoint.hover(rpm=450.0, collective_deg=10.0)
    a, b = cls(hover_rotor(table)), cls(hover_rotor(same))
    st = a.initial_rotor_state()
    assert a.compute_forces(op.inputs(), st)[0].F_world.tolist() == b.compute_forces(op.inputs(), st)[0].F_world.tolist()


def test_bilinear_in_mach_and_reynolds_with_different_alpha_grids():
    a1, a2 = np.linspace(-20, 20, 41), np.linspace(-20, 20, 17)
    tables = [[Polar.from_table(a1 if (i + k) % 2 else a2, (1 + i + 2 * k) * 0.1 * np.radians(a1 if (i + k) % 2 else a2)
                                + 0.0, 0.01 * (1 + i) + 0.0 * (a1 if (i + k) % 2 else a2)) for k in range(2)]
              for i in range(2)]
    p = Polar.from_tables(tables, mach=[0.3, 0.5], reynolds=[1e5, 3e5])
    cl, cd = p.cl_cd(10.0, mach=0.35, reynolds=2.5e5)
    tm, tr = 0.25, 0.75
    slope = (1 - tm) * ((1 - tr) * 1 + tr * 3) + tm * ((1 - tr) * 2 + tr * 4)
    assert cl == pytest.approx(slope * 0.1 * math.radians(10.0), rel=1e-12)
    assert cd == pytest.approx(0.01 * (1 + tm), rel=1e-12)
    with pytest.raises(ValueError, match="give mach="):
        p.cl_cd(10.0, reynolds=1e5)


@pytest.mark.parametrize("kwargs, match", [
    (dict(mach=[0.3, 0.3]), "strictly increasing"),
    (dict(mach=[0.3, 0.5, 0.7]), "one table per Mach and Reynolds number"),
    (dict(), "Mach numbers"),
    (dict(reynolds=[0.0, 1e5]), "must be > 0"),
])
def test_from_tables_refuses_bad_grids(kwargs, match):
    with pytest.raises(ValueError, match=match):
        Polar.from_tables([pg_table(0.0), pg_table(0.3)], **kwargs)


def test_extrapolate_works_per_table():
    narrow = [Polar.from_table([-10, 0, 10], [-k, 0, k], [0.02, 0.01, 0.02]) for k in (0.9, 1.1)]
    p = Polar.from_tables(narrow, reynolds=[5e4, 1e5]).extrapolate(aspect_ratio=10.0)
    assert p.reynolds.tolist() == [5e4, 1e5]
    for t, k in zip(p.tables, (0.9, 1.1)):
        assert t.alpha_deg[0] == -180.0 and t.alpha_deg[-1] == 180.0
        assert t.cl_cd(10.0)[0] == k


# ------------------------------------------------------------------------ readers

C81 = """\
TEST AIRFOIL                   3 4 2 3 2 2
       0.0    0.4    0.8
 -10.0 -1.000 -1.100 -1.300
   0.0  0.000  0.000  0.000
  10.0  1.000  1.100  1.300
  20.0  0.800  0.700  0.600
       0.0    0.8
 -10.0  0.020  0.040
   0.0  0.010  0.030
  20.0  0.200  0.250
       0.0    0.8
   0.0 -0.010 -0.020
  10.0  0.000 -0.010
"""


def test_c81_is_read_with_its_moment(tmp_path):
    path = tmp_path / "test.c81"
    path.write_text(C81)
    p = Polar.from_file(path)
    assert p.mach.tolist() == [0.0, 0.4, 0.8]
    assert p.name == "TEST AIRFOIL"
    assert p.cl_cd(10.0, mach=0.4)[0] == pytest.approx(1.1)
    assert p.cl_cd(10.0, mach=0.6)[0] == pytest.approx(1.2)
    # drag: bilinear in its own grid (Mach 0 and 0.8), on the union of angles
    assert p.cl_cd(-5.0, mach=0.4)[1] == pytest.approx(0.5 * (0.015 + 0.035))
    assert p.moment is not None and p.moment.cm.shape == (2, 2)
    # By content, without the suffix; fixed-width fields that touch read as well.
    other = tmp_path / "airfoil.txt"
    other.write_text(C81.replace(" -10.0 -1.000 -1.100 -1.300", "  -10.0-1.0000-1.1000-1.3000"))
    assert Polar.from_file(other).cl_cd(-10.0, mach=0.4)[0] == pytest.approx(-1.1)


@pytest.mark.parametrize("edit, match", [
    (lambda t: t.replace("       0.0    0.4    0.8\n", "", 1), r"line 2: .*Mach row"),
    (lambda t: t.replace("0.0    0.4    0.8", "0.0    0.8    0.4", 1), r"line 2: .*Mach numbers must be strictly increasing"),
    (lambda t: t.replace("  10.0  1.000  1.100  1.300", "   0.0  1.000  1.100  1.300", 1), r"line 5: .*angles of attack must be strictly increasing"),
    (lambda t: t.replace("  10.0  1.000  1.100  1.300", "  10.0  1.000  1.100", 1), r"line 5: .*ragged"),
])
def test_bad_c81_files_name_file_line_and_rule(tmp_path, edit, match):
    path = tmp_path / "bad.c81"
    path.write_text(edit(C81))
    with pytest.raises(ValueError, match=match) as info:
        Polar.from_file(path)
    assert str(path) in str(info.value)


def xfoil(re: float, k: float) -> str:
    rows = "\n".join(f"  {a:6.3f}  {k * 0.1 * a:7.4f}   {0.01 + 0.0005 * a * a / k:7.5f}   0.00500  -0.0500"
                     for a in np.arange(-4.0, 10.01, 1.0))
    return (f" XFOIL         Version 6.99\n\n Calculated polar for: TESTFOIL\n\n"
            f" 1 1 Reynolds number fixed          Mach number fixed\n\n"
            f" xtrf =   1.000 (top)        1.000 (bottom)\n"
            f" Mach =   0.000     Re =     {re / 1e6:.3f} e 6     Ncrit =   9.000\n\n"
            f"  alpha    CL        CD       CDp       CM\n"
            f" ------ -------- --------- --------- --------\n{rows}\n")


def test_xfoil_polars_at_three_reynolds_numbers(tmp_path):
    for re, k in ((0.2e6, 1.1), (0.05e6, 0.9), (0.1e6, 1.0)):
        (tmp_path / f"re{int(re)}.txt").write_text(xfoil(re, k))
    (tmp_path / "notes.md").write_text("not a polar\n")
    p = Polar.from_reynolds_polars(tmp_path)
    assert p.reynolds.tolist() == [5e4, 1e5, 2e5]
    assert p.name == "TESTFOIL"
    assert p.cl_cd(5.0, reynolds=1.5e5)[0] == pytest.approx(0.5 * (0.5 + 0.55))
    listed = Polar.from_reynolds_polars(sorted(tmp_path.glob("re*.txt")))
    assert listed == p
    with pytest.raises(ValueError, match="needs at least two"):
        Polar.from_reynolds_polars([tmp_path / "re50000.txt"])


# ------------------------------------------------------------------- outputs, air


def test_distribution_mach_and_reynolds_match_hand_values():
    op = OperatingPoint.isa(altitude_m=2000.0, rpm=300.0, collective_deg=8.0)
    model = aelith.QuasiStaticBEM(hover_rotor(pg_table(0.0)))
    d = model.distribution(op)
    j = 7
    U_P, U_T = float(d["U_P"].values.ravel()[j]), float(d["U_T"].values.ravel()[j])
    W = math.hypot(U_P, U_T)
    # ISA at 2000 m: 275.15 K, 79495 Pa
    T = 288.15 - 0.0065 * 2000.0
    rho = 101325.0 * (T / 288.15) ** 5.255877 / (287.05287 * T)
    a = math.sqrt(1.4 * 287.05287 * T)
    mu = 1.458e-6 * T**1.5 / (T + 110.4)
    assert op.rho_kg_m3 == pytest.approx(rho, rel=1e-6)
    assert float(d["mach"].values.ravel()[j]) == pytest.approx(W / a, rel=1e-12)
    assert float(d["reynolds"].values.ravel()[j]) == pytest.approx(rho * W * 0.35 / mu, rel=1e-6)


def test_tip_mach_and_its_warning():
    rotor = hover_rotor(pg_table(0.0))
    perf = aelith.QuasiStaticBEM(rotor).performance(OperatingPoint.hover(rpm=400.0, collective_deg=8.0))
    assert perf.tip_mach == pytest.approx(400.0 * 2 * math.pi / 60 * 5.0 / 340.294, rel=1e-12)
    edge = OperatingPoint.edgewise(30.0, 5.0, rpm=400.0, collective_deg=8.0)
    perf = aelith.PittPeters(rotor).performance(edge)
    assert perf.tip_mach == pytest.approx((400.0 * 2 * math.pi / 60 * 5.0 + 30.0 * math.cos(math.radians(5.0))) / 340.294)
    with pytest.warns(aelith.ModelValidityWarning, match="supersonic"):
        aelith.QuasiStaticBEM(rotor).performance(OperatingPoint.hover(omega_rad_s=400.0, collective_deg=8.0))


def test_element_outside_the_tables_warns():
    family = Polar.from_tables([pg_table(0.0), pg_table(0.3)], mach=[0.0, 0.3])
    with pytest.warns(aelith.ModelValidityWarning, match="Mach numbers of their airfoil tables"):
        aelith.QuasiStaticBEM(hover_rotor(family)).performance(OperatingPoint.hover(rpm=400.0, collective_deg=8.0))


def test_air_round_trips_and_defaults_to_sea_level():
    op = OperatingPoint.isa(altitude_m=15000.0, rpm=100.0)
    assert op.speed_of_sound_m_s == pytest.approx(295.0695, rel=1e-6)
    back = OperatingPoint.from_inputs(op.inputs())
    assert back == op
    sea = OperatingPoint.isa(altitude_m=0.0, rpm=100.0)
    assert sea.rho_kg_m3 == pytest.approx(1.225, rel=1e-7)
    assert sea.speed_of_sound_m_s == pytest.approx(OperatingPoint(1.0).speed_of_sound_m_s, rel=1e-7)
    with pytest.raises(ValueError, match="altitude"):
        OperatingPoint.isa(altitude_m=25000.0, rpm=100.0)
    with pytest.raises(ValueError, match="speed_of_sound_m_s"):
        OperatingPoint(1.0, speed_of_sound_m_s=0.0)


def test_sections_may_be_families_and_the_free_wake_takes_them():
    root = Polar.from_tables([pg_table(0.0, 5.0), pg_table(0.3, 5.0)], reynolds=[1e5, 1e6])
    tip = Polar.from_tables([pg_table(0.0), pg_table(0.5)], mach=[0.2, 0.7])
    rotor = Rotor(n_blades=4, radius_m=5.0, hub_radius_m=0.5, chord_m=0.35, twist_deg=[0.0, -8.0],
                  r_over_R=[0.1, 1.0], polars=[root, tip], polar_r_over_R=[0.1, 1.0])
    mid = rotor.element_polars()[10]
    assert mid.mach.tolist() == [0.2, 0.7] and mid.reynolds.tolist() == [1e5, 1e6]
    op = OperatingPoint.hover(rpm=400.0, collective_deg=10.0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", aelith.ModelValidityWarning)
        t = aelith.QuasiStaticBEM(rotor).performance(op).thrust_N
    assert t > 0.0
    fw = aelith.FreeWake(rotor, max_particles=2000)
    res, _ = fw.step(op.inputs(), fw.initial_rotor_state(), 1e-3)
    assert math.isfinite(res.F_world[2])


def test_polar_family_plot_draws_one_curve_per_table():
    pytest.importorskip("matplotlib")
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    from aelith.plot import polar_family

    family = Polar.from_tables([pg_table(0.0), pg_table(0.3), pg_table(0.6)], mach=[0.0, 0.3, 0.6])
    fig = polar_family(family)
    assert [len(ax.lines) for ax in fig.axes[:2]] == [3, 3]
    plt.close(fig)


@pytest.mark.parametrize("kw, error, match", [
    ({"mach": "fast"}, TypeError, "mach must be real numbers"),
    ({"mach": -0.1}, ValueError, r"mach must be finite and >= 0, got -0.1"),
    ({"mach": float("nan")}, ValueError, "mach must be finite"),
    ({"mach": 0.2, "reynolds": 0.0}, ValueError, r"reynolds must be finite and > 0"),
    ({"mach": [0.1, 0.2, 0.3]}, ValueError, r"mach \(3,\) and reynolds \(\) must broadcast against alpha_deg \(2,\)"),
])
def test_flow_numbers_of_cl_cd_are_checked_naming_the_field(kw, error, match):
    base = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0).extrapolate()
    family = Polar.from_tables([base, base], mach=[0.0, 0.5])
    with pytest.raises(error, match=match):
        family.cl_cd([1.0, 2.0], **kw)
