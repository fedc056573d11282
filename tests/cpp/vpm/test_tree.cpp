// Octree construction: cell rules, moments, flat layout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aelith/vpm/tree.hpp"
#include "wake_test_util.hpp"

using namespace aelith::vpm;
using namespace aelith::vpm::testing;

namespace {

// n particles at x = 0, spacing, 2·spacing, …, each with strength (0, 0, 1) and core 0.1.
ParticleSet line_of(std::size_t n, float spacing) {
  ParticleSet p;
  for (std::size_t i = 0; i < n; ++i) p.push(spacing * static_cast<float>(i), 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.1f);
  return p;
}

// Every flat-layout invariant that the stack-free walk relies on.
void check_layout(const ParticleTree& t, std::size_t n_particles) {
  // Preorder layout: next is the index just past a node's subtree. A leaf's next is the following
  // node and its particles start on a block boundary; an internal node has leaf_start 0 and at
  // least one child before next. Padding is recognised as core 1, zero az and zero x, and
  // everything else must add up to the real particle count.
  std::size_t packed_real = 0;
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    const TreeNode& r = t.nodes[i];
    ASSERT_GT(r.next, i);
    ASSERT_LE(r.next, t.nodes.size());
    if (r.leaf_blocks > 0) {
      EXPECT_EQ(r.next, i + 1);
      EXPECT_EQ(r.leaf_start % 8, 0u);
      EXPECT_LE(r.leaf_start + 8u * r.leaf_blocks, t.leaves.x.size());
    } else {
      EXPECT_EQ(r.leaf_start, 0u);
      EXPECT_GT(r.next, i + 1);
    }
  }
  // The root's subtree spans the whole array.
  EXPECT_EQ(t.nodes[0].next, t.nodes.size());
  for (std::size_t k = 0; k < t.leaves.x.size(); ++k) {
    if (!(t.leaves.sg[k] == 1.0f && t.leaves.az[k] == 0.0f && t.leaves.x[k] == 0.0f)) ++packed_real;
  }
  EXPECT_EQ(packed_real, n_particles);
}

}  // namespace

TEST(ParticleTree, ThirtyTwoParticlesAreOneLeafAndThirtyThreeSplit) {
  // 32 particles fill one leaf of 4 blocks.
  const ParticleTree t32 = ParticleTree::build(line_of(32, 0.1f));
  ASSERT_EQ(t32.nodes.size(), 1u);
  EXPECT_EQ(t32.nodes[0].leaf_blocks, 4u);
  EXPECT_EQ(t32.nodes[0].next, 1u);

  const ParticleSet p33 = line_of(33, 0.1f);
  const TreeBuild b = TreeBuild::build(p33);
  ASSERT_GT(b.nodes.size(), 1u);
  EXPECT_FALSE(b.nodes[0].leaf);
  // Root: centre 1.6, half-width 1.0001 * 1.6; x < 1.6 goes to the lower
  // octants, y = z = 0 equal the centre and go up: octants 6 and 7.
  EXPECT_FLOAT_EQ(b.nodes[0].h, 1.0001f * 1.6f);
  // The octant number sets 1 for upper x, 2 for upper y and 4 for upper z, where a coordinate
  // equal to the centre counts as upper. So x = 0 to 1.5 (16 particles) goes to octant 6, and x =
  // 1.6 to 3.2 (17 particles) goes to octant 7.
  EXPECT_EQ(b.nodes[0].child[6], 1);
  EXPECT_EQ(b.nodes[1].count, 16u);
  EXPECT_GE(b.nodes[0].child[7], 2);
  const ParticleTree t = ParticleTree::flatten(b, p33);
  EXPECT_EQ(t.nodes[0].leaf_blocks, 0u);
  EXPECT_EQ(t.nodes[1].leaf_blocks, 2u);  // 16 particles
  // The second leaf starts after the first leaf's 16 packed entries.
  EXPECT_EQ(t.nodes[2].leaf_start, 16u);
  EXPECT_EQ(t.nodes[2].leaf_blocks, 3u);  // 17 particles, filled to 24
  check_layout(t, 33);
}

