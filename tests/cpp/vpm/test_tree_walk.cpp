// Tree evaluation in tree order and the opt-in far fields, on a wake shed by
// the rotor itself: the walk in tree order and the shared blade tree give the
// bits of the record walk; the far fields approach the direct sum as they
// should.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "../bem_fixtures.hpp"
#include "aelith/vpm/advection.hpp"
#include "aelith/vpm/far_field.hpp"
#include "aelith/vpm/rotor.hpp"
#include "aelith/vpm/tree.hpp"
#include "aelith/vpm/tree_walk.hpp"
#include "aelith/vpm/velocity.hpp"
#include "wake_test_util.hpp"

using namespace aelith;
using namespace aelith::vpm;
using namespace aelith::vpm::testing;

namespace {

using Rotor = VpmRotor<LinearPolar>;

Rotor tree_rotor() {
  VpmConfig cfg;
  cfg.barnes_hut = true;
  cfg.bh_min_particles = 200;
  cfg.max_particles = 100000;
  auto r = make_vpm_rotor(aelith::testing::simple_rotor(), aelith::testing::simple_polar(), cfg);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

// The state of the test rotor after 30 hover steps of 5 degrees with the
// tree: about 2,400 particles in shedding order, rolled up by the tree.
const VpmRotorState& shed_state() {
  static const VpmRotorState s = [] {
    const Rotor r = tree_rotor();
    VpmRotorState st;
    for (int k = 0; k < 30; ++k) {
      st = step(r, aelith::testing::hover_inputs(), st, 8.7266e-4, aelith::IntegrationMethod::SemiImplicit).second;
    }
    return st;
  }();
  return s;
}

const ParticleSet& shed_wake() { return *shed_state().wake; }

void expect_same_bits(const std::vector<Velocity3f>& a, const std::vector<Velocity3f>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(bits(a[i].u), bits(b[i].u)) << what << " target " << i;
    ASSERT_EQ(bits(a[i].v), bits(b[i].v)) << what << " target " << i;
    ASSERT_EQ(bits(a[i].w), bits(b[i].w)) << what << " target " << i;
  }
}

std::vector<Velocity3f> record_walk(const ParticleSet& p, const Points& t, float theta,
                                    KernelPath path = KernelPath::dispatched) {
  return induced_velocity_tree(ParticleTree::build(p), t.sx(), t.sy(), t.sz(), theta, path);
}

std::vector<Velocity3f> self_tree(const ParticleSet& p, float theta, KernelPath path = KernelPath::dispatched) {
  return induced_velocity_tree(p, std::span<const float>(p.x.data(), p.size()),
                               std::span<const float>(p.y.data(), p.size()),
                               std::span<const float>(p.z.data(), p.size()), theta, path);
}

std::vector<Velocity3f> self_far(const ParticleSet& p, FarFieldOptions o, KernelPath path = KernelPath::dispatched,
                                 FarFieldStats* st = nullptr) {
  return induced_velocity_far_field(p, std::span<const float>(p.x.data(), p.size()),
                                    std::span<const float>(p.y.data(), p.size()),
                                    std::span<const float>(p.z.data(), p.size()), o, path, st);
}

struct ErrorStats {
  double median = 0.0, max = 0.0;
};

// Relative errors of v against the double-precision direct sum at the
// targets (every k-th particle).
ErrorStats errors_vs_exact(const ParticleSet& p, const std::vector<Velocity3f>& v, std::size_t every) {
  std::vector<double> e;
  for (std::size_t i = 0; i < p.size(); i += every) {
    double ref[3];
    exact_direct(p, p.x[i], p.y[i], p.z[i], ref);
    const double m = std::sqrt(ref[0] * ref[0] + ref[1] * ref[1] + ref[2] * ref[2]);
    const double du = v[i].u - ref[0], dv = v[i].v - ref[1], dw = v[i].w - ref[2];
    e.push_back(std::sqrt(du * du + dv * dv + dw * dw) / m);
  }
  std::sort(e.begin(), e.end());
  return {e[e.size() / 2], e.back()};
}

}  // namespace

