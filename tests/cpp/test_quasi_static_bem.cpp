#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "aelith/quasi_static_bem.hpp"
#include "bem_fixtures.hpp"

using namespace aelith;
using namespace aelith::testing;

namespace {

using QS = QuasiStaticBEM<LinearPolar>;

QS simple_model(std::uint64_t n_elements = 20, bool tip_loss = true, std::size_t n_psi = 36) {
  return make_quasi_static_bem(simple_rotor(n_elements, tip_loss), simple_polar(), n_psi);
}

double thrust(const AeroResult& r, const RotorInputs& in) { return -dot(r.F_world, in.R_hub.column(2)); }

// Blade-element/momentum hover thrust of the untwisted fixture rotor without
// tip loss: small angles, no drag, inflow lambda(x) from the combined theory.
double bemt_hover_thrust(double theta) {
  const double sigma = 2 * 0.05 / std::numbers::pi, a = 5.7, r0 = 0.1, R = 1.0, omega = 100.0, rho = 1.225;
  const int n = 4000;
  const double dr = (R - r0) / n;
  double T = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = r0 + dr * (i + 0.5);
    const double lam = sigma * a / 16 * (std::sqrt(1 + 32 * theta * x / (sigma * a)) - 1);
    T += 0.5 * rho * std::pow(omega * x, 2) * 0.05 * 2 * a * (theta - lam / x) * dr;
  }
  return T;
}

}  // namespace

TEST(QuasiStaticBEM, HoverThrustMatchesMomentumTheory) {
  const QS m = simple_model(20, /*tip_loss=*/false);
  for (double deg : {4.0, 8.0, 12.0}) {
    const RotorInputs in = hover_inputs(deg * DEG_TO_RAD);
    const AeroResult r = compute_forces(m, in);
    const double ref = bemt_hover_thrust(deg * DEG_TO_RAD);
    EXPECT_NEAR(thrust(r, in), ref, 0.03 * ref) << deg;
    EXPECT_NEAR(r.F_world.x, 0.0, 1e-12);
    EXPECT_GT(r.Q_spin, 0.0);  // drag torque opposes positive spin
  }
  // Tip loss takes some thrust away.
  const RotorInputs in = hover_inputs();
  EXPECT_LT(thrust(compute_forces(simple_model(20, true), in), in),
            thrust(compute_forces(simple_model(20, false), in), in));
}

TEST(QuasiStaticBEM, ThrustRisesWithCollective) {
  const QS m = simple_model();
  for (double mu : {0.0, 0.2}) {
    double last = -1e300;
    for (double deg = -2.0; deg <= 12.0; deg += 2.0) {
      RotorInputs in = hover_inputs(deg * DEG_TO_RAD);
      in.wind_world = {mu * 100.0, 0.0, 0.0};
      const double T = thrust(compute_forces(m, in), in);
      EXPECT_GT(T, last) << "mu " << mu << " collective " << deg;
      last = T;
    }
  }
}

TEST(QuasiStaticBEM, HoverIsAxisymmetricAndIndependentOfStations) {
  const RotorInputs in = hover_inputs();
  const AeroResult a = compute_forces(simple_model(20, true, 1), in);
  const AeroResult b = compute_forces(simple_model(20, true, 36), in);
  EXPECT_EQ(a.F_world, b.F_world);
  EXPECT_EQ(a.Q_spin, b.Q_spin);
  EXPECT_EQ(a.m_hub_world, Vec3{});
}

TEST(QuasiStaticBEM, PathChoiceAndElementLimit) {
  // 256 elements construct; only the azimuth-resolved path refuses them.
  const QS m = simple_model(256);
  RotorInputs in = hover_inputs();
  EXPECT_NO_THROW(compute_forces(m, in));
  in.tilt_lon = 1e-6;  // any cyclic takes the resolved path
  try {
    (void)compute_forces(m, in);
    FAIL() << "expected InternalError";
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "assertion failed: n_r < MAX_BEM_ELEMENTS");
  }
  in.tilt_lon = 0.0;
  in.wind_world = {0.5, 0.0, 0.0};  // mu = 0.005: still axisymmetric
  EXPECT_NO_THROW(compute_forces(m, in));
  in.wind_world = {20.0, 0.0, 0.0};
  EXPECT_THROW(compute_forces(m, in), InternalError);
  in.omega_rad_s = 1.0;  // slow rotor: axisymmetric even in forward flight
  EXPECT_NO_THROW(compute_forces(m, in));

  EXPECT_THROW(simple_model(257), InternalError);
  EXPECT_THROW(simple_model(20, true, 0), InternalError);
}

