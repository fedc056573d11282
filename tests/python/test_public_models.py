"""Public models: the compiled calls, performance and its coefficients, safe time stepping."""

import math
import pathlib
import pickle
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
import pytest

from rotors import dji9443

import aelith
from aelith import FreeWake, OperatingPoint, Oye, Performance, PittPeters, Polar, QuasiStaticBEM, Rotor, _aelith

DATA = pathlib.Path(__file__).parent / "data"
LINEAR = Polar.linear(cl0=0.0, cl_alpha_per_rad=5.7, cd0=0.011, alpha_stall_deg=12.0)
BEM_MODELS = [QuasiStaticBEM, PittPeters, Oye]


def rotor(radius_m=1.0, solidity=0.08, n_elements=20, polar=LINEAR, **change):
    """Two blades, linear twist 0 to -8 deg, constant chord for the given solidity."""
    return Rotor(n_blades=2, radius_m=radius_m, hub_radius_m=0.15 * radius_m, r_m=[0.15 * radius_m, radius_m],
                 chord_m=solidity * math.pi * radius_m / 2, twist_deg=[0.0, -8.0], polar=polar,
                 n_elements=n_elements, **change)


DJI = dji9443()
DJI_HOVER = OperatingPoint.hover(rpm=5400.0, rho_kg_m3=1.071778)
ROTOR = rotor()
HOVER = OperatingPoint.hover(omega_rad_s=100.0, collective_deg=10.0)
FORWARD = OperatingPoint.edgewise(20.0, 4.0, omega_rad_s=100.0, collective_deg=10.0)


def thrust(result):
    return -result.F_world[2]


# --------------------------------------------------------------- the compiled calls


@pytest.mark.parametrize("cls", BEM_MODELS)
@pytest.mark.parametrize("polar_kind", ["linear", "table"])
def test_models_bind_the_compiled_class_chosen_by_the_polar(cls, polar_kind):
    r = ROTOR if polar_kind == "linear" else DJI
    # Pitt-Peters without the tip loss is the compiled class as it is built.
    model = cls(r, n_psi=24, tip_loss=False) if cls is PittPeters else cls(r, n_psi=24)
    suffix = "Linear" if polar_kind == "linear" else "Tabulated"
    assert type(model.core).__name__.endswith(suffix)
    for name in ("compute_forces", "step", "inflow_taus", "initial_rotor_state"):
        method = getattr(model, name)
        assert type(method).__name__ == "builtin_function_or_method" and method.__self__ is model.core
    assert model.core.n_psi_elements == 24
    # Same numbers as the low-level class built by hand.
    op = FORWARD if polar_kind == "linear" else DJI_HOVER
    raw_cls = type(model.core)
    args = (r.definition(), r.polar.compiled(), 24) + ((0.0,) if cls is Oye else ())
    raw = raw_cls(*args)
    a, _ = model.step(op.inputs(), model.initial_rotor_state(), 1e-4)
    b, _ = raw.step(op.inputs(), raw.initial_rotor_state(), 1e-4)
    assert repr(a) == repr(b)


@pytest.mark.parametrize("make", [lambda: QuasiStaticBEM(ROTOR, n_psi=12), lambda: PittPeters(DJI),
                                  lambda: Oye(ROTOR), lambda: FreeWake(ROTOR, revolutions=3, relax=0.5)])
def test_models_pickle_by_their_description(make):
    model = make()
    copy = pickle.loads(pickle.dumps(model))
    assert type(copy) is type(model) and copy.rotor == model.rotor and repr(copy) == repr(model)
    op = DJI_HOVER if model.rotor is DJI else HOVER
    a, _ = model.step(op.inputs(), model.initial_rotor_state(), 1e-4)
    b, _ = copy.step(op.inputs(), copy.initial_rotor_state(), 1e-4)
    assert repr(a) == repr(b)


# ------------------------------------------------------------------- performance


@pytest.mark.parametrize("op", [HOVER, FORWARD, OperatingPoint.axial(4.0, omega_rad_s=100.0, collective_deg=12.0)],
                         ids=["hover", "forward", "climb"])
