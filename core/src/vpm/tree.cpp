// Barnes-Hut octree: recursive build with moment sums, then a flat pre-order
// node list with packed leaf blocks.
#include "aelith/vpm/tree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "aelith/error.hpp"
#include "aelith/parallel.hpp"

namespace aelith::vpm {
namespace {

bool is_leaf_cell(float h, std::uint32_t count) { return !std::isfinite(h) || h < kMinHalfWidth || count <= kLeafCapacity; }

// Stable distribution of idx[0, count) into the eight octants around
// (cx, cy, cz); returns the first position of each octant. `scratch` and
// `octant` hold at least count entries.
std::array<std::uint32_t, 8> distribute(const ParticleSet& p, std::uint32_t* idx, std::uint32_t count, float cx,
                                        float cy, float cz, std::uint32_t* scratch, std::uint8_t* octant,
                                        std::array<std::uint32_t, 8>& cnt) {
  cnt = {};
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
  std::copy(scratch, scratch + count, idx);
  return start;
}

void child_cube(int o, float cx, float cy, float cz, float h, float& ccx, float& ccy, float& ccz) {
  const float hh = h * 0.5f;
  ccx = (o & 1) ? cx + hh : cx - hh;
  ccy = (o & 2) ? cy + hh : cy - hh;
  ccz = (o & 4) ? cz + hh : cz - hh;
}

// An internal node's sums from its children (in octant order), then its
// centroid and core size.
void finish_node(std::vector<BuildNode>& nodes, std::size_t self) {
  float S = 0.0f, Sx = 0.0f, Sy = 0.0f, Sz = 0.0f, Ssg = 0.0f, Ax = 0.0f, Ay = 0.0f, Az = 0.0f;
  for (std::int32_t c : nodes[self].child) {
    if (c < 0) continue;
    const BuildNode& ch = nodes[static_cast<std::size_t>(c)];
    S += ch.S;
    Sx += ch.Sx;
    Sy += ch.Sy;
    Sz += ch.Sz;
    Ssg += ch.Ssg;
    Ax += ch.Ax;
    Ay += ch.Ay;
    Az += ch.Az;
  }
  BuildNode& n = nodes[self];
  n.S = S;
  n.Sx = Sx;
  n.Sy = Sy;
  n.Sz = Sz;
  n.Ssg = Ssg;
  n.Ax = Ax;
  n.Ay = Ay;
  n.Az = Az;
}

void set_centroid(BuildNode& n) {
  if (n.S > kMinStrengthSum) {
    n.cx = n.Sx / n.S;
    n.cy = n.Sy / n.S;
    n.cz = n.Sz / n.S;
    n.sg = n.Ssg / n.S;
  } else {
    n.sg = 1.0f;
  }
}

struct Builder {
  const ParticleSet& p;
  std::vector<BuildNode>& nodes;
  std::uint32_t* order;  // the whole index list
  std::vector<std::uint32_t> scratch;
  std::vector<std::uint8_t> octant;

