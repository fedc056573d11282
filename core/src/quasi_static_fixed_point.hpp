// The momentum fixed-point solver of the quasi-static model, private to the
// core: many independent element solves advanced side by side.
//
// The solver is compiled as part of the model's translation unit (and of its
// tests), hence the unnamed namespace: the model's block loop and the solver
// are then optimised and laid out together, which measured about 3% faster
// than a separate object file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "aelith/bem_common.hpp"
#include "aelith/quasi_static_bem.hpp"
#include "simd.hpp"
#include "vector_math.hpp"

namespace aelith::detail {
namespace {

using namespace simd;

// One fixed-point element solve: the element, its pitch and wind, where the loads
// go, and the velocities the iteration settles on.
struct FixedPointTask {
  const BemElementContext* c = nullptr;
  double theta = 0.0, U_Tw = 0.0;
  ElementLoad* out = nullptr;
  bool spinning = true;  // false when omega R < 1e-6: no iteration, zero loads
  double U_P = 0.0, U_T = 0.0;
  int passes = 0;         // iterations run: 60 and !settled when the element did not converge
  bool settled = false;
};

// Where the iteration takes its elementary functions from: the C library,
// lane by lane, or the lane functions of vector_math.hpp, several lanes at
// once (the same iteration; the results differ by rounding, within 1e-12
// relative in the loads).
enum class FixedPointMath { Libm, Lanes };

// Number of element solves advanced side by side (a multiple of four). Each
// step of an iteration is a chain of divisions, square roots and series with
// little work per lane: sixteen lanes measured about 4% faster than eight.
constexpr std::size_t LANES = 16;

// Lane data of solve_fixed_point. Idle lanes keep zeros or stale values and are masked out.
struct FixedPointLanes {
  // Fixed over an element's iteration.
  alignas(32) double sigma[LANES], lc[LANES], lc2[LANES], x[LANES], x2[LANES], four_x2[LANES];
  alignas(32) std::int64_t descent[LANES], tip_loss[LANES];  // all ones when set
  double pitch[LANES], tip_num[LANES], root_num[LANES];
  bool tip_on[LANES], root_on[LANES], active[LANES];
  FixedPointTask* task[LANES];
  int it[LANES];
  // Iteration state.
  alignas(32) double lam[LANES], ap[LANES];
  // Quantities of the current iteration.
  alignas(32) double phi[LANES], cl[LANES], cd[LANES], sphi[LANES], cphi[LANES], F_tip[LANES], F_root[LANES];
  alignas(32) std::int64_t live[LANES], converged[LANES];
};

// The momentum and swirl update of one iteration, for all lanes at once and
// without branches: lambda and a' of the live lanes, and which lanes converged.
AELITH_CLONES
void momentum_update(FixedPointLanes& L) {
  for (std::size_t b = 0; b < LANES; b += 4) {
    const v4d cl = load4(L.cl + b), cd = load4(L.cd + b), sphi = load4(L.sphi + b), cphi = load4(L.cphi + b);
    const v4d sigma = load4(L.sigma + b), lc = load4(L.lc + b), x2 = load4(L.x2 + b);
    const v4d lam = load4(L.lam + b), ap = load4(L.ap + b);
    const v4d F = select(load4(L.tip_loss + b),
                         splat(4.0) * vmax(load4(L.F_tip + b) * load4(L.F_root + b), splat(1e-4)), splat(4.0));
    const v4d Lf = sigma * (cl * cphi - cd * sphi) / F;
    const v4i live = load4(L.live + b), descent = load4(L.descent + b);
    // Momentum balance L (lam^2 + x^2) = lam (lam - lc): (L - 1) lam^2 + lc lam + x^2 L = 0.
    // A quadratic when |L - 1| > 1e-6: outside descent the root la when positive,
    // else lb; in descent lb when negative, else la. The usual case is a positive
    // la outside descent, so lb is only computed when some live lane needs it.
    const v4i quadratic = vabs(Lf - 1.0) > 1e-6;
    const v4d sq = vsqrt(vmax(load4(L.lc2 + b) - load4(L.four_x2 + b) * Lf * (Lf - 1.0), splat(0.0)));
    const v4d la = (-lc - sq) / (2.0 * (Lf - 1.0));
    v4d lam_new = la;
    if (any(live & quadratic & (descent | ~(la > 0.0)))) {
      const v4d lb = (sq - lc) / (2.0 * (Lf - 1.0));
      lam_new = select(descent, select(lb < 0.0, lb, la), select(la > 0.0, la, lb));
    }
    // Otherwise (L within 1e-6 of 1) linear in lambda; rare.
    if (any(live & ~quadratic)) {
      const v4d lam_linear = select(vabs(lc) > 1e-8, -x2 * Lf / lc, load4(L.x + b) * vsqrt(vmax(Lf, splat(0.0))));
      lam_new = select(quadratic, lam_new, lam_linear);
    }
    // Swirl from the tangential momentum balance. An element that absorbs
    // torque drags the air round with the blade, so the blade sees less
    // tangential speed: with the flow through the disc along +n (sin phi > 0)
    // a' comes out negative; on the windmill side (sin phi <= 0) positive.
    const v4d Ct = cl * sphi + cd * cphi;
    const v4d swirl_ratio = sphi * cphi * F / (sigma * Ct);
    const v4d k = select(sphi > 0.0, -swirl_ratio, swirl_ratio) - 1.0;
    const v4d ap_k = vmin(vmax(select(vabs(k) > 1e-8, 1.0 / k, splat(0.0)), splat(-0.5)), splat(0.5));
    const v4d ap_new = select((vabs(sphi * cphi) > 1e-8) & (vabs(Ct) > 1e-10), ap_k, splat(0.0));
    lam_new = vmin(vmax(lam_new, splat(-2.0)), splat(2.0));
    const v4i converged = (vabs(lam_new - lam) < 1e-7) & (vabs(ap_new - ap) < 1e-7);
    store4(L.lam + b, select(live, 0.5 * lam + 0.5 * lam_new, lam));
    store4(L.ap + b, select(live, 0.5 * ap + 0.5 * ap_new, ap));
    store4(L.converged + b, converged);
  }
}

// The inflow angle phi = atan2(y, x) of every lane and its sine and cosine
// (y / h and x / h with h = sqrt(x^2 + y^2)), for x > 0.
AELITH_CLONES
void inflow_angles(FixedPointLanes& L, const double* xs, const double* ys) {
  for (std::size_t b = 0; b < LANES; b += 4) {
    const v4d x = load4(xs + b), y = load4(ys + b);
    store4(L.phi + b, vatan2_right(y, x));
    const v4d inv_h = 1.0 / vsqrt(x * x + y * y);
    store4(L.sphi + b, y * inv_h);
    store4(L.cphi + b, x * inv_h);
  }
}

// Prandtl factors (2/pi) acos(min(exp(e), 1)) in place of the exponents e
// (-40 <= e <= 0) of arg[0, n); arg has room for n rounded up to four, the
// padding lanes are computed and ignored.
AELITH_CLONES
void prandtl_factors(double* arg, std::size_t n) {
  constexpr double two_over_pi = 0.6366197723675814;
  for (std::size_t m = 0; m < n; m += 4) {
    const v4d e = vmin(vexp(load4(arg + m)), splat(1.0));
    store4(arg + m, two_over_pi * vacos_unit(e));
  }
}

// Iterates annular momentum against the element loads until the axial inflow
// ratio and the swirl settle (or 60 iterations), for every task; each task's
// loads go to *out and its settled U_P, U_T stay in the task. An element with
// omega R < 1e-6 gets zero loads and spinning = false.
//
// Momentum fixed-point iteration for many independent elements. One element's
// iteration is a long chain of dependent steps (atan2, sincos, exp, acos,
// divisions, square roots), so a single solve leaves most of the processor idle.
// Here up to LANES elements advance together: each step runs for every lane
// before the next step (the library calls of different lanes overlap), and the
// momentum and swirl update runs on all lanes at once without branches. A lane
// whose element has finished takes the next task. Every element still goes
// through exactly the arithmetic of a solve on its own, in the same order.
template <FixedPointMath math, class Polar>
void solve_fixed_point(const Polar& polar, double V_ax, FixedPointTask* tasks, std::size_t n_tasks) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double two_over_pi = 0.6366197723675814;
  FixedPointLanes L{};
  std::size_t next = 0, n_active = 0;

