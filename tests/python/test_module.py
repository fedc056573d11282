"""The module as a whole: registration, class conventions, errors, import."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest

import aelith
from aelith import _aelith

REGISTRATION = [
    "cyclic_coeffs", "omega_derivative", "step_omega", "LinearPolar", "TabulatedPolar",
    "BladeGeometry", "LinearPolarParameters", "ControlProperties", "ServoFlapGeometry",
    "ServoFlapActuation", "FlapProperties", "RotorDefinition", "QuasiStaticRotorState",
    "PittPetersRotorState", "OyeRotorState", "VpmRotorState", "RotorInputs", "AeroResult",
    "_QuasiStaticBEMLinear", "_QuasiStaticBEMTabulated", "_PittPetersModelLinear",
    "_PittPetersModelTabulated", "_OyeBEMModelLinear", "_OyeBEMModelTabulated",
    "_VpmRotorLinear", "_VpmRotorTabulated", "TrimResult", "solve_trim_cyclic_py",
    "relax_inflow_py",
]
FINAL_CLASSES = [
    "LinearPolar", "TabulatedPolar", "LinearPolarParameters", "ControlProperties",
    "ServoFlapGeometry", "ServoFlapActuation", "FlapProperties", "RotorDefinition", "RotorInputs",
    "AeroResult", "QuasiStaticRotorState", "PittPetersRotorState", "OyeRotorState", "TrimResult",
    "VpmRotorState",
]
SUBCLASSABLE = [
    "BladeGeometry", "_QuasiStaticBEMLinear", "_QuasiStaticBEMTabulated", "_PittPetersModelLinear",
    "_PittPetersModelTabulated", "_OyeBEMModelLinear", "_OyeBEMModelTabulated",
    "_VpmRotorLinear", "_VpmRotorTabulated",
]
VPM_SIGNATURE = (
    "(defn, polar, max_particles=4800, sigma=0.18, relax=0.35, nonlinear_lifting_line=True, "
    "tip_clustering=True, local_core=True, barnes_hut=False, bh_theta=0.5, bh_min_particles=2048, "
    "merge_wake=False, merge_every=0, merge_min_particles=0, merge_kappa=0.7, merge_chi_min=0.9, "
    "merge_region_dist=0.0, core_spread_nu=0.0, strength_decay_tau_rev=0.0)"
)
SIGNATURES = {
    "cyclic_coeffs": "(tilt_lon, tilt_lat, control=None)",
    "omega_derivative": "(omega, q_aero, motor_torque_nm, i_ode_kgm2, bearing_friction_nm=0.0)",
    "step_omega": "(omega, q_aero, motor_torque_nm, i_ode_kgm2, dt, bearing_friction_nm=0.0)",
    "LinearPolar": "(CL0, CL_alpha_per_rad, CD0, alpha_stall_rad)",
    "TabulatedPolar": "(alpha_rad, cl, cd)",
    "BladeGeometry": "(n_blades, radius_m, root_cutout_m, chord_m, twist_deg, n_elements, "
                     "r_stations_m, chord_stations_m, twist_stations_deg, tip_loss=True)",
    "LinearPolarParameters": "(CL0, CL_alpha_per_rad, CD0, alpha_stall_deg)",
    "ControlProperties": "(swashplate_pitch_gain_rad, swashplate_phase_deg)",
    "ServoFlapGeometry": "(C_M_delta_per_rad, r_inner_m, r_outer_m)",
    "ServoFlapActuation": "(I_theta_kgm2, damper_Nms_per_rad, flap, ac_offset_m=0.0, blade_Cm_AC=0.0)",
    "FlapProperties": "(I_blade_flap_kgm2, omega_nr_rad_s)",
    "RotorDefinition": "(blade, airfoil, control, name, description, servoflap=None, flap=None)",
    "QuasiStaticRotorState": "()",
    "_QuasiStaticBEMLinear": "(defn, polar, n_psi_elements)",
    "_QuasiStaticBEMTabulated": "(defn, polar, n_psi_elements)",
    "PittPetersRotorState": "(lambda_0, lambda_c, lambda_s)",
    "OyeRotorState": "(W_int, W)",
    "_PittPetersModelLinear": "(defn, polar, n_psi_elements)",
    "_PittPetersModelTabulated": "(defn, polar, n_psi_elements)",
    "_OyeBEMModelLinear": "(defn, polar, n_psi_elements, coupling_k)",
    "_OyeBEMModelTabulated": "(defn, polar, n_psi_elements, coupling_k)",
    "relax_inflow_py": "(aero, state, inputs, n_steps=200, dt=0.005)",
    "VpmRotorState": "()",
    "_VpmRotorLinear": VPM_SIGNATURE,
    "_VpmRotorTabulated": VPM_SIGNATURE,
    "RotorInputs": "(collective_rad, tilt_lon, tilt_lat, R_hub, v_hub_world, wind_world, "
                   "omega_rad_s, rho_kg_m3)",
}


def test_registration_order_is_all():
    assert _aelith.__all__ == REGISTRATION
    for name in REGISTRATION:
        assert getattr(_aelith, name) is getattr(aelith, name)


def test_module_identity():
    assert _aelith.__name__ == "aelith._aelith"
    assert _aelith.__doc__ == ""


@pytest.mark.parametrize("name", FINAL_CLASSES)
def test_classes_report_module_and_name_and_are_final(name):
    cls = getattr(_aelith, name)
    assert cls.__module__ == "aelith._aelith"
    assert cls.__name__ == name
    assert cls.__qualname__ == name
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("name", SUBCLASSABLE)
def test_subclassable_classes(name):
    cls = getattr(_aelith, name)
    assert cls.__module__ == "aelith._aelith" and cls.__qualname__ == name
    assert issubclass(type("Sub", (cls,), {}), cls)


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_text_signatures(name):
    assert getattr(_aelith, name).__text_signature__ == SIGNATURES[name]


def test_docstrings():
    assert _aelith.AeroResult.__text_signature__ is None
    assert _aelith.omega_derivative.__doc__ == (
        "Rigid-body rotor spin ODE derivative. See aelith_core::mechanical for the\n"
        "full physics (Coulomb bearing friction is always a parameter; pass\n"
        "bearing_friction_nm=0.0 for a frictionless bearing).")
    assert _aelith.step_omega.__doc__ == (
        "Semi-implicit (locally-frozen relaxation) step for the rigid-body spin\n"
        "ODE. This is the single canonical, recommended integrator -- see\n"
        "aelith_core::mechanical for the full derivation and stability properties.")


def test_no_constructor():
    with pytest.raises(TypeError, match=r"^No constructor defined for AeroResult$"):
        _aelith.AeroResult()


def test_internal_failure_is_a_base_exception_only():
    assert issubclass(aelith.InternalFailure, BaseException)
    assert not issubclass(aelith.InternalFailure, Exception)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: _aelith.omega_derivative(1, 2, 3),
         "omega_derivative() missing 1 required positional argument: 'i_ode_kgm2'"),
        (lambda: _aelith.step_omega(1, 2),
         "step_omega() missing 3 required positional arguments: 'motor_torque_nm', 'i_ode_kgm2', and 'dt'"),
        (lambda: _aelith.step_omega(1, 2, 3),
         "step_omega() missing 2 required positional arguments: 'i_ode_kgm2' and 'dt'"),
        (lambda: _aelith.omega_derivative(1, 2, 3, 4, 5, 6),
         "omega_derivative() takes from 4 to 5 positional arguments but 6 were given"),
        (lambda: _aelith.omega_derivative(1, 2, 3, 4, omega=1),
         "omega_derivative() got multiple values for argument 'omega'"),
        (lambda: _aelith.omega_derivative(1, 2, 3, 4, spin=1),
         "omega_derivative() got an unexpected keyword argument 'spin'"),
        (lambda: _aelith.RotorInputs(1, 2, 3, 4, 5, 6, 7, 8, 9),
         "RotorInputs.__new__() takes 8 positional arguments but 9 were given"),
        (lambda: _aelith.RotorInputs(1, 2, 3, 4, 5, 6, 7, rho=1),
         "RotorInputs.__new__() got an unexpected keyword argument 'rho'"),
    ],
)
def test_argument_count_and_keyword_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_keywords_in_any_order():
    assert _aelith.omega_derivative(i_ode_kgm2=0.5, motor_torque_nm=5, q_aero=2, omega=100) == 6.0


def test_conversion_failure_names_the_argument_and_keeps_the_cause():
    with pytest.raises(TypeError) as info:
        _aelith.omega_derivative(1.0, "2", 3.0, 4.0)
    assert str(info.value).startswith("argument 'q_aero': ")
    assert isinstance(info.value.__cause__, TypeError)


def test_arguments_converted_in_signature_order():
    # Both are wrong; the first one in the signature is reported.
    with pytest.raises(TypeError, match="^argument 'omega': "):
        _aelith.omega_derivative(None, 1.0, 2.0, i_ode_kgm2="x")


def test_failed_calls_leak_no_references():
    arg = object()
    before = sys.getrefcount(arg)
    for _ in range(1000):
        with pytest.raises(TypeError):
            _aelith.omega_derivative(arg, 1, 2, 3)
        with pytest.raises(TypeError):
            _aelith.RotorInputs(0, 0, 0, np.eye(3), arg, np.zeros(3), 1, 1)
    assert sys.getrefcount(arg) == before


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=120)


def test_import_does_not_load_numpy():
    out = run_python("""
        import sys
        import aelith
        aelith.omega_derivative(1.0, 0.0, 1.0, 1.0)
        print('numpy' in sys.modules)
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "False"


