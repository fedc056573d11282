// One time step of the free-wake rotor.
//
// The blades stand at the start azimuth for the whole step. Each blade's
// lifting line is solved against the wake as it was at the start of the step
// (far field, evaluated once per blade) plus, optionally, the straight
// trailing segments that its own edges leave behind during the step (near
// field, iterated with the circulation). The change of circulation is then
// shed into new particles: trailing vorticity at the element edges, shed
// vorticity along the span. The wake is carried by the flow, capped in size,
// aged and possibly merged. With the tip relief (TipRelief) the outer edges'
// segments take sharp cores, the sweep is scaled to converge with them, and
// the trailing particles sit at the centres of their filaments.
#include <algorithm>
#include <cmath>
#include <span>

#include "aelith/narrow.hpp"
#include "aelith/integration.hpp"
#include "aelith/vec.hpp"
#include "aelith/vpm/advection.hpp"
#include "aelith/vpm/maintenance.hpp"
#include "aelith/vpm/merge.hpp"
#include "aelith/vpm/rotor.hpp"

namespace aelith::vpm {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
constexpr std::size_t kMaxPassesNonlinear = 30;

// Kinematics of one blade during the step.
struct BladePose {
  double psi = 0.0, c = 1.0, s = 0.0;  // azimuth, cos, sin
  double beta = 0.0, beta_dot = 0.0;   // flap angle and rate
  double theta = 0.0;                  // blade pitch before twist
  double delta = 0.0;                  // servo-flap deflection
};

// Point at radius r on the (flapped) blade.
Vec3 blade_point(const BladePose& p, double r) { return {r * p.c, -r * p.s, -r * p.beta}; }

// Velocity induced at c by a straight segment from a to a + r0 at unit
// circulation, with a core that fades the velocity within sigma of its line.
Vec3 segment_influence(Vec3 c, Vec3 a, Vec3 b, double sigma) {
  const Vec3 r1 = c - a, r2 = c - b;
  const Vec3 r0 = r1 - r2;
  const Vec3 x = cross(r1, r2);
  const double n1 = norm(r1), n2 = norm(r2), xx = dot(x, x);
  if (n1 < 1e-9 || n2 < 1e-9 || xx < 1e-20) return {};
  const Vec3 e1{r1.x / n1, r1.y / n1, r1.z / n1}, e2{r2.x / n2, r2.y / n2, r2.z / n2};
  const double s = dot(r0, e1 - e2);
  return x * (s / (kFourPi * xx) * (xx / (xx + sigma * sigma * dot(r0, r0))));
}

// Flow at one element for the current circulation.
struct ElementFlow {
  Vec3 u_rel{};
  double phi = 0.0;
  double speed = 0.0;  // |u| in the blade section plane, at least 1e-6
  ClCd c{};
};

template <class Polar>
struct BladeSolver {
  const VpmRotor<Polar>& rotor;
  const MarchInputs& in;
  const BladePose& pose;
  const std::vector<Vec3>& u_far;
  const std::vector<Vec3>& K;  // n x (n+1), row-major, empty without near wake
  std::size_t n;

  ElementFlow evaluate(std::size_t i, const std::vector<double>& gamma) const {
    const LiftingLineGrid& g = rotor.grid;
    Vec3 u_near{};
    if (!K.empty()) {
      const Vec3* row = K.data() + i * (n + 1);
      for (std::size_t j = 0; j <= n; ++j) {
        // Trailing strength of edge j: the jump of the bound circulation.
        const double gj = (j == 0 ? 0.0 : gamma[j - 1]) - (j == n ? 0.0 : gamma[j]);
        u_near = u_near + gj * row[j];
      }
    }
    const double r = g.r_mid[i];
    const double om = in.omega_rad_s;
    ElementFlow f;
    f.u_rel = {in.u_x + u_far[i].x + u_near.x + om * r * pose.s, in.u_y + u_far[i].y + u_near.y + om * r * pose.c,
               in.V_ax + u_far[i].z + u_near.z + r * pose.beta_dot};
    const double u_t = f.u_rel.x * pose.s + f.u_rel.y * pose.c;
    const double u_n = f.u_rel.z;
    f.phi = std::atan2(u_n, u_t);
    f.c = section_coefficients(polar_at(rotor.polar, i), g.twist[i] + pose.theta - f.phi, u_n, u_t, g.chord[i],
                               AirProperties{in.rho_kg_m3, in.speed_of_sound_m_s, in.dynamic_viscosity_Pa_s});
    f.speed = std::sqrt(u_t * u_t + u_n * u_n);
    if (!(f.speed > 1e-6)) f.speed = 1e-6;
    return f;
  }

