// The quasi-static fixed-point solver on single elements: the sign of the
// settled swirl on both sides of the disc.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "bem_fixed_point.hpp"
#include "bem_fixtures.hpp"

using namespace aelith;
using aelith::detail::FixedPointTask;
using aelith::detail::solve_fixed_point;

namespace {

// Element at r = 0.7 m of a two-blade, 1 m rotor with 0.05 m chord turning at 100 rad/s.
BemElementContext element() {
  BemElementContext c;
  c.r = 0.7;
  c.dr = 0.045;
  c.chord = 0.05;
  c.twist = 0.0;
  c.omega = 100.0;
  c.rho = 1.225;
  c.B = 2.0;
  c.R = 1.0;
  c.omega_R = 100.0;
  c.inv_omega_R = 0.01;
  c.x = 0.7;
  c.x0 = 0.1;
  c.sigma = c.B * c.chord / (2.0 * std::numbers::pi * c.r);
  c.tip_loss = true;
  return c;
}

struct Settled {
  double U_P, U_T;
  ElementLoad load;
};

Settled settle(const BemElementContext& c, double theta, double V_ax) {
  ElementLoad load;
  FixedPointTask task{&c, theta, 0.0, &load};
  solve_fixed_point(aelith::testing::simple_polar(), V_ax, &task, 1);
  EXPECT_TRUE(task.spinning);
  return {task.U_P, task.U_T, load};
}

}  // namespace

// A thrusting element with the air going down through the disc (sin phi > 0)
// drags the air round with the blade: the blade meets it at less than omega r.
TEST(FixedPointSwirl, ThrustingHoverElementSeesLessThanBladeSpeed) {
  const BemElementContext c = element();
  const Settled s = settle(c, 8.0 * DEG_TO_RAD, 0.0);
  const double omega_r = c.omega * c.r;
  ASSERT_GT(s.U_P, 0.0);  // sin phi > 0
  EXPECT_GT(s.load.dT, 0.0);
  EXPECT_GT(s.load.dQ, 0.0);  // the element absorbs torque
  const double a_prime = s.U_T / omega_r - 1.0;
  EXPECT_LT(a_prime, 0.0);
  EXPECT_GT(a_prime, -0.05);  // a small swirl for a lightly loaded element
}

// Fast axial descent, the air coming up through the disc (sin phi < 0) and the
// element windmilling: the swirl now turns against the blade, which meets the
// air faster than omega r.
TEST(FixedPointSwirl, WindmillingElementSeesMoreThanBladeSpeed) {
  const BemElementContext c = element();
  const Settled s = settle(c, 0.0, -30.0);
  const double omega_r = c.omega * c.r;
  ASSERT_LT(s.U_P, 0.0);  // sin phi < 0
  EXPECT_LT(s.load.dQ, 0.0);  // the element drives the rotor
  const double a_prime = s.U_T / omega_r - 1.0;
  EXPECT_GT(a_prime, 0.0);
  EXPECT_LT(a_prime, 0.5);
}
