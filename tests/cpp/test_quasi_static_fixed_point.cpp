// The quasi-static fixed-point solver on single elements: the sign of the
// settled swirl on both sides of the disc, and the physical branch where the
// iteration leaves it (the bracketed search); the lane functions against the
// C library, and many elements solved side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "quasi_static_fixed_point.hpp"
#include "bem_fixtures.hpp"

using namespace aelith;
using aelith::detail::FixedPointTask;
using aelith::detail::solve_fixed_point;

namespace {

struct Settled {
  double U_P, U_T;
  ElementLoad load;
  FixedPointTask task;
};

Settled settle(const BemElementContext& c, double theta, double V_ax, double U_Tw = 0.0) {
  ElementLoad load;
  FixedPointTask task{&c, theta, U_Tw, &load};
  solve_fixed_point<aelith::detail::FixedPointMath::Libm>(aelith::testing::simple_polar(), V_ax, &task, 1);
  EXPECT_TRUE(task.spinning);
  return {task.U_P, task.U_T, load, task};
}

// An element's thrust per unit span on the momentum balance's own dynamic
// pressure, U_P^2 + (omega r)^2 (the swirl and the wind left out), and the
// thrust per unit span of its annulus by momentum with the mass flow through
// it, 4 pi rho r F (U_P - V_ax) |U_P| (F the Prandtl factor at the element's
// inflow angle). On the physical branch the two are equal.
struct Balance {
  double blade, momentum;
};
Balance balance_of(const BemElementContext& c, const ElementLoad& e, double V_ax) {
  const double h = std::hypot(e.U_P, e.U_T);
  const double cn = e.cl * (e.U_T / h) - e.cd * (e.U_P / h);
  const double F = loss_factor(c.B, c.x, c.x0, e.U_P / h, c.tip_loss) / 4.0;
  const double blade = 0.5 * c.rho * (e.U_P * e.U_P + c.omega * c.r * c.omega * c.r) * c.chord * c.B * cn;
  const double momentum = 4.0 * std::numbers::pi * c.rho * c.r * F * (e.U_P - V_ax) * std::fabs(e.U_P);
  return {blade, momentum};
}

}  // namespace

// A thrusting element with the air going down through the disc (sin phi > 0)
// drags the air round with the blade: the blade meets it at less than omega r.
TEST(FixedPointSwirl, ThrustingHoverElementSeesLessThanBladeSpeed) {
  const BemElementContext c = aelith::testing::simple_element(0.7, 0.045);
  const Settled s = settle(c, 8.0 * DEG_TO_RAD, 0.0);
  const double omega_r = c.omega * c.r;
  ASSERT_GT(s.U_P, 0.0);  // sin phi > 0
  EXPECT_GT(s.load.dT, 0.0);
  EXPECT_GT(s.load.dQ, 0.0);  // the element absorbs torque
  const double a_prime = s.U_T / omega_r - 1.0;
  EXPECT_LT(a_prime, 0.0);
  EXPECT_GT(a_prime, -0.05);  // a small swirl for a lightly loaded element
}

// Fast axial descent, the air coming up through the disc (sin phi < 0) and the
// element windmilling: the swirl now turns against the blade, which meets the
// air faster than omega r.
TEST(FixedPointSwirl, WindmillingElementSeesMoreThanBladeSpeed) {
  const BemElementContext c = aelith::testing::simple_element(0.7, 0.045);
  const Settled s = settle(c, 0.0, -30.0);
  const double omega_r = c.omega * c.r;
  ASSERT_LT(s.U_P, 0.0);  // sin phi < 0
  EXPECT_LT(s.load.dQ, 0.0);  // the element drives the rotor
  const double a_prime = s.U_T / omega_r - 1.0;
  EXPECT_GT(a_prime, 0.0);
  EXPECT_LT(a_prime, 0.5);
}

// Elements the iteration leaves off the physical branch, solved by the
// bracketed search: each one's blade-element thrust on the balance's dynamic
// pressure equals its annulus momentum thrust, and its induced inflow U_P -
// V_ax has the sign of its thrust.
struct BranchCase {
  const char* name;
  double r, chord, B, theta_deg, V_ax, U_Tw;
  int thrust_sign, inflow_sign;  // signs of dT and of U_P
};