TEST(TreeOrderWalk, ShedWakeGivesTheBitsOfTheRecordWalkForAnyTargetOrderThreadsAndForm) {
  const ParticleSet& w = shed_wake();
  ASSERT_GT(w.size(), 2000u);
  const Points self = positions_of(w);
  const Points cloud = random_points(700, 21, 1.1f);  // Morton order
  Points few;                                          // fewer than two chunks: given order
  for (int i = 0; i < 40; ++i) {
    few.x.push_back(0.05f * i);
    few.y.push_back(-0.02f * i);
    few.z.push_back(0.0f);
  }
  for (float theta : {0.3f, 0.5f}) {
    std::vector<Velocity3f> ref_self, ref_cloud, ref_few;
    {
      ThreadCount one(1);
      ref_self = record_walk(w, self, theta, KernelPath::baseline);
      ref_cloud = record_walk(w, cloud, theta, KernelPath::baseline);
      ref_few = record_walk(w, few, theta, KernelPath::baseline);
    }
    for (int threads : {1, 2, 3}) {
      ThreadCount tc(threads);
      for (KernelPath path : {KernelPath::dispatched, KernelPath::baseline}) {
        expect_same_bits(ref_self, self_tree(w, theta, path), "self, tree order");
        expect_same_bits(ref_self, induced_velocity_tree(w, self.sx(), self.sy(), self.sz(), theta, path),
                         "self positions as other targets, Morton order");
        expect_same_bits(ref_cloud, induced_velocity_tree(w, cloud.sx(), cloud.sy(), cloud.sz(), theta, path),
                         "cloud, Morton order");
        expect_same_bits(ref_few, induced_velocity_tree(w, few.sx(), few.sy(), few.sz(), theta, path), "few targets");
      }
    }
  }
}

TEST(TreeOrderWalk, WalkTreeHoldsTheRecordTreeAndItsTreeOrder) {
  const ParticleSet& w = shed_wake();
  const ParticleTree rt = ParticleTree::build(w);
  const WalkTree wt = WalkTree::build(w);
  ASSERT_EQ(wt.n_nodes(), rt.nodes.size());
  ASSERT_EQ(wt.far.size(), rt.nodes.size() + 1);
  for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
    const TreeNode& a = rt.nodes[i];
    const WalkRecord& b = wt.walk[i];
    const FarRecord& f = wt.far[i];
    ASSERT_EQ(bits(a.cx), bits(b.cx));
    ASSERT_EQ(bits(a.size_sq), bits(b.size_sq));
    ASSERT_EQ(a.next, b.next);
    ASSERT_EQ(a.leaf_start, b.leaf_block * 8u);
    ASSERT_EQ(a.leaf_blocks, b.leaf_blocks);
    ASSERT_EQ(bits(a.az), bits(f.az));
    ASSERT_EQ(bits(a.sg), bits(f.sg));
  }
  EXPECT_EQ(wt.far.back().sg, 1.0f);
  EXPECT_EQ(wt.far.back().ax, 0.0f);
  ASSERT_EQ(wt.leaves.x.size(), rt.leaves.x.size());
  for (std::size_t k = 0; k < rt.leaves.x.size(); ++k) ASSERT_EQ(bits(wt.leaves.sg[k]), bits(rt.leaves.sg[k]));
  // The tree order is a permutation of the particles.
  std::vector<std::uint32_t> sorted = wt.order;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
}

TEST(TreeOrderWalk, MortonOrderIsAPermutationAndSkipsSmallSets) {
  const Points t = random_points(1000, 5);
  std::vector<std::uint32_t> o = morton_order(t.sx(), t.sy(), t.sz());
  ASSERT_EQ(o.size(), 1000u);
  std::sort(o.begin(), o.end());
  for (std::size_t i = 0; i < o.size(); ++i) ASSERT_EQ(o[i], i);
  const Points small = random_points(127, 6);
  EXPECT_TRUE(morton_order(small.sx(), small.sy(), small.sz()).empty());
  // NaN and infinite coordinates still give a permutation.
  Points bad = random_points(300, 7);
  bad.x[3] = std::nanf("");
  bad.y[10] = std::numeric_limits<float>::infinity();
  o = morton_order(bad.sx(), bad.sy(), bad.sz());
  std::sort(o.begin(), o.end());
  for (std::size_t i = 0; i < o.size(); ++i) ASSERT_EQ(o[i], i);
}

