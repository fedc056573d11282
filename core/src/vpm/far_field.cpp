// Tree evaluations that sum far terms during the walk: monopole and
// regularised quadrupole far fields.
//
// Monopole: eight targets (neighbours in tree or Morton order) walk the tree
// together, one per lane, each with its own position in the pre-order list
// and its own acceptance test, as in the rotor's walk; every round takes the
// smallest position, and the lanes standing there accept the node, sum a leaf
// or descend. The vector work of a round runs across the eight targets: an
// accepted node's far field is evaluated for all of them and added to the
// lanes that accepted it, and a leaf's particles, one after the other, are
// added to the lanes that opened it.
//
// Quadrupole: eight neighbouring targets walk the tree as one group with one
// test for all (the node's particles lie within theta times the distance
// from its centroid to the group's bounding box), so every lane of every
// round does useful work; a target is never given a node that it would not
// accept on its own.
//
// Leaves are summed over their real particles only. Each target's sum is
// built in walk order by one thread.
//
// Quadrupole far field of a node with centroid c, for d = t - c, R = |d|^2
// and s the node's squared core: the regularised kernel is g(R) d with
// g = (R + 2.5 s) / (R + s)^(5/2), and with g1 = 2 g'(R), g2 = 4 g''(R),
// the Taylor expansion to second order in the particle offsets e = p - c,
// with the moments M0 = sum alpha, M1 = sum alpha e^T, M2 = sum alpha e e^T
// (per strength component a symmetric matrix), T = sum |e|^2 alpha, gives
//   4 pi u = (g M0 - g1 M1 d + g1/2 T + g2/2 P d) x d + g1 [P] - g [M1]
// where P = M2 d (P_pa = sum_b M2_p,ab d_b) and [X] is the axial vector
// (X_yz - X_zy, X_zx - X_xz, X_xy - X_yx) of a matrix. The node record keeps
// what the evaluation needs in that form: T/2, the quadratic forms d^T M2_p d
// (the P d term) and [P] as linear forms in d. The particles' cores
// differ: s is the |alpha|-weighted mean of their sg^2, and the first-order
// term dg/ds N x d, N = sum alpha (sg^2 - s), is added to the monopole.
#include "aelith/vpm/far_field.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "aelith/error.hpp"
#include "aelith/parallel.hpp"
#include "aelith/vpm/tree.hpp"
#include "aelith/vpm/tree_walk.hpp"
#include "kernel8.hpp"

#include "simd.hpp"

namespace aelith::vpm {

using namespace k8;

namespace {

// Leaves with at most this many particles are never taken as a quadrupole:
// their direct sum is cheaper and exact.
constexpr std::uint32_t kMinQuadParticles = 4;

struct SumNode {
  float cx, cy, cz;
  float crit;  // accepted when crit < theta^2 |t - c|^2
  std::uint32_t next, first, count;
  // Leaves have bit 31 set; the rest is the node's truncation scale
  // sum|alpha| b_max^3 (a non-negative float, its sign bit free).
  std::uint32_t leaf_scale;
  bool leaf() const { return (leaf_scale >> 31) != 0; }
  float scale() const { return std::bit_cast<float>(leaf_scale & 0x7fffffffu); }
};

// A particle, or a node as one particle, with its core as 1/sg^2 and 1/sg^3
// so that the kernel needs one division.
struct ParticleRecord {
  float x, y, z, ax, ay, az, iss, isg3;
};

ParticleRecord record(float x, float y, float z, float ax, float ay, float az, float sg) {
  const float ss = sg * sg;
  return ParticleRecord{x, y, z, ax, ay, az, 1.0f / ss, 1.0f / (sg * ss)};
}

struct QuadRecord {
  float m0[3];
  float w[3];   // axial vector of M1
  float m1[9];  // M1_pq = sum alpha_p e_q, row-major
  float th[3];  // half of sum |e|^2 alpha
  float q[18];  // per strength component p, the quadratic form d^T M2_p d as
                // coefficients of dx^2, dy^2, dz^2, dx dy, dx dz, dy dz
  float k[9];   // rows of the axial vector of P = M2 d as linear forms in d
  float s;      // squared core: |alpha|-weighted mean of the particles' sg^2
  float n[3];   // sum alpha (sg^2 - s): first-order correction for the spread of the cores
};

struct SumTree {
  AlignedVector<SumNode> nodes;
  AlignedVector<ParticleRecord> particles;  // tree order, no fillers
  AlignedVector<ParticleRecord> mono;       // monopole far field
  AlignedVector<QuadRecord> quad;           // quadrupole far field
  std::vector<std::uint32_t> order;
};

// Strength moments of a node about a point c, in double precision: with the
// particle offsets e = p - c, m0 = sum alpha, m1 = sum alpha e^T (row-major),
// m2 per strength component the six entries xx, xy, xz, yy, yz, zz of
// sum alpha e e^T, ms = sum alpha sg^2, sa = sum |alpha|, sas = sum |alpha| sg^2.
struct Moments {
  double m0[3] = {}, m1[9] = {}, m2[18] = {}, ms[3] = {}, sa = 0.0, sas = 0.0;

