/*
 * Tests the cyclic trim solver, which searches longitudinal and lateral hub tilts until the hub
 * moment meets a target. It covers two aero models, a rotated hub frame, iteration limits and tilt
 * bounds, and failures. The local helpers build a forward-flight case and re-evaluate the hub
 * moment at given tilts. This lets each test check the solver's reported residuals against a fresh
 * evaluation, not only against the solver's own numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aelith/trim.hpp"
#include "bem_fixtures.hpp"

using namespace aelith;
using namespace aelith::testing;

namespace {

RotorInputs forward_flight() {
  RotorInputs in = hover_inputs();
  in.wind_world = {20.0, 0.0, 0.0};  // mu = 0.2: rolling moment from the advancing side
  return in;
}

// Takes inputs by value, so setting the tilts changes only this copy. It dispatches on the model
// held in the variant and returns the world-frame hub moment. The Pitt-Peters branch reads its
// inflow state from s with std::get, so s must hold a PittPetersRotorState there. Any other model
// type yields a zero vector.
Vec3 hub_moment(const AeroModel& m, const InflowState& s, RotorInputs in, double lon, double lat) {
  in.tilt_lon = lon;
  in.tilt_lat = lat;
  return std::visit(
      [&](const auto& model) -> Vec3 {
        using M = std::decay_t<decltype(model)>;
        if constexpr (std::is_same_v<M, QuasiStaticBEM<LinearPolar>>) return compute_forces(model, in).m_hub_world;
        else if constexpr (std::is_same_v<M, PittPetersModel<LinearPolar>>)
          return compute_forces(model, in, std::get<PittPetersRotorState>(s)).first.m_hub_world;
        else return Vec3{};
      },
      m);
}

}  // namespace

// The untrimmed roll moment must exceed 1 in magnitude so that the solver has real work to do.
// Reaching more than one iteration then shows that the tilts were updated.
TEST(TrimCyclic, QuasiStaticForwardFlightToZeroMoment) {
  const AeroModel m = make_quasi_static_bem(simple_rotor(), simple_polar(), 36);
  const RotorInputs in = forward_flight();
  const Vec3 untrimmed = hub_moment(m, QuasiStaticRotorState{}, in, 0.0, 0.0);
  ASSERT_GT(std::fabs(untrimmed.x), 1.0);
  TrimSettings cfg;
  cfg.n_inflow_relax = 1;  // nothing to relax; keeps the evaluation count small
  const TrimResult t = solve_trim_cyclic(m, QuasiStaticRotorState{}, in, cfg).value();
  EXPECT_TRUE(t.converged);
  EXPECT_GT(t.iterations, 1u);
  EXPECT_LT(std::fabs(t.Mx_residual), 0.02);
  EXPECT_LT(std::fabs(t.My_residual), 0.02);
  // Re-evaluating at the returned tilts must reproduce the residuals to 1e-12. So, with default
  // targets, the residuals are the raw moment at the final tilts and not a value from an earlier
  // iterate.
  const Vec3 trimmed = hub_moment(m, QuasiStaticRotorState{}, in, t.tilt_lon, t.tilt_lat);
  EXPECT_NEAR(trimmed.x, t.Mx_residual, 1e-12);
  EXPECT_NEAR(trimmed.y, t.My_residual, 1e-12);
  EXPECT_TRUE(std::holds_alternative<QuasiStaticRotorState>(t.final_state));
}

TEST(TrimCyclic, PittPetersToTargetInRotatedHub) {
  const AeroModel m = make_pitt_peters_model(simple_rotor(), simple_polar(), 36);
  RotorInputs in = forward_flight();
  in.R_hub = skew_rotation();
  // The wind is rotated by the same matrix as the hub. In hub axes it is still 20 along x, so only
  // the frame changes.
  in.wind_world = in.R_hub * Vec3{20.0, 0.0, 0.0};
  TrimSettings cfg;
  cfg.target_Mx = 1.0;
  cfg.target_My = -0.5;
  const TrimResult t = solve_trim_cyclic(m, PittPetersRotorState{}, in, cfg).value();
  EXPECT_TRUE(t.converged);
  // Passing the solver's final state makes the Pitt-Peters evaluation use the converged inflow and
  // not a fresh zero state.
  const Vec3 m_world = hub_moment(m, t.final_state, in, t.tilt_lon, t.tilt_lat);
  // mul_transpose takes the world moment back into hub axes, which shows that the residuals are
  // measured in the hub frame as moment minus target (1.0 for Mx, -0.5 for My).
  const Vec3 m_hub = mul_transpose(in.R_hub, m_world);
  EXPECT_NEAR(m_hub.x - 1.0, t.Mx_residual, 1e-9);
  EXPECT_NEAR(m_hub.y + 0.5, t.My_residual, 1e-9);
  EXPECT_LT(std::fabs(t.Mx_residual), 0.02);
}

TEST(TrimCyclic, IterationCountsAndBounds) {
  const AeroModel m = make_quasi_static_bem(simple_rotor(), simple_polar(), 36);
  // Hover with no cyclic already meets the target: one pass, no update.
  const TrimResult hover = solve_trim_cyclic(m, QuasiStaticRotorState{}, hover_inputs(), TrimSettings{}).value();
  EXPECT_TRUE(hover.converged);
  EXPECT_EQ(hover.iterations, 1u);
  EXPECT_EQ(hover.tilt_lon, 0.0);

  TrimSettings cfg;
  cfg.n_inflow_relax = 1;
  cfg.max_iterations = 0;
  cfg.tilt_lon_init = 1.0;  // outside the bounds: starts from the nearest bound
  const TrimResult none = solve_trim_cyclic(m, QuasiStaticRotorState{}, forward_flight(), cfg).value();
  EXPECT_EQ(none.iterations, 0u);
  EXPECT_FALSE(none.converged);
  // With zero iterations the start value is clamped but never evaluated. 1.0 lies above the upper
  // bound, so the result is exactly that bound.
  EXPECT_EQ(none.tilt_lon, 0.2617993877991494);

  cfg.tilt_lon_init = 0.0;
  cfg.max_iterations = 4;
  cfg.probe_rad = 0.0;  // NaN slopes: the tilts never move
  const TrimResult frozen = solve_trim_cyclic(m, QuasiStaticRotorState{}, forward_flight(), cfg).value();
  // No step can bring the residual under tolerance, so the loop runs the full max_iterations of 4.
  EXPECT_EQ(frozen.iterations, 4u);
  EXPECT_EQ(frozen.tilt_lon, 0.0);
  EXPECT_EQ(frozen.tilt_lat, 0.0);

  cfg.probe_rad = 0.008726646259971648;
  // Equal bounds pin both tilts to 0.01, a value that cannot cancel the forward-flight moment, so
  // the solver stops unconverged.
  cfg.tilt_min = cfg.tilt_max = 0.01;
  const TrimResult pinned = solve_trim_cyclic(m, QuasiStaticRotorState{}, forward_flight(), cfg).value();
  EXPECT_EQ(pinned.tilt_lon, 0.01);
  EXPECT_EQ(pinned.tilt_lat, 0.01);
  EXPECT_FALSE(pinned.converged);
}

TEST(TrimCyclic, Failures) {
  const AeroModel m = make_quasi_static_bem(simple_rotor(), simple_polar(), 36);
  TrimSettings cfg;
  cfg.tilt_min = 0.1;
  cfg.tilt_max = -0.1;
  // Invalid bounds are thrown as InternalError, not returned as a failed result. The message
  // prints the bound values, and a NaN bound appears as "NaN".
  try {
    (void)solve_trim_cyclic(m, QuasiStaticRotorState{}, hover_inputs(), cfg);
    FAIL() << "expected InternalError";
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "min > max, or either was NaN. min = 0.1, max = -0.1");
  }
  cfg.tilt_min = std::numeric_limits<double>::quiet_NaN();
  cfg.tilt_max = 0.2617993877991494;
  try {
    (void)solve_trim_cyclic(m, QuasiStaticRotorState{}, hover_inputs(), cfg);
    FAIL() << "expected InternalError";
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "min > max, or either was NaN. min = NaN, max = 0.2617993877991494");
  }
  // A state of the wrong variant alternative for the model is reported through the result's
  // failure, not thrown.
  auto wrong = solve_trim_cyclic(m, PittPetersRotorState{}, hover_inputs(), TrimSettings{});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.failure().message, "'PittPetersRotorState' object cannot be converted to 'QuasiStaticRotorState'");
  const AeroModel oye = make_oye_bem_model(simple_rotor(), simple_polar(), 36, 0.0);
  // For the Oye model, a state from oye_state_zeros(3) is reported as an Index failure.
  auto short_state = solve_trim_cyclic(oye, oye_state_zeros(3), hover_inputs(), TrimSettings{});
  ASSERT_FALSE(short_state.ok());
  EXPECT_EQ(short_state.failure().kind, ErrorKind::Index);
}
