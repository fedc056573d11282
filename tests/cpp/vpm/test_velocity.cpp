// Induced velocity: the kernel's lane order, direct and tree evaluation,
// bit-identity across thread counts and compiled kernel forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "aelith/vpm/advection.hpp"
#include "aelith/vpm/velocity.hpp"
#include "wake_test_util.hpp"

using namespace aelith::vpm;
using namespace aelith::vpm::testing;

namespace {

// Compares raw bit patterns rather than float values, so +0 and -0 count as different and NaN can
// still match NaN; the first mismatch stops the test and names the target index.
void expect_same_bits(const std::vector<Velocity3f>& a, const std::vector<Velocity3f>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(bits(a[i].u), bits(b[i].u)) << what << " target " << i;
    ASSERT_EQ(bits(a[i].v), bits(b[i].v)) << what << " target " << i;
    ASSERT_EQ(bits(a[i].w), bits(b[i].w)) << what << " target " << i;
  }
}

float magnitude(const Velocity3f& v) { return std::sqrt(v.u * v.u + v.v * v.v + v.w * v.w); }

// The tree walk written out in scalar code: leaf blocks in walk order, then
// the accepted nodes as one far-field list, all into the same lane sums.
Velocity3f scalar_tree(const ParticleTree& t, float theta, float tx, float ty, float tz) {
  // Acceptance is tested on squares to avoid a square root: a node is far when size_sq < theta²
  // d². For example, with theta 0.5 and size_sq 0.04 the node is taken only beyond d = 0.4. With
  // theta 0 the right side is 0, so no node with size_sq ≥ 0 is accepted and every leaf is
  // visited.
  const float th2 = theta * theta;
  LaneSums s;
  // Accepted nodes are collected here and summed only after the walk, so the leaves come first and
  // the far list second in the same lane sums.
  std::vector<const TreeNode*> far;
  std::uint32_t u = 0;
  // Nodes are visited in array order. `next` jumps past a node's whole subtree, while ++u steps
  // into its first child. The loop ends once u reaches or passes the node count.
  while (u < t.nodes.size()) {
    const TreeNode& n = t.nodes[u];
    const float dx = tx - n.cx, dy = ty - n.cy, dz = tz - n.cz;
    if (n.size_sq < th2 * (dx * dx + dy * dy + dz * dz)) {
      far.push_back(&n);
      u = n.next;
    } else if (n.leaf_blocks > 0) {
      const SourceBlocks& L = t.leaves;
      // Each leaf is summed block by block, eight slots per block, with the lane given by k % 8.
      for (std::size_t k = n.leaf_start; k < n.leaf_start + 8u * n.leaf_blocks; ++k) {
        s.add(k % 8, tx, ty, tz, L.x[k], L.y[k], L.z[k], L.ax[k], L.ay[k], L.az[k], L.sg[k]);
      }
      u = n.next;
    } else {
      // This is an inner node that is too close to accept, so the walk descends into it.
      ++u;
    }
  }
  // Far nodes get lanes from their position in the far list, starting again at lane 0. Each node
  // enters as a single particle, placed at its centre with its summed strength and sigma.
  for (std::size_t k = 0; k < far.size(); ++k) {
    const TreeNode& n = *far[k];
    s.add(k % 8, tx, ty, tz, n.cx, n.cy, n.cz, n.ax, n.ay, n.az, n.sg);
  }
  return s.result();
}

}  // namespace

