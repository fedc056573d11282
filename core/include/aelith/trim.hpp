// Cyclic trim: the swashplate tilts that bring the hub roll and pitch moments to
// a target, by a decoupled half-step Newton iteration with finite-difference
// slopes taken at a frozen (relaxed) inflow state.
#pragma once

#include <cstddef>

#include "aelith/relax.hpp"

namespace aelith {

struct TrimSettings {
  double target_Mx = 0.0;  // hub-axes roll moment target [N m]
  double target_My = 0.0;  // hub-axes pitch moment target [N m]
  double tilt_lon_init = 0.0;
  double tilt_lat_init = 0.0;
  double tilt_min = -0.2617993877991494;
  double tilt_max = 0.2617993877991494;
  double tolerance_Nm = 0.02;
  std::size_t max_iterations = 50;
  double probe_rad = 0.008726646259971648;
  double dt_relax = 0.005;
  std::size_t n_inflow_relax = 100;
  std::size_t n_settle = 0;
};

struct TrimResult {
  InflowState final_state;  // relaxed inflow at the final tilts
  double tilt_lon = 0.0;
  double tilt_lat = 0.0;
  double Mx_residual = 0.0;
  double My_residual = 0.0;
  std::size_t iterations = 0;
  bool converged = false;
};

// Solves for the tilts. Throws InternalError "min > max, or either was NaN. min = {}, max = {}"
// (debug number form) for inverted or NaN bounds, before any evaluation; model
// assertions propagate as InternalError. A state of the wrong kind fails with the
// type error of relax_inflow; an Oye state of the wrong length with its index error.
Result<TrimResult> solve_trim_cyclic(const AeroModel& model, const InflowState& state, const RotorInputs& base_inputs,
                                     const TrimSettings& settings);

}  // namespace aelith
