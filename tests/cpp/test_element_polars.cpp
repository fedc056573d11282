// One polar per blade element (ElementPolars) and the element recorder of the
// blade-element models and the free-wake march.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "aelith/oye.hpp"
#include "aelith/pitt_peters.hpp"
#include "aelith/quasi_static_bem.hpp"
#include "aelith/vpm/rotor.hpp"
#include "bem_fixtures.hpp"

using namespace aelith;
using aelith::testing::hover_inputs;
using aelith::testing::simple_rotor;
using aelith::testing::skew_rotation;

namespace {

// A stalling table: lift peaks at 0.2 rad, drag rises quadratically; `gain` scales the lift.
TabulatedPolar stall_table(double gain = 1.0) {
  // There are 33 angles, 0.05 rad apart, from −0.8 to 0.8 rad.
  std::vector<double> a, cl, cd;
  for (int i = -16; i <= 16; ++i) {
    const double al = 0.05 * i;
    a.push_back(al);
    // Lift is linear up to |α| = 0.2, where it reaches 1.14, then falls by 2 per radian with its
    // sign kept; for example α = 0.5 gives 1.14 − 0.6 = 0.54.
    cl.push_back(gain * (std::fabs(al) <= 0.2 ? 5.7 * al : std::copysign(1.14 - 2.0 * (std::fabs(al) - 0.2), al)));
    cd.push_back(0.01 + 0.8 * al * al);
  }
  return TabulatedPolar::create(a, cl, cd).value();
}

// Builds the same table for each of the n elements, as single-table section polars.
ElementPolars copies(const TabulatedPolar& p, std::size_t n) {
  return make_element_polars(std::vector<SectionPolar>(n, SectionPolar::single(p))).value();
}

struct Case {
  RotorDefinition defn;
  RotorInputs in;
};

// Every branch of the element solvers: axisymmetric hover, forward flight, the
// windmill-state descent solver, reverse flow, flapping blades and servo flaps.
Case make_case(const std::string& name) {
  // The baseline is the 20-element simple rotor hovering at 10 deg collective. Each name changes
  // only what its branch sets, and a name that matches no branch silently keeps the baseline.
  Case c{simple_rotor(), hover_inputs(10.0 * DEG_TO_RAD)};
  if (name == "hover_twisted") {
    c.defn.blade.twist_deg = -6.0;
  } else if (name == "forward") {
    c.in.wind_world = {20.0, 0.0, 0.0};
  } else if (name == "windmill_axial") {
    // The hub moves at 30 m/s along the identity hub's z axis, the disc normal, with no in-plane
    // part, so the flow stays axisymmetric.
    c.in.v_hub_world = {0.0, 0.0, 30.0};
  } else if (name == "reverse_flow") {
    c.defn.blade.tip_loss = false;
    // With ΩR = 100 m/s, a 60 m/s edgewise wind gives μ = 0.6, so on the retreating side every
    // element inboard of r = 0.6 m sees Ωr smaller than the wind.
    c.in.wind_world = {60.0, 0.0, 0.0};
  } else if (name == "flapping") {
    c.defn.flap = FlapProperties{0.05, 20.0};
    c.defn.blade.n_blades = 3;
    c.in.tilt_lon = 0.02;
    // The skew hub rotation, a longitudinal tilt and a wind with a vertical part push every frame
    // transform off the identity.
    c.in.wind_world = {15.0, 0.0, -2.0};
    c.in.R_hub = skew_rotation();
  } else if (name == "servo_flap") {
    c.defn.servoflap = ServoFlapActuation{0.02, 0.5, ServoFlapGeometry{-0.6, 0.6, 0.9}, 0.0, 0.0};
    c.in.tilt_lat = 0.03;
    c.in.wind_world = {12.0, 4.0, 0.0};
  }
  return c;
}

// Each name must match a branch of make_case, or the case silently becomes the baseline hover.
const char* const kCases[] = {"hover_twisted", "forward", "windmill_axial", "reverse_flow", "flapping", "servo_flap"};

// The comparison is exact, so any difference in the order of arithmetic fails it.
void expect_same(const AeroResult& a, const AeroResult& b, const std::string& what) {
  EXPECT_EQ(a.F_world, b.F_world) << what;
  EXPECT_EQ(a.m_hub_world, b.m_hub_world) << what;
  EXPECT_EQ(a.Q_spin, b.Q_spin) << what;
}

// Thrust is the negative of the force component along the hub's z axis, R_hub times unit z, so a
// force pointing along −n counts as positive thrust.
double thrust(const AeroResult& r, const RotorInputs& in) {
  const Vec3 n = in.R_hub * Vec3{0.0, 0.0, 1.0};
  return -dot(r.F_world, n);
}

}  // namespace

