/*
 * Times one force evaluation of the quasi-static, Pitt-Peters and Oye models, all built from the
 * same rotor and linear polar. Each benchmark builds its model, inputs and any inflow state once
 * outside the timed loop and then calls compute_forces repeatedly. The state is never advanced, so
 * every iteration does identical work.
 */
#include <benchmark/benchmark.h>

#include "aelith/oye.hpp"
#include "aelith/pitt_peters.hpp"
#include "aelith/quasi_static_bem.hpp"

namespace {

using namespace aelith;

// Two blades, 20 elements, 36 azimuth stations.
RotorDefinition rotor() {
  RotorDefinition d;
  d.blade.n_blades = 2;
  d.blade.radius_m = 1.0;
  d.blade.root_cutout_m = 0.1;
  d.blade.chord_m = 0.05;
  d.blade.twist_deg = -6.0;
  d.blade.n_elements = 20;
  d.airfoil = {0.0, 5.7, 0.01, 15.0};
  return d;
}

LinearPolar polar() { return LinearPolar::from_parameters(rotor().airfoil); }

RotorInputs inputs(double mu) {
  RotorInputs in;
  in.collective_rad = 8.0 * DEG_TO_RAD;
  in.omega_rad_s = 100.0;
  in.rho_kg_m3 = 1.225;
  // Tip speed is omega times radius, 100 rad/s × 1.0 m = 100 m/s, so mu acts as an advance ratio:
  // mu = 0.2 gives 20 m/s of wind along world x.
  in.wind_world = {mu * 100.0, 0.0, 0.0};
  return in;
}

void BM_QuasiStaticHover(benchmark::State& st) {
  const auto m = make_quasi_static_bem(rotor(), polar(), 36);
  const RotorInputs in = inputs(0.0);  // axisymmetric path
  for (auto _ : st) benchmark::DoNotOptimize(compute_forces(m, in));
}
BENCHMARK(BM_QuasiStaticHover);

void BM_QuasiStaticForwardFlight(benchmark::State& st) {
  const auto m = make_quasi_static_bem(rotor(), polar(), 36);
  const RotorInputs in = inputs(0.2);  // azimuth-resolved path
  for (auto _ : st) benchmark::DoNotOptimize(compute_forces(m, in));
}
BENCHMARK(BM_QuasiStaticForwardFlight);

void BM_PittPetersForwardFlight(benchmark::State& st) {
  const auto m = make_pitt_peters_model(rotor(), polar(), 36);
  const RotorInputs in = inputs(0.2);
  const PittPetersRotorState s{0.03, 0.01, 0.0};
  for (auto _ : st) benchmark::DoNotOptimize(compute_forces(m, in, s));
}
BENCHMARK(BM_PittPetersForwardFlight);

void BM_OyeForwardFlight(benchmark::State& st) {
  const auto m = make_oye_bem_model(rotor(), polar(), 36, 0.0);
  const RotorInputs in = inputs(0.2);
  // The state holds one entry per blade element, so 20 must match n_elements in rotor(). W and
  // W_int are then set uniformly to 0.03.
  OyeRotorState s = oye_state_zeros(20);
  s.W.assign(20, 0.03);
  s.W_int.assign(20, 0.03);
  for (auto _ : st) benchmark::DoNotOptimize(compute_forces(m, in, s));
}
BENCHMARK(BM_OyeForwardFlight);

}  // namespace

BENCHMARK_MAIN();
