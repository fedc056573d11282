// Inflow relaxation: a fixed number of semi-implicit steps at fixed inputs, and
// the AeroModel / InflowState variants the relaxation and trim work on.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "aelith/oye.hpp"
#include "aelith/pitt_peters.hpp"
#include "aelith/quasi_static_bem.hpp"

namespace aelith {

// A copy of one of the blade-element models: the six whole-blade-polar ones,
// then the three with one polar per element.
using AeroModel = std::variant<QuasiStaticBEM<LinearPolar>, QuasiStaticBEM<TabulatedPolar>,
                               PittPetersModel<LinearPolar>, PittPetersModel<TabulatedPolar>,
                               OyeBEMModel<LinearPolar>, OyeBEMModel<TabulatedPolar>,
                               QuasiStaticBEM<ElementPolars>, PittPetersModel<ElementPolars>,
                               OyeBEMModel<ElementPolars>>;

// An inflow state of any of the three kinds.
using InflowState = std::variant<QuasiStaticRotorState, PittPetersRotorState, OyeRotorState>;

// Class name of the state kind a model uses ("QuasiStaticRotorState", ...), and of a state.
const char* state_class_name(const AeroModel& model);
const char* state_class_name(const InflowState& state);

// n_steps updates x += dt*xdot/(1 + dt/tau) (explicit for a non-finite tau) at fixed
// inputs; returns a new state. The quasi-static model is still evaluated n_steps
// times. Model evaluation may throw InternalError (element-count assertion); the
// Oye model fails with its index error for a state of the wrong length.
template <class Polar>
QuasiStaticRotorState relax_inflow(const QuasiStaticBEM<Polar>& model, const QuasiStaticRotorState& state,
                                   const RotorInputs& inputs, std::size_t n_steps, double dt);
template <class Polar>
PittPetersRotorState relax_inflow(const PittPetersModel<Polar>& model, const PittPetersRotorState& state,
                                  const RotorInputs& inputs, std::size_t n_steps, double dt);
template <class Polar>
Result<OyeRotorState> relax_inflow(const OyeBEMModel<Polar>& model, const OyeRotorState& state,
                                   const RotorInputs& inputs, std::size_t n_steps, double dt);

// Dispatch on the model; a state of the wrong kind fails with a type error
// "'{given}' object cannot be converted to '{expected}'" before any step.
Result<InflowState> relax_inflow(const AeroModel& model, const InflowState& state, const RotorInputs& inputs,
                                 std::size_t n_steps, double dt);

}  // namespace aelith
