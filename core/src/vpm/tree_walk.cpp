// Tree evaluation over the walk layout, targets in tree order.
//
// Eight targets walk the tree together, one per lane, exactly as in
// velocity.cpp: each keeps its own position in the pre-order list, every
// round takes the smallest position and the lanes standing there accept the
// node, evaluate it as a leaf or descend. Targets that are neighbours in the
// tree stay together, so a group needs about half the rounds of a group
// taken in wake order. Per lane the accepted nodes and met leaves are listed
// in walk order; then the leaf blocks and the far nodes (eight records at a
// time, transposed into lanes, the last block filled with the filler record)
// go into the target's lane sums in the order of a walk of its own.
#include "aelith/vpm/tree_walk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "aelith/error.hpp"
#include "aelith/parallel.hpp"
#include "kernel8.hpp"

#include "simd.hpp"

namespace aelith::vpm {

using namespace k8;

WalkTree WalkTree::from_build(const TreeBuild& b, const ParticleSet& p) {
  const std::size_t nn = b.nodes.size();
  WalkTree t;
  t.walk.resize(nn);
  t.far.resize(nn + 1);
  t.far[nn] = FarRecord{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};

  std::vector<std::uint32_t> subtree(nn, 1);
  for (std::size_t i = nn; i-- > 0;) {
    for (std::int32_t c : b.nodes[i].child) {
      if (c >= 0) subtree[i] += subtree[static_cast<std::size_t>(c)];
    }
  }
  std::size_t packed = 0;
  for (const BuildNode& n : b.nodes) {
    if (n.leaf) packed += std::max<std::size_t>(round_up_lanes(n.count), kLanes);
  }
  AELITH_ASSERT(packed <= std::numeric_limits<std::uint32_t>::max());
  SourceBlocks& L = t.leaves;
  for (FloatArray* a : {&L.x, &L.y, &L.z, &L.ax, &L.ay, &L.az}) a->assign(packed, 0.0f);
  L.sg.assign(packed, 1.0f);
  t.order = b.order;

  // Leaf offsets first; then every node writes its own records and leaf
  // range, on the worker pool.
  std::vector<std::size_t> at(nn, 0);
  for (std::size_t i = 0, next = 0; i < nn; ++i) {
    at[i] = next;
    if (b.nodes[i].leaf) next += std::max<std::size_t>(round_up_lanes(b.nodes[i].count), kLanes);
  }
  parallel::for_blocks(nn, 512, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const BuildNode& n = b.nodes[i];
      const float e = 2.0f * n.h;
      WalkRecord& w = t.walk[i];
      w = WalkRecord{n.cx, n.cy, n.cz, e * e, static_cast<std::uint32_t>(i + subtree[i]), 0, 0, 0};
      t.far[i] = FarRecord{n.cx, n.cy, n.cz, n.Ax, n.Ay, n.Az, n.sg, 0.0f};
      if (!n.leaf) continue;
      const std::size_t o = at[i];
      const std::uint32_t* idx = b.leaf_indices(n);
      for (std::uint32_t k = 0; k < n.count; ++k) {
        const std::uint32_t j = idx[k];
        L.x[o + k] = p.x[j];
        L.y[o + k] = p.y[j];
        L.z[o + k] = p.z[j];
        L.ax[o + k] = p.ax[j];
        L.ay[o + k] = p.ay[j];
        L.az[o + k] = p.az[j];
        L.sg[o + k] = p.sg[j];
      }
      const std::size_t len = std::max<std::size_t>(round_up_lanes(n.count), kLanes);
      w.leaf_block = static_cast<std::uint32_t>(o / kLanes);
      w.leaf_blocks = static_cast<std::uint32_t>(len / kLanes);
    }
  });
  return t;
}

WalkTree WalkTree::build(const ParticleSet& p) { return from_build(TreeBuild::build(p), p); }

namespace {

struct Targets {
  const float* x;
  const float* y;
  const float* z;
};

constexpr std::size_t kGroup = 8;

// Per-thread scratch, kept across calls: per lane of a group the accepted
// nodes and the leaves met, `stride` entries each.
struct ListScratch {
  std::size_t stride = 0;
  std::vector<std::uint32_t> far, near;

