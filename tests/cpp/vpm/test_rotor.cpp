#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../bem_fixtures.hpp"
#include "aelith/quasi_static_bem.hpp"
#include "aelith/vpm/maintenance.hpp"
#include "aelith/vpm/rotor.hpp"

using namespace aelith;
using namespace aelith::vpm;
using aelith::testing::hover_inputs;
using aelith::testing::simple_polar;
using aelith::testing::simple_rotor;

namespace {

constexpr double kTwoPi = 6.283185307179586;

using Rotor = VpmRotor<LinearPolar>;

Rotor make_rotor(const VpmConfig& cfg = {}, const RotorDefinition& defn = simple_rotor()) {
  Result<Rotor> r = make_vpm_rotor(defn, simple_polar(), cfg);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

std::pair<AeroResult, VpmRotorState> step_ok(const Rotor& r, const RotorInputs& in, const VpmRotorState& s,
                                             double dt) {
  return step(r, in, s, dt, IntegrationMethod::SemiImplicit);
}

double thrust(const AeroResult& a) { return -a.F_world.z; }

// A state after a few steps: a wake of some hundred particles.
VpmRotorState warmed(const Rotor& r, int steps, double dt = 0.005) {
  VpmRotorState s;
  for (int k = 0; k < steps; ++k) s = step_ok(r, hover_inputs(), s, dt).second;
  return s;
}

BladeGeometry blade(double r0, double R, std::uint64_t n) {
  BladeGeometry b;
  b.n_blades = 2;
  b.root_cutout_m = r0;
  b.radius_m = R;
  b.chord_m = 0.05;
  b.n_elements = n;
  return b;
}

}  // namespace

TEST(VpmGrid, CosineSpacingWithLocalCores) {
  const LiftingLineGrid g = build_lifting_line_grid(blade(0.2, 1.0, 4), VpmConfig{});
  const double edges[] = {0.2, 0.3171573, 0.6, 0.8828427, 1.0};
  const double widths[] = {0.1171573, 0.2828427, 0.2828427, 0.1171573};
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(g.r_edge[j], edges[j], 1e-7);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.dr[i], widths[i], 1e-7);
  EXPECT_DOUBLE_EQ(g.dr_uniform, 0.2);
  const float s = 0.18f;
  EXPECT_EQ(static_cast<double>(s), 0.18000000715255737);
  const float mid[] = {0.1054416f, s, s, 0.1054416f};
  const float edge[] = {0.1054416f, s, s, s, 0.1054416f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.sigma_mid[i], mid[i], 1e-7);
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(g.sigma_edge[j], edge[j], 1e-7);
  EXPECT_EQ(g.sigma_mid[1], s);
}

TEST(VpmGrid, CoreSizesStayBetweenHalfAndFullSigma) {
  for (bool clustering : {false, true}) {
    for (bool local : {false, true}) {
      VpmConfig cfg;
      cfg.tip_clustering = clustering;
      cfg.local_core = local;
      const LiftingLineGrid g = build_lifting_line_grid(blade(0.15, 1.0, 30), cfg);
      std::vector<float> all = g.sigma_mid;
      all.insert(all.end(), g.sigma_edge.begin(), g.sigma_edge.end());
      for (float s : all) {
        if (!clustering || !local) {
          EXPECT_EQ(s, cfg.sigma);
        } else {
          EXPECT_GE(s, cfg.sigma * 0.5f);
          EXPECT_LE(s, cfg.sigma);
        }
      }
      if (clustering && local) {
        EXPECT_EQ(g.sigma_edge[0], cfg.sigma * 0.5f);  // the tip and root crowd
      }
      if (!clustering) {
        for (double w : g.dr) EXPECT_NEAR(w, 0.85 / 30, 1e-15);
      }
    }
  }
}

TEST(VpmRotor, ConstructionKeepsDefinitionPiecesAndRejectsNoElements) {
  RotorDefinition d = simple_rotor(8);
  d.control = ControlProperties{0.5, 30.0};
  d.flap = FlapProperties{0.2, 5.0};
  const Rotor r = make_rotor({}, d);
  EXPECT_EQ(r.n_blades, 2u);
  EXPECT_EQ(r.n_elements, 8u);
  EXPECT_TRUE(r.flap.has_value());
  EXPECT_FALSE(r.servo_active);
  EXPECT_EQ(r.swashplate_gain, 0.5);
  EXPECT_EQ(r.swashplate_phase_rad, 30.0 * 0.017453292519943295);
  double s = 0.0;
  for (std::size_t i = 0; i < 8; ++i) s += std::pow(r.grid.r_mid[i], 2) * r.grid.chord[i] * r.grid.dr[i];
  EXPECT_NEAR(r.servo_stiffness_integral, s, 1e-15);

  auto bad = make_vpm_rotor(simple_rotor(0), simple_polar(), VpmConfig{});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.failure().kind, ErrorKind::Value);
  EXPECT_EQ(bad.failure().message, kNoElementsMessage);
}

