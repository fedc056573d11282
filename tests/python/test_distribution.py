"""Element loads along the blade (aelith.distribution) and blades of several section polars."""

import math
import pathlib
import pickle

import numpy as np
import pytest

import aelith
from aelith import _aelith, _native
from aelith.distribution import distribution, free_wake_step, hub_loads
from aelith.polar import Polar
from aelith.rotor import BladeFlap, Rotor, ServoFlap

DATA = pathlib.Path(__file__).parent / "data"

LINEAR = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)
ALPHA = np.arange(-30.0, 30.5, 0.5)
TABLE = Polar.from_table(ALPHA, *LINEAR.cl_cd(ALPHA), name="table")
# A thicker section: less lift slope, more drag, a lift offset.
THICK = Polar.from_table(np.arange(-25.0, 25.5, 2.5), 0.09 * np.arange(-25.0, 25.5, 2.5) + 0.15,
                         0.02 + 2e-4 * np.arange(-25.0, 25.5, 2.5) ** 2, name="thick")

BLADES = {
    "rigid": {},
    "flap": {"flap": BladeFlap(inertia_kgm2=0.6, nonrotating_frequency_rad_s=8.0)},
    "servo_flap": {"servo_flap": ServoFlap(pitch_inertia_kgm2=0.02, damper_nms_per_rad=0.5, cm_delta_per_rad=-0.6,
                                           r_inner_m=0.6, r_outer_m=0.9)},
}


def make_rotor(blade="rigid", **change):
    base = dict(n_blades=3, radius_m=1.0, hub_radius_m=0.15, r_m=[0.15, 1.0], chord_m=[0.09, 0.06],
                twist_deg=[-2.0, -10.0], polar=TABLE, n_elements=16)
    return Rotor(**(base | BLADES[blade] | change))


def sections_rotor(**change):
    return make_rotor(polar=None, polars=[TABLE, THICK, TABLE], polar_r_over_R=[0.0, 0.55, 1.0], **change)


OPS = {
    "hover": aelith.OperatingPoint.hover(omega_rad_s=70.0, collective_deg=12.0),
    "forward": aelith.OperatingPoint.edgewise(20.0, 4.0, omega_rad_s=70.0, collective_deg=12.0, tilt_lon_deg=-1.5),
}
MODELS = [aelith.QuasiStaticBEM, aelith.PittPeters, aelith.Oye]


def thrust(result, inputs):
    return -float(np.asarray(inputs.R_hub)[:, 2] @ np.asarray(result.F_world))


# ------------------------------------------------------------------ sums of the elements


@pytest.mark.parametrize("blade", sorted(BLADES))
@pytest.mark.parametrize("flight", sorted(OPS))
@pytest.mark.parametrize("model_cls", MODELS, ids=lambda m: m.__name__)
def test_element_loads_add_up_to_the_hub_loads(model_cls, flight, blade):
    model = model_cls(make_rotor(blade), n_psi=24)
    op = OPS[flight]
    ds = model.distribution(op)  # the public method; the function form is the same call
    inputs = op.inputs()
    result, _ = model.compute_forces(inputs, model.settle(op))
    sums = hub_loads(ds)
    T, Q = thrust(result, inputs), result.Q_spin
    assert T > 0.0 and Q > 0.0
    assert sums["thrust_N"] == pytest.approx(T, rel=1e-12)
    assert sums["torque_Nm"] == pytest.approx(Q, rel=1e-12)
    assert ds.attrs["thrust_N"] == T
    if blade != "flap":
        # Rigid blades: the element loads also give the in-plane force and the hub
        # moments, turned into the world frame as the model turns them (a wrong sign,
        # frame or azimuth convention fails here). Flapping turns these at the hub.
        R = np.asarray(inputs.R_hub)
        scale = 1e-12 * max(T, 1.0)
        F = R @ np.array([sums["H_N"], sums["Y_N"], -sums["thrust_N"]])
        m = R @ np.array([sums["Mx_Nm"], sums["My_Nm"], 0.0])
        np.testing.assert_allclose(F, result.F_world, rtol=1e-11, atol=scale)
        np.testing.assert_allclose(m, result.m_hub_world, rtol=1e-11, atol=scale)
    resolved = "azimuth" in ds.dims
    assert resolved == (flight == "forward" or model_cls is not aelith.QuasiStaticBEM)