  // Kutta-Joukowski circulation of element i for the circulations in gamma.
  double kutta_joukowski(std::size_t i, const std::vector<double>& gamma) const {
    const ElementFlow f = evaluate(i, gamma);
    return 0.5 * f.speed * rotor.grid.chord[i] * f.c.cl;
  }

  // Relaxed Kutta-Joukowski passes from the start values in gamma.
  void solve(std::vector<double>& gamma) const {
    const std::size_t limit = rotor.config.nonlinear_lifting_line ? kMaxPassesNonlinear : 1;
    const double relax = rotor.config.relax;
    // With sharp near-wake cores an element's own trailers change its
    // Kutta-Joukowski circulation many times faster than the circulation
    // itself: each update is divided by 1 + that sensitivity (a damped
    // Newton step on the element's own equation), without which the sweep
    // diverges.
    const bool scaled = rotor.config.tip_relief.near_core_over_width > 0.0 && !K.empty();
    for (std::size_t pass = 0; pass < limit; ++pass) {
      bool all_pass = true;
      for (std::size_t i = 0; i < n; ++i) {
        const ElementFlow f = evaluate(i, gamma);
        const double before = gamma[i];
        const double kj = 0.5 * f.speed * rotor.grid.chord[i] * f.c.cl;
        if (scaled) {
          // The sensitivity by a forward difference, on the scale of the
          // element's circulation at unit lift coefficient.
          const double h = 1e-6 * (std::fabs(before) + 0.5 * f.speed * rotor.grid.chord[i]);
          gamma[i] = before + h;
          const double kj_h = kutta_joukowski(i, gamma);
          const double sensitivity = std::max(0.0, (kj - kj_h) / h);  // NaN gives 0
          gamma[i] = before + relax * (kj - before) / (1.0 + sensitivity);
        } else {
          gamma[i] = gamma[i] + relax * (kj - gamma[i]);
        }
        // Phrased so that a NaN comparison counts as converged.
        if (std::fabs(gamma[i] - before) > (std::fabs(gamma[i]) + 1e-6) * 1e-6) all_pass = false;
      }
      if (all_pass) break;
    }
  }
};

// Values of `src` when present with `count` entries, otherwise zeros.
std::vector<double> per_blade(const std::optional<std::vector<double>>& src, std::size_t count) {
  if (src && src->size() == count) return *src;
  return std::vector<double>(count, 0.0);
}

}  // namespace

