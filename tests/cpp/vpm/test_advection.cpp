// Explicit-midpoint advection of the wake.
#include <gtest/gtest.h>

#include "aelith/vpm/advection.hpp"
#include "wake_test_util.hpp"

using namespace aelith::vpm;
using namespace aelith::vpm::testing;

TEST(AdvectWake, EmptyWakeStaysEmpty) {
  ParticleSet p;
  advect_wake(p, 1.0f, 2.0f, 3.0f, 0.1f, VelocityEvaluator::direct());
  EXPECT_TRUE(p.empty());
}

TEST(AdvectWake, ZeroStrengthParticlesMoveWithTheBackgroundOnly) {
  ParticleSet p;
  for (int i = 0; i < 5; ++i) p.push(0.1f * i, -0.2f, 0.3f, 0.0f, 0.0f, 0.0f, 0.1f);
  ParticleSet q = p;
  advect_wake(q, 1.5f, 0.0f, -2.0f, 0.25f, VelocityEvaluator::tree(0.5f));
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(q.x[i], p.x[i] + 0.25f * 1.5f);
    EXPECT_EQ(q.y[i], p.y[i]);
    EXPECT_EQ(q.z[i], p.z[i] + 0.25f * -2.0f);
  }
}

TEST(AdvectWake, IsOneMidpointStepWithTheChosenEvaluator) {
  const ParticleSet p0 = random_particles(300, 31, 1.0f, true);
  const float ux = 0.3f, uy = -0.1f, uz = -1.0f, dt = 0.02f;
  for (VelocityEvaluator e : {VelocityEvaluator::direct(), VelocityEvaluator::tree(0.6f)}) {
    // The step written out: stage one at the particles, a half step on a
    // copy, stage two at the copy (its own strengths and cores), full step.
    const Points at0 = positions_of(p0);
    const auto q = induced_velocity(p0, at0.sx(), at0.sy(), at0.sz(), e);
    ParticleSet mid = p0;
    for (std::size_t i = 0; i < p0.size(); ++i) {
      mid.x[i] = p0.x[i] + (dt / 2.0f) * (ux + q[i].u);
      mid.y[i] = p0.y[i] + (dt / 2.0f) * (uy + q[i].v);
      mid.z[i] = p0.z[i] + (dt / 2.0f) * (uz + q[i].w);
    }
    const Points at1 = positions_of(mid);
    const auto r = induced_velocity(mid, at1.sx(), at1.sy(), at1.sz(), e);

    ParticleSet p = p0;
    advect_wake(p, ux, uy, uz, dt, e);
    ASSERT_EQ(p.size(), p0.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(bits(p.x[i]), bits(p0.x[i] + dt * (ux + r[i].u)));
      EXPECT_EQ(bits(p.y[i]), bits(p0.y[i] + dt * (uy + r[i].v)));
      EXPECT_EQ(bits(p.z[i]), bits(p0.z[i] + dt * (uz + r[i].w)));
      EXPECT_EQ(p.ax[i], p0.ax[i]);
      EXPECT_EQ(p.az[i], p0.az[i]);
      EXPECT_EQ(p.sg[i], p0.sg[i]);
    }
  }
}

TEST(AdvectWake, VortexRingTranslatesAlongItsAxis) {
  // A ring of particles in the xy-plane with azimuthal strengths induces a
  // velocity along z at every particle; one step moves it along z only (up
  // to rounding), keeping its radius.
  ParticleSet ring;
  const int n = 64;
  const float R = 1.0f, ds = 2.0f * 3.14159265f * R / n;
  for (int i = 0; i < n; ++i) {
    const float a = 2.0f * 3.14159265f * static_cast<float>(i) / n;
    ring.push(R * std::cos(a), R * std::sin(a), 0.0f, -std::sin(a) * ds, std::cos(a) * ds, 0.0f, 0.1f);
  }
  ParticleSet moved = ring;
  advect_wake(moved, 0.0f, 0.0f, 0.0f, 0.05f, VelocityEvaluator::direct());
  const float dz = moved.z[0];
  EXPECT_GT(dz, 0.0f);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(moved.z[i], dz, 1e-6f);
    EXPECT_NEAR(std::hypot(moved.x[i], moved.y[i]), R, 1e-4f);
  }
}
