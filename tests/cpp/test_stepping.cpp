// Stable step, advance and settle of the blade-element models, and the
// simulator facade built on them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <variant>

#include "aelith/simulation.hpp"
#include "aelith/stepping.hpp"
#include "bem_fixtures.hpp"

namespace aelith {
namespace {

// A 9.4-inch two-blade propeller (tapered, twisted) at 5400 rpm: its harmonic
// inflow loop is stiff, so the stable step is far below the time constants.
RotorDescription propeller() {
  // Five stations from hub to tip, each with its own chord and twist; the fourth polar argument is
  // the stall angle in degrees, the field the stall case below pushes to 95. The blade is split
  // into 30 elements.
  RotorDescription d;
  d.n_blades = 2;
  d.radius_m = 0.12;
  d.hub_radius_m = 0.00624;
  d.r_m = {0.00624, 0.03, 0.06, 0.09, 0.12};
  d.chord_m = {0.012, 0.026, 0.024, 0.018, 0.01};
  d.twist_deg = {20.0, 21.0, 15.0, 11.0, 8.5};
  d.polar = PolarDescription::linear(0.3, 5.7, 0.02, 12.0);
  d.n_elements = 30;
  return d;
}

// 5400 rpm is about 565.5 rad/s, which gives a tip speed near 67.9 m/s at the 0.12 m radius. Every
// other input keeps its default.
RotorInputs propeller_hover() { return RotorInputs{.omega_rad_s = rpm_to_rad_s(5400.0), .rho_kg_m3 = 1.225}; }

// The facade holds its core in a variant, and std::get throws std::bad_variant_access unless the
// model was built as Pitt-Peters on a linear polar.
const PittPetersModel<LinearPolar>& pitt_peters_of(const RotorModel& m) {
  return std::get<PittPetersModel<LinearPolar>>(m.core());
}

// Largest distance of the harmonic states from the settled ones after n steps
// of h from a small harmonic and uniform disturbance.
double harmonic_deviation_after(const RotorModel& model, const PittPetersRotorState& settled, double h, int n) {
  // Raises lambda_0 by 1% and moves the two harmonics by 1e-4 in opposite directions. Only the
  // harmonic states are measured afterwards, because the uniform state has its own, slower
  // recovery.
  PittPetersRotorState s = settled;
  s.lambda_0 *= 1.01;
  s.lambda_c += 1e-4;
  s.lambda_s -= 1e-4;
  for (int k = 0; k < n; ++k) s = step(pitt_peters_of(model), propeller_hover(), s, h, IntegrationMethod::SemiImplicit).second;
  return std::max(std::fabs(s.lambda_c - settled.lambda_c), std::fabs(s.lambda_s - settled.lambda_s));
}

TEST(Stepping, PittPetersSettlesOnMomentumTheoryInHover) {
  // In hover the uniform target is T / (2 rho A V omega R) with V = lambda_0 omega R:
  // at equilibrium lambda_0 = sqrt(C_T / 2), whatever the blade.
  const RotorModel model = RotorModel::create(ModelKind::pitt_peters, propeller()).value();
  const RotorInputs in = propeller_hover();
  const auto settled = model.settle(in).value();
  ASSERT_TRUE(settled.converged);
  const auto& s = std::get<PittPetersRotorState>(settled.state);
  const HubLoads hub = hub_loads(model.loads(in, settled.state).value(), in);
  const double A = std::numbers::pi * 0.12 * 0.12, tip = in.omega_rad_s * 0.12;
  // With R = 0.12 m the disc area is about 0.0452 m^2. The check allows 1e-7 of lambda_0, so the
  // settled state must sit on the momentum value almost exactly.
  const double CT = hub.thrust_N / (1.225 * A * tip * tip);
  EXPECT_NEAR(s.lambda_0, std::sqrt(CT / 2.0), 1e-7 * s.lambda_0);
  EXPECT_NEAR(s.lambda_c, 0.0, 1e-9);  // axisymmetric: no harmonic inflow
  EXPECT_NEAR(s.lambda_s, 0.0, 1e-9);
}

TEST(Stepping, PittPetersStableStepIsHalfTheMeasuredLimit) {
  // The measured step damps a disturbance. Where the loop through the loads
  // limits it (below the shortest time constant), it is half the limit: steps
  // up to about twice it damp a disturbance, steps beyond make it grow.
  const RotorModel model = RotorModel::create(ModelKind::pitt_peters, propeller()).value();
  const RotorInputs in = propeller_hover();
  const auto settled = model.settle(in).value();
  const auto& s = std::get<PittPetersRotorState>(settled.state);
  const double dt = model.max_stable_dt(in, settled.state).value();
  const auto taus = inflow_taus(pitt_peters_of(model), in, s);
  // The measured step must be finite, positive and no longer than taus[1], the time constant the
  // test compares it with.
  ASSERT_TRUE(std::isfinite(dt) && dt > 0.0 && dt <= taus[1]);
  EXPECT_LT(harmonic_deviation_after(model, s, dt, 300), 1e-10);
  // The 1.9x and 2.2x bracket is checked only when the limit clearly comes from the load loop,
  // under 0.45 of taus[1]. Closer to the time constant, it is the time constant that caps dt, and
  // twice dt need not diverge.
  if (dt < 0.45 * taus[1]) {
    EXPECT_LT(harmonic_deviation_after(model, s, 1.9 * dt, 300), 1e-6);
    EXPECT_GT(harmonic_deviation_after(model, s, 2.2 * dt, 300), 1e-2);
  }
}

TEST(Stepping, QuasiStaticHasNoLimitAndOneStep) {
  const RotorModel model = RotorModel::create(ModelKind::quasi_static, propeller()).value();
  const RotorInputs in = propeller_hover();
  // The quasi-static model reports an infinite stable step, so advance covers the whole 0.5 s in
  // one sub-step, and its loads equal those of a plain loads call on the same state.
  EXPECT_EQ(model.max_stable_dt(in, model.initial_state()).value(), std::numeric_limits<double>::infinity());
  const auto r = model.advance(in, model.initial_state(), 0.5).value();
  EXPECT_EQ(r.sub_steps, 1u);
  EXPECT_EQ(hub_loads(r.loads, in).thrust_N, hub_loads(model.loads(in, model.initial_state()).value(), in).thrust_N);
}

TEST(Stepping, AdvanceIsEqualSubStepsOfTheModelsOwnStep) {
  const RotorModel model = RotorModel::create(ModelKind::pitt_peters, propeller()).value();
  const RotorInputs in = propeller_hover();
  const InflowState start = model.initial_state();
  const double limit = model.max_stable_dt(in, start).value();
  const double dt = 1e-3;
  const auto r = model.advance(in, start, dt).value();
  // The sub-step count is ceil(dt / limit). For example, a limit of 0.3e-3 gives ceil(3.33) = 4
  // sub-steps of 0.25e-3 each, so no sub-step exceeds the limit.
  const auto n = static_cast<std::size_t>(std::ceil(dt / limit));
  ASSERT_EQ(r.sub_steps, n);
  EXPECT_EQ(r.sub_dt, dt / static_cast<double>(n));
  // Bit for bit the model's own steps; the loads are those of the first.
  PittPetersRotorState s = std::get<PittPetersRotorState>(start);
  // Replays the sub-steps with step. The loads are captured at k == 0 because advance reports the
  // loads at the starting state, before any sub-step moves it.
  AeroResult first{};
  for (std::size_t k = 0; k < n; ++k) {
    auto [loads, next] = step(pitt_peters_of(model), in, s, r.sub_dt, IntegrationMethod::SemiImplicit);
    if (k == 0) first = loads;
    s = next;
  }
  const auto& got = std::get<PittPetersRotorState>(r.state);
  EXPECT_EQ(got.lambda_0, s.lambda_0);
  EXPECT_EQ(got.lambda_c, s.lambda_c);
  EXPECT_EQ(r.loads.F_world, first.F_world);
  // A given limit is used as it is.
  EXPECT_EQ(model.advance(in, start, dt, dt / 3.0).value().sub_steps, 3u);
}

TEST(Stepping, OyeSettlesAndItsStepDampsADisturbance) {
  const RotorModel model = RotorModel::create(ModelKind::oye, propeller()).value();
  const RotorInputs in = propeller_hover();
  const auto settled = model.settle(in).value();
  ASSERT_TRUE(settled.converged);
  const auto& s = std::get<OyeRotorState>(settled.state);
  const double dt = model.max_stable_dt(in, settled.state).value();
  ASSERT_TRUE(std::isfinite(dt) && dt > 0.0);
  OyeRotorState x = s;
  // Every element's W is raised by 5%. After 400 steps at the stable dt, each must be back within
  // 1e-8 relative, plus 1e-12 for elements whose W is near zero.
  for (double& w : x.W) w *= 1.05;
  const auto& m = std::get<OyeBEMModel<LinearPolar>>(model.core());
  // Oye's step result is reached through ->, unlike the plain pair returned by Pitt-Peters' step.
  for (int k = 0; k < 400; ++k) x = step(m, in, x, dt, IntegrationMethod::SemiImplicit)->second;
  for (std::size_t j = 0; j < s.W.size(); ++j) EXPECT_NEAR(x.W[j], s.W[j], 1e-8 * std::fabs(s.W[j]) + 1e-12);
  // Element thrust balances annular momentum: the settled mean inflow is of
  // the order of momentum theory's sqrt(C_T / 2).
  const HubLoads hub = hub_loads(model.loads(in, settled.state).value(), in);
  const double A = std::numbers::pi * 0.12 * 0.12, tip = in.omega_rad_s * 0.12;
  double mean = 0.0;
  // This is an unweighted mean over the elements, so the check is only one of order: within a
  // factor of two of the momentum value either way.
  for (double w : s.W) mean += w / static_cast<double>(s.W.size());
  const double momentum = std::sqrt(hub.thrust_N / (1.225 * A * tip * tip) / 2.0);
  EXPECT_GT(mean, 0.5 * momentum);
  EXPECT_LT(mean, 2.0 * momentum);
}

TEST(Stepping, FailuresNameTheRule) {
  const RotorModel model = RotorModel::create(ModelKind::pitt_peters, propeller()).value();
  const RotorInputs in = propeller_hover();
  const InflowState s = model.initial_state();
  // NaN is in the list because a check written as dt <= 0 would let it through; all three inputs
  // must give the same Value message.
  for (double dt : {0.0, -1e-3, std::nan("")}) {
    const auto r = model.advance(in, s, dt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().kind, ErrorKind::Value);
    EXPECT_NE(r.failure().message.find("PittPeters.advance: dt must be a finite number > 0"), std::string::npos);
  }
  // One second with a 1e-7 s limit would need 10^7 sub-steps. advance refuses with a message
  // naming the sub-steps.
  const auto too_many = model.advance(in, s, 1.0, 1e-7);
  ASSERT_FALSE(too_many.ok());
  EXPECT_NE(too_many.failure().message.find("sub-steps"), std::string::npos);
  const auto wrong = model.advance(in, OyeRotorState{}, 1e-3);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.failure().kind, ErrorKind::Type);
  EXPECT_EQ(wrong.failure().message, "'OyeRotorState' object cannot be converted to 'PittPetersRotorState'");
  const auto oye = RotorModel::create(ModelKind::oye, propeller()).value();
  // One-element vectors against the 30-element model fail with Index.
  const auto short_state = oye.advance(in, OyeRotorState{{0.0}, {0.0}}, 1e-3);
  ASSERT_FALSE(short_state.ok());
  EXPECT_EQ(short_state.failure().kind, ErrorKind::Index);
  // An rtol of zero cannot be met, so settle rejects it and names the field.
  const auto bad_rtol = model.settle(in, SettleOptions{.rtol = 0.0});
  ASSERT_FALSE(bad_rtol.ok());
  EXPECT_NE(bad_rtol.failure().message.find("rtol"), std::string::npos);
}

TEST(Stepping, NonFiniteLoadsFailInsteadOfReturningNaN) {
  const RotorModel model = RotorModel::create(ModelKind::pitt_peters, propeller()).value();
  RotorInputs in = propeller_hover();
  // A NaN density makes the loads non-finite. With the limit equal to dt, there is one sub-step,
  // and it must fail with a message naming the model instead of returning NaN loads.
  in.rho_kg_m3 = std::nan("");
  const auto r = model.advance(in, model.initial_state(), 1e-3, 1e-3);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.failure().message.find("PittPeters: the "), std::string::npos);
  EXPECT_NE(r.failure().message.find("stopped being finite"), std::string::npos);
}