  void fit(std::size_t n_nodes) {
    // One spare slot for the unconditional write of a round, and room to fill
    // the far list up to a whole block.
    const std::size_t need = n_nodes + 1 + kLanes;
    if (need > stride || far.size() < kGroup * need) {
      stride = std::max(need, stride);
      far.assign(kGroup * stride, 0);
      near.assign(kGroup * stride, 0);
    }
  }
};

thread_local ListScratch t_lists;

struct WalkArgs {
  const WalkRecord* walk;
  const FarRecord* far;
  std::uint32_t n_nodes;
  Blocks leaves;
  float theta_sq;
  Targets t;
  const std::uint32_t* order;  // null: identity
};

AELITH_INLINE8 void walk_range_impl(const WalkArgs& a, std::size_t begin, std::size_t end, ListScratch& ls,
                                    Velocity3f* out) {
  const WalkRecord* nodes = a.walk;
  const std::uint32_t n_nodes = a.n_nodes;
  const std::size_t stride = ls.stride;
  std::uint32_t* far_nodes = ls.far.data();
  std::uint32_t* near_nodes = ls.near.data();
  const v8f theta_sq = splat(a.theta_sq);

  for (std::size_t g0 = begin; g0 < end; g0 += kGroup) {
    const std::size_t gn = std::min(kGroup, end - g0);
    std::uint32_t idx[kGroup];
    v8f gx, gy, gz;
    v8u pos;
    for (std::size_t j = 0; j < kGroup; ++j) {
      const std::size_t k = g0 + std::min(j, gn - 1);
      idx[j] = a.order ? a.order[k] : static_cast<std::uint32_t>(k);
      gx[j] = a.t.x[idx[j]];
      gy[j] = a.t.y[idx[j]];
      gz[j] = a.t.z[idx[j]];
      pos[j] = j < gn ? 0u : n_nodes;
    }
    v8u n_far = {}, n_near = {};
    for (;;) {
      const std::uint32_t u = lane_min(pos);
      if (u >= n_nodes) break;
      const WalkRecord& nd = nodes[u];
      const v8i here = pos == u;
      const v8f dx = gx - nd.cx, dy = gy - nd.cy, dz = gz - nd.cz;
      const v8f size_sq = splat(nd.size_sq);
      const v8i accept = (size_sq < theta_sq * (dx * dx + dy * dy + dz * dz)) & here;
      const v8i skip = nd.leaf_blocks > 0 ? here : accept;
      const v8i near = nd.leaf_blocks > 0 ? here & ~accept : v8i{};
      const v8u next = v8u{} + nd.next, down = v8u{} + (u + 1u);
      pos = skip ? next : (here ? down : pos);
      for (std::size_t j = 0; j < kGroup; ++j) {
        far_nodes[j * stride + n_far[j]] = u;
        near_nodes[j * stride + n_near[j]] = u;
      }
      n_far -= reinterpret_cast<const v8u&>(accept);
      n_near -= reinterpret_cast<const v8u&>(near);
    }

    for (std::size_t j = 0; j < gn; ++j) {
      const float tx = gx[j], ty = gy[j], tz = gz[j];
      v8f su = {}, sv = {}, sw = {};
      const std::uint32_t* near_list = near_nodes + j * stride;
      for (std::uint32_t k = 0; k < n_near[j]; ++k) {
        const WalkRecord& nd = nodes[near_list[k]];
        accumulate(a.leaves, nd.leaf_block, nd.leaf_block + nd.leaf_blocks, tx, ty, tz, su, sv, sw);
      }
      std::uint32_t* far_list = far_nodes + j * stride;
      const std::size_t nf = n_far[j];
      const std::size_t padded = round_up_lanes(nf);
      for (std::size_t k = nf; k < padded; ++k) far_list[k] = n_nodes;  // the filler record
      const v8f txv = splat(tx), tyv = splat(ty), tzv = splat(tz);
      for (std::size_t k = 0; k < padded; k += kLanes) {
        const float* rec[8];
        for (std::size_t r = 0; r < 8; ++r) rec[r] = &a.far[far_list[k + r]].cx;
        v8f c[7];
        gather_columns8x7(rec, c);
        add_sources(txv, tyv, tzv, c[0], c[1], c[2], c[3], c[4], c[5], c[6], su, sv, sw);
      }
      out[idx[j]] = finish(su, sv, sw);
    }
  }
}

}  // namespace

