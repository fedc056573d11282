// compute_forces and step of the three blade-element models called from C++,
// for the rotor and operating points of bench/bench_models.py (keep the two
// in step: the Python script compares its per-call times with these).
#include <benchmark/benchmark.h>

#include "aelith/oye.hpp"
#include "aelith/pitt_peters.hpp"
#include "aelith/quasi_static_bem.hpp"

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

LinearPolar polar() { return LinearPolar::from_parameters(rotor().airfoil); }

// Hover (mu = 0) or edgewise flight at advance ratio mu; omega R = 100 m/s.
RotorInputs inputs(double mu) {
  RotorInputs in;
  in.collective_rad = 8.0 * DEG_TO_RAD;
  in.omega_rad_s = 100.0;
  in.rho_kg_m3 = 1.225;
  in.wind_world = {mu * 100.0, 0.0, 0.0};
  return in;
}

void QuasiStaticHover(benchmark::State& st) {
  const auto m = make_quasi_static_bem(rotor(), polar(), 36);
  const RotorInputs in = inputs(0.0);
  for (auto _ : st) benchmark::DoNotOptimize(compute_forces(m, in, QuasiStaticRotorState{}));
}
BENCHMARK(QuasiStaticHover);

// A stopped rotor: almost no arithmetic, so the Python-side difference is the
// cost of the call itself.
void QuasiStaticStopped(benchmark::State& st) {
  const auto m = make_quasi_static_bem(rotor(), polar(), 36);
  RotorInputs in = inputs(0.0);
  in.omega_rad_s = 0.0;
  for (auto _ : st) benchmark::DoNotOptimize(compute_forces(m, in, QuasiStaticRotorState{}));
}
BENCHMARK(QuasiStaticStopped);

void QuasiStaticForward(benchmark::State& st) {
  const auto m = make_quasi_static_bem(rotor(), polar(), 36);
  const RotorInputs in = inputs(0.2);
  for (auto _ : st) benchmark::DoNotOptimize(compute_forces(m, in, QuasiStaticRotorState{}));
}
BENCHMARK(QuasiStaticForward);

void PittPetersForward(benchmark::State& st) {
  const auto m = make_pitt_peters_model(rotor(), polar(), 36);
  const RotorInputs in = inputs(0.2);
  const PittPetersRotorState s{0.04, 0.01, -0.005};
  for (auto _ : st) benchmark::DoNotOptimize(compute_forces(m, in, s));
}
BENCHMARK(PittPetersForward);

void PittPetersForwardStep(benchmark::State& st) {
  const auto m = make_pitt_peters_model(rotor(), polar(), 36);
  const RotorInputs in = inputs(0.2);
  const PittPetersRotorState s{0.04, 0.01, -0.005};
  for (auto _ : st) benchmark::DoNotOptimize(step(m, in, s, 0.001, IntegrationMethod::SemiImplicit));
}
BENCHMARK(PittPetersForwardStep);

void OyeForward(benchmark::State& st) {
  const auto m = make_oye_bem_model(rotor(), polar(), 36, 0.0);
  const RotorInputs in = inputs(0.2);
  const OyeRotorState s = oye_state_zeros(20);
  for (auto _ : st) benchmark::DoNotOptimize(compute_forces(m, in, s));
}
BENCHMARK(OyeForward);

void OyeForwardStep(benchmark::State& st) {
  const auto m = make_oye_bem_model(rotor(), polar(), 36, 0.0);
  const RotorInputs in = inputs(0.2);
  const OyeRotorState s = oye_state_zeros(20);
  for (auto _ : st) benchmark::DoNotOptimize(step(m, in, s, 0.001, IntegrationMethod::SemiImplicit));
}
BENCHMARK(OyeForwardStep);

}  // namespace

BENCHMARK_MAIN();