def test_axisymmetric_evaluation_has_no_azimuth():
    ds = distribution(aelith.QuasiStaticBEM(make_rotor()), OPS["hover"])
    assert dict(ds.sizes) == {"element": 16}
    assert ds["psi"].ndim == 0 and float(ds["psi"]) == 0.0 and ds.attrs["resolved"] == 0
    names = {"r", "dr", "psi", "U_P", "U_T", "phi", "alpha", "cl", "cd", "inflow_ratio", "loss_factor", "dT_dr",
             "dQ_dr", "circulation"}
    assert names <= set(ds.variables)
    units = {"r": "m", "dr": "m", "psi": "rad", "U_P": "m/s", "alpha": "rad", "dT_dr": "N/m", "dQ_dr": "N m/m",
             "circulation": "m^2/s", "cl": "1"}
    assert {k: ds[k].attrs["units"] for k in units} == units


def test_one_element_by_hand():
    """Element 11 of a hovering quasi-static rotor, from its velocities with the textbook formulas."""
    rotor = make_rotor()
    op = OPS["hover"]
    ds = distribution(aelith.QuasiStaticBEM(rotor), op)
    e = ds.isel(element=11)
    rho, B, R, omega = op.rho_kg_m3, rotor.n_blades, rotor.radius_m, op.omega_rad_s
    r, dr, c = float(e.r), float(e.dr), float(e.chord)
    U_P, U_T = float(e.U_P), float(e.U_T)
    # Hover: the air passes the disc along +n (against the thrust), slower than the blade.
    assert 0.0 < U_P < 0.2 * U_T
    assert U_T < omega * r  # swirl: the air turns with the blade
    phi = math.atan2(U_P, U_T)
    twist = math.radians(float(np.interp(r, rotor.r_m, rotor.twist_deg)))
    alpha = math.radians(12.0) + twist - phi
    cl, cd = TABLE.cl_cd(math.degrees(alpha))
    W2 = U_P**2 + U_T**2
    dT = 0.5 * rho * W2 * c * B * (cl * math.cos(phi) - cd * math.sin(phi))
    dQ = 0.5 * rho * W2 * c * B * (cl * math.sin(phi) + cd * math.cos(phi)) * r
    assert float(e.phi) == pytest.approx(phi, rel=1e-14)
    assert float(e.alpha) == pytest.approx(alpha, rel=1e-13)
    assert (float(e.cl), float(e.cd)) == pytest.approx((cl, cd), rel=1e-13)
    assert float(e.dT_dr) == pytest.approx(dT, rel=1e-13)
    assert float(e.dQ_dr) == pytest.approx(dQ, rel=1e-13)
    assert float(e.circulation) == pytest.approx(0.5 * math.sqrt(W2) * c * cl, rel=1e-13)
    assert float(e.inflow_ratio) == pytest.approx(U_P / (omega * R), rel=1e-14)
    x, x0, s = r / R, rotor.hub_radius_m / R, abs(math.sin(phi))
    F = (2 / math.pi) ** 2 * math.acos(math.exp(-B / 2 * (1 - x) / (x * s))) * math.acos(
        math.exp(-B / 2 * (x - x0) / (x0 * s)))
    assert float(e.loss_factor) == pytest.approx(F, rel=1e-12)
    # The quasi-static element balances its thrust against annular momentum,
    # dT/dr = 4 pi rho r F U_P^2 in hover (swirl left out, hence the percent).
    assert dT == pytest.approx(4.0 * math.pi * rho * r * F * U_P**2, rel=0.02)


def test_reverse_flow_elements_carry_no_load():
    """At mu = 0.6 the inboard retreating blade sees the air from behind: no load there."""
    rotor = make_rotor(n_elements=24)
    op = aelith.OperatingPoint.edgewise(42.0, omega_rad_s=70.0, collective_deg=6.0)
    ds = distribution(aelith.PittPeters(rotor, n_psi=36), op, _aelith.PittPetersRotorState(0.02, 0.0, 0.0))
    reverse = np.isnan(ds["alpha"]).values
    mu = 42.0 / (70.0 * rotor.radius_m)
    # U_T = Omega r - V sin psi with the blade at psi along (cos psi, -sin psi) and the wind from +x.
    expected = (70.0 * ds["r"] + (-42.0) * np.sin(ds["psi"]) <= 0.0).transpose("azimuth", "element").values
    assert reverse.any() and mu > 0.5
    np.testing.assert_array_equal(reverse, expected)
    assert np.all(np.sin(ds["psi"].values)[reverse.any(axis=1)] > 0.0)
    assert np.all(ds["dT_dr"].values[reverse] == 0.0) and np.all(ds["circulation"].values[reverse] == 0.0)
    assert np.all(np.isfinite(ds["dT_dr"].values))


