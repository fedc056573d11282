// Constructors of the module's functions and classes, one group per
// subsystem file; module.cpp registers them in order.
#pragma once

#include "frame/python.hpp"

namespace aelith::py {

// wrap_rotor_io.cpp
PyObject* make_RotorInputs();
PyObject* make_AeroResult();

// wrap_mechanical.cpp
PyObject* make_omega_derivative();
PyObject* make_step_omega();

}  // namespace aelith::py