  void add_particle(const double (&d)[3], float ax, float ay, float az, float sg_) {
    const double a[3] = {ax, ay, az};
    const double sg = sg_;
    const double am = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double s2 = sg * sg;
    sa += am;
    sas += am * s2;
    const double e2[6] = {d[0] * d[0], d[0] * d[1], d[0] * d[2], d[1] * d[1], d[1] * d[2], d[2] * d[2]};
    for (int r = 0; r < 3; ++r) {
      m0[r] += a[r];
      ms[r] += a[r] * s2;
      for (int q = 0; q < 3; ++q) m1[3 * r + q] += a[r] * d[q];
      for (int q = 0; q < 6; ++q) m2[6 * r + q] += a[r] * e2[q];
    }
  }

  // Adds the moments of a child about its own centroid, shifted by d (the
  // child's centroid minus this node's): e = e' + d.
  void add_shifted(const Moments& c, const double (&d)[3]) {
    static constexpr int ia[6] = {0, 0, 0, 1, 1, 2}, ib[6] = {0, 1, 2, 1, 2, 2};
    sa += c.sa;
    sas += c.sas;
    for (int r = 0; r < 3; ++r) {
      m0[r] += c.m0[r];
      ms[r] += c.ms[r];
      const double* c1 = c.m1 + 3 * r;
      for (int q = 0; q < 3; ++q) m1[3 * r + q] += c1[q] + c.m0[r] * d[q];
      for (int q = 0; q < 6; ++q) {
        const int x = ia[q], y = ib[q];
        m2[6 * r + q] += c.m2[6 * r + q] + c1[x] * d[y] + c1[y] * d[x] + c.m0[r] * d[x] * d[y];
      }
    }
  }
};

// The tree of one evaluation, built into `t`, whose storage is kept from its
// last use (every element is written here).
void build_sum_tree(const ParticleSet& p, FarField kind, SumTree& t) {
  TreeBuild b = TreeBuild::build(p);
  const std::size_t nn = b.nodes.size();
  t.order = std::move(b.order);
  t.nodes.resize(nn);
  const std::size_t n = p.size();
  t.particles.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t i = t.order[k];
    t.particles[k] = record(p.x[i], p.y[i], p.z[i], p.ax[i], p.ay[i], p.az[i], p.sg[i]);
  }
  // Subtree sizes and particle ranges; children come after their parent.
  std::vector<std::uint32_t> subtree(nn, 1), lo(nn), hi(nn);
  for (std::size_t i = nn; i-- > 0;) {
    const BuildNode& n_ = b.nodes[i];
    if (n_.leaf) {
      lo[i] = n_.first;
      hi[i] = n_.first + n_.count;
      continue;
    }
    lo[i] = std::numeric_limits<std::uint32_t>::max();
    hi[i] = 0;
    for (std::int32_t c : n_.child) {
      if (c < 0) continue;
      const auto k = static_cast<std::size_t>(c);
      subtree[i] += subtree[k];
      lo[i] = std::min(lo[i], lo[k]);
      hi[i] = std::max(hi[i], hi[k]);
    }
  }
  const bool quad = kind == FarField::quadrupole;
  if (quad) t.quad.resize(nn);
  else t.mono.resize(nn);
  const float inf = std::numeric_limits<float>::infinity();
  // Moments in double precision: a leaf's from its particles about its
  // centroid, an internal node's from its children's, shifted to its own
  // centroid (children come after their parent, so a reverse pass meets
  // every child first). b2, the squared distance of the farthest particle
  // from the centroid, is taken over the particles for every node.
  // Kept across calls, like the tree. (A local reference: the workers must
  // see this thread's vector, not their own.)
  thread_local std::vector<Moments> mom_cache;
  std::vector<Moments>& mom = mom_cache;
  if (quad && mom.size() < nn) mom.resize(nn);
  parallel::for_blocks(nn, 256, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const BuildNode& n_ = b.nodes[i];
      SumNode& s = t.nodes[i];
      const float e = 2.0f * n_.h;
      s = SumNode{n_.cx, n_.cy, n_.cz, e * e, static_cast<std::uint32_t>(i + subtree[i]),
                  lo[i], hi[i] - lo[i], n_.leaf ? 0x80000000u : 0u};
      if (!quad) {
        t.mono[i] = record(n_.cx, n_.cy, n_.cz, n_.Ax, n_.Ay, n_.Az, n_.sg);
        continue;
      }
      // NaN positions make b_max NaN, so the node is never accepted.
      double b2 = 0.0;
      if (n_.leaf) {
        const double c[3] = {n_.cx, n_.cy, n_.cz};
        Moments& m = mom[i];
        m = Moments{};
        for (std::uint32_t k = lo[i]; k < hi[i]; ++k) {
          const std::uint32_t j = t.order[k];
          const double d[3] = {p.x[j] - c[0], p.y[j] - c[1], p.z[j] - c[2]};
          const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
          b2 = dd > b2 || std::isnan(dd) ? dd : b2;
          m.add_particle(d, p.ax[j], p.ay[j], p.az[j], p.sg[j]);
        }
      } else {
        mom[i] = Moments{};
        // Internal nodes: only b_max, over their particles in tree order.
        float b2f = 0.0f;
        bool nan = false;
        for (std::uint32_t k = lo[i]; k < hi[i]; ++k) {
          const ParticleRecord& r = t.particles[k];
          const float dx = r.x - n_.cx, dy = r.y - n_.cy, dz = r.z - n_.cz;
          const float dd = dx * dx + dy * dy + dz * dz;
          nan |= dd != dd;
          b2f = std::max(b2f, dd);
        }
        b2 = nan ? std::numeric_limits<double>::quiet_NaN() : double(b2f);
      }
      s.crit = n_.leaf && s.count <= kMinQuadParticles ? inf : static_cast<float>(b2);
      // NaN or infinite scales stay as they are and are never accepted.
      const float scale = std::fabs(static_cast<float>(double(n_.S) * b2 * std::sqrt(b2)));
      s.leaf_scale |= std::bit_cast<std::uint32_t>(scale);
    }
  });
  if (!quad) return;
  for (std::size_t i = nn; i-- > 0;) {
    const BuildNode& n_ = b.nodes[i];
    if (n_.leaf) continue;
    for (std::int32_t ch : n_.child) {
      if (ch < 0) continue;
      const BuildNode& c = b.nodes[static_cast<std::size_t>(ch)];
      const double d[3] = {double(c.cx) - double(n_.cx), double(c.cy) - double(n_.cy), double(c.cz) - double(n_.cz)};
      mom[i].add_shifted(mom[static_cast<std::size_t>(ch)], d);
    }
  }
  parallel::for_blocks(nn, 256, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const Moments& m = mom[i];
      QuadRecord& r = t.quad[i];
      for (int k = 0; k < 3; ++k) r.m0[k] = static_cast<float>(m.m0[k]);
      for (int k = 0; k < 9; ++k) r.m1[k] = static_cast<float>(m.m1[k]);
      // M2 per component p as the six entries xx, xy, xz, yy, yz, zz.
      const auto m2 = [&m](int p2, int a2, int b2) {
        static constexpr int ix[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
        return m.m2[6 * p2 + ix[a2][b2]];
      };
      for (int p2 = 0; p2 < 3; ++p2) {
        float* qf = r.q + 6 * p2;
        qf[0] = static_cast<float>(m2(p2, 0, 0));
        qf[1] = static_cast<float>(m2(p2, 1, 1));
        qf[2] = static_cast<float>(m2(p2, 2, 2));
        qf[3] = static_cast<float>(2.0 * m2(p2, 0, 1));
        qf[4] = static_cast<float>(2.0 * m2(p2, 0, 2));
        qf[5] = static_cast<float>(2.0 * m2(p2, 1, 2));
        r.th[p2] = static_cast<float>(0.5 * (m2(p2, 0, 0) + m2(p2, 1, 1) + m2(p2, 2, 2)));
      }
      // [P]_x = P_yz - P_zy, [P]_y = P_zx - P_xz, [P]_z = P_xy - P_yx.
      for (int c = 0; c < 3; ++c) {
        const int p2 = (c + 1) % 3, q2 = (c + 2) % 3;
        for (int b2 = 0; b2 < 3; ++b2) r.k[3 * c + b2] = static_cast<float>(m2(p2, q2, b2) - m2(q2, p2, b2));
      }
      r.w[0] = static_cast<float>(m.m1[5] - m.m1[7]);
      r.w[1] = static_cast<float>(m.m1[6] - m.m1[2]);
      r.w[2] = static_cast<float>(m.m1[1] - m.m1[3]);
      const float sgm = b.nodes[i].sg;
      const double s_mean = m.sa > 0.0 ? m.sas / m.sa : double(sgm) * double(sgm);
      r.s = static_cast<float>(s_mean);
      for (int k = 0; k < 3; ++k) r.n[k] = static_cast<float>(m.ms[k] - m.m0[k] * s_mean);
    }
  });
}

