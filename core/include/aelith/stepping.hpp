// Stable steps, safe advancing and settling of the blade-element models.
//
// The inflow states of the dynamic models relax toward momentum targets that
// depend on the states themselves through the loads: x' = (y(x) - x) / tau.
// step() updates them semi-implicitly, x + h (y - x) / (tau + h). For one state
// alone that is stable at any step, but the loop through the loads is not: at a
// step well above the loop's own time scale the states overshoot their targets
// and swing from step to step, and then diverge.
//
// max_stable_dt measures that loop on the model itself. The slopes J of the
// targets with respect to the states, from a few extra evaluations beside the
// given state, give the linearised update e -> M(h) e with
// M(h) = I + D(h) (J - I), D = diag(h / (tau + h)). The step returned is half
// the largest h for which every eigenvalue of M(h) lies inside the unit circle
// (the Jury conditions on its characteristic polynomial), and at most the
// shortest time constant. No model equation is repeated here: a change to a
// model changes its stable step with it.
//   - Pitt-Peters: the full 3 x 3 slope matrix, from three extra evaluations.
//   - Oye: an element's target depends on its own inflow and on the rotor's
//     mean inflow. Two extra evaluations (even, then odd elements pushed) give
//     both slopes of every element, and each element's two filters are checked
//     with its own slope and with that of the whole-rotor mode.
//   - Quasi-static: no state, no limit (+inf).
// A rotor whose time constants are not finite (a stopped rotor, Oye) also
// gets +inf: its state does not move.
//
// Errors: as everywhere in the core, a value the operation cannot use comes
// back as a Failure (value error, or the model's own index/type error); the
// loads or state turning non-finite during advance or settle is a value error
// naming the model and the quantity.
#pragma once

#include <cstddef>

#include "aelith/error.hpp"
#include "aelith/oye.hpp"
#include "aelith/pitt_peters.hpp"
#include "aelith/quasi_static_bem.hpp"
#include "aelith/relax.hpp"

namespace aelith {

// The largest number of sub-steps one advance takes; a longer interval fails.
inline constexpr std::size_t MAX_SUB_STEPS = 1000000;

// The result of advance: the loads at the start of the interval (as step
// returns them), the state at its end, and how the interval was cut.
template <class State>
struct Advanced {
  AeroResult loads{};
  State state{};
  std::size_t sub_steps = 0;  // equal sub-steps taken
  double sub_dt = 0.0;        // their length [s]
};

// Settings of settle.
struct SettleOptions {
  double rtol = 1e-9;                 // distance to the targets, relative to the largest state (at least 1e-6)
  std::size_t max_iterations = 20000;  // updates at most
};

// The result of settle.
template <class State>
struct Settled {
  State state{};             // the settled state (the last one when not converged)
  bool converged = false;    // the distance fell within the tolerance
  std::size_t iterations = 0;  // updates made
  double distance = 0.0;     // largest tau |dx/dt| at the returned state
};

// The stable step [s] at this operating point and state (see above). Fails
// with the model's own error for a state that does not match it (Oye).
template <class Polar>
Result<double> max_stable_dt(const QuasiStaticBEM<Polar>& model, const RotorInputs& inputs,
                             const QuasiStaticRotorState& state);
template <class Polar>
Result<double> max_stable_dt(const PittPetersModel<Polar>& model, const RotorInputs& inputs,
                             const PittPetersRotorState& state);
template <class Polar>
Result<double> max_stable_dt(const OyeBEMModel<Polar>& model, const RotorInputs& inputs, const OyeRotorState& state);

// Advances the state by dt [s] in n equal semi-implicit sub-steps no longer
// than max_dt (n = 1 when dt <= max_dt, else ceil(dt / max_dt)). max_dt = 0
// assesses it with max_stable_dt from the state at the start; +inf takes one
// step. Fails with a value error for dt not finite and > 0, max_dt negative or NaN, more
// than MAX_SUB_STEPS sub-steps, or loads or a state that stop being finite.
template <class Polar>
Result<Advanced<QuasiStaticRotorState>> advance(const QuasiStaticBEM<Polar>& model, const RotorInputs& inputs,
                                                const QuasiStaticRotorState& state, double dt, double max_dt = 0.0);
template <class Polar>
Result<Advanced<PittPetersRotorState>> advance(const PittPetersModel<Polar>& model, const RotorInputs& inputs,
                                               const PittPetersRotorState& state, double dt, double max_dt = 0.0);
template <class Polar>
Result<Advanced<OyeRotorState>> advance(const OyeBEMModel<Polar>& model, const RotorInputs& inputs,
                                        const OyeRotorState& state, double dt, double max_dt = 0.0);

// Relaxes the state at fixed inputs with semi-implicit updates at the stable
// step (assessed again every 25 updates) until the largest tau |dx/dt| is at
// most rtol times max(largest |x|, 1e-6), or max_iterations updates. Not
// converging is no failure (see Settled::converged); a non-finite state or
// loads, an rtol not finite and > 0, or max_iterations = 0 is.
template <class Polar>
Result<Settled<QuasiStaticRotorState>> settle(const QuasiStaticBEM<Polar>& model, const RotorInputs& inputs,
                                              const QuasiStaticRotorState& start, const SettleOptions& options = {});
template <class Polar>
Result<Settled<PittPetersRotorState>> settle(const PittPetersModel<Polar>& model, const RotorInputs& inputs,
                                             const PittPetersRotorState& start, const SettleOptions& options = {});
template <class Polar>
Result<Settled<OyeRotorState>> settle(const OyeBEMModel<Polar>& model, const RotorInputs& inputs,
                                      const OyeRotorState& start, const SettleOptions& options = {});

// The same on a model of any kind (relax.hpp's AeroModel). A state of another
// kind than the model's fails with the type error of relax_inflow.
Result<double> max_stable_dt(const AeroModel& model, const RotorInputs& inputs, const InflowState& state);
Result<Advanced<InflowState>> advance(const AeroModel& model, const RotorInputs& inputs, const InflowState& state,
                                      double dt, double max_dt = 0.0);
Result<Settled<InflowState>> settle(const AeroModel& model, const RotorInputs& inputs, const InflowState& start,
                                    const SettleOptions& options = {});

// The model's public name: "QuasiStaticBEM", "PittPeters" or "Oye".
const char* model_name(const AeroModel& model);

}  // namespace aelith
