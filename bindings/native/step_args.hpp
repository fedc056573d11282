// The arguments of this module's free-wake steps (vpm_step, vpm_step_loads):
// rotor, inputs, state, dt, integration_method, far_field, theta, tolerance.
#pragma once

#include "aelith/integration.hpp"
#include "aelith/vpm/far_field.hpp"
#include "aelith/vpm/rotor.hpp"
#include "frame/args.hpp"
#include "frame/convert.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"

namespace aelith::py {

// The parameters, positional up to integration_method.
inline constexpr Param kVpmStepArgs[] = {{"rotor"}, {"inputs"}, {"state"}, {"dt"}, {"integration_method", "None"},
                                         {"far_field", "'tree'"}, {"theta", "None"}, {"tolerance", "None"}};
inline constexpr int kVpmStepPositional = 5;

template <class P>
struct VpmStepArgs {
  Shared<vpm::VpmRotor<P>> rotor;
  Shared<RotorInputs> inputs;
  Shared<vpm::VpmRotorState> state;
  double dt = 0.0;
  IntegrationMethod method{};
  vpm::FarFieldOptions far;

  // The eight parsed arguments, a[0] a VpmRotor<P>, converted in order; false
  // with the error of the first that does not convert.
  bool convert(PyObject* const* a) {
    return rotor.acquire(a[0]) && to_instance("inputs", a[1], inputs) && to_instance("state", a[2], state) &&
           to_f64("dt", a[3], dt) && to_integration_method("integration_method", a[4], method) &&
           to_far_field(a[5], a[6], a[7], rotor->config.bh_theta, far);
  }
};

}  // namespace aelith::py
