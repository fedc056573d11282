// The quasi-static fixed-point solver on single elements: the sign of the
// settled swirl on both sides of the disc.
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
};

Settled settle(const BemElementContext& c, double theta, double V_ax) {
  ElementLoad load;
  FixedPointTask task{&c, theta, 0.0, &load};
  solve_fixed_point<aelith::detail::FixedPointMath::Libm>(aelith::testing::simple_polar(), V_ax, &task, 1);
  EXPECT_TRUE(task.spinning);
  return {task.U_P, task.U_T, load};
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

// The lane functions of the forward-flight solves against the C library
// running the same iteration: a grid of forward-flight elements (20 radii,
// 36 azimuth stations, advance ratios 0.1 to 0.35, climb and slow descent,
// with and without cyclic pitch) gives thrust and torque totals within 1e-12
// relative and the loads of settled elements within 1e-12 of the largest
// element load. An element that runs all 60 passes without settling stops
// somewhere on the cycle it wanders in, which carries a rounding-level
// difference further (up to about 1e-10 of the largest load seen): 1e-8 there.
// And the elements that run out of passes without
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
