#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "aelith/bem_common.hpp"
#include "bem_fixtures.hpp"

using namespace aelith;
using namespace aelith::testing;

TEST(ElementGrid, MidpointsAndStations) {
  RotorDefinition d = simple_rotor(4);
  d.blade.r_stations_m = {0.0, 0.5, 1.0};
  d.blade.chord_stations_m = {0.08, 0.06, 0.02};
  d.blade.twist_stations_deg = {10.0, 5.0, 0.0};
  const ElementGrid g = build_element_grid(d.blade);
  EXPECT_EQ(g.n_r, 4u);
  EXPECT_DOUBLE_EQ(g.dr, 0.225);
  EXPECT_DOUBLE_EQ(g.r_mid[0], 0.2125);
  EXPECT_DOUBLE_EQ(g.r_mid[3], 0.8875);
  EXPECT_DOUBLE_EQ(g.chord[3], chord_at(d.blade, 0.8875));
  EXPECT_DOUBLE_EQ(g.twist[0], twist_at(d.blade, 0.2125) * DEG_TO_RAD);
  EXPECT_EQ(g.r_mid[4], 0.0);
  EXPECT_DOUBLE_EQ(g.r0_over_R, 0.1);

  d.blade.radius_m = 0.0;  // degenerate radius: ratios are 0
  const ElementGrid z = build_element_grid(d.blade);
  EXPECT_EQ(z.r_over_R[0], 0.0);
  EXPECT_EQ(z.r0_over_R, 0.0);
}

TEST(ElementGrid, ConstructionAssertions) {
  EXPECT_NO_THROW(build_element_grid(simple_rotor(256).blade));
  try {
    build_element_grid(simple_rotor(257).blade);
    FAIL() << "expected InternalError";
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "assertion failed: n <= MAX_BEM_ELEMENTS");
  }
  try {
    build_azimuth_table(0);
    FAIL() << "expected InternalError";
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "assertion failed: n_psi > 0");
  }
  const AzimuthTable one = build_azimuth_table(1);
  EXPECT_EQ(one.cos_psi.size(), 1u);
  EXPECT_EQ(one.cos_psi[0], 1.0);
  EXPECT_EQ(one.sin_psi[0], 0.0);
}

TEST(HubKinematics, WindDecomposition) {
  RotorInputs in = hover_inputs();
  in.R_hub = skew_rotation();
  const Vec3 n = in.R_hub.column(2), ex = in.R_hub.column(0);
  in.wind_world = 3.0 * ex - 2.0 * n;     // in-plane wind along hub x, axial -2
  in.v_hub_world = 1.0 * n;               // hub moving along +n: relative wind -1 more
  const HubKinematics k = hub_kinematics(in, 1.0);
  EXPECT_NEAR(k.V_ax, -3.0, 1e-12);
  EXPECT_NEAR(k.u_x, 3.0, 1e-12);
  EXPECT_NEAR(k.u_y, 0.0, 1e-12);
  EXPECT_NEAR(k.mu, 0.03, 1e-14);
  EXPECT_NEAR(k.lambda_c, -0.03, 1e-14);
  in.omega_rad_s = 0.0;
  const HubKinematics still = hub_kinematics(in, 1.0);
  EXPECT_EQ(still.lambda_c, 0.0);
  EXPECT_NEAR(still.mu, 3.0 / 1e-6, 1e-3);
}

TEST(ServoFlapPitch, ZeroDamperAndStiffnessGivesZeroPitch) {
  ServoFlapActuation sf{0.01, 0.0, {-0.5, 0.6, 0.9}, 0.0, 0.0};
  const SwashplatePitch p = servo_flap_pitch(sf, {0.1, 0.02, -0.03}, 1.225, 100.0, 0.1, 1.0, 0.05, 5.7);
  EXPECT_EQ(p.theta_0, 0.0);
  EXPECT_EQ(p.theta_c, 0.0);
  EXPECT_EQ(p.theta_s, 0.0);
  // Below omega = 1e-6 the response is zero as well.
  sf.damper_Nms_per_rad = 0.1;
  const SwashplatePitch q = servo_flap_pitch(sf, {0.1, 0.02, -0.03}, 1.225, 1e-7, 0.1, 1.0, 0.05, 5.7);
  EXPECT_EQ(q.theta_0, 0.0);
}

TEST(ServoFlapPitch, SteadyResponse) {
  // With stiffness K from the aerodynamic-centre offset the steady pitch is M_0/K;
  // a flap with negative moment slope (nose-up for trailing edge up) twists the blade.
  const ServoFlapActuation sf{0.01, 0.05, {-0.5, 0.6, 0.9}, 0.01, 0.0};
  const double rho = 1.225, om = 100.0, c = 0.05, a = 5.7, R = 1.0;
  const SwashplatePitch p = servo_flap_pitch(sf, {0.1, 0.0, 0.0}, rho, om, 0.0, R, c, a);
  const double K = 0.5 * rho * om * om * a * c * 0.01 * 1.0 / 3.0;  // int 1/2 rho (om r)^2 c a e dr
  const double q = 0.5 * rho * om * om * -0.5 * c;
  const double E = q * (0.729 - 0.216) / 3.0;
  EXPECT_NEAR(p.theta_0, E * 0.1 / K, 1e-9 * std::fabs(E * 0.1 / K));
  EXPECT_EQ(p.theta_c, 0.0);
  EXPECT_EQ(p.theta_s, 0.0);
}