@pytest.mark.parametrize("tip_loss", [True, False])
def test_loss_factor_of_every_element(tip_loss):
    """The Prandtl factor at each element's phi, reverse-flow elements NaN (21 elements: not whole lanes)."""
    rotor = make_rotor(n_elements=21, tip_loss=tip_loss)
    op = aelith.OperatingPoint.edgewise(42.0, omega_rad_s=70.0, collective_deg=6.0)
    ds = distribution(aelith.PittPeters(rotor, n_psi=36), op, _aelith.PittPetersRotorState(0.02, 0.0, 0.0))
    B, x0 = rotor.n_blades, rotor.hub_radius_m / rotor.radius_m
    x = np.broadcast_to(ds["r_over_R"].values, ds["phi"].shape)
    s = np.abs(np.sin(ds["phi"].values))
    with np.errstate(invalid="ignore"):
        tip = (2 / np.pi) * np.arccos(np.minimum(np.exp(-B / 2 * (1 - x) / (x * s)), 1.0))
        root = (2 / np.pi) * np.arccos(np.minimum(np.exp(-B / 2 * (x - x0) / (x0 * s)), 1.0))
    expected = np.maximum(tip * root, 1e-4) if tip_loss else np.where(np.isnan(s), np.nan, 1.0)
    F = ds["loss_factor"].values
    assert np.isnan(F).any() and np.isnan(ds["alpha"].values).any()
    np.testing.assert_array_equal(np.isnan(F), np.isnan(ds["alpha"].values))
    np.testing.assert_allclose(F, expected, rtol=1e-13)
    assert np.nanmin(F) < 0.9 if tip_loss else True


def test_dataset_is_the_one_the_public_constructor_builds(monkeypatch):
    """The Dataset is assembled directly; the public xarray constructor gives the identical one."""
    import functools

    import xarray as xr

    import aelith.distribution as dist

    cases = [(cls(sections_rotor()), op) for cls in (aelith.QuasiStaticBEM, aelith.Oye) for op in OPS.values()]
    fast = [distribution(model, op) for model, op in cases]
    assert {ds.attrs["resolved"] for ds in fast} == {0, 1}
    monkeypatch.setattr(dist, "_dataset", functools.partial(dist._dataset, direct=False))
    for ds, (model, op) in zip(fast, cases):
        slow = distribution(model, op)
        xr.testing.assert_identical(ds, slow)
        assert list(ds.variables) == list(slow.variables)


def test_compiled_models_and_explicit_states():
    rotor = make_rotor()
    pp = aelith.PittPeters(rotor, n_psi=12)
    inputs = OPS["forward"].inputs()
    state = _aelith.PittPetersRotorState(0.04, 0.01, -0.005)
    ds = distribution(pp.core, inputs, state)
    result, _ = pp.compute_forces(inputs, state)
    assert hub_loads(ds)["thrust_N"] == pytest.approx(thrust(result, inputs), rel=1e-12)
    # The compiled class without a state uses its initial state.
    zero = distribution(pp.core, inputs)
    result0, _ = pp.compute_forces(inputs, pp.initial_rotor_state())
    assert zero.attrs["thrust_N"] == thrust(result0, inputs)


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda m, op: distribution(m["pp"], op, _aelith.OyeRotorState.zeros(16)), TypeError,
         "distribution: state must be a PittPetersRotorState .*, got OyeRotorState"),
        (lambda m, op: distribution(m["oye"], op, _aelith.OyeRotorState.zeros(5)), ValueError,
         "distribution: state holds the inflow of 5 elements, the rotor has 16"),
        (lambda m, op: m["oye"].distribution(op, _aelith.OyeRotorState.zeros(5)), ValueError,
         "Oye.distribution: state holds the inflow of 5 elements, the rotor has 16"),
        (lambda m, op: distribution(m["oye"].core, op, _aelith.OyeRotorState.zeros(5)), ValueError,
         "distribution: state holds the inflow of 5 elements, the rotor has 16"),
        (lambda m, op: _native.distribution(m["pp"].core, op.inputs(), _aelith.QuasiStaticRotorState()), TypeError,
         "argument 'state'"),
        (lambda m, op: distribution(m["fw"], op), TypeError, "free wake, which has no single-shot evaluation"),
        (lambda m, op: distribution("rotor", op), TypeError, "model must be a QuasiStaticBEM, PittPeters or Oye"),
        (lambda m, op: distribution(m["pp"], {"rpm": 3000}), TypeError, "op_or_inputs must be an OperatingPoint"),
        (lambda m, op: free_wake_step(m["pp"], op, _aelith.VpmRotorState(), 0.01), TypeError,
         "model must be a FreeWake"),
        (lambda m, op: free_wake_step(m["fw"], op, _aelith.VpmRotorState(), -1.0), ValueError, "dt must be > 0"),
    ],
    ids=["state_of_another_model", "oye_state_length", "oye_method_state_length", "oye_compiled_state_length",
         "compiled_state", "free_wake", "not_a_model",
         "not_an_operating_point", "step_of_a_blade_element_model", "negative_step"])