TEST(ParticleTree, MomentsGiveTheWeightedCentroidCoreAndStrength) {
  ParticleSet p;
  p.push(0.0f, 0.0f, 0.0f, 3.0f, 0.0f, 4.0f, 0.1f);   // |alpha| = 5
  p.push(1.0f, 2.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.6f);  // |alpha| = 1
  const ParticleTree t = ParticleTree::build(p);
  ASSERT_EQ(t.nodes.size(), 1u);
  const TreeNode& r = t.nodes[0];
  // Centroid and core are weighted by |alpha|: cx = (0·5 + 1·1)/6, and sg = (5·0.1 + 1·0.6)/6. The
  // strength is the plain sum.
  EXPECT_FLOAT_EQ(r.cx, 1.0f / 6.0f);
  EXPECT_FLOAT_EQ(r.cy, 2.0f / 6.0f);
  EXPECT_FLOAT_EQ(r.cz, 0.0f);
  EXPECT_FLOAT_EQ(r.sg, (5.0f * 0.1f + 0.6f) / 6.0f);
  EXPECT_EQ(r.ax, 3.0f);
  EXPECT_EQ(r.ay, -1.0f);
  EXPECT_EQ(r.az, 4.0f);
  // The half-width comes from the widest axis, here y from 0 to 2, which gives 1 times the 1.0001
  // margin; size_sq is the square of the full width.
  const float e = 2.0f * (1.0001f * 1.0f);
  EXPECT_EQ(r.size_sq, e * e);
}

TEST(ParticleTree, ZeroStrengthCellSitsAtItsBoxCentre) {
  ParticleSet p;
  for (int i = 0; i < 40; ++i) p.push(0.05f * i, (i % 2) ? 1.0f : -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f);
  const TreeBuild b = TreeBuild::build(p);
  for (const BuildNode& n : b.nodes) {
    EXPECT_EQ(n.S, 0.0f);
    EXPECT_EQ(n.sg, 1.0f);
  }
  // With no strength to weight, the cell takes its box centre, (0 + 1.95)/2 = 0.975 in x, and a
  // core of 1.
  EXPECT_FLOAT_EQ(b.nodes[0].cx, 0.975f);
  EXPECT_EQ(b.nodes[0].cy, 0.0f);
  // z = 0 equals the centre, so the lower-x, lower-y cell is octant 4.
  ASSERT_EQ(b.nodes[0].child[0], -1);
  const BuildNode& c4 = b.nodes[static_cast<std::size_t>(b.nodes[0].child[4])];
  // A child's centre is half the parent's half-width from the parent's centre on each axis.
  EXPECT_EQ(c4.cx, b.nodes[0].cx - 0.5f * b.nodes[0].h);
  EXPECT_EQ(c4.cy, -0.5f * b.nodes[0].h);
  EXPECT_EQ(c4.cz, 0.5f * b.nodes[0].h);
}

TEST(ParticleTree, AllParticlesAtOnePointSplitOnceIntoOctantSeven) {
  ParticleSet p;
  for (int i = 0; i < 40; ++i) p.push(0.25f, -0.5f, 2.0f, 1.0f, 0.0f, 0.0f, 0.1f);
  const TreeBuild b = TreeBuild::build(p);
  ASSERT_EQ(b.nodes.size(), 2u);
  // A box of zero extent gets the smallest half-width, 1e-5.
  EXPECT_EQ(b.nodes[0].h, 1e-5f);
  EXPECT_FALSE(b.nodes[0].leaf);
  // Every coordinate equals the centre, so all 40 go to octant 7. That one child keeps all of them
  // as a leaf, and the build stops after a single split.
  EXPECT_EQ(b.nodes[0].child[7], 1);
  EXPECT_TRUE(b.nodes[1].leaf);
  EXPECT_EQ(b.nodes[1].h, 5e-6f);
  EXPECT_EQ(b.nodes[1].count, 40u);
  EXPECT_FLOAT_EQ(b.nodes[0].cx, 0.25f);
  EXPECT_EQ(b.nodes[0].Ax, 40.0f);
}

