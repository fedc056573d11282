// The quasi-static model in forward flight (the rotor and operating point of
// bench_models.cpp, mu = 0.2), side by side in one process and in interleaved
// rounds:
//   floor      one plain evaluation of each station (the azimuth sweep with a
//              fixed inflow ratio, no iteration): the station cost;
//   reference  the model's forward path with the previous fixed-point solver
//              (reference_qs_fixed_point.hpp, every function from the C library);
//   current    compute_forces of the library.
// Prints best-of and median per call and the ratios, and how far the current
// forces are from the reference ones. Run: bench_qs_forward [rounds] [calls per round].
//
// On the two-core AMD EPYC (first Zen, AVX2) development machine, medians,
// the machine shared with other work:
//                                        current   reference   floor   speed-up   current/floor
//   lane math, separate lane kernels      796 us    1245 us    35 us    1.56x        22.7
//   every step on 16 lanes                702 us    1227 us    35 us    1.75x        20.0
//   + two groups per kernel pass          639 us    1265 us    36 us    1.98x        17.5
//   + 64 lanes (31 rounds)                597 us    1234 us    35 us    2.07x        17.0
// (the current solver gives the same bits in all four rows).
// The floor and the reference run the C library's atan2 and sincos; the final
// loads of the current solver (element_loads, once per element) still do,
// about one floor's worth of its time. The rest is the iteration: about 16,300
// lane passes per call (23 per element, the elements that never settle run
// all 60), each with about eleven divisions and three square roots: three and
// one for the inflow angle, two for the loss exponents, two and one for each
// Prandtl factor evaluated (0.66 per pass), five and one in the momentum
// update; the divider takes several cycles per four-lane vector.
//
// The elements the iteration leaves off the physical branch of its momentum
// balance are solved again by the bracketed search on the inflow angle: here
// the 88 of the 702 that swing between two inflows for all 60 passes (the
// reference keeps their last pass, so the two differ by about 2e-3 of |F|, 2e-3
// of |M| and 3e-4 of the torque). The search takes 3.3 lane evaluations per
// element, the first step ending at the last pass's angle (whose residual the
// pass gives). Against a build of the library before it, on a two-core Intel
// Xeon shared with other work (load 2 to 6): this benchmark's current, best of
// 150 rounds of 2 calls over ten alternating runs of both builds, 355.3 us
// before and 367.9 us after (+3.5 %; reference and floor within 0.2 %); both
// builds linked into one process, calls alternating, the median of the
// ratios of 800 pairs: +3.6 % to +4.7 % over twelve runs (the same build twice:
// +0.1 %), of which the search takes about 2 % and the branch checks at the
// hand-over, the larger load record and the code around them the rest.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "aelith/quasi_static_bem.hpp"
#include "reference_qs_fixed_point.hpp"