// Element polars that all hold the same table give the whole-blade table's results bit for bit.
TEST(ElementPolars, CopiesOfOneTableGiveTheTableResults) {
  const TabulatedPolar table = stall_table();
  for (const char* name : kCases) {
    const Case c = make_case(name);
    const std::size_t n = c.defn.blade.n_elements;
    const ElementPolars sections = copies(table, n);
    expect_same(compute_forces(make_quasi_static_bem(c.defn, table, 24), c.in),
                compute_forces(make_quasi_static_bem(c.defn, sections, 24), c.in), std::string("QS ") + name);
    // A fixed inflow state makes both Pitt-Peters models start from the same point, so their
    // forces and their returned states (compared as arrays) must agree exactly.
    const PittPetersRotorState pp{0.05, 0.01, -0.02};
    const auto a = compute_forces(make_pitt_peters_model(c.defn, table, 24), c.in, pp);
    const auto b = compute_forces(make_pitt_peters_model(c.defn, sections, 24), c.in, pp);
    expect_same(a.first, b.first, std::string("PP ") + name);
    EXPECT_EQ(to_array(a.second), to_array(b.second)) << name;
    OyeRotorState oye = oye_state_zeros(n);
    // W and W_int get a radial ramp so that each element differs, for example 0.02 + 0.003 · 19 =
    // 0.077 at the last element.
    for (std::size_t j = 0; j < n; ++j) oye.W[j] = oye.W_int[j] = 0.02 + 0.003 * static_cast<double>(j);
    const auto oa = compute_forces(make_oye_bem_model(c.defn, table, 24, 0.0), c.in, oye).value();
    const auto ob = compute_forces(make_oye_bem_model(c.defn, sections, 24, 0.0), c.in, oye).value();
    expect_same(oa.first, ob.first, std::string("Oye ") + name);
    EXPECT_EQ(to_array(oa.second), to_array(ob.second)) << name;
  }
}

TEST(ElementPolars, FreeWakeCopiesOfOneTableGiveTheTableResults) {
  const Case c = make_case("forward");
  const TabulatedPolar table = stall_table();
  auto ra = vpm::make_vpm_rotor(c.defn, table, vpm::VpmConfig{});
  auto rb = vpm::make_vpm_rotor(c.defn, copies(table, c.defn.blade.n_elements), vpm::VpmConfig{});
  ASSERT_TRUE(ra.ok() && rb.ok());
  vpm::VpmRotorState sa, sb;
  // Six 5 ms semi-implicit steps are taken, and each returned state feeds the next step. Wake
  // differences would therefore build up and show in a later step even if an early one matched.
  for (int k = 0; k < 6; ++k) {
    auto a = vpm::step(ra.value(), c.in, sa, 0.005, IntegrationMethod::SemiImplicit);
    auto b = vpm::step(rb.value(), c.in, sb, 0.005, IntegrationMethod::SemiImplicit);
    expect_same(a.first, b.first, "step " + std::to_string(k));
    sa = std::move(a.second);
    sb = std::move(b.second);
  }
}

// Each element reads its own table: changing one element's table changes that
// element's loads alone in the axisymmetric solve (elements are independent there).
TEST(ElementPolars, EachElementReadsItsOwnTable) {
  const Case c = make_case("hover_twisted");
  // k = 7 is an interior element of the 20, away from both the root and the tip.
  const std::size_t n = c.defn.blade.n_elements, k = 7;
  ElementPolars sections = copies(stall_table(), n);
  ElementSamples base, changed;
  (void)compute_forces(make_quasi_static_bem(c.defn, sections, 24), c.in, &base);
  // The 1.3 lift gain only has to raise thrust by more than 5%, because the element's inflow
  // settles again and so the thrust need not rise by the full 30%.
  sections.tables[k] = SectionPolar::single(stall_table(1.3));
  (void)compute_forces(make_quasi_static_bem(c.defn, sections, 24), c.in, &changed);
  ASSERT_EQ(base.samples.size(), n);
  ASSERT_EQ(changed.samples.size(), n);
  for (std::size_t j = 0; j < n; ++j) {
    if (j == k) {
      EXPECT_GT(changed.samples[j].load.dT, 1.05 * base.samples[j].load.dT);
    } else {
      // Every other element must be bit-identical, which holds only if an element's solve reads
      // nothing from its neighbours.
      EXPECT_EQ(changed.samples[j].load.dT, base.samples[j].load.dT) << j;
    }
  }
}

