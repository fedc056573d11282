// Regularised-particle velocity kernel, direct summation and Barnes-Hut walk.
//
// The hot loops are written once over GCC vector extensions (eight floats)
// and compiled twice: for baseline x86-64 (two SSE halves) and for x86-64-v3
// (AVX2), chosen at load time. Only IEEE-exact operations (+, -, *, /, sqrt)
// in a fixed order are used and nothing is contracted, so both forms give
// identical bits. This file is compiled with -fno-math-errno so that the
// per-lane square roots become one vector instruction (a square root of a
// value >= 1 or NaN never sets errno anyway).
#include "aelith/vpm/velocity.hpp"

#include <algorithm>
#include <memory>

#include "aelith/error.hpp"
#include "aelith/parallel.hpp"
#include "aelith/vpm/tree_walk.hpp"
#include "simd.hpp"

namespace aelith::vpm {
namespace {

using simd::v8f;
using simd::v8i;
using simd::v8u;

// Raw pointers to seven 128-byte-aligned arrays of whole 8-lane blocks.
struct Blocks {
  const float* x;
  const float* y;
  const float* z;
  const float* ax;
  const float* ay;
  const float* az;
  const float* sg;
};

Blocks blocks_of(const SourceBlocks& s) {
  return {s.x.data(), s.y.data(), s.z.data(), s.ax.data(), s.ay.data(), s.az.data(), s.sg.data()};
}

Blocks blocks_of(const FarFieldList& f) {
  return {f.x.data(), f.y.data(), f.z.data(), f.ax.data(), f.ay.data(), f.az.data(), f.sg.data()};
}

AELITH_LANE_INLINE void load8(v8f& dst, const float* base, std::size_t block) {
  const float* p = static_cast<const float*>(__builtin_assume_aligned(base + block * kLanes, 32));
  __builtin_memcpy(&dst, p, sizeof(v8f));
}

// Adds the contributions of blocks [b0, b1) to the running lane sums of the
// target (tx, ty, tz).
AELITH_LANE_INLINE void accumulate(const Blocks& s, std::size_t b0, std::size_t b1, float tx, float ty, float tz,
                              v8f& su, v8f& sv, v8f& sw) {
  v8f txv, tyv, tzv;
  for (std::size_t j = 0; j < kLanes; ++j) {
    txv[j] = tx;
    tyv[j] = ty;
    tzv[j] = tz;
  }
  for (std::size_t b = b0; b < b1; ++b) {
    v8f px, py, pz, ax, ay, az, sg;
    load8(px, s.x, b);
    load8(py, s.y, b);
    load8(pz, s.z, b);
    load8(ax, s.ax, b);
    load8(ay, s.ay, b);
    load8(az, s.az, b);
    load8(sg, s.sg, b);
    const v8f dx = txv - px;
    const v8f dy = tyv - py;
    const v8f dz = tzv - pz;
    const v8f ss = sg * sg;
    const v8f r2 = (dx * dx + dy * dy + dz * dz) / ss;
    const v8f r2p1 = r2 + 1.0f;
    v8f root;
    for (std::size_t j = 0; j < kLanes; ++j) root[j] = __builtin_sqrtf(r2p1[j]);
    const v8f k = (r2 + 2.5f) / (sg * ss * (r2p1 * r2p1) * root);
    su += (ay * dz - az * dy) * k;
    sv += (az * dx - ax * dz) * k;
    sw += (ax * dy - ay * dx) * k;
  }
}

// 1/(4 pi) on every lane, then the eight lanes added pairwise.
AELITH_LANE_INLINE float finish_lanes(const v8f& s) {
  const v8f t = s * kInvFourPi;
  return ((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]));
}

AELITH_LANE_INLINE Velocity3f finish(const v8f& su, const v8f& sv, const v8f& sw) {
  return {finish_lanes(su), finish_lanes(sv), finish_lanes(sw)};
}

struct Targets {
  const float* x;
  const float* y;
  const float* z;
};

AELITH_LANE_INLINE void direct_range_impl(const Blocks& s, std::size_t n_blocks, const Targets& t, std::size_t begin,
                                     std::size_t end, Velocity3f* out) {
  for (std::size_t i = begin; i < end; ++i) {
    v8f su = {}, sv = {}, sw = {};
    accumulate(s, 0, n_blocks, t.x[i], t.y[i], t.z[i], su, sv, sw);
    out[i] = finish(su, sv, sw);
  }
}

// Targets walked together, one per lane.
constexpr std::size_t kWalkGroup = 8;

// Per-chunk scratch of the tree walk: the far-field list, and per lane of a
// group walk the nodes it accepted and the leaves it met.
struct WalkScratch {
  FarFieldList far;
  std::size_t stride;
  std::unique_ptr<std::uint32_t[]> far_nodes;   // kWalkGroup lists of `stride` entries
  std::unique_ptr<std::uint32_t[]> near_nodes;  // likewise
  explicit WalkScratch(std::size_t n_nodes)
      : far(n_nodes),
        stride(n_nodes + 1),
        far_nodes(new std::uint32_t[kWalkGroup * (n_nodes + 1)]),
        near_nodes(new std::uint32_t[kWalkGroup * (n_nodes + 1)]) {}
};

AELITH_LANE_INLINE std::uint32_t lane_min(const v8u& v) {
  std::uint32_t m = v[0];
  for (std::size_t j = 1; j < kLanes; ++j) m = v[j] < m ? v[j] : m;
  return m;
}

// Eight targets walk the flat tree together. Every target keeps its own
// position u_j in the pre-order list, exactly as in a walk of its own; each
// round takes the smallest position u, and the targets standing on u take the
// node: accept it as a far node (then skip its subtree), evaluate it as a leaf
// (then skip it), or descend (go to u + 1). The node's test is evaluated for
// all eight targets at once, and each target collects, in walk order, the
// nodes it accepted and the leaves it met; then its running sums take those
// leaves' blocks followed by its far-field list: the same blocks in the same
// order as in a walk of its own.
AELITH_LANE_INLINE void tree_range_impl(const ParticleTree& tree, float theta_sq, const Targets& t, std::size_t begin,
                                   std::size_t end, WalkScratch& ws, Velocity3f* out) {
  const Blocks leaves = blocks_of(tree.leaves);
  FarFieldList& ff = ws.far;
  const Blocks far = blocks_of(ff);
  const TreeNode* nodes = tree.nodes.data();
  const std::uint32_t n_nodes = static_cast<std::uint32_t>(tree.nodes.size());
  float* fx = ff.x.data();
  float* fy = ff.y.data();
  float* fz = ff.z.data();
  float* fax = ff.ax.data();
  float* fay = ff.ay.data();
  float* faz = ff.az.data();
  float* fsg = ff.sg.data();
  std::uint32_t* far_nodes = ws.far_nodes.get();
  std::uint32_t* near_nodes = ws.near_nodes.get();
  const std::size_t stride = ws.stride;

  for (std::size_t g0 = begin; g0 < end; g0 += kWalkGroup) {
    const std::size_t gn = std::min(kWalkGroup, end - g0);
    v8f gx, gy, gz;
    v8u pos;
    for (std::size_t j = 0; j < kWalkGroup; ++j) {
      const std::size_t i = g0 + std::min(j, gn - 1);
      gx[j] = t.x[i];
      gy[j] = t.y[i];
      gz[j] = t.z[i];
      pos[j] = j < gn ? 0u : n_nodes;  // lanes without a target start finished
    }
    v8u n_far = {}, n_near = {};
    for (;;) {
      const std::uint32_t u = lane_min(pos);
      if (u >= n_nodes) break;
      const TreeNode& nd = nodes[u];
      const v8i here = pos == u;
      const v8f dx = gx - nd.cx, dy = gy - nd.cy, dz = gz - nd.cz;
      const v8f size_sq = v8f{} + nd.size_sq;
      const v8i accept = (size_sq < theta_sq * (dx * dx + dy * dy + dz * dz)) & here;
      const v8i skip = nd.leaf_blocks > 0 ? here : accept;
      const v8i near = nd.leaf_blocks > 0 ? here & ~accept : v8i{};
      const v8u next = v8u{} + nd.next, down = v8u{} + (u + 1u);
      pos = skip ? next : (here ? down : pos);
      // Every lane writes the node at the end of its lists; only the lanes
      // that took it advance their counts (an unused slot is overwritten
      // later, and the lists have one spare slot).
      for (std::size_t j = 0; j < kWalkGroup; ++j) {
        far_nodes[j * stride + n_far[j]] = u;
        near_nodes[j * stride + n_near[j]] = u;
      }
      n_far -= reinterpret_cast<const v8u&>(accept);  // a true lane is all ones: subtracting adds 1
      n_near -= reinterpret_cast<const v8u&>(near);
    }

    for (std::size_t j = 0; j < gn; ++j) {
      const float tx = gx[j], ty = gy[j], tz = gz[j];
      v8f su = {}, sv = {}, sw = {};
      const std::uint32_t* near_list = near_nodes + j * stride;
      for (std::uint32_t k = 0; k < n_near[j]; ++k) {
        const TreeNode& nd = nodes[near_list[k]];
        const std::size_t b0 = nd.leaf_start / kLanes;
        accumulate(leaves, b0, b0 + nd.leaf_blocks, tx, ty, tz, su, sv, sw);
      }
      const std::uint32_t* far_list = far_nodes + j * stride;
      const std::size_t nf = n_far[j];
      for (std::size_t k = 0; k < nf; ++k) {
        const TreeNode& nd = nodes[far_list[k]];
        fx[k] = nd.cx;
        fy[k] = nd.cy;
        fz[k] = nd.cz;
        fax[k] = nd.ax;
        fay[k] = nd.ay;
        faz[k] = nd.az;
        fsg[k] = nd.sg;
      }
      const std::size_t padded = round_up_lanes(nf);
      for (std::size_t k = nf; k < padded; ++k) {
        fx[k] = fy[k] = fz[k] = 0.0f;
        fax[k] = fay[k] = faz[k] = 0.0f;
        fsg[k] = 1.0f;
      }
      if (padded > 0) accumulate(far, 0, padded / kLanes, tx, ty, tz, su, sv, sw);
      out[g0 + j] = finish(su, sv, sw);
    }
  }
}

}  // namespace