TEST(TreeOrderWalk, OneEvaluationForAllBladesEqualsEachBladeWithItsOwnTree) {
  // The march evaluates the wake once at the element midpoints of all
  // blades; each blade's velocities are those of an evaluation of its own.
  const ParticleSet& w = shed_wake();
  const Rotor r = tree_rotor();
  const std::size_t n = r.n_elements;
  Points all, blade[2];
  for (std::size_t b = 0; b < 2; ++b) {
    const double psi = 0.7 + 3.141592653589793 * double(b);
    for (std::size_t i = 0; i < n; ++i) {
      const double rm = r.grid.r_mid[i];
      for (Points* p : {&all, &blade[b]}) {
        p->x.push_back(float(rm * std::cos(psi)));
        p->y.push_back(float(-rm * std::sin(psi)));
        p->z.push_back(0.0f);
      }
    }
  }
  const auto together = induced_velocity(w, all.sx(), all.sy(), all.sz(), VelocityEvaluator::tree(0.5f));
  for (std::size_t b = 0; b < 2; ++b) {
    const auto alone = record_walk(w, blade[b], 0.5f);
    const std::vector<Velocity3f> part(together.begin() + b * n, together.begin() + (b + 1) * n);
    expect_same_bits(alone, part, "blade");
  }
}

TEST(TreeOrderWalk, MarchStepOnAShedWakeIsBitIdenticalForAnyThreadCount) {
  const Rotor r = tree_rotor();
  const VpmRotorState& s = shed_state();
  const MarchInputs in = march_inputs(aelith::testing::hover_inputs());
  for (FarFieldOptions far : {FarFieldOptions{FarField::lists, 0.5f}, FarFieldOptions{FarField::monopole, 0.5f},
                              FarFieldOptions{FarField::quadrupole, 0.5f}}) {
    MarchResult ref;
    {
      ThreadCount one(1);
      ref = march_window(r, in, s, s.psi, 8.7266e-4, far);
    }
    for (int threads : {2, 3}) {
      ThreadCount tc(threads);
      const MarchResult m = march_window(r, in, s, s.psi, 8.7266e-4, far);
      EXPECT_EQ(m.T, ref.T);
      EXPECT_EQ(m.Q, ref.Q);
      const ParticleSet& a = *m.state.wake;
      const ParticleSet& b = *ref.state.wake;
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(bits(a.x[i]), bits(b.x[i])) << i;
        ASSERT_EQ(bits(a.z[i]), bits(b.z[i])) << i;
      }
    }
  }
  // The rotor's own tree evaluation is the step without options.
  const MarchResult plain = march_window(r, in, s, s.psi, 8.7266e-4);
  const MarchResult lists = march_window(r, in, s, s.psi, 8.7266e-4, FarFieldOptions{FarField::lists, 0.5f});
  EXPECT_EQ(plain.T, lists.T);
  for (std::size_t i = 0; i < plain.state.wake->size(); ++i)
    ASSERT_EQ(bits(plain.state.wake->y[i]), bits(lists.state.wake->y[i]));
}

TEST(FarField, MonopoleSummedInTheWalkDiffersFromTheListsByRoundingOnly) {
  const ParticleSet& w = shed_wake();
  for (float theta : {0.0f, 0.5f, 0.8f}) {
    const auto lists = self_tree(w, theta);
    FarFieldStats st;
    const auto summed = self_far(w, {FarField::monopole, theta}, KernelPath::dispatched, &st);
    ASSERT_EQ(lists.size(), summed.size());
    std::vector<double> rel;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const double m = std::sqrt(double(lists[i].u) * lists[i].u + double(lists[i].v) * lists[i].v +
                                 double(lists[i].w) * lists[i].w);
      const double du = double(summed[i].u) - lists[i].u, dv = double(summed[i].v) - lists[i].v,
                   dw = double(summed[i].w) - lists[i].w;
      rel.push_back(std::sqrt(du * du + dv * dv + dw * dw) / (m + 1e-3));
    }
    std::sort(rel.begin(), rel.end());
    EXPECT_LT(rel[rel.size() / 2], 2e-6) << theta;
    EXPECT_LT(rel.back(), 2e-4) << theta;
    // Real particles only: theta 0 meets every particle once per target.
    if (theta == 0.0f) {
      EXPECT_EQ(st.near_pairs, std::uint64_t(w.size()) * w.size());
      EXPECT_EQ(st.far_nodes, 0u);
    } else {
      EXPECT_GT(st.far_nodes, 0u);
      EXPECT_LT(st.near_pairs, std::uint64_t(w.size()) * w.size());
    }
  }
}