// There are 37 sources, which leaves a partial block of 5 after four full blocks of 8. Both kernel
// paths must match the scalar lane order exactly.
TEST(DirectVelocity, FollowsTheLaneOrderBitForBitAndMatchesDoublePrecision) {
  const ParticleSet p = random_particles(37, 1);
  const Points t = random_points(50, 2);
  for (KernelPath path : {KernelPath::dispatched, KernelPath::baseline}) {
    const auto v = induced_velocity_direct(p, t.sx(), t.sy(), t.sz(), path);
    ASSERT_EQ(v.size(), 50u);
    for (std::size_t i = 0; i < v.size(); ++i) {
      const Velocity3f want = scalar_direct(p, t.x[i], t.y[i], t.z[i]);
      ASSERT_EQ(bits(v[i].u), bits(want.u)) << i;
      ASSERT_EQ(bits(v[i].v), bits(want.v)) << i;
      ASSERT_EQ(bits(v[i].w), bits(want.w)) << i;
      double ref[3];
      exact_direct(p, t.x[i], t.y[i], t.z[i], ref);
      // The 1e-3 added to the scale keeps the test from demanding relative accuracy where the
      // exact field is close to zero.
      const double scale = std::sqrt(ref[0] * ref[0] + ref[1] * ref[1] + ref[2] * ref[2]) + 1e-3;
      EXPECT_NEAR(v[i].u, ref[0], 1e-5 * scale);
      EXPECT_NEAR(v[i].v, ref[1], 1e-5 * scale);
      EXPECT_NEAR(v[i].w, ref[2], 1e-5 * scale);
    }
  }
}

TEST(DirectVelocity, SingleParticleFieldIsTheRegularisedBiotSavartLaw) {
  // alpha = (0, 0, 1) at the origin, sigma = 0.5; at (r, 0, 0) the velocity
  // is (0, k r, 0) / (4 pi) with k = (rho^2 + 2.5) / (sigma^3 (rho^2+1)^2.5).
  ParticleSet p;
  p.push(0, 0, 0, 0, 0, 1, 0.5f);
  const std::vector<float> tx{2.0f}, ty{0.0f}, tz{0.0f};
  const auto v = induced_velocity_direct(p, tx, ty, tz);
  // Worked case: rho = r/sigma = 2/0.5 = 4, so rho² = 16 and sigma³ = 0.125. That gives k = 18.5 /
  // (0.125 · 17^2.5), and v = k · 2 / (4 pi).
  const double r2 = 16.0, k = (r2 + 2.5) / (0.125 * std::pow(r2 + 1.0, 2.5));
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_NEAR(v[0].v, k * 2.0 / (4.0 * M_PI), 1e-7);
  EXPECT_EQ(v[0].w, 0.0f);
  // Far away it approaches the singular law alpha x d / (4 pi |d|^3).
  const std::vector<float> fx{100.0f};
  const auto f = induced_velocity_direct(p, fx, ty, tz);
  // At d = (100, 0, 0), alpha × d = (0, 100, 0) and |d|³ = 1e6, which gives v = 1e-4 / (4 pi) = 1
  // / (4 pi · 1e4).
  EXPECT_NEAR(f[0].v, 1.0 / (4.0 * M_PI * 1e4), 1e-9);
}

TEST(InducedVelocity, EmptySourcesOrTargets) {
  const ParticleSet none;
  const ParticleSet some = random_particles(5, 3);
  const Points t = random_points(9, 4);
  const std::vector<float> empty;
  for (VelocityEvaluator e : {VelocityEvaluator::direct(), VelocityEvaluator::tree(0.5f)}) {
    // With no sources, each target still gets an entry, and that entry is exactly zero.
    const auto v = induced_velocity(none, t.sx(), t.sy(), t.sz(), e);
    ASSERT_EQ(v.size(), 9u);
    for (const auto& q : v) EXPECT_EQ(q, (Velocity3f{0, 0, 0}));
    EXPECT_TRUE(induced_velocity(some, empty, empty, empty, e).empty());
  }
}

