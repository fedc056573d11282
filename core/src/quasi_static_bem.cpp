/*
 * Steady blade-element momentum solution for a rotor with no inflow state of its own. Per-element
 * contexts are built once per evaluation into uninitialised stack slots. Each element's load comes
 * from the windmill-state root solve in fast descent, or else from the shared fixed-point
 * iteration. With forward speed or cyclic pitch, compute_forces feeds the azimuth sweep from
 * blocks of whole stations solved together with the lane math. Otherwise it sums one axisymmetric
 * pass at collective pitch using the C library math.
 */
#include "aelith/quasi_static_bem.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <numbers>
#include <string>
#include <type_traits>

#include "quasi_static_fixed_point.hpp"
#include "brent_root.hpp"

namespace aelith {

namespace {

using detail::FixedPointMath;
using detail::FixedPointTask;
using detail::solve_fixed_point;

// Room for N objects of an implicit-lifetime type T on the stack, not
// initialised: the evaluation uses as many as the blade has elements, and a
// std::array<T, N> would clear all N (tens of kilobytes) on every call.
template <class T, std::size_t N>
class Slots {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  alignas(T) std::byte raw_[N * sizeof(T)];

 public:
  // std::launder yields a pointer to the objects in the byte buffer. Nothing clears them, so each
  // slot must be written before it is read.
  T* data() noexcept { return std::launder(reinterpret_cast<T*>(raw_)); }
  T& operator[](std::size_t i) noexcept { return data()[i]; }
};

double clamp_half(double v) { return std::min(std::max(v, -0.5), 0.5); }

template <class Polar>
BemElementContext element_context(const BemModelCore<Polar>& core, const HubKinematics& hk, const AirProperties& air,
                                  std::size_t j) {
  const double rho = air.rho_kg_m3;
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
  // With no tip speed the reciprocal falls back to 1 rather than dividing by almost zero.
  c.inv_omega_R = hk.omega_R > 1e-6 ? 1.0 / hk.omega_R : 1.0;
  c.x = g.r_over_R[j];
  c.x0 = g.r0_over_R;
  // Local solidity is B c / (2 pi r), and an element at r = 0 gets zero instead of a division by
  // zero. For example, B = 4, c = 0.1 and r = 0.5 give about 0.127.
  const double inv_r = c.r > 0.0 ? 1.0 / c.r : 0.0;
  c.sigma = c.B * c.chord * inv_r / (2.0 * std::numbers::pi);
  c.tip_loss = b.tip_loss;
  c.element = j;
  c.speed_of_sound = air.speed_of_sound_m_s;
  c.dynamic_viscosity = air.dynamic_viscosity_Pa_s;
  return c;
}

// Axial induction a, swirl a' and the section force coefficients at a trial inflow angle.
struct DescentInduction {
  double a, ap, Cn, Ct, cl, cd;
};

template <class Polar>
std::optional<DescentInduction> descent_induction(const Polar& polar, const BemElementContext& c, double theta,
                                                  double phi, double V_ax, double U_Tw) {
  const double sphi = std::sin(phi), cphi = std::cos(phi);
  // Near sin(phi) = 0 the momentum relations divide by zero; the empty result makes the residual
  // report a large mismatch.
  if (std::fabs(sphi) < 1e-12) return std::nullopt;
  const double alpha = theta + c.twist - phi;
  // The section sees the flow at the trial inflow angle: the tangential speed
  // without swirl and the axial speed it implies, at most the descent speed.
  const double U_T0 = c.omega * c.r + U_Tw;
  // phi is negative in the solver's bracket, so U_T0 tan(phi) is a negative axial speed; max keeps
  // it no faster than the descent speed V_ax.
  const double U_P0 = std::max(U_T0 * (sphi / cphi), V_ax);
  const ClCd cc = element_coefficients(polar, c, alpha, U_P0, U_T0);
  const double F = loss_factor(c.B, c.x, c.x0, sphi, c.tip_loss);
  const double Cn = cc.cl * cphi - cc.cd * sphi;
  const double Ct = cc.cl * sphi + cc.cd * cphi;
  if (Cn <= 1e-9) return std::nullopt;
  const double s2 = sphi * sphi;
  const double k = Cn * c.sigma / (s2 * F);
  // Momentum gives a = k / (k + 1), with k = Cn sigma / (F sin^2 phi). Cn = 1, sigma = 0.1,
  // sin(phi) = -0.5 and F = 1 give k = 0.4 and a of about 0.286, below the 0.4 switch.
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
    // These are the roots of u a^2 + v a + w = 0. Only roots in [0.4, 1] count, the smaller when
    // both do; with neither there is no induction at this angle.
    const double r1 = (-v - sq) / (2.0 * u), r2 = (-v + sq) / (2.0 * u);
    const bool ok1 = r1 >= 0.4 && r1 <= 1.0, ok2 = r2 >= 0.4 && r2 <= 1.0;
    if (ok1 && ok2) a = std::min(r1, r2);
    else if (ok1) a = r1;
    else if (ok2) a = r2;
    else return std::nullopt;
  }
  double ap = 0.0;
  if (std::fabs(sphi * cphi) > 1e-9 && std::fabs(Ct) > 1e-9) {
    // Swirl comes from the tangential coefficient as a' = v / (1 - v), held within [-0.5, 0.5].
    // Near v = 1 it is set to zero instead of diverging.
    const double vp = Ct * c.sigma / (sphi * cphi * F);
    ap = std::fabs(1.0 - vp) > 1e-9 ? vp / (1.0 - vp) : 0.0;
    ap = clamp_half(ap);
  }
  return DescentInduction{a, ap, Cn, Ct, cc.cl, cc.cd};
}

// Solves a block of elements that share V_ax, each as quasi_static_element would:
// the windmill-state solver first in fast descent, then the fixed-point
// iteration, here for all remaining elements side by side. Reorders tasks.
template <FixedPointMath math, class Polar>
void solve_elements(const Polar& polar, double V_ax, FixedPointTask* tasks, std::size_t n_tasks) {
  // Elements the windmill-state solver handles are finished. The rest are compacted to the front
  // in their original order, so the fixed-point solve gets one contiguous run. Each task carries
  // its own output pointer, so reordering moves no results.
  std::size_t n_fixed = n_tasks;
  if (V_ax < -1e-9) {
    n_fixed = 0;
    for (std::size_t k = 0; k < n_tasks; ++k) {
      if (auto e = descent_element(polar, *tasks[k].c, tasks[k].theta, V_ax, tasks[k].U_Tw)) {
        *tasks[k].out = *e;
        continue;
      }
      tasks[n_fixed++] = tasks[k];
    }
  }
  solve_fixed_point<math>(polar, V_ax, tasks, n_fixed);
}

}  // namespace