namespace {

using namespace aelith;

RotorDefinition rotor() {
  RotorDefinition d;
  d.blade.n_blades = 2;
  d.blade.radius_m = 1.0;
  d.blade.root_cutout_m = 0.1;
  d.blade.chord_m = 0.05;
  d.blade.twist_deg = -6.0;
  d.blade.n_elements = 20;
  d.blade.tip_loss = true;
  d.airfoil = {0.0, 5.7, 0.01, 15.0};
  return d;
}

RotorInputs forward_inputs() {
  RotorInputs in;
  in.collective_rad = 8.0 * DEG_TO_RAD;
  in.omega_rad_s = 100.0;
  in.rho_kg_m3 = 1.225;
  in.wind_world = {20.0, 0.0, 0.0};
  return in;
}

// The model's element context (as in quasi_static_bem.cpp).
BemElementContext element_context(const BemModelCore<LinearPolar>& core, const HubKinematics& hk, double rho,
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

// The previous forward path of compute_forces (climb or level flight: no
// windmill-state pre-pass), with the reference solver.
AeroResult reference_forward(const QuasiStaticBEM<LinearPolar>& model, const RotorInputs& in) {
  using bench_reference::FixedPointTask;
  const BemModelCore<LinearPolar>& core = *model.core;
  const RotorDefinition& defn = core.definition;
  const HubKinematics hk = hub_kinematics(in, defn.blade.radius_m);
  const PitchSet p = blade_pitch(defn, in, hk);
  const double rho = in.rho_kg_m3;
  const std::size_t n_r = core.grid.n_r;
  std::array<BemElementContext, MAX_BEM_ELEMENTS> ctx;
  for (std::size_t j = 0; j < n_r; ++j) ctx[j] = element_context(core, hk, rho, j);
  std::array<FixedPointTask, MAX_BEM_ELEMENTS> tasks;
  std::array<ElementLoad, MAX_BEM_ELEMENTS> loads;
  const std::size_t n_psi = core.azimuth.cos_psi.size();
  const std::size_t per_block = std::max<std::size_t>(1, MAX_BEM_ELEMENTS / std::max<std::size_t>(n_r, 1));
  std::size_t block_begin = 0, block_end = 0;
  RotorLoadSums sums = azimuth_sweep(core, hk, p.blade, [&](std::size_t i, std::size_t j, double, double) {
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
      bench_reference::solve_fixed_point(core.polar, hk.V_ax, tasks.data(), n);
    }
    return loads[(i - block_begin) * n_r + j];
  });
  sums = flap_response(defn, core.grid, rho, hk.omega, static_cast<double>(defn.blade.n_blades), sums);
  return assemble_aero_result(sums, in);
}

// One plain evaluation of each station: the sweep with inflow ratio 0.05 everywhere.
AeroResult station_floor(const QuasiStaticBEM<LinearPolar>& model, const RotorInputs& in) {
  const BemModelCore<LinearPolar>& core = *model.core;
  const RotorDefinition& defn = core.definition;
  const HubKinematics hk = hub_kinematics(in, defn.blade.radius_m);
  const PitchSet p = blade_pitch(defn, in, hk);
  const ElementGrid& g = core.grid;
  const double B = static_cast<double>(defn.blade.n_blades);
  RotorLoadSums sums = azimuth_sweep(core, hk, p.blade, [&](std::size_t, std::size_t j, double theta, double U_Tw) {
    return element_loads(0.05 * hk.omega_R, hk.omega * g.r_mid[j] + U_Tw, theta, g.twist[j], g.chord[j], g.r_mid[j],
                         g.dr, core.polar, in.rho_kg_m3, B);
  });
  sums = flap_response(defn, g, in.rho_kg_m3, hk.omega, B, sums);
  return assemble_aero_result(sums, in);
}

template <class F>
double ns_per_call(F&& f, int calls) {
  volatile double sink = 0.0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int c = 0; c < calls; ++c) sink = sink + f().F_world.z;
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double rel(double a, double b, double scale) { return std::fabs(a - b) / scale; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 100;
  const auto model = make_quasi_static_bem(rotor(), LinearPolar::from_parameters(rotor().airfoil), 36);
  const RotorInputs in = forward_inputs();
  const AeroResult a = reference_forward(model, in), b = compute_forces(model, in);
  const double F = std::hypot(a.F_world.x, a.F_world.y, a.F_world.z);
  const double M = std::hypot(a.m_hub_world.x, a.m_hub_world.y, a.m_hub_world.z);
  std::printf("current vs reference: F %.2e, M %.2e (of |F|, |M|), Q %.2e relative\n",
              std::max({rel(a.F_world.x, b.F_world.x, F), rel(a.F_world.y, b.F_world.y, F),
                        rel(a.F_world.z, b.F_world.z, F)}),
              std::max({rel(a.m_hub_world.x, b.m_hub_world.x, M), rel(a.m_hub_world.y, b.m_hub_world.y, M),
                        rel(a.m_hub_world.z, b.m_hub_world.z, M)}),
              rel(a.Q_spin, b.Q_spin, std::fabs(a.Q_spin)));
  std::vector<double> t_floor, t_ref, t_cur;
  for (int r = 0; r < rounds; ++r) {
    // Rotate the order so that no variant always runs after the same one.
    for (int k = 0; k < 3; ++k) {
      switch ((r + k) % 3) {
        case 0: t_floor.push_back(ns_per_call([&] { return station_floor(model, in); }, calls * 10)); break;
        case 1: t_ref.push_back(ns_per_call([&] { return reference_forward(model, in); }, calls)); break;
        default: t_cur.push_back(ns_per_call([&] { return compute_forces(model, in); }, calls)); break;
      }
    }
  }
  const double bf = *std::min_element(t_floor.begin(), t_floor.end()), mf = median(t_floor);
  const double br = *std::min_element(t_ref.begin(), t_ref.end()), mr = median(t_ref);
  const double bc = *std::min_element(t_cur.begin(), t_cur.end()), mc = median(t_cur);
  std::printf("%-10s %12s %12s %14s %14s\n", "", "best us", "median us", "best/floor", "median/floor");
  std::printf("%-10s %12.1f %12.1f %14.1f %14.1f\n", "floor", bf / 1e3, mf / 1e3, 1.0, 1.0);
  std::printf("%-10s %12.1f %12.1f %14.1f %14.1f\n", "reference", br / 1e3, mr / 1e3, br / bf, mr / mf);
  std::printf("%-10s %12.1f %12.1f %14.1f %14.1f\n", "current", bc / 1e3, mc / 1e3, bc / bf, mc / mf);
  std::printf("speed-up of current over reference: best %.2fx, median %.2fx\n", br / bc, mr / mc);
  return 0;
}