def test_bad_requests_name_the_argument(call, error, match):
    rotor = make_rotor()
    models = {"pp": aelith.PittPeters(rotor), "oye": aelith.Oye(rotor), "fw": aelith.FreeWake(rotor)}
    with pytest.raises(error, match=match):
        call(models, OPS["hover"])


# ------------------------------------------------------------------------------ free wake


@pytest.mark.parametrize("blade", ["rigid", "flap"])
def test_free_wake_step_gives_every_blade_its_loads(blade):
    model = aelith.FreeWake(make_rotor(blade), steps_per_revolution=12)
    op = OPS["forward"]
    inputs = op.inputs()
    plain = recorded = model.initial_rotor_state()
    for _ in range(6):
        expected, plain = model.step(inputs, plain, model.max_stable_dt(op))
        result, recorded, ds = free_wake_step(model, op, recorded)
    # Recording changes nothing: the same loads and the same wake.
    np.testing.assert_array_equal(result.F_world, expected.F_world)
    np.testing.assert_array_equal(_native.wake_particles(recorded), _native.wake_particles(plain))
    assert dict(ds.sizes) == {"blade": 3, "element": 16}
    T = float((ds["dT_dr"] * ds["dr"]).sum())
    assert T == pytest.approx(thrust(result, inputs), rel=1e-12)
    assert float((ds["dQ_dr"] * ds["dr"]).sum()) == pytest.approx(result.Q_spin, rel=1e-12)
    gamma = _native.vpm_state_arrays(recorded)["gamma"].reshape(3, 16)
    np.testing.assert_array_equal(ds["circulation"].values, gamma)
    # The blades stand 120 deg apart; the lifting line is clustered at root and tip.
    np.testing.assert_allclose(np.diff(ds["psi"].values) % (2 * np.pi), 2 * np.pi / 3, rtol=1e-12)
    assert ds["dr"].values[0] < ds["dr"].values[8]


# --------------------------------------------------------------------------- section polars


def section_polars_of(table, n):
    return _native._ElementPolars([table.compiled()] * n)


@pytest.mark.parametrize("flight", sorted(OPS))
def test_element_polars_of_one_table_are_bit_identical(flight):
    rotor = make_rotor("flap")
    inputs = OPS[flight].inputs()
    defn, table, n = rotor.definition(), TABLE.compiled(), rotor.n_elements
    sections = section_polars_of(TABLE, n)
    pairs = [
        (_aelith._QuasiStaticBEMTabulated(defn, table, 24), _native._QuasiStaticBEMSections(defn, sections, 24),
         _aelith.QuasiStaticRotorState()),
        (_aelith._PittPetersModelTabulated(defn, table, 24), _native._PittPetersModelSections(defn, sections, 24),
         _aelith.PittPetersRotorState(0.05, 0.01, -0.01)),
        (_aelith._OyeBEMModelTabulated(defn, table, 24, 0.0), _native._OyeBEMModelSections(defn, sections, 24, 0.0),
         _aelith.OyeRotorState(np.full(n, 0.03), np.linspace(0.01, 0.05, n))),
    ]
    for single, per_element, state in pairs:
        a, da = single.step(inputs, state, 1e-4)
        b, db = per_element.step(inputs, state, 1e-4)
        for field in ("F_world", "m_hub_world", "M_spin"):
            np.testing.assert_array_equal(getattr(a, field), getattr(b, field))
        assert a.Q_spin == b.Q_spin
        np.testing.assert_array_equal(da.to_array(), db.to_array())
        np.testing.assert_array_equal(single.inflow_taus(inputs, state), per_element.inflow_taus(inputs, state))
    vpm = _aelith._VpmRotorTabulated(defn, table)
    vpm_sections = _native._VpmRotorSections(vpm, sections)
    sa = sb = vpm.initial_rotor_state()
    for _ in range(4):
        ra, sa = vpm.step(inputs, sa, 0.004)
        rb, sb = vpm_sections.step(inputs, sb, 0.004)
        np.testing.assert_array_equal(ra.F_world, rb.F_world)


