/*
 * Checks the inflow integrator: parsing of method names in any letter case with underscore, hyphen
 * or no separator, and a semi-implicit default when no name is given. It also covers the scalar
 * integrate_inflow step under each method, its fall back to the explicit step when the time
 * constant is infinite, NaN or tiny, and the array overload, which updates x in place over the
 * shortest of its inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "aelith/integration.hpp"

using namespace aelith;

namespace {
// Every method, so checks that must hold whatever the scheme loop over this list.
constexpr IntegrationMethod kAll[] = {IntegrationMethod::Explicit, IntegrationMethod::SemiImplicit,
                                      IntegrationMethod::Exponential};
}

TEST(ParseIntegrationMethod, NamesAnyCase) {
  struct Case { const char* name; IntegrationMethod m; };
  const Case cases[] = {
      {"explicit", IntegrationMethod::Explicit},          {"Explicit_Euler", IntegrationMethod::Explicit},
      {"EXPLICIT-EULER", IntegrationMethod::Explicit},    {"semi_implicit", IntegrationMethod::SemiImplicit},
      {"Semi-Implicit", IntegrationMethod::SemiImplicit}, {"SEMIIMPLICIT", IntegrationMethod::SemiImplicit},
      {"implicit", IntegrationMethod::SemiImplicit},      {"Exp", IntegrationMethod::Exponential},
      {"exponential", IntegrationMethod::Exponential},    {"Exponential_Relaxation", IntegrationMethod::Exponential},
      {"exponential-relaxation", IntegrationMethod::Exponential},
  };
  for (const Case& c : cases) {
    auto r = parse_integration_method(c.name);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(*r, c.m) << c.name;
  }
  // Passing no name at all is not an error; it selects the semi-implicit method.
  auto d = parse_integration_method(std::nullopt);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, IntegrationMethod::SemiImplicit);
}

TEST(ParseIntegrationMethod, UnknownNameShowsLowerCased) {
  // An inner space, a trailing space, the empty string and an unknown scheme all fail with a Value
  // error, so names are not trimmed.
  for (const char* bad : {"Semi Implicit", "RK4", "", "exp "}) {
    auto r = parse_integration_method(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.failure().kind, ErrorKind::Value);
  }
  // The message echoes the rejected name lower-cased, so 'Semi Implicit' comes back as 'semi
  // implicit'.
  EXPECT_EQ(parse_integration_method("Semi Implicit").failure().message,
            "Unknown integration_method 'semi implicit'. Use 'semi_implicit', 'explicit', or 'exponential'.");
}

TEST(IntegrateInflow, FixedPointsAndZeroStep) {
  for (IntegrationMethod m : kAll) {
    // A zero derivative, or a zero step even with a nonzero derivative, leaves x exactly unchanged
    // under every method.
    EXPECT_EQ(integrate_inflow(0.3, 0.0, 0.1, 0.5, m), 0.3);   // at target
    EXPECT_EQ(integrate_inflow(0.3, 2.0, 0.1, 0.0, m), 0.3);   // dt = 0
  }
}

TEST(IntegrateInflow, LargeStepBehaviour) {
  // x = 0 relaxing toward 1 with tau = 0.1 over dt = 1.
  const double tau = 0.1, dt = 1.0, xdot = (1.0 - 0.0) / tau;
  const double semi = integrate_inflow(0.0, xdot, tau, dt, IntegrationMethod::SemiImplicit);
  // Semi-implicit approaches the target from below without reaching or passing it.
  EXPECT_GT(semi, 0.9);
  EXPECT_LT(semi, 1.0);
  // Exponential relaxation gives the exact solution 1 - exp(-dt/tau) = 1 - exp(-10) to within
  // rounding.
  EXPECT_NEAR(integrate_inflow(0.0, xdot, tau, dt, IntegrationMethod::Exponential), 1.0 - std::exp(-10.0), 1e-15);
  // Explicit Euler gives x + dt*xdot = 0 + 1*10 = 10, ten times the target.
  EXPECT_EQ(integrate_inflow(0.0, xdot, tau, dt, IntegrationMethod::Explicit), 10.0);
}

TEST(IntegrateInflow, DegenerateTimeConstantsFallBackToExplicit) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  for (double tau : {inf, -inf, nan}) {
    // With tau infinite, negative infinite or NaN, both stiff schemes return the explicit 1 +
    // 0.25*2 = 1.5 exactly.
    EXPECT_EQ(integrate_inflow(1.0, 2.0, tau, 0.25, IntegrationMethod::SemiImplicit), 1.5);
    EXPECT_EQ(integrate_inflow(1.0, 2.0, tau, 0.25, IntegrationMethod::Exponential), 1.5);
  }
  // A positive tau this small and a tiny negative one still fall back to 1.5, while 1e-15 is large
  // enough to take the relaxation path.
  EXPECT_EQ(integrate_inflow(1.0, 2.0, 2.220446049250313e-16, 0.25, IntegrationMethod::Exponential), 1.5);
  EXPECT_EQ(integrate_inflow(1.0, 2.0, -1e-17, 0.25, IntegrationMethod::Exponential), 1.5);
  EXPECT_NE(integrate_inflow(1.0, 2.0, 1e-15, 0.25, IntegrationMethod::Exponential), 1.5);
}

TEST(IntegrateInflow, ArrayUsesShortestLength) {
  std::vector<double> x{1.0, 1.0, 1.0};
  const std::vector<double> xd{1.0, 1.0};
  const std::vector<double> tau{1.0, 1.0, 1.0};
  // The return is the count updated, min(3, 2, 3) = 2; those entries become 1 + 0.5*1 = 1.5 and
  // the third keeps 1.0.
  EXPECT_EQ(integrate_inflow(x, xd, tau, 0.5, IntegrationMethod::Explicit), 2u);
  EXPECT_EQ(x, (std::vector<double>{1.5, 1.5, 1.0}));
}
