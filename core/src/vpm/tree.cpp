// Barnes-Hut octree: recursive build with moment sums, then a flat pre-order
// node list with packed leaf blocks.
#include "aelith/vpm/tree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "aelith/error.hpp"

namespace aelith::vpm {
namespace {

struct Builder {
  const ParticleSet& p;
  TreeBuild& out;
  std::vector<std::uint32_t> scratch;
  std::vector<std::uint8_t> octant;

  // Builds the node holding order[first, first + count) with the given cube;
  // returns its index. Nodes are appended in pre-order.
  std::int32_t build(std::uint32_t first, std::uint32_t count, float cx, float cy, float cz, float h) {
    const auto self = static_cast<std::int32_t>(out.nodes.size());
    out.nodes.emplace_back();
    {
      BuildNode& n = out.nodes.back();
      n.h = h;
      n.cx = cx;
      n.cy = cy;
      n.cz = cz;
    }
    const bool leaf = !std::isfinite(h) || h < kMinHalfWidth || count <= kLeafCapacity;
    float S = 0.0f, Sx = 0.0f, Sy = 0.0f, Sz = 0.0f, Ssg = 0.0f, Ax = 0.0f, Ay = 0.0f, Az = 0.0f;
    if (leaf) {
      const std::uint32_t* idx = out.order.data() + first;
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t i = idx[k];
        const float ax = p.ax[i], ay = p.ay[i], az = p.az[i];
        const float a = std::sqrt(ax * ax + ay * ay + az * az);
        S += a;
        Sx += a * p.x[i];
        Sy += a * p.y[i];
        Sz += a * p.z[i];
        Ssg += a * p.sg[i];
        Ax += ax;
        Ay += ay;
        Az += az;
      }
      BuildNode& n = out.nodes[static_cast<std::size_t>(self)];
      n.leaf = true;
      n.first = first;
      n.count = count;
    } else {
      // Stable distribution of the list into the eight octants.
      std::uint32_t* idx = out.order.data() + first;
      std::array<std::uint32_t, 8> cnt{};
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t i = idx[k];
        const int o = (p.x[i] >= cx ? 1 : 0) + (p.y[i] >= cy ? 2 : 0) + (p.z[i] >= cz ? 4 : 0);
        octant[k] = static_cast<std::uint8_t>(o);
        ++cnt[static_cast<std::size_t>(o)];
      }
      std::array<std::uint32_t, 8> start{};
      for (int o = 1; o < 8; ++o) start[o] = start[o - 1] + cnt[o - 1];
      std::array<std::uint32_t, 8> pos = start;
      for (std::uint32_t k = 0; k < count; ++k) scratch[pos[octant[k]]++] = idx[k];
      std::copy(scratch.begin(), scratch.begin() + count, idx);

      const float hh = h * 0.5f;
      for (int o = 0; o < 8; ++o) {
        if (cnt[o] == 0) continue;
        const float ccx = (o & 1) ? cx + hh : cx - hh;
        const float ccy = (o & 2) ? cy + hh : cy - hh;
        const float ccz = (o & 4) ? cz + hh : cz - hh;
        const std::int32_t c = build(first + start[o], cnt[o], ccx, ccy, ccz, hh);
        const BuildNode& ch = out.nodes[static_cast<std::size_t>(c)];
        S += ch.S;
        Sx += ch.Sx;
        Sy += ch.Sy;
        Sz += ch.Sz;
        Ssg += ch.Ssg;
        Ax += ch.Ax;
        Ay += ch.Ay;
        Az += ch.Az;
        out.nodes[static_cast<std::size_t>(self)].child[static_cast<std::size_t>(o)] = c;
      }
    }
    BuildNode& n = out.nodes[static_cast<std::size_t>(self)];
    n.S = S;
    n.Sx = Sx;
    n.Sy = Sy;
    n.Sz = Sz;
    n.Ssg = Ssg;
    n.Ax = Ax;
    n.Ay = Ay;
    n.Az = Az;
    if (S > kMinStrengthSum) {
      n.cx = Sx / S;
      n.cy = Sy / S;
      n.cz = Sz / S;
      n.sg = Ssg / S;
    } else {
      n.sg = 1.0f;
    }
    return self;
  }
};