struct Targets {
  const float* x;
  const float* y;
  const float* z;
};

struct SumArgs {
  const SumNode* nodes;
  std::uint32_t n_nodes;
  const ParticleRecord* particles;
  const ParticleRecord* mono;
  const QuadRecord* quad;
  float theta_sq;
  Targets t;
  const std::uint32_t* order;  // null: identity
  // Error-driven acceptance (quadrupole): per-target speed estimates, indexed
  // like the targets, and 4 pi times the tolerance; null speeds: theta alone.
  const float* speed;
  double tol_4pi;
};

struct Counts {
  std::uint64_t near = 0, far = 0;
};

AELITH_INLINE8 v8f masked(const v8i& m, const v8f& v) {
  return (v8f)(m & (v8i)v);  // NOLINT: a vector cast keeps the bits
}

// One source (broadcast) at eight targets, offsets dx = t - p: the kernel
// contributions, unscaled.
AELITH_INLINE8 void source_at_targets(const v8f& dx, const v8f& dy, const v8f& dz, const ParticleRecord& q, v8f& cu,
                                      v8f& cv, v8f& cw) {
  const v8f r2 = (dx * dx + dy * dy + dz * dz) * q.iss;
  const v8f r2p1 = r2 + 1.0f;
  const v8f k = (r2 + 2.5f) * q.isg3 / ((r2p1 * r2p1) * sqrt8(r2p1));
  cu = (q.ay * dz - q.az * dy) * k;
  cv = (q.az * dx - q.ax * dz) * k;
  cw = (q.ax * dy - q.ay * dx) * k;
}