@pytest.mark.parametrize("model_cls", [*MODELS, aelith.FreeWake], ids=lambda m: m.__name__)
def test_a_rotor_of_one_section_polar_repeated_is_the_single_polar_rotor(model_cls):
    single = make_rotor()
    repeated = make_rotor(polar=None, polars=[TABLE, TABLE, TABLE], polar_r_over_R=[0.0, 0.4, 1.0])
    assert not repeated.has_sections and repeated.polar == TABLE
    op = OPS["forward"]
    inputs = op.inputs()
    settings = {"steps_per_revolution": 8, "revolutions": 2} if model_cls is aelith.FreeWake else {"n_psi": 12}
    a, b = model_cls(single, **settings), model_cls(repeated, **settings)
    sa, sb = a.initial_rotor_state(), b.initial_rotor_state()
    for _ in range(3):
        ra, sa = a.step(inputs, sa, 1e-3)
        rb, sb = b.step(inputs, sb, 1e-3)
        np.testing.assert_array_equal(ra.F_world, rb.F_world)
        assert ra.Q_spin == rb.Q_spin


def test_each_element_takes_its_interpolated_section():
    rotor = sections_rotor()
    assert rotor.has_sections
    polars = rotor.element_polars()
    x = rotor.element_radii_m() / rotor.radius_m
    # By hand: linear in r between the two neighbouring sections, on both grids.
    alpha = np.array([-26.0, -12.3, 0.0, 4.1, 11.0, 27.5])
    for j in (0, 7, 8, 15):
        k = 0 if x[j] < 0.55 else 1
        w = (x[j] - [0.0, 0.55][k]) / 0.55 if k == 0 else (x[j] - 0.55) / 0.45
        lo, hi = (TABLE, THICK) if k == 0 else (THICK, TABLE)
        cl, cd = polars[j].cl_cd(alpha)
        np.testing.assert_allclose(cl, (1 - w) * lo.cl_cd(alpha)[0] + w * hi.cl_cd(alpha)[0], rtol=1e-13, atol=1e-15)
        np.testing.assert_allclose(cd, (1 - w) * lo.cl_cd(alpha)[1] + w * hi.cl_cd(alpha)[1], rtol=1e-13)
    # The models read each element's own polar: the recorded cl is that polar's at the recorded alpha.
    ds = distribution(aelith.PittPeters(rotor, n_psi=12), OPS["forward"])
    for j in (0, 8, 15):
        e = ds.isel(element=j)
        cl, cd = polars[j].cl_cd(np.degrees(e["alpha"].values))
        np.testing.assert_allclose(e["cl"].values, cl, rtol=1e-12)
        np.testing.assert_allclose(e["cd"].values, cd, rtol=1e-12)
    # Below 15 deg the thick section lifts more than the thin one (its lift offset), so a
    # blade that is thick at mid-span alone lies between an all-thin and an all-thick blade.
    thrust_of = {name: aelith.QuasiStaticBEM(r).performance(OPS["hover"]).thrust_N
                 for name, r in (("thin", make_rotor()), ("mixed", rotor), ("thick", make_rotor(polar=THICK)))}
    assert thrust_of["thin"] < thrust_of["mixed"] < thrust_of["thick"]


