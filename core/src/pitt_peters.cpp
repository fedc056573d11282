/*
 * Pitt-Peters dynamic inflow for a rotor: three inflow states (uniform, cosine, sine) lag toward
 * momentum targets, with time constants that scale as R over the effective velocity through the
 * disc. compute_forces sweeps the blade elements under the linear inflow those states describe,
 * and can cut lift for tip loss. It then derives the targets from thrust and hub moments in a
 * frame turned to the wind azimuth, and returns the loads with the state derivatives. step pairs
 * those derivatives with inflow_taus and hands them to integrate_inflow.
 */
#include "aelith/pitt_peters.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace aelith {

namespace {

// Total velocity through the disc with the uniform inflow, floored for slow rotors.
double effective_velocity(const HubKinematics& hk, double lambda_0) {
  // The axial speed through the disc is the hub's axial velocity plus the uniform state in
  // dimensional form; the in-plane speed w_ip_norm adds to it in quadrature.
  const double ax = hk.V_ax + lambda_0 * hk.omega_R;
  const double V_T = std::sqrt(ax * ax + hk.w_ip_norm * hk.w_ip_norm);
  // The floor is 1% of tip speed but never below 0.01: omega_R = 200 gives 2.0 and omega_R = 0.5
  // gives 0.01. This keeps the time constants and every division by V_Te finite when no flow
  // passes the disc.
  return max_keep_first(V_T, 0.01 * std::max(hk.omega_R, 1.0));
}

// Both constants scale as R / V_Te. The cosine and sine states share one constant, so the array is
// {uniform, cyclic, cyclic}, and compute_forces and step index it that way.
std::array<double, 3> taus_from(double R, double V_Te) {
  // The uniform constant is M_11 L_11 of Pitt & Peters in hover, (8/(3 pi)) (1/(2V)).
  const double tau_0 = 4.0 * R / (9.42477796076938 * V_Te);
  const double tau_c = 16.0 * R / (141.3716694115407 * V_Te);
  return {tau_0, tau_c, tau_c};
}

// The element's lift scaled by f (its drag unchanged).
ElementLoad scale_lift(ElementLoad e, double f, double chord, double r, double dr, double rho, double B) {
  // An unchanged lift returns the element as computed, so inboard elements under the
  // effective-radius loss keep their element_loads values exactly.
  if (f == 1.0) return e;
  // q rebuilds dynamic pressure times element area for all B blades from the element's own
  // velocities. The removed lift (1 - f) q cl leaves thrust through cos(phi) and torque through
  // sin(phi) r, and the drag's share is untouched.
  const double q = 0.5 * rho * (e.U_P * e.U_P + e.U_T * e.U_T) * chord * dr * B;
  const double lost = (1.0 - f) * q * e.cl;
  e.dT -= lost * std::cos(e.phi);
  e.dQ -= lost * e.sin_phi * r;
  return e;
}

}  // namespace

template <class Polar>
PittPetersModel<Polar> make_pitt_peters_model(const RotorDefinition& defn, const Polar& polar,
                                              std::size_t n_psi_elements, PittPetersTipLoss tip_loss) {
  // The polar and element grid are built once into the boxed core; the tip-loss choice sits beside
  // it and is read on every compute_forces.
  return {Boxed<BemModelCore<Polar>>(build_model_core(defn, polar, n_psi_elements)), tip_loss};
}


