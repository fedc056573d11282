// Free-wake step and tree evaluation table on a marched rotor wake.
//
//   bench_wake_step gen DIR     marches a 2-blade, 20-element rotor in hover
//                               (5 degrees per step, tree theta 0.5) until its
//                               wake holds 70,000 particles and saves the state
//                               at 20,000 and 70,000 particles in DIR;
//   bench_wake_step table DIR [reps [N]]
//                               loads them (only N particles when given) and
//                               prints, for 1 and 2 threads,
//                               the time of one self-evaluation of the wake
//                               (one advection stage) for the previous tree
//                               walk (kept here as the reference), the walk in
//                               tree order, and each opt-in far field, with
//                               their median and maximum relative error
//                               against the direct sum (every 10th particle)
//                               and their interaction rate against the direct
//                               kernel's in the same run; then the wake work of
//                               one march step, previous against current, and
//                               whole march steps with each far field: the
//                               quadrupole at the largest theta whose median
//                               and maximum error are within the rotor tree's
//                               at 0.5, and monopole and quadrupole each at
//                               the theta that gives a median error of 1%
//                               (found by bisection), side by side;
//   bench_wake_step profile DIR N WHAT THETA THREADS REPS
//                               runs one evaluation REPS times (for a
//                               profiler) and prints its time.
//
// Variants are timed in interleaved rounds (old and new side by side); the
// table gives the median and the best round.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "aelith/parallel.hpp"
#include "aelith/vpm/advection.hpp"
#include "aelith/vpm/far_field.hpp"
#include "aelith/vpm/rotor.hpp"
#include "aelith/vpm/tree.hpp"
#include "aelith/vpm/tree_walk.hpp"
#include "aelith/vpm/velocity.hpp"
#include "wake_file.hpp"

using namespace aelith;
using namespace aelith::vpm;
namespace par = aelith::parallel;

namespace {

RotorDefinition bench_rotor() {
  RotorDefinition d;
  d.blade.n_blades = 2;
  d.blade.radius_m = 1.0;
  d.blade.root_cutout_m = 0.1;
  d.blade.chord_m = 0.06;
  d.blade.twist_deg = -8.0;
  d.blade.n_elements = 20;
  d.airfoil = {0.0, 5.7, 0.01, 15.0};
  d.name = "bench rotor";
  return d;
}

RotorInputs hover() {
  RotorInputs in;
  in.collective_rad = 10.0 * DEG_TO_RAD;
  in.omega_rad_s = 100.0;
  in.rho_kg_m3 = 1.225;
  return in;
}

constexpr double kDt = 5.0 * 3.141592653589793 / 180.0 / 100.0;  // 5 degrees per step

int generate(const std::string& dir) {
  VpmConfig cfg;
  cfg.barnes_hut = true;
  cfg.bh_theta = 0.5f;
  cfg.max_particles = 70000;
  auto rotor = make_vpm_rotor(bench_rotor(), LinearPolar::from_parameters({0.0, 5.7, 0.01, 15.0}), cfg);
  if (!rotor.ok()) return 1;
  VpmRotorState s;
  bool saved20 = false;
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; s.n_particles() < 70000; ++k) {
    s = step(rotor.value(), hover(), s, kDt, aelith::IntegrationMethod::SemiImplicit).second;
    if (k % 50 == 0)
      std::printf("step %d: %zu particles, %.1f s\n", k, s.n_particles(),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!saved20 && s.n_particles() >= 20000) {
      VpmRotorState c = s;
      c.wake->remove_oldest(c.wake->size() - 20000);
      if (!aelith::bench::save_state(dir + "/wake_20000.bin", c)) return 1;
      saved20 = true;
    }
  }
  s.wake->remove_oldest(s.wake->size() - 70000);
  return aelith::bench::save_state(dir + "/wake_70000.bin", s) ? 0 : 1;
}


double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Errors {
  double median = 0, max = 0;
};

Errors errors(const std::vector<Velocity3f>& v, const std::vector<std::size_t>& sample,
              const std::vector<Velocity3f>& ref) {
  std::vector<double> e;
  for (std::size_t k = 0; k < sample.size(); ++k) {
    const Velocity3f& a = v[sample[k]];
    const Velocity3f& b = ref[k];
    const double du = double(a.u) - b.u, dv = double(a.v) - b.v, dw = double(a.w) - b.w;
    const double m = std::sqrt(double(b.u) * b.u + double(b.v) * b.v + double(b.w) * b.w);
    e.push_back(std::sqrt(du * du + dv * dv + dw * dw) / m);
  }
  std::sort(e.begin(), e.end());
  return {e[e.size() / 2], e.back()};
}

