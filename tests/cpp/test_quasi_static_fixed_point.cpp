// The quasi-static fixed-point solver on single elements: the sign of the
// settled swirl on both sides of the disc.
#include <gtest/gtest.h>

#include "quasi_static_fixed_point.hpp"
#include "bem_fixtures.hpp"

using namespace aelith;
using aelith::detail::FixedPointTask;
using aelith::detail::solve_fixed_point;

namespace {

struct Settled {
  double U_P, U_T;
  ElementLoad load;
};

Settled settle(const BemElementContext& c, double theta, double V_ax) {
  ElementLoad load;
  FixedPointTask task{&c, theta, 0.0, &load};
  solve_fixed_point<aelith::detail::FixedPointMath::Libm>(aelith::testing::simple_polar(), V_ax, &task, 1);
  EXPECT_TRUE(task.spinning);
  return {task.U_P, task.U_T, load};
}

}  // namespace

// A thrusting element with the air going down through the disc (sin phi > 0)
// drags the air round with the blade: the blade meets it at less than omega r.
TEST(FixedPointSwirl, ThrustingHoverElementSeesLessThanBladeSpeed) {
  const BemElementContext c = aelith::testing::simple_element(0.7, 0.045);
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
  const BemElementContext c = aelith::testing::simple_element(0.7, 0.045);
  const Settled s = settle(c, 0.0, -30.0);
  const double omega_r = c.omega * c.r;
  ASSERT_LT(s.U_P, 0.0);  // sin phi < 0
  EXPECT_LT(s.load.dQ, 0.0);  // the element drives the rotor
  const double a_prime = s.U_T / omega_r - 1.0;
  EXPECT_GT(a_prime, 0.0);
  EXPECT_LT(a_prime, 0.5);
}
