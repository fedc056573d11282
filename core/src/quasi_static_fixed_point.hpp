// The momentum fixed-point solver of the quasi-static model, private to the
// core: many independent element solves advanced side by side.
//
// The solver is compiled as part of the model's translation unit (and of its
// tests), hence the unnamed namespace: the model's block loop and the solver
// are then optimised and laid out together, which measured about 3% faster
// than a separate object file.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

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

// Number of element solves advanced side by side (a multiple of four, at most
// 64: momentum_update returns the finished lanes as bits of a 64-bit word).
// Each step of an iteration is a chain of divisions, square roots and series
// with little work per lane, and the longer each kernel's run over the lanes,
// the more of those chains overlap: in the forward-flight benchmark 32 lanes
// measured 5% faster than 16, and 64 another 2%.
constexpr std::size_t LANES = 64;
static_assert(LANES % 4 == 0 && LANES <= 64);

// Lane data of solve_fixed_point, in groups of four lanes (the kernels below
// take two groups per loop pass, see core/CMakeLists.txt). The active lanes
// are kept at the front once no task is left to take (the kernels run over
// the groups that hold one), and inactive lanes keep zeros or stale values
// and are masked out. Lanes outside those groups are never read (nor
// initialised: a solve of a few elements does not clear the whole record).
struct FixedPointLanes {
  // Fixed over an element's iteration.
  alignas(32) double omega[LANES], r[LANES], U_Tw[LANES], omega_R[LANES], pitch[LANES];
  alignas(32) double sigma[LANES], lc[LANES], lc2[LANES], x[LANES], x2[LANES], four_x2[LANES];
  alignas(32) double x0[LANES], tip_num[LANES], root_num[LANES];
  alignas(32) std::int64_t descent[LANES], tip_on[LANES], root_on[LANES];  // all ones when set
  FixedPointTask* task[LANES];
  // Iteration state: the inflow ratio, the swirl, the passes run and whether the lane holds a task.
  alignas(32) double lam[LANES], ap[LANES];
  alignas(32) std::int64_t it[LANES], active[LANES];
  // Quantities of the current iteration: the inflow velocities (U_T, y = U_P),
  // the inflow angle, the section coefficients, the Prandtl factors and their
  // exponents, and which lanes iterate, need a factor evaluated, settled.
  alignas(32) double U_T[LANES], y[LANES], phi[LANES], sphi[LANES], cphi[LANES], cl[LANES], cd[LANES];
  alignas(32) double F_tip[LANES], F_root[LANES], e_tip[LANES], e_root[LANES];
  alignas(32) std::int64_t live[LANES], need_tip[LANES], need_root[LANES], settled[LANES];

  // f(array) for every lane array above but task.
  template <class F>
  void for_each_array(F f) {
    for (double* a : {omega, r, U_Tw, omega_R, pitch, sigma, lc, lc2, x, x2, four_x2, x0, tip_num, root_num, lam, ap,
                      U_T, y, phi, sphi, cphi, cl, cd, F_tip, F_root, e_tip, e_root})
      f(a);
    for (std::int64_t* a : {descent, tip_on, root_on, it, active, live, need_tip, need_root, settled}) f(a);
  }
};

// The velocities of the four lanes from b: U_T = (1 + a') omega r + U_Tw and
// U_P = lambda omega R of the lanes that iterate (U_T >= 1e-9), 1 and 0 in the others.
AELITH_LANE_INLINE void inflow_velocities(FixedPointLanes& L, std::size_t b, v4d& U_T, v4d& y) {
  const v4d U = (1.0 + load4(L.ap + b)) * load4(L.omega + b) * load4(L.r + b) + load4(L.U_Tw + b);
  const v4i live = load4(L.active + b) & ~(U < 1e-9);  // no iteration: the element keeps lambda and a'
  store4(L.live + b, live);
  U_T = select(live, U, splat(1.0));
  y = select(live, load4(L.lam + b) * load4(L.omega_R + b), splat(0.0));
}

// The inflow velocities of the first n_groups groups, for the C library's angles.
AELITH_CLONES
void inflow_velocities(FixedPointLanes& L, std::size_t n_groups) {
#pragma GCC unroll 2
  for (std::size_t b = 0; b < 4 * n_groups; b += 4) {
    v4d U_T, y;
    inflow_velocities(L, b, U_T, y);
    store4(L.U_T + b, U_T);
    store4(L.y + b, y);
  }
}