  // Loads the next task that needs iterating into lane k; false when none is left.
  auto fill = [&](std::size_t k) {
    while (next < n_tasks) {
      FixedPointTask& t = tasks[next++];
      const BemElementContext& c = *t.c;
      if (c.omega_R < 1e-6) {
        t.spinning = false;
        continue;
      }
      const double lc = V_ax * c.inv_omega_R;
      const bool descent = lc < 0.0 && V_ax < -0.02 * c.omega_R;
      L.task[k] = &t;
      L.sigma[k] = c.sigma;
      L.lc[k] = lc;
      L.lc2[k] = lc * lc;
      L.x[k] = c.x;
      L.x2[k] = c.x * c.x;
      L.four_x2[k] = 4.0 * L.x2[k];
      L.descent[k] = descent ? -1 : 0;
      L.tip_loss[k] = c.tip_loss ? -1 : 0;
      L.pitch[k] = t.theta + c.twist;
      L.tip_num[k] = -(c.B / 2.0) * (1.0 - c.x);
      L.root_num[k] = -(c.B / 2.0) * (c.x - c.x0);
      L.tip_on[k] = c.tip_loss && !(c.x >= 1.0);
      L.root_on[k] = c.tip_loss && !(c.x0 <= 0.0 || c.x <= c.x0);
      L.it[k] = 0;
      L.ap[k] = 0.0;
      L.lam[k] = descent ? std::min(0.85 * lc, -0.02) : std::max(lc + 0.03, 0.02);
      return true;
    }
    return false;
  };