TEST(FarField, QuadrupoleErrorFallsAsTheCubeOfTheDistance) {
  // One cluster of coherent and random strengths, seen from far away as a
  // single node (the root is accepted): the monopole error falls as 1/r, the
  // quadrupole error as 1/r^3 relative to the field.
  ParticleSet p = random_particles(200, 31, 0.1f);
  for (std::size_t i = 0; i < p.size(); ++i) p.sg[i] = 0.02f + 0.0001f * float(i % 7);
  // One target per call: the group of the quadrupole walk is the point itself.
  auto rel_err = [&](FarField kind, float r) {
    const float tx[3] = {r, 0.0f, -0.6f * r}, ty[3] = {0.0f, r, 0.0f}, tz[3] = {0.0f, 0.0f, 0.8f * r};
    double worst = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::vector<float> x{tx[i]}, y{ty[i]}, z{tz[i]};
      FarFieldStats st;
      const Velocity3f v = induced_velocity_far_field(p, x, y, z, {kind, 0.95f}, KernelPath::dispatched, &st)[0];
      EXPECT_EQ(st.far_nodes, 1u);  // the root alone
      double ref[3];
      exact_direct(p, tx[i], ty[i], tz[i], ref);
      const double m = std::sqrt(ref[0] * ref[0] + ref[1] * ref[1] + ref[2] * ref[2]);
      const double du = v.u - ref[0], dv = v.v - ref[1], dw = v.w - ref[2];
      worst = std::max(worst, std::sqrt(du * du + dv * dv + dw * dw) / m);
    }
    return worst;
  };
  const double q1 = rel_err(FarField::quadrupole, 0.5f), q2 = rel_err(FarField::quadrupole, 1.0f);
  const double m1 = rel_err(FarField::monopole, 0.5f), m2 = rel_err(FarField::monopole, 1.0f);
  EXPECT_GT(q1 / q2, 5.0);  // about 8 for a third-order error
  EXPECT_LT(q1, 0.2 * m1);
  EXPECT_LT(q2, 0.05 * m2);
  EXPECT_LT(q2, 1e-2);
}

TEST(FarField, QuadrupoleOnAShedWakeBeatsTheMonopoleAndConvergesWithTheta) {
  const ParticleSet& w = shed_wake();
  const ErrorStats mono = errors_vs_exact(w, self_tree(w, 0.5f), 7);
  const ErrorStats q5 = errors_vs_exact(w, self_far(w, {FarField::quadrupole, 0.5f}), 7);
  const ErrorStats q3 = errors_vs_exact(w, self_far(w, {FarField::quadrupole, 0.3f}), 7);
  const ErrorStats q0 = errors_vs_exact(w, self_far(w, {FarField::quadrupole, 0.0f}), 7);
  EXPECT_LT(q5.median, 0.5 * mono.median);
  EXPECT_LT(q5.max, mono.max);
  EXPECT_LT(q3.median, q5.median);
  EXPECT_LT(q3.median, 5e-3);
  // theta 0 accepts nothing: the direct sum up to single-precision rounding.
  EXPECT_LT(q0.max, 1e-4);
}

// The opt-in far fields may fuse multiplies and adds where the processor has
// FMA, so the two compiled forms agree to rounding; each form gives the same
// bits for any thread count.
TEST(FarField, BitIdenticalForAnyThreadCountCloseAcrossKernelForms) {
  const ParticleSet& w = shed_wake();
  const Points cloud = random_points(500, 41, 1.0f);
  for (FarField kind : {FarField::monopole, FarField::quadrupole}) {
    for (KernelPath path : {KernelPath::dispatched, KernelPath::baseline}) {
      std::vector<Velocity3f> ref_self, ref_cloud;
      {
        ThreadCount one(1);
        ref_self = self_far(w, {kind, 0.5f}, path);
        ref_cloud = induced_velocity_far_field(w, cloud.sx(), cloud.sy(), cloud.sz(), {kind, 0.5f}, path);
      }
      for (int threads : {2, 3}) {
        ThreadCount tc(threads);
        expect_same_bits(ref_self, self_far(w, {kind, 0.5f}, path), "self");
        expect_same_bits(ref_cloud,
                         induced_velocity_far_field(w, cloud.sx(), cloud.sy(), cloud.sz(), {kind, 0.5f}, path),
                         "cloud");
      }
    }
    const auto a = self_far(w, {kind, 0.5f}, KernelPath::dispatched);
    const auto b = self_far(w, {kind, 0.5f}, KernelPath::baseline);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double m = std::hypot(b[i].u, b[i].v, b[i].w);
      const double d = std::hypot(a[i].u - b[i].u, a[i].v - b[i].v, a[i].w - b[i].w);
      ASSERT_LE(d, 1e-5 * m + 1e-30) << "target " << i;
    }
  }
}

