// The momentum fixed-point solver of the quasi-static model, private to the
// core: many independent element solves advanced side by side.
#pragma once

#include <cstddef>

#include "aelith/bem_common.hpp"
#include "aelith/quasi_static_bem.hpp"

namespace aelith::detail {

// One fixed-point element solve: the element, its pitch and wind, where the loads
// go, and the velocities the iteration settles on.
struct FixedPointTask {
  const BemElementContext* c = nullptr;
  double theta = 0.0, U_Tw = 0.0;
  ElementLoad* out = nullptr;
  bool spinning = true;  // false when omega R < 1e-6: no iteration, zero loads
  double U_P = 0.0, U_T = 0.0;
};

// Iterates annular momentum against the element loads until the axial inflow
// ratio and the swirl settle (or 60 iterations), for every task; each task's
// loads go to *out and its settled U_P, U_T stay in the task. An element with
// omega R < 1e-6 gets zero loads and spinning = false.
template <class Polar>
void solve_fixed_point(const Polar& polar, double V_ax, FixedPointTask* tasks, std::size_t n_tasks);

}  // namespace aelith::detail