TEST(ElementPolars, WrongCountIsRefused) {
  const RotorDefinition d = simple_rotor(20);
  // Three failure paths are checked: an empty list is refused, a 19-for-20 count throws
  // InternalError in the quasi-static model, and a 21-for-20 count makes the free-wake rotor
  // return a failure carrying its fixed message.
  EXPECT_FALSE(make_element_polars({}).ok());
  EXPECT_THROW(make_quasi_static_bem(d, copies(stall_table(), 19), 12), InternalError);
  auto r = vpm::make_vpm_rotor(d, copies(stall_table(), 21), vpm::VpmConfig{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().message, vpm::kElementPolarsMessage);
}

// The recorded element loads add up to the rotor thrust and torque (flapping
// changes the hub moments and in-plane forces, not these), and each recorded load
// is what element_loads gives for the recorded velocities.
TEST(ElementRecorder, RecordedLoadsAddUpToThrustAndTorque) {
  const LinearPolar polar = aelith::testing::simple_polar();
  for (const char* name : kCases) {
    const Case c = make_case(name);
    const std::size_t n_psi = 24;
    auto check = [&](const AeroResult& r, const ElementSamples& rec, const std::string& what) {
      // An azimuth-resolved record holds samples from each of the n_psi azimuths, so its sums are
      // divided by n_psi to give the mean. An axisymmetric record holds a single pass.
      const double n_avg = rec.resolved ? static_cast<double>(n_psi) : 1.0;
      double T = 0.0, Q = 0.0;
      for (const auto& s : rec.samples) {
        T += s.load.dT;
        Q += s.load.dQ;
      }
      const double T_model = thrust(r, c.in);
      // A relative tolerance of 1e-12 plus an absolute 1e-12 also covers cases whose thrust or
      // torque is close to zero.
      EXPECT_NEAR(T / n_avg, T_model, 1e-12 * std::fabs(T_model) + 1e-12) << what;
      EXPECT_NEAR(Q / n_avg, r.Q_spin, 1e-12 * std::fabs(r.Q_spin) + 1e-12) << what;
      EXPECT_FALSE(rec.samples.empty()) << what;
    };
    const auto qs = make_quasi_static_bem(c.defn, polar, n_psi);
    ElementSamples rq;
    check(compute_forces(qs, c.in, &rq), rq, std::string("QS ") + name);
    // Only the two cases with no in-plane flow and the identity hub take the axisymmetric path.
    const bool axisymmetric = std::string(name) == "hover_twisted" || std::string(name) == "windmill_axial";
    EXPECT_EQ(rq.resolved, !axisymmetric) << name;
    if (!rq.resolved) {
      // The axisymmetric solve: every element once, at the collective.
      ASSERT_EQ(rq.samples.size(), c.defn.blade.n_elements);
      const ElementGrid g = build_element_grid(c.defn.blade);
      for (const auto& s : rq.samples) {
        const ElementLoad e = element_loads(s.load.U_P, s.load.U_T, s.theta, g.twist[s.element], g.chord[s.element],
                                            g.r_mid[s.element], g.dr, polar, air_properties(c.in), 2.0);
        // Only hover_twisted is checked bit for bit against element_loads.
        if (std::string(name) == "hover_twisted") {
          EXPECT_EQ(e.dT, s.load.dT);
          EXPECT_EQ(e.dQ, s.load.dQ);
        }
      }
    }
    ElementSamples rp;
    check(compute_forces(make_pitt_peters_model(c.defn, polar, n_psi), c.in, PittPetersRotorState{0.05, 0.01, 0.0},
                         &rp).first,
          rp, std::string("PP ") + name);
    // The Pitt-Peters model records resolved samples in every case, axisymmetric ones included.
    EXPECT_TRUE(rp.resolved);
    ElementSamples ro;
    OyeRotorState oye = oye_state_zeros(c.defn.blade.n_elements);
    // W is uniform at 0.04 while W_int stays at zero.
    for (double& w : oye.W) w = 0.04;
    check(compute_forces(make_oye_bem_model(c.defn, polar, n_psi, 0.0), c.in, oye, &ro).value().first, ro,
          std::string("Oye ") + name);
  }
}

// The free-wake march records every element of every blade; their loads add up
// to the step's thrust and torque.
TEST(ElementRecorder, FreeWakeRecordsEveryBladeElement) {
  const Case c = make_case("forward");
  auto r = vpm::make_vpm_rotor(c.defn, aelith::testing::simple_polar(), vpm::VpmConfig{});
  ASSERT_TRUE(r.ok());
  vpm::VpmRotorState s;
  // Four steps run first, before the recorded step.
  for (int k = 0; k < 4; ++k) s = vpm::step(r.value(), c.in, s, 0.005, IntegrationMethod::SemiImplicit).second;
  vpm::BladeLoadRecorder rec;
  const auto out = vpm::step(r.value(), c.in, s, 0.005, IntegrationMethod::SemiImplicit, &rec);
  // Two blades of 20 elements each give 40 samples.
  ASSERT_EQ(rec.samples.size(), 2 * c.defn.blade.n_elements);
  double T = 0.0, Q = 0.0;
  for (const auto& e : rec.samples) {
    T += e.dT;
    Q += e.dQ;
    // Each recorded circulation must equal the value the returned state stores in gamma_prev,
    // indexed by blade and then by element.
    EXPECT_EQ(e.circulation, (*out.second.gamma_prev)[e.blade][e.element]);
  }
  EXPECT_NEAR(T, thrust(out.first, c.in), 1e-12 * std::fabs(T));
  EXPECT_NEAR(Q, out.first.Q_spin, 1e-12 * std::fabs(Q));
  // Blade 1 stands half a revolution behind blade 0.
  EXPECT_NEAR(rec.samples.back().psi - rec.samples.front().psi, 3.141592653589793, 1e-12);
}

// Section polars over the flow -------------------------------------------------------

TEST(SectionPolar, OneTableIsTheTableAndTablesBlendLinearlyInMach) {
  const TabulatedPolar lo = TabulatedPolar::create({-0.2, 0.0, 0.2}, {-1.0, 0.0, 1.0}, {0.02, 0.01, 0.02}).value();
  const TabulatedPolar hi = TabulatedPolar::create({-0.2, 0.1, 0.2}, {-2.0, 1.0, 2.0}, {0.04, 0.03, 0.04}).value();
  const SectionPolar one = SectionPolar::single(lo);
  for (double a : {-0.3, -0.05, 0.13, 0.25}) {
    EXPECT_EQ(one.cl_cd(a, 0.7, 1e6).cl, lo.cl_cd(a).cl);
    EXPECT_EQ(one.cl_cd(a, 0.7, 1e6).cd, lo.cl_cd(a).cd);
  }
  // Different angle grids: put on their union, the same functions.
  const SectionPolar two = SectionPolar::create({lo, hi}, {0.3, 0.7}, {}).value();
  for (double a : {-0.3, -0.05, 0.05, 0.13, 0.25}) {
    // Mach 0.4 is a quarter of the way from 0.3 to 0.7, so t = 0.25 gives 75% of the low table and
    // 25% of the high one.
    const double t = 0.25;
    const ClCd c = two.cl_cd(a, 0.3 + t * 0.4, 0.0);
    EXPECT_NEAR(c.cl, (1 - t) * lo.cl_cd(a).cl + t * hi.cl_cd(a).cl, 1e-14);
    EXPECT_NEAR(c.cd, (1 - t) * lo.cl_cd(a).cd + t * hi.cl_cd(a).cd, 1e-15);
    EXPECT_NEAR(two.cl_cd(a, 0.1, 0.0).cl, lo.cl_cd(a).cl, 1e-15);  // the end tables hold
    EXPECT_NEAR(two.cl_cd(a, 0.9, 0.0).cl, hi.cl_cd(a).cl, 1e-15);
  }
  // A decreasing Mach list is refused, and so is a list of Mach numbers that does not match the
  // table count.
  EXPECT_FALSE(SectionPolar::create({lo, hi}, {0.7, 0.3}, {}).ok());
  EXPECT_FALSE(SectionPolar::create({lo, hi}, {0.3}, {}).ok());
}

TEST(SectionPolar, PrandtlGlauertScalesTheLiftUpToItsCeiling) {
  const LinearPolar lin{0.1, 6.0, 0.01, 0.2};
  const SectionPolar pg = SectionPolar::linear(lin, Compressibility::prandtl_glauert);
  EXPECT_EQ(SectionPolar::linear(lin, Compressibility::none).cl_cd(0.1, 0.8, 0.0).cl, lin.cl_cd(0.1).cl);
  // At Mach 0.6, √(1 − 0.36) = 0.8, so the lift is divided by 0.8.
  EXPECT_NEAR(pg.cl_cd(0.1, 0.6, 0.0).cl, lin.cl_cd(0.1).cl / 0.8, 1e-15);
  // Mach 0.95 is clamped to the ceiling, so it gives the same lift as the ceiling itself.
  EXPECT_EQ(pg.cl_cd(0.1, 0.95, 0.0).cl, pg.cl_cd(0.1, PRANDTL_GLAUERT_CEILING, 0.0).cl);
  // Only lift is scaled, and drag keeps its incompressible value.
  EXPECT_EQ(pg.cl_cd(0.1, 0.6, 0.0).cd, 0.01);
}
