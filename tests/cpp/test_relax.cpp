/*
 * Tests relax_inflow, which takes a given number of fixed steps from a state while the inputs are
 * held. For Pitt-Peters the result must match repeated semi-implicit steps bit for bit. For Oye,
 * the state's element count is checked against the model. Through the AeroModel dispatch, a state
 * of the wrong kind is rejected. Zero steps return the state as given, and the quasi-static case
 * shows that the loads are evaluated only when a step is actually taken.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "aelith/relax.hpp"
#include "bem_fixtures.hpp"

using namespace aelith;
using namespace aelith::testing;

TEST(RelaxInflow, PittPetersMatchesSemiImplicitSteps) {
  const auto m = make_pitt_peters_model(simple_rotor(), simple_polar(), 36);
  RotorInputs in = hover_inputs();
  in.wind_world = {12.0, 0.0, 0.0};
  in.tilt_lon = 0.01;
  PittPetersRotorState s{};
  // Takes 25 steps of 0.005 s by hand, keeping only the state (.second) of each step's pair.
  // relax_inflow from the same zero state must reach identical bits, which is why EXPECT_EQ is
  // used rather than NEAR.
  for (int k = 0; k < 25; ++k) s = step(m, in, s, 0.005, IntegrationMethod::SemiImplicit).second;
  const PittPetersRotorState r = relax_inflow(m, PittPetersRotorState{}, in, 25, 0.005);
  EXPECT_EQ(r.lambda_0, s.lambda_0);
  EXPECT_EQ(r.lambda_c, s.lambda_c);
  EXPECT_EQ(r.lambda_s, s.lambda_s);
  // Zero steps copy the state; a settled state stays where it is.
  const PittPetersRotorState z = relax_inflow(m, s, in, 0, 0.005);
  EXPECT_EQ(z.lambda_0, s.lambda_0);
  // 2000 steps of 0.005 s, that is 10 s, is treated as settled: fifty more steps may then move
  // each state by no more than 1e-9.
  const PittPetersRotorState settled = relax_inflow(m, PittPetersRotorState{}, in, 2000, 0.005);
  const PittPetersRotorState again = relax_inflow(m, settled, in, 50, 0.005);
  EXPECT_NEAR(again.lambda_0, settled.lambda_0, 1e-9);
  EXPECT_NEAR(again.lambda_c, settled.lambda_c, 1e-9);
}

TEST(RelaxInflow, OyeExplicitWhenStillAndLengthChecked) {
  const auto m = make_oye_bem_model(simple_rotor(), simple_polar(), 36, 0.0);
  RotorInputs in = hover_inputs();
  in.omega_rad_s = 0.0;
  OyeRotorState s = oye_state_zeros(20);
  s.W_int.assign(20, 0.1);
  const auto d = compute_forces(m, in, s).value().second;
  const OyeRotorState r = relax_inflow(m, s, in, 1, 0.01).value();
  // With omega zero, one step must equal the state plus dt times the derivative from
  // compute_forces, the forward Euler value 0.1 + 0.01 * d.W_int[4].
  EXPECT_EQ(r.W_int[4], 0.1 + 0.01 * d.W_int[4]);  // infinite time constants: explicit
  // A 5-element state against the 20-element model fails with ErrorKind::Index and a message
  // naming both counts.
  auto bad = relax_inflow(m, oye_state_zeros(5), in, 3, 0.01);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.failure().kind, ErrorKind::Index);
  EXPECT_EQ(bad.failure().message, "OyeRotorState has 5 elements, model has 20");
}

TEST(RelaxInflow, DispatchChecksStateKind) {
  const AeroModel pp = make_pitt_peters_model(simple_rotor(), simple_polar(), 36);
  const RotorInputs in = hover_inputs();
  // The Oye state is wrapped in InflowState and reaches the Pitt-Peters model through the variant
  // dispatch, which reports a Type failure naming both state types.
  auto wrong = relax_inflow(pp, InflowState{oye_state_zeros(20)}, in, 10, 0.005);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.failure().kind, ErrorKind::Type);
  EXPECT_EQ(wrong.failure().message, "'OyeRotorState' object cannot be converted to 'PittPetersRotorState'");
  auto ok = relax_inflow(pp, InflowState{PittPetersRotorState{}}, in, 10, 0.005);
  ASSERT_TRUE(ok.ok());
  EXPECT_GT(std::get<PittPetersRotorState>(*ok).lambda_0, 0.0);

  const AeroModel qs = make_quasi_static_bem(simple_rotor(256), simple_polar(), 36);
  RotorInputs cyc = in;
  cyc.tilt_lon = 0.01;  // evaluation errors surface even though nothing is integrated
  // With 0.01 of longitudinal tilt, one step on the 256-element quasi-static model throws
  // InternalError, while zero steps return ok. So zero steps never evaluate the loads.
  EXPECT_THROW((void)relax_inflow(qs, InflowState{QuasiStaticRotorState{}}, cyc, 1, 0.005), InternalError);
  EXPECT_TRUE(relax_inflow(qs, InflowState{QuasiStaticRotorState{}}, cyc, 0, 0.005).ok());
}
