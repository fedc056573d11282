// Constructors of aelith._native's functions, one group per subsystem file;
// module.cpp registers them in order.
#pragma once

#include "frame/python.hpp"

namespace aelith::py {

// A function of this module from its method definition (which must be static).
inline PyObject* native_function(PyMethodDef* def) {
  Owned module_name(PyUnicode_FromString("aelith._native"));
  if (!module_name) return nullptr;
  return PyCFunction_NewEx(def, nullptr, module_name.get());
}

// wrap_runtime.cpp: the worker pool and the internal-failure class.
PyObject* make_set_num_threads();
PyObject* make_get_num_threads();
PyObject* make_InternalFailure();

// wrap_wake.cpp: read access to a free wake.
PyObject* make_wake_particles();
PyObject* make_vpm_state_arrays();
PyObject* make_vpm_state_from_arrays();

// wrap_sections.cpp: one polar per blade element and the models built on it.
PyObject* make_ElementPolars();
PyObject* make_QuasiStaticBEMSections();
PyObject* make_PittPetersModelSections();
PyObject* make_OyeBEMModelSections();
PyObject* make_VpmRotorSections();

// wrap_distribution.cpp: element loads of one evaluation or one free-wake step.
PyObject* make_distribution();
PyObject* make_vpm_step_loads();
PyObject* make_lifting_line_radii();

// wrap_far_field.cpp: the free-wake step with a chosen far field, and the
// velocity a wake induces at its own particles by each evaluation.
PyObject* make_vpm_step();
PyObject* make_wake_velocity();

// wrap_operation.cpp: relaxation and trim for every blade-element model class.
PyObject* make_relax_inflow();
PyObject* make_solve_trim_cyclic();

// wrap_flow.cpp: section polars over Mach and Reynolds number, the air of an
// evaluation, the advancing tip's Mach number.
PyObject* make_SectionPolar();
PyObject* make_with_air();
PyObject* make_air_of();
PyObject* make_tip_mach();
PyObject* make_standard_atmosphere();

// wrap_tip_loss.cpp: Pitt-Peters with the tip loss in the blade loads.
PyObject* make_pitt_peters_tip_loss();

// wrap_tip_relief.cpp: the free wake with the tip relief.
PyObject* make_vpm_tip_relief();

// The classes of aelith._aelith that this module reads or creates, taken from
// that module at import (both modules share the frame's object layout).
bool adopt_classes(PyObject* aelith_module);

}  // namespace aelith::py