def test_numpy_that_cannot_load_raises_internal_failure():
    out = run_python("""
        import sys
        for name in ("numpy", "numpy.core", "numpy._core", "numpy.core._multiarray_umath",
                     "numpy._core._multiarray_umath"):
            sys.modules[name] = None
        import aelith
        try:
            aelith.RotorInputs(0, 0, 0, [[1, 0, 0]], [0, 0, 0], [0, 0, 0], 1, 1)
        except Exception as e:
            print("plain exception", type(e))
        except BaseException as e:
            print(type(e).__name__)
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "InternalFailure"


def test_second_interpreter_is_refused():
    out = run_python("""
        import aelith
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            print("skip")
            raise SystemExit
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import aelith._aelith")
        except Exception as e:
            print("refused", "ImportError" in str(e) or "ImportError" in repr(e))
        else:
            print("imported")
    """)
    assert out.returncode == 0, out.stderr
    if out.stdout.strip() == "skip":
        pytest.skip("no sub-interpreter support in this Python")
    assert out.stdout.strip() == "refused True"


def test_reimport_in_the_same_interpreter_gives_the_same_module():
    out = run_python("""
        import sys, importlib
        import aelith._aelith as first
        del sys.modules["aelith._aelith"]
        second = importlib.import_module("aelith._aelith")
        print(second.RotorInputs is first.RotorInputs)
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "True"
