#include "aelith/quasi_static_bem.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>

namespace aelith {

namespace {

double clamp_half(double v) { return std::min(std::max(v, -0.5), 0.5); }

template <class Polar>
BemElementContext element_context(const BemModelCore<Polar>& core, const HubKinematics& hk, double rho,
                                  std::size_t j) {
  const ElementGrid& g = core.grid;
  const BladeGeometry& b = core.definition.blade;
  BemElementContext c;
  c.r = g.r_mid[j];
  c.dr = g.dr;
  c.chord = g.chord[j];
  c.twist = g.twist[j];
  c.omega = hk.omega;
  c.rho = rho;
  c.B = static_cast<double>(b.n_blades);
  c.R = b.radius_m;
  c.omega_R = hk.omega_R;
  c.inv_omega_R = hk.omega_R > 1e-6 ? 1.0 / hk.omega_R : 1.0;
  c.x = g.r_over_R[j];
  c.x0 = g.r0_over_R;
  const double inv_r = c.r > 0.0 ? 1.0 / c.r : 0.0;
  c.sigma = c.B * c.chord * inv_r / (2.0 * std::numbers::pi);
  c.tip_loss = b.tip_loss;
  return c;
}

// Axial induction a, swirl a' and the section force coefficients at a trial inflow angle.
struct DescentInduction {
  double a, ap, Cn, Ct;
};

template <class Polar>
std::optional<DescentInduction> descent_induction(const Polar& polar, const BemElementContext& c, double theta,
                                                  double phi) {
  const double sphi = std::sin(phi), cphi = std::cos(phi);
  if (std::fabs(sphi) < 1e-12) return std::nullopt;
  const double alpha = theta + c.twist - phi;
  const ClCd cc = polar.cl_cd(alpha);
  const double F = loss_factor(c.B, c.x, c.x0, sphi, c.tip_loss);
  const double Cn = cc.cl * cphi - cc.cd * sphi;
  const double Ct = cc.cl * sphi + cc.cd * cphi;
  if (Cn <= 1e-9) return std::nullopt;
  const double s2 = sphi * sphi;
  const double k = Cn * c.sigma / (s2 * F);
  double a = k / (k + 1.0);
  if (a > 0.4) {
    // High-induction (turbulent wake state) relation in place of momentum.
    const double t = Cn * c.sigma / s2;
    const double u = 5.555555555555555 - F - t;
    const double v = 2.0 * t + F - 4.444444444444445;
    const double w = 0.8888888888888888 - t;
    if (std::fabs(u) < 1e-12) return std::nullopt;
    const double disc = v * v - 4.0 * u * w;
    if (disc < 0.0) return std::nullopt;
    const double sq = std::sqrt(disc);
    const double r1 = (-v - sq) / (2.0 * u), r2 = (-v + sq) / (2.0 * u);
    const bool ok1 = r1 >= 0.4 && r1 <= 1.0, ok2 = r2 >= 0.4 && r2 <= 1.0;
    if (ok1 && ok2) a = std::min(r1, r2);
    else if (ok1) a = r1;
    else if (ok2) a = r2;
    else return std::nullopt;
  }
  double ap = 0.0;
  if (std::fabs(sphi * cphi) > 1e-9 && std::fabs(Ct) > 1e-9) {
    const double vp = Ct * c.sigma / (sphi * cphi * F);
    ap = std::fabs(1.0 - vp) > 1e-9 ? vp / (1.0 - vp) : 0.0;
    ap = clamp_half(ap);
  }
  return DescentInduction{a, ap, Cn, Ct};
}

// One fixed-point element solve: the element, its pitch and wind, where the loads
// go, and the velocities the iteration settles on.
struct FixedPointTask {
  const BemElementContext* c = nullptr;
  double theta = 0.0, U_Tw = 0.0;
  ElementLoad* out = nullptr;
  bool spinning = true;  // false when omega R < 1e-6: no iteration, zero loads
  double U_P = 0.0, U_T = 0.0;
};

// Number of element solves advanced side by side.
constexpr std::size_t LANES = 8;

// Four double lanes; GCC lowers them to the vector instructions the target offers.
typedef double v4d __attribute__((vector_size(32)));
typedef std::int64_t v4i __attribute__((vector_size(32)));

// The vector helpers below are always inlined, so the vector calling convention
// they would have without AVX never applies (GCC warns at every use, hence the
// pragma for the rest of this file).
#pragma GCC diagnostic ignored "-Wpsabi"
#define AELITH_LANE_INLINE inline __attribute__((always_inline))

AELITH_LANE_INLINE v4d splat(double v) { return v4d{v, v, v, v}; }
AELITH_LANE_INLINE v4d load4(const double* p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
AELITH_LANE_INLINE v4i load4(const std::int64_t* p) {
  v4i v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
AELITH_LANE_INLINE void store4(double* p, v4d v) { std::memcpy(p, &v, sizeof v); }
AELITH_LANE_INLINE void store4(std::int64_t* p, v4i v) { std::memcpy(p, &v, sizeof v); }
// m ? a : b per lane (m all ones or all zeros).
AELITH_LANE_INLINE v4d select(v4i m, v4d a, v4d b) { return (v4d)((m & (v4i)a) | (~m & (v4i)b)); }
AELITH_LANE_INLINE v4d vabs(v4d a) { return (v4d)((v4i)a & ~(v4i){INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN}); }
// std::max(a, b) and std::min(a, b) per lane, NaN handling included.
AELITH_LANE_INLINE v4d vmax(v4d a, v4d b) { return select(a < b, b, a); }
AELITH_LANE_INLINE v4d vmin(v4d a, v4d b) { return select(b < a, b, a); }
AELITH_LANE_INLINE bool any(v4i m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }
AELITH_LANE_INLINE v4d vsqrt(v4d a) {
  v4d r;
  for (int i = 0; i < 4; ++i) r[i] = std::sqrt(a[i]);
  return r;
}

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

#if defined(AELITH_BASELINE_ONLY) || defined(__SANITIZE_ADDRESS__)
#define AELITH_QS_CLONES
#else
#define AELITH_QS_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

// The momentum and swirl update of one iteration, for all lanes at once and
// without branches: lambda and a' of the live lanes, and which lanes converged.
AELITH_QS_CLONES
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

// Momentum fixed-point iteration for many independent elements. One element's
// iteration is a long chain of dependent steps (atan2, sincos, exp, acos,
// divisions, square roots), so a single solve leaves most of the processor idle.
// Here up to LANES elements advance together: each step runs for every lane
// before the next step (the library calls of different lanes overlap), and the
// momentum and swirl update runs on all lanes at once without branches. A lane
// whose element has finished takes the next task. Every element still goes
// through exactly the arithmetic of a solve on its own, in the same order.
template <class Polar>
void solve_fixed_point(const Polar& polar, double V_ax, FixedPointTask* tasks, std::size_t n_tasks) {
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
  while (n_active > 0) {
    for (std::size_t k = 0; k < LANES; ++k) {
      L.live[k] = 0;
      if (!L.active[k]) continue;
      const BemElementContext& c = *L.task[k]->c;
      const double U_T = (1.0 + L.ap[k]) * c.omega * c.r + L.task[k]->U_Tw;
      if (U_T < 1e-9) continue;  // no iteration: the element keeps lam and a'
      L.live[k] = -1;
      L.phi[k] = std::atan2(L.lam[k] * c.omega_R, U_T);
    }
    for (std::size_t k = 0; k < LANES; ++k) {
      if (!L.live[k]) continue;
      L.sphi[k] = std::sin(L.phi[k]);
      L.cphi[k] = std::cos(L.phi[k]);
    }
    // Section coefficients and the loss factor exponents (see loss_factor); factors
    // whose exponent is below the floor of prandtl_factor are known at once.
    std::size_t n_exp = 0;
    for (std::size_t k = 0; k < LANES; ++k) {
      if (!L.live[k]) continue;
      const ClCd cc = polar.cl_cd(L.pitch[k] - L.phi[k]);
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
    for (std::size_t m = 0; m < n_exp; ++m) arg[m] = std::min(std::exp(arg[m]), 1.0);
    for (std::size_t m = 0; m < n_exp; ++m) *dest[m] = two_over_pi * std::acos(arg[m]);
    momentum_update(L);
    // Finished elements hand their lane to the next task.
    for (std::size_t k = 0; k < LANES; ++k) {
      if (!L.active[k]) continue;
      if (L.live[k] && !L.converged[k] && ++L.it[k] < 60) continue;
      FixedPointTask& t = *L.task[k];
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
    *task.out = task.spinning ? element_loads(task.U_P, task.U_T, task.theta, c.twist, c.chord, c.r, c.dr, polar,
                                              c.rho, c.B)
                              : ElementLoad{0.0, 0.0};
  }
}

// Solves a block of elements that share V_ax, each as quasi_static_element would:
// the windmill-state solver first in fast descent, then the fixed-point
// iteration, here for all remaining elements side by side. Reorders tasks.
template <class Polar>
void solve_elements(const Polar& polar, double V_ax, FixedPointTask* tasks, std::size_t n_tasks) {
  std::size_t n_fixed = 0;
  for (std::size_t k = 0; k < n_tasks; ++k) {
    if (V_ax < -1e-9) {
      if (auto e = descent_element(polar, *tasks[k].c, tasks[k].theta, V_ax, tasks[k].U_Tw)) {
        *tasks[k].out = *e;
        continue;
      }
    }
    tasks[n_fixed++] = tasks[k];
  }
  solve_fixed_point(polar, V_ax, tasks, n_fixed);
}

}  // namespace

template <class Polar>
ElementLoad fixed_point_element(const Polar& polar, const BemElementContext& c, double theta, double V_ax,
                                double U_Tw) {
  ElementLoad e;
  FixedPointTask task{&c, theta, U_Tw, &e};
  solve_fixed_point(polar, V_ax, &task, 1);
  return e;
}

template <class Polar>
std::optional<ElementLoad> descent_element(const Polar& polar, const BemElementContext& c, double theta,
                                           double V_ax, double U_Tw) {
  if (c.omega_R < 1e-6 || V_ax >= -0.02 * c.omega_R) return std::nullopt;
  // Residual of the windmill-state balance on the inflow angle.
  auto residual = [&](double phi) {
    const auto ind = descent_induction(polar, c, theta, phi);
    if (!ind) return 1000.0;
    return std::sin(phi) * (-((1.0 + ind->ap) * c.omega * c.r + U_Tw) / V_ax) + std::cos(phi) * (1.0 - ind->a);
  };
  double a = -1.5706963267948966, b = -1e-4;
  double fa = residual(a), fb = residual(b);
  if (!std::isfinite(fa) || !std::isfinite(fb) || fa * fb >= 0.0) return std::nullopt;

  // Brent's method: b is the best estimate, a the contrapoint.
  if (std::fabs(fa) < std::fabs(fb)) { std::swap(a, b); std::swap(fa, fb); }
  double cpt = a, fc = fa, d = 0.0;
  bool mflag = true;
  constexpr double delta = 1e-8;
  for (int it = 0; it < 80; ++it) {
    if (fb == 0.0 || std::fabs(b - a) < 1e-8) break;
    double s;
    if (fa != fc && fb != fc) {
      s = a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc)) +
          cpt * fa * fb / ((fc - fa) * (fc - fb));
    } else {
      s = b - fb * (b - a) / (fb - fa);
    }
    const double q = (3.0 * a + b) / 4.0;
    const double lo = std::min(q, b), hi = std::max(q, b);
    const bool bisect = !(s >= lo && s <= hi) ||
                        (mflag && std::fabs(s - b) >= std::fabs(b - cpt) / 2.0) ||
                        (!mflag && std::fabs(s - b) >= std::fabs(cpt - d) / 2.0) ||
                        (mflag && std::fabs(b - cpt) < delta) || (!mflag && std::fabs(cpt - d) < delta);
    if (bisect) {
      s = (a + b) / 2.0;
      mflag = true;
    } else {
      mflag = false;
    }
    const double fs = residual(s);
    if (!std::isfinite(fs)) return std::nullopt;
    d = cpt;
    cpt = b;
    fc = fb;
    if (fa * fs < 0.0) { b = s; fb = fs; } else { a = s; fa = fs; }
    if (std::fabs(fa) < std::fabs(fb)) { std::swap(a, b); std::swap(fa, fb); }
  }
  const auto ind = descent_induction(polar, c, theta, b);
  if (!ind || ind->Cn <= 0.0 || ind->a < 0.0 || ind->a > 1.0) return std::nullopt;
  const double U_P = V_ax * (1.0 - ind->a);
  const double U_T = U_Tw + c.r * (1.0 + ind->ap) * c.omega;
  const double q = 0.5 * c.rho * (U_P * U_P + U_T * U_T) * c.chord * c.dr * c.B;
  return ElementLoad{q * ind->Cn, q * ind->Ct * c.r};
}

template <class Polar>
ElementLoad quasi_static_element(const Polar& polar, const BemElementContext& c, double theta, double V_ax,
                                 double U_Tw) {
  if (V_ax < -1e-9) {
    if (auto e = descent_element(polar, c, theta, V_ax, U_Tw)) return *e;
  }
  return fixed_point_element(polar, c, theta, V_ax, U_Tw);
}

template <class Polar>
QuasiStaticBEM<Polar> make_quasi_static_bem(const RotorDefinition& defn, const Polar& polar,
                                            std::size_t n_psi_elements) {
  return {Boxed<BemModelCore<Polar>>(build_model_core(defn, polar, n_psi_elements))};
}

template <class Polar>
AeroResult compute_forces(const QuasiStaticBEM<Polar>& model, const RotorInputs& in) {
  const BemModelCore<Polar>& core = *model.core;
  const RotorDefinition& defn = core.definition;
  const HubKinematics hk = hub_kinematics(in, defn.blade.radius_m);
  const PitchSet p = blade_pitch(defn, in, hk);
  const double rho = in.rho_kg_m3;
  const bool servo_cyclic = defn.servoflap && std::fabs(p.blade.theta_c) + std::fabs(p.blade.theta_s) > 1e-12;
  const bool resolved =
      hk.omega > 1.0 &&
      (hk.mu > 0.01 || std::fabs(p.command.theta_c) + std::fabs(p.command.theta_s) > 1e-12 || servo_cyclic);
  // Element contexts once per evaluation; the solves then run in blocks (see solve_elements).
  const std::size_t n_r = core.grid.n_r;
  std::array<BemElementContext, MAX_BEM_ELEMENTS> ctx;
  for (std::size_t j = 0; j < n_r; ++j) ctx[j] = element_context(core, hk, rho, j);
  std::array<FixedPointTask, MAX_BEM_ELEMENTS> tasks;
  std::array<ElementLoad, MAX_BEM_ELEMENTS> loads;
  RotorLoadSums sums;
  if (resolved) {
    // The sweep asks for the elements station by station; the loads of a block of
    // whole stations are solved together the first time the sweep reaches the block.
    const std::size_t n_psi = core.azimuth.cos_psi.size();
    const std::size_t per_block = std::max<std::size_t>(1, MAX_BEM_ELEMENTS / std::max<std::size_t>(n_r, 1));
    std::size_t block_begin = 0, block_end = 0;
    sums = azimuth_sweep(core, hk, p.blade, [&](std::size_t i, std::size_t j, double, double) {
      if (i >= block_end) {
        block_begin = i;
        block_end = std::min(i + per_block, n_psi);
        std::size_t n = 0;
        for (std::size_t s = block_begin; s < block_end; ++s) {
          const StationKinematics st = station_kinematics(hk, p.blade, core.azimuth.cos_psi[s], core.azimuth.sin_psi[s]);
          for (std::size_t k = 0; k < n_r; ++k) {
            if (in_reverse_flow(hk.omega, core.grid.r_mid[k], st.U_Tw)) continue;
            tasks[n++] = FixedPointTask{&ctx[k], st.theta, st.U_Tw, &loads[(s - block_begin) * n_r + k]};
          }
        }
        solve_elements(core.polar, hk.V_ax, tasks.data(), n);
      }
      return loads[(i - block_begin) * n_r + j];
    });
  } else {
    // Axisymmetric: one pass over the elements, no averaging, no reverse-flow skip.
    for (std::size_t j = 0; j < n_r; ++j) tasks[j] = FixedPointTask{&ctx[j], p.blade.theta_0, 0.0, &loads[j]};
    solve_elements(core.polar, hk.V_ax, tasks.data(), n_r);
    for (std::size_t j = 0; j < n_r; ++j) {
      sums.T += loads[j].dT;
      sums.Q += loads[j].dQ;
    }
  }
  sums = flap_response(defn, core.grid, rho, hk.omega, static_cast<double>(defn.blade.n_blades), sums);
  return assemble_aero_result(sums, in);
}

template <class Polar>
std::pair<AeroResult, QuasiStaticRotorState> compute_forces(const QuasiStaticBEM<Polar>& model,
                                                            const RotorInputs& inputs, const QuasiStaticRotorState&) {
  return {compute_forces(model, inputs), QuasiStaticRotorState{}};
}

template <class Polar>
std::pair<AeroResult, QuasiStaticRotorState> step(const QuasiStaticBEM<Polar>& model, const RotorInputs& inputs,
                                                  const QuasiStaticRotorState&, double, IntegrationMethod) {
  return {compute_forces(model, inputs), QuasiStaticRotorState{}};
}

Result<QuasiStaticRotorState> quasi_static_state_from_array(std::size_t n_values) {
  if (n_values != 0)
    return value_error("QuasiStaticRotorState expects 0 states, got " + std::to_string(n_values));
  return QuasiStaticRotorState{};
}

#define AELITH_INSTANTIATE_QS(P)                                                                              \
  template QuasiStaticBEM<P> make_quasi_static_bem(const RotorDefinition&, const P&, std::size_t);              \
  template AeroResult compute_forces(const QuasiStaticBEM<P>&, const RotorInputs&);                            \
  template std::pair<AeroResult, QuasiStaticRotorState> compute_forces(const QuasiStaticBEM<P>&,               \
                                                                       const RotorInputs&,                      \
                                                                       const QuasiStaticRotorState&);           \
  template std::pair<AeroResult, QuasiStaticRotorState> step(const QuasiStaticBEM<P>&, const RotorInputs&,      \
                                                             const QuasiStaticRotorState&, double,              \
                                                             IntegrationMethod);                                \
  template ElementLoad quasi_static_element(const P&, const BemElementContext&, double, double, double);        \
  template ElementLoad fixed_point_element(const P&, const BemElementContext&, double, double, double);         \
  template std::optional<ElementLoad> descent_element(const P&, const BemElementContext&, double, double, double);

AELITH_INSTANTIATE_QS(LinearPolar)
AELITH_INSTANTIATE_QS(TabulatedPolar)

}  // namespace aelith