// The quadrupole far field of node q at eight targets, d = t - c.
AELITH_INLINE8 void quad_at_targets(const v8f& dx, const v8f& dy, const v8f& dz, const QuadRecord& q, v8f& cu,
                                    v8f& cv, v8f& cw) {
  const v8f xx = dx * dx, yy = dy * dy, zz = dz * dz;
  const v8f xy = dx * dy, xz = dx * dz, yz = dy * dz;
  const v8f R = xx + yy + zz;
  const float s = q.s;
  const v8f D = R + s;
  const v8f ri = 1.0f / sqrt8(D);  // D^(-1/2)
  const v8f id = ri * ri;          // 1/D
  const v8f qd = id * id * ri;     // D^(-5/2)
  const v8f qi = qd * id;          // D^(-7/2)
  const v8f g = (R + 2.5f * s) * qd;
  const v8f g1 = (-3.0f * R - 10.5f * s) * qi;
  const v8f g2h = (7.5f * R + 33.75f * s) * qi * id;
  const v8f gs = (-3.75f * s) * qi;  // dg/ds
  v8f A[3];
  for (int p = 0; p < 3; ++p) {
    const float* m1 = q.m1 + 3 * p;
    const float* f = q.q + 6 * p;
    const v8f c = q.th[p] - m1[0] * dx - m1[1] * dy - m1[2] * dz;
    const v8f pd = f[0] * xx + f[1] * yy + f[2] * zz + f[3] * xy + f[4] * xz + f[5] * yz;
    A[p] = g * q.m0[p] + gs * q.n[p] + g1 * c + g2h * pd;
  }
  const float* k = q.k;
  cu = (A[1] * dz - A[2] * dy) + g1 * (k[0] * dx + k[1] * dy + k[2] * dz) - g * q.w[0];
  cv = (A[2] * dx - A[0] * dz) + g1 * (k[3] * dx + k[4] * dy + k[5] * dz) - g * q.w[1];
  cw = (A[0] * dy - A[1] * dx) + g1 * (k[6] * dx + k[7] * dy + k[8] * dz) - g * q.w[2];
}

