// Pitt-Peters dynamic inflow: a uniform and two first-harmonic inflow states,
// each relaxing toward its momentum-theory target with its own time constant.
// Element loads come from the current states (no per-element momentum solve).
#pragma once

#include <array>
#include <span>
#include <utility>

#include "aelith/bem_common.hpp"
#include "aelith/integration.hpp"

namespace aelith {

// Inflow ratios normalised by the tip speed, positive along +n.
struct PittPetersRotorState {
  double lambda_0 = 0.0;  // uniform
  double lambda_c = 0.0;  // cosine gradient
  double lambda_s = 0.0;  // sine gradient
};

// How the blade loads account for the tip: not at all (the uniform state is
// a disc average), or with Prandtl's tip and root factor on each element's
// lift, from the element's own inflow angle; or with Prandtl's closed-form
// effective radius B = 1 - sqrt(2 C_T)/N_b (no lift outboard of B R), C_T from
// the uniform state's momentum balance.
enum class PittPetersTipLoss { none, prandtl_lift, effective_radius };

template <class Polar>
struct PittPetersModel {
  Boxed<BemModelCore<Polar>> core;
  PittPetersTipLoss tip_loss = PittPetersTipLoss::none;
};

// Builds the model; throws InternalError as build_model_core does.
template <class Polar>
PittPetersModel<Polar> make_pitt_peters_model(const RotorDefinition& defn, const Polar& polar,
                                              std::size_t n_psi_elements,
                                              PittPetersTipLoss tip_loss = PittPetersTipLoss::none);

template <class Polar>
inline PittPetersRotorState initial_rotor_state(const PittPetersModel<Polar>&) { return {}; }

// (loads, d/dt of the three states in 1/s); pure. May throw InternalError
// "assertion failed: n_r < MAX_BEM_ELEMENTS" when the loads are swept. A
// recorder, when given, receives every element's loads (see ElementRecorder).
template <class Polar>
std::pair<AeroResult, PittPetersRotorState> compute_forces(const PittPetersModel<Polar>& model,
                                                           const RotorInputs& inputs,
                                                           const PittPetersRotorState& state,
                                                           ElementRecorder* recorder = nullptr);

// [tau_0, tau_c, tau_c] in seconds; computes no loads.
template <class Polar>
std::array<double, 3> inflow_taus(const PittPetersModel<Polar>& model, const RotorInputs& inputs,
                                  const PittPetersRotorState& state);

// Loads at the given state and the state advanced by dt.
template <class Polar>
std::pair<AeroResult, PittPetersRotorState> step(const PittPetersModel<Polar>& model, const RotorInputs& inputs,
                                                 const PittPetersRotorState& state, double dt,
                                                 IntegrationMethod method);

// Array form [lambda_0, lambda_c, lambda_s].
inline std::array<double, 3> to_array(const PittPetersRotorState& s) { return {s.lambda_0, s.lambda_c, s.lambda_s}; }
// From exactly three values; else value error "PittPetersRotorState expects 3 states, got {n}".
Result<PittPetersRotorState> pitt_peters_state_from_array(std::span<const double> values);

}  // namespace aelith
