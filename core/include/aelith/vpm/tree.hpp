// Barnes-Hut octree over a particle set.
//
// The octree is built recursively (the "build form": one BuildNode per cell
// with its moment sums) and then flattened in depth-first pre-order into
// fixed-size node records with a `next` index, so a walk needs no stack, and
// the particles of every leaf are packed contiguously as whole 8-lane blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "aelith/vpm/particles.hpp"

namespace aelith::vpm {

// A cell is a leaf when it holds at most this many particles ...
inline constexpr std::size_t kLeafCapacity = 32;
// ... or when its half-width is below this (or not finite) [m].
inline constexpr float kMinHalfWidth = 1e-5f;
// Moment threshold below which a cell counts as carrying no strength.
inline constexpr float kMinStrengthSum = 1e-20f;

// One cell of the build form.
struct BuildNode {
  // Leaves: their particle indices are order[first, first + count) of the
  // TreeBuild, in list order. Internal nodes: count = 0.
  std::uint32_t first = 0, count = 0;
  std::array<std::int32_t, 8> child{-1, -1, -1, -1, -1, -1, -1, -1};  // by octant; -1: empty
  float h = 0.0f;                     // half-width of the cube
  float cx = 0.0f, cy = 0.0f, cz = 0.0f;  // box centre, then the |alpha|-weighted centroid
  float S = 0.0f;                     // sum |alpha|
  float Sx = 0.0f, Sy = 0.0f, Sz = 0.0f;  // sum |alpha| * position
  float Ssg = 0.0f;                   // sum |alpha| * core size
  float Ax = 0.0f, Ay = 0.0f, Az = 0.0f;  // sum alpha
  float sg = 1.0f;                    // |alpha|-weighted mean core size (1 without strength)
  bool leaf = false;
};

// The build form: nodes in depth-first pre-order, nodes[0] the root (a leaf
// without particles for an empty set), children referenced by index.
struct TreeBuild {
  std::vector<BuildNode> nodes;
  std::vector<std::uint32_t> order;  // particle indices, grouped leaf by leaf

  const std::uint32_t* leaf_indices(const BuildNode& n) const { return order.data() + n.first; }

  // Builds the octree over all particles of p. Large sets are built on the
  // worker pool (the cells of the top levels split on the calling thread,
  // the subtrees below them side by side); the result is that of the
  // recursive build on one thread, node for node and bit for bit.
  static TreeBuild build(const ParticleSet& p);
  // The recursive build on the calling thread.
  static TreeBuild build_serial(const ParticleSet& p);
};

// One node record of the flat tree.
struct TreeNode {
  float cx, cy, cz;   // centroid (box centre without strength)
  float size_sq;      // (2h)^2, the squared edge length of the cube
  float ax, ay, az;   // total strength
  float sg;           // mean core size
  std::uint32_t next;         // first node after this node's subtree
  std::uint32_t leaf_start;   // leaves: first packed entry (multiple of 8); else 0
  std::uint32_t leaf_blocks;  // leaves: number of 8-lane blocks (>= 1); else 0
};

struct ParticleTree {
  std::vector<TreeNode> nodes;  // depth-first pre-order, children in octant order
  SourceBlocks leaves;          // packed leaf particles, each leaf filled to a multiple of 8

  static ParticleTree build(const ParticleSet& p);
  // Flattens an existing build form of p.
  static ParticleTree flatten(const TreeBuild& b, const ParticleSet& p);
};

// Scratch for the tree walk: the accepted far nodes of one target as
// pseudo-particles, with room for every node plus fillers.
struct FarFieldList {
  FloatArray x, y, z, ax, ay, az, sg;
  std::size_t count = 0;

  explicit FarFieldList(std::size_t n_nodes);
};

}  // namespace aelith::vpm