TEST(FarField, EmptyInputsTargetsOnParticlesAndDegenerateClusters) {
  const ParticleSet none;
  const Points t = random_points(9, 4);
  const std::vector<float> empty;
  for (FarField kind : {FarField::lists, FarField::monopole, FarField::quadrupole}) {
    const auto v = induced_velocity_far_field(none, t.sx(), t.sy(), t.sz(), {kind, 0.5f});
    ASSERT_EQ(v.size(), 9u);
    for (const auto& q : v) EXPECT_EQ(q, (Velocity3f{0, 0, 0}));
    EXPECT_TRUE(induced_velocity_far_field(random_particles(5, 3), empty, empty, empty, {kind, 0.5f}).empty());
    // 40 particles at one point seen from a target on that point and from
    // afar: nothing from the point itself, a finite far field.
    ParticleSet same;
    for (int i = 0; i < 40; ++i) same.push(0.2f, 0.1f, -0.3f, 0.01f * i, -0.02f, 0.03f, 0.05f);
    same.push(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.2f);
    const std::vector<float> px{0.2f, 5.0f}, py{0.1f, 0.0f}, pz{-0.3f, 0.0f};
    const auto on = induced_velocity_far_field(same, px, py, pz, {kind, 0.5f});
    const auto direct = induced_velocity_direct(same, px, py, pz);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_TRUE(std::isfinite(on[i].u) && std::isfinite(on[i].v) && std::isfinite(on[i].w));
    }
    // On the point: the lone particle's field alone (its node is not taken
    // as far field); afar: the whole set as one node, a monopole within its
    // dipole error, a quadrupole much closer.
    EXPECT_NEAR(on[0].v, direct[0].v, 1e-5 * std::fabs(direct[0].v));
    const double tol = kind == FarField::quadrupole ? 0.02 : 0.2;
    EXPECT_NEAR(on[1].v, direct[1].v, tol * std::fabs(direct[1].v));
  }
}

TEST(FarField, AdvectionAndMarchUseTheChosenFarField) {
  const ParticleSet& w = shed_wake();
  ParticleSet a = w, b = w;
  advect_wake(a, 0.0f, 0.0f, -1.0f, 1e-3f, VelocityEvaluator::tree(0.5f, FarField::quadrupole));
  advect_wake(b, 0.0f, 0.0f, -1.0f, 1e-3f, VelocityEvaluator::tree(0.5f));
  bool differ = false;
  double worst = 0.0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    differ = differ || bits(a.x[i]) != bits(b.x[i]);
    worst = std::max(worst, double(std::fabs(a.z[i] - b.z[i])));
  }
  EXPECT_TRUE(differ);
  EXPECT_LT(worst, 3e-4);  // both within their tree error of the same motion
  EXPECT_EQ(select_evaluator(true, 100, 99, {FarField::quadrupole, 0.7f}), VelocityEvaluator::direct());
  EXPECT_EQ(select_evaluator(true, 100, 100, {FarField::quadrupole, 0.7f}),
            VelocityEvaluator::tree(0.7f, FarField::quadrupole));
  EXPECT_EQ(select_evaluator(false, 0, 5000, {FarField::monopole, 0.7f}), VelocityEvaluator::direct());
}