TEST(VpmAzimuth, WrapsIntoHalfOpenTurn) {
  struct Case {
    double in, out;
  } cases[] = {{0.0, 0.0}, {-1e-17, 0.0}, {kTwoPi, 0.0}, {7.0, 7.0 - kTwoPi}, {-1.0, kTwoPi - 1.0}, {-0.0, 0.0}};
  for (const Case& c : cases) {
    const double w = wrap_azimuth(c.in);
    EXPECT_EQ(w, c.out) << c.in;
    EXPECT_FALSE(std::signbit(w)) << c.in;
  }
  // Through the march: a tiny backwards step from psi = 0.
  const Rotor r = make_rotor();
  RotorInputs in = hover_inputs();
  in.omega_rad_s = -1e-17;
  EXPECT_EQ(step_ok(r, in, VpmRotorState{}, 1.0).second.psi, 0.0);
  // Any sign of omega keeps psi in [0, 2 pi).
  VpmRotorState s;
  for (double om : {-100.0, 100.0}) {
    in.omega_rad_s = om;
    for (int k = 0; k < 5; ++k) {
      s = step_ok(r, in, s, 0.0137).second;
      EXPECT_GE(s.psi, 0.0);
      EXPECT_LT(s.psi, kTwoPi);
    }
  }
}

TEST(VpmMarch, FirstStepShedsTrailingAndShedParticles) {
  const Rotor r = make_rotor();
  const RotorInputs in = hover_inputs();
  const auto [aero, s] = step_ok(r, in, VpmRotorState{}, 0.005);
  const std::size_t B = 2, n = 20;
  ASSERT_TRUE(s.gamma_prev.has_value());
  ASSERT_EQ(s.gamma_prev->size(), B);
  for (const auto& g : *s.gamma_prev) {
    ASSERT_EQ(g.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_NE(g[i], 0.0);
      if (i > 0) {
        ASSERT_NE(g[i], g[i - 1]);
      }
    }
  }
  EXPECT_EQ(s.n_particles(), 2 * B * n + B);
  EXPECT_GT(thrust(aero), 0.0);
  EXPECT_GT(aero.Q_spin, 0.0);
  EXPECT_NEAR(s.psi, 100.0 * 0.005, 1e-15);
  EXPECT_FALSE(s.beta.has_value() || s.beta_dot.has_value() || s.servo_theta.has_value() ||
               s.servo_rate.has_value());
  // Hover without cyclic: the blade moments cancel.
  EXPECT_NEAR(aero.m_hub_world.x, 0.0, 1e-9 * thrust(aero));
  EXPECT_NEAR(aero.m_hub_world.y, 0.0, 1e-9 * thrust(aero));
}

TEST(VpmMarch, ShedStrengthsFollowTheCirculation) {
  // One relaxed pass with relax = 1 reaches the Kutta-Joukowski value in the
  // undisturbed flow at once: blades in hover see u_t = omega r, no inflow.
  VpmConfig cfg;
  cfg.nonlinear_lifting_line = false;
  for (double relax : {1.0, 0.5}) {
    cfg.relax = relax;
    cfg.max_particles = 0;  // keep the wake out of the way of the next check
    const Rotor r = make_rotor(cfg);
    const RotorInputs in = hover_inputs();
    const VpmRotorState s = step_ok(r, in, VpmRotorState{}, 0.005).second;
    for (std::size_t i = 0; i < r.n_elements; ++i) {
      const double rr = r.grid.r_mid[i];
      const double kj = 0.5 * 100.0 * rr * r.grid.chord[i] * r.polar.cl_cd(in.collective_rad).cl;
      EXPECT_NEAR((*s.gamma_prev)[0][i], relax * kj, 1e-12 * kj);
      EXPECT_NEAR((*s.gamma_prev)[1][i], relax * kj, 1e-12 * kj);
    }
    EXPECT_EQ(s.n_particles(), 0u);
    // The next step moves it by relax times the remaining distance.
    const VpmRotorState s2 = step_ok(r, in, s, 0.005).second;
    const double kj0 = 0.5 * 100.0 * r.grid.r_mid[0] * r.grid.chord[0] * r.polar.cl_cd(in.collective_rad).cl;
    EXPECT_NEAR(s2.gamma_prev.value()[0][0], relax * kj0 + relax * (kj0 - relax * kj0), 1e-12 * kj0);
  }
}