// The facade ------------------------------------------------------------------------

struct DescriptionCase {
  // Used as the instance name, so each name must be a unique gtest identifier.
  const char* name;
  // Breaks exactly one rule of the valid propeller description.
  std::function<void(RotorDescription&)> change;
  // A substring the failure message must contain: the field, and where it applies, the station or
  // row.
  const char* message;
};

class DescriptionRules : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionRules, NameTheFieldAndTheRule) {
  RotorDescription d = propeller();
  // Only the rule broken by this case can fail, so the message reached must be that rule's own.
  GetParam().change(d);
  const auto r = RotorModel::create(ModelKind::pitt_peters, d);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().kind, ErrorKind::Value);
  EXPECT_NE(r.failure().message.find(GetParam().message), std::string::npos) << r.failure().message;
}

// The final lambda names each instance after its case, so a failing rule shows by name in the test
// output.
INSTANTIATE_TEST_SUITE_P(
    Facade, DescriptionRules,
    ::testing::Values(
        DescriptionCase{"no_blades", [](RotorDescription& d) { d.n_blades = 0; }, "RotorDescription.n_blades must be >= 1"},
        DescriptionCase{"hub_outside", [](RotorDescription& d) { d.hub_radius_m = 0.2; },
                        "RotorDescription.hub_radius_m must be < radius_m"},
        DescriptionCase{"station_outside", [](RotorDescription& d) { d.r_m.back() = 0.13; },
                        "RotorDescription.r_m must lie within [hub_radius_m, radius_m]"},
        DescriptionCase{"stations_unordered", [](RotorDescription& d) { std::swap(d.r_m[1], d.r_m[2]); },
                        "RotorDescription.r_m must be strictly increasing; station 2"},
        DescriptionCase{"both_radii", [](RotorDescription& d) { d.r_over_R = {0.1, 1.0}; }, "not both"},
        DescriptionCase{"chord_count", [](RotorDescription& d) { d.chord_m.pop_back(); },
                        "RotorDescription.chord_m must have one value per station (5)"},
        DescriptionCase{"negative_chord", [](RotorDescription& d) { d.chord_m[2] = -0.01; },
                        "RotorDescription.chord_m must be > 0 at every station; station 2"},
        DescriptionCase{"wild_twist", [](RotorDescription& d) { d.twist_deg[0] = 95.0; },
                        "RotorDescription.twist_deg must lie within [-90, 90] deg"},
        DescriptionCase{"nan_radius", [](RotorDescription& d) { d.radius_m = std::nan(""); },
                        "RotorDescription.radius_m must be finite and > 0"},
        DescriptionCase{"elements", [](RotorDescription& d) { d.n_elements = 256; },
                        "RotorDescription.n_elements must lie within [1, 255]"},
        DescriptionCase{"stall", [](RotorDescription& d) { d.polar = PolarDescription::linear(0.3, 5.7, 0.02, 95.0); },
                        "RotorDescription.polar.alpha_stall_deg"},
        DescriptionCase{"table_order",
                        [](RotorDescription& d) { d.polar = PolarDescription::table({0.0, -1.0}, {0.0, 0.1}, {0.01, 0.01}); },
                        "RotorDescription.polar.alpha_deg must be strictly increasing"},
        DescriptionCase{"table_cd",
                        [](RotorDescription& d) { d.polar = PolarDescription::table({-1.0, 1.0}, {0.0, 0.1}, {0.01, -0.01}); },
                        "RotorDescription.polar.cd must be >= 0; row 1"},
        DescriptionCase{"flap_table",
                        [](RotorDescription& d) {
                          // A well-formed table polar paired with a flap: this is invalid only
                          // because the flap needs a linear polar.
                          d.polar = PolarDescription::table({-10.0, 10.0}, {-1.0, 1.0}, {0.01, 0.01});
                          d.flap = FlapDescription{0.01, 0.0};
                        },
                        "RotorDescription.flap needs a linear polar"},
        DescriptionCase{"gain", [](RotorDescription& d) { d.swashplate = SwashplateDescription{0.0, 0.0}; },
                        "RotorDescription.swashplate.pitch_gain must be finite and not 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Facade, DescriptionGivesTheCoresModelBitForBit) {
  // Stations as fractions of R, a table polar: the model equals one built
  // from the same definition with the core's own functions.
  RotorDescription d = propeller();
  d.r_m.clear();
  // Stations are given as fractions of R instead of metres; r_m is cleared first because giving
  // both is rejected.
  d.r_over_R = {0.052, 0.25, 0.5, 0.75, 1.0};
  d.polar = PolarDescription::table({-20.0, 0.0, 10.0, 14.0, 20.0}, {-1.5, 0.3, 1.3, 1.4, 0.9},
                                    {0.05, 0.012, 0.02, 0.05, 0.2});
  const CheckedRotor checked = check_rotor(d).value();
  // 0.25 of the 0.12 m radius must come out as exactly 0.03 m.
  EXPECT_EQ(checked.definition.blade.r_stations_m[1], 0.25 * 0.12);
  const RotorModel model = RotorModel::create(ModelKind::pitt_peters, d).value();
  // (the description's tip loss is on: Prandtl's factor on the element lift)
  const auto raw = make_pitt_peters_model(checked.definition, std::get<TabulatedPolar>(checked.polar), 36,
                                          PittPetersTipLoss::prandtl_lift);
  const RotorInputs in = propeller_hover();
  // A state with nonzero harmonics, so the cyclic part of the loads takes part in the comparison.
  const PittPetersRotorState s{0.05, 0.01, -0.004};
  const AeroResult a = model.loads(in, s).value();
  const AeroResult b = compute_forces(raw, in, s).first;
  EXPECT_EQ(a.F_world, b.F_world);
  EXPECT_EQ(a.Q_spin, b.Q_spin);
  EXPECT_STREQ(model.name(), "PittPeters");
  EXPECT_EQ(model.kind(), ModelKind::pitt_peters);
  // Single values for chord and twist without stations: the hub and the tip.
  RotorDescription plain;
  // Without stations, a single chord and a single twist are spread over two stations, at the hub
  // (0.1) and the tip (1.0).
  plain.n_blades = 3;
  plain.radius_m = 1.0;
  plain.hub_radius_m = 0.1;
  plain.chord_m = {0.05};
  plain.twist_deg = {-4.0};
  plain.polar = PolarDescription::linear(0.0, 5.7, 0.01, 15.0);
  const CheckedRotor p = check_rotor(plain).value();
  EXPECT_EQ(p.definition.blade.r_stations_m, (std::vector<double>{0.1, 1.0}));
  EXPECT_EQ(p.definition.blade.chord_stations_m, (std::vector<double>{0.05, 0.05}));
}

TEST(Facade, HubLoadsDoNotDependOnTheWorldFrame) {
  // Turning the hub and the winds together leaves everything the rotor sees
  // unchanged: the hub-frame loads must not move, and the thrust is the world
  // force against the shaft axis.
  const RotorModel model = RotorModel::create(ModelKind::pitt_peters, propeller()).value();
  RotorInputs in = propeller_hover();
  in.wind_world = {6.0, -1.0, 2.0};
  in.tilt_lat = 0.02;
  const PittPetersRotorState s{0.06, 0.01, -0.02};
  const HubLoads level = hub_loads(model.loads(in, s).value(), in);
  RotorInputs turned = in;
  // The hub and the wind are turned by the same rotation, so the wind seen in the hub frame is
  // unchanged.
  turned.R_hub = testing::skew_rotation();
  turned.wind_world = turned.R_hub * in.wind_world;
  const AeroResult r = model.loads(turned, s).value();
  const HubLoads hub = hub_loads(r, turned);
  const double scale = std::fabs(level.thrust_N);
  // Forces and the torque are compared within 1e-12 of the thrust. The moments below also carry a
  // factor of R = 0.12, being forces times a length.
  for (auto [a, b] : {std::pair{level.thrust_N, hub.thrust_N}, {level.torque_Nm, hub.torque_Nm}, {level.H_N, hub.H_N},
                      {level.Y_N, hub.Y_N}}) {
    EXPECT_NEAR(a, b, 1e-12 * scale);
  }
  EXPECT_NEAR(level.Mx_Nm, hub.Mx_Nm, 1e-12 * scale * 0.12);
  EXPECT_NEAR(level.My_Nm, hub.My_Nm, 1e-12 * scale * 0.12);
  // Thrust is the world force projected on the hub's third axis (column 2 of R_hub), with its sign
  // reversed, and must be positive in hover.
  EXPECT_NEAR(hub.thrust_N, -dot(r.F_world, turned.R_hub.column(2)), 1e-12 * scale);
  EXPECT_GT(hub.thrust_N, 0.0);
  // Power is torque times omega, exactly.
  EXPECT_EQ(hub.power_W, hub.torque_Nm * in.omega_rad_s);
}

TEST(Facade, RotorSimulationHoldsASettledRotorSteady) {
  const RotorModel model = RotorModel::create(ModelKind::pitt_peters, propeller()).value();
  const RotorInputs in = propeller_hover();
  const auto settled = model.settle(in).value();
  // The simulation keeps its own copy of the state, which each advance replaces.
  RotorSimulation rotor(model, settled.state);
  const double thrust = hub_loads(model.loads(in, settled.state).value(), in).thrust_N;
  for (int k = 0; k < 200; ++k) {
    // Each call advances 1e-3 s, 0.2 s in all. From a settled state the thrust must stay within
    // 1e-8 relative throughout.
    const AeroResult r = rotor.advance(in, 1e-3).value();
    EXPECT_NEAR(hub_loads(r, in).thrust_N, thrust, 1e-8 * thrust);
  }
  const double limit = rotor.stable_dt();
  EXPECT_EQ(limit, model.max_stable_dt(in, settled.state).value());
  // The sub-step count of the last advance follows the same ceil(dt / limit) rule as
  // RotorModel::advance.
  EXPECT_EQ(rotor.last_sub_steps(), static_cast<std::size_t>(std::ceil(1e-3 / limit)));
  // A failure leaves the state as it was.
  const InflowState before = rotor.state();
  // A negative dt fails, and the stored state is left untouched.
  EXPECT_FALSE(rotor.advance(in, -1.0).ok());
  EXPECT_EQ(std::get<PittPetersRotorState>(rotor.state()).lambda_0, std::get<PittPetersRotorState>(before).lambda_0);
}

}  // namespace
}  // namespace aelith