  // Builds the node holding order[first, first + count) with the given cube;
  // returns its index. Nodes are appended in pre-order.
  std::int32_t build(std::uint32_t first, std::uint32_t count, float cx, float cy, float cz, float h) {
    const auto self = static_cast<std::int32_t>(nodes.size());
    const auto si = static_cast<std::size_t>(self);
    nodes.emplace_back();
    {
      BuildNode& n = nodes.back();
      n.h = h;
      n.cx = cx;
      n.cy = cy;
      n.cz = cz;
    }
    if (is_leaf_cell(h, count)) {
      float S = 0.0f, Sx = 0.0f, Sy = 0.0f, Sz = 0.0f, Ssg = 0.0f, Ax = 0.0f, Ay = 0.0f, Az = 0.0f;
      const std::uint32_t* idx = order + first;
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
      BuildNode& n = nodes[si];
      n.leaf = true;
      n.first = first;
      n.count = count;
      n.S = S;
      n.Sx = Sx;
      n.Sy = Sy;
      n.Sz = Sz;
      n.Ssg = Ssg;
      n.Ax = Ax;
      n.Ay = Ay;
      n.Az = Az;
    } else {
      std::array<std::uint32_t, 8> cnt;
      const std::array<std::uint32_t, 8> start =
          distribute(p, order + first, count, cx, cy, cz, scratch.data(), octant.data(), cnt);
      for (int o = 0; o < 8; ++o) {
        if (cnt[o] == 0) continue;
        float ccx, ccy, ccz;
        child_cube(o, cx, cy, cz, h, ccx, ccy, ccz);
        const std::int32_t c = build(first + start[o], cnt[o], ccx, ccy, ccz, h * 0.5f);
        nodes[si].child[static_cast<std::size_t>(o)] = c;
      }
      finish_node(nodes, si);
    }
    set_centroid(nodes[si]);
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

struct RootCube {
  float cx, cy, cz, h;
};

RootCube root_cube(const ParticleSet& p) {
  float x0, x1, y0, y1, z0, z1;
  extent(p.x, x0, x1);
  extent(p.y, y0, y1);
  extent(p.z, z0, z1);
  float m = 0.0f;
  for (float e : {0.5f * (x1 - x0), 0.5f * (y1 - y0), 0.5f * (z1 - z0)}) {
    if (e > m) m = e;
  }
  float h = 1.0001f * m;
  if (!(h > kMinHalfWidth)) h = kMinHalfWidth;
  return {0.5f * (x1 + x0), 0.5f * (y1 + y0), 0.5f * (z1 + z0), h};
}

// The parallel build: the cells of the first kSplitDepth levels are split on
// the calling thread; the subtrees below them (and the leaves above) are
// built on the worker pool, each into its own node list; the lists are then
// spliced in pre-order and the upper cells' sums taken from their children.
// Every operation and its order is that of the recursive build, so the
// result is the same node for node and bit for bit.
constexpr int kSplitDepth = 3;
constexpr std::size_t kParallelBuildMin = 8192;

struct TopCell {
  std::uint32_t first = 0, count = 0;
  float cx = 0, cy = 0, cz = 0, h = 0;
  std::array<std::int32_t, 8> child{-1, -1, -1, -1, -1, -1, -1, -1};  // top cells
  std::int32_t task = -1;  // >= 0: the subtree is built as this task
  std::vector<BuildNode> nodes;  // tasks: the subtree, local indices
};

void split_top(const ParticleSet& p, std::vector<TopCell>& top, std::vector<std::size_t>& tasks, std::uint32_t* order,
               std::uint32_t* scratch, std::uint8_t* octant, std::size_t self, int depth) {
  TopCell& c = top[self];
  if (depth == kSplitDepth || is_leaf_cell(c.h, c.count)) {
    c.task = static_cast<std::int32_t>(tasks.size());
    tasks.push_back(self);
    return;
  }
  std::array<std::uint32_t, 8> cnt;
  const std::array<std::uint32_t, 8> start =
      distribute(p, order + c.first, c.count, c.cx, c.cy, c.cz, scratch, octant, cnt);
  const TopCell parent = top[self];  // top may grow
  for (int o = 0; o < 8; ++o) {
    if (cnt[o] == 0) continue;
    TopCell ch;
    ch.first = parent.first + start[o];
    ch.count = cnt[o];
    child_cube(o, parent.cx, parent.cy, parent.cz, parent.h, ch.cx, ch.cy, ch.cz);
    ch.h = parent.h * 0.5f;
    const auto k = static_cast<std::int32_t>(top.size());
    top.push_back(std::move(ch));
    top[self].child[static_cast<std::size_t>(o)] = k;
    split_top(p, top, tasks, order, scratch, octant, static_cast<std::size_t>(k), depth + 1);
  }
}

// Appends top cell `self` and everything below it to `out` in pre-order;
// returns its index in `out`.
std::int32_t splice(std::vector<TopCell>& top, std::size_t self, std::vector<BuildNode>& out) {
  TopCell& c = top[self];
  const auto at = static_cast<std::int32_t>(out.size());
  if (c.task >= 0) {
    for (BuildNode n : c.nodes) {
      for (std::int32_t& k : n.child) {
        if (k >= 0) k += at;
      }
      out.push_back(n);
    }
    return at;
  }
  out.emplace_back();
  {
    BuildNode& n = out.back();
    n.h = c.h;
    n.cx = c.cx;
    n.cy = c.cy;
    n.cz = c.cz;
  }
  for (int o = 0; o < 8; ++o) {
    if (c.child[static_cast<std::size_t>(o)] < 0) continue;
    const std::int32_t k = splice(top, static_cast<std::size_t>(c.child[static_cast<std::size_t>(o)]), out);
    out[static_cast<std::size_t>(at)].child[static_cast<std::size_t>(o)] = k;
  }
  finish_node(out, static_cast<std::size_t>(at));
  set_centroid(out[static_cast<std::size_t>(at)]);
  return at;
}

TreeBuild build_tree(const ParticleSet& p, bool parallel_build) {
  const std::size_t n = p.size();
  AELITH_ASSERT(n <= std::numeric_limits<std::uint32_t>::max());
  TreeBuild t;
  t.order.resize(n);
  for (std::size_t i = 0; i < n; ++i) t.order[i] = static_cast<std::uint32_t>(i);
  const RootCube r = root_cube(p);
  const auto count = static_cast<std::uint32_t>(n);
  if (!parallel_build || n < kParallelBuildMin) {
    Builder b{p, t.nodes, t.order.data(), std::vector<std::uint32_t>(n), std::vector<std::uint8_t>(n)};
    b.build(0, count, r.cx, r.cy, r.cz, r.h);
    return t;
  }
  std::vector<TopCell> top(1);
  top[0].count = count;
  top[0].cx = r.cx;
  top[0].cy = r.cy;
  top[0].cz = r.cz;
  top[0].h = r.h;
  std::vector<std::size_t> tasks;
  {
    std::vector<std::uint32_t> scratch(n);
    std::vector<std::uint8_t> octant(n);
    split_top(p, top, tasks, t.order.data(), scratch.data(), octant.data(), 0, 0);
  }
  parallel::for_blocks(tasks.size(), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      TopCell& c = top[tasks[k]];
      Builder b{p, c.nodes, t.order.data(), std::vector<std::uint32_t>(c.count), std::vector<std::uint8_t>(c.count)};
      b.build(c.first, c.count, c.cx, c.cy, c.cz, c.h);
    }
  });
  std::size_t total = 0;
  for (const TopCell& c : top) total += c.task >= 0 ? c.nodes.size() : 1;
  t.nodes.reserve(total);
  splice(top, 0, t.nodes);
  return t;
}

}  // namespace

TreeBuild TreeBuild::build(const ParticleSet& p) { return build_tree(p, true); }

TreeBuild TreeBuild::build_serial(const ParticleSet& p) { return build_tree(p, false); }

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