TEST(VpmMarch, ParticlesOfTheFirstStepSitOnTheBlades) {
  VpmConfig cfg;
  const Rotor r = make_rotor(cfg);
  // dt = 0: nothing moves, trailing strengths vanish, shed strengths do not.
  const auto [aero, s] = step_ok(r, hover_inputs(), VpmRotorState{}, 0.0);
  const ParticleSet& w = *s.wake;
  ASSERT_EQ(w.size(), 82u);
  const auto& G = (*s.gamma_prev)[0];
  // Blade 0 at psi = 0 lies along +x: edges then midpoints.
  for (std::size_t j = 0; j <= 20; ++j) {
    EXPECT_EQ(w.x[j], static_cast<float>(r.grid.r_edge[j]));
    EXPECT_EQ(w.y[j], 0.0f);
    EXPECT_EQ(w.ax[j], 0.0f);
    EXPECT_EQ(w.sg[j], r.grid.sigma_edge[j]);
  }
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(w.x[21 + i], static_cast<float>(r.grid.r_mid[i]));
    EXPECT_EQ(w.ax[21 + i], static_cast<float>(-G[i] * r.grid.dr[i]));
    EXPECT_EQ(w.sg[21 + i], r.grid.sigma_mid[i]);
  }
  // Blade 1 at psi = pi lies along -x.
  EXPECT_NEAR(w.x[41], -r.grid.r_edge[0], 1e-6);
  EXPECT_EQ(s.psi, 0.0);
}

TEST(VpmMarch, ZeroRelaxationEmitsNothing) {
  VpmConfig cfg;
  cfg.relax = 0.0;
  const Rotor r = make_rotor(cfg);
  VpmRotorState s;
  std::optional<double> T0;
  for (int k = 0; k < 3; ++k) {
    auto [aero, next] = step_ok(r, hover_inputs(), s, 0.005);
    EXPECT_EQ(next.n_particles(), 0u);
    if (T0) {
      EXPECT_DOUBLE_EQ(thrust(aero), *T0);  // the undisturbed blades, every step
    }
    T0 = thrust(aero);
    s = std::move(next);
  }
  EXPECT_GT(*T0, 0.0);
}

TEST(VpmMarch, ZeroCapKeepsTheWakeEmpty) {
  VpmConfig cfg;
  cfg.max_particles = 0;
  const Rotor r = make_rotor(cfg);
  VpmRotorState s;
  for (int k = 0; k < 3; ++k) {
    s = step_ok(r, hover_inputs(), s, 0.005).second;
    ASSERT_TRUE(s.wake.has_value());
    EXPECT_EQ(s.n_particles(), 0u);
  }
}

TEST(VpmMarch, StateOverTheCapIsUsedInFullAndCutAtTheEnd) {
  const Rotor big = make_rotor();
  const VpmRotorState s = warmed(big, 6);
  ASSERT_EQ(s.n_particles(), 6u * 82u);
  VpmConfig capped;
  capped.max_particles = 100;
  const Rotor small = make_rotor(capped);
  const auto [a_small, n_small] = step_ok(small, hover_inputs(), s, 0.005);
  const auto [a_big, n_big] = step_ok(big, hover_inputs(), s, 0.005);
  EXPECT_EQ(thrust(a_small), thrust(a_big));  // the blades saw the whole wake
  ASSERT_EQ(n_small.n_particles(), 100u);
  // The advection moved every particle with the whole wake; the newest stay.
  const std::size_t off = n_big.n_particles() - 100;
  for (std::size_t i = 0; i < 100; ++i) {
    ASSERT_EQ(n_small.wake->x[i], n_big.wake->x[off + i]);
    ASSERT_EQ(n_small.wake->az[i], n_big.wake->az[off + i]);
  }
}