def test_a_linear_section_blends_exactly():
    rotor = make_rotor(polar=None, polars=[LINEAR, THICK], polar_r_over_R=[0.0, 1.0])
    alpha = np.array([-40.0, -12.0, -11.9, 0.0, 5.0, 11.99, 12.0, 60.0])
    p = rotor.element_polars([0.25])[0]
    cl, cd = p.cl_cd(alpha)
    np.testing.assert_allclose(cl, 0.75 * LINEAR.cl_cd(alpha)[0] + 0.25 * THICK.cl_cd(alpha)[0], rtol=1e-12)
    np.testing.assert_allclose(cd, 0.75 * LINEAR.cl_cd(alpha)[1] + 0.25 * THICK.cl_cd(alpha)[1], rtol=1e-12)


@pytest.mark.parametrize("model_cls", [*MODELS, aelith.FreeWake], ids=lambda m: m.__name__)
def test_every_model_runs_a_section_rotor(model_cls):
    rotor = sections_rotor()
    settings = {"steps_per_revolution": 8, "revolutions": 2} if model_cls is aelith.FreeWake else {}
    model = model_cls(rotor, **settings)
    assert "Sections" in type(model.core).__name__
    perf = model.performance(OPS["hover"])
    assert perf.thrust_N > 0.0
    if model_cls is aelith.FreeWake:
        _, _, ds = free_wake_step(model, OPS["hover"], model.initial_rotor_state())
        np.testing.assert_allclose(ds["r"].values, _native.lifting_line_radii(model.core))
    else:
        pickle.loads(pickle.dumps(model))
        relaxed = _native.relax_inflow(model.core, model.initial_rotor_state(), OPS["hover"].inputs(), 5, 1e-4)
        assert type(relaxed) is type(model.initial_rotor_state())


def test_trim_of_a_section_rotor():
    rotor = sections_rotor()
    model = aelith.PittPeters(rotor)
    op = OPS["forward"]
    target = model.performance(op).thrust_N
    solution = model.trim(op, thrust_N=target)
    assert solution.converged
    assert solution.performance.thrust_N == pytest.approx(target, rel=1e-3)
    assert max(abs(m) for m in solution.performance.hub_moments_Nm) < 1e-3 * target * rotor.radius_m


@pytest.mark.parametrize(
    "change, error, match",
    [
        ({"polar_r_over_R": [0.0, 0.7, 0.5]}, ValueError, r"polar_r_over_R must be strictly increasing; section 2"),
        ({"polar_r_over_R": [0.2, 0.5, 1.0]}, ValueError, "polars must cover the blade"),
        ({"polar_r_over_R": [0.0, 0.5, 0.9]}, ValueError, "polars must cover the blade"),
        ({"polar_r_over_R": [-0.1, 0.5, 1.0]}, ValueError, r"within \[0, 1\]"),
        ({"polar_r_over_R": [0.0, 1.0]}, ValueError, r"one radius per polar \(3\), got 2"),
        ({"polar_r_over_R": None}, ValueError, "polars needs polar_r_over_R"),
        ({"polar": TABLE}, ValueError, "not both"),
        ({"polars": [TABLE]}, ValueError, "at least two sections"),
        ({"polars": [TABLE, "thick.csv", TABLE]}, TypeError, r"polars\[1\] must be an aelith Polar"),
        ({"polars": None, "polar": TABLE}, ValueError, "polar_r_over_R is given without polars"),
    ],
    ids=["not_increasing", "root_uncovered", "tip_uncovered", "outside", "count", "no_radii", "both",
         "one_section", "not_a_polar", "radii_alone"])
def test_bad_sections_name_the_argument(change, error, match):
    kwargs = dict(polar=None, polars=[TABLE, THICK, TABLE], polar_r_over_R=[0.0, 0.55, 1.0]) | change
    with pytest.raises(error, match=match):
        make_rotor(**kwargs)


def test_sections_round_trip_through_yaml_and_pickle(tmp_path):
    rotor = sections_rotor(name="sections")
    path = tmp_path / "rotor.yaml"
    rotor.to_yaml(path)
    back = Rotor.from_yaml(path)
    assert back == rotor and hash(back) == hash(rotor)
    assert back.polars == rotor.polars and np.array_equal(back.polar_r_over_R, rotor.polar_r_over_R)
    assert pickle.loads(pickle.dumps(rotor)) == rotor
    text = path.read_text()
    assert "polars:" in text and "polar_r_over_R:" in text
    path.write_text(text.replace("polar_r_over_R: [0.0, 0.55, 1.0]", "polar_r_over_R: [0.3, 0.55, 1.0]"))
    with pytest.raises(ValueError, match="rotor.yaml: Rotor.polars must cover the blade"):
        Rotor.from_yaml(path)


