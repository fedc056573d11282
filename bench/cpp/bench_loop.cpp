// The cost of a rotor in a 1 kHz simulation loop through the facade
// (RotorSimulation::advance, as examples/cpp/quadcopter_loop.cpp steps its
// rotors) against the model's own step, for the propeller of the C++
// examples at its hover point. bench/bench_cpp_loop.py runs this and puts
// Python's advance beside it.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../../examples/cpp/propeller.hpp"
#include "aelith/simulation.hpp"

namespace {

using namespace aelith;

constexpr double kDt = 1e-3;

struct Setup {
  RotorModel model = RotorModel::create(ModelKind::pitt_peters, propeller()).value();
  RotorInputs in = hover();
  InflowState settled = model.settle(in).value().state;
  double limit = model.max_stable_dt(in, settled).value();
  std::size_t n = static_cast<std::size_t>(std::ceil(kDt / limit * (1.0 - 1e-12)));

  static RotorInputs hover() {
    RotorInputs in;
    in.omega_rad_s = rpm_to_rad_s(5400.0);
    in.rho_kg_m3 = 1.225;
    in.v_hub_world = {0.3, -0.2, 0.1};  // a body in motion: no axisymmetric shortcut
    return in;
  }
};

const Setup& setup() {
  static const Setup s;
  return s;
}

// The model's own step at the sub-step the loop takes.
void PittPetersStep(benchmark::State& st) {
  const Setup& s = setup();
  const auto& m = std::get<PittPetersModel<LinearPolar>>(s.model.core());
  PittPetersRotorState x = std::get<PittPetersRotorState>(s.settled);
  const double h = kDt / static_cast<double>(s.n);
  for (auto _ : st) {
    auto r = step(m, s.in, x, h, IntegrationMethod::SemiImplicit);
    x = r.second;
    benchmark::DoNotOptimize(r.first);
  }
  st.counters["sub_dt_ms"] = h * 1e3;
}
BENCHMARK(PittPetersStep);

// One rotor of the flight loop: RotorSimulation::advance over 1 ms, its
// rotor speed and hub velocity moving a little every call as in flight.
// The counter per_model_step is the time per model step it takes.
void RotorSimulationAdvance(benchmark::State& st) {
  const Setup& s = setup();
  RotorSimulation rotor(s.model, s.settled);
  RotorInputs in = s.in;
  std::size_t calls = 0, steps = 0;
  for (auto _ : st) {
    in.omega_rad_s = s.in.omega_rad_s * (1.0 + 1e-3 * std::sin(1e-2 * static_cast<double>(calls)));
    auto r = rotor.advance(in, kDt);
    benchmark::DoNotOptimize(r);
    steps += rotor.last_sub_steps();
    ++calls;
  }
  st.counters["model_steps_per_call"] = static_cast<double>(steps) / static_cast<double>(calls);
  st.counters["per_model_step"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(RotorSimulationAdvance);

}  // namespace

BENCHMARK_MAIN();