TEST(VpmMarch, MismatchedCirculationMemoryGivesAColdStartButKeepsTheWake) {
  const Rotor r = make_rotor();
  VpmRotorState s = warmed(r, 3);
  VpmRotorState other = s;
  other.gamma_prev = std::vector<std::vector<double>>(2, std::vector<double>(7, 1.0));  // another grid
  VpmRotorState cold = s;
  cold.gamma_prev.reset();
  const auto [a1, n1] = step_ok(r, hover_inputs(), other, 0.005);
  const auto [a2, n2] = step_ok(r, hover_inputs(), cold, 0.005);
  const auto [a3, n3] = step_ok(r, hover_inputs(), s, 0.005);
  EXPECT_EQ(thrust(a1), thrust(a2));
  EXPECT_EQ(*n1.gamma_prev, *n2.gamma_prev);
  EXPECT_EQ(n1.n_particles(), n2.n_particles());
  EXPECT_EQ(n1.wake->x, n2.wake->x);
  // The wake entered: the loads differ from a step without it.
  VpmRotorState no_wake = cold;
  no_wake.wake.reset();
  EXPECT_NE(thrust(step_ok(r, hover_inputs(), no_wake, 0.005).first), thrust(a2));
  // The warm start differs from the cold one.
  EXPECT_NE(*n3.gamma_prev, *n2.gamma_prev);
}

TEST(VpmMarch, BladesSeeTheStartWakeSizeAndTheAdvectionTheSizeAfterShedding) {
  const Rotor plain = make_rotor();
  const VpmRotorState s = warmed(plain, 4);
  const std::size_t n0 = s.n_particles();
  const auto [a_direct, s_direct] = step_ok(plain, hover_inputs(), s, 0.005);
  auto with_tree_from = [&](std::uint64_t threshold) {
    VpmConfig cfg;
    cfg.barnes_hut = true;
    cfg.bh_theta = 0.9f;
    cfg.bh_min_particles = threshold;
    return step_ok(make_rotor(cfg), hover_inputs(), s, 0.005);
  };
  // Threshold just above the start size: blades direct, advection by the tree.
  const auto [a1, s1] = with_tree_from(n0 + 1);
  EXPECT_EQ(thrust(a1), thrust(a_direct));
  EXPECT_NE(s1.wake->x, s_direct.wake->x);
  // Threshold at the start size: the blades use the tree as well.
  const auto [a2, s2] = with_tree_from(n0);
  EXPECT_NE(thrust(a2), thrust(a_direct));
  // Threshold above the size after shedding: all direct.
  const auto [a3, s3] = with_tree_from(n0 + 83);
  EXPECT_EQ(thrust(a3), thrust(a_direct));
  EXPECT_EQ(s3.wake->x, s_direct.wake->x);
}

TEST(VpmMarch, FlapAndServoStatesExactlyWhenDefined) {
  VpmRotorState carrying;
  carrying.beta = std::vector<double>{0.1, 0.1};
  carrying.beta_dot = std::vector<double>{0.0, 0.0};
  carrying.servo_theta = std::vector<double>{0.05, 0.05};
  carrying.servo_rate = std::vector<double>{0.0, 0.0};
  ServoFlapActuation sf{0.01, 0.001, {-0.5, 0.3, 0.8}, 0.01, 0.0};
  struct Case {
    bool flap, servo;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    RotorDefinition d = simple_rotor();
    if (c.flap) d.flap = FlapProperties{0.2, 5.0};
    if (c.servo) d.servoflap = sf;
    const Rotor r = make_rotor({}, d);
    for (const VpmRotorState& in : {VpmRotorState{}, carrying}) {
      const VpmRotorState s = step_ok(r, hover_inputs(), in, 0.005).second;
      EXPECT_EQ(s.beta.has_value(), c.flap);
      EXPECT_EQ(s.beta_dot.has_value(), c.flap);
      EXPECT_EQ(s.servo_theta.has_value(), c.servo);
      EXPECT_EQ(s.servo_rate.has_value(), c.servo);
      if (c.flap) {
        EXPECT_EQ(s.beta->size(), 2u);
      }
    }
  }
}