// Per target, the interaction lanes of the rotor's tree walk: leaf lanes
// (fillers included) and far nodes.
double tree_lanes_per_target(const ParticleTree& t, const ParticleSet& p, float theta) {
  const float th2 = theta * theta;
  double lanes = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    std::uint32_t u = 0;
    while (u < t.nodes.size()) {
      const TreeNode& n = t.nodes[u];
      const float dx = p.x[i] - n.cx, dy = p.y[i] - n.cy, dz = p.z[i] - n.cz;
      if (n.size_sq < th2 * (dx * dx + dy * dy + dz * dz)) {
        lanes += 1;
        u = n.next;
      } else if (n.leaf_blocks > 0) {
        lanes += 8.0 * n.leaf_blocks;
        u = n.next;
      } else {
        ++u;
      }
    }
  }
  return lanes / double(p.size());
}

std::vector<Velocity3f> self_previous(const ParticleSet& p, float theta) {
  const ParticleTree tree = ParticleTree::build(p);
  return induced_velocity_tree(tree, std::span<const float>(p.x.data(), p.size()),
                               std::span<const float>(p.y.data(), p.size()),
                               std::span<const float>(p.z.data(), p.size()), theta);
}

std::vector<Velocity3f> self_far(const ParticleSet& p, const FarFieldOptions& o, FarFieldStats* st = nullptr,
                                 std::span<const float> speed = {}) {
  return induced_velocity_far_field(p, std::span<const float>(p.x.data(), p.size()),
                                    std::span<const float>(p.y.data(), p.size()),
                                    std::span<const float>(p.z.data(), p.size()), o, KernelPath::dispatched, st,
                                    speed);
}



// The wake work of one march step as the previous code did it: a tree and a
// walk per blade at its element midpoints, then two advection stages, each
// with its own tree, all with the record walk.
void previous_step_wake_work(const ParticleSet& wake, std::size_t n_blades, std::size_t n_el, float theta) {
  std::vector<float> tx(n_el), ty(n_el), tz(n_el);
  for (std::size_t b = 0; b < n_blades; ++b) {
    for (std::size_t i = 0; i < n_el; ++i) {
      const double r = 0.1 + 0.9 * (double(i) + 0.5) / double(n_el), a = 3.14159 * double(b);
      tx[i] = float(r * std::cos(a));
      ty[i] = float(-r * std::sin(a));
      tz[i] = 0.0f;
    }
    const ParticleTree tree = ParticleTree::build(wake);
    volatile float sink = induced_velocity_tree(tree, tx, ty, tz, theta)[0].u;
    (void)sink;
  }
  ParticleSet w = wake;
  const std::vector<Velocity3f> q = self_previous(w, theta);
  ParticleSet mid = w;
  for (std::size_t i = 0; i < w.size(); ++i) {
    mid.x[i] = w.x[i] + 1e-4f * q[i].u;
    mid.y[i] = w.y[i] + 1e-4f * q[i].v;
    mid.z[i] = w.z[i] + 1e-4f * q[i].w;
  }
  const std::vector<Velocity3f> r = self_previous(mid, theta);
  for (std::size_t i = 0; i < w.size(); ++i) w.x[i] += 2e-4f * r[i].u;
}

// The same work with the current code: one tree for all blade points, the
// advection stages walked in tree order.
void current_step_wake_work(const ParticleSet& wake, std::size_t n_blades, std::size_t n_el, float theta) {
  std::vector<float> tx(n_blades * n_el), ty(n_blades * n_el), tz(n_blades * n_el);
  for (std::size_t b = 0; b < n_blades; ++b) {
    for (std::size_t i = 0; i < n_el; ++i) {
      const double r = 0.1 + 0.9 * (double(i) + 0.5) / double(n_el), a = 3.14159 * double(b);
      tx[b * n_el + i] = float(r * std::cos(a));
      ty[b * n_el + i] = float(-r * std::sin(a));
      tz[b * n_el + i] = 0.0f;
    }
  }
  volatile float sink = induced_velocity_tree(wake, tx, ty, tz, theta)[0].u;
  (void)sink;
  ParticleSet w = wake;
  advect_wake(w, 0.0f, 0.0f, 0.0f, 1e-4f, VelocityEvaluator::tree(theta));
}