AELITH_INLINE8 Counts sum_range_impl(const SumArgs& a, std::size_t begin, std::size_t end, Velocity3f* out) {
  const SumNode* nodes = a.nodes;
  const std::uint32_t n_nodes = a.n_nodes;
  const v8f theta_sq = splat(a.theta_sq);
  v8u near_count = {}, far_count = {};
  for (std::size_t g0 = begin; g0 < end; g0 += kLanes) {
    const std::size_t gn = std::min(kLanes, end - g0);
    std::uint32_t idx[kLanes];
    v8f gx, gy, gz;
    v8u pos;
    for (std::size_t j = 0; j < kLanes; ++j) {
      const std::size_t k = g0 + std::min(j, gn - 1);
      idx[j] = a.order ? a.order[k] : static_cast<std::uint32_t>(k);
      gx[j] = a.t.x[idx[j]];
      gy[j] = a.t.y[idx[j]];
      gz[j] = a.t.z[idx[j]];
      pos[j] = j < gn ? 0u : n_nodes;
    }
    v8f su = {}, sv = {}, sw = {};
    for (;;) {
      const std::uint32_t u = lane_min(pos);
      if (u >= n_nodes) break;
      const SumNode& nd = nodes[u];
      const v8i here = pos == u;
      const v8f dx = gx - nd.cx, dy = gy - nd.cy, dz = gz - nd.cz;
      const v8i accept = (splat(nd.crit) < theta_sq * (dx * dx + dy * dy + dz * dz)) & here;
      const v8u next = v8u{} + nd.next;
      if (nd.leaf()) {
        const v8i near = here & ~accept;
        pos = here ? next : pos;
        if (lane_any(near)) {
          near_count -= reinterpret_cast<const v8u&>(near) * nd.count;
          const ParticleRecord* pr = a.particles + nd.first;
          v8f nu = {}, nv = {}, nw = {};
          for (std::uint32_t k = 0; k < nd.count; ++k) {
            const ParticleRecord& q = pr[k];
            v8f cu, cv, cw;
            source_at_targets(gx - q.x, gy - q.y, gz - q.z, q, cu, cv, cw);
            nu += cu;
            nv += cv;
            nw += cw;
          }
          su += masked(near, nu);
          sv += masked(near, nv);
          sw += masked(near, nw);
        }
      } else {
        pos = accept ? next : (here ? v8u{} + (u + 1u) : pos);
      }
      if (lane_any(accept)) {
        far_count -= reinterpret_cast<const v8u&>(accept);
        v8f cu, cv, cw;
        source_at_targets(dx, dy, dz, a.mono[u], cu, cv, cw);
        su += masked(accept, cu);
        sv += masked(accept, cv);
        sw += masked(accept, cw);
      }
    }
    su *= kInvFourPi;
    sv *= kInvFourPi;
    sw *= kInvFourPi;
    for (std::size_t j = 0; j < gn; ++j) out[idx[j]] = Velocity3f{su[j], sv[j], sw[j]};
  }
  Counts c;
  for (std::size_t j = 0; j < kLanes; ++j) {
    c.near += near_count[j];
    c.far += far_count[j];
  }
  return c;
}

// The quadrupole walk of a group of kGroupVectors * 8 targets (one vector
// measured faster than two: smaller boxes open fewer leaves): one walk for
// the whole group, a node being accepted when every target of the group
// would accept it (its centroid is farther than b_max / theta from the
// group's bounding box), so every lane of every round does useful work.
constexpr std::size_t kGroupVectors = 1;
// Largest b_max / distance of a node taken by the error-driven acceptance.
constexpr float kErrorCapSq = 0.9f * 0.9f;
constexpr std::size_t kGroupTargets = kGroupVectors * kLanes;