// The inflow velocities and the inflow angle phi = atan2(U_P, U_T) of the first
// n_groups groups, with its sine and cosine (U_P / h and U_T / h with
// h = sqrt(U_T^2 + U_P^2)).
AELITH_CLONES
void inflow_angles(FixedPointLanes& L, std::size_t n_groups) {
#pragma GCC unroll 2
  for (std::size_t b = 0; b < 4 * n_groups; b += 4) {
    v4d x, y;
    inflow_velocities(L, b, x, y);
    store4(L.phi + b, vatan2_right(y, x));
    const v4d inv_h = 1.0 / vsqrt(x * x + y * y);
    store4(L.sphi + b, y * inv_h);
    store4(L.cphi + b, x * inv_h);
  }
}

// The section coefficients of a linear polar (LinearPolar::cl_cd on every lane,
// in the same operations) at the angle of attack pitch - phi.
AELITH_CLONES
void linear_polar_lanes(FixedPointLanes& L, std::size_t n_groups, const LinearPolar& p) {
  const double cl_stall = std::fabs(p.CL0 + p.alpha_stall_rad * p.CL_alpha_per_rad);
#pragma GCC unroll 2
  for (std::size_t b = 0; b < 4 * n_groups; b += 4) {
    const v4d alpha = load4(L.pitch + b) - load4(L.phi + b);
    const v4d abs_alpha = vabs(alpha);
    const v4i attached = splat(p.alpha_stall_rad) > abs_alpha;  // a NaN angle is stalled
    const v4d cl_stalled = (v4d)((v4i)splat(cl_stall) | ((v4i)alpha & (v4i){INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN}));
    store4(L.cl + b, select(attached, p.CL0 + alpha * p.CL_alpha_per_rad, cl_stalled));
    store4(L.cd + b, select(attached, splat(p.CD0), (abs_alpha - p.alpha_stall_rad) + p.CD0));
  }
}

// The Prandtl tip and root factors as far as they are known without exp and
// acos (see loss_factor): 1 where the loss is off, the saturated factor where
// the exponent e = -(B/2) d / (x s) is below the floor, and the exponents of
// the factors of iterating lanes still to evaluate.
AELITH_CLONES
void loss_exponents(FixedPointLanes& L, std::size_t n_groups) {
#pragma GCC unroll 2
  for (std::size_t b = 0; b < 4 * n_groups; b += 4) {
    const v4d s = vabs(load4(L.sphi + b));
    const v4i some = load4(L.live + b) & ~(s < 1e-9);
    const v4i tip = load4(L.tip_on + b) & some, root = load4(L.root_on + b) & some;
    const v4d e_tip = load4(L.tip_num + b) / (load4(L.x + b) * s);
    const v4d e_root = load4(L.root_num + b) / (load4(L.x0 + b) * s);
    store4(L.F_tip + b, select(tip, splat(PRANDTL_FACTOR_SATURATED), splat(1.0)));
    store4(L.F_root + b, select(root, splat(PRANDTL_FACTOR_SATURATED), splat(1.0)));
    store4(L.e_tip + b, e_tip);
    store4(L.e_root + b, e_root);
    store4(L.need_tip + b, tip & ~(e_tip < PRANDTL_EXPONENT_FLOOR));
    store4(L.need_root + b, root & ~(e_root < PRANDTL_EXPONENT_FLOOR));
  }
}

