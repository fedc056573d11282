// Merge trigger and particle merging.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aelith/vpm/merge.hpp"
#include "wake_test_util.hpp"

using namespace aelith::vpm;
using namespace aelith::vpm::testing;

namespace {

// Compares all seven particle fields bit for bit, in order, so it also checks that the particle
// order is kept.
void expect_same_set(const ParticleSet& a, const ParticleSet& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(bits(a.x[i]), bits(b.x[i]));
    EXPECT_EQ(bits(a.y[i]), bits(b.y[i]));
    EXPECT_EQ(bits(a.z[i]), bits(b.z[i]));
    EXPECT_EQ(bits(a.ax[i]), bits(b.ax[i]));
    EXPECT_EQ(bits(a.ay[i]), bits(b.ay[i]));
    EXPECT_EQ(bits(a.az[i]), bits(b.az[i]));
    EXPECT_EQ(bits(a.sg[i]), bits(b.sg[i]));
  }
}

// Two clusters of 20 particles, one near the origin and one about 5 m away;
// the root splits into one leaf cell per cluster (edge 2.6 m, below
// kappa = 0.7 times the core size 5 m), while the root itself is too large.
ParticleSet two_clusters() {
  ParticleSet p;
  for (int i = 0; i < 20; ++i) p.push(0.01f * i, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 5.0f);
  for (int i = 0; i < 20; ++i) p.push(5.0f + 0.01f * i, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 5.0f);
  return p;
}

}  // namespace

TEST(MergeTrigger, FiresWhenTheStepCrossesAMultipleOfTheInterval) {
  struct Case {
    bool on;
    std::uint64_t every, min_n;
    double psi, dpsi;
    std::size_t n;
    bool due;
  };
  const Case cases[] = {
      {false, 0, 0, 0.9, 0.2, 100, false},   // defaults
      {false, 5, 0, 0.9, 0.2, 100, false},   // off
      {true, 0, 0, 0.9, 0.2, 100, false},    // cadence 0
      {true, 5, 0, 0.9, 0.2, 100, true},     // beta = 1: crosses 1.0
      {true, 5, 0, 0.1, 0.2, 100, false},    // no multiple crossed
      {true, 5, 0, 0.0, 0.2, 100, false},    // 0 -> 0.2
      {true, 1, 0, 0.5, 0.2, 100, true},     // beta = dpsi: every step
      {true, 5, 0, 0.9, 0.0, 100, false},    // not turning
      {true, 5, 0, 0.9, -0.2, 100, false},   // turning backwards
      {true, 5, 100, 0.9, 0.2, 100, true},   // n = minimum
      {true, 5, 101, 0.9, 0.2, 100, false},  // n below minimum
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_due(c.on, c.every, c.min_n, c.psi, c.dpsi, c.n), c.due)
        << c.on << " " << c.every << " " << c.min_n << " " << c.psi << " " << c.dpsi;
  }
}

TEST(MergeWake, MinimumCountGatesTheWalk) {
  const ParticleSet p = two_clusters();
  // At a minimum equal to the size (40), the set is returned unchanged. At 39 the walk runs and
  // each cluster merges into one particle. So the walk needs more particles than the minimum,
  // while merge_due fires already at n equal to min_n.
  expect_same_set(merge_wake_particles(p, p.size(), 0.7f, 0.9f, 0.0f), p);
  EXPECT_EQ(merge_wake_particles(p, p.size() - 1, 0.7f, 0.9f, 0.0f).size(), 2u);
}

TEST(MergeWake, CoincidentParallelParticlesBecomeOneWithTheSummedStrength) {
  ParticleSet p;
  p.push(1.0f, 2.0f, 3.0f, 0.0f, 0.5f, 0.0f, 0.2f);
  p.push(1.0f, 2.0f, 3.0f, 0.0f, 1.5f, 0.0f, 0.4f);
  const ParticleSet m = merge_wake_particles(p, 0, 0.7f, 0.9f, 0.0f);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.ay[0], 2.0f);
  EXPECT_EQ(m.ax[0], 0.0f);
  EXPECT_FLOAT_EQ(m.x[0], 1.0f);
  EXPECT_FLOAT_EQ(m.z[0], 3.0f);
  // The merged core is the average of the cores, weighted by strength magnitude: (0.1 + 0.6) / 2 =
  // 0.35.
  EXPECT_FLOAT_EQ(m.sg[0], (0.5f * 0.2f + 1.5f * 0.4f) / 2.0f);
}