template <class Polar>
std::pair<AeroResult, PittPetersRotorState> compute_forces(const PittPetersModel<Polar>& model,
                                                           const RotorInputs& in, const PittPetersRotorState& st,
                                                           ElementRecorder* recorder) {
  const BemModelCore<Polar>& core = *model.core;
  const RotorDefinition& defn = core.definition;
  const double R = defn.blade.radius_m, rho = in.rho_kg_m3, B = static_cast<double>(defn.blade.n_blades);
  const HubKinematics hk = hub_kinematics(in, R);
  const PitchSet p = blade_pitch(defn, in, hk);
  const ElementGrid& g = core.grid;
  const AirProperties air = air_properties(in);

  const double V_Te = effective_velocity(hk, st.lambda_0);
  RotorLoadSums sums;
  // Below 1 rad/s, or with no tip speed, no sweep runs and sums keep their default-constructed
  // values; the targets and derivatives below are still formed from them.
  if (hk.omega > 1.0 && hk.omega_R > 1e-6) {
    // The effective radius B R of the closed-form tip loss, from the uniform
    // state's momentum balance C_T = 2 lambda_0 lambda_T.
    double b_R = R;
    if (model.tip_loss == PittPetersTipLoss::effective_radius) {
      // lambda_T = V_Te / omega_R, so this is C_T = 2 lambda_0 lambda_T, floored at zero. With C_T
      // = 0.02 and B = 2, sqrt(0.04) = 0.2, so b_R = (1 - 0.1) R = 0.9 R.
      const double C_T = std::max(2.0 * st.lambda_0 * (V_Te / hk.omega_R), 0.0);
      b_R = (1.0 - std::sqrt(2.0 * C_T) / B) * R;
    }
    sums = azimuth_sweep(core, hk, p.blade, [&](std::size_t i, std::size_t j, double theta, double U_Tw) {
      const double x = g.r_over_R[j];
      // The local inflow ratio is the hub's axial ratio plus the uniform state, plus the
      // first-harmonic states weighted by x. The cyclic part therefore vanishes at the hub and
      // peaks at the tip.
      const double lam = hk.lambda_c + st.lambda_0 +
                         (st.lambda_c * core.azimuth.cos_psi[i] + st.lambda_s * core.azimuth.sin_psi[i]) * x;
      const double U_P = lam * hk.omega_R;
      const double U_T = hk.omega * g.r_mid[j] + U_Tw;
      const ElementLoad e = element_loads(U_P, U_T, theta, g.twist[j], g.chord[j], g.r_mid[j], g.dr,
                                          polar_at(core.polar, j), air, B);
      switch (model.tip_loss) {
        case PittPetersTipLoss::none:
          return e;
        case PittPetersTipLoss::prandtl_lift:
          return scale_lift(e, loss_factor(B, x, g.r0_over_R, e.sin_phi, true) / 4.0, g.chord[j], g.r_mid[j], g.dr, rho, B);
        case PittPetersTipLoss::effective_radius:
          // This is the fraction of the element inside b_R, measured from its inner edge r_mid -
          // dr/2. With b_R = 0.9, r_mid = 0.9 and dr = 0.04, (0.9 - 0.88) / 0.04 = 0.5, so half
          // its lift stays; elements wholly outside lose all of it.
          return scale_lift(e, std::clamp((b_R - (g.r_mid[j] - 0.5 * g.dr)) / g.dr, 0.0, 1.0), g.chord[j],
                            g.r_mid[j], g.dr, rho, B);
      }
      // Reached only if tip_loss holds a value outside the enumerators; the element is then left
      // unscaled.
      return e;
    }, recorder);
  }

  // Momentum targets from the rigid-blade sums.
  const double A = std::numbers::pi * R * R;
  const double T_pos = std::max(sums.T, 0.0);
  // v_h is the hover induced velocity from the positive thrust, and r_d is the descent rate over
  // it. With T = 1000 N, rho = 1.225 and R = 1 m, v_h is about 11.4 m/s; descending at 10 m/s
  // gives r_d of about 0.88, inside the vortex-ring band 0 < r_d < 2.
  const double v_h = T_pos > 1e-6 ? std::sqrt(T_pos / (2.0 * rho * A)) : 0.0;
  const double r_d = v_h > 0.001 ? std::max(-hk.V_ax, 0.0) / v_h : 0.0;
  const bool vortex_ring = r_d > 0.0 && r_d < 2.0 && hk.V_ax < -0.001;
  const double lambda_T = V_Te / hk.omega_R;
  const double beta = hk.w_ip_norm > 1e-9 ? std::atan2(hk.u_y, -hk.u_x) : 0.0;  // wind azimuth
  // The 1e-6 keeps the skew angle defined at zero total inflow. At mu = 0 the angle is zero, so
  // k_chi and the skew coupling vanish in hover.
  const double chi = std::atan2(hk.mu, std::fabs(hk.lambda_c + st.lambda_0) + 1e-6);  // wake skew
  const double k_chi = 0.7363107781851077 * std::tan(chi / 2.0);
  // Hub-moment coefficients: the targets below divide them by the inflow speed once.
  const double D_m = rho * A * (hk.omega_R * hk.omega_R) * R;
  double m_c = 0.0, m_s = 0.0;
  if (D_m > 1e-9) {
    m_c = sums.M_c / D_m;
    m_s = sums.M_s / D_m;
  }
  const double cb = std::cos(beta), sb = std::sin(beta);
  // Rotates the moment coefficients by the wind azimuth beta into m_w, along the wind, and m_p,
  // across it.
  const double m_w = m_c * cb + m_s * sb;
  const double m_p = m_s * cb - m_c * sb;
  double C_T = 0.0, l0_ss = 0.0, lambda_e = 0.05;
  if (hk.omega_R > 1e-6) {
    C_T = sums.T / (rho * A * (hk.omega_R * hk.omega_R));
    // In vortex ring state the uniform target comes from vortex_ring_inflow. Otherwise it is the
    // momentum value T / (2 rho A V_Te omega_R) plus the skew coupling of m_w over lambda_T,
    // floored at 0.05.
    l0_ss = vortex_ring ? vortex_ring_inflow(v_h, r_d, hk.omega_R)
                        : sums.T / (2.0 * rho * A * V_Te * hk.omega_R) + k_chi * m_w / std::max(lambda_T, 0.05);
    // lambda_e bounds the cyclic targets: it is lambda_T floored at 0.05, and it stays 0.05 when
    // there is no tip speed.
    lambda_e = std::max(lambda_T, 0.05);
  }
  const double cchi = std::cos(chi);
  const double w_ss = ((4.0 * cchi / (1.0 + cchi)) * m_w - k_chi * C_T) / lambda_e;
  const double p_ss = (4.0 / (1.0 + cchi)) * m_p / lambda_e;

  const std::array<double, 3> tau = taus_from(R, V_Te);
  PittPetersRotorState d;
  // Each derivative is (target - state) / tau, a first-order lag. For example, tau[0] = 0.1 s and
  // a gap of 0.01 move the uniform state at 0.1 per second.
  d.lambda_0 = (l0_ss - st.lambda_0) / tau[0];
  // The cyclic states are turned into the same wind frame as the moments and lagged there. Their
  // rates are then turned back onto cosine and sine by the inverse rotation.
  const double l_w = st.lambda_c * cb + st.lambda_s * sb;
  const double l_p = st.lambda_s * cb - st.lambda_c * sb;
  const double w_dot = (w_ss - l_w) / tau[1];
  const double p_dot = (p_ss - l_p) / tau[1];
  d.lambda_c = cb * w_dot - sb * p_dot;
  d.lambda_s = sb * w_dot + cb * p_dot;

  // The flap response is applied after the targets, so the inflow sees only the rigid-blade sums
  // while the returned loads include it.
  sums = flap_response(defn, g, rho, hk.omega, B, sums);
  return {assemble_aero_result(sums, in), d};
}

