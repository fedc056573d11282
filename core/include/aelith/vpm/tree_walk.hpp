// The Barnes-Hut tree laid out for the walk, and the tree evaluation that
// walks its targets in tree order.
//
// WalkTree holds the same octree as ParticleTree (same nodes in the same
// pre-order, same packed leaves) in the form the walk reads fastest: one
// 32-byte walk record per node (position, squared edge, skip index, leaf
// blocks), one 32-byte far-field record per node (position, strength, core)
// that eight at a time are turned into lanes by a register transpose instead
// of being copied into a list per target, and the particle order of the
// leaves, which is the order in which targets that are the particles
// themselves are walked.
//
// Every target still collects, in walk order, the same leaf blocks and the
// same accepted nodes as in a walk of its own, and sums them in the same lane
// order: the velocities are bit-identical to induced_velocity_tree over a
// ParticleTree, for any target order, thread count and compiled form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "aelith/vpm/particles.hpp"
#include "aelith/vpm/tree.hpp"
#include "aelith/vpm/velocity.hpp"

namespace aelith::vpm {

struct WalkRecord {
  float cx, cy, cz;          // centroid (box centre without strength)
  float size_sq;             // (2h)^2
  std::uint32_t next;        // first node after the subtree
  std::uint32_t leaf_block;  // leaves: first packed block; else 0
  std::uint32_t leaf_blocks; // leaves: number of 8-lane blocks (>= 1); else 0
  std::uint32_t unused;
};

struct FarRecord {
  float cx, cy, cz;  // centroid
  float ax, ay, az;  // total strength
  float sg;          // mean core size
  float unused;
};

template <class T>
using AlignedVector = std::vector<T, AlignedAllocator<T>>;

struct WalkTree {
  AlignedVector<WalkRecord> walk;  // one per node, pre-order
  AlignedVector<FarRecord> far;    // one per node, then one filler record (position 0, strength 0, core 1)
  SourceBlocks leaves;             // packed leaf particles, as in ParticleTree
  std::vector<std::uint32_t> order;  // particle indices leaf by leaf in pre-order: the tree order

  std::size_t n_nodes() const noexcept { return walk.size(); }

  // Builds the octree of ParticleTree::build over p. The subtrees below the
  // top levels are built on the worker pool; the result does not depend on
  // the number of threads.
  static WalkTree build(const ParticleSet& p);
  // The layout of an existing build form of p.
  static WalkTree from_build(const TreeBuild& b, const ParticleSet& p);
};

// Tree evaluation at the targets. `target_order`, when not empty, is a
// permutation of the target indices giving the order in which targets are
// walked (neighbours together walk the tree in fewer rounds); the results are
// the same for any order. The sources are those the tree was built from.
std::vector<Velocity3f> induced_velocity_walk(const WalkTree& tree, std::span<const float> tx,
                                              std::span<const float> ty, std::span<const float> tz, float theta,
                                              std::span<const std::uint32_t> target_order = {},
                                              KernelPath path = KernelPath::dispatched);

// A walk order for arbitrary targets: indices sorted by the Morton key of the
// target in the tree's root cube (ties by index). Empty for fewer than two
// chunks of targets, where the order does not pay.
std::vector<std::uint32_t> morton_order(std::span<const float> tx, std::span<const float> ty,
                                        std::span<const float> tz);

}  // namespace aelith::vpm