TEST(QuasiStaticBEM, SpinTorqueAndFrameRotation) {
  const QS m = simple_model();
  RotorInputs in = hover_inputs();
  in.wind_world = {18.0, -5.0, 1.5};
  in.tilt_lon = 0.02;
  in.tilt_lat = -0.01;
  const AeroResult hub = compute_forces(m, in);
  EXPECT_GT(std::fabs(hub.m_hub_world.x) + std::fabs(hub.m_hub_world.y), 1e-3);
  EXPECT_GT(std::fabs(hub.F_world.x) + std::fabs(hub.F_world.y), 1e-3);
  EXPECT_EQ(hub.m_hub_world.z, 0.0);

  // The same operating point seen from a rotated world frame.
  RotorInputs rot = in;
  rot.R_hub = skew_rotation();
  rot.wind_world = rot.R_hub * in.wind_world;
  rot.v_hub_world = rot.R_hub * Vec3{0.3, 0.2, -0.1};
  rot.wind_world += rot.v_hub_world;
  const AeroResult w = compute_forces(m, rot);
  expect_vec_near(w.F_world, rot.R_hub * hub.F_world, 1e-9, "F_world");
  expect_vec_near(w.m_hub_world, rot.R_hub * hub.m_hub_world, 1e-9, "m_hub_world");
  EXPECT_NEAR(w.Q_spin, hub.Q_spin, 1e-10);
  const Vec3 n = rot.R_hub.column(2);
  EXPECT_EQ(w.M_spin.x, w.Q_spin * n.x);
  EXPECT_EQ(w.M_spin.y, w.Q_spin * n.y);
  EXPECT_EQ(w.M_spin.z, w.Q_spin * n.z);
}

TEST(QuasiStaticBEM, CyclicTiltMomentSign) {
  // Positive tilt_lon gives theta_1c < 0: less pitch on the blade over hub +x,
  // less thrust there, so the disc moment about hub y (= sum x dT) goes negative.
  // Positive tilt_lat gives theta_1s > 0: more thrust on the blade over hub -y,
  // a positive moment about hub x.
  const QS m = simple_model();
  RotorInputs in = hover_inputs();
  in.tilt_lon = 0.02;
  const AeroResult lon = compute_forces(m, in);
  EXPECT_LT(lon.m_hub_world.y, -0.1);
  EXPECT_LT(std::fabs(lon.m_hub_world.x), 0.05 * std::fabs(lon.m_hub_world.y));
  in.tilt_lon = 0.0;
  in.tilt_lat = 0.02;
  const AeroResult lat = compute_forces(m, in);
  EXPECT_GT(lat.m_hub_world.x, 0.1);
  EXPECT_LT(std::fabs(lat.m_hub_world.y), 0.05 * lat.m_hub_world.x);
  // A swashplate phase of 90 deg turns the longitudinal tilt into the lateral response.
  RotorDefinition d = simple_rotor();
  d.control = ControlProperties{1.0, 90.0};
  const auto phased = make_quasi_static_bem(d, simple_polar(), 36);
  in.tilt_lat = 0.0;
  in.tilt_lon = 0.02;
  const AeroResult ph = compute_forces(phased, in);
  EXPECT_LT(ph.m_hub_world.x, -0.1);
}