# --------------------------------------------------------------------------------- plots


def test_public_submodules_load_on_first_use():
    """``import aelith`` alone reaches the documented submodules as attributes."""
    import subprocess
    import sys

    code = ("import aelith; print(callable(aelith.plot.spanwise_loading), callable(aelith.distribution.hub_loads), "
            "callable(aelith.wake_geometry.tip_vortex), callable(aelith.io.load_state))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.split() == ["True"] * 4


def test_plots_draw_the_distribution():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    from aelith.plot import disc_map, spanwise_loading

    ds = distribution(aelith.PittPeters(make_rotor(), n_psi=12), OPS["forward"])
    fig = spanwise_loading(ds, label="forward")
    ax = fig.axes[0]
    np.testing.assert_allclose(ax.lines[0].get_ydata(), ds["dT_dr"].mean("azimuth").values)
    plt.close(fig)
    fig = disc_map(ds, "alpha")
    mesh = fig.axes[0].collections[0]
    np.testing.assert_allclose(np.asarray(mesh.get_array()).reshape(16, 12),
                               np.degrees(ds["alpha"].transpose("element", "azimuth").values))
    plt.close(fig)
    with pytest.raises(ValueError, match="needs an azimuth-resolved distribution"):
        disc_map(distribution(aelith.QuasiStaticBEM(make_rotor()), OPS["hover"]))


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda d, t, n: _native._ElementPolars("tables"), TypeError, "argument 'tables'"),
        (lambda d, t, n: _native._ElementPolars([]), ValueError, "at least one table"),
        (lambda d, t, n: _native._ElementPolars([t, 1.0]), TypeError, "item 1 is a 'float', not a TabulatedPolar"),
        (lambda d, t, n: _native._QuasiStaticBEMSections(d, t, 12), TypeError, "argument 'polar'"),
        (lambda d, t, n: _native._PittPetersModelSections(d, _native._ElementPolars([t] * (n - 1)), 12), ValueError,
         r"argument 'polar': holds 15 element tables, the blade has 16 elements"),
        (lambda d, t, n: _native._OyeBEMModelSections(d, _native._ElementPolars([t] * n), 0, 0.0), ValueError,
         "n_psi_elements"),
        (lambda d, t, n: _native._VpmRotorSections(_aelith._PittPetersModelTabulated(d, t, 12),
                                                   _native._ElementPolars([t] * n)), TypeError, "argument 'rotor'"),
        (lambda d, t, n: _native._VpmRotorSections(_aelith._VpmRotorTabulated(d, t), _native._ElementPolars([t] * 3)),
         ValueError, "holds 3 element tables"),
        (lambda d, t, n: _native.vpm_step_loads(d, None, None, 0.1), TypeError, "argument 'rotor'"),
        (lambda d, t, n: _native.lifting_line_radii(t), TypeError, "argument 'rotor'"),
        (lambda d, t, n: _native.relax_inflow(t, _aelith.QuasiStaticRotorState(), OPS["hover"].inputs()), TypeError,
         "argument 'aero'"),
        (lambda d, t, n: _native.relax_inflow(_aelith._OyeBEMModelTabulated(d, t, 12, 0.0),
                                              _aelith.PittPetersRotorState(0, 0, 0), OPS["hover"].inputs()),
         TypeError, "'PittPetersRotorState' object cannot be converted to 'OyeRotorState'"),
        (lambda d, t, n: _native.solve_trim_cyclic(_aelith._PittPetersModelTabulated(d, t, 12),
                                                   _aelith.PittPetersRotorState(0, 0, 0), OPS["hover"].inputs(),
                                                   tilt_min=0.1, tilt_max=-0.1), ValueError, "tilt_min must be <="),
    ],
    ids=["tables_not_a_list", "no_tables", "not_a_table", "single_polar_to_sections", "table_count",
         "no_azimuth_stations", "vpm_from_bem", "vpm_table_count", "step_of_a_definition", "radii_of_a_polar",
         "relax_a_polar", "relax_state_kind", "trim_bounds"])
def test_compiled_additions_refuse_bad_arguments(call, error, match):
    rotor = make_rotor()
    with pytest.raises(error, match=match):
        call(rotor.definition(), TABLE.compiled(), rotor.n_elements)