TEST(FixedPointBranch, ElementsOffTheBranchMeetTheirMomentumBalance) {
  const BranchCase cases[] = {
      // A light hover loading, untwisted: the iteration swings between two inflows for all 60 passes.
      {"hover at 0.5 deg, mid span", 0.5, 0.05, 2.0, 0.5, 0.0, 0.0, 1, 1},
      {"hover at 0.5 deg, near the root", 0.15, 0.05, 2.0, 0.5, 0.0, 0.0, 1, 1},
      // Negative pitch in hover: the element pushes the air up through the disc.
      {"hover at -3 deg", 0.6, 0.05, 2.0, -3.0, 0.0, 0.0, -1, -1},
      // Local solidity about 1: L >= 1 at the start, where the balance has no root.
      {"solidity 1 in hover", 0.5, 0.4, 8.0, 8.0, 0.0, 0.0, 1, 1},
      // Fast descent at zero pitch, beyond the windmill-state solver: the
      // windmill-brake state, the flow up through the disc slowed by the thrust.
      {"fast descent at 0 deg", 0.7, 0.05, 2.0, 0.0, -30.0, 0.0, 1, -1},
      // The retreating side in forward flight.
      {"retreating root element", 0.16, 0.05, 2.0, 2.0, 0.0, -8.0, 1, 1},
  };
  for (const BranchCase& k : cases) {
    BemElementContext c = aelith::testing::simple_element(k.r, 0.045);
    c.chord = k.chord;
    c.B = k.B;
    c.sigma = c.B * c.chord / (2.0 * std::numbers::pi * c.r);
    const Settled s = settle(c, k.theta_deg * DEG_TO_RAD, k.V_ax, k.U_Tw);
    ASSERT_TRUE(s.task.solved && s.load.settled) << k.name;
    EXPECT_TRUE(s.task.bracketed) << k.name;
    const Balance b = balance_of(c, s.load, k.V_ax);
    EXPECT_NEAR(b.blade, b.momentum, 1e-5 * std::fabs(b.momentum)) << k.name;
    EXPECT_EQ(s.load.dT > 0.0 ? 1 : -1, k.thrust_sign) << k.name;
    EXPECT_EQ(s.load.U_P > 0.0 ? 1 : -1, k.inflow_sign) << k.name;
    EXPECT_GT((s.load.U_P - k.V_ax) * s.load.dT, 0.0) << k.name;  // induced inflow along the thrust's reaction
    EXPECT_EQ(s.U_P, s.load.U_P);
    EXPECT_EQ(s.U_T, s.load.U_T);
  }
}

// Where the fixed point settles on the physical branch, the search leaves it
// as it is; the windmill state past momentum's limit (an oncoming flow against
// the normal force, more load than momentum can take out of it) stays where
// the iteration settles too.
TEST(FixedPointBranch, SettledPhysicalElementsAreKept) {
  const BemElementContext c = aelith::testing::simple_element(0.7, 0.045);
  for (const double V_ax : {0.0, 3.0}) {
    const Settled s = settle(c, 8.0 * DEG_TO_RAD, V_ax);
    EXPECT_TRUE(s.task.settled && s.task.balanced && s.task.solved && !s.task.bracketed) << V_ax;
  }
  const Settled w = settle(c, 0.0, 3.0);  // zero pitch in climb: the element windmills
  EXPECT_TRUE(w.task.settled && w.task.solved && !w.task.bracketed);
  EXPECT_LT(w.load.dT, 0.0);
  EXPECT_GT(w.load.U_P, 0.0);
  EXPECT_LT(w.load.U_P, 3.0);  // the oncoming flow slowed
}

// An element whose tangential speed is almost all taken by the wind (0.05 m/s
// of omega r = 16 m/s): the swirl of its drag alone would reverse it, and the
// physical branch ends, as that speed falls, at no normal force with no flow
// and no load, as its neighbours in reverse flow carry none.
TEST(FixedPointBranch, NearReverseFlowTheBranchEndsWithoutLoad) {
  const BemElementContext c = aelith::testing::simple_element(0.16, 0.045);
  const Settled s = settle(c, 2.0 * DEG_TO_RAD, 0.0, -(c.omega * c.r - 0.05));
  EXPECT_TRUE(s.task.solved && s.load.settled && s.task.bracketed);
  EXPECT_EQ(s.load.U_T, 0.0);
  EXPECT_EQ(s.load.U_P, 0.0);
  EXPECT_EQ(s.load.dT, 0.0);
  EXPECT_EQ(s.load.dQ, 0.0);
  EXPECT_NEAR(s.load.cl * std::cos(s.load.phi) - s.load.cd * s.load.sin_phi, 0.0, 1e-6);  // C_n
}