TEST(QuasiStaticBEM, DescentIntoWindmillStateStaysFinite) {
  const QS m = simple_model();
  for (double f = 0.0; f >= -0.6; f -= 0.01) {
    RotorInputs in = hover_inputs();
    in.v_hub_world = {0.0, 0.0, -f * 100.0};  // hub moving along +n: air arrives against the induced flow
    const AeroResult r = compute_forces(m, in);
    EXPECT_TRUE(std::isfinite(r.F_world.z) && std::isfinite(r.Q_spin)) << f;
    EXPECT_GT(thrust(r, in), 0.0) << f;
  }
  // Deep in the windmill state the rotor extracts power: negative drag torque.
  RotorInputs in = hover_inputs();
  in.v_hub_world = {0.0, 0.0, 30.0};
  EXPECT_LT(compute_forces(m, in).Q_spin, 0.0);
}

TEST(QuasiStaticBEM, DescentSolverUsedWhenBracketed) {
  const QS m = simple_model();
  const BemModelCore<LinearPolar>& core = *m.core;
  const BemElementContext c = simple_element(core.grid.r_mid[15], core.grid.dr);
  const double theta = 8.0 * DEG_TO_RAD;
  const auto d = descent_element(core.polar, c, theta, -20.0, 0.0);
  ASSERT_TRUE(d.has_value());
  const ElementLoad e = quasi_static_element(core.polar, c, theta, -20.0, 0.0);
  EXPECT_EQ(e.dT, d->dT);
  EXPECT_EQ(e.dQ, d->dQ);
  EXPECT_GT(d->dT, 0.0);
  // Not applicable at or above -0.02 omega R; then the fixed-point result is used.
  EXPECT_FALSE(descent_element(core.polar, c, theta, -2.0, 0.0).has_value());
  const ElementLoad fp = quasi_static_element(core.polar, c, theta, -1.0, 0.0);
  EXPECT_EQ(fp.dT, fixed_point_element(core.polar, c, theta, -1.0, 0.0).dT);
}

TEST(QuasiStaticBEM, DegenerateSpinAndRigidFlap) {
  const QS m = simple_model();
  RotorInputs in = hover_inputs();
  in.omega_rad_s = 0.0;
  in.wind_world = {10.0, 0.0, -3.0};
  const AeroResult z = compute_forces(m, in);
  EXPECT_EQ(z.F_world, Vec3{});
  EXPECT_EQ(z.Q_spin, 0.0);

  // Flap properties with zero inertia leave the rigid-blade moments.
  RotorDefinition d = simple_rotor();
  d.flap = FlapProperties{0.0, 20.0};
  RotorInputs f = hover_inputs();
  f.tilt_lon = 0.02;
  f.wind_world = {15.0, 0.0, 0.0};
  const AeroResult rigid = compute_forces(m, f);
  EXPECT_EQ(compute_forces(make_quasi_static_bem(d, simple_polar(), 36), f).m_hub_world, rigid.m_hub_world);
  // With inertia the flapping changes the hub moments.
  d.flap = FlapProperties{0.05, 20.0};
  EXPECT_NE(compute_forces(make_quasi_static_bem(d, simple_polar(), 36), f).m_hub_world, rigid.m_hub_world);
}

TEST(QuasiStaticBEM, ArticulatedRotorTiltsThrustInsteadOfMoment) {
  // A hinge without spring (omega_nr = 0) carries no hub moment; the cyclic shows as
  // a tilted thrust instead, lagging the pitch input by a quarter revolution: less
  // pitch over hub +x makes the blade lowest over hub -y, tilting the thrust to -y.
  RotorDefinition d = simple_rotor();
  d.flap = FlapProperties{0.05, 0.0};
  const auto m = make_quasi_static_bem(d, simple_polar(), 36);
  RotorInputs in = hover_inputs();
  in.tilt_lon = 0.02;
  const AeroResult r = compute_forces(m, in);
  EXPECT_EQ(r.m_hub_world, Vec3{});
  const double T = -r.F_world.z;
  EXPECT_LT(r.F_world.y, -1e-3 * T);
  EXPECT_LT(std::fabs(r.F_world.x), std::fabs(r.F_world.y));
}