template <class Polar>
ElementLoad fixed_point_element(const Polar& polar, const BemElementContext& c, double theta, double V_ax,
                                double U_Tw) {
  ElementLoad e;
  // One task through the same fixed-point solver as the blocks, with C library math, writing into
  // e.
  FixedPointTask task{&c, theta, U_Tw, &e};
  solve_fixed_point<FixedPointMath::Libm>(polar, V_ax, &task, 1);
  return e;
}

template <class Polar>
std::optional<ElementLoad> descent_element(const Polar& polar, const BemElementContext& c, double theta,
                                           double V_ax, double U_Tw) {
  // Only descent faster than 2% of tip speed uses this solver: at omega_R = 200 m/s that means
  // below -4 m/s. Slower descent or a stopped rotor returns nothing, and the caller falls back to
  // the fixed point.
  if (c.omega_R < 1e-6 || V_ax >= -0.02 * c.omega_R) return std::nullopt;
  // Residual of the windmill-state balance on the inflow angle.
  auto residual = [&](double phi) {
    const auto ind = descent_induction(polar, c, theta, phi, V_ax, U_Tw);
    // Angles with no induction return a large positive residual, which the root finder sees as
    // lying on one side of the root.
    if (!ind) return 1000.0;
    // Zero when the angle agrees with the velocity triangle it implies: tan(phi) = V_ax (1 - a) /
    // ((1 + a') omega r + U_Tw).
    return std::sin(phi) * (-((1.0 + ind->ap) * c.omega * c.r + U_Tw) / V_ax) + std::cos(phi) * (1.0 - ind->a);
  };
  // The inflow angle from just above -pi/2 to just below zero.
  const std::optional<double> phi = detail::brent_root(residual, -1.5706963267948966, -1e-4, 1e-8, 80);
  if (!phi) return std::nullopt;
  const auto ind = descent_induction(polar, c, theta, *phi, V_ax, U_Tw);
  // A root is rejected unless induction exists there with positive normal force and a within [0,
  // 1].
  if (!ind || ind->Cn <= 0.0 || ind->a < 0.0 || ind->a > 1.0) return std::nullopt;
  const double U_P = V_ax * (1.0 - ind->a);
  const double U_T = U_Tw + c.r * (1.0 + ind->ap) * c.omega;
  // Loads for all B blades: thrust q Cn and torque q Ct r, from the induced speeds U_P = V_ax (1 -
  // a) and the swirled U_T.
  const double q = 0.5 * c.rho * (U_P * U_P + U_T * U_T) * c.chord * c.dr * c.B;
  return ElementLoad{q * ind->Cn, q * ind->Ct * c.r, U_P, U_T, *phi, std::sin(*phi), ind->cl, ind->cd};
}