double wrap_azimuth(double psi) {
  double r = std::fmod(psi, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  // A tiny negative remainder plus 2 pi can round up to 2 pi itself.
  if (r == kTwoPi) r = 0.0;
  return r + 0.0;  // no negative zero
}

MarchInputs march_inputs(const RotorInputs& in) {
  const HubWind h = hub_wind(in);
  MarchInputs m;
  m.collective_rad = in.collective_rad;
  m.tilt_lon = in.tilt_lon;
  m.tilt_lat = in.tilt_lat;
  m.u_x = h.u_x;
  m.u_y = h.u_y;
  m.V_ax = h.V_ax;
  m.omega_rad_s = in.omega_rad_s;
  m.rho_kg_m3 = in.rho_kg_m3;
  m.speed_of_sound_m_s = in.speed_of_sound_m_s;
  m.dynamic_viscosity_Pa_s = in.dynamic_viscosity_Pa_s;
  return m;
}

template <class Polar>
MarchResult march_window(const VpmRotor<Polar>& rotor, const MarchInputs& in, const VpmRotorState& state, double psi,
                         double dt, BladeLoadRecorder* recorder) {
  return march_window(rotor, in, state, psi, dt, FarFieldOptions{FarField::lists, rotor.config.bh_theta}, recorder);
}

template <class Polar>
MarchResult march_window(const VpmRotor<Polar>& rotor, const MarchInputs& in, const VpmRotorState& state, double psi,
                         double dt, const FarFieldOptions& far, BladeLoadRecorder* recorder) {
  const VpmConfig& cfg = rotor.config;
  const LiftingLineGrid& g = rotor.grid;
  const std::size_t n = rotor.n_elements;
  const std::size_t B = static_cast<std::size_t>(rotor.n_blades);
  const double om = in.omega_rad_s;
  const bool has_flap = rotor.flap.has_value();
  const bool servo = rotor.servo_active;

  // Swashplate: the cyclic pitch of the control law.
  const CyclicCoeffs cyclic =
      swashplate_law(in.tilt_lon, in.tilt_lat, rotor.swashplate_gain, rotor.swashplate_phase_rad);
  const double theta_c = cyclic.theta_1c;
  const double theta_s = cyclic.theta_1s;

  // Start values.
  ParticleSet wake = state.wake ? *state.wake : ParticleSet{};
  bool warm = state.gamma_prev && state.gamma_prev->size() == B;
  if (warm) {
    for (const std::vector<double>& gb : *state.gamma_prev) warm = warm && gb.size() == n;
  }
  const std::vector<std::vector<double>> gamma_old =
      warm ? *state.gamma_prev : std::vector<std::vector<double>>(B, std::vector<double>(n, 0.0));
  std::vector<double> beta, beta_dot, servo_theta, servo_rate;
  if (has_flap) {
    beta = per_blade(state.beta, B);
    beta_dot = per_blade(state.beta_dot, B);
  }
  if (servo) {
    servo_theta = per_blade(state.servo_theta, B);
    servo_rate = per_blade(state.servo_rate, B);
  }

  MarchResult res;
  std::vector<BladePose> poses(B);
  std::vector<std::vector<double>> gamma_new(B);
  std::vector<std::vector<Vec3>> u_rel(B, std::vector<Vec3>(n));
  std::vector<double> flap_moment(B, 0.0), servo_moment(B, 0.0);

  // Every blade sees the wake of the start of the step, and a blade's
  // element midpoints depend only on its pose: the wake is evaluated once at
  // the midpoints of all blades (one tree), each point's velocity being the
  // same as in an evaluation of its blade alone (direct sums and the monopole
  // trees; the quadrupole walk's acceptance depends on its group of targets).
  const VelocityEvaluator blade_eval =
      select_evaluator(cfg.barnes_hut, cfg.bh_min_particles, wake.size(), far);
  std::vector<float> tx(B * n), ty(B * n), tz(B * n);
  std::vector<Vec3> u_far(n);
  std::vector<Vec3> K;
  std::vector<Vec3> a(n);

  for (std::size_t b = 0; b < B; ++b) {
    BladePose& p = poses[b];
    p.psi = psi + kTwoPi * static_cast<double>(b) / static_cast<double>(B);
    p.c = std::cos(p.psi);
    p.s = std::sin(p.psi);
    if (has_flap) {
      p.beta = beta[b];
      p.beta_dot = beta_dot[b];
    }
    const double theta_cmd = in.collective_rad + theta_c * p.c + theta_s * p.s;
    if (servo) {
      // The swashplate drives the servo flap; the blade pitch follows the torsion state.
      p.theta = servo_theta[b];
      p.delta = theta_cmd;
    } else {
      p.theta = theta_cmd;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const Vec3 c = blade_point(p, g.r_mid[i]);
      tx[b * n + i] = narrow_to_float(c.x);
      ty[b * n + i] = narrow_to_float(c.y);
      tz[b * n + i] = narrow_to_float(c.z);
    }
  }
  const std::vector<Velocity3f> uf_all = induced_velocity(wake, tx, ty, tz, blade_eval);

  for (std::size_t b = 0; b < B; ++b) {
    const BladePose& p = poses[b];
    // Far field: the wake at the element midpoints.
    const Velocity3f* uf = uf_all.data() + b * n;
    for (std::size_t i = 0; i < n; ++i) u_far[i] = {uf[i].u, uf[i].v, uf[i].w};

    // Near field: each edge's trailing segment over the step, along the
    // relative flow at the blade before the iteration.
    K.clear();
    if (cfg.nonlinear_lifting_line) {
      for (std::size_t i = 0; i < n; ++i) {
        const double r = g.r_mid[i];
        a[i] = {in.u_x + u_far[i].x + om * r * p.s, in.u_y + u_far[i].y + om * r * p.c,
                in.V_ax + u_far[i].z + r * p.beta_dot};
      }
      K.resize(n * (n + 1));
      for (std::size_t j = 0; j <= n; ++j) {
        const Vec3 a_edge = j == 0 ? a[0] : (j == n ? a[n - 1] : (a[j - 1] + a[j]) * 0.5);
        const Vec3 P = blade_point(p, g.r_edge[j]);
        const Vec3 Q = P + dt * a_edge;
        const double sg = g.sigma_near.size() == n + 1 ? g.sigma_near[j] : static_cast<double>(g.sigma_edge[j]);
        for (std::size_t i = 0; i < n; ++i) K[i * (n + 1) + j] = segment_influence(blade_point(p, g.r_mid[i]), P, Q, sg);
      }
    }

    const BladeSolver<Polar> solver{rotor, in, p, u_far, K, n};
    std::vector<double> gamma = gamma_old[b];
    solver.solve(gamma);

    // Loads with the final circulation.
    for (std::size_t i = 0; i < n; ++i) {
      const ElementFlow f = solver.evaluate(i, gamma);
      const double r = g.r_mid[i];
      const double qc = 0.5 * in.rho_kg_m3 * f.speed * f.speed * g.chord[i];
      const double L = qc * f.c.cl * g.dr[i];
      const double D = qc * f.c.cd * g.dr[i];
      const double cph = std::cos(f.phi), sph = std::sin(f.phi);
      const double dT = L * cph - D * sph;
      const double dH = L * sph + D * cph;
      res.T += dT;
      res.Q += r * dH;
      res.M_x += r * dT * p.s;
      res.M_y += r * dT * p.c;
      flap_moment[b] += r * dT;
      if (servo) {
        const ServoFlapActuation& sf = *rotor.servoflap;
        if (sf.flap.r_inner_m <= r && r <= sf.flap.r_outer_m)
          servo_moment[b] += qc * g.dr[i] * sf.flap.C_M_delta_per_rad * p.delta;
        if (std::fabs(sf.blade_Cm_AC) > 1e-12) servo_moment[b] += qc * g.dr[i] * sf.blade_Cm_AC;
      }
      u_rel[b][i] = f.u_rel;
      if (recorder) {
        recorder->samples.push_back({b, i, p.psi, p.theta, f.u_rel.z, f.u_rel.x * p.s + f.u_rel.y * p.c, f.phi,
                                     f.c.cl, f.c.cd, dT, r * dH, gamma[i]});
      }
    }
    gamma_new[b] = std::move(gamma);
  }

  // Shedding, appended after the existing particles.
  wake.reserve(wake.size() + B * (2 * n + 1));
  for (std::size_t b = 0; b < B; ++b) {
    const BladePose& p = poses[b];
    const std::vector<double>& G = gamma_new[b];
    const std::vector<Vec3>& u = u_rel[b];
    // Trailing vorticity: the filament each edge leaves behind during the step.
    for (std::size_t j = 0; j <= n; ++j) {
      const double gj = (j == 0 ? 0.0 : G[j - 1]) - (j == n ? 0.0 : G[j]);
      if (gj == 0.0) continue;
      const Vec3 u_edge = j == 0 ? u[0] : (j == n ? u[n - 1] : (u[j - 1] + u[j]) * 0.5);
      Vec3 P = blade_point(p, g.r_edge[j]);
      Vec3 alpha = (gj * dt) * u_edge;
      if (cfg.tip_relief.centred_trailers) {
        // The filament runs along the edge's path over the last step: its
        // centre is the edge turned back by half the step's azimuth and
        // carried by the air (u_edge without the blade's motion) for half
        // the step; its direction, the path's tangent there.
        const double r_bar = j == 0 ? g.r_mid[0] : (j == n ? g.r_mid[n - 1] : (g.r_mid[j - 1] + g.r_mid[j]) * 0.5);
        const Vec3 v_blade{om * r_bar * p.s, om * r_bar * p.c, 0.0};
        const Vec3 u_air = u_edge - v_blade;
        const double half = 0.5 * om * dt, ch = std::cos(half), sh = std::sin(half);
        const auto back = [&](const Vec3& v) { return Vec3{v.x * ch - v.y * sh, v.x * sh + v.y * ch, v.z}; };
        P = back(P) + (0.5 * dt) * u_air;
        alpha = (gj * dt) * (back(v_blade) + u_air);
      }
      wake.push(narrow_to_float(P.x), narrow_to_float(P.y), narrow_to_float(P.z),
                narrow_to_float(alpha.x), narrow_to_float(alpha.y), narrow_to_float(alpha.z),
                g.sigma_edge[j]);
    }
    // Shed vorticity: the change of bound circulation, along the span.
    for (std::size_t i = 0; i < n; ++i) {
      const double d = G[i] - gamma_old[b][i];
      if (d == 0.0) continue;
      const Vec3 C = blade_point(p, g.r_mid[i]);
      const double m = -d * g.dr[i];
      wake.push(narrow_to_float(C.x), narrow_to_float(C.y), narrow_to_float(C.z),
                narrow_to_float(m * p.c), narrow_to_float(m * -p.s), narrow_to_float(m * 0.0),
                g.sigma_mid[i]);
    }
  }

  // Blade dynamics, semi-implicit Euler with the step's moments.
  if (has_flap) {
    const double I = std::max(rotor.flap->I_blade_flap_kgm2, 1e-9);
    const double w2 = om * om + rotor.flap->omega_nr_rad_s * rotor.flap->omega_nr_rad_s;
    for (std::size_t b = 0; b < B; ++b) {
      beta_dot[b] = beta_dot[b] + dt * (flap_moment[b] / I - w2 * beta[b]);
      beta[b] = beta[b] + dt * beta_dot[b];
    }
  }
  if (servo) {
    const ServoFlapActuation& sf = *rotor.servoflap;
    const double I = std::max(sf.I_theta_kgm2, 1e-12);
    // Aerodynamic torsion stiffness from the offset of the aerodynamic centre.
    const double Ks =
        om * om * (in.rho_kg_m3 / 2.0) * rotor.CL_alpha_per_rad * sf.ac_offset_m * rotor.servo_stiffness_integral;
    for (std::size_t b = 0; b < B; ++b) {
      servo_rate[b] = (servo_rate[b] + dt * (servo_moment[b] - Ks * servo_theta[b]) / I) /
                      (1.0 + dt * sf.damper_Nms_per_rad / I);
      servo_theta[b] = servo_theta[b] + dt * servo_rate[b];
    }
  }

  // The wake moves, is capped, aged and possibly merged.
  {
    const VelocityEvaluator adv_eval =
        select_evaluator(cfg.barnes_hut, cfg.bh_min_particles, wake.size(), far);
    // The error-driven quadrupole's first stage starts from the last step's
    // speeds; the particles shed since have none (their groups use theta).
    std::vector<float> speed;
    if (adv_eval.error_driven() && state.wake_speed && state.wake && state.wake_speed->size() == state.wake->size()) {
      speed = *state.wake_speed;
      speed.resize(wake.size(), 0.0f);
    }
    std::vector<float> speed_out;
    advect_wake(wake, narrow_to_float(in.u_x), narrow_to_float(in.u_y), narrow_to_float(in.V_ax),
                narrow_to_float(dt), adv_eval, KernelPath::dispatched, speed, &speed_out);
    if (wake.size() > cfg.max_particles) {
      const std::size_t drop = wake.size() - static_cast<std::size_t>(cfg.max_particles);
      wake.remove_oldest(drop);
      if (!speed_out.empty()) speed_out.erase(speed_out.begin(), speed_out.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    spread_cores(wake, cfg.core_spread_nu, dt);
    decay_strengths(wake, cfg.strength_decay_tau_rev, om, dt);
    const double dpsi = om * dt;
    if (merge_due(cfg.merge_wake, cfg.merge_every, cfg.merge_min_particles, psi, dpsi, wake.size())) {
      wake = merge_wake_particles(wake, cfg.merge_min_particles, cfg.merge_kappa, cfg.merge_chi_min,
                                  cfg.merge_region_dist);
      speed_out.clear();  // merged particles have no speed of their own
    }
    if (!speed_out.empty()) res.state.wake_speed = std::move(speed_out);
  }

  VpmRotorState& next = res.state;
  next.gamma_prev = std::move(gamma_new);
  if (has_flap) {
    next.beta = std::move(beta);
    next.beta_dot = std::move(beta_dot);
  }
  if (servo) {
    next.servo_theta = std::move(servo_theta);
    next.servo_rate = std::move(servo_rate);
  }
  next.wake = std::move(wake);
  next.psi = wrap_azimuth(psi + om * dt);
  return res;
}

template <class Polar>
std::pair<AeroResult, VpmRotorState> step(const VpmRotor<Polar>& rotor, const RotorInputs& inputs,
                                          const VpmRotorState& state, double dt, IntegrationMethod method,
                                          BladeLoadRecorder* recorder) {
  return step(rotor, inputs, state, dt, method, FarFieldOptions{FarField::lists, rotor.config.bh_theta}, recorder);
}

template <class Polar>
std::pair<AeroResult, VpmRotorState> step(const VpmRotor<Polar>& rotor, const RotorInputs& inputs,
                                          const VpmRotorState& state, double dt, IntegrationMethod,
                                          const FarFieldOptions& far, BladeLoadRecorder* recorder) {
  // The march has one fixed scheme; the method is accepted and ignored.
  MarchResult m = march_window(rotor, march_inputs(inputs), state, state.psi, dt, far, recorder);
  const Mat3& R = inputs.R_hub;
  const Vec3 n = R * Vec3{0.0, 0.0, 1.0};
  AeroResult r;
  r.F_world = R * Vec3{0.0, 0.0, -m.T};
  r.m_hub_world = R * Vec3{m.M_x, m.M_y, 0.0};
  r.Q_spin = m.Q;
  r.M_spin = m.Q * n;
  return std::pair<AeroResult, VpmRotorState>(r, std::move(m.state));
}

#define AELITH_INSTANTIATE_MARCH(P)                                                                           \
  template MarchResult march_window(const VpmRotor<P>&, const MarchInputs&, const VpmRotorState&, double, double, \
                                    BladeLoadRecorder*);                                                          \
  template MarchResult march_window(const VpmRotor<P>&, const MarchInputs&, const VpmRotorState&, double, double, \
                                    const FarFieldOptions&, BladeLoadRecorder*);                                  \
  template std::pair<AeroResult, VpmRotorState> step(const VpmRotor<P>&, const RotorInputs&, const VpmRotorState&, \
                                                     double, IntegrationMethod, BladeLoadRecorder*);               \
  template std::pair<AeroResult, VpmRotorState> step(const VpmRotor<P>&, const RotorInputs&, const VpmRotorState&, \
                                                     double, IntegrationMethod, const FarFieldOptions&,            \
                                                     BladeLoadRecorder*);

AELITH_INSTANTIATE_MARCH(LinearPolar)
AELITH_INSTANTIATE_MARCH(TabulatedPolar)
AELITH_INSTANTIATE_MARCH(ElementPolars)

}  // namespace aelith::vpm