TEST(QuasiStaticBEM, TabulatedPolarMatchesLinearInAttachedRange) {
  std::vector<double> a, cl, cd;
  const LinearPolar lin = simple_polar();
  for (int i = -20; i <= 20; ++i) {
    a.push_back(0.2 * i / 20.0);
    cl.push_back(lin.cl_cd(a.back()).cl);
    cd.push_back(0.01);
  }
  const auto tab = make_quasi_static_bem(simple_rotor(), TabulatedPolar::create(a, cl, cd).value(), 36);
  RotorInputs in = hover_inputs();
  in.wind_world = {15.0, 0.0, 0.0};
  const AeroResult rl = compute_forces(simple_model(), in), rt = compute_forces(tab, in);
  expect_vec_near(rt.F_world, rl.F_world, 1e-4 * std::fabs(rl.F_world.z), "F_world");
  EXPECT_NEAR(rt.Q_spin, rl.Q_spin, 1e-4 * rl.Q_spin);
}

TEST(QuasiStaticBEM, StepAndStateArray) {
  const QS m = simple_model();
  const RotorInputs in = hover_inputs();
  for (IntegrationMethod method : {IntegrationMethod::Explicit, IntegrationMethod::SemiImplicit,
                                   IntegrationMethod::Exponential}) {
    EXPECT_EQ(step(m, in, initial_rotor_state(m), 0.01, method).first.F_world, compute_forces(m, in).F_world);
  }
  EXPECT_TRUE(inflow_taus(m, in, QuasiStaticRotorState{}).empty());
  EXPECT_TRUE(quasi_static_state_from_array(0).ok());
  auto one = quasi_static_state_from_array(1);
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.failure().message, "QuasiStaticRotorState expects 0 states, got 1");
}

namespace {

// Operating points covering every branch of the element solvers: forward flight,
// axisymmetric hover, climb with cyclic, descent with and without the windmill-state
// solver, reverse flow without tip loss, a stalling tabulated polar and flapping.
struct PinnedCase {
  const char* name;
  double F[3], m[3], Q;
};

AeroResult pinned_evaluation(const std::string& name) {
  RotorDefinition d = simple_rotor();
  RotorInputs in = hover_inputs();
  if (name == "forward") {
    in.wind_world = {20.0, 0.0, 0.0};
  } else if (name == "hover_twisted") {
    d.blade.twist_deg = -6.0;
  } else if (name == "climb_cyclic") {
    in.wind_world = {18.0, -5.0, 1.5};
    in.tilt_lon = 0.02;
    in.tilt_lat = -0.01;
  } else if (name == "descent_forward") {
    in.v_hub_world = {-10.0, 0.0, 8.0};
  } else if (name == "axial_descent") {
    in.v_hub_world = {0.0, 0.0, 5.0};
  } else if (name == "windmill_axial") {
    in.v_hub_world = {0.0, 0.0, 30.0};
  } else if (name == "slow_descent_forward") {
    in.v_hub_world = {12.0, 3.0, 1.0};
  } else if (name == "reverse_flow_no_tip_loss") {
    d.blade.tip_loss = false;
    in.collective_rad = 12.0 * DEG_TO_RAD;
    in.wind_world = {60.0, 0.0, 0.0};
  } else if (name == "flapping") {
    d.flap = FlapProperties{0.05, 20.0};
    d.blade.n_blades = 3;
    in.tilt_lon = 0.02;
    in.wind_world = {15.0, 0.0, -2.0};
    in.R_hub = skew_rotation();
  }
  if (name == "tabulated_stall") {
    // Lift peaks at 0.2 rad and falls off beyond; drag rises quadratically.
    std::vector<double> a, cl, cd;
    for (int i = -12; i <= 12; ++i) {
      const double al = 0.05 * i;
      a.push_back(al);
      cl.push_back(std::fabs(al) <= 0.2 ? 5.7 * al : std::copysign(1.14 - 2.0 * (std::fabs(al) - 0.2), al));
      cd.push_back(0.01 + 0.8 * al * al);
    }
    in.collective_rad = 14.0 * DEG_TO_RAD;
    in.wind_world = {25.0, 5.0, 0.0};
    const auto m = make_quasi_static_bem(d, TabulatedPolar::create(a, cl, cd).value(), 24);
    return compute_forces(m, in);
  }
  return compute_forces(make_quasi_static_bem(d, simple_polar(), 36), in);
}

}  // namespace

