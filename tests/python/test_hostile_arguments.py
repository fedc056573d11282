"""Every callable of the module, with each argument in turn replaced by a hostile
value: the call either works or raises a Python exception; it never crashes the
interpreter or corrupts the objects it was given."""

import math

import numpy as np
import pytest

import aelith
from aelith import _aelith

from rotors import definition, inputs, linear_polar, tabulated_polar

HOSTILE = [
    None, True, -1, 2**64, 2**70, math.nan, math.inf, -math.inf, "x", b"x", [], [1.0, 2.0, 3.0], (), {},
    np.zeros(0), np.zeros(3, np.float32), np.zeros((3, 3)), np.full(3, np.nan), np.zeros(6)[::2],
    np.zeros((2, 3, 4)), np.float64(2.0), np.int64(3), object(),
]


def cases():
    defn, lin, tab = definition(n_elements=6), linear_polar(), tabulated_polar()
    ri = inputs()
    qs = _aelith._QuasiStaticBEMLinear(defn, lin, 4)
    pp = _aelith._PittPetersModelTabulated(defn, tab, 4)
    oye = _aelith._OyeBEMModelLinear(defn, lin, 4, 0.0)
    vpm = _aelith._VpmRotorLinear(defn, lin, max_particles=200)
    blade = defn.blade
    geom = _aelith.ServoFlapGeometry(-0.5, 0.6, 0.9)
    yield "cyclic_coeffs", _aelith.cyclic_coeffs, [0.1, 0.0, None]
    yield "omega_derivative", _aelith.omega_derivative, [1.0, 0.5, 1.0, 0.1, 0.0]
    yield "step_omega", _aelith.step_omega, [1.0, 0.5, 1.0, 0.1, 0.01, 0.0]
    yield "LinearPolar", _aelith.LinearPolar, [0.1, 5.7, 0.01, 0.2]
    yield "TabulatedPolar", _aelith.TabulatedPolar, [np.zeros(2), np.zeros(2), np.zeros(2)]
    yield "BladeGeometry", _aelith.BladeGeometry, [2, 1.0, 0.1, 0.05, 0.0, 4, [0.1, 1.0], [0.1, 0.1], [0, 0], True]
    yield "LinearPolarParameters", _aelith.LinearPolarParameters, [0.1, 5.7, 0.01, 12.0]
    yield "ControlProperties", _aelith.ControlProperties, [1.0, None]
    yield "ServoFlapGeometry", _aelith.ServoFlapGeometry, [1.0, 0.1, 0.9]
    yield "ServoFlapActuation", _aelith.ServoFlapActuation, [1e-3, 0.01, geom, 0.0, 0.0]
    yield "FlapProperties", _aelith.FlapProperties, [0.01, 2.0]
    yield "RotorDefinition", _aelith.RotorDefinition, [blade, defn.airfoil, None, "n", "d", None, None]
    yield "PittPetersRotorState", _aelith.PittPetersRotorState, [0.0, 0.0, 0.0]
    yield "OyeRotorState", _aelith.OyeRotorState, [np.zeros(6), np.zeros(6)]
    yield "OyeRotorState.zeros", _aelith.OyeRotorState.zeros, [6]
    yield "VpmRotorState.zeros", _aelith.VpmRotorState.zeros, [6]
    yield "RotorInputs", _aelith.RotorInputs, [0.1, 0.0, 0.0, np.eye(3), np.zeros(3), np.zeros(3), 50.0, 1.2]
    yield "LinearPolar.from_properties", _aelith.LinearPolar.from_properties, [defn.airfoil]
    yield "cl_cd", lin.cl_cd, [0.1]
    yield "cl_cd_arr", tab.cl_cd_arr, [np.zeros(5)]
    yield "chord_at", blade.chord_at, [0.5]
    for name, model in (("qs", qs), ("pp", pp), ("oye", oye)):
        st = model.initial_rotor_state()
        yield f"{name}.__new__", type(model), [defn, lin if name != "pp" else tab, 4] + ([0.0] if name == "oye" else [])
        yield f"{name}.compute_forces", model.compute_forces, [ri, st]
        yield f"{name}.step", model.step, [ri, st, 0.01, None]
        yield f"{name}.inflow_taus", model.inflow_taus, [ri, st]
        yield f"{name}.from_array", st.from_array, [st.to_array()]
        yield f"{name}.relax", _aelith.relax_inflow_py, [model, st, ri, 2, 0.001]
        yield f"{name}.trim", lambda a, s, b, t=(0.0, 0.0), n=2: _aelith.solve_trim_cyclic_py(
            a, s, b, target_moment=t, max_iterations=n, n_inflow_relax=1), [model, st, ri, (0.0, 0.0), 2]
    vst = vpm.initial_rotor_state()
    yield "vpm.__new__", _aelith._VpmRotorTabulated, [defn, tab, 100, 0.1, 0.35, True, True, True, True, 0.5, 16,
                                                        True, 1, 0, 0.7, 0.9, 0.0, 1e-5, 2.0]
    yield "vpm.step", vpm.step, [ri, vst, 0.005, "explicit"]
    yield "vpm.from_array", vst.from_array, [np.zeros(0)]


CASES = list(cases())


@pytest.mark.parametrize("name, fn, args", CASES, ids=[c[0] for c in CASES])
def test_hostile_values_in_every_position(name, fn, args):
    fn(*args)  # the valid call works
    for i in range(len(args)):
        for bad in HOSTILE:
            trial = list(args)
            trial[i] = bad
            try:
                fn(*trial)
            except (Exception, aelith.InternalFailure):
                pass
    # Too many arguments and unknown keywords are refused cleanly.
    with pytest.raises(TypeError):
        fn(*args, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20)
    with pytest.raises(TypeError):
        fn(*args, no_such_argument=1)


def test_inputs_survive_hostile_calls_unchanged():
    ri = inputs()
    before = (ri.R_hub.copy(), ri.wind_world.copy(), ri.collective_rad)
    model = _aelith._OyeBEMModelLinear(definition(n_elements=6), linear_polar(), 4, 0.0)
    for bad in HOSTILE:
        for call in (lambda: model.step(ri, bad, 0.01), lambda: model.step(ri, model.initial_rotor_state(), bad)):
            try:
                call()
            except Exception:
                pass
    assert (ri.R_hub == before[0]).all() and (ri.wind_world == before[1]).all() and ri.collective_rad == before[2]