// The momentum and swirl update of one iteration, for the first n_groups
// groups at once and without branches: lambda and a' of the live lanes, which
// lanes settled, and the passes run. Returns the lanes whose element is done
// (settled, not iterating, or out of passes) as bits.
AELITH_CLONES
std::uint64_t momentum_update(FixedPointLanes& L, std::size_t n_groups) {
  std::uint64_t done_bits = 0;
#pragma GCC unroll 2
  for (std::size_t b = 0; b < 4 * n_groups; b += 4) {
    const v4d cl = load4(L.cl + b), cd = load4(L.cd + b), sphi = load4(L.sphi + b), cphi = load4(L.cphi + b);
    const v4d sigma = load4(L.sigma + b), lc = load4(L.lc + b), x2 = load4(L.x2 + b);
    const v4d lam = load4(L.lam + b), ap = load4(L.ap + b);
    // Without tip loss both factors are 1 (loss_exponents), so F is 4.
    const v4d F = splat(4.0) * vmax(load4(L.F_tip + b) * load4(L.F_root + b), splat(1e-4));
    const v4d Lf = sigma * (cl * cphi - cd * sphi) / F;
    const v4i live = load4(L.live + b), descent = load4(L.descent + b);
    // Momentum balance L (lam^2 + x^2) = lam (lam - lc): (L - 1) lam^2 + lc lam + x^2 L = 0.
    // A quadratic when |L - 1| > 1e-6: outside descent the root la when positive,
    // else lb; in descent lb when negative, else la (both roots always: a branch
    // on whether any lane needs lb measured slower).
    const v4i quadratic = vabs(Lf - 1.0) > 1e-6;
    const v4d sq = vsqrt(vmax(load4(L.lc2 + b) - load4(L.four_x2 + b) * Lf * (Lf - 1.0), splat(0.0)));
    const v4d la = (-lc - sq) / (2.0 * (Lf - 1.0));
    const v4d lb = (sq - lc) / (2.0 * (Lf - 1.0));
    v4d lam_new = select(descent, select(lb < 0.0, lb, la), select(la > 0.0, la, lb));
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
    // A live lane that did not settle counts a pass and goes on while it has run fewer than 60.
    const v4i settled = live & converged, again = live & ~settled;
    const v4i it = load4(L.it + b) - again;  // again is -1 where set
    store4(L.it + b, it);
    store4(L.settled + b, settled);
    const v4i done = load4(L.active + b) & ~(again & (it < 60));
    done_bits |= static_cast<std::uint64_t>((done[0] & 1) | (done[1] & 2) | (done[2] & 4) | (done[3] & 8)) << b;
  }
  return done_bits;
}