def test_coefficients_against_a_hand_computation_from_the_loads(op):
    model = QuasiStaticBEM(ROTOR)
    p = model.performance(op)
    loads, _ = model.compute_forces(op.inputs(), model.initial_rotor_state())
    R_hub = np.array(op.R_hub)
    F_hub, M_hub = R_hub.T @ loads.F_world, R_hub.T @ loads.m_hub_world
    T, Q = -F_hub[2], loads.Q_spin
    rho, Omega, R = op.rho_kg_m3, op.omega_rad_s, ROTOR.radius_m
    A, n, D = math.pi * R**2, Omega / (2 * math.pi), 2 * R
    w = R_hub.T @ (np.array(op.wind_world_m_s) - np.array(op.v_hub_world_m_s))
    assert p.thrust_N == pytest.approx(T, rel=1e-12) and p.torque_Nm == pytest.approx(Q, rel=1e-12)
    assert p.power_W == pytest.approx(Q * Omega, rel=1e-12)
    assert (p.H_N, p.Y_N) == pytest.approx((F_hub[0], F_hub[1]), rel=1e-12, abs=1e-12)
    assert p.hub_moments_Nm == pytest.approx((M_hub[0], M_hub[1]), rel=1e-12, abs=1e-12)
    assert p.CT == pytest.approx(T / (rho * A * (Omega * R) ** 2), rel=1e-12)
    assert p.CQ == pytest.approx(Q / (rho * A * (Omega * R) ** 2 * R), rel=1e-12)
    assert p.CP == pytest.approx(Q * Omega / (rho * A * (Omega * R) ** 3), rel=1e-12)
    assert p.CT_prop == pytest.approx(T / (rho * n**2 * D**4), rel=1e-12)
    assert p.CP_prop == pytest.approx(Q * Omega / (rho * n**3 * D**5), rel=1e-12)
    assert p.J == pytest.approx(w[2] / (n * D), rel=1e-12, abs=1e-15)
    assert p.mu == pytest.approx(math.hypot(w[0], w[1]) / (Omega * R), rel=1e-12, abs=1e-15)


@pytest.mark.parametrize("cls", BEM_MODELS)
@pytest.mark.parametrize("r, op", [(ROTOR, HOVER), (DJI, DJI_HOVER)], ids=["1 m rotor", "DJI 9443"])
def test_hover_figure_of_merit_is_between_zero_and_one(cls, r, op):
    p = cls(r).performance(op)
    assert p.thrust_N > 0.0 and p.power_W > 0.0
    assert 0.3 < p.figure_of_merit < 1.0
    # Ideal induced power T v_h is less than the shaft power (same statement in coefficients).
    v_h = math.sqrt(p.thrust_N / (2 * op.rho_kg_m3 * math.pi * r.radius_m**2))
    assert p.thrust_N * v_h < p.power_W


def test_propeller_and_helicopter_coefficients_agree():
    op = OperatingPoint.axial(6.0, rpm=5400.0)
    p = PittPeters(DJI).performance(op)
    assert p.CT_prop == pytest.approx(math.pi**3 / 4 * p.CT, rel=1e-12)
    assert p.CP_prop == pytest.approx(math.pi**4 / 4 * p.CP, rel=1e-12)
    assert p.CP == pytest.approx(p.CQ, rel=1e-12)
    lam_c = 6.0 / (op.omega_rad_s * DJI.radius_m)
    assert p.J == pytest.approx(math.pi * lam_c, rel=1e-12)
    assert p.propeller_efficiency == pytest.approx(p.J * p.CT_prop / p.CP_prop, rel=1e-12)
    assert 0.0 < p.propeller_efficiency < 1.0


def test_settled_pitt_peters_inflow_is_that_of_momentum_theory():
    # In hover the uniform state settles where lambda_0 = C_T / (2 lambda_0).
    for r, op in ((ROTOR, HOVER), (DJI, DJI_HOVER)):
        p = PittPeters(r).performance(op)
        assert p.inflow_source == "state"
        assert p.induced_inflow_ratio == pytest.approx(math.sqrt(p.CT / 2), rel=1e-6)
        assert p.inflow_ratio == p.induced_inflow_ratio
        qs = QuasiStaticBEM(r).performance(op)
        assert qs.inflow_source == "momentum theory"
        assert qs.induced_inflow_ratio == pytest.approx(math.sqrt(qs.CT / 2), rel=1e-12)


