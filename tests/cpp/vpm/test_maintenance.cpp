// Core spreading and strength decay.
#include <gtest/gtest.h>

#include <cmath>

#include "aelith/vpm/maintenance.hpp"
#include "wake_test_util.hpp"

using namespace aelith::vpm;
using namespace aelith::vpm::testing;

namespace {

// Compares the strengths, the cores and only the x coordinate bit for bit; y and z are not
// checked.
void expect_unchanged(const ParticleSet& a, const ParticleSet& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(bits(a.sg[i]), bits(b.sg[i]));
    EXPECT_EQ(bits(a.ax[i]), bits(b.ax[i]));
    EXPECT_EQ(bits(a.ay[i]), bits(b.ay[i]));
    EXPECT_EQ(bits(a.az[i]), bits(b.az[i]));
    EXPECT_EQ(bits(a.x[i]), bits(b.x[i]));
  }
}

}  // namespace

TEST(SpreadCores, GrowsTheSquaredCoreByTwoNuDt) {
  const ParticleSet p0 = random_particles(20, 41);
  ParticleSet p = p0;
  spread_cores(p, 1.5e-3, 0.02);
  // The increment is formed in double, (nu + nu) * dt = 6e-5, and then rounded to float. The exact
  // float comparison pins that order of rounding, and the second check bounds the result against a
  // double reference.
  const float c = static_cast<float>((1.5e-3 + 1.5e-3) * 0.02);
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p.sg[i], std::sqrt(p0.sg[i] * p0.sg[i] + c));
    EXPECT_NEAR(p.sg[i], std::sqrt(double(p0.sg[i]) * p0.sg[i] + 2.0 * 1.5e-3 * 0.02), 1e-7);
    EXPECT_EQ(p.ax[i], p0.ax[i]);
    EXPECT_EQ(p.x[i], p0.x[i]);
  }
}

TEST(SpreadCores, DoesNotRunWithoutPositiveNuAndDt) {
  const ParticleSet p0 = random_particles(9, 42);
  // Spreading needs both nu and dt strictly positive. Zero or negative values in either one leave
  // the set untouched.
  for (auto [nu, dt] : {std::pair{0.0, 0.1}, {-1.0, 0.1}, {1.0, 0.0}, {1.0, -0.1}}) {
    ParticleSet p = p0;
    spread_cores(p, nu, dt);
    expect_unchanged(p, p0);
  }
  ParticleSet empty;
  spread_cores(empty, 1.0, 1.0);
  EXPECT_TRUE(empty.empty());
}

TEST(DecayStrengths, NStepsScaleByTheSinglePrecisionFactorToTheN) {
  const ParticleSet p0 = random_particles(12, 43);
  const double tau = 2.0, omega = 40.0, dt = 0.01;
  const float f = decay_factor(tau, omega, dt);
  // With tau 2, omega 40 and dt 0.01, the exponent is -0.4 / (4 pi), about -0.0318, so f is about
  // 0.969.
  EXPECT_EQ(f, static_cast<float>(std::exp(-omega * dt / (2.0 * M_PI * tau))));
  ParticleSet p = p0;
  for (int step = 0; step < 5; ++step) decay_strengths(p, tau, omega, dt);
  for (std::size_t i = 0; i < p.size(); ++i) {
    float want = p0.ay[i];
    for (int step = 0; step < 5; ++step) want *= f;
    // Each call multiplies by the same float factor, so five calls must equal five float
    // multiplications exactly.
    EXPECT_EQ(p.ay[i], want);
    EXPECT_NEAR(p.ax[i], p0.ax[i] * std::pow(double(f), 5), 1e-7);
    EXPECT_EQ(p.sg[i], p0.sg[i]);
    EXPECT_EQ(p.z[i], p0.z[i]);
  }
}

TEST(DecayStrengths, DoesNothingWhenOffOrWhenTheFactorRoundsToZeroOrOne) {
  const ParticleSet p0 = random_particles(9, 44);
  struct Case {
    double tau, omega, dt;
  };
  // Zero or negative tau or omega turn decay off. With tau 1e-9 the exponent is about -6.4e9 and
  // the factor rounds to 0. With tau 1e12 the exponent is about -1.6e-16 and the float factor
  // rounds to 1. In both of those cases the particles stay as they were.
  for (const Case c : {Case{0.0, 40.0, 0.01}, Case{-1.0, 40.0, 0.01}, Case{2.0, 0.0, 0.01}, Case{2.0, -40.0, 0.01},
                       Case{1e-9, 40.0, 1.0}, Case{1e12, 1.0, 1e-3}}) {
    ParticleSet p = p0;
    decay_strengths(p, c.tau, c.omega, c.dt);
    expect_unchanged(p, p0);
  }
  ParticleSet empty;
  decay_strengths(empty, 1.0, 10.0, 0.1);
  EXPECT_TRUE(empty.empty());
}