TEST(VpmMarch, FlapIntegratesTheBladeThrustMoment) {
  // relax = 0: zero circulation memory is kept, the loads are those of the
  // blades in hover without inflow, dT = L = q c cl dr.
  VpmConfig cfg;
  cfg.relax = 0.0;
  RotorDefinition d = simple_rotor();
  d.flap = FlapProperties{0.3, 4.0};
  const Rotor r = make_rotor(cfg, d);
  const RotorInputs in = hover_inputs();
  double M = 0.0;
  for (std::size_t i = 0; i < 20; ++i) {
    const double x = r.grid.r_mid[i];
    M += x * 0.5 * 1.225 * std::pow(100.0 * x, 2) * r.grid.chord[i] * r.polar.cl_cd(in.collective_rad).cl * r.grid.dr[i];
  }
  const double dt = 0.002;
  const VpmRotorState s = step_ok(r, in, VpmRotorState{}, dt).second;
  EXPECT_NEAR((*s.beta_dot)[0], dt * M / 0.3, 1e-9 * dt * M / 0.3);
  EXPECT_NEAR((*s.beta)[0], dt * dt * M / 0.3, 1e-9 * dt * dt * M / 0.3);
  // The flapped blade rises out of the plane: its particles sit at z = -r beta.
  const auto [a2, s2] = step_ok(r, in, s, dt);
  EXPECT_EQ(s2.beta->size(), 2u);
  // Without stiffness and load change beta would triple; the centrifugal
  // stiffness and the flap rate's inflow brake the rise.
  EXPECT_LT((*s2.beta)[0], (*s.beta)[0] * 3);
  EXPECT_GT((*s2.beta)[0], (*s.beta)[0]);
}

TEST(VpmMarch, ServoMomentCountsOnlyElementsInsideTheFlapSpan) {
  VpmConfig cfg;
  cfg.relax = 0.0;
  const Rotor probe = make_rotor(cfg);
  const std::size_t k = 13;
  const double rk = probe.grid.r_mid[k];
  RotorDefinition d = simple_rotor();
  d.servoflap = ServoFlapActuation{0.02, 0.0, {-0.6, rk, rk}, 0.0, 0.0};  // ends included
  const Rotor r = make_rotor(cfg, d);
  RotorInputs in = hover_inputs();
  const double dt = 0.001;
  const VpmRotorState s = step_ok(r, in, VpmRotorState{}, dt).second;
  // The blade pitch is the torsion state (0); the swashplate drives the flap.
  const double qc = 0.5 * 1.225 * std::pow(100.0 * rk, 2) * r.grid.chord[k];
  const double M = qc * r.grid.dr[k] * -0.6 * in.collective_rad;
  EXPECT_NEAR((*s.servo_rate)[0], dt * M / 0.02, 1e-12 * std::fabs(dt * M / 0.02));
  EXPECT_NEAR((*s.servo_theta)[0], dt * (*s.servo_rate)[0], 1e-18);
}

TEST(VpmMarch, AgeingOfTheNewParticles) {
  VpmConfig cfg;
  cfg.core_spread_nu = 0.01;
  cfg.strength_decay_tau_rev = 2.0;
  const Rotor aged = make_rotor(cfg);
  const Rotor plain = make_rotor();
  const double dt = 0.005;
  const ParticleSet a = *step_ok(aged, hover_inputs(), VpmRotorState{}, dt).second.wake;
  const ParticleSet p = *step_ok(plain, hover_inputs(), VpmRotorState{}, dt).second.wake;
  ASSERT_EQ(a.size(), p.size());
  const float f = decay_factor(2.0, 100.0, dt);
  const float c = static_cast<float>(2 * 0.01 * dt);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a.sg[i], std::sqrt(p.sg[i] * p.sg[i] + c));
    EXPECT_EQ(a.az[i], p.az[i] * f);
  }
}

TEST(VpmMarch, MergeReplacesTheWakeWhenDue) {
  VpmConfig cfg;
  cfg.merge_wake = true;
  cfg.merge_every = 1;
  cfg.merge_kappa = 1e6f;
  cfg.merge_chi_min = 0.0f;
  const Rotor r = make_rotor(cfg);
  const VpmRotorState s = step_ok(r, hover_inputs(), VpmRotorState{}, 0.005).second;
  EXPECT_EQ(s.n_particles(), 1u);  // the whole cloud is one coherent cluster under these criteria
  // A rotor that does not turn forward never merges.
  RotorInputs still = hover_inputs();
  still.omega_rad_s = 0.0;
  still.wind_world = {0.0, 0.0, 5.0};
  EXPECT_GT(step_ok(r, still, VpmRotorState{}, 0.005).second.n_particles(), 1u);
}

