// Constructors of the module's functions and classes, one group per
// subsystem file; module.cpp registers them in order.
#pragma once

#include "frame/python.hpp"

namespace aelith::py {

// wrap_description.cpp
PyObject* make_cyclic_coeffs();
PyObject* make_LinearPolar();
PyObject* make_TabulatedPolar();
PyObject* make_BladeGeometry();
PyObject* make_LinearPolarParameters();
PyObject* make_ControlProperties();
PyObject* make_ServoFlapGeometry();
PyObject* make_ServoFlapActuation();
PyObject* make_FlapProperties();
PyObject* make_RotorDefinition();

// wrap_quasi_static.cpp
PyObject* make_QuasiStaticRotorState();
PyObject* make_QuasiStaticBEMLinear();
PyObject* make_QuasiStaticBEMTabulated();

// wrap_dynamic.cpp
PyObject* make_PittPetersRotorState();
PyObject* make_OyeRotorState();
PyObject* make_PittPetersModelLinear();
PyObject* make_PittPetersModelTabulated();
PyObject* make_OyeBEMModelLinear();
PyObject* make_OyeBEMModelTabulated();

// wrap_operation.cpp
PyObject* make_TrimResult();
PyObject* make_solve_trim_cyclic_py();
PyObject* make_relax_inflow_py();

// wrap_vpm.cpp
PyObject* make_VpmRotorState();
PyObject* make_VpmRotorLinear();
PyObject* make_VpmRotorTabulated();

// wrap_rotor_io.cpp
PyObject* make_RotorInputs();
PyObject* make_AeroResult();

// wrap_mechanical.cpp
PyObject* make_omega_derivative();
PyObject* make_step_omega();

}  // namespace aelith::py