namespace detail {

AELITH_CLONES void walk_range(const WalkArgs& a, std::size_t begin, std::size_t end, ListScratch& ls,
                                     Velocity3f* out) {
  walk_range_impl(a, begin, end, ls, out);
}

void walk_range_baseline(const WalkArgs& a, std::size_t begin, std::size_t end, ListScratch& ls, Velocity3f* out) {
  walk_range_impl(a, begin, end, ls, out);
}

}  // namespace detail

std::vector<Velocity3f> induced_velocity_walk(const WalkTree& tree, std::span<const float> tx,
                                              std::span<const float> ty, std::span<const float> tz, float theta,
                                              std::span<const std::uint32_t> target_order, KernelPath path) {
  AELITH_ASSERT(tx.size() == ty.size() && tx.size() == tz.size());
  const std::size_t m = tx.size();
  AELITH_ASSERT(target_order.empty() || target_order.size() == m);
  AELITH_ASSERT(std::all_of(target_order.begin(), target_order.end(), [m](std::uint32_t i) { return i < m; }));
  std::vector<Velocity3f> out(m);
  if (m == 0 || tree.walk.empty()) return out;
  const WalkArgs a{tree.walk.data(),
                   tree.far.data(),
                   static_cast<std::uint32_t>(tree.n_nodes()),
                   blocks_of(tree.leaves),
                   theta * theta,
                   {tx.data(), ty.data(), tz.data()},
                   target_order.empty() ? nullptr : target_order.data()};
  Velocity3f* o = out.data();
  auto run = path == KernelPath::baseline ? &detail::walk_range_baseline : &detail::walk_range;
  const std::size_t n_nodes = tree.n_nodes();
  parallel::for_blocks(m, kTreeChunk, [&](std::size_t begin, std::size_t end) {
    ListScratch& ls = t_lists;
    ls.fit(n_nodes);
    run(a, begin, end, ls, o);
  });
  return out;
}

namespace {

// Spreads the low 10 bits of v to every third bit.
std::uint32_t spread3(std::uint32_t v) {
  v &= 0x3ffu;
  v = (v | (v << 16)) & 0x030000ffu;
  v = (v | (v << 8)) & 0x0300f00fu;
  v = (v | (v << 4)) & 0x030c30c3u;
  v = (v | (v << 2)) & 0x09249249u;
  return v;
}

}  // namespace

std::vector<std::uint32_t> morton_order(std::span<const float> tx, std::span<const float> ty,
                                        std::span<const float> tz) {
  const std::size_t m = tx.size();
  if (m < 2 * kTreeChunk) return {};
  AELITH_ASSERT(m <= std::numeric_limits<std::uint32_t>::max());
  float lo[3], hi[3];
  const std::span<const float> axes[3] = {tx, ty, tz};
  for (int d = 0; d < 3; ++d) {
    lo[d] = std::numeric_limits<float>::infinity();
    hi[d] = -std::numeric_limits<float>::infinity();
    for (float v : axes[d]) {
      if (v < lo[d]) lo[d] = v;
      if (v > hi[d]) hi[d] = v;
    }
  }
  float ext = 0.0f;
  for (int d = 0; d < 3; ++d) {
    if (!(lo[d] <= hi[d])) lo[d] = hi[d] = 0.0f;
    ext = std::max(ext, hi[d] - lo[d]);
  }
  const float scale = ext > 0.0f && std::isfinite(ext) ? 1023.0f / ext : 0.0f;
  std::vector<std::uint64_t> keyed(m);
  for (std::size_t i = 0; i < m; ++i) {
    std::uint32_t key = 0;
    for (int d = 0; d < 3; ++d) {
      const float f = (axes[d][i] - lo[d]) * scale;
      // NaN and out-of-range values (infinite extents) go to cell 0.
      const std::uint32_t c = f >= 0.0f && f <= 1023.0f ? static_cast<std::uint32_t>(f) : 0u;
      key |= spread3(c) << d;
    }
    keyed[i] = (static_cast<std::uint64_t>(key) << 32) | i;
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::uint32_t> order(m);
  for (std::size_t i = 0; i < m; ++i) order[i] = static_cast<std::uint32_t>(keyed[i]);
  return order;
}

}  // namespace aelith::vpm