TEST(VpmMarch, DegenerateValuesDoNotCrash) {
  struct Case {
    float sigma;
    double dt;
    double omega;
  } cases[] = {{0.0f, 0.005, 100.0},
               {std::numeric_limits<float>::quiet_NaN(), 0.005, 100.0},
               {0.18f, std::numeric_limits<double>::quiet_NaN(), 100.0},
               {0.18f, 0.005, std::numeric_limits<double>::infinity()},
               {0.18f, -0.005, 100.0}};
  for (const Case& c : cases) {
    VpmConfig cfg;
    cfg.sigma = c.sigma;
    cfg.barnes_hut = true;
    cfg.bh_min_particles = 0;
    cfg.merge_wake = true;
    cfg.merge_every = 1;
    const Rotor r = make_rotor(cfg);
    RotorInputs in = hover_inputs();
    in.omega_rad_s = c.omega;
    VpmRotorState s;
    for (int k = 0; k < 3; ++k) s = step_ok(r, in, s, c.dt).second;
    EXPECT_LE(s.n_particles(), 3u * 82u);
    EXPECT_TRUE(std::isnan(s.psi) || (s.psi >= 0.0 && s.psi < kTwoPi));
  }
}

TEST(VpmStep, MethodLeavesTheMarchAloneAndHubFrameDecomposed) {
  const Rotor r = make_rotor();
  const auto a = step(r, hover_inputs(), VpmRotorState{}, 0.005, IntegrationMethod::Exponential);
  const auto b = step(r, hover_inputs(), VpmRotorState{}, 0.005, IntegrationMethod::SemiImplicit);
  EXPECT_EQ(a.first.F_world, b.first.F_world);

  // A tilted hub: the same loads, rotated; axial wind along the shaft.
  RotorInputs tilted = hover_inputs();
  tilted.R_hub = aelith::testing::skew_rotation();
  const Vec3 n = tilted.R_hub.column(2);
  tilted.wind_world = 3.0 * n;
  RotorInputs level = hover_inputs();
  level.wind_world = {0.0, 0.0, 3.0};
  const MarchInputs mt = march_inputs(tilted);
  EXPECT_NEAR(mt.V_ax, 3.0, 1e-14);
  EXPECT_NEAR(mt.u_x, 0.0, 1e-14);
  const auto rt = step_ok(r, tilted, VpmRotorState{}, 0.005).first;
  const auto rl = step_ok(r, level, VpmRotorState{}, 0.005).first;
  EXPECT_NEAR(dot(rt.F_world, n), -thrust(rl), 1e-9 * thrust(rl));
  EXPECT_NEAR(dot(rt.M_spin, n), rt.Q_spin, 1e-12);
  EXPECT_NEAR(rt.Q_spin, rl.Q_spin, 1e-9 * std::fabs(rl.Q_spin));
}

TEST(VpmPhysics, HoverThrustSettlesNearTheQuasiStaticThrust) {
  // A two-blade rotor in hover, 22.5 degrees per step, a wake of up to 2400
  // particles (about four revolutions of shedding). The starting vortex
  // first overshoots the thrust; once the wake has formed under the disc the
  // mean thrust per revolution comes within a few percent of the
  // blade-element momentum value.
  const RotorDefinition d = simple_rotor(8, /*tip_loss=*/true);
  const RotorInputs in = hover_inputs();
  const double T_qs = thrust(compute_forces(make_quasi_static_bem(d, simple_polar(), 36), in));
  VpmConfig cfg;
  cfg.max_particles = 2400;
  const Rotor r = make_rotor(cfg, d);
  const int steps_per_rev = 16;
  const double dt = kTwoPi / 100.0 / steps_per_rev;
  VpmRotorState s;
  std::vector<double> T_rev;
  for (int rev = 0; rev < 6; ++rev) {
    double T = 0.0;
    for (int k = 0; k < steps_per_rev; ++k) {
      auto [a, next] = step_ok(r, in, s, dt);
      T += thrust(a) / steps_per_rev;
      s = std::move(next);
    }
    T_rev.push_back(T);
  }
  EXPECT_GT(T_rev[0], 1.2 * T_qs);  // the starting transient
  EXPECT_NEAR(T_rev.back(), T_qs, 0.10 * T_qs) << "quasi-static " << T_qs;
  EXPECT_NEAR(T_rev[4], T_qs, 0.10 * T_qs);
}