TEST(MergeWake, CriteriaThatPreventMerging) {
  ParticleSet opposite;
  opposite.push(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f);
  opposite.push(0.001f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.5f);
  EXPECT_EQ(merge_wake_particles(opposite, 0, 0.7f, 0.1f, 0.0f).size(), 2u);  // |A| = 0 < chi S

  const ParticleSet p = two_clusters();
  // With kappa 0, no cell is small enough to merge. With chi_min above 1, the summed strength can
  // never reach the required share of the summed magnitudes.
  expect_same_set(merge_wake_particles(p, 0, 0.0f, 0.9f, 0.0f), p);   // kappa = 0
  expect_same_set(merge_wake_particles(p, 0, 0.7f, 1.01f, 0.0f), p);  // chi_min > 1
}

TEST(MergeWake, RegionDistanceSparesTheClusterNearTheHub) {
  const ParticleSet p = two_clusters();
  // A region distance of 2 keeps the cluster near the origin as its 20 separate particles.
  const ParticleSet m = merge_wake_particles(p, 0, 0.7f, 0.9f, 2.0f);
  ASSERT_EQ(m.size(), 21u);  // the near cluster stays, the far one merges
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(m.x[i], p.x[i]);  // walk order: octant 6 (lower x) first
  }
  // The far cluster becomes one particle whose z strength is the sum of 20 unit strengths. It sits
  // at the mean x, 5 + 0.01 * 9.5 = 5.095.
  EXPECT_EQ(m.az[20], 20.0f);
  EXPECT_FLOAT_EQ(m.x[20], 5.095f);
  EXPECT_EQ(merge_wake_particles(p, 0, 0.7f, 0.9f, 0.0f).size(), 2u);
}

TEST(MergeWake, SingleParticleLeafKeepsItsValues) {
  ParticleSet p;
  p.push(0.3f, -0.7f, 1.1f, 0.2f, 0.1f, -0.4f, 0.25f);
  // A leaf with one particle passes that particle through with its position, core and strength
  // unchanged.
  const ParticleSet m = merge_wake_particles(p, 0, 0.7f, 0.9f, 0.0f);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_FLOAT_EQ(m.x[0], 0.3f);
  EXPECT_FLOAT_EQ(m.y[0], -0.7f);
  EXPECT_FLOAT_EQ(m.z[0], 1.1f);
  EXPECT_FLOAT_EQ(m.sg[0], 0.25f);
  EXPECT_EQ(m.ax[0], 0.2f);
  EXPECT_EQ(m.az[0], -0.4f);
}

TEST(MergeWake, ZeroStrengthCellMergesIntoAUnitCoreParticleAtItsCentre) {
  ParticleSet p;
  p.push(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f);
  p.push(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f);
  // With a total strength of zero, no weighting is possible. The merged particle sits at the
  // midpoint, 0.25, with core 1 and zero strength.
  const ParticleSet m = merge_wake_particles(p, 0, 3.0f, 0.9f, 0.0f);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.x[0], 0.25f);
  EXPECT_EQ(m.sg[0], 1.0f);
  EXPECT_EQ(m.ax[0], 0.0f);
}

TEST(MergeWake, PreservesTheSummedStrengthOfAWake) {
  const ParticleSet p = random_particles(4000, 51, 1.0f, true);
  // On a random wake, merging must remove some particles but not all of them. Each strength
  // component must sum to the same total within a tolerance that grows with its size. Every core
  // must stay at or above the smallest normal float.
  const ParticleSet m = merge_wake_particles(p, 0, 1.5f, 0.5f, 0.0f);
  EXPECT_LT(m.size(), p.size());
  EXPECT_GT(m.size(), 0u);
  double before[3] = {}, after[3] = {};
  for (std::size_t i = 0; i < p.size(); ++i) {
    before[0] += p.ax[i];
    before[1] += p.ay[i];
    before[2] += p.az[i];
  }
  for (std::size_t i = 0; i < m.size(); ++i) {
    after[0] += m.ax[i];
    after[1] += m.ay[i];
    after[2] += m.az[i];
    EXPECT_GE(m.sg[i], std::numeric_limits<float>::min());
  }
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c], before[c], 1e-3 + 1e-5 * std::fabs(before[c]));
}