// Prandtl factors (2/pi) acos(min(exp(e), 1)) in place of the exponents e
// (-40 <= e <= 0) of arg[0, n); arg has room for n rounded up to four, the
// padding lanes are computed and ignored.
AELITH_CLONES
void prandtl_factors(double* arg, std::size_t n) {
  constexpr double two_over_pi = 0.6366197723675814;
#pragma GCC unroll 2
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
// before the next step, four lanes to a vector (the chains of different lanes
// overlap), and only the section coefficients of a tabulated polar and the
// hand-over of finished elements are per lane. A lane whose element has
// finished takes the next task; when none is left, the lanes still iterating
// move to the front and the steps run over fewer groups. Every element still
// goes through exactly the arithmetic of a solve on its own, in the same order.
template <FixedPointMath math, class Polar>
void solve_fixed_point(const Polar& polar, double V_ax, FixedPointTask* tasks, std::size_t n_tasks) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double two_over_pi = 0.6366197723675814;
  FixedPointLanes L;  // see FixedPointLanes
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
      L.omega[k] = c.omega;
      L.r[k] = c.r;
      L.U_Tw[k] = t.U_Tw;
      L.omega_R[k] = c.omega_R;
      L.pitch[k] = t.theta + c.twist;
      L.sigma[k] = c.sigma;
      L.lc[k] = lc;
      L.lc2[k] = lc * lc;
      L.x[k] = c.x;
      L.x2[k] = c.x * c.x;
      L.four_x2[k] = 4.0 * L.x2[k];
      L.x0[k] = c.x0;
      L.tip_num[k] = -(c.B / 2.0) * (1.0 - c.x);
      L.root_num[k] = -(c.B / 2.0) * (c.x - c.x0);
      L.descent[k] = descent ? -1 : 0;
      L.tip_on[k] = c.tip_loss && !(c.x >= 1.0) ? -1 : 0;
      L.root_on[k] = c.tip_loss && !(c.x0 <= 0.0 || c.x <= c.x0) ? -1 : 0;
      L.it[k] = 0;
      L.active[k] = -1;
      L.ap[k] = 0.0;
      L.lam[k] = descent ? std::min(0.85 * lc, -0.02) : std::max(lc + 0.03, 0.02);
      return true;
    }
    L.active[k] = 0;
    return false;
  };
  // Lane `from` to lane `to`, which takes its task.
  auto move_lane = [&](std::size_t from, std::size_t to) {
    L.for_each_array([&](auto* a) { a[to] = a[from]; });
    L.task[to] = L.task[from];
    L.active[from] = 0;
  };
  // Groups of four lanes the kernels run over: those that hold an active lane.
  std::size_t n_groups = 0;
  // Once every task has a lane: the active lanes to the front, and the number of groups they fill.
  auto pack = [&] {
    if (next < n_tasks) return;
    std::size_t lo = 0, hi = 4 * n_groups;
    for (;;) {
      while (lo < hi && L.active[lo]) ++lo;
      while (hi > lo && !L.active[hi - 1]) --hi;
      if (lo >= hi) break;
      move_lane(--hi, lo++);
    }
    n_groups = (n_active + 3) / 4;
  };

  while (n_active < LANES && fill(n_active)) ++n_active;
  n_groups = (n_active + 3) / 4;
  // The lanes without a task in the groups the kernels run over: zeros.
  for (std::size_t k = n_active; k < 4 * n_groups; ++k) {
    L.for_each_array([&](auto* a) { a[k] = 0; });
    L.task[k] = nullptr;
  }
  // Prandtl factors still to evaluate this iteration: exponent, then the factor.
  alignas(32) double arg[2 * LANES];
  double* dest[2 * LANES];
  while (n_active > 0) {
    if constexpr (math == FixedPointMath::Lanes) {
      inflow_angles(L, n_groups);
    } else {
      inflow_velocities(L, n_groups);
      for (std::size_t k = 0; k < 4 * n_groups; ++k) {
        if (!L.live[k]) continue;
        L.phi[k] = std::atan2(L.y[k], L.U_T[k]);
      }
      for (std::size_t k = 0; k < 4 * n_groups; ++k) {
        if (!L.live[k]) continue;
        L.sphi[k] = std::sin(L.phi[k]);
        L.cphi[k] = std::cos(L.phi[k]);
      }
    }
    // Section coefficients and the loss factors; the factors whose exponent is
    // above the floor are gathered and evaluated together.
    if constexpr (std::is_same_v<Polar, LinearPolar>) {
      linear_polar_lanes(L, n_groups, polar);
    } else {
      for (std::size_t k = 0; k < 4 * n_groups; ++k) {
        if (!L.live[k]) continue;
        const ClCd cc = element_coefficients(polar, *L.task[k]->c, L.pitch[k] - L.phi[k], L.lam[k] * L.omega_R[k],
                                             (1.0 + L.ap[k]) * L.omega[k] * L.r[k] + L.U_Tw[k]);
        L.cl[k] = cc.cl;
        L.cd[k] = cc.cd;
      }
    }
    loss_exponents(L, n_groups);
    std::size_t n_exp = 0;
    for (std::size_t k = 0; k < 4 * n_groups; ++k) {
      arg[n_exp] = L.e_tip[k];
      dest[n_exp] = &L.F_tip[k];
      n_exp += L.need_tip[k] & 1;
      arg[n_exp] = L.e_root[k];
      dest[n_exp] = &L.F_root[k];
      n_exp += L.need_root[k] & 1;
    }
    if constexpr (math == FixedPointMath::Lanes) {
      for (std::size_t m = n_exp; m % 4 != 0; ++m) arg[m] = 0.0;
      prandtl_factors(arg, n_exp);
    } else {
      for (std::size_t m = 0; m < n_exp; ++m) arg[m] = std::min(std::exp(arg[m]), 1.0);
      for (std::size_t m = 0; m < n_exp; ++m) arg[m] = two_over_pi * std::acos(arg[m]);
    }
    for (std::size_t m = 0; m < n_exp; ++m) *dest[m] = arg[m];
    // Finished elements hand their lane to the next task.
    std::uint64_t done = momentum_update(L, n_groups);
    if (done == 0) continue;
    for (; done != 0; done &= done - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(done));
      FixedPointTask& t = *L.task[k];
      t.settled = L.settled[k] != 0;
      t.passes = static_cast<int>(L.it[k]) + t.settled;
      const BemElementContext& c = *t.c;
      t.U_P = L.lam[k] * c.omega_R;
      t.U_T = (1.0 + L.ap[k]) * c.omega * c.r + t.U_Tw;
      if (!fill(k)) --n_active;
    }
    pack();
  }
  for (std::size_t t = 0; t < n_tasks; ++t) {
    const FixedPointTask& task = tasks[t];
    const BemElementContext& c = *task.c;
    *task.out = task.spinning ? element_loads(task.U_P, task.U_T, task.theta, c.twist, c.chord, c.r, c.dr,
                                              polar_at(polar, c.element),
                                              AirProperties{c.rho, c.speed_of_sound, c.dynamic_viscosity}, c.B)
                              : ElementLoad{0.0, 0.0, V_ax, c.omega * c.r + task.U_Tw, kNaN, kNaN, kNaN, kNaN};
  }
}

}  // namespace
}  // namespace aelith::detail