TEST(ServoFlapPitch, SteadyPitchDoesNotDependOnRotorSpeed) {
  // The flap moment and the aerodynamic stiffness both scale with the dynamic
  // pressure, so the blade's steady pitch (and its frequency ratio) is the
  // same at any rotor speed; so is the cyclic response of an undamped blade.
  const ServoFlapActuation sf{2e-4, 0.0, {-0.158, 0.06, 0.11}, 0.01, -0.002};
  const SwashplatePitch cmd{0.1, 0.02, -0.01};
  const SwashplatePitch ref = servo_flap_pitch(sf, cmd, 1.225, 50.0, 0.0, 0.125, 0.02, 5.7);
  ASSERT_TRUE(std::isfinite(ref.theta_0));
  ASSERT_GT(std::fabs(ref.theta_0), 1e-3);
  ASSERT_LT(std::fabs(ref.theta_0), 1.0);  // a pitch, not millions of degrees
  for (const double om : {100.0, 203.0}) {
    const SwashplatePitch p = servo_flap_pitch(sf, cmd, 1.225, om, 0.0, 0.125, 0.02, 5.7);
    EXPECT_NEAR(p.theta_0, ref.theta_0, 1e-12);
    EXPECT_NEAR(p.theta_c, ref.theta_c, 1e-12);
    EXPECT_NEAR(p.theta_s, ref.theta_s, 1e-12);
  }
}

TEST(LossFactor, TipAndRoot) {
  EXPECT_EQ(loss_factor(2.0, 0.5, 0.1, 0.1, false), 4.0);
  EXPECT_NEAR(loss_factor(2.0, 1.0, 0.1, 0.1, true), 4.0, 1e-15);  // tip factor 1 at x = 1
  const double F_tip = 0.6366197723675814 * std::acos(std::exp(-1.0 * 0.01 / (0.99 * 0.1)));
  EXPECT_NEAR(loss_factor(2.0, 0.99, 0.0, 0.1, true), 4.0 * F_tip, 1e-15);
  EXPECT_LT(F_tip, 0.5);
  EXPECT_EQ(loss_factor(2.0, 0.99, 0.0, 0.0, true), 4.0);  // no inflow angle: no loss
  EXPECT_EQ(loss_factor(2.0, 0.99, 0.0, -0.1, true), loss_factor(2.0, 0.99, 0.0, 0.1, true));
  const double F_root = 0.6366197723675814 * std::acos(std::exp(-1.0 * 0.05 / (0.1 * 0.5)));
  EXPECT_NEAR(loss_factor(2.0, 0.15, 0.1, 0.5, true) / 4.0,
              F_root * 0.6366197723675814 * std::acos(std::exp(-1.0 * 0.85 / (0.15 * 0.5))), 1e-15);
  EXPECT_EQ(loss_factor(2.0, 0.1 + 1e-10, 0.1, 1.0, true), 4e-4);  // floor
}

// The lanes against the scalar factor: every kind of element (tip and root on or
// off, saturated, near 1, at the floor), signs and zeros of sin phi, NaN left
// alone, stations of 7 elements (not whole lanes) and a last partial station.
TEST(LossFactor, ManyAtOnceMatchTheScalarFactor) {
  const std::vector<double> x = {0.1 + 1e-10, 0.12, 0.3, 0.6, 0.95, 0.999, 1.0};
  std::vector<double> sines;
  for (double s : {0.0, 1e-12, 1e-6, 1e-3, 0.02, 0.1, 0.35, 0.8, 1.0}) {
    sines.push_back(s);
    sines.push_back(-s);
  }
  sines.push_back(std::numeric_limits<double>::quiet_NaN());
  for (const double B : {2.0, 5.0}) {
    for (const double x0 : {0.0, 0.1}) {
      for (const bool tip_loss : {true, false}) {
        std::vector<double> F;
        for (std::size_t k = 0; k < 7 * 19 + 3; ++k) F.push_back(sines[(k * 5) % sines.size()]);
        const std::vector<double> sin_phi = F;
        loss_factors(B, x0, tip_loss, x, F);
        for (std::size_t k = 0; k < F.size(); ++k) {
          if (std::isnan(sin_phi[k])) {
            EXPECT_TRUE(std::isnan(F[k])) << k;
            continue;
          }
          const double expected = loss_factor(B, x[k % x.size()], x0, sin_phi[k], tip_loss) / 4.0;
          // A few units in the last place; near the tip, where acos t is taken
          // close to t = 1, the rounding of exp(e) weighs up to ten times more.
          EXPECT_NEAR(F[k], expected, 2e-15 * expected) << "x " << x[k % x.size()] << " sin phi " << sin_phi[k];
        }
      }
    }
  }
}
