/*
 * Steps a rotor model's inflow state a fixed number of times at fixed inputs, so that it settles
 * toward what those inputs hold it at. Three typed overloads do the stepping for the quasi-static,
 * Pitt-Peters and Oye models. The variant overload first checks that the InflowState alternative
 * matches the model, then dispatches to them. StateOf and name_of tie each model to its state type
 * and to that type's printed name.
 */
#include "aelith/relax.hpp"

#include <array>
#include <cmath>

namespace aelith {

namespace {

// Maps a model type to the state type it steps. Only the three specialisations are defined, so any
// other model type fails to compile here.
template <class M> struct StateOf;
template <class P> struct StateOf<QuasiStaticBEM<P>> { using type = QuasiStaticRotorState; };
template <class P> struct StateOf<PittPetersModel<P>> { using type = PittPetersRotorState; };
template <class P> struct StateOf<OyeBEMModel<P>> { using type = OyeRotorState; };

const char* name_of(const QuasiStaticRotorState&) { return "QuasiStaticRotorState"; }
const char* name_of(const PittPetersRotorState&) { return "PittPetersRotorState"; }
const char* name_of(const OyeRotorState&) { return "OyeRotorState"; }

}  // namespace

const char* state_class_name(const AeroModel& model) {
  // A default state of the mapped type is built only to pick the name_of overload, so each state
  // type must be default-constructible.
  return std::visit([](const auto& m) { return name_of(typename StateOf<std::decay_t<decltype(m)>>::type{}); }, model);
}

const char* state_class_name(const InflowState& state) {
  return std::visit([](const auto& s) { return name_of(s); }, state);
}

template <class Polar>
QuasiStaticRotorState relax_inflow(const QuasiStaticBEM<Polar>& model, const QuasiStaticRotorState&,
                                   const RotorInputs& inputs, std::size_t n_steps, double) {
  // This model has no inflow state. Each step only evaluates the forces and discards them, dt is
  // unused, and the result is a default-built state.
  for (std::size_t k = 0; k < n_steps; ++k) (void)compute_forces(model, inputs);
  return {};
}

template <class Polar>
PittPetersRotorState relax_inflow(const PittPetersModel<Polar>& model, const PittPetersRotorState& state,
                                  const RotorInputs& inputs, std::size_t n_steps, double dt) {
  PittPetersRotorState s = state;
  for (std::size_t k = 0; k < n_steps; ++k) {
    // The derivative and the time constants are both taken from the current state on each step.
    // With n_steps of zero the input state comes back unchanged.
    const PittPetersRotorState d = compute_forces(model, inputs, s).second;
    const std::array<double, 3> tau = inflow_taus(model, inputs, s);
    std::array<double, 3> x = to_array(s);
    integrate_inflow(x, to_array(d), tau, dt, IntegrationMethod::SemiImplicit);
    s = {x[0], x[1], x[2]};
  }
  return s;
}

template <class Polar>
Result<OyeRotorState> relax_inflow(const OyeBEMModel<Polar>& model, const OyeRotorState& state,
                                   const RotorInputs& inputs, std::size_t n_steps, double dt) {
  // The state is checked once before stepping. A failure here, or in any later step, returns that
  // failure and drops the steps already taken.
  if (auto ok = check_state(model, state); !ok) return std::move(ok).failure();
  OyeRotorState s = state;
  for (std::size_t k = 0; k < n_steps; ++k) {
    auto r = step(model, inputs, s, dt, IntegrationMethod::SemiImplicit);
    if (!r) return std::move(r).failure();
    s = std::move(r->second);
  }
  return s;
}

// GCC 12 with the sanitizers reports the move of a freshly built variant into the
// Result as possibly uninitialised (it cannot see the active index); it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Result<InflowState> relax_inflow(const AeroModel& model, const InflowState& state, const RotorInputs& inputs,
                                 std::size_t n_steps, double dt) {
  return std::visit(
      [&](const auto& m) -> Result<InflowState> {
        using S = typename StateOf<std::decay_t<decltype(m)>>::type;
        const S* s = std::get_if<S>(&state);
        // A state of another alternative gives a type_error such as "'PittPetersRotorState' object
        // cannot be converted to 'OyeRotorState'".
        if (!s)
          return type_error(std::string("'") + state_class_name(state) + "' object cannot be converted to '" +
                            name_of(S{}) + "'");
        if constexpr (std::is_same_v<S, OyeRotorState>) {
          auto r = relax_inflow(m, *s, inputs, n_steps, dt);
          if (!r) return std::move(r).failure();
          return InflowState{std::move(*r)};
        } else if constexpr (std::is_same_v<S, QuasiStaticRotorState>) {
          (void)relax_inflow(m, *s, inputs, n_steps, dt);
          // The relaxed value is discarded, and alternative 0 of InflowState is built in place
          // with its default value.
          return InflowState{std::in_place_index<0>};
        } else {
          return InflowState{relax_inflow(m, *s, inputs, n_steps, dt)};
        }
      },
      model);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Explicitly instantiates the three typed overloads for one polar type, so that the variant
// overload and other sources can link to them.
#define AELITH_INSTANTIATE_RELAX(P)                                                                             \
  template QuasiStaticRotorState relax_inflow(const QuasiStaticBEM<P>&, const QuasiStaticRotorState&,           \
                                              const RotorInputs&, std::size_t, double);                         \
  template PittPetersRotorState relax_inflow(const PittPetersModel<P>&, const PittPetersRotorState&,            \
                                             const RotorInputs&, std::size_t, double);                          \
  template Result<OyeRotorState> relax_inflow(const OyeBEMModel<P>&, const OyeRotorState&, const RotorInputs&,  \
                                              std::size_t, double);

AELITH_INSTANTIATE_RELAX(LinearPolar)
AELITH_INSTANTIATE_RELAX(TabulatedPolar)
AELITH_INSTANTIATE_RELAX(ElementPolars)

}  // namespace aelith