namespace detail {

AELITH_CLONES void direct_range(const Blocks& s, std::size_t n_blocks, const Targets& t, std::size_t begin,
                                       std::size_t end, Velocity3f* out) {
  direct_range_impl(s, n_blocks, t, begin, end, out);
}

void direct_range_baseline(const Blocks& s, std::size_t n_blocks, const Targets& t, std::size_t begin,
                           std::size_t end, Velocity3f* out) {
  direct_range_impl(s, n_blocks, t, begin, end, out);
}

AELITH_CLONES void tree_range(const ParticleTree& tree, float theta_sq, const Targets& t, std::size_t begin,
                                     std::size_t end, WalkScratch& ws, Velocity3f* out) {
  tree_range_impl(tree, theta_sq, t, begin, end, ws, out);
}

void tree_range_baseline(const ParticleTree& tree, float theta_sq, const Targets& t, std::size_t begin,
                         std::size_t end, WalkScratch& ws, Velocity3f* out) {
  tree_range_impl(tree, theta_sq, t, begin, end, ws, out);
}

}  // namespace detail

namespace {

Targets check_targets(std::span<const float> tx, std::span<const float> ty, std::span<const float> tz) {
  AELITH_ASSERT(tx.size() == ty.size() && tx.size() == tz.size());
  return {tx.data(), ty.data(), tz.data()};
}

}  // namespace

