/*
 * Exercises the Oye dynamic-inflow BEM model built from the shared fixtures. Its state is two
 * per-element arrays, W_int and W. compute_forces returns the aerodynamic result together with
 * their derivatives, inflow_taus gives the matching time constants, and step advances the state
 * with the chosen integrator. The tests cover settling in hover against the quasi-static model,
 * size checks on the state, a slow or stopped rotor, time constants and a clamped target, the
 * vortex-ring target, the coupling constant, which has no effect, and conversion to and from flat
 * arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "aelith/oye.hpp"
#include "aelith/quasi_static_bem.hpp"
#include "bem_fixtures.hpp"

using namespace aelith;
using namespace aelith::testing;

namespace {

using Oye = OyeBEMModel<LinearPolar>;

// Twenty elements and 36 azimuth stations; tip loss and the coupling constant are the only
// settings the tests vary.
Oye simple_model(bool tip_loss = true, double coupling_k = 0.0) {
  return make_oye_bem_model(simple_rotor(20, tip_loss), simple_polar(), 36, coupling_k);
}

}  // namespace

TEST(Oye, HoverSettlesNearQuasiStaticThrust) {
  const Oye m = simple_model();
  const RotorInputs in = hover_inputs();
  OyeRotorState s = initial_rotor_state(m);
  // 3000 steps of 0.02 s give 60 s of simulated time, enough for both derivatives to fall below
  // 1e-9.
  for (int k = 0; k < 3000; ++k) s = step(m, in, s, 0.02, IntegrationMethod::SemiImplicit).value().second;
  const auto f = compute_forces(m, in, s).value();
  for (std::size_t j = 0; j < 20; ++j) {
    EXPECT_NEAR(f.second.W[j], 0.0, 1e-9) << j;
    EXPECT_NEAR(f.second.W_int[j], 0.0, 1e-9) << j;
    EXPECT_GT(s.W[j], 0.0) << j;  // induced flow along +n
  }
  // Thrust is read as minus the world z force; the settled dynamic thrust need only lie within 15%
  // of the quasi-static value.
  const double T = -f.first.F_world.z;
  const double T_qs = -compute_forces(make_quasi_static_bem(simple_rotor(), simple_polar(), 36), in).F_world.z;
  EXPECT_NEAR(T, T_qs, 0.15 * T_qs);
  EXPECT_GT(f.first.Q_spin, 0.0);
}

TEST(Oye, StateLengthMismatchIsAnIndexError) {
  const Oye m = simple_model();
  const RotorInputs in = hover_inputs();
  const OyeRotorState short_state = oye_state_zeros(19);
  const OyeRotorState long_state = oye_state_zeros(21);
  const OyeRotorState ragged{std::vector<double>(20, 0.0), std::vector<double>(3, 0.0)};
  for (const OyeRotorState& s : {short_state, long_state, ragged}) {
    // The message names W_int's size when that is wrong and otherwise W's, so the ragged state
    // reports its 3-element array.
    const std::size_t got = s.W_int.size() != 20 ? s.W_int.size() : s.W.size();
    const std::string msg = "OyeRotorState has " + std::to_string(got) + " elements, model has 20";
    auto f = compute_forces(m, in, s);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.failure().kind, ErrorKind::Index);
    EXPECT_EQ(f.failure().message, msg);
    // inflow_taus and step run the same size check; for step only the error kind is compared.
    auto t = inflow_taus(m, in, s);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.failure().message, msg);
    auto st = step(m, in, s, 0.01, IntegrationMethod::SemiImplicit);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.failure().kind, ErrorKind::Index);
  }
}

TEST(Oye, SlowRotorAndDegenerateSpin) {
  const Oye m = simple_model();
  RotorInputs in = hover_inputs();
  // At 0.5 rad/s the rotor produces no force and the inflow target is zero, so W_int decays, while
  // W (0.02, below W_int at 0.05) rises toward it.
  in.omega_rad_s = 0.5;
  OyeRotorState s = oye_state_zeros(20);
  s.W_int.assign(20, 0.05);
  s.W.assign(20, 0.02);
  const auto f = compute_forces(m, in, s).value();
  EXPECT_EQ(f.first.F_world, Vec3{});
  EXPECT_LT(f.second.W_int[5], 0.0);  // relaxes toward a zero target
  EXPECT_GT(f.second.W[5], 0.0);      // W follows W_int

  in.omega_rad_s = 0.0;
  const std::vector<double> tau = inflow_taus(m, in, s).value();
  // Two time constants per element, the 20 for W_int first and then the 20 for W; at zero spin
  // every one is +infinity.
  ASSERT_EQ(tau.size(), 40u);
  for (double t : tau) EXPECT_TRUE(std::isinf(t) && t > 0.0);
  // Infinite time constants: semi-implicit and exponential take the explicit step.
  const auto d = compute_forces(m, in, s).value().second;
  const OyeRotorState next = step(m, in, s, 0.1, IntegrationMethod::Exponential).value().second;
  // The exponential step therefore equals the explicit x + dt*xdot exactly: 0.05 + 0.1*d.W_int[3].
  EXPECT_EQ(next.W_int[3], 0.05 + 0.1 * d.W_int[3]);
}

TEST(Oye, TimeConstantsAndTargets) {
  const Oye m = simple_model(false);
  const RotorInputs in = hover_inputs();
  OyeRotorState s = oye_state_zeros(20);
  s.W.assign(20, 0.03);
  const std::vector<double> tau = inflow_taus(m, in, s).value();
  // W = 0.03 at a 100 m/s tip speed gives V_e = 3 m/s, and a_w = v_mean/V_e = 1.
  const double V_e = 3.0, a_w = 1.0;  // v_mean / V_e with V_e = v_mean in hover
  // 1.1/((1 - 1.3*0.5)*3) = 1.1/1.05 ≈ 1.048 s, the same for every element.
  const double tau_1 = 1.1 / ((1.0 - 1.3 * std::min(a_w, 0.5)) * V_e);
  const ElementGrid& g = m.core->grid;
  for (std::size_t j = 0; j < 20; ++j) {
    EXPECT_NEAR(tau[j], tau_1, 1e-12);
    // The second constant scales tau_1 by 0.39 - 0.26 (r/R)^2, so it is shorter toward the tip.
    EXPECT_NEAR(tau[20 + j], (0.39 - 0.26 * g.r_over_R[j] * g.r_over_R[j]) * tau_1, 1e-12);
  }
  // Large thrust against a small floor on the velocity: the target clamps at 1.
  RotorDefinition d = simple_rotor(20, false);
  // A lift slope of 400 per rad, with stall at 1.5 rad, makes the thrust large enough to reach the
  // clamp.
  const auto stiff = make_oye_bem_model(d, LinearPolar{0.0, 400.0, 0.01, 1.5}, 36, 0.0);
  const OyeRotorState z = oye_state_zeros(20);
  const auto f = compute_forces(stiff, in, z).value();
  const std::vector<double> tz = inflow_taus(stiff, in, z).value();
  // With W_int = 0 and the target clamped at 1, the tip element's derivative is (1 - 0)/tau =
  // 1/tau.
  EXPECT_DOUBLE_EQ(f.second.W_int[19], 1.0 / tz[19]);
}

TEST(Oye, VortexRingTargetIsUniform) {
  const Oye m = simple_model();
  RotorInputs in = hover_inputs();
  // Hub moving at 1.5 m/s along world +z, the case the test name places in the vortex-ring regime.
  in.v_hub_world = {0.0, 0.0, 1.5};
  OyeRotorState s = oye_state_zeros(20);
  s.W.assign(20, 0.03);
  const auto f = compute_forces(m, in, s).value();
  const double tau_1 = inflow_taus(m, in, s).value()[0];
  // Since W_int starts at zero, derivative times time constant recovers the target; all 20
  // elements must agree to 1e-14.
  const double target = f.second.W_int[0] * tau_1;  // W_int = 0
  EXPECT_GT(target, 0.0);
  for (std::size_t j = 1; j < 20; ++j) EXPECT_NEAR(f.second.W_int[j] * tau_1, target, 1e-14);
}

TEST(Oye, CouplingConstantChangesNothing) {
  RotorInputs in = hover_inputs();
  in.wind_world = {15.0, 0.0, -1.0};
  OyeRotorState s = oye_state_zeros(20);
  s.W.assign(20, 0.02);
  // Models with coupling_k 0 and 3 must give bit-identical forces and next W, although the
  // constant is still stored.
  const auto a = step(simple_model(true, 0.0), in, s, 0.01, IntegrationMethod::SemiImplicit).value();
  const auto b = step(simple_model(true, 3.0), in, s, 0.01, IntegrationMethod::SemiImplicit).value();
  EXPECT_EQ(a.first.F_world, b.first.F_world);
  EXPECT_EQ(a.second.W, b.second.W);
  EXPECT_EQ(simple_model(true, 3.0).coupling_k, 3.0);
}

TEST(Oye, StateArrays) {
  const double v[] = {1.0, 2.0, 3.0, 4.0};
  auto s = oye_state_from_array(v);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->W_int, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(s->W, (std::vector<double>{3.0, 4.0}));
  EXPECT_EQ(to_array(*s), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
  // An empty array is accepted, since 0 = 2*0.
  EXPECT_TRUE(oye_state_from_array({}).ok());
  // Three values cannot split into two equal halves for W_int and W.
  auto odd = oye_state_from_array(std::span<const double>(v, 3));
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.failure().message, "OyeRotorState array length 3 invalid; expected 2*n_elements");
  auto unequal = make_oye_state({1.0}, {1.0, 2.0});
  ASSERT_FALSE(unequal.ok());
  EXPECT_EQ(unequal.failure().message, "W_int and W must have equal length");
}