AELITH_INLINE8 Counts group_range_impl(const SumArgs& a, std::size_t begin, std::size_t end, Velocity3f* out) {
  constexpr std::size_t V = kGroupVectors;
  const SumNode* nodes = a.nodes;
  const std::uint32_t n_nodes = a.n_nodes;
  const float theta_sq = a.theta_sq;
  Counts counts;
  for (std::size_t g0 = begin; g0 < end; g0 += kGroupTargets) {
    const std::size_t gn = std::min(kGroupTargets, end - g0);
    std::uint32_t idx[kGroupTargets];
    v8f gx[V], gy[V], gz[V];
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (std::size_t j = 0; j < kGroupTargets; ++j) {
      // Lanes past the group's end repeat its last target.
      const std::size_t k = g0 + std::min(j, gn - 1);
      idx[j] = a.order ? a.order[k] : static_cast<std::uint32_t>(k);
      const float x = a.t.x[idx[j]], y = a.t.y[idx[j]], z = a.t.z[idx[j]];
      gx[j / kLanes][j % kLanes] = x;
      gy[j / kLanes][j % kLanes] = y;
      gz[j / kLanes][j % kLanes] = z;
      const float c[3] = {x, y, z};
      for (int d = 0; d < 3; ++d) {
        // NaN coordinates widen the box to everything: nothing is accepted.
        if (j == 0 || std::isnan(c[d])) {
          lo[d] = std::isnan(c[d]) ? -std::numeric_limits<float>::infinity() : c[d];
          hi[d] = std::isnan(c[d]) ? std::numeric_limits<float>::infinity() : c[d];
        } else {
          lo[d] = std::min(lo[d], c[d]);
          hi[d] = std::max(hi[d], c[d]);
        }
      }
    }
    v8f su[V] = {}, sv[V] = {}, sw[V] = {};
    std::uint64_t near_pairs = 0, far_nodes = 0;
    // With speed estimates, a node is accepted when its truncation estimate
    // sum|alpha| b^3 / e^5 is below the tolerance times the slowest target's
    // speed (all in units of 4 pi u), and b < kErrorCap e; a group with a
    // speed that is not positive and finite falls back to theta.
    double limit_sq = 0.0;
    if (a.speed) {
      float slowest = std::numeric_limits<float>::max();
      bool usable = true;
      for (std::size_t j = 0; j < kGroupTargets && usable; ++j) {
        const float v = a.speed[idx[j]];
        usable = v > 0.0f && v <= std::numeric_limits<float>::max();
        slowest = std::min(slowest, v);
      }
      const double l = usable ? a.tol_4pi * double(slowest) : 0.0;
      limit_sq = std::isfinite(l) && l > 0.0 ? l * l : 0.0;
    }
    std::uint32_t u = 0;
    while (u < n_nodes) {
      const SumNode& nd = nodes[u];
      const float ex = std::max(0.0f, std::max(lo[0] - nd.cx, nd.cx - hi[0]));
      const float ey = std::max(0.0f, std::max(lo[1] - nd.cy, nd.cy - hi[1]));
      const float ez = std::max(0.0f, std::max(lo[2] - nd.cz, nd.cz - hi[2]));
      const float e2 = ex * ex + ey * ey + ez * ez;
      bool accept;
      if (limit_sq > 0.0) {
        const double e2d = e2, sc = nd.scale();
        accept = nd.crit < kErrorCapSq * e2 && sc * sc < limit_sq * (e2d * e2d) * (e2d * e2d) * e2d;
      } else {
        accept = nd.crit < theta_sq * e2;
      }
      if (accept) {
        ++far_nodes;
        const QuadRecord& q = a.quad[u];
        for (std::size_t v = 0; v < V; ++v) {
          v8f cu, cv, cw;
          quad_at_targets(gx[v] - nd.cx, gy[v] - nd.cy, gz[v] - nd.cz, q, cu, cv, cw);
          su[v] += cu;
          sv[v] += cv;
          sw[v] += cw;
        }
        u = nd.next;
      } else if (nd.leaf()) {
        near_pairs += nd.count;
        const ParticleRecord* pr = a.particles + nd.first;
        for (std::uint32_t k = 0; k < nd.count; ++k) {
          const ParticleRecord& q = pr[k];
          for (std::size_t v = 0; v < V; ++v) {
            v8f cu, cv, cw;
            source_at_targets(gx[v] - q.x, gy[v] - q.y, gz[v] - q.z, q, cu, cv, cw);
            su[v] += cu;
            sv[v] += cv;
            sw[v] += cw;
          }
        }
        u = nd.next;
      } else {
        ++u;
      }
    }
    for (std::size_t j = 0; j < gn; ++j) {
      const std::size_t v = j / kLanes, l = j % kLanes;
      out[idx[j]] = Velocity3f{su[v][l] * kInvFourPi, sv[v][l] * kInvFourPi, sw[v][l] * kInvFourPi};
    }
    counts.near += near_pairs * gn;
    counts.far += far_nodes * gn;
  }
  return counts;
}

}  // namespace