std::vector<Velocity3f> induced_velocity_direct(const ParticleSet& sources, std::span<const float> tx,
                                                std::span<const float> ty, std::span<const float> tz,
                                                KernelPath path) {
  const Targets t = check_targets(tx, ty, tz);
  const std::size_t m = tx.size();
  std::vector<Velocity3f> out(m);
  if (m == 0 || sources.empty()) return out;
  const SourceBlocks blocks = SourceBlocks::from_particles(sources);
  const Blocks s = blocks_of(blocks);
  const std::size_t nb = blocks.n_blocks();
  Velocity3f* o = out.data();
  auto run = path == KernelPath::baseline ? &detail::direct_range_baseline : &detail::direct_range;
  parallel::for_blocks(m, kDirectChunk,
                       [&](std::size_t begin, std::size_t end) { run(s, nb, t, begin, end, o); });
  return out;
}

std::vector<Velocity3f> induced_velocity_tree(const ParticleTree& tree, std::span<const float> tx,
                                              std::span<const float> ty, std::span<const float> tz, float theta,
                                              KernelPath path) {
  const Targets t = check_targets(tx, ty, tz);
  const std::size_t m = tx.size();
  std::vector<Velocity3f> out(m);
  if (m == 0 || tree.nodes.empty()) return out;
  const float theta_sq = theta * theta;
  Velocity3f* o = out.data();
  auto run = path == KernelPath::baseline ? &detail::tree_range_baseline : &detail::tree_range;
  parallel::for_blocks(m, kTreeChunk, [&](std::size_t begin, std::size_t end) {
    WalkScratch ws(tree.nodes.size());
    run(tree, theta_sq, t, begin, end, ws, o);
  });
  return out;
}

std::vector<Velocity3f> induced_velocity_tree(const ParticleSet& sources, std::span<const float> tx,
                                              std::span<const float> ty, std::span<const float> tz, float theta,
                                              KernelPath path) {
  check_targets(tx, ty, tz);
  if (tx.empty() || sources.empty()) return std::vector<Velocity3f>(tx.size());
  // The same tree in its walk layout; targets are walked in tree order when
  // they are the particles themselves, in Morton order otherwise.
  const WalkTree tree = WalkTree::build(sources);
  const bool self = tx.size() == sources.size() && tx.data() == sources.x.data() && ty.data() == sources.y.data() &&
                    tz.data() == sources.z.data();
  if (self) return induced_velocity_walk(tree, tx, ty, tz, theta, tree.order, path);
  const std::vector<std::uint32_t> order = morton_order(tx, ty, tz);
  return induced_velocity_walk(tree, tx, ty, tz, theta, order, path);
}

}  // namespace aelith::vpm