// Tip relief ------------------------------------------------------------------------

TEST(VpmTipRelief, NearWakeCoresSharpenTowardsTheTip) {
  const LiftingLineGrid g = build_lifting_line_grid(blade(0.2, 1.0, 12), VpmConfig{});
  // Off: the particles' cores.
  for (std::size_t j = 0; j <= 12; ++j) EXPECT_EQ(g.sigma_near[j], static_cast<double>(g.sigma_edge[j]));
  const double k = 0.25;
  const std::vector<double> near = near_wake_cores(g, k);
  ASSERT_EQ(near.size(), 13u);
  for (std::size_t j = 0; j <= 12; ++j) {
    const double w = j == 0 ? g.dr[0] : (j == 12 ? g.dr[11] : 0.5 * (g.dr[j - 1] + g.dr[j]));
    const double s = (g.r_edge[j] - 0.2) / 0.8, wake = g.sigma_edge[j], sharp = k * w;
    ASSERT_LT(sharp, wake);
    if (s <= 0.25) {
      EXPECT_EQ(near[j], wake) << j;  // the root keeps the wake's cores
    } else if (s >= 0.75) {
      EXPECT_NEAR(near[j], sharp, 1e-15) << j;
    } else {
      EXPECT_LT(near[j], wake) << j;
      EXPECT_GT(near[j], sharp) << j;
    }
  }
  // Never larger than the particle core, however wide the elements.
  for (double big : {10.0, 1e6}) {
    const std::vector<double> wide = near_wake_cores(g, big);
    for (std::size_t j = 0; j <= 12; ++j) EXPECT_EQ(wide[j], static_cast<double>(g.sigma_edge[j]));
  }
  // The configuration builds the same cores as the copy.
  VpmConfig cfg;
  cfg.tip_relief.near_core_over_width = k;
  EXPECT_EQ(build_lifting_line_grid(blade(0.2, 1.0, 12), cfg).sigma_near, near);
}

TEST(VpmTipRelief, CopyKeepsTheRotorAndRefusesBadCores) {
  const Rotor r = make_rotor();
  // Off: the march as built, bit for bit.
  const Rotor same = with_tip_relief(r, TipRelief{}).value();
  const VpmRotorState s = warmed(r, 5);
  const auto a = step_ok(r, hover_inputs(), s, 0.005);
  const auto b = step_ok(same, hover_inputs(), s, 0.005);
  EXPECT_EQ(a.first.F_world, b.first.F_world);
  EXPECT_EQ(a.first.Q_spin, b.first.Q_spin);
  EXPECT_EQ(a.second.wake->x, b.second.wake->x);
  const Rotor on = with_tip_relief(r, TipRelief{0.25, true}).value();
  EXPECT_EQ(on.config.tip_relief.near_core_over_width, 0.25);
  EXPECT_TRUE(on.config.tip_relief.centred_trailers);
  EXPECT_EQ(on.grid.r_edge, r.grid.r_edge);
  EXPECT_EQ(on.grid.sigma_edge, r.grid.sigma_edge);
  EXPECT_EQ(on.grid.sigma_near, near_wake_cores(r.grid, 0.25));
  EXPECT_EQ(r.grid.sigma_near, near_wake_cores(r.grid, 0.0));  // the original is untouched
  for (double bad : {-0.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const Result<Rotor> refused = with_tip_relief(r, TipRelief{bad, false});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().kind, ErrorKind::Value);
    EXPECT_EQ(refused.failure().message, kTipReliefCoreMessage);
  }
}