// Exact results of a fixed set of evaluations: any change in the element solvers'
// arithmetic (operation order, library calls, early exits) shows up here.
TEST(QuasiStaticBEM, PinnedResults) {
  const PinnedCase cases[] = {
      {"forward", {0x1.fda51076804d1p+0, -0x1.2p-50, -0x1.a76dcb94b76e6p+6}, {0x1.88ba1bb4af648p+4, -0x1.2aaaaaaaaaaaap-47, 0x0p+0}, 0x1.67a70759c993fp+2},
      {"hover_twisted", {0x0p+0, 0x0p+0, -0x1.fa481319aea1dp+3}, {0x0p+0, 0x0p+0, 0x0p+0}, 0x1.c612efd4df421p+0},
      {"climb_cyclic", {0x1.9205899b610a4p+0, -0x1.50edde9d075d2p+0, -0x1.73a9f62c7dd9ep+6}, {0x1.181085112631p+4, -0x1.88f8d56d4dbe4p+3, 0x0p+0}, 0x1.71f35c2b4f46cp+2},
      {"descent_forward", {0x1.74a28318a158cp+0, 0x1.5eb1c71c71c71p-47, -0x1.768cbb8500c04p+7}, {0x1.41f4ced64d7fep+3, 0x1.22p-40, 0x0p+0}, -0x1.0beda9ae7e6a8p+0},
      {"axial_descent", {0x0p+0, 0x0p+0, -0x1.bb57f250e858p+6}, {0x0p+0, 0x0p+0, 0x0p+0}, 0x1.3ec2c330d6bebp+1},
      {"windmill_axial", {0x0p+0, 0x0p+0, -0x1.734c91d4524e4p+8},
        {0x0p+0, 0x0p+0, 0x0p+0}, -0x1.995d60313bce8p+5},
      {"slow_descent_forward", {-0x1.22263cdd24666p+0, -0x1.22263cb424e05p-2, -0x1.ab41a26754ea8p+6}, {-0x1.e62fa1618b8c8p+3, -0x1.e62fa1e0498eap+1, 0x0p+0}, 0x1.58c6192eda2bap+2},
      {"reverse_flow_no_tip_loss", {0x1.2413aa82011e2p+3, -0x1.2e38e38e38e39p-50, -0x1.0d6b51c0f617ep+8}, {0x1.ddb0ba06c1197p+6, -0x1.aaaaaaaaaaaaap-48, 0x0p+0}, 0x1.61f2425e2f7dep+3},
      {"flapping", {0x1.8fa0dc9b2ff71p+5, 0x1.6f6095e53ff65p+5, -0x1.2a6b58c243efbp+7}, {-0x1.e8274e31c40a4p-3, -0x1.2e388d413dfa4p+0, -0x1.c67ab3383744cp-2}, 0x1.e966f01397a8p+1},
      {"tabulated_stall", {0x1.da6a6eb13bcd2p+2, 0x1.7b8a150e0a3fcp+0, -0x1.a8ac66da5dbbdp+7}, {0x1.c7d7066c7e8ccp+5, 0x1.6cabf7bb5b9e4p+3, 0x0p+0}, 0x1.0b6ad87b25feep+4},
  };
  for (const PinnedCase& c : cases) {
    const AeroResult r = pinned_evaluation(c.name);
    const double got[7] = {r.F_world.x, r.F_world.y, r.F_world.z, r.m_hub_world.x, r.m_hub_world.y,
                           r.m_hub_world.z, r.Q_spin};
    const double want[7] = {c.F[0], c.F[1], c.F[2], c.m[0], c.m[1], c.m[2], c.Q};
    char line[512];
    std::snprintf(line, sizeof line, "{\"%s\", {%a, %a, %a}, {%a, %a, %a}, %a},", c.name, got[0], got[1], got[2],
                  got[3], got[4], got[5], got[6]);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(got[k], want[k]) << line;
  }
}