// A root element of very high solidity (8 blades, sigma 1.5) in a fast climb
// with its tangential speed nearly all taken by the wind: the swirl relation
// jumps (k through zero) where the residual changes sign, so the element has
// no physical solution. It keeps the loads of the last pass, reported unsettled.
TEST(FixedPointBranch, NoPhysicalSolutionKeepsTheLastPass) {
  BemElementContext c = aelith::testing::simple_element(0.17125, 0.0425);
  c.B = 8.0;
  c.chord = 0.2;
  c.x0 = 0.15;
  c.twist = -12.0 * DEG_TO_RAD * (c.r - 0.15) / 0.85;
  c.sigma = c.B * c.chord / (2.0 * std::numbers::pi * c.r);
  const LinearPolar polar = LinearPolar::from_parameters({0.0, 5.73, 0.011, 15.0});
  ElementLoad load;
  FixedPointTask task{&c, 0.2756969139993406, -13.798975118205684, &load};
  solve_fixed_point<aelith::detail::FixedPointMath::Libm>(polar, 39.59227834244133, &task, 1);
  EXPECT_FALSE(task.solved || load.settled || task.bracketed || task.settled);
  const ElementLoad last = element_loads(task.U_P, task.U_T, task.theta, c.twist, c.chord, c.r, c.dr, polar,
                                         AirProperties{c.rho, c.speed_of_sound, c.dynamic_viscosity}, c.B);
  EXPECT_EQ(load.dT, last.dT);
  EXPECT_EQ(load.dQ, last.dQ);
}

// The lane functions of the forward-flight solves against the C library
// running the same iteration: a grid of forward-flight elements (20 radii,
// 36 azimuth stations, advance ratios 0.1 to 0.35, climb and slow descent,
// with and without cyclic pitch) gives thrust and torque totals within 1e-12
// relative and the loads of settled elements within 1e-12 of the largest
// element load. An element that runs all 60 passes without settling goes to
// the bracketed search, whose roots the two agree on to its tolerance: 1e-8
// of the largest load there. And the elements that run out of passes without
// settling (or never iterate) are the same ones.
TEST(FixedPointLanes, MatchTheCLibraryIteration) {
  const LinearPolar polar = aelith::testing::simple_polar();
  std::vector<BemElementContext> ctx;
  for (int j = 0; j < 20; ++j) {
    BemElementContext c = aelith::testing::simple_element(0.1 + 0.045 * (j + 0.5), 0.045);
    c.tip_loss = true;
    ctx.push_back(c);
  }
  std::size_t n_elements = 0, n_unsettled = 0;
  for (const double mu : {0.1, 0.2, 0.35}) {
    for (const double V_ax : {3.0, 0.0, -1.5}) {
      for (const double theta_s : {0.0, -4.0 * DEG_TO_RAD}) {
        std::vector<FixedPointTask> libm, lanes;
        std::vector<ElementLoad> out_libm(20 * 36), out_lanes(20 * 36);
        for (int s = 0; s < 36; ++s) {
          const double psi = s * (2.0 * std::numbers::pi / 36.0);
          const double U_Tw = mu * 100.0 * std::sin(psi);
          const double theta = 8.0 * DEG_TO_RAD + theta_s * std::sin(psi);
          for (int j = 0; j < 20; ++j) {
            if (ctx[j].omega * ctx[j].r + U_Tw <= 0.0) continue;  // reverse flow
            libm.push_back(FixedPointTask{&ctx[j], theta, U_Tw, &out_libm[s * 20 + j]});
            lanes.push_back(FixedPointTask{&ctx[j], theta, U_Tw, &out_lanes[s * 20 + j]});
          }
        }
        using aelith::detail::FixedPointMath;
        solve_fixed_point<FixedPointMath::Libm>(polar, V_ax, libm.data(), libm.size());
        solve_fixed_point<FixedPointMath::Lanes>(polar, V_ax, lanes.data(), lanes.size());
        // Scales of the operating point: the largest element thrust and torque.
        double T_scale = 0.0, Q_scale = 0.0, T_a = 0.0, T_b = 0.0, Q_a = 0.0, Q_b = 0.0;
        for (const FixedPointTask& t : libm) {
          T_scale = std::max(T_scale, std::fabs(t.out->dT));
          Q_scale = std::max(Q_scale, std::fabs(t.out->dQ));
        }
        double worst = 0.0, worst_unsettled = 0.0;
        for (std::size_t k = 0; k < libm.size(); ++k) {
          const ElementLoad a = *libm[k].out, b = *lanes[k].out;
          const double d = std::max(std::fabs(a.dT - b.dT) / T_scale, std::fabs(a.dQ - b.dQ) / Q_scale);
          (libm[k].settled ? worst : worst_unsettled) = std::max(libm[k].settled ? worst : worst_unsettled, d);
          EXPECT_LE(std::fabs(libm[k].U_P - lanes[k].U_P), (libm[k].settled ? 1e-11 : 1e-8) * libm[k].c->omega_R)
              << k;
          T_a += a.dT;
          T_b += b.dT;
          Q_a += a.dQ;
          Q_b += b.dQ;
          EXPECT_EQ(libm[k].settled, lanes[k].settled) << mu << " " << V_ax << " " << k;
          if (!libm[k].settled) {
            EXPECT_EQ(lanes[k].passes, libm[k].passes) << mu << " " << V_ax << " " << k;
          }
          n_unsettled += !libm[k].settled && libm[k].passes == 60;
        }
        EXPECT_LE(worst, 1e-12) << mu << " " << V_ax << " " << theta_s;
        EXPECT_LE(worst_unsettled, 1e-8) << mu << " " << V_ax << " " << theta_s;
        EXPECT_LE(std::fabs(T_a - T_b), 1e-12 * std::fabs(T_a)) << mu << " " << V_ax << " " << theta_s;
        EXPECT_LE(std::fabs(Q_a - Q_b), 1e-12 * std::fabs(Q_a)) << mu << " " << V_ax << " " << theta_s;
        n_elements += libm.size();
      }
    }
  }
  // The grid reaches the elements that never settle.
  EXPECT_GT(n_unsettled, n_elements / 50) << n_unsettled << " of " << n_elements;
}

