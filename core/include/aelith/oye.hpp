// Oye dynamic-wake BEM: every radial element carries its own axial induced
// inflow W_j, which lags the quasi-steady annular-momentum value through two
// first-order filters in series (rotor time constant tau_1, then an element
// time constant tau_2,j). The induced inflow does not vary with azimuth.
//
// Every operation taking a state checks that both of its arrays hold exactly
// n_elements values and otherwise fails with an index error
// "OyeRotorState has {state} elements, model has {model}".
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "aelith/bem_common.hpp"
#include "aelith/integration.hpp"

namespace aelith {

// Induced inflow ratios per element, normalised by the tip speed, positive along +n.
struct OyeRotorState {
  std::vector<double> W_int;  // intermediate (first filter)
  std::vector<double> W;      // used for the loads
};

template <class Polar>
struct OyeBEMModel {
  Boxed<BemModelCore<Polar>> core;
  double coupling_k = 0.0;  // stored and reported only
};

// Builds the model; throws InternalError as build_model_core does.
template <class Polar>
OyeBEMModel<Polar> make_oye_bem_model(const RotorDefinition& defn, const Polar& polar, std::size_t n_psi_elements,
                                      double coupling_k);

// All-zero state with n_elements values in both arrays.
template <class Polar>
inline OyeRotorState initial_rotor_state(const OyeBEMModel<Polar>& m) {
  return {std::vector<double>(m.core->grid.n_r, 0.0), std::vector<double>(m.core->grid.n_r, 0.0)};
}
// All-zero state of n elements.
inline OyeRotorState oye_state_zeros(std::size_t n) { return {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)}; }

// Ok, or the index error above when the state does not match the model.
template <class Polar>
Status check_state(const OyeBEMModel<Polar>& model, const OyeRotorState& state);

// (loads, state holding dW_int/dt and dW/dt in 1/s); pure. May throw InternalError
// "assertion failed: n_r < MAX_BEM_ELEMENTS" when the loads are swept.
// A recorder, when given, receives every element's loads (see ElementRecorder).
template <class Polar>
Result<std::pair<AeroResult, OyeRotorState>> compute_forces(const OyeBEMModel<Polar>& model, const RotorInputs& inputs,
                                                            const OyeRotorState& state,
                                                            ElementRecorder* recorder = nullptr);

// [tau_1 repeated n times, tau_2,0 ... tau_2,n-1] in seconds (+inf everywhere when
// omega R < 1e-6); computes no loads.
template <class Polar>
Result<std::vector<double>> inflow_taus(const OyeBEMModel<Polar>& model, const RotorInputs& inputs,
                                        const OyeRotorState& state);

// Loads at the given state and the state advanced by dt.
template <class Polar>
Result<std::pair<AeroResult, OyeRotorState>> step(const OyeBEMModel<Polar>& model, const RotorInputs& inputs,
                                                  const OyeRotorState& state, double dt, IntegrationMethod method);

// Array form [W_int..., W...].
std::vector<double> to_array(const OyeRotorState& s);
// Halves of an even-length array; odd length fails with value error
// "OyeRotorState array length {n} invalid; expected 2*n_elements".
Result<OyeRotorState> oye_state_from_array(std::span<const double> values);
// Two arrays of equal length; else value error "W_int and W must have equal length".
Result<OyeRotorState> make_oye_state(std::vector<double> W_int, std::vector<double> W);

}  // namespace aelith
