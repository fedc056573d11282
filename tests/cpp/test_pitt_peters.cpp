/*
 * Tests the Pitt-Peters dynamic-inflow model, whose state is three coefficients: uniform lambda_0
 * and the harmonics lambda_c and lambda_s. compute_forces returns the aerodynamic result and the
 * state derivatives, inflow_taus returns one time constant per coefficient, and step integrates
 * them with the chosen method. relax reaches steady state by repeated steps from a zero state. The
 * tests compare settled values and targets with hover momentum theory, the hover gain on hub
 * moments, and the slow-rotor and vortex-ring targets, and they check the state array and the
 * element-count limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "aelith/pitt_peters.hpp"
#include "bem_fixtures.hpp"

using namespace aelith;
using namespace aelith::testing;

namespace {

using PP = PittPetersModel<LinearPolar>;

PP simple_model(std::uint64_t n_elements = 20) {
  return make_pitt_peters_model(simple_rotor(n_elements, false), simple_polar(), 36);
}

// 400 semi-implicit steps of 5 ms (2 s of simulated time); the hover test expects the derivatives
// settled to 1e-6 by then.
PittPetersRotorState relax(const PP& m, const RotorInputs& in, int n = 400) {
  PittPetersRotorState s{};
  for (int k = 0; k < n; ++k) s = step(m, in, s, 0.005, IntegrationMethod::SemiImplicit).second;
  return s;
}

// The normalisations below use this area with rho = 1.225 and a tip speed of 100 m/s.
constexpr double kArea = std::numbers::pi;  // R = 1 m

}  // namespace

TEST(PittPeters, HoverSettlesOnMomentumInflow) {
  const PP m = simple_model();
  const RotorInputs in = hover_inputs();
  const PittPetersRotorState s = relax(m, in);
  const auto [res, d] = compute_forces(m, in, s);
  const double T = -res.F_world.z;
  // C_T = T/(rho A (Omega R)^2); for example T = 100 N gives C_T ≈ 100/38485 ≈ 0.0026 and lambda_0
  // ≈ 0.036.
  const double C_T = T / (1.225 * kArea * 100.0 * 100.0);
  EXPECT_NEAR(s.lambda_0, std::sqrt(C_T / 2.0), 1e-6);  // lambda^2 = C_T / 2 in hover
  EXPECT_NEAR(d.lambda_0, 0.0, 1e-6);
  EXPECT_NEAR(s.lambda_c, 0.0, 1e-12);                  // no hub moment: no gradients
  EXPECT_NEAR(s.lambda_s, 0.0, 1e-12);
  EXPECT_GT(T, 90.0);
  EXPECT_LT(T, 110.0);
  EXPECT_GT(res.Q_spin, 0.0);
}

TEST(PittPeters, TargetsAndTimeConstants) {
  const PP m = simple_model();
  const RotorInputs in = hover_inputs();
  const PittPetersRotorState s{0.03, 0.0, 0.0};
  const auto [res, d] = compute_forces(m, in, s);
  const double T = -res.F_world.z;
  // In hover the velocity parameter is lambda_0 times the tip speed: 0.03*100 = 3 m/s.
  const double V_Te = 0.03 * 100.0;
  const std::array<double, 3> tau = inflow_taus(m, in, s);
  // Pitt & Peters in hover: tau_0 = M_11 L_11 = (8/(3 pi)) R/(2V), tau_c = (16/(45 pi)) R/V.
  EXPECT_DOUBLE_EQ(tau[0], 4.0 / (3.0 * std::numbers::pi * V_Te));
  EXPECT_DOUBLE_EQ(tau[1], 16.0 / (45.0 * std::numbers::pi * V_Te));
  EXPECT_EQ(tau[1], tau[2]);
  // Steady uniform inflow from T = 2 rho A V_T (lambda Omega R); the derivative is the gap to it
  // divided by tau_0.
  const double l0_ss = T / (2.0 * 1.225 * kArea * V_Te * 100.0);
  EXPECT_NEAR(d.lambda_0, (l0_ss - 0.03) / tau[0], 1e-9);
  // A larger uniform inflow shortens both time constants.
  const std::array<double, 3> fast = inflow_taus(m, in, PittPetersRotorState{0.3, 0.0, 0.0});
  EXPECT_LT(fast[0], tau[0]);
  EXPECT_LT(fast[1], tau[1]);
}

TEST(PittPeters, HarmonicTargetsFollowPittPetersGainInHover) {
  // In hover Pitt & Peters' gain matrix is L = diag(1/2, 2, 2)/lambda (the sign
  // taken so that a positive moment coefficient raises the inflow it leans on):
  // from harmonics at rest the harmonic target is 2 C_M/lambda, with the hub
  // moment coefficients C_M = M/(rho A (Omega R)^2 R).
  const PP m = simple_model();
  RotorInputs in = hover_inputs();
  in.tilt_lat = 0.02;
  in.tilt_lon = -0.01;
  const double lambda = 0.06;  // above the 0.05 floor on the inflow
  const PittPetersRotorState s{lambda, 0.0, 0.0};
  const auto [res, d] = compute_forces(m, in, s);
  const std::array<double, 3> tau = inflow_taus(m, in, s);
  // Moment normaliser rho A (Omega R)^2 R = 1.225*pi*1e4*1 ≈ 38485 N m.
  const double q = 1.225 * kArea * 100.0 * 100.0 * 1.0;
  // The cosine harmonic pairs with the moment about y and the sine harmonic with the moment about
  // x.
  const double C_Mc = res.m_hub_world.y / q, C_Ms = res.m_hub_world.x / q;
  ASSERT_GT(std::fabs(C_Mc), 1e-5);
  ASSERT_GT(std::fabs(C_Ms), 1e-5);
  // Both harmonics start at zero, so tau times derivative equals the target.
  EXPECT_NEAR(tau[1] * d.lambda_c, 2.0 * C_Mc / lambda, 1e-9);
  EXPECT_NEAR(tau[2] * d.lambda_s, 2.0 * C_Ms / lambda, 1e-9);
}

TEST(PittPeters, SlowRotorRelaxesToZero) {
  const PP m = simple_model();
  RotorInputs in = hover_inputs();
  in.omega_rad_s = 1.0;
  in.wind_world = {5.0, 0.0, 0.0};
  const PittPetersRotorState s{0.1, 0.02, -0.01};
  const auto [res, d] = compute_forces(m, in, s);
  // At 1 rad/s the rotor yields no force or torque, so every target is zero and lambda_0's
  // derivative is -0.1/tau_0.
  EXPECT_EQ(res.F_world, Vec3{});
  EXPECT_EQ(res.Q_spin, 0.0);
  const std::array<double, 3> tau = inflow_taus(m, in, s);
  EXPECT_NEAR(d.lambda_0, -0.1 / tau[0], 1e-12);
  // Derivative dotted with state is negative: both harmonics move toward zero.
  EXPECT_LT(d.lambda_c * 0.02 + d.lambda_s * -0.01, 0.0);  // gradients decay as well
}

TEST(PittPeters, VortexRingTarget) {
  const PP m = simple_model();
  RotorInputs in = hover_inputs();
  in.v_hub_world = {0.0, 0.0, 2.0};  // axial descent at 2 m/s, below 2 v_h
  const PittPetersRotorState s{0.03, 0.0, 0.0};
  const auto [res, d] = compute_forces(m, in, s);
  const double T = -res.F_world.z;
  const double v_h = std::sqrt(T / (2.0 * 1.225 * kArea));
  const double r_d = 2.0 / v_h;
  // The fit below applies only for 0 < r_d < 2.
  ASSERT_GT(r_d, 0.0);
  ASSERT_LT(r_d, 2.0);
  // Quartic fit in r_d for the vortex-ring inflow, divided by the 100 m/s tip speed to give
  // lambda.
  const double target = v_h * (1 + 1.125 * r_d - 1.372 * r_d * r_d + 1.718 * std::pow(r_d, 3) - 0.655 * std::pow(r_d, 4)) / 100.0;
  EXPECT_NEAR(d.lambda_0, (target - 0.03) / inflow_taus(m, in, s)[0], 1e-9);
}

TEST(PittPeters, CyclicMomentSignAndHarmonicInflow) {
  const PP m = simple_model();
  RotorInputs in = hover_inputs();
  in.tilt_lon = 0.02;  // less pitch (and thrust) over hub +x
  const PittPetersRotorState s = relax(m, in);
  const AeroResult r = compute_forces(m, in, s).first;
  // Reduced pitch over hub +x gives a negative moment about y and, once settled, a negative
  // lambda_c.
  EXPECT_LT(r.m_hub_world.y, -0.1);
  EXPECT_LT(s.lambda_c, 0.0);  // less induced flow where the thrust is lower
  in.tilt_lon = 0.0;
  in.tilt_lat = 0.02;
  const AeroResult l = compute_forces(m, in, relax(m, in)).first;
  EXPECT_GT(l.m_hub_world.x, 0.1);
}

TEST(PittPeters, StepMatchesIntegrator) {
  const PP m = simple_model();
  RotorInputs in = hover_inputs();
  in.wind_world = {20.0, 3.0, -1.0};
  in.tilt_lon = 0.01;
  const PittPetersRotorState s{0.02, 0.01, -0.005};
  const auto [res, d] = compute_forces(m, in, s);
  const std::array<double, 3> tau = inflow_taus(m, in, s);
  // Mixed-case names go through the parser; each method must leave forces unchanged and give the
  // same coefficients as integrate_inflow with that coefficient's own tau.
  for (const char* name : {"explicit", "Semi_Implicit", "EXP"}) {
    const IntegrationMethod method = parse_integration_method(name).value();
    const auto st = step(m, in, s, 0.01, method);
    EXPECT_EQ(st.first.F_world, res.F_world);
    EXPECT_EQ(st.second.lambda_0, integrate_inflow(s.lambda_0, d.lambda_0, tau[0], 0.01, method));
    EXPECT_EQ(st.second.lambda_s, integrate_inflow(s.lambda_s, d.lambda_s, tau[2], 0.01, method));
  }
}

TEST(PittPeters, StateArrayAndElementLimit) {
  const double v[] = {1.0, 2.0, 3.0};
  auto s = pitt_peters_state_from_array(v);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(to_array(*s), (std::array<double, 3>{1.0, 2.0, 3.0}));
  auto bad = pitt_peters_state_from_array(std::span<const double>(v, 2));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.failure().message, "PittPetersRotorState expects 3 states, got 2");

  const PP big = simple_model(256);
  // 256 elements are accepted at construction, but compute_forces then throws InternalError.
  EXPECT_THROW(compute_forces(big, hover_inputs(), PittPetersRotorState{}), InternalError);
}