TEST(InducedVelocity, TargetOnAParticleGetsNothingFromIt) {
  ParticleSet p;
  p.push(0.3f, -0.2f, 0.1f, 0.5f, -0.4f, 0.7f, 0.1f);
  const std::vector<float> tx{0.3f}, ty{-0.2f}, tz{0.1f};
  for (VelocityEvaluator e : {VelocityEvaluator::direct(), VelocityEvaluator::tree(0.5f)}) {
    const auto v = induced_velocity(p, tx, ty, tz, e);
    // The comparison is exact: the coincident particle must give an exact zero, not a small value.
    EXPECT_EQ(magnitude(v[0]), 0.0f);
  }
  // With a second particle the result is the second particle's alone, finite.
  ParticleSet two = p;
  two.push(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.2f);
  ParticleSet other;
  other.push(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.2f);
  const auto both = induced_velocity_direct(two, tx, ty, tz);
  const auto alone = induced_velocity_direct(other, tx, ty, tz);
  EXPECT_TRUE(std::isfinite(both[0].u) && std::isfinite(both[0].v));
  // Exact equality shows that the coincident particle adds nothing at all to the second particle's
  // lane sums.
  EXPECT_EQ(both[0], alone[0]);
}

TEST(InducedVelocity, ZeroStrengthSourcesChangeNothing) {
  const ParticleSet p = random_particles(21, 5);
  ParticleSet padded = p;
  // Eleven zero-strength particles are appended. The results must keep every bit, so a zero alpha
  // has to contribute exact zeros.
  for (int i = 0; i < 11; ++i) padded.push(0.1f * i, 0.2f, -0.3f, 0.0f, 0.0f, 0.0f, 0.05f);
  const Points t = random_points(30, 6);
  expect_same_bits(induced_velocity_direct(p, t.sx(), t.sy(), t.sz()),
                   induced_velocity_direct(padded, t.sx(), t.sy(), t.sz()), "direct");
}

TEST(TreeVelocity, ThetaZeroEqualsDirectUpToRounding) {
  const ParticleSet p = random_particles(700, 7);
  const Points t = random_points(150, 8);
  const auto d = induced_velocity_direct(p, t.sx(), t.sy(), t.sz());
  // At theta 0 every leaf is summed, but in tree order rather than source order. The results
  // therefore agree only to rounding, and the tolerance is scaled by the largest speed.
  const auto tr = induced_velocity_tree(p, t.sx(), t.sy(), t.sz(), 0.0f);
  float dmax = 0.0f;
  for (const auto& v : d) dmax = std::max(dmax, magnitude(v));
  for (std::size_t i = 0; i < d.size(); ++i) {
    EXPECT_NEAR(tr[i].u, d[i].u, 2e-5f * dmax);
    EXPECT_NEAR(tr[i].v, d[i].v, 2e-5f * dmax);
    EXPECT_NEAR(tr[i].w, d[i].w, 2e-5f * dmax);
  }
}

TEST(TreeVelocity, WalkOrderIsReproducedBitForBitAndApproximatesDirect) {
  const ParticleSet p = random_particles(3000, 9, 1.0f, true);
  const Points t = random_points(200, 10);
  // The tree built here is fed to scalar_tree. The bit comparison below holds only if this tree is
  // identical to the one the evaluator builds internally.
  const ParticleTree tree = ParticleTree::build(p);
  const auto v = induced_velocity_tree(p, t.sx(), t.sy(), t.sz(), 0.5f);
  const auto d = induced_velocity_direct(p, t.sx(), t.sy(), t.sz());
  std::vector<float> err;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Velocity3f want = scalar_tree(tree, 0.5f, t.x[i], t.y[i], t.z[i]);
    ASSERT_EQ(bits(v[i].u), bits(want.u)) << i;
    ASSERT_EQ(bits(v[i].v), bits(want.v)) << i;
    ASSERT_EQ(bits(v[i].w), bits(want.w)) << i;
    const Velocity3f diff{v[i].u - d[i].u, v[i].v - d[i].v, v[i].w - d[i].w};
    err.push_back(magnitude(diff) / magnitude(d[i]));
  }
  std::sort(err.begin(), err.end());
  // The median relative error must be below 2 %.
  EXPECT_LT(err[err.size() / 2], 0.02f);  // monopole far field, theta = 0.5
}