struct Timing {
  std::vector<double> t;
  double median() const {
    std::vector<double> s = t;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
  double best() const { return *std::min_element(t.begin(), t.end()); }
};

struct Variant {
  std::string name;
  std::function<void()> run;
  double pairs_per_target = 0;  // interactions per target
  Errors err;
  Timing time;
};

int table(const std::string& dir, int reps, int only_n) {
  const auto rotor = make_vpm_rotor(bench_rotor(), LinearPolar::from_parameters({0.0, 5.7, 0.01, 15.0}), [] {
    VpmConfig c;
    c.barnes_hut = true;
    c.max_particles = 1000000;
    return c;
  }());
  std::printf("# free-wake tree evaluation: one self-evaluation of the wake (an advection stage)\n");
  for (int n : {20000, 70000}) {
    if (only_n != 0 && n != only_n) continue;
    const auto state = aelith::bench::load_state(dir + "/wake_" + std::to_string(n) + ".bin");
    if (!state) {
      std::printf("(no wake file for %d particles in %s: run `gen` first)\n", n, dir.c_str());
      continue;
    }
    const ParticleSet& p = *state->wake;
    std::vector<std::size_t> sample;
    std::vector<float> sx, sy, sz;
    for (std::size_t i = 0; i < p.size(); i += 10) {
      sample.push_back(i);
      sx.push_back(p.x[i]);
      sy.push_back(p.y[i]);
      sz.push_back(p.z[i]);
    }
    par::set_num_threads(0);
    const std::vector<Velocity3f> ref = induced_velocity_direct(p, sx, sy, sz);

    std::vector<Variant> vs;
    const ParticleTree ptree = ParticleTree::build(p);
    const double lanes = tree_lanes_per_target(ptree, p, 0.5f);
    vs.push_back({"tree 0.5, previous walk (reference)", [&] { self_previous(p, 0.5f); }, lanes, {}, {}});
    vs.push_back({"tree 0.5, tree order", [&] {
                    induced_velocity_tree(p, std::span<const float>(p.x.data(), p.size()),
                                          std::span<const float>(p.y.data(), p.size()),
                                          std::span<const float>(p.z.data(), p.size()), 0.5f);
                  }, lanes, {}, {}});
    vs.push_back({"build only (tree of the walk)", [&] { WalkTree::build(p); }, 0, {}, {}});
    const std::pair<FarField, float> opts[] = {
        {FarField::monopole, 0.5f},   {FarField::monopole, 0.3f},   {FarField::monopole, 0.2f},
        {FarField::quadrupole, 1.0f}, {FarField::quadrupole, 0.9f}, {FarField::quadrupole, 0.8f},
        {FarField::quadrupole, 0.75f}, {FarField::quadrupole, 0.7f}, {FarField::quadrupole, 0.6f},
        {FarField::quadrupole, 0.5f}, {FarField::quadrupole, 0.3f}};
    for (auto [k, th] : opts) {
      char name[96];
      std::snprintf(name, sizeof name, "%s %.2f, summed in walk", k == FarField::monopole ? "monopole" : "quadrupole",
                    double(th));
      FarFieldStats st;
      const FarFieldOptions o{k, th};
      self_far(p, o, &st);
      vs.push_back({name, [&p, o] { self_far(p, o); },
                    double(st.near_pairs + st.far_nodes) / double(p.size()), {}, {}});
    }
    // Errors (once, default threads).
    vs[0].err = errors(self_previous(p, 0.5f), sample, ref);
    vs[1].err = vs[0].err;
    for (std::size_t k = 3; k < vs.size(); ++k) {
      const auto [kind, th] = opts[k - 3];
      vs[k].err = errors(self_far(p, {kind, th}), sample, ref);
    }

    // The quadrupole at the rotor tree's accuracy: the largest theta of the
    // list whose median and maximum error are both no larger than the tree's
    // at 0.5.
    float q_match = 0.0f;
    for (std::size_t k = 3; k < vs.size(); ++k) {
      const auto [kind, th] = opts[k - 3];
      if (kind == FarField::quadrupole && vs[k].err.median <= vs[0].err.median && vs[k].err.max <= vs[0].err.max)
        q_match = std::max(q_match, th);
    }
    if (q_match == 0.0f)
      std::printf("(no quadrupole theta of the list reaches the rotor tree's accuracy: the tree-accuracy rows below "
                  "run at theta 0, the direct sum)\n");
    // The largest value in [lo, hi] (bisection, 8 halvings) whose evaluation
    // has a median error of at most 1%, with its errors in `at`.
    auto largest_at_one_percent = [&](float lo, float hi, auto&& eval, Errors& at) {
      at = errors(eval(lo), sample, ref);
      for (int it = 0; it < 8; ++it) {
        const float mid = 0.5f * (lo + hi);
        const Errors e = errors(eval(mid), sample, ref);
        if (e.median <= 1e-2) {
          lo = mid;
          at = e;
        } else {
          hi = mid;
        }
      }
      return lo;
    };
    // Each far field at a median error of 1%: the largest theta in [0.05, 1.2].
    auto theta_at_one_percent = [&](FarField kind, Errors& at) {
      return largest_at_one_percent(0.05f, 1.2f, [&](float th) { return self_far(p, {kind, th}); }, at);
    };
    Errors mono1_err, quad1_err;
    const float mono1 = theta_at_one_percent(FarField::monopole, mono1_err);
    const float quad1 = theta_at_one_percent(FarField::quadrupole, quad1_err);
    std::printf("\n%d particles: rotor tree 0.5 errors median %.2e max %.2e; quadrupole at that accuracy: theta %.2f\n"
                "  median error 1%%: monopole theta %.3f (median %.2e, max %.2e), quadrupole theta %.3f (median %.2e, "
                "max %.2e)\n",
                n, vs[0].err.median, vs[0].err.max, double(q_match), double(mono1), mono1_err.median, mono1_err.max,
                double(quad1), quad1_err.median, quad1_err.max);
    {
      char name[96];
      std::snprintf(name, sizeof name, "monopole %.3f (1%% median), in walk", double(mono1));
      FarFieldStats st;
      self_far(p, {FarField::monopole, mono1}, &st);
      vs.push_back({name, [&p, mono1] { self_far(p, {FarField::monopole, mono1}); },
                    double(st.near_pairs + st.far_nodes) / double(p.size()), mono1_err, {}});
      std::snprintf(name, sizeof name, "quadrupole %.3f (1%% median), in walk", double(quad1));
      self_far(p, {FarField::quadrupole, quad1}, &st);
      vs.push_back({name, [&p, quad1] { self_far(p, {FarField::quadrupole, quad1}); },
                    double(st.near_pairs + st.far_nodes) / double(p.size()), quad1_err, {}});
    }

    // The error-driven acceptance as the second advection stage sees it:
    // speeds from the geometric quadrupole at the same positions (the first
    // stage's), then tolerances. Its tree accuracy and 1% points: the largest
    // tolerance of the list within the rotor tree's median and maximum, and
    // by bisection the largest with a median of 1% after the quadrupole's 1%
    // theta.
    const std::size_t n_fixed = vs.size();
    const std::vector<float> speed_q = induced_speeds(self_far(p, {FarField::quadrupole, q_match}));
    const std::vector<float> speed_1 = induced_speeds(self_far(p, {FarField::quadrupole, quad1}));
    const float tols[] = {0.2f, 0.3f, 0.4f, 0.5f};
    float t_match = 0.0f;
    for (float tol : tols) {
      char name[96];
      std::snprintf(name, sizeof name, "quadrupole %.2f, tolerance %.2f", double(q_match), double(tol));
      FarFieldStats st;
      const FarFieldOptions o{FarField::quadrupole, q_match, tol};
      const Errors e = errors(self_far(p, o, &st, speed_q), sample, ref);
      vs.push_back({name, [&p, o, &speed_q] { self_far(p, o, nullptr, speed_q); },
                    double(st.near_pairs + st.far_nodes) / double(p.size()), e, {}});
      if (e.median <= vs[0].err.median && e.max <= vs[0].err.max) t_match = std::max(t_match, tol);
    }
    Errors tol1_err;
    const float tol1 = largest_at_one_percent(
        0.01f, 2.0f, [&](float tol) { return self_far(p, {FarField::quadrupole, quad1, tol}, nullptr, speed_1); },
        tol1_err);
    {
      char name[96];
      std::snprintf(name, sizeof name, "quadrupole %.3f, tolerance %.3f (1%%)", double(quad1), double(tol1));
      FarFieldStats st;
      const FarFieldOptions o{FarField::quadrupole, quad1, tol1};
      self_far(p, o, &st, speed_1);
      vs.push_back({name, [&p, o, &speed_1] { self_far(p, o, nullptr, speed_1); },
                    double(st.near_pairs + st.far_nodes) / double(p.size()), tol1_err, {}});
    }
    std::printf("  error-driven second stage: tolerance %.2f at the tree's accuracy (after theta %.2f); median error "
                "1%%: tolerance %.3f (median %.2e, max %.2e) after theta %.3f\n",
                double(t_match), double(q_match), double(tol1), tol1_err.median, tol1_err.max, double(quad1));

    for (int threads : {1, 2}) {
      par::set_num_threads(threads);
      // Direct kernel rate in this run, on the sample targets.
      Timing direct;
      for (int r = 0; r < 3; ++r) {
        const double t0 = now();
        induced_velocity_direct(p, sx, sy, sz);
        direct.t.push_back(now() - t0);
      }
      const double direct_rate = double(p.size()) * double(sx.size()) / direct.best() / threads;
      for (Variant& v : vs) v.time.t.clear();
      for (int r = 0; r < reps; ++r) {
        for (Variant& v : vs) {
          const double t0 = now();
          v.run();
          v.time.t.push_back(now() - t0);
        }
      }
      std::printf("\n## %d particles, %d thread%s (direct kernel %.2fe8 interactions/s per thread)\n", n, threads,
                  threads > 1 ? "s" : "", direct_rate / 1e8);
      std::printf("%-40s %9s %9s %8s %9s %8s %9s %9s\n", "variant", "median ms", "best ms", "vs prev", "pairs/tgt",
                  "rate/dir", "err med", "err max");
      const double prev = vs[0].time.median();
      for (const Variant& v : vs) {
        const double rate = v.pairs_per_target * double(p.size()) / v.time.best() / threads;
        std::printf("%-40s %9.1f %9.1f %7.2fx", v.name.c_str(), 1e3 * v.time.median(), 1e3 * v.time.best(),
                    prev / v.time.median());
        if (v.pairs_per_target > 0) {
          std::printf(" %9.0f %8.2f %9.2e %9.2e\n", v.pairs_per_target, rate / direct_rate, v.err.median, v.err.max);
        } else {
          std::printf("\n");
        }
      }
      // The wake work of a march step and a whole march step.
      const FarFieldOptions step_opts[] = {{FarField::lists, 0.5f},
                                           {FarField::monopole, 0.5f},
                                           {FarField::quadrupole, q_match},
                                           {FarField::monopole, mono1},
                                           {FarField::quadrupole, quad1},
                                           {FarField::quadrupole, q_match, t_match},
                                           {FarField::quadrupole, quad1, tol1},
                                           {FarField::lists, mono1}};
      constexpr int kSteps = 8;
      char step_names[kSteps][96];
      std::snprintf(step_names[0], 96, "march step, tree 0.5 (rotor's own)");
      std::snprintf(step_names[1], 96, "march step, monopole 0.5 in walk");
      std::snprintf(step_names[2], 96, "march step, quadrupole %.2f (tree acc.)", double(q_match));
      std::snprintf(step_names[3], 96, "march step, monopole %.3f (1%% median)", double(mono1));
      std::snprintf(step_names[4], 96, "march step, quadrupole %.3f (1%% median)", double(quad1));
      std::snprintf(step_names[5], 96, "march step, quad %.2f + tol %.2f (tree acc.)", double(q_match),
                    double(t_match));
      std::snprintf(step_names[6], 96, "march step, quad %.3f + tol %.3f (1%%)", double(quad1), double(tol1));
      std::snprintf(step_names[7], 96, "march step, tree %.3f (rotor's own, 1%%)", double(mono1));
      // The error-driven steps start from a state that carries its wake's
      // speeds, as a state made by such a step does (here from the geometric
      // quadrupole at the same positions, so that every step marches the
      // same wake).
      VpmRotorState with_speed_q = *state, with_speed_1 = *state;
      with_speed_q.wake_speed = speed_q;
      with_speed_1.wake_speed = speed_1;
      const VpmRotorState* start[kSteps] = {&*state, &*state, &*state, &*state, &*state,
                                            &with_speed_q, &with_speed_1, &*state};
      Timing prev_step, cur_step, march[kSteps];
      const MarchInputs in = march_inputs(hover());
      for (int r = 0; r < reps; ++r) {
        double t0 = now();
        previous_step_wake_work(p, 2, 20, 0.5f);
        prev_step.t.push_back(now() - t0);
        t0 = now();
        current_step_wake_work(p, 2, 20, 0.5f);
        cur_step.t.push_back(now() - t0);
        for (int k = 0; k < kSteps; ++k) {
          t0 = now();
          march_window(rotor.value(), in, *start[k], state->psi, kDt, step_opts[k]);
          march[k].t.push_back(now() - t0);
        }
      }
      std::printf("%-40s %9.1f %9.1f %7.2fx\n", "step wake work, previous (reference)", 1e3 * prev_step.median(),
                  1e3 * prev_step.best(), 1.0);
      std::printf("%-40s %9.1f %9.1f %7.2fx\n", "step wake work, current", 1e3 * cur_step.median(),
                  1e3 * cur_step.best(), prev_step.median() / cur_step.median());
      for (int k = 0; k < kSteps; ++k) {
        std::printf("%-40s %9.1f %9.1f %7.2fx\n", step_names[k], 1e3 * march[k].median(), 1e3 * march[k].best(),
                    prev_step.median() / march[k].median());
      }
      const Variant& m1 = vs[n_fixed - 2];
      const Variant& q1 = vs[n_fixed - 1];
      const Variant& a1 = vs.back();
      std::printf("at 1%% median error, quadrupole against monopole: evaluation %.2fx, march step %.2fx\n",
                  m1.time.median() / q1.time.median(), march[3].median() / march[4].median());
      std::printf("at 1%% median error, error-driven quadrupole against monopole: second-stage evaluation %.2fx, "
                  "march step %.2fx (against the rotor's own tree at that theta: %.2fx)\n",
                  m1.time.median() / a1.time.median(), march[3].median() / march[6].median(),
                  march[7].median() / march[6].median());
    }
  }
  par::set_num_threads(0);
  return 0;
}

}  // namespace

