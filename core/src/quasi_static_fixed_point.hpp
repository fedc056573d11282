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
#include "brent_root.hpp"
#include "simd.hpp"
#include "vector_math.hpp"

namespace aelith::detail {
namespace {

using namespace simd;

// One fixed-point element solve: the element, its pitch and wind, where the loads
// go, the velocities the solve settles on and how it ended.
struct FixedPointTask {
  const BemElementContext* c = nullptr;
  double theta = 0.0, U_Tw = 0.0;
  ElementLoad* out = nullptr;
  bool spinning = true;  // false when omega R < 1e-6: no iteration, zero loads
  double U_P = 0.0, U_T = 0.0;
  int passes = 0;         // iterations run: 60 and !settled when the element did not converge
  bool settled = false;   // the iteration met its convergence test
  bool balanced = false;  // ... and its last pass found a root of the momentum balance
  bool bracketed = false; // U_P, U_T and the loads come from the bracketed search (solve_on_branch)
  bool solved = false;    // the loads are a physical solution (ElementLoad::settled)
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

// The Prandtl exponents of lanes b..b+3 with |sin phi| = s (lanes `some`
// only): F_tip and F_root saturated where an exponent is on, and which lanes
// still need the arc cosine (see prandtl_factor). Shared by the fixed point's
// lanes and the bracketed search's, which carry the same fields.
template <class Lanes>
AELITH_LANE_INLINE void lane_loss_exponents(Lanes& L, std::size_t b, v4d s, v4i some) {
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

// The Prandtl tip and root factors as far as they are known without exp and
// acos (see loss_factor): 1 where the loss is off, the saturated factor where
// the exponent e = -(B/2) d / (x s) is below the floor, and the exponents of
// the factors of iterating lanes still to evaluate.
AELITH_CLONES
void loss_exponents(FixedPointLanes& L, std::size_t n_groups) {
#pragma GCC unroll 2
  for (std::size_t b = 0; b < 4 * n_groups; b += 4) {
    const v4d s = vabs(load4(L.sphi + b));
    lane_loss_exponents(L, b, s, load4(L.live + b) & ~(s < 1e-9));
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

// Whether the last pass of lane k met its momentum balance: found a real root
// of the quadratic (the linear case with lambda_c != 0) inside the clamp on
// lambda, or stopped at the windmill state's momentum limit. Where L >= 1 in
// hover, for one, the balance has no root, and the iteration collapses the
// inflow instead. In an oncoming flow (lambda_c > 0) against the normal force
// (L < 0), the element windmills: momentum extracts at most what it gives at
// half the oncoming inflow, and a more heavily loaded element (the turbulent
// wake state, which momentum does not model) has no root either; there the
// iteration settles at that limit (the double root of the clamped quadratic,
// lambda = lambda_c / (2 (1 - L))), which stays. The tests of momentum_update
// multiplied through by F_eff^2 (N = L F_eff); with 0 < L < 1 (most
// elements) the quadratic always has a real root.
AELITH_LANE_INLINE bool balance_met(const FixedPointLanes& L, std::size_t k) {
  const double F = 4.0 * std::max(L.F_tip[k] * L.F_root[k], 1e-4);
  const double N = L.sigma[k] * (L.cl[k] * L.cphi[k] - L.cd[k] * L.sphi[k]);
  if (!(std::fabs(L.lam[k]) < 2.0 - 1e-6)) return false;
  if (N > 0.0 && N < F - 1e-6 * F) return true;
  return std::fabs(N - F) > 1e-6 * F
             ? L.lc2[k] * (F * F) >= L.four_x2[k] * N * (N - F) || (L.lc[k] > 0.0 && N < 0.0)
             : std::fabs(L.lc[k]) > 1e-8;
}

// The element equations of the fixed point at a trial inflow angle phi
// (|phi| < pi/2): the section coefficients at pitch - phi, the loss factor
// F_eff, L = sigma C_n / F_eff, the swirl a' of the tangential momentum
// balance, U_T = (1 + a') omega r + U_Tw and the inflow ratio lambda = U_T tan
// phi / (omega R) that go with phi, and the error of the signed axial balance
//     e = L - (lambda - lambda_c) |lambda| / (lambda^2 + x^2),
// which is L (lambda^2 + x^2) = (lambda - lambda_c) |lambda| divided by
// lambda^2 + x^2. The mass flow |lambda| keeps the induced inflow lambda -
// lambda_c of a root on the side of the normal force: that is the physical
// branch. e is L at phi = 0 (no inflow, no swirl, F_eff = 4) and tends to
// L - 1 < 0 as phi -> pi/2 and to L + 1 > 0 as phi -> -pi/2 (C_n -> -+C_d).
// The search runs on residual = F_eff cos^2(phi) (lambda^2 + x^2) e, of the
// same sign and zeros and free of divisions:
//     residual = sigma C_n (p^2 + x^2 cos^2 phi) - F_eff (p - lambda_c cos phi) |p|
// with p = lambda cos phi = (U_T / (omega R)) sin phi. Near reverse flow
// (omega r + U_Tw below half of omega r) the swirl can take U_T through zero:
// the swirl the element's drag drives alone, about -sigma C_d / (F_eff sin phi)
// without lift, can exceed what is left of the blade's speed. There e is its
// limit as U_T falls to 0, where lambda -> 0 (and U_P with it): L, which keeps
// the residual continuous across such a region. A root in it (L = 0: no
// normal force at lambda = 0) is that limit of the physical branch: as
// omega r + U_Tw falls toward the swirl's share, the solution goes to no
// normal force and its inflow and loads to zero, the state the element then
// keeps (U_P = U_T = 0, no load), like its neighbours in reverse flow.
//
// A BranchPoint holds the angle, the residual there and what it was computed
// from (U_P where the search takes it as the solution). No member
// initialisers: the search makes them only where it evaluates.
struct BranchPoint {
  double phi, residual;
  double sphi, cphi, cl, cd, F, U_P, U_T;
};

// branch_point's residual from the angle's sine and cosine, the section
// coefficients and the loss factor (in b); sets b.U_T (0 where U_T would not
// be positive) and b.residual, and U_P to 0 (set where the search takes the
// point as the solution).
inline void branch_residual(const BemElementContext& c, double lc, double U_Tw, BranchPoint& b) {
  b.U_P = 0.0;
  const double sCn = c.sigma * (b.cl * b.cphi - b.cd * b.sphi), sCt = c.sigma * (b.cl * b.sphi + b.cd * b.cphi);
  // a' = 1/k, k = -+(sin phi cos phi F_eff / (sigma C_t)) - 1, within +-0.5 (0 where k or the terms vanish).
  double ap = 0.0;
  if (std::fabs(b.sphi * b.cphi) > 1e-8 && std::fabs(sCt) > 1e-10 * c.sigma) {
    const double g = b.sphi * b.cphi * b.F;
    const double k_sCt = (b.sphi > 0.0 ? -g : g) - sCt;  // k sigma C_t
    if (std::fabs(k_sCt) > 1e-8 * std::fabs(sCt)) ap = std::min(std::max(sCt / k_sCt, -0.5), 0.5);
  }
  b.U_T = (1.0 + ap) * c.omega * c.r + U_Tw;
  const double xc = c.x * b.cphi;
  if (!(b.U_T > 0.0)) {
    b.U_T = 0.0;
    b.residual = sCn * (xc * xc);
    return;
  }
  const double p = b.U_T * c.inv_omega_R * b.sphi;
  b.residual = sCn * (p * p + xc * xc) - b.F * (p - lc * b.cphi) * std::fabs(p);
}

// loss_factor for a blade element, without its divisions where a factor is
// saturated (the exponent below PRANDTL_EXPONENT_FLOOR).
inline double element_loss_factor(const BemElementContext& c, double sin_phi) {
  if (!c.tip_loss) return 4.0;
  const double s = std::fabs(sin_phi);
  double F_tip = 1.0, F_root = 1.0;
  if (!(s < 1e-9 || c.x >= 1.0)) {
    const double d = (c.B / 2.0) * (1.0 - c.x);
    F_tip = d > -PRANDTL_EXPONENT_FLOOR * (c.x * s) ? PRANDTL_FACTOR_SATURATED : prandtl_factor(-d / (c.x * s));
  }
  if (!(s < 1e-9 || c.x0 <= 0.0 || c.x <= c.x0)) {
    const double d = (c.B / 2.0) * (c.x - c.x0);
    F_root = d > -PRANDTL_EXPONENT_FLOOR * (c.x0 * s) ? PRANDTL_FACTOR_SATURATED : prandtl_factor(-d / (c.x0 * s));
  }
  return 4.0 * std::max(F_tip * F_root, 1e-4);
}

// The section coefficients at a trial inflow angle of the bracketed search: the
// section sees the element's speed at that angle without swirl (a polar that
// does not depend on the flow is evaluated at the angle of attack alone).
template <class Polar>
inline ClCd branch_coefficients(const Polar& polar, const BemElementContext& c, double U_Tw, double pitch,
                                double phi) {
  const double U_T = c.omega * c.r + U_Tw;
  return element_coefficients(polar, c, pitch - phi, U_T * std::tan(phi), U_T);
}

template <class Polar>
void branch_point(const Polar& polar, const BemElementContext& c, double pitch, double lc, double U_Tw, double phi,
                  BranchPoint& b) {
  b.phi = phi;
  const ClCd cc = branch_coefficients(polar, c, U_Tw, pitch, phi);
  b.cl = cc.cl;
  b.cd = cc.cd;
  if (phi == 0.0) {  // the start in hover and level flight: no inflow, F_eff = 4
    b.sphi = 0.0;
    b.cphi = 1.0;
    b.F = 4.0;
  } else {
    b.sphi = std::sin(phi);
    b.cphi = std::cos(phi);
    b.F = element_loss_factor(c, b.sphi);
  }
  branch_residual(c, lc, U_Tw, b);
}

// branch_point at the angle of lane k's last pass, from that pass's sine and
// cosine, section coefficients and loss factors (nothing evaluated anew): the
// first point of the bracketed search for an element that stopped unsettled.
inline BranchPoint last_branch_point(const FixedPointLanes& L, std::size_t k, const BemElementContext& c,
                                     double V_ax, double U_Tw) {
  BranchPoint b{};
  b.phi = L.phi[k];
  b.sphi = L.sphi[k];
  b.cphi = L.cphi[k];
  b.cl = L.cl[k];
  b.cd = L.cd[k];
  b.F = 4.0 * std::max(L.F_tip[k] * L.F_root[k], 1e-4);
  branch_residual(c, V_ax * c.inv_omega_R, U_Tw, b);
  return b;
}

// The element's loads at a point of branch_point, as element_loads gives them.
inline ElementLoad branch_loads(const BranchPoint& b, const BemElementContext& c) {
  const double q = 0.5 * c.rho * (b.U_P * b.U_P + b.U_T * b.U_T) * c.chord * c.dr * c.B;
  return {q * (b.cl * b.cphi - b.cd * b.sphi), q * (b.cl * b.sphi + b.cd * b.cphi) * c.r, b.U_P, b.U_T, b.phi,
          b.sphi, b.cl, b.cd};
}

// An inflow angle near atan(t), for a first step of the search (within 0.005 rad).
inline double rough_atan(double t) {
  if (!std::isfinite(t)) return std::isnan(t) ? t : std::copysign(1.5707963267948966, t);
  return std::fabs(t) <= 1.0 ? t / (1.0 + 0.28 * t * t) : std::copysign(1.5707963267948966, t) - t / (t * t + 0.28);
}

// The bracketed search for elements the fixed point left off the physical
// branch, in the manner of Ning's guaranteed-convergence blade-element
// momentum method (2014): a root of branch_point's residual in the inflow
// angle, found by stepping from the angle of zero induction, phi_c =
// atan2(V_ax, omega r + U_Tw), toward larger phi where the residual is
// positive there (a normal force along -n: the induced inflow along +n),
// toward smaller phi where it is negative, until the residual changes sign;
// Brent's method (BrentState, as brent_root) then finds the root in that
// step, to 1e-6 of the residual at phi_c. The steps start at the angle of the
// fixed point's last pass where that lies ahead (its residual is known from
// the pass: no evaluation), else at half the distance to phi_guess, else at
// 0.02 rad; they double, or end half again beyond the root of the secant
// through the last step where that is nearer, and stop at |phi| = pi/2 - 1e-6,
// where the residual has the sign that ends the search (L -+ 1). A root is a
// solution where the residual there is within 100 times that tolerance; a
// jump of the residual rather than a zero does not end the search, which
// goes on past it. Where the search reaches the end without a solution, the
// element has no physical one.
//
// The root nearest phi_c: in hover, climb and level flight the normal working
// state (in climb, against a normal force along +n, the windmill state); in
// descent (lambda_c < 0, where the steps are at most 0.05 rad) the
// windmill-brake state of small induction where momentum has one, rather than
// the two the vortex ring would need, and else the normal working state.
//
// One search advances an evaluation at a time (`want`, then take() with the
// residual there), so that the searches of many elements run side by side:
// one element's evaluation is a chain of dependent steps (sine and cosine,
// the loss factor's exp and acos, divisions) that leaves most of the processor
// idle, and the evaluations of several elements run together on the lanes.
// The search keeps angles and residuals only; found means that the point just
// evaluated is the solution (where the search ends on an older point, it has
// that point evaluated once more).
struct BranchSearch {
  static constexpr double kEdge = 1.5707963267948966 - 1e-6;
  enum class Phase : std::uint8_t { Start, Step, Brent, Check, Done };
  // No member initialisers: begin() sets what a search uses (the driver keeps
  // a batch of them uninitialised).
  const BemElementContext* c;
  double pitch, lc, U_Tw;
  Phase phase;
  bool found;     // the point evaluated last (at want) is the solution
  double want;    // the angle to evaluate next
  double a, fa;   // step phase: the last step's end
  double end, f_end;  // Brent phase: the end of the step that holds the bracket
  double step, max_step, f_tol;
  double phi_guess, phi_known, r_known;  // the first step's hints
  BrentState brent;

  void begin(const BemElementContext& ctx, double theta, double V_ax, double U_Tw_, double guess, double phi_last,
             double r_last) {
    c = &ctx;
    pitch = theta + ctx.twist;
    lc = V_ax * ctx.inv_omega_R;
    U_Tw = U_Tw_;
    phi_guess = guess;
    phi_known = phi_last;
    r_known = r_last;
    want = V_ax == 0.0 ? 0.0 : std::atan2(V_ax, ctx.omega * ctx.r + U_Tw);
    max_step = lc < 0.0 ? 0.05 : kEdge;
    phase = Phase::Start;
    found = false;
  }
  bool done() const { return phase == Phase::Done; }

  // The residual r at `want`.
  void take(double r) {
    if (!std::isfinite(r)) return fail();
    switch (phase) {
      case Phase::Start: return start(want, r);
      case Phase::Step: return stepped(want, r, true);
      case Phase::Brent:
        brent.take(want, r);
        return brent_next(true);
      case Phase::Check:
        if (solution(r)) return;
        return go_on();
      case Phase::Done: return;
    }
  }

 private:
  void fail() { phase = Phase::Done; }
  // The point at `want` (just evaluated, its residual r) is the solution where
  // r is a zero rather than a jump.
  bool solution(double r) {
    if (!(std::fabs(r) <= 100.0 * f_tol)) return false;
    found = true;
    phase = Phase::Done;
    return true;
  }
  // Has the point at phi evaluated (again), to end there.
  void check(double phi) {
    want = phi;
    phase = Phase::Check;
  }
  void next_step() {
    double b = a + step;
    if (std::fabs(b) >= kEdge) b = std::copysign(kEdge, b);
    want = b;
    phase = Phase::Step;
  }
  void start(double phi, double r) {
    a = phi;
    fa = r;
    f_tol = 1e-6 * std::fabs(r);
    if (r == 0.0 && solution(r)) return;
    const double dir = r >= 0.0 ? 1.0 : -1.0;
    const double known = (phi_known - a) * dir;
    if (std::isfinite(r_known) && std::fabs(phi_known) < kEdge && known > 1e-9 && known <= max_step) {
      // The last pass's angle lies ahead: the first step ends there, its residual known.
      step = phi_known - a;
      return stepped(phi_known, r_known, false);
    }
    const double ahead = (phi_guess - a) * dir;
    step = dir * std::min(ahead > 1e-6 ? 0.5 * ahead : 0.02, max_step);
    next_step();
  }
  // The step from a ended at phi_b with residual fb (evaluated just now, or
  // known from the fixed point's last pass).
  void stepped(double phi_b, double fb, bool evaluated) {
    end = phi_b;
    f_end = fb;
    if (fb == 0.0) {
      if (!evaluated) return check(phi_b);
      if (solution(fb)) return;
    } else if (fa * fb < 0.0 && brent.start(a, phi_b, fa, fb, 1e-11, f_tol, 100)) {
      return brent_next(evaluated);
    }
    advance(phi_b, fb);
  }
  // Past the step that ended at phi_b, or the end of the search there. The
  // next step doubles, or ends half again beyond the root of the secant
  // through the step's two ends where that lies ahead and nearer.
  void advance(double phi_b, double fb) {
    if (std::fabs(phi_b) == kEdge) return fail();
    const double secant = -1.5 * fb * (phi_b - a) / (fb - fa);  // from phi_b
    double next = 2.0 * std::fabs(step);
    if (secant * step > 0.0 && std::fabs(secant) < next) next = std::fabs(secant);
    a = phi_b;
    fa = fb;
    step = std::copysign(std::min(next, max_step), step);
    next_step();
  }
  // Brent's next trial, or its root, the bracket's end b: where that is the
  // point evaluated last (at want, just evaluated) the solution or not, else
  // an older point to evaluate once more.
  void brent_next(bool fresh) {
    if (!brent.finished()) {
      want = brent.next();
      phase = Phase::Brent;
      return;
    }
    if (!fresh || brent.b != want) return check(brent.b);
    if (!solution(brent.fb)) go_on();
  }
  // The root was no solution: on from the end of the step that held it.
  void go_on() { advance(end, f_end); }
};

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

// Searches the bracketed search runs side by side (a multiple of four).
inline constexpr std::size_t kBranchBatch = 16;

// Lane data of the bracketed search's evaluations with lane functions: each
// element's constants (set as its search begins), the angles to evaluate, and
// what branch_point computes from them.
struct BranchLanes {
  static constexpr std::size_t N = kBranchBatch;
  alignas(32) double phi[N], pitch[N], sigma[N], x[N], x0[N], tip_num[N], root_num[N];
  alignas(32) double omega_r[N], U_Tw[N], inv_omega_R[N], lc[N];
  alignas(32) std::int64_t tip_on[N], root_on[N];  // all ones when set
  alignas(32) double sphi[N], cphi[N], cl[N], cd[N], F_tip[N], F_root[N], e_tip[N], e_root[N], U_T[N], residual[N];
  alignas(32) std::int64_t need_tip[N], need_root[N];

  // Lane k takes the constants of the element of a search.
  void set(std::size_t k, const BemElementContext& c, double pitch_k, double lc_k, double U_Tw_k) {
    pitch[k] = pitch_k;
    sigma[k] = c.sigma;
    x[k] = c.x;
    x0[k] = c.x0;
    tip_num[k] = -(c.B / 2.0) * (1.0 - c.x);
    root_num[k] = -(c.B / 2.0) * (c.x - c.x0);
    tip_on[k] = c.tip_loss && !(c.x >= 1.0) ? -1 : 0;
    root_on[k] = c.tip_loss && !(c.x0 <= 0.0 || c.x <= c.x0) ? -1 : 0;
    omega_r[k] = c.omega * c.r;
    U_Tw[k] = U_Tw_k;
    inv_omega_R[k] = c.inv_omega_R;
    lc[k] = lc_k;
  }
};

// branch_point's sine and cosine, the linear polar's coefficients (where the
// polar is one) and the loss factors as far as known without exp and acos (as
// loss_exponents), of the first n_groups groups.
AELITH_CLONES
void branch_lanes_start(BranchLanes& B, std::size_t n_groups, const LinearPolar* linear) {
  for (std::size_t b = 0; b < 4 * n_groups; b += 4) {
    const v4d phi = load4(B.phi + b);
    v4d s, c;
    vsincos_half(phi, s, c);
    store4(B.sphi + b, s);
    store4(B.cphi + b, c);
    if (linear) {
      const LinearPolar& p = *linear;
      const double cl_stall = std::fabs(p.CL0 + p.alpha_stall_rad * p.CL_alpha_per_rad);
      const v4d alpha = load4(B.pitch + b) - phi;
      const v4d abs_alpha = vabs(alpha);
      const v4i attached = splat(p.alpha_stall_rad) > abs_alpha;
      const v4d cl_stalled =
          (v4d)((v4i)splat(cl_stall) | ((v4i)alpha & (v4i){INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN}));
      store4(B.cl + b, select(attached, p.CL0 + alpha * p.CL_alpha_per_rad, cl_stalled));
      store4(B.cd + b, select(attached, splat(p.CD0), (abs_alpha - p.alpha_stall_rad) + p.CD0));
    }
    const v4d as = vabs(s);
    lane_loss_exponents(B, b, as, ~(as < 1e-9));
  }
}

// branch_residual on the lanes of the first n_groups groups (F_eff from the
// two factors, as momentum_update).
AELITH_CLONES
void branch_lanes_residual(BranchLanes& B, std::size_t n_groups) {
  for (std::size_t b = 0; b < 4 * n_groups; b += 4) {
    const v4d s = load4(B.sphi + b), c = load4(B.cphi + b), cl = load4(B.cl + b), cd = load4(B.cd + b);
    const v4d sigma = load4(B.sigma + b);
    const v4d F = splat(4.0) * vmax(load4(B.F_tip + b) * load4(B.F_root + b), splat(1e-4));
    const v4d sCn = sigma * (cl * c - cd * s), sCt = sigma * (cl * s + cd * c);
    const v4d g = s * c * F;
    const v4d k_sCt = select(s > 0.0, -g, g) - sCt;
    const v4i swirl = (vabs(s * c) > 1e-8) & (vabs(sCt) > 1e-10 * sigma) & (vabs(k_sCt) > 1e-8 * vabs(sCt));
    const v4d ap = select(swirl, vmin(vmax(sCt / k_sCt, splat(-0.5)), splat(0.5)), splat(0.0));
    const v4d U_T = (1.0 + ap) * load4(B.omega_r + b) + load4(B.U_Tw + b);
    const v4d xc = load4(B.x + b) * c;
    const v4d p = U_T * load4(B.inv_omega_R + b) * s;
    const v4i flow = U_T > 0.0;
    const v4d moving = sCn * (p * p + xc * xc) - F * (p - load4(B.lc + b) * c) * vabs(p);
    store4(B.residual + b, select(flow, moving, sCn * (xc * xc)));
    store4(B.U_T + b, select(flow, U_T, splat(0.0)));
  }
}

// The bracketed search (BranchSearch) for the tasks of `fallback`, up to
// kBranchBatch side by side; each task's U_P, U_T, loads and flags as it ends.
// A task whose search finds no solution keeps the loads of the last pass. On
// entry a task's load slot holds the last pass's angle (phi) and the search's
// residual there (dT; NaN where none is known). The evaluations take their
// elementary functions from the C library or from the lane functions, as the
// fixed point does (the roots differ by rounding).
template <FixedPointMath math, class Polar>
void solve_on_branch(const Polar& polar, double V_ax, FixedPointTask* const* fallback, std::size_t n) {
  BranchSearch search[kBranchBatch];  // uninitialised: begin() sets each one used
  FixedPointTask* task[kBranchBatch];
  BranchLanes B;                      // lane evaluations; uninitialised: set() for each lane used
  BranchPoint at[math == FixedPointMath::Libm ? kBranchBatch : 1];  // C-library evaluations
  std::size_t next = 0, n_active = 0;
  // The result of search k into its task: the loads at the point p last
  // evaluated where the search found it the solution, else the last pass's.
  auto finish = [&](std::size_t k, const BranchPoint& p) {
    FixedPointTask& t = *task[k];
    const BemElementContext& c = *t.c;
    if (search[k].found) {
      BranchPoint q = p;
      if (q.U_T > 0.0) q.U_P = q.U_T * q.sphi / q.cphi;
      t.U_P = q.U_P;
      t.U_T = q.U_T;
      t.bracketed = t.solved = true;
      *t.out = branch_loads(q, c);
    } else {
      t.solved = false;
      *t.out = element_loads(t.U_P, t.U_T, t.theta, c.twist, c.chord, c.r, c.dr, polar_at(polar, c.element),
                             AirProperties{c.rho, c.speed_of_sound, c.dynamic_viscosity}, c.B);
      t.out->settled = false;
    }
  };
  // The point lane k evaluated.
  auto lane_point = [&](std::size_t k) {
    BranchPoint b;
    b.phi = B.phi[k];
    b.residual = B.residual[k];
    b.sphi = B.sphi[k];
    b.cphi = B.cphi[k];
    b.cl = B.cl[k];
    b.cd = B.cd[k];
    b.F = 4.0 * std::max(B.F_tip[k] * B.F_root[k], 1e-4);
    b.U_P = 0.0;
    b.U_T = B.U_T[k];
    return b;
  };
  // Search k takes the next task; false when none is left. A search that
  // starts at phi = 0 (no axial flow) takes its first point at once: no
  // inflow, no swirl, F_eff = 4, nothing to evaluate but the polar.
  auto fill = [&](std::size_t k) {
    while (next < n) {
      FixedPointTask& t = *fallback[next++];
      BranchSearch& s = search[k];
      const double guess = t.U_T > 0.0 ? rough_atan(t.U_P / t.U_T) : std::numeric_limits<double>::quiet_NaN();
      // The last pass's angle and residual, kept in the task's load slot (see solve_fixed_point).
      s.begin(*t.c, t.theta, V_ax, t.U_Tw, guess, t.out->phi, t.out->dT);
      task[k] = &t;
      if (s.want == 0.0) {
        BranchPoint b;
        const ClCd cc = branch_coefficients(polar, *t.c, t.U_Tw, s.pitch, 0.0);
        b.phi = 0.0;
        b.cl = cc.cl;
        b.cd = cc.cd;
        b.sphi = 0.0;
        b.cphi = 1.0;
        b.F = 4.0;
        branch_residual(*t.c, s.lc, s.U_Tw, b);
        s.take(b.residual);
        if (s.done()) {
          finish(k, b);
          continue;
        }
      }
      if constexpr (math == FixedPointMath::Lanes) B.set(k, *t.c, s.pitch, s.lc, s.U_Tw);
      return true;
    }
    return false;
  };
  while (n_active < kBranchBatch && fill(n_active)) ++n_active;
  while (n_active > 0) {
    // The evaluations of all searches first, over the batch a step of
    // branch_point at a time.
    if constexpr (math == FixedPointMath::Lanes) {
      const std::size_t n_groups = (n_active + 3) / 4;
      for (std::size_t k = 0; k < n_active; ++k) B.phi[k] = search[k].want;
      for (std::size_t k = n_active; k < 4 * n_groups; ++k) {  // padding lanes: a copy of the first
        B.set(k, *search[0].c, search[0].pitch, search[0].lc, search[0].U_Tw);
        B.phi[k] = B.phi[0];
      }
      if constexpr (std::is_same_v<Polar, LinearPolar>) {
        branch_lanes_start(B, n_groups, &polar);
      } else {
        branch_lanes_start(B, n_groups, nullptr);
        for (std::size_t k = 0; k < n_active; ++k) {
          const ClCd cc = branch_coefficients(polar, *search[k].c, search[k].U_Tw, B.pitch[k], B.phi[k]);
          B.cl[k] = cc.cl;
          B.cd[k] = cc.cd;
        }
      }
      alignas(32) double arg[2 * kBranchBatch];
      double* dest[2 * kBranchBatch];
      std::size_t n_exp = 0;
      for (std::size_t k = 0; k < n_active; ++k) {
        arg[n_exp] = B.e_tip[k];
        dest[n_exp] = &B.F_tip[k];
        n_exp += B.need_tip[k] & 1;
        arg[n_exp] = B.e_root[k];
        dest[n_exp] = &B.F_root[k];
        n_exp += B.need_root[k] & 1;
      }
      if (n_exp > 0) {
        for (std::size_t q = n_exp; q % 4 != 0; ++q) arg[q] = 0.0;
        prandtl_factors(arg, n_exp);
        for (std::size_t q = 0; q < n_exp; ++q) *dest[q] = arg[q];
      }
      branch_lanes_residual(B, n_groups);
    } else {
      for (std::size_t k = 0; k < n_active; ++k) {
        BranchPoint& b = at[k];
        b.phi = search[k].want;
        const ClCd cc = branch_coefficients(polar, *search[k].c, search[k].U_Tw, search[k].pitch, b.phi);
        b.cl = cc.cl;
        b.cd = cc.cd;
      }
      for (std::size_t k = 0; k < n_active; ++k) {
        BranchPoint& b = at[k];
        b.sphi = b.phi == 0.0 ? 0.0 : std::sin(b.phi);
        b.cphi = b.phi == 0.0 ? 1.0 : std::cos(b.phi);
      }
      for (std::size_t k = 0; k < n_active; ++k) {
        BranchPoint& b = at[k];
        b.F = b.phi == 0.0 ? 4.0 : element_loss_factor(*search[k].c, b.sphi);
      }
      for (std::size_t k = 0; k < n_active; ++k) branch_residual(*search[k].c, search[k].lc, search[k].U_Tw, at[k]);
    }
    // Each search takes its residual; a finished one hands its place to the
    // next task, or to the last search still running, whose residual (of this
    // round) it takes next.
    for (std::size_t k = 0; k < n_active;) {
      if constexpr (math == FixedPointMath::Lanes) {
        search[k].take(B.residual[k]);
      } else {
        search[k].take(at[k].residual);
      }
      if (!search[k].done()) {
        ++k;
        continue;
      }
      if constexpr (math == FixedPointMath::Lanes) {
        finish(k, lane_point(k));
      } else {
        finish(k, at[k]);
      }
      if (fill(k)) {
        ++k;
        continue;
      }
      if (k != --n_active) {
        search[k] = search[n_active];
        task[k] = task[n_active];
        if constexpr (math == FixedPointMath::Lanes) {
          const BranchSearch& s = search[k];
          B.set(k, *s.c, s.pitch, s.lc, s.U_Tw);
          for (double* a : {B.phi, B.residual, B.sphi, B.cphi, B.cl, B.cd, B.F_tip, B.F_root, B.U_T}) a[k] = a[n_active];
        } else {
          at[k] = at[n_active];
        }
      }
    }
  }
}

// Iterates annular momentum against the element loads until the axial inflow
// ratio and the swirl settle (or 60 iterations), for every task; each task's
// loads go to *out and its settled U_P, U_T stay in the task. An element the
// iteration leaves off the physical branch is solved again by the bracketed
// search (solve_on_branch; its U_P, U_T and loads then come from there, and
// where it finds no solution the element keeps its last pass, ElementLoad::
// settled false). An element with omega R < 1e-6 gets zero loads and spinning
// = false.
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
      t.balanced = t.settled && balance_met(L, k);
      t.passes = static_cast<int>(L.it[k]) + t.settled;
      const BemElementContext& c = *t.c;
      // For an element that may need the bracketed search: the angle of the
      // last pass and the search's residual there, kept in its load slot until
      // the loads are written (NaN where the lane did not iterate).
      if (!t.balanced) {
        t.out->phi = kNaN;
        t.out->dT = kNaN;
        if (L.live[k]) {
          const BranchPoint b = last_branch_point(L, k, c, V_ax, t.U_Tw);
          t.out->phi = b.phi;
          t.out->dT = b.residual;
        }
      }
      t.U_P = L.lam[k] * c.omega_R;
      t.U_T = (1.0 + L.ap[k]) * c.omega * c.r + t.U_Tw;
      if (!fill(k)) --n_active;
    }
    pack();
  }
  // The loads. An element the iteration left off the physical branch (not
  // settled, settled without a root of its balance, or settled with its
  // induced inflow lambda - lambda_c against its normal force) is solved again
  // by the bracketed search (solve_on_branch).
  FixedPointTask* fallback[MAX_BEM_ELEMENTS];
  std::size_t n_fallback = 0;
  for (std::size_t t = 0; t < n_tasks; ++t) {
    FixedPointTask& task = tasks[t];
    const BemElementContext& c = *task.c;
    task.solved = true;
    if (!task.spinning) {
      *task.out = ElementLoad{0.0, 0.0, V_ax, c.omega * c.r + task.U_Tw, kNaN, kNaN, kNaN, kNaN, true};
      continue;
    }
    if (task.balanced) {
      *task.out = element_loads(task.U_P, task.U_T, task.theta, c.twist, c.chord, c.r, c.dr,
                                polar_at(polar, c.element),
                                AirProperties{c.rho, c.speed_of_sound, c.dynamic_viscosity}, c.B);
      const double induced = task.U_P - V_ax;  // (lambda - lambda_c) omega R
      if (!(induced * task.out->dT < 0.0 && std::fabs(induced) > 1e-9 * c.omega_R)) continue;
      task.out->dT = kNaN;  // no residual of the search known
    }
    if (n_fallback == MAX_BEM_ELEMENTS) {  // more tasks than one call of the model gives
      solve_on_branch<math>(polar, V_ax, fallback, n_fallback);
      n_fallback = 0;
    }
    fallback[n_fallback++] = &task;
  }
  solve_on_branch<math>(polar, V_ax, fallback, n_fallback);
}

}  // namespace
}  // namespace aelith::detail