TEST(InducedVelocity, BitIdenticalForAnyThreadCountAndKernelForm) {
  const ParticleSet p = random_particles(2500, 11);
  const Points t = random_points(777, 12);
  std::vector<Velocity3f> ref_direct, ref_tree;
  {
    ThreadCount one(1);
    ref_direct = induced_velocity_direct(p, t.sx(), t.sy(), t.sz(), KernelPath::baseline);
    ref_tree = induced_velocity_tree(p, t.sx(), t.sy(), t.sz(), 0.5f, KernelPath::baseline);
  }
  for (int threads : {1, 2, 3}) {
    ThreadCount tc(threads);
    for (KernelPath path : {KernelPath::dispatched, KernelPath::baseline}) {
      expect_same_bits(ref_direct, induced_velocity_direct(p, t.sx(), t.sy(), t.sz(), path), "direct");
      expect_same_bits(ref_tree, induced_velocity_tree(p, t.sx(), t.sy(), t.sz(), 0.5f, path), "tree");
    }
  }
}

TEST(InducedVelocity, SelectsTheTreeFromTheParticleThreshold) {
  // The tree is chosen once the particle count reaches the threshold: 2047 stays direct while 2048
  // switches to the tree. A false flag forces direct at any count, and a threshold of 0 selects
  // the tree even with no particles.
  EXPECT_EQ(select_evaluator(true, 0.3f, 2048, 2047), VelocityEvaluator::direct());
  EXPECT_EQ(select_evaluator(true, 0.3f, 2048, 2048), VelocityEvaluator::tree(0.3f));
  EXPECT_EQ(select_evaluator(false, 0.3f, 2048, 5000), VelocityEvaluator::direct());
  EXPECT_EQ(select_evaluator(true, 0.5f, 0, 0), VelocityEvaluator::tree(0.5f));
}

// Prints a checksum of direct, tree and advection results for fixed inputs.
// Comparing the printed value between a normal build and one configured with
// AELITH_BASELINE_ONLY checks that the dispatched vector code and the
// baseline code give the same bits.
TEST(InducedVelocity, ChecksumOfFixedInputs) {
  ParticleSet p;
  for (int i = 0; i < 1500; ++i) {
    const float a = 0.0123f * static_cast<float>(i);
    p.push(std::cos(a) * (1.0f + 0.001f * i), std::sin(a), -0.01f * static_cast<float>(i % 97), -std::sin(a) * 0.01f,
           std::cos(a) * 0.01f, 0.001f * static_cast<float>(i % 5), 0.05f + 0.0001f * static_cast<float>(i % 13));
  }
  const Points t = positions_of(p);
  // These are the 64-bit FNV-1a offset basis and prime. Each float's bits are XORed in and then
  // multiplied, so the checksum depends on the order of every value.
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](float f) {
    h ^= bits(f);
    h *= 1099511628211ull;
  };
  for (const auto& v : induced_velocity_direct(p, t.sx(), t.sy(), t.sz())) {
    mix(v.u), mix(v.v), mix(v.w);
  }
  for (const auto& v : induced_velocity_tree(p, t.sx(), t.sy(), t.sz(), 0.5f)) {
    mix(v.u), mix(v.v), mix(v.w);
  }
  ParticleSet q = p;
  // The advected positions add a third result, which covers advection through the tree evaluator
  // with theta 0.4.
  advect_wake(q, 0.1f, 0.0f, -1.0f, 0.01f, VelocityEvaluator::tree(0.4f));
  for (std::size_t i = 0; i < q.size(); ++i) mix(q.x[i]), mix(q.y[i]), mix(q.z[i]);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  // The value is recorded as a test property and also printed, so it can be compared between the
  // two builds.
  RecordProperty("wake_checksum", hex);
  std::printf("wake checksum: %s\n", hex);
}