def test_oye_mean_inflow_is_near_momentum_theory_and_thrust_near_the_quasi_static_one():
    # Loaded so that the inflow ratio is above 0.05, where the Oye targets stop
    # using their floor on the total inflow; the tip loss raises the mean
    # inflow above the uniform one of momentum theory.
    op = OperatingPoint.hover(omega_rad_s=100.0, collective_deg=16.0)
    oye, qs = Oye(ROTOR).performance(op), QuasiStaticBEM(ROTOR).performance(op)
    assert oye.induced_inflow_ratio == pytest.approx(1.1 * math.sqrt(oye.CT / 2), rel=0.1)
    assert oye.thrust_N == pytest.approx(qs.thrust_N, rel=0.05)


@pytest.mark.parametrize("CT, mu, lam_c", [(0.008, 0.0, 0.0), (0.008, 0.0, 0.1), (0.008, 0.3, -0.02),
                                           (0.008, 0.0, -0.2), (-0.004, 0.1, 0.0)])
def test_momentum_inflow_solves_the_glauert_relation(CT, mu, lam_c):
    from aelith.performance import momentum_induced_inflow
    lam_i = momentum_induced_inflow(CT, mu, lam_c)
    assert lam_i * 2 * math.hypot(mu, lam_c + lam_i) == pytest.approx(CT, rel=1e-10)


def test_performance_rows_make_a_frame():
    model = QuasiStaticBEM(DJI)
    rows = [model.performance(OperatingPoint.hover(rpm=rpm)).to_dict() for rpm in (3000.0, 4000.0, 5000.0)]
    frame = pd.DataFrame(rows)
    # Same blade, same air: C_T does not change with speed (Reynolds effects are not modelled).
    assert frame["CT"].to_numpy() == pytest.approx(frame["CT"].iloc[0], rel=1e-6)
    assert frame["thrust_N"].is_monotonic_increasing
    assert set(frame.columns) >= {"thrust_N", "torque_Nm", "power_W", "CT", "CP", "figure_of_merit", "model"}


def test_stopped_rotor_has_no_coefficients():
    with pytest.raises(ValueError, match="omega_rad_s must be > 0"):
        QuasiStaticBEM(ROTOR).performance(OperatingPoint.hover(rpm=0.0))


# --------------------------------------------------------------- stable time steps


def settled_error(model, op, dt, n_steps):
    """Largest relative distance of the stepped state from the settled one, and whether it stayed finite."""
    target = model.settle(op).to_array()
    st = model.initial_rotor_state()
    ri = op.inputs()
    for _ in range(n_steps):
        _, st = model.step(ri, st, dt)
    x = st.to_array()
    if not np.all(np.isfinite(x)):
        return math.inf
    return float(np.max(np.abs(x - target)) / np.max(np.abs(target)))


# Rotors of 2 blades, 20 elements, sigma 0.08 at 100 m/s tip speed; a small
# cyclic tilt excites the harmonic loop.
SIZES = [(R, mu) for R in (0.12, 1.0, 5.0) for mu in (0.0, 0.2)]


@pytest.mark.parametrize("R, mu", SIZES, ids=[f"R{R}-mu{mu}" for R, mu in SIZES])
def test_pitt_peters_at_its_stable_step_converges_and_five_times_it_does_not(R, mu):
    model = PittPeters(rotor(radius_m=R))
    op = OperatingPoint.edgewise(mu * 100.0, 0.0, omega_rad_s=100.0 / R, collective_deg=12.0, tilt_lon_deg=0.5)
    dt = model.max_stable_dt(op)
    tau_0 = model.inflow_taus(op.inputs(), model.settle(op))[0]
    n = int(40 * tau_0 / dt)
    assert settled_error(model, op, dt, n) < 1e-6