namespace {

std::vector<float> direct_speeds(const ParticleSet& p) {
  const std::vector<Velocity3f> u = induced_velocity_direct(p, std::span<const float>(p.x.data(), p.size()),
                                                            std::span<const float>(p.y.data(), p.size()),
                                                            std::span<const float>(p.z.data(), p.size()));
  std::vector<float> s(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) s[i] = std::sqrt(u[i].u * u[i].u + u[i].v * u[i].v + u[i].w * u[i].w);
  return s;
}

std::vector<Velocity3f> self_far_speed(const ParticleSet& p, FarFieldOptions o, std::span<const float> speed,
                                       FarFieldStats* st = nullptr) {
  return induced_velocity_far_field(p, std::span<const float>(p.x.data(), p.size()),
                                    std::span<const float>(p.y.data(), p.size()),
                                    std::span<const float>(p.z.data(), p.size()), o, KernelPath::dispatched, st,
                                    speed);
}

// The largest relative error among the tenth of the targets (every 3rd
// particle) whose induced speed is smallest.
double slow_tail_error(const ParticleSet& p, const std::vector<Velocity3f>& v, const std::vector<float>& speed) {
  std::vector<std::size_t> idx;
  for (std::size_t i = 0; i < p.size(); i += 3) idx.push_back(i);
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return speed[a] < speed[b]; });
  double worst = 0.0;
  for (std::size_t k = 0; k < idx.size() / 10; ++k) {
    const std::size_t i = idx[k];
    double ref[3];
    exact_direct(p, p.x[i], p.y[i], p.z[i], ref);
    const double du = v[i].u - ref[0], dv = v[i].v - ref[1], dw = v[i].w - ref[2];
    worst = std::max(worst, std::sqrt(du * du + dv * dv + dw * dw) / std::hypot(ref[0], ref[1], ref[2]));
  }
  return worst;
}

}  // namespace

TEST(FarField, ErrorDrivenAcceptanceFollowsTheToleranceAndGuardsSlowTargets) {
  const ParticleSet& w = shed_wake();
  const std::vector<float> speed = direct_speeds(w);
  FarFieldStats geo_st;
  const auto geo = self_far(w, {FarField::quadrupole, 0.7f}, KernelPath::dispatched, &geo_st);
  const ErrorStats geo_err = errors_vs_exact(w, geo, 5);
  ErrorStats prev{1.0, 1.0};
  std::uint64_t prev_work = 0;
  for (float tol : {1.0f, 0.2f, 0.04f, 0.008f}) {
    FarFieldStats st;
    const auto v = self_far_speed(w, {FarField::quadrupole, 0.7f, tol}, speed, &st);
    const ErrorStats e = errors_vs_exact(w, v, 5);
    // Smaller tolerances open more nodes and come closer to the direct sum.
    EXPECT_LT(e.median, prev.median) << tol;
    EXPECT_GT(st.near_pairs + st.far_nodes, prev_work) << tol;
    prev = e;
    prev_work = st.near_pairs + st.far_nodes;
  }
  EXPECT_LT(prev.median, 0.1 * geo_err.median);
  // At no more work than theta 0.7, the nodes near slow targets are opened:
  // the worst error among the slowest tenth falls well below theta's.
  // On this wake theta's worst errors (up to 170 %) fall on slow particles.
  FarFieldStats st;
  const auto v = self_far_speed(w, {FarField::quadrupole, 0.7f, 0.4f}, speed, &st);
  EXPECT_LE(st.near_pairs + st.far_nodes, geo_st.near_pairs + geo_st.far_nodes);
  EXPECT_LT(slow_tail_error(w, v, speed), 0.2 * slow_tail_error(w, geo, speed));
  EXPECT_LT(errors_vs_exact(w, v, 5).max, 0.25 * geo_err.max);
}

TEST(FarField, ErrorDrivenAcceptanceFallsBackToThetaWithoutUsableSpeeds) {
  const ParticleSet& w = shed_wake();
  const auto geo = self_far(w, {FarField::quadrupole, 0.6f});
  const std::size_t n = w.size();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float bad : {0.0f, -1.0f, nan, inf}) {
    const std::vector<float> speed(n, bad);
    expect_same_bits(geo, self_far_speed(w, {FarField::quadrupole, 0.6f, 0.3f}, speed), "bad speeds");
  }
  const std::vector<float> speed = direct_speeds(w);
  expect_same_bits(geo, self_far_speed(w, {FarField::quadrupole, 0.6f, 0.3f}, {}), "no speeds");
  expect_same_bits(geo, self_far_speed(w, {FarField::quadrupole, 0.6f, 0.0f}, speed), "tolerance 0");
  expect_same_bits(self_far(w, {FarField::monopole, 0.6f}),
                   self_far_speed(w, {FarField::monopole, 0.6f, 0.3f}, speed), "monopole");
  // One unusable speed changes only the groups that hold it, and nothing is lost.
  std::vector<float> holed = speed;
  holed[n / 2] = nan;
  const auto a = self_far_speed(w, {FarField::quadrupole, 0.6f, 0.3f}, speed);
  const auto b = self_far_speed(w, {FarField::quadrupole, 0.6f, 0.3f}, holed);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(std::isfinite(b[i].u) && std::isfinite(b[i].v) && std::isfinite(b[i].w));
    changed += bits(a[i].u) != bits(b[i].u) || bits(a[i].v) != bits(b[i].v) || bits(a[i].w) != bits(b[i].w);
  }
  EXPECT_GE(changed, 1u);
  EXPECT_LE(changed, 8u);
}