// Runs one evaluation many times, for a profiler: WHAT is "lists", "mono",
// "quad" (a self-evaluation), "step" (a march step with the lists) or "qstep"
// (a march step with the quadrupole at THETA and tolerance 0.4).
int profile(const std::string& dir, int n, const std::string& what, float theta, int threads, int reps) {
  const auto state = aelith::bench::load_state(dir + "/wake_" + std::to_string(n) + ".bin");
  if (!state) return 1;
  const ParticleSet& p = *state->wake;
  par::set_num_threads(threads);
  const auto rotor = make_vpm_rotor(bench_rotor(), LinearPolar::from_parameters({0.0, 5.7, 0.01, 15.0}), [] {
    VpmConfig c;
    c.barnes_hut = true;
    c.max_particles = 1000000;
    return c;
  }());
  const MarchInputs in = march_inputs(hover());
  const double t0 = now(), c0 = std::clock() / double(CLOCKS_PER_SEC);
  for (int r = 0; r < reps; ++r) {
    if (what == "step") {
      march_window(rotor.value(), in, *state, state->psi, kDt, FarFieldOptions{FarField::lists, theta});
    } else if (what == "qstep") {
      march_window(rotor.value(), in, *state, state->psi, kDt, FarFieldOptions{FarField::quadrupole, theta, 0.4f});
    } else {
      const FarField k = what == "lists" ? FarField::lists : what == "mono" ? FarField::monopole : FarField::quadrupole;
      self_far(p, {k, theta});
    }
  }
  std::printf("%s %d: %.1f ms per call (processor time %.1f ms)\n", what.c_str(), n, 1e3 * (now() - t0) / reps,
              1e3 * (std::clock() / double(CLOCKS_PER_SEC) - c0) / reps);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 8 && std::strcmp(argv[1], "profile") == 0)
    return profile(argv[2], std::atoi(argv[3]), argv[4], float(std::atof(argv[5])), std::atoi(argv[6]),
                   std::atoi(argv[7]));
  if (argc >= 3 && std::strcmp(argv[1], "gen") == 0) return generate(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "table") == 0)
    return table(argv[2], argc >= 4 ? std::atoi(argv[3]) : 5, argc >= 5 ? std::atoi(argv[4]) : 0);
  std::fprintf(stderr, "usage: %s gen DIR | table DIR [reps [N]]\n", argv[0]);
  return 2;
}