namespace detail {

AELITH_CLONES Counts sum_range_mono(const SumArgs& a, std::size_t begin, std::size_t end, Velocity3f* out) {
  return sum_range_impl(a, begin, end, out);
}
AELITH_CLONES Counts sum_range_quad(const SumArgs& a, std::size_t begin, std::size_t end, Velocity3f* out) {
  return group_range_impl(a, begin, end, out);
}
Counts sum_range_mono_baseline(const SumArgs& a, std::size_t begin, std::size_t end, Velocity3f* out) {
  return sum_range_impl(a, begin, end, out);
}
Counts sum_range_quad_baseline(const SumArgs& a, std::size_t begin, std::size_t end, Velocity3f* out) {
  return group_range_impl(a, begin, end, out);
}

}  // namespace detail

std::vector<Velocity3f> induced_velocity_far_field(const ParticleSet& sources, std::span<const float> tx,
                                                   std::span<const float> ty, std::span<const float> tz,
                                                   const FarFieldOptions& options, KernelPath path,
                                                   FarFieldStats* stats, std::span<const float> speed) {
  if (options.kind == FarField::lists) return induced_velocity_tree(sources, tx, ty, tz, options.theta, path);
  AELITH_ASSERT(tx.size() == ty.size() && tx.size() == tz.size());
  const std::size_t m = tx.size();
  std::vector<Velocity3f> out(m);
  if (stats) *stats = {};
  if (m == 0 || sources.empty()) return out;
  const bool quad = options.kind == FarField::quadrupole;
  AELITH_ASSERT(speed.empty() || speed.size() == m);
  const bool adaptive = options.error_driven() && !speed.empty();
  // The tree's storage is kept per thread across evaluations: a march builds
  // trees of about the same size over and over.
  thread_local SumTree tree_cache;
  SumTree& tree = tree_cache;
  build_sum_tree(sources, options.kind, tree);
  const bool self = m == sources.size() && tx.data() == sources.x.data() && ty.data() == sources.y.data() &&
                    tz.data() == sources.z.data();
  std::vector<std::uint32_t> morton;
  if (!self) morton = morton_order(tx, ty, tz);
  const std::uint32_t* order = self ? tree.order.data() : (morton.empty() ? nullptr : morton.data());
  const SumArgs a{tree.nodes.data(),
                  static_cast<std::uint32_t>(tree.nodes.size()),
                  tree.particles.data(),
                  tree.mono.data(),
                  tree.quad.data(),
                  options.theta * options.theta,
                  {tx.data(), ty.data(), tz.data()},
                  order,
                  adaptive ? speed.data() : nullptr,
                  adaptive ? 4.0 * std::numbers::pi * double(options.tolerance) : 0.0};
  using Run = Counts (*)(const SumArgs&, std::size_t, std::size_t, Velocity3f*);
  Run run;
  if (path == KernelPath::baseline) run = quad ? &detail::sum_range_quad_baseline : &detail::sum_range_mono_baseline;
  else run = quad ? &detail::sum_range_quad : &detail::sum_range_mono;
  const std::size_t n_chunks = (m + kTreeChunk - 1) / kTreeChunk;
  std::vector<Counts> counts(n_chunks);
  Velocity3f* o = out.data();
  parallel::for_blocks(m, kTreeChunk, [&](std::size_t begin, std::size_t end) {
    counts[begin / kTreeChunk] = run(a, begin, end, o);
  });
  if (stats) {
    for (const Counts& c : counts) {
      stats->near_pairs += c.near;
      stats->far_nodes += c.far;
    }
  }
  return out;
}

}  // namespace aelith::vpm