// Minimum and maximum of a coordinate, ignoring NaN (0, 0 when every value is NaN).
void extent(const FloatArray& v, float& lo, float& hi) {
  lo = std::numeric_limits<float>::infinity();
  hi = -std::numeric_limits<float>::infinity();
  for (float a : v) {
    if (a < lo) lo = a;
    if (a > hi) hi = a;
  }
  if (lo > hi) lo = hi = 0.0f;
}

}  // namespace

TreeBuild TreeBuild::build(const ParticleSet& p) {
  const std::size_t n = p.size();
  AELITH_ASSERT(n <= std::numeric_limits<std::uint32_t>::max());
  TreeBuild t;
  t.order.resize(n);
  for (std::size_t i = 0; i < n; ++i) t.order[i] = static_cast<std::uint32_t>(i);

  float x0, x1, y0, y1, z0, z1;
  extent(p.x, x0, x1);
  extent(p.y, y0, y1);
  extent(p.z, z0, z1);
  const float cx = 0.5f * (x1 + x0), cy = 0.5f * (y1 + y0), cz = 0.5f * (z1 + z0);
  float m = 0.0f;
  for (float e : {0.5f * (x1 - x0), 0.5f * (y1 - y0), 0.5f * (z1 - z0)}) {
    if (e > m) m = e;
  }
  float h = 1.0001f * m;
  if (!(h > kMinHalfWidth)) h = kMinHalfWidth;

  Builder b{p, t, std::vector<std::uint32_t>(n), std::vector<std::uint8_t>(n)};
  b.build(0, static_cast<std::uint32_t>(n), cx, cy, cz, h);
  return t;
}

ParticleTree ParticleTree::flatten(const TreeBuild& b, const ParticleSet& p) {
  const std::size_t nn = b.nodes.size();
  ParticleTree t;
  t.nodes.resize(nn);

  // Subtree sizes; children always come after their parent.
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

  std::size_t at = 0;
  for (std::size_t i = 0; i < nn; ++i) {
    const BuildNode& n = b.nodes[i];
    TreeNode& r = t.nodes[i];
    const float e = 2.0f * n.h;
    r.cx = n.cx;
    r.cy = n.cy;
    r.cz = n.cz;
    r.size_sq = e * e;
    r.ax = n.Ax;
    r.ay = n.Ay;
    r.az = n.Az;
    r.sg = n.sg;
    r.next = static_cast<std::uint32_t>(i + subtree[i]);
    r.leaf_start = 0;
    r.leaf_blocks = 0;
    if (n.leaf) {
      const std::uint32_t* idx = b.leaf_indices(n);
      for (std::uint32_t k = 0; k < n.count; ++k) {
        const std::uint32_t j = idx[k];
        L.x[at + k] = p.x[j];
        L.y[at + k] = p.y[j];
        L.z[at + k] = p.z[j];
        L.ax[at + k] = p.ax[j];
        L.ay[at + k] = p.ay[j];
        L.az[at + k] = p.az[j];
        L.sg[at + k] = p.sg[j];
      }
      const std::size_t len = std::max<std::size_t>(round_up_lanes(n.count), kLanes);
      r.leaf_start = static_cast<std::uint32_t>(at);
      r.leaf_blocks = static_cast<std::uint32_t>(len / kLanes);
      at += len;
    }
  }
  return t;
}

ParticleTree ParticleTree::build(const ParticleSet& p) { return flatten(TreeBuild::build(p), p); }

FarFieldList::FarFieldList(std::size_t n_nodes) {
  const std::size_t cap = round_up_lanes(n_nodes);
  for (FloatArray* a : {&x, &y, &z, &ax, &ay, &az}) a->assign(cap, 0.0f);
  sg.assign(cap, 1.0f);
}

}  // namespace aelith::vpm