TEST(ParticleTree, NanCoordinatesAreIgnoredByTheBoxAndFallIntoOctantZero) {
  ParticleSet p = line_of(40, 0.1f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  p.push(nan, nan, nan, 0.0f, 0.0f, 1.0f, 0.1f);
  const TreeBuild b = TreeBuild::build(p);
  // The box spans only the finite line, 0 to 3.9, so h = 1.0001 · 1.95.
  EXPECT_EQ(b.nodes[0].h, 1.0001f * (0.5f * (0.1f * 39.0f)));
  // The line lies on y = z = centre (upper halves); only the NaN particle
  // goes to octant 0, at every level.
  const BuildNode* n = &b.nodes[0];
  while (!n->leaf) n = &b.nodes[static_cast<std::size_t>(n->child[0])];
  bool found = false;
  // Index 40 is the NaN particle, the last one pushed.
  for (std::uint32_t k = 0; k < n->count; ++k) found |= b.leaf_indices(*n)[k] == 40u;
  EXPECT_TRUE(found);
  EXPECT_TRUE(std::isnan(b.nodes[0].cx));  // the centroid takes the NaN along
  check_layout(ParticleTree::flatten(b, p), 41);
}

TEST(ParticleTree, RandomSetLayoutAndLeafRules) {
  const ParticleSet p = random_particles(5000, 21);
  const TreeBuild b = TreeBuild::build(p);
  std::size_t total = 0;
  for (const BuildNode& n : b.nodes) {
    if (n.leaf) {
      EXPECT_LE(n.count, kLeafCapacity);
      EXPECT_GE(n.count, 1u);
      total += n.count;
    }
  }
  EXPECT_EQ(total, 5000u);
  check_layout(ParticleTree::flatten(b, p), 5000);
  // The far-field list rounds its size up to a whole number of blocks, and a fresh entry has core
  // 1.
  const FarFieldList ff(b.nodes.size());
  EXPECT_EQ(ff.sg.size() % 8, 0u);
  EXPECT_GE(ff.sg.size(), b.nodes.size());
  EXPECT_EQ(ff.sg[0], 1.0f);
}

TEST(ParticleTree, ParallelBuildIsTheRecursiveBuildNodeForNode) {
  // Above the size where the top levels are split and the subtrees built on
  // the pool: the same nodes, sums and index list as the recursive build, for
  // any number of threads; also with clustered and coincident particles.
  ParticleSet p = random_particles(30000, 17, 1.0f, true);
  // 3000 particles at one point, followed by a tightly spaced line of 3000, test deep and
  // degenerate splits in the parallel path.
  for (int i = 0; i < 3000; ++i) p.push(0.25f, -0.5f, 0.125f, 0.01f, 0.0f, -0.01f, 0.05f);
  for (int i = 0; i < 3000; ++i) p.push(0.001f * i, 0.3f, -0.2f, 0.0f, 0.02f, 0.0f, 0.04f);
  const TreeBuild ref = TreeBuild::build_serial(p);
  for (int threads : {1, 2, 3}) {
    ThreadCount tc(threads);
    const TreeBuild b = TreeBuild::build(p);
    ASSERT_EQ(b.order, ref.order);
    ASSERT_EQ(b.nodes.size(), ref.nodes.size());
    for (std::size_t i = 0; i < b.nodes.size(); ++i) {
      const BuildNode& x = b.nodes[i];
      const BuildNode& y = ref.nodes[i];
      ASSERT_EQ(x.child, y.child) << i;
      ASSERT_EQ(x.first, y.first) << i;
      ASSERT_EQ(x.count, y.count) << i;
      ASSERT_EQ(x.leaf, y.leaf) << i;
      for (auto [u, v] : {std::pair{x.h, y.h}, {x.cx, y.cx}, {x.cy, y.cy}, {x.cz, y.cz}, {x.S, y.S}, {x.Ssg, y.Ssg},
                          {x.Ax, y.Ax}, {x.Ay, y.Ay}, {x.Az, y.Az}, {x.sg, y.sg}}) {
        // Values are compared bit for bit, so sums must agree exactly, not just within rounding.
        ASSERT_EQ(bits(u), bits(v)) << i;
      }
    }
  }
}
