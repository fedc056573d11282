// Quasi-static blade-element momentum model: every evaluation balances element
// thrust against annular momentum (a fixed-point iteration, or a windmill-state
// root search in fast axial descent). An element the iteration leaves off the
// physical branch (unsettled, without a root of its balance, or with its
// induced inflow against its normal force) is solved on that branch by a
// bracketed search on the inflow angle with signed momentum; ElementLoad::settled
// is false only where it has no physical solution. No memory between calls.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "aelith/bem_common.hpp"
#include "aelith/integration.hpp"

namespace aelith {

// The quasi-static model has no inflow state.
struct QuasiStaticRotorState {};

// Polar: LinearPolar, TabulatedPolar or ElementPolars. One heap block holds the record.
template <class Polar>
struct QuasiStaticBEM {
  Boxed<BemModelCore<Polar>> core;
};

// Builds the model (copies definition and polar). Throws InternalError
// "assertion failed: n <= MAX_BEM_ELEMENTS" or "assertion failed: n_psi > 0".
template <class Polar>
QuasiStaticBEM<Polar> make_quasi_static_bem(const RotorDefinition& defn, const Polar& polar,
                                            std::size_t n_psi_elements);

// Hub loads at the operating point; pure. The azimuth-resolved path throws
// InternalError "assertion failed: n_r < MAX_BEM_ELEMENTS" for 256 elements.
// A recorder, when given, receives every element's loads (see ElementRecorder).
template <class Polar>
AeroResult compute_forces(const QuasiStaticBEM<Polar>& model, const RotorInputs& inputs,
                          ElementRecorder* recorder = nullptr);

// Model surface shared with the dynamic models: (loads, empty derivative).
template <class Polar>
std::pair<AeroResult, QuasiStaticRotorState> compute_forces(const QuasiStaticBEM<Polar>& model,
                                                            const RotorInputs& inputs, const QuasiStaticRotorState&);

// The same pair as compute_forces: there is no state to advance, whatever the method.
template <class Polar>
std::pair<AeroResult, QuasiStaticRotorState> step(const QuasiStaticBEM<Polar>& model, const RotorInputs& inputs,
                                                  const QuasiStaticRotorState& state, double dt,
                                                  IntegrationMethod method);

template <class Polar>
inline QuasiStaticRotorState initial_rotor_state(const QuasiStaticBEM<Polar>&) { return {}; }

// No states, no time constants.
template <class Polar>
inline std::vector<double> inflow_taus(const QuasiStaticBEM<Polar>&, const RotorInputs&, const QuasiStaticRotorState&) {
  return {};
}

// Array form of the empty state: length 0. Any other length fails with a value
// error "QuasiStaticRotorState expects 0 states, got {n}".
inline std::vector<double> to_array(const QuasiStaticRotorState&) { return {}; }
Result<QuasiStaticRotorState> quasi_static_state_from_array(std::size_t n_values);

// Element context of the momentum solvers.
struct BemElementContext {
  double r = 0.0, dr = 0.0, chord = 0.0, twist = 0.0;
  double omega = 0.0, rho = 0.0, B = 0.0, R = 0.0;
  double omega_R = 0.0, inv_omega_R = 1.0;  // 1/(omega R), 1 when omega R <= 1e-6
  double x = 0.0, x0 = 0.0;                 // r/R, r0/R
  double sigma = 0.0;                       // local solidity B c / (2 pi r)
  bool tip_loss = true;
  std::size_t element = 0;                  // index of the element (its polar: polar_at(polar, element))
  double speed_of_sound = 340.294, dynamic_viscosity = 1.7894e-5;  // the air's, for Mach and Reynolds numbers
};

// The section coefficients of the element at angle of attack alpha with the
// velocity components U_P, U_T (its polar's Mach and Reynolds numbers).
template <class Polar>
inline ClCd element_coefficients(const Polar& polar, const BemElementContext& c, double alpha, double U_P, double U_T) {
  return section_coefficients(polar_at(polar, c.element), alpha, U_P, U_T, c.chord,
                              AirProperties{c.rho, c.speed_of_sound, c.dynamic_viscosity});
}

// Element solve used by both paths: windmill-state descent solver when V_ax < -1e-9
// and applicable, otherwise the fixed-point momentum iteration (with the
// bracketed search where it leaves the physical branch).
template <class Polar>
ElementLoad quasi_static_element(const Polar& polar, const BemElementContext& ctx, double theta, double V_ax,
                                 double U_Tw);
// The two solvers, exposed for tests; the descent solver returns nullopt when not
// applicable, the fixed-point one includes the bracketed search.
template <class Polar>
ElementLoad fixed_point_element(const Polar& polar, const BemElementContext& ctx, double theta, double V_ax,
                                double U_Tw);
template <class Polar>
std::optional<ElementLoad> descent_element(const Polar& polar, const BemElementContext& ctx, double theta,
                                           double V_ax, double U_Tw);

}  // namespace aelith