TEST(VpmTipRelief, CentredTrailersSitOnTheEdgePathHalfAStepBack) {
  // Only the trailers move: the circulation of the first step is the same,
  // and so are the strengths along the shaft; each trailing particle sits on
  // its edge's circle half a step behind the blade, the filament's centre.
  const Rotor at_edge = make_rotor();
  const Rotor centred = with_tip_relief(at_edge, TipRelief{0.0, true}).value();
  const double dt = 0.002, half = 0.5 * 100.0 * dt;
  const VpmRotorState a = step_ok(at_edge, hover_inputs(), VpmRotorState{}, dt).second;
  const VpmRotorState c = step_ok(centred, hover_inputs(), VpmRotorState{}, dt).second;
  EXPECT_EQ(*a.gamma_prev, *c.gamma_prev);
  const ParticleSet& wa = *a.wake;
  const ParticleSet& wc = *c.wake;
  ASSERT_EQ(wa.size(), wc.size());
  for (std::size_t j = 1; j < 20; ++j) {  // blade 0 at psi = 0, inner edges
    const double r = centred.grid.r_edge[j];
    EXPECT_EQ(wc.az[j], wa.az[j]) << j;
    EXPECT_NEAR(std::hypot(wc.x[j], wc.y[j]), r, 2e-3 * r) << j;
    // Azimuth psi = atan2(-y, x): half a step back from the blade at 0.
    EXPECT_NEAR(std::atan2(-wc.y[j], wc.x[j]), -half, 0.02 * half) << j;
    // The strength along the path's tangent there (the air's direction relative to the blade).
    const double tx = std::sin(-half), ty = std::cos(-half);
    const double along = (wc.ax[j] * tx + wc.ay[j] * ty) / std::hypot(wc.ax[j], wc.ay[j]);
    EXPECT_NEAR(std::fabs(along), 1.0, 1e-3) << j;
    // The uncentred trailer sits at the edge.
    EXPECT_NEAR(std::atan2(-wa.y[j], wa.x[j]), 0.0, 0.02 * half) << j;
  }
  // The shed particles stay on the blade.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_NEAR(wc.y[21 + i], wa.y[21 + i], 1e-3 * centred.grid.r_mid[i]);
}

TEST(VpmTipRelief, SweepConvergesWithSharpCoresAndRelievesTheTip) {
  // With sharp near-wake cores on the outer blade the circulation still meets
  // the Kutta-Joukowski relation at every element, and the loading falls off
  // towards the tip: the outermost element carries well under the peak, as
  // Prandtl's factor has it, and a fraction of what it carries without.
  RotorDefinition d = simple_rotor(20, /*tip_loss=*/false);
  d.blade.chord_m = 0.167;  // the proportions of Caradonna and Tung's blades
  VpmConfig cfg;
  cfg.max_particles = 1500;
  cfg.sigma = 0.35f;  // FreeWake's core, 0.35 R
  const Rotor plain = make_rotor(cfg, d);
  const Rotor relieved = with_tip_relief(plain, TipRelief{0.25, true}).value();
  const double dt = kTwoPi / 100.0 / 16;
  auto tip_over_peak = [&](const Rotor& r, BladeLoadRecorder& rec) {
    VpmRotorState s;
    for (int k = 0; k < 32; ++k) s = step_ok(r, hover_inputs(), s, dt).second;
    step(r, hover_inputs(), s, dt, IntegrationMethod::SemiImplicit, &rec);
    double peak = 0.0;
    for (std::size_t i = 0; i < 20; ++i) peak = std::max(peak, rec.samples[i].dT);
    return rec.samples[19].dT / peak;
  };
  BladeLoadRecorder rec_plain, rec_relieved;
  const double plain_ratio = tip_over_peak(plain, rec_plain);
  const double relieved_ratio = tip_over_peak(relieved, rec_relieved);
  EXPECT_LT(relieved_ratio, 0.6);
  EXPECT_LT(relieved_ratio, 0.5 * plain_ratio);
  double peak_gamma = 0.0;
  for (const BladeElementSample& e : rec_relieved.samples) peak_gamma = std::max(peak_gamma, std::fabs(e.circulation));
  for (const BladeElementSample& e : rec_relieved.samples) {
    const double speed = std::hypot(e.U_P, e.U_T);
    const double kj = 0.5 * speed * relieved.grid.chord[e.element] * e.cl;
    EXPECT_NEAR(e.circulation, kj, 1e-3 * peak_gamma) << e.blade << " " << e.element;
  }
}

TEST(VpmTipRelief, DegenerateValuesDoNotCrash) {
  for (double omega : {100.0, 0.0, -100.0, std::numeric_limits<double>::quiet_NaN()}) {
    for (double dt : {0.005, 0.0, std::numeric_limits<double>::infinity()}) {
      const Rotor r = with_tip_relief(make_rotor(), TipRelief{0.25, true}).value();
      RotorInputs in = hover_inputs();
      in.omega_rad_s = omega;
      VpmRotorState s;
      for (int k = 0; k < 3; ++k) s = step_ok(r, in, s, dt).second;
      EXPECT_LE(s.n_particles(), 3u * 82u);
    }
  }
}