  for (std::size_t k = 0; k < LANES; ++k) {
    L.active[k] = fill(k);
    n_active += L.active[k];
  }
  // Prandtl factors still to evaluate this iteration: exponent, then min(exp, 1).
  double arg[2 * LANES];
  double* dest[2 * LANES];
  alignas(64) double U_T_lane[LANES], y_lane[LANES];
  while (n_active > 0) {
    for (std::size_t k = 0; k < LANES; ++k) {
      L.live[k] = 0;
      U_T_lane[k] = 1.0;
      y_lane[k] = 0.0;
      if (!L.active[k]) continue;
      const BemElementContext& c = *L.task[k]->c;
      const double U_T = (1.0 + L.ap[k]) * c.omega * c.r + L.task[k]->U_Tw;
      if (U_T < 1e-9) continue;  // no iteration: the element keeps lam and a'
      L.live[k] = -1;
      U_T_lane[k] = U_T;
      y_lane[k] = L.lam[k] * c.omega_R;
    }
    if constexpr (math == FixedPointMath::Lanes) {
      inflow_angles(L, U_T_lane, y_lane);
    } else {
      for (std::size_t k = 0; k < LANES; ++k) {
        if (!L.live[k]) continue;
        L.phi[k] = std::atan2(y_lane[k], U_T_lane[k]);
      }
      for (std::size_t k = 0; k < LANES; ++k) {
        if (!L.live[k]) continue;
        L.sphi[k] = std::sin(L.phi[k]);
        L.cphi[k] = std::cos(L.phi[k]);
      }
    }
    // Section coefficients and the loss factor exponents (see loss_factor); factors
    // whose exponent is below the floor of prandtl_factor are known at once.
    std::size_t n_exp = 0;
    for (std::size_t k = 0; k < LANES; ++k) {
      if (!L.live[k]) continue;
      const ClCd cc = polar_at(polar, L.task[k]->c->element).cl_cd(L.pitch[k] - L.phi[k]);
      L.cl[k] = cc.cl;
      L.cd[k] = cc.cd;
      const double s = std::fabs(L.sphi[k]);
      const bool tip = L.tip_on[k] && !(s < 1e-9), root = L.root_on[k] && !(s < 1e-9);
      L.F_tip[k] = tip ? PRANDTL_FACTOR_SATURATED : 1.0;
      L.F_root[k] = root ? PRANDTL_FACTOR_SATURATED : 1.0;
      if (tip) {
        const double e = L.tip_num[k] / (L.x[k] * s);
        arg[n_exp] = e;
        dest[n_exp] = &L.F_tip[k];
        n_exp += !(e < PRANDTL_EXPONENT_FLOOR);
      }
      if (root) {
        const double e = L.root_num[k] / (L.task[k]->c->x0 * s);
        arg[n_exp] = e;
        dest[n_exp] = &L.F_root[k];
        n_exp += !(e < PRANDTL_EXPONENT_FLOOR);
      }
    }
    if constexpr (math == FixedPointMath::Lanes) {
      for (std::size_t m = n_exp; m % 4 != 0; ++m) arg[m] = 0.0;
      prandtl_factors(arg, n_exp);
    } else {
      for (std::size_t m = 0; m < n_exp; ++m) arg[m] = std::min(std::exp(arg[m]), 1.0);
      for (std::size_t m = 0; m < n_exp; ++m) arg[m] = two_over_pi * std::acos(arg[m]);
    }
    for (std::size_t m = 0; m < n_exp; ++m) *dest[m] = arg[m];
    momentum_update(L);
    // Finished elements hand their lane to the next task.
    for (std::size_t k = 0; k < LANES; ++k) {
      if (!L.active[k]) continue;
      const bool settled = L.live[k] && L.converged[k];
      if (L.live[k] && !settled && ++L.it[k] < 60) continue;
      FixedPointTask& t = *L.task[k];
      t.passes = L.it[k] + settled;
      t.settled = settled;
      const BemElementContext& c = *t.c;
      t.U_P = L.lam[k] * c.omega_R;
      t.U_T = (1.0 + L.ap[k]) * c.omega * c.r + t.U_Tw;
      L.active[k] = fill(k);
      n_active -= !L.active[k];
    }
  }
  for (std::size_t t = 0; t < n_tasks; ++t) {
    const FixedPointTask& task = tasks[t];
    const BemElementContext& c = *task.c;
    *task.out = task.spinning ? element_loads(task.U_P, task.U_T, task.theta, c.twist, c.chord, c.r, c.dr,
                                              polar_at(polar, c.element), c.rho, c.B)
                              : ElementLoad{0.0, 0.0, V_ax, c.omega * c.r + task.U_Tw, kNaN, kNaN, kNaN, kNaN};
  }
}

}  // namespace
}  // namespace aelith::detail