template <class Polar>
ElementLoad quasi_static_element(const Polar& polar, const BemElementContext& c, double theta, double V_ax,
                                 double U_Tw) {
  // Descent first. A failed windmill solve, or any axial speed at or above -1e-9, goes to the
  // fixed-point iteration.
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
AeroResult compute_forces(const QuasiStaticBEM<Polar>& model, const RotorInputs& in, ElementRecorder* recorder) {
  const BemModelCore<Polar>& core = *model.core;
  const RotorDefinition& defn = core.definition;
  const HubKinematics hk = hub_kinematics(in, defn.blade.radius_m);
  const PitchSet p = blade_pitch(defn, in, hk);
  const double rho = in.rho_kg_m3;
  const AirProperties air = air_properties(in);
  // A servo-flap rotor is resolved around the azimuth whenever its blade cyclic pitch is nonzero,
  // even with no cyclic command.
  const bool servo_cyclic = defn.servoflap && std::fabs(p.blade.theta_c) + std::fabs(p.blade.theta_s) > 1e-12;
  // Azimuth resolution is used only with rotation above 1 rad/s and some asymmetry: an advance
  // ratio over 0.01, or cyclic pitch.
  const bool resolved =
      hk.omega > 1.0 &&
      (hk.mu > 0.01 || std::fabs(p.command.theta_c) + std::fabs(p.command.theta_s) > 1e-12 || servo_cyclic);
  // Element contexts once per evaluation; the solves then run in blocks (see solve_elements).
  // The azimuth sweep's solves take their elementary functions from the lane
  // functions (vector_math.hpp); the axisymmetric pass and the single-element
  // entry points from the C library.
  const std::size_t n_r = core.grid.n_r;
  Slots<BemElementContext, MAX_BEM_ELEMENTS> ctx;
  for (std::size_t j = 0; j < n_r; ++j) ctx[j] = element_context(core, hk, air, j);
  Slots<FixedPointTask, MAX_BEM_ELEMENTS> tasks;
  Slots<ElementLoad, MAX_BEM_ELEMENTS> loads;
  RotorLoadSums sums;
  if (resolved) {
    // The sweep asks for the elements station by station; the loads of a block of
    // whole stations are solved together the first time the sweep reaches the block.
    const std::size_t n_psi = core.azimuth.cos_psi.size();
    // per_block = floor(MAX_BEM_ELEMENTS / n_r), at least one, so that a block's loads of n_r
    // elements per station fit in the slots.
    const std::size_t per_block = std::max<std::size_t>(1, MAX_BEM_ELEMENTS / std::max<std::size_t>(n_r, 1));
    std::size_t block_begin = 0, block_end = 0;
    sums = azimuth_sweep(core, hk, p.blade, [&](std::size_t i, std::size_t j, double, double) {
      // A new block starts when the sweep passes the current one. This relies on the sweep asking
      // for stations in increasing order, because a new block overwrites the earlier block's
      // loads.
      if (i >= block_end) {
        block_begin = i;
        block_end = std::min(i + per_block, n_psi);
        std::size_t n = 0;
        for (std::size_t s = block_begin; s < block_end; ++s) {
          const StationKinematics st = station_kinematics(hk, p.blade, core.azimuth.cos_psi[s], core.azimuth.sin_psi[s]);
          for (std::size_t k = 0; k < n_r; ++k) {
            // Elements in reverse flow at this station are not solved.
            if (in_reverse_flow(hk.omega, core.grid.r_mid[k], st.U_Tw)) continue;
            // Loads are stored station-major within the block at (s - block_begin) n_r + k, the
            // index the lookup below reads.
            tasks[n++] = FixedPointTask{&ctx[k], st.theta, st.U_Tw, &loads[(s - block_begin) * n_r + k]};
          }
        }
        solve_elements<FixedPointMath::Lanes>(core.polar, hk.V_ax, tasks.data(), n);
      }
      return loads[(i - block_begin) * n_r + j];
    }, recorder);
  } else {
    // Axisymmetric: one pass over the elements, no averaging, no reverse-flow skip.
    for (std::size_t j = 0; j < n_r; ++j) tasks[j] = FixedPointTask{&ctx[j], p.blade.theta_0, 0.0, &loads[j]};
    solve_elements<FixedPointMath::Libm>(core.polar, hk.V_ax, tasks.data(), n_r);
    for (std::size_t j = 0; j < n_r; ++j) {
      sums.T += loads[j].dT;
      sums.Q += loads[j].dQ;
    }
    // The recorder is marked unresolved and gets each element once, as station 0.
    if (recorder) {
      recorder->resolved = false;
      for (std::size_t j = 0; j < n_r; ++j) recorder->record(0, j, p.blade.theta_0, loads[j]);
    }
  }
  // The flap response acts on the summed loads of either branch before they become the result.
  sums = flap_response(defn, core.grid, rho, hk.omega, static_cast<double>(defn.blade.n_blades), sums);
  return assemble_aero_result(sums, in);
}

template <class Polar>
std::pair<AeroResult, QuasiStaticRotorState> compute_forces(const QuasiStaticBEM<Polar>& model,
                                                            const RotorInputs& inputs, const QuasiStaticRotorState&) {
  // The model has no inflow state, so the incoming state is ignored and an empty one is returned.
  return {compute_forces(model, inputs), QuasiStaticRotorState{}};
}

template <class Polar>
std::pair<AeroResult, QuasiStaticRotorState> step(const QuasiStaticBEM<Polar>& model, const RotorInputs& inputs,
                                                  const QuasiStaticRotorState&, double, IntegrationMethod) {
  // dt and the method have nothing to integrate; each step is a fresh steady solve.
  return {compute_forces(model, inputs), QuasiStaticRotorState{}};
}

Result<QuasiStaticRotorState> quasi_static_state_from_array(std::size_t n_values) {
  // Only an empty array matches the stateless model.
  if (n_values != 0)
    return value_error("QuasiStaticRotorState expects 0 states, got " + std::to_string(n_values));
  return QuasiStaticRotorState{};
}

// Explicit instantiations for each polar type. They include the single-element entry points, which
// are also defined only here.
#define AELITH_INSTANTIATE_QS(P)                                                                              \
  template QuasiStaticBEM<P> make_quasi_static_bem(const RotorDefinition&, const P&, std::size_t);              \
  template AeroResult compute_forces(const QuasiStaticBEM<P>&, const RotorInputs&, ElementRecorder*);          \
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
AELITH_INSTANTIATE_QS(ElementPolars)

}  // namespace aelith