template <class Polar>
std::array<double, 3> inflow_taus(const PittPetersModel<Polar>& model, const RotorInputs& in,
                                  const PittPetersRotorState& st) {
  const double R = model.core->definition.blade.radius_m;
  // Recomputes the hub kinematics from the inputs, so for the same inputs and state it yields the
  // constants compute_forces used.
  return taus_from(R, effective_velocity(hub_kinematics(in, R), st.lambda_0));
}

template <class Polar>
std::pair<AeroResult, PittPetersRotorState> step(const PittPetersModel<Polar>& model, const RotorInputs& in,
                                                 const PittPetersRotorState& st, double dt, IntegrationMethod method) {
  // The returned loads belong to the incoming state; the new state comes from integrating the
  // derivatives over dt with these time constants.
  auto [res, deriv] = compute_forces(model, in, st);
  const std::array<double, 3> tau = inflow_taus(model, in, st);
  std::array<double, 3> x = to_array(st);
  const std::array<double, 3> xd = to_array(deriv);
  integrate_inflow(x, xd, tau, dt, method);
  return {res, PittPetersRotorState{x[0], x[1], x[2]}};
}

Result<PittPetersRotorState> pitt_peters_state_from_array(std::span<const double> v) {
  // Any length other than three fails with the count in the message. The values fill the state in
  // aggregate order, the same order step rebuilds it in.
  if (v.size() != 3) return value_error("PittPetersRotorState expects 3 states, got " + std::to_string(v.size()));
  return PittPetersRotorState{v[0], v[1], v[2]};
}

// Explicit instantiations for each polar type. The templates are defined only in this file, so
// every polar type used with them needs a line here.
#define AELITH_INSTANTIATE_PP(P)                                                                               \
  template PittPetersModel<P> make_pitt_peters_model(const RotorDefinition&, const P&, std::size_t,             \
                                                     PittPetersTipLoss);                                       \
  template std::pair<AeroResult, PittPetersRotorState> compute_forces(const PittPetersModel<P>&,               \
                                                                      const RotorInputs&,                       \
                                                                      const PittPetersRotorState&,              \
                                                                      ElementRecorder*);                        \
  template std::array<double, 3> inflow_taus(const PittPetersModel<P>&, const RotorInputs&,                     \
                                             const PittPetersRotorState&);                                      \
  template std::pair<AeroResult, PittPetersRotorState> step(const PittPetersModel<P>&, const RotorInputs&,      \
                                                            const PittPetersRotorState&, double,                \
                                                            IntegrationMethod);

AELITH_INSTANTIATE_PP(LinearPolar)
AELITH_INSTANTIATE_PP(TabulatedPolar)
AELITH_INSTANTIATE_PP(ElementPolars)

}  // namespace aelith