TEST(FarField, ErrorDrivenStepsCarryTheWakeSpeedsForTheNext) {
  const Rotor r = tree_rotor();
  const RotorInputs in = aelith::testing::hover_inputs();
  const double dt = 8.7266e-4;
  const VpmRotorState& start = shed_state();
  ASSERT_FALSE(start.wake_speed.has_value());  // the rotor's own step keeps none
  const FarFieldOptions quad{FarField::quadrupole, 0.7f, 0.3f};
  const VpmRotorState one = step(r, in, start, dt, aelith::IntegrationMethod::SemiImplicit, quad).second;
  ASSERT_TRUE(one.wake_speed.has_value());
  ASSERT_EQ(one.wake_speed->size(), one.n_particles());
  // They are the wake's induced speeds (at the step's midpoint positions).
  const std::vector<float> now = direct_speeds(*one.wake);
  std::vector<double> rel;
  for (std::size_t i = 0; i < now.size(); ++i) rel.push_back(std::fabs((*one.wake_speed)[i] - now[i]) / now[i]);
  std::sort(rel.begin(), rel.end());
  EXPECT_LT(rel[rel.size() / 2], 0.02);
  // Theta alone, and the rotor's own tree, keep none.
  for (const FarFieldOptions& o : {FarFieldOptions{FarField::quadrupole, 0.7f}, FarFieldOptions{FarField::lists, 0.5f}})
    EXPECT_FALSE(step(r, in, start, dt, aelith::IntegrationMethod::SemiImplicit, o).second.wake_speed.has_value());
  // The next step starts from them: same bits for any thread count, another
  // (close) result without them.
  std::vector<VpmRotorState> next;
  for (int threads : {1, 3}) {
    ThreadCount tc(threads);
    next.push_back(step(r, in, one, dt, aelith::IntegrationMethod::SemiImplicit, quad).second);
  }
  const ParticleSet &a = *next[0].wake, &b = *next[1].wake;
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(bits(a.z[i]), bits(b.z[i]));
  VpmRotorState bare = one;
  bare.wake_speed.reset();
  const VpmRotorState after_bare = step(r, in, bare, dt, aelith::IntegrationMethod::SemiImplicit, quad).second;
  const ParticleSet& c = *after_bare.wake;
  bool differ = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    differ = differ || bits(a.z[i]) != bits(c.z[i]);
    ASSERT_NEAR(a.z[i], c.z[i], 1e-4f);
  }
  EXPECT_TRUE(differ);
  // A wake cut to max_particles keeps one speed per particle; merging drops them.
  VpmConfig cfg = r.config;
  cfg.max_particles = one.n_particles() - 100;
  const Rotor capped = make_vpm_rotor(aelith::testing::simple_rotor(), aelith::testing::simple_polar(), cfg).value();
  const VpmRotorState cut = step(capped, in, one, dt, aelith::IntegrationMethod::SemiImplicit, quad).second;
  ASSERT_TRUE(cut.wake_speed.has_value());
  EXPECT_EQ(cut.wake_speed->size(), cut.n_particles());
  EXPECT_EQ(cut.n_particles(), cfg.max_particles);
  cfg = r.config;
  cfg.merge_wake = true;
  cfg.merge_every = 1;
  const Rotor merging = make_vpm_rotor(aelith::testing::simple_rotor(), aelith::testing::simple_polar(), cfg).value();
  EXPECT_FALSE(step(merging, in, one, dt, aelith::IntegrationMethod::SemiImplicit, quad).second.wake_speed.has_value());
}
