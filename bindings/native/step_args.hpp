// The arguments of this module's free-wake steps (vpm_step, vpm_step_loads):
// rotor, inputs, state, dt, integration_method, far_field, theta, tolerance.
#pragma once

#include <optional>

#include "aelith/integration.hpp"
#include "aelith/polar.hpp"
#include "aelith/vpm/far_field.hpp"
#include "aelith/vpm/rotor.hpp"
#include "frame/args.hpp"
#include "frame/convert.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"

namespace aelith::py {

// The arguments far_field (a name; nullptr: "tree"), theta (None or
// nullptr: `rotor_theta`) and tolerance (None or nullptr: 0) as the core's
// options; a TypeError or ValueError naming the argument when one breaks its
// rule.
bool to_far_field(PyObject* far_field, PyObject* theta, PyObject* tolerance, float rotor_theta,
                  vpm::FarFieldOptions& out);  // wrap_far_field.cpp

// A ValueError "{where}: state holds the circulations of ... blades and ...
// values, this rotor has B blades x n elements" when the state's circulations
// were made for another rotor (a state without circulations, new or loaded,
// fits every rotor); true when it fits.
bool check_vpm_state_shape(const char* where, std::uint64_t n_blades, std::size_t n_elements,
                           const vpm::VpmRotorState& state);  // vpm_checks.cpp

// After a step of `dt` from `start`: aelith.NonFiniteLoadsError naming what
// stopped being finite (the loads, the blade states or the wake) and the step,
// when anything did; true when all is finite.
bool check_vpm_step_finite(const AeroResult& result, const vpm::VpmRotorState& start,
                           const vpm::VpmRotorState& next, double dt);  // vpm_checks.cpp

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
  // with the error of the first that does not convert, or when the state was
  // made for another rotor (the message starts with `where`).
  bool convert(PyObject* const* a, const char* where) {
    return rotor.acquire(a[0]) && to_instance("inputs", a[1], inputs) && to_instance("state", a[2], state) &&
           to_f64("dt", a[3], dt) && to_integration_method("integration_method", a[4], method) &&
           to_far_field(a[5], a[6], a[7], rotor->config.bh_theta, far) &&
           check_vpm_state_shape(where, rotor->n_blades, rotor->n_elements, *state);
  }
};

namespace detail {

template <class P, class Step>
std::optional<PyObject*> try_vpm_step(PyObject* const* a, const char* where, Step& step) {
  if (!is_instance<vpm::VpmRotor<P>>(a[0])) return std::nullopt;
  VpmStepArgs<P> s;
  if (!s.convert(a, where)) return nullptr;
  return step(s);
}

}  // namespace detail

// Converts the eight parsed arguments for the free-wake rotor class of a[0]
// (linear, tabulated or section polars) and returns step(args), a generic
// callable taking VpmStepArgs<P>&; a TypeError naming 'rotor' and `expected`
// when a[0] is none of them, a ValueError starting with `where` when the
// state was made for another rotor.
template <class Step>
PyObject* with_vpm_step_args(PyObject* const* a, const char* where, const char* expected, Step&& step) {
  if (std::optional<PyObject*> r = detail::try_vpm_step<LinearPolar>(a, where, step)) return *r;
  if (std::optional<PyObject*> r = detail::try_vpm_step<TabulatedPolar>(a, where, step)) return *r;
  if (std::optional<PyObject*> r = detail::try_vpm_step<ElementPolars>(a, where, step)) return *r;
  wrong_type("rotor", a[0], expected);
  return nullptr;
}

}  // namespace aelith::py
