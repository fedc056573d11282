// Constructors of aelith._native's functions, one group per subsystem file;
// module.cpp registers them in order.
#pragma once

#include "frame/python.hpp"

namespace aelith::py {

// wrap_runtime.cpp: the worker pool and the internal-failure class.
PyObject* make_set_num_threads();
PyObject* make_get_num_threads();
PyObject* make_InternalFailure();

// wrap_wake.cpp: read access to a free wake.
PyObject* make_wake_particles();
PyObject* make_vpm_state_arrays();
PyObject* make_vpm_state_from_arrays();

// The classes of aelith._aelith that this module reads or creates, taken from
// that module at import (both modules share the frame's object layout).
bool adopt_classes(PyObject* aelith_module);

}  // namespace aelith::py