// Many elements solved side by side give each element exactly what solving it
// on its own gives, bit for bit, with either source of elementary functions:
// more tasks than lanes (lanes handed over, then packed to the front as the
// tasks run out), elements that do not turn, elements that cannot iterate
// (U_T = 0), with and without tip loss, in climb and in both kinds of descent.
TEST(FixedPointLanes, EachElementAsIfSolvedAlone) {
  using aelith::detail::FixedPointMath;
  const LinearPolar polar = aelith::testing::simple_polar();
  std::vector<BemElementContext> ctx;
  for (int j = 0; j < 20; ++j) {
    BemElementContext c = aelith::testing::simple_element(0.1 + 0.045 * (j + 0.5), 0.045);
    c.tip_loss = j % 3 != 0;
    c.element = static_cast<std::size_t>(j);
    ctx.push_back(c);
  }
  BemElementContext still = ctx[7];
  still.omega = 0.0;
  still.omega_R = 0.0;
  still.inv_omega_R = 1.0;
  const auto same_bits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const double V_ax : {3.0, -1.5, -10.0}) {
    std::vector<FixedPointTask> tasks;
    std::vector<ElementLoad> out(37 * 22);
    for (int s = 0; s < 37; ++s) {
      const double psi = s * (2.0 * std::numbers::pi / 36.0);
      const double theta = 8.0 * DEG_TO_RAD - 4.0 * DEG_TO_RAD * std::sin(psi);
      for (int j = 0; j < 20; ++j) tasks.push_back({&ctx[j], theta, 30.0 * std::sin(psi), &out[s * 22 + j]});
      if (s % 9 == 0) tasks.push_back({&still, theta, 0.0, &out[s * 22 + 20]});
      if (s % 5 == 0) tasks.push_back({&ctx[3], theta, -ctx[3].omega * ctx[3].r, &out[s * 22 + 21]});  // U_T = 0
    }
    ASSERT_GT(tasks.size(), 10 * aelith::detail::LANES);
    for (const bool lanes : {false, true}) {
      std::vector<FixedPointTask> together = tasks;
      if (lanes) solve_fixed_point<FixedPointMath::Lanes>(polar, V_ax, together.data(), together.size());
      else solve_fixed_point<FixedPointMath::Libm>(polar, V_ax, together.data(), together.size());
      int n_unsettled = 0;
      for (std::size_t k = 0; k < tasks.size(); ++k) {
        FixedPointTask alone = tasks[k];
        ElementLoad load;
        alone.out = &load;
        if (lanes) solve_fixed_point<FixedPointMath::Lanes>(polar, V_ax, &alone, 1);
        else solve_fixed_point<FixedPointMath::Libm>(polar, V_ax, &alone, 1);
        const FixedPointTask& t = together[k];
        EXPECT_TRUE(same_bits(*t.out, load) && same_bits(t.U_P, alone.U_P) && same_bits(t.U_T, alone.U_T))
            << V_ax << " " << lanes << " " << k;
        EXPECT_EQ(t.passes, alone.passes) << V_ax << " " << lanes << " " << k;
        EXPECT_EQ(t.settled, alone.settled);
        EXPECT_EQ(t.spinning, alone.spinning);
        n_unsettled += !t.settled;
      }
      EXPECT_GT(n_unsettled, 0);  // the lanes also hand over elements that stop without settling
    }
  }
}
