/*
 * Checks cyclic_coeffs, which turns the longitudinal and lateral inputs into the cosine and sine
 * pitch harmonics. With no control properties, the longitudinal input goes negated into theta_1c
 * and the lateral input straight into theta_1s. A gain scales the pair and a phase in degrees
 * rotates it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "aelith/rotor.hpp"

using namespace aelith;

TEST(CyclicCoeffs, SwashplateLaw) {
  const CyclicCoeffs a = cyclic_coeffs(0.1, 0.0, std::nullopt);
  EXPECT_EQ(a.theta_1c, -0.1);
  EXPECT_EQ(a.theta_1s, 0.0);
  const CyclicCoeffs b = cyclic_coeffs(0.0, 0.1, nullptr);
  EXPECT_EQ(b.theta_1c, 0.0);
  EXPECT_EQ(b.theta_1s, 0.1);

  const ControlProperties phased{2.0, 90.0};
  const CyclicCoeffs c = cyclic_coeffs(0.1, 0.0, phased);
  // The expected values are computed from this same radian phase, so EXPECT_EQ holds. cos of 90
  // degrees is not exactly zero in double, which leaves theta_1c near -1.2e-17 instead of 0.
  const double phi = 90.0 * 0.017453292519943295;
  EXPECT_EQ(c.theta_1c, 2.0 * (-0.1 * std::cos(phi)));
  EXPECT_NEAR(c.theta_1c, -1.2e-17, 1e-18);
  EXPECT_EQ(c.theta_1s, 2.0 * (-0.1 * std::sin(phi)));

  // An absent phase acts as zero phase, so gain 2 simply doubles -0.1 to -0.2.
  const CyclicCoeffs d = cyclic_coeffs(0.1, 0.0, ControlProperties{2.0, std::nullopt});
  EXPECT_EQ(d.theta_1c, -0.2);
  EXPECT_EQ(d.theta_1s, 0.0);
}

TEST(CyclicCoeffs, AbsentControlEqualsUnitGainZeroPhase) {
  for (double lon : {-0.07, 0.0, 0.13})
    for (double lat : {-0.02, 0.05}) {
      const CyclicCoeffs none = cyclic_coeffs(lon, lat, std::nullopt);
      for (const ControlProperties& cp : {ControlProperties{1.0, std::nullopt}, ControlProperties{1.0, 0.0}}) {
        const CyclicCoeffs x = cyclic_coeffs(lon, lat, cp);
        EXPECT_EQ(x.theta_1c, none.theta_1c);
        EXPECT_EQ(x.theta_1s, none.theta_1s);
      }
    }
}