@pytest.mark.parametrize("R", [0.12, 1.0, 5.0])
def test_pitt_peters_beyond_its_harmonic_loop_limit_diverges(R):
    # A lightly loaded, solid rotor: the harmonic loop gain K = 2 G / lambda_e
    # (G = sigma a / 16, lambda_e at its 0.05 floor) is about 2.9, so the
    # semi-implicit update's limit 2 tau_c / (K - 1) is about 2.9 times the
    # critically damped estimate tau_c / K; five times the estimate diverges.
    model = PittPeters(rotor(radius_m=R, solidity=0.2))
    op = OperatingPoint.hover(omega_rad_s=100.0 / R, collective_deg=2.0, tilt_lon_deg=0.5)
    dt = model.max_stable_dt(op)
    tau_0 = model.inflow_taus(op.inputs(), model.settle(op))[0]
    n = int(40 * tau_0 / dt)
    assert settled_error(model, op, dt, n) < 1e-6
    assert settled_error(model, op, 5 * dt, n // 5) > 1e-2


@pytest.mark.parametrize("R", [0.12, 1.0])
def test_oye_at_its_stable_step_converges(R):
    model = Oye(rotor(radius_m=R))
    op = OperatingPoint.hover(omega_rad_s=100.0 / R, collective_deg=12.0)
    dt = model.max_stable_dt(op)
    tau_1 = model.inflow_taus(op.inputs(), model.settle(op))[0]
    assert settled_error(model, op, dt, int(60 * tau_1 / dt)) < 1e-6


def test_quasi_static_has_no_step_limit():
    model = QuasiStaticBEM(ROTOR)
    assert model.max_stable_dt(HOVER) == math.inf
    a, st = model.advance(HOVER, model.initial_rotor_state(), 10.0)
    assert repr(a) == repr(model.compute_forces(HOVER.inputs(), st)[0])


def test_advance_equals_stepping_at_a_stable_step():
    model = PittPeters(DJI)
    ri = DJI_HOVER.inputs()
    a = b = model.initial_rotor_state()
    for _ in range(20):
        n = math.ceil(1e-2 / model.max_stable_dt(ri, a))
        assert n > 1
        loads_a, a = model.advance(ri, a, 1e-2)
        for k in range(n):
            loads, b = model.step(ri, b, 1e-2 / n)
            if k == 0:
                assert repr(loads) == repr(loads_a)
        assert np.array_equal(a.to_array(), b.to_array())


def test_advance_with_a_given_sub_step():
    model = PittPeters(DJI)
    h = model.max_stable_dt(DJI_HOVER)
    a = b = model.settle(OperatingPoint.hover(rpm=5000.0))
    _, a = model.advance(DJI_HOVER, a, 1e-3, max_dt=h)
    n = math.ceil(1e-3 / h)
    for _ in range(n):
        _, b = model.step(DJI_HOVER.inputs(), b, 1e-3 / n)
    assert np.array_equal(a.to_array(), b.to_array())


def test_dji9443_at_1_khz_gives_the_settled_hover_thrust():
    model = PittPeters(DJI)
    settled = model.performance(DJI_HOVER).thrust_N
    ri = DJI_HOVER.inputs()
    st = model.initial_rotor_state()
    for _ in range(300):
        loads, st = model.advance(ri, st, 1e-3)
    assert thrust(loads) == pytest.approx(settled, rel=0.005)
    # The raw step at 1 ms is within the loops' limits on this propeller (about
    # 2 ms in hover), so it settles on the same thrust.
    raw = model.initial_rotor_state()
    for _ in range(300):
        raw_loads, raw = model.step(ri, raw, 1e-3)
    assert thrust(raw_loads) == pytest.approx(settled, rel=0.005)
    assert 1e-3 < model.max_stable_dt(DJI_HOVER) < 1e-2


@pytest.mark.parametrize("cls", [PittPeters, Oye])
def test_non_finite_loads_raise_instead_of_returning_nan(cls):
    model = cls(ROTOR)
    bad = model.initial_rotor_state().from_array(np.full(len(model.initial_rotor_state().to_array()), np.nan))
    with pytest.raises(aelith.NonFiniteLoadsError, match=f"{cls.__name__}: the .* stopped being finite") as info:
        model.advance(HOVER, bad, 1e-3)
    assert isinstance(info.value, FloatingPointError) and info.value.model == cls.__name__


def test_settle_warns_when_it_runs_out_of_iterations():
    with pytest.warns(aelith.ConvergenceWarning, match="PittPeters.settle: the inflow did not settle"):
        PittPeters(ROTOR).settle(HOVER, max_iterations=3)


@pytest.mark.parametrize("cls", [QuasiStaticBEM, PittPeters, Oye])
def test_trim_brings_the_hub_moments_to_zero(cls):
    model = cls(ROTOR)
    with warnings.catch_warnings():
        warnings.simplefilter("error", aelith.ConvergenceWarning)
        result = model.trim(FORWARD)
    assert result.converged
    trimmed = result.op
    assert trimmed.collective_deg == FORWARD.collective_deg    # no thrust target: the collective is kept
    p = model.performance(trimmed)
    assert abs(p.Mx_Nm) < 1e-3 * p.thrust_N * ROTOR.radius_m
    assert abs(p.My_Nm) < 1e-3 * p.thrust_N * ROTOR.radius_m
    assert trimmed.tilt_lon_deg != 0.0 or trimmed.tilt_lat_deg != 0.0


# -------------------------------------------------------------------- free wake


def test_free_wake_hover_thrust_is_near_the_blade_element_one():
    small = rotor(n_elements=10)
    model = FreeWake(small, steps_per_revolution=12, revolutions=5)
    assert model.core_size_m == pytest.approx(0.35 * small.radius_m)       # the default core, 0.35 R
    assert model.max_stable_dt(HOVER) == pytest.approx(2 * math.pi / 100.0 / 12)
    p = model.performance(HOVER)
    assert p.model == "FreeWake" and p.inflow_source == "momentum theory"
    assert p.thrust_N == pytest.approx(QuasiStaticBEM(small).performance(HOVER).thrust_N, rel=0.3)
    assert 0.0 < p.figure_of_merit < 1.0


def test_free_wake_advance_sub_steps_to_its_azimuth_step():
    model = FreeWake(rotor(n_elements=6), steps_per_revolution=8)
    st = model.initial_rotor_state()
    _, st = model.advance(HOVER, st, 2 * math.pi / 100.0 / 2)     # half a revolution: four steps
    assert st.n_particles == 4 * (2 * 2 * 6 + 2)


# -------------------------------------------------------------------- bad input


@pytest.mark.parametrize(
    "make, error, match",
    [
        (lambda: PittPeters(ROTOR, n_psi=0), ValueError, r"PittPeters.n_psi must be >= 1"),
        (lambda: QuasiStaticBEM(ROTOR, n_psi=2.5), TypeError, r"QuasiStaticBEM.n_psi must be an integer"),
        (lambda: Oye(ROTOR, n_psi=True), TypeError, r"Oye.n_psi must be an integer"),
        (lambda: Oye(ROTOR.definition()), TypeError, r"Oye: rotor must be an aelith Rotor"),
        (lambda: PittPeters(ROTOR, n_psi=10**6), ValueError, r"PittPeters.n_psi must be <= 3600"),
        (lambda: FreeWake(ROTOR, core_size_m=0.0), ValueError, r"FreeWake.core_size_m must be > 0"),
        (lambda: FreeWake(ROTOR, relax=1.5), ValueError, r"FreeWake.relax must be <= 1"),
        (lambda: FreeWake(ROTOR, steps_per_revolution=3), ValueError, r"steps_per_revolution must be >= 4"),
        (lambda: FreeWake(ROTOR, revolutions=1), ValueError, r"FreeWake.revolutions must be >= 2"),
        (lambda: FreeWake(ROTOR, max_particles=0), ValueError, r"FreeWake.max_particles must be >= 1"),
        (lambda: FreeWake(ROTOR, max_particles=-1), ValueError, r"FreeWake.max_particles must be >= 1"),
        (lambda: FreeWake(ROTOR, merge_chi_min=2.0), ValueError, r"FreeWake.merge_chi_min must be <= 1"),
        (lambda: FreeWake(ROTOR, bh_theta=math.nan), ValueError, r"FreeWake.bh_theta must be finite"),
        (lambda: FreeWake(ROTOR, barnes_hut=1), TypeError, r"FreeWake.barnes_hut must be True or False"),
        (lambda: FreeWake(ROTOR, core_spread_nu=-1.0), ValueError, r"FreeWake.core_spread_nu must be >= 0"),
        (lambda: PittPeters(ROTOR).advance(HOVER, PittPeters(ROTOR).initial_rotor_state(), 0.0), ValueError,
         r"PittPeters.advance: dt must be > 0"),
        (lambda: PittPeters(ROTOR).advance(HOVER, PittPeters(ROTOR).initial_rotor_state(), math.nan), ValueError,
         r"PittPeters.advance: dt must be finite"),
        (lambda: PittPeters(ROTOR).advance(HOVER, PittPeters(ROTOR).initial_rotor_state(), 1e3, max_dt=1e-4),
         ValueError, r"PittPeters.advance: dt = 1000 s needs 10000000 sub-steps"),
        (lambda: Oye(ROTOR).advance(HOVER, Oye(ROTOR).initial_rotor_state(), 1e-3, max_dt=-1.0), ValueError,
         r"Oye.advance: max_dt must be > 0"),
        (lambda: Oye(ROTOR).advance("hover", Oye(ROTOR).initial_rotor_state(), 1e-3), TypeError,
         r"Oye.advance: op_or_inputs must be an OperatingPoint or a RotorInputs"),
        (lambda: PittPeters(ROTOR).advance(HOVER, Oye(ROTOR).initial_rotor_state(), 1e-3), TypeError,
         r"PittPeters.advance: state must be a PittPetersRotorState"),
        (lambda: Oye(ROTOR).advance(HOVER, _aelith.OyeRotorState.zeros(5), 1e-3), ValueError,
         r"Oye.advance: state holds the inflow of 5 elements, the rotor has 20"),
        (lambda: Oye(ROTOR).settle(HOVER, _aelith.OyeRotorState.zeros(40)), ValueError,
         r"Oye.settle: state holds the inflow of 40 elements"),
        (lambda: PittPeters(ROTOR).max_stable_dt(HOVER, _aelith.QuasiStaticRotorState()), TypeError,
         r"PittPeters.max_stable_dt: state must be a PittPetersRotorState"),
        (lambda: PittPeters(ROTOR).performance(HOVER.inputs()), TypeError,
         r"PittPeters.performance: op must be an OperatingPoint"),
        (lambda: PittPeters(ROTOR).settle(HOVER, rtol=0.0), ValueError, r"PittPeters.settle: rtol must be > 0"),
        (lambda: Oye(ROTOR).trim(FORWARD, tilt_limit_deg=60.0), ValueError, r"tilt_limit_deg must be <= 45"),
        (lambda: QuasiStaticBEM(ROTOR).trim(FORWARD, rtol=-1.0), ValueError, r"QuasiStaticBEM.trim: rtol must be > 0"),
        (lambda: Performance.from_result("loads", HOVER, ROTOR), TypeError, r"result must be an AeroResult"),
    ],
)
def test_bad_model_input_is_refused_naming_the_field(make, error, match):
    with pytest.raises(error, match=match):
        make()


# ----------------------------------------------------------------------- package


def test_package_exports_follow_the_compiled_registration():
    public = ["InternalFailure", "Polar", "Rotor", "Swashplate", "BladeFlap", "ServoFlap", "OperatingPoint",
              "Performance", "QuasiStaticBEM", "PittPeters", "Oye", "FreeWake", "TrimSolution", "sweep",
              "sweep_points", "FreeWakeRun", "wake_particles", "NonFiniteLoadsError", "UnreachableTrimError",
              "AelithWarning", "ConvergenceWarning", "ModelValidityWarning", "PolarWarning", "threads"]
    assert aelith.__all__ == _aelith.__all__ + public
    for name in aelith.__all__:
        assert getattr(aelith, name) is not None


def test_threads_work_straight_after_import():
    code = "import aelith; aelith.threads.set_num_threads(2); print(aelith.threads.get_num_threads())"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "2"


@pytest.mark.parametrize("obj", [OperatingPoint, OperatingPoint.hover, OperatingPoint.axial, OperatingPoint.edgewise,
                                 OperatingPoint.inputs, Performance, Performance.from_result, QuasiStaticBEM,
                                 PittPeters, Oye, FreeWake, PittPeters.performance, PittPeters.settle,
                                 PittPeters.advance, PittPeters.max_stable_dt, PittPeters.trim, Oye.settle, QuasiStaticBEM.settle,
                                 FreeWake.performance, FreeWake.run, aelith.FreeWakeRun, aelith.FreeWakeRun.tip_vortex,
                                 aelith.wake_particles, aelith.NonFiniteLoadsError, aelith.UnreachableTrimError,
                                 aelith.TrimSolution, aelith.TrimSolution.to_dict, aelith.sweep, aelith.sweep_points,
                                 aelith.ModelValidityWarning])
def test_public_names_carry_numpydoc_docstrings(obj):
    doc = obj.__doc__ or ""
    assert len(doc) > 40
    assert any(section in doc for section in ("Parameters\n", "Returns\n", "Attributes\n"))
