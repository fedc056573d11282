/*
 * Runs a two-stage dynamic-inflow model on the shared BEM core: each element's induced inflow W
 * lags a quasi-steady momentum target through an intermediate state W_int, using two first-order
 * filters. compute_forces evaluates element loads from the current W and derives the target from
 * azimuth-averaged thrust, or from a vortex-ring value in descent. It returns the loads together
 * with the state derivatives. inflow_taus supplies the matching time constants. step packs state,
 * derivatives and taus as flat arrays (W_int first, then W), integrates them with integrate_inflow
 * and unpacks the result.
 */
#include "aelith/oye.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace aelith {

namespace {

// Rotor-wide wake quantities from the mean induced inflow.
struct WakeVelocity {
  double V_e;  // floored total velocity through the disc
  double a_w;  // wake induction
};

// Averages W over n_elements rather than W.size(), and an empty grid gives a zero mean. V combines
// the in-plane speed with the axial speed plus the mean induced velocity; max_keep_first pairs it
// with 0.01 * max(omega R, 1) before the wake induction a_w = v_mean / V_e is formed.
WakeVelocity wake_velocity(const HubKinematics& hk, const std::vector<double>& W, std::size_t n_elements) {
  double sum = 0.0;
  for (double w : W) sum += w;
  const double W_mean = n_elements > 0 ? sum / static_cast<double>(n_elements) : 0.0;
  const double v_mean = hk.omega_R * W_mean;
  const double ax = hk.V_ax + v_mean;
  const double V = std::sqrt(hk.w_ip_norm * hk.w_ip_norm + ax * ax);
  const double V_e = max_keep_first(V, 0.01 * std::max(hk.omega_R, 1.0));
  return {V_e, V_e > 0.001 ? v_mean / V_e : 0.0};
}

// tau_1 = 1.1 R / ((1 - 1.3 a_w) V_e), with a_w clamped to [0, 0.5] and V_e to at least 0.01. R =
// 1, a_w = 0.2 and V_e = 10 give 1.1 / 7.4 ≈ 0.149.
double tau_1_of(double R, const WakeVelocity& wv) {
  return 1.1 * R / ((1.0 - 1.3 * std::min(std::max(wv.a_w, 0.0), 0.5)) * std::max(wv.V_e, 0.01));
}

// tau_2 shrinks outboard: x = 0 gives 0.39 tau_1 and x = 1 gives 0.13 tau_1. It reaches zero only
// beyond x ≈ 1.22.
double tau_2_of(double x, double tau_1) { return (0.39 - 0.26 * (x * x)) * tau_1; }

}  // namespace

template <class Polar>
OyeBEMModel<Polar> make_oye_bem_model(const RotorDefinition& defn, const Polar& polar, std::size_t n_psi_elements,
                                      double coupling_k) {
  return {Boxed<BemModelCore<Polar>>(build_model_core(defn, polar, n_psi_elements)), coupling_k};
}

template <class Polar>
Status check_state(const OyeBEMModel<Polar>& model, const OyeRotorState& s) {
  const std::size_t n = model.core->grid.n_r;
  // Both vectors need one entry per radial element. The error reports W_int's size when that one
  // is wrong, else W's.
  if (s.W_int.size() == n && s.W.size() == n) return Ok{};
  const std::size_t got = s.W_int.size() != n ? s.W_int.size() : s.W.size();
  return index_error("OyeRotorState has " + std::to_string(got) + " elements, model has " + std::to_string(n));
}

template <class Polar>
Result<std::pair<AeroResult, OyeRotorState>> compute_forces(const OyeBEMModel<Polar>& model, const RotorInputs& in,
                                                            const OyeRotorState& st, ElementRecorder* recorder) {
  if (auto ok = check_state(model, st); !ok) return std::move(ok).failure();
  const BemModelCore<Polar>& core = *model.core;
  const RotorDefinition& defn = core.definition;
  const BladeGeometry& blade = defn.blade;
  const double R = blade.radius_m, rho = in.rho_kg_m3, B = static_cast<double>(blade.n_blades);
  const HubKinematics hk = hub_kinematics(in, R);
  const PitchSet p = blade_pitch(defn, in, hk);
  const ElementGrid& g = core.grid;
  const std::size_t n = g.n_r;
  const AirProperties air = air_properties(in);

  // Loads from the current induced inflow; per-element thrust averaged over azimuth.
  std::array<double, MAX_BEM_ELEMENTS> dT_mean{};
  RotorLoadSums sums;
  // Loads are swept only above 1 rad/s. Otherwise dT_mean stays zero, so the momentum target below
  // is zero outside the vortex-ring case.
  if (hk.omega > 1.0 && hk.omega_R > 1e-6) {
    sums = azimuth_sweep(core, hk, p.blade, [&](std::size_t, std::size_t j, double theta, double U_Tw) {
      // U_P is the climb ratio plus this element's induced inflow, scaled by omega R. U_T is omega
      // r plus the in-plane component U_Tw.
      const double U_P = (hk.lambda_c + st.W[j]) * hk.omega_R;
      const double U_T = hk.omega * g.r_mid[j] + U_Tw;
      const ElementLoad e =
          element_loads(U_P, U_T, theta, g.twist[j], g.chord[j], g.r_mid[j], g.dr, polar_at(core.polar, j), air, B);
      // Summed over every azimuth position, then divided by n_psi_elements below to give the
      // azimuth mean.
      dT_mean[j] += e.dT;
      return e;
    }, recorder);
    const double inv = 1.0 / static_cast<double>(core.n_psi_elements);
    for (std::size_t j = 0; j < n; ++j) dT_mean[j] *= inv;
  }

  const WakeVelocity wv = wake_velocity(hk, st.W, n);
  const double A = std::numbers::pi * R * R;
  const double T_pos = std::max(sums.T, 0.0);
  // Ideal induced velocity sqrt(T / (2 rho A)) over the full disc, using positive thrust only; r_d
  // is the descent speed over v_h. T = 200 N, rho = 1.25 and A = pi give v_h ≈ 5.05 m/s.
  const double v_h = T_pos > 1e-6 ? std::sqrt(T_pos / (2.0 * rho * A)) : 0.0;
  const double r_d = v_h > 0.001 ? std::max(-hk.V_ax, 0.0) / v_h : 0.0;
  // The vortex-ring branch needs a descent rate strictly between 0 and 2 v_h and a spinning rotor;
  // every element then gets the same target.
  const bool vortex_ring = r_d > 0.0 && r_d < 2.0 && hk.V_ax < -0.001 && hk.omega_R > 1e-6;

  const double tau_1 = tau_1_of(R, wv);
  OyeRotorState d{std::vector<double>(n), std::vector<double>(n)};
  // Since r = xR, V = lambda_T omega R and v = W omega R, the annular balance dT = 4 pi rho r dr F
  // V v becomes dT = 4 m x F lambda_T W. So W_qs comes out in units of omega R, and the 1e-30
  // floor keeps the divisor non-zero.
  const double m = std::max(std::numbers::pi * rho * R * (hk.omega_R * hk.omega_R) * g.dr, 1e-30);
  const double lambda_T = wv.V_e / std::max(hk.omega_R, 1e-6);
  const double W_ring = vortex_ring ? vortex_ring_inflow(v_h, r_d, hk.omega_R) : 0.0;
  const bool losses = blade.tip_loss && hk.omega_R > 1e-6;
  for (std::size_t j = 0; j < n; ++j) {
    const double x = g.r_over_R[j];
    double W_qs = 0.0;
    if (vortex_ring) {
      W_qs = W_ring;
    } else if (!(hk.omega_R < 1e-6)) {
      double F = 1.0;
      if (losses) {
        const double phi = std::atan2((hk.lambda_c + st.W[j]) * hk.omega_R, hk.omega * g.r_mid[j]);
        // The loss factor uses the inflow angle from the current W, not from the target, and is
        // floored at 1e-4 in the division below.
        F = loss_factor(B, x, g.r0_over_R, std::sin(phi), true) / 4.0;
      }
      // Annular momentum: dT = 4 pi rho r dr F V v.
      W_qs = dT_mean[j] / (m * std::max(x, 1e-6) * 4.0 * std::max(F, 1e-4) * std::max(lambda_T, 0.05));
      // Clamping to [-1, 1] (in units of omega R) keeps a near-zero x, F or lambda_T from
      // producing an enormous target.
      W_qs = std::min(std::max(W_qs, -1.0), 1.0);
    }
    // First filter: W_int relaxes toward W_qs with tau_1. Second filter: W relaxes toward W_int
    // with the radius-dependent tau_2. These are the derivatives step integrates.
    d.W_int[j] = (W_qs - st.W_int[j]) / tau_1;
    d.W[j] = (st.W_int[j] - st.W[j]) / tau_2_of(x, tau_1);
  }

  // flap_response adjusts only the load sums before the rotor result is assembled; the derivatives
  // in d are already fixed.
  sums = flap_response(defn, g, rho, hk.omega, B, sums);
  return std::pair<AeroResult, OyeRotorState>{assemble_aero_result(sums, in), std::move(d)};
}

template <class Polar>
Result<std::vector<double>> inflow_taus(const OyeBEMModel<Polar>& model, const RotorInputs& in,
                                        const OyeRotorState& st) {
  if (auto ok = check_state(model, st); !ok) return std::move(ok).failure();
  const BemModelCore<Polar>& core = *model.core;
  const std::size_t n = core.grid.n_r;
  const double R = core.definition.blade.radius_m;
  const HubKinematics hk = hub_kinematics(in, R);
  // Same layout as to_array: the first n entries are the tau_1 values for W_int, the next n the
  // tau_2 values for W. All stay infinite when not spinning, which integrate_inflow steps as plain
  // Euler.
  std::vector<double> tau(2 * n, std::numeric_limits<double>::infinity());
  if (hk.omega_R < 1e-6) return tau;
  const double tau_1 = tau_1_of(R, wake_velocity(hk, st.W, n));
  for (std::size_t j = 0; j < n; ++j) {
    tau[j] = tau_1;
    tau[n + j] = tau_2_of(core.grid.r_over_R[j], tau_1);
  }
  return tau;
}

template <class Polar>
Result<std::pair<AeroResult, OyeRotorState>> step(const OyeBEMModel<Polar>& model, const RotorInputs& in,
                                                  const OyeRotorState& st, double dt, IntegrationMethod method) {
  // Forces and taus are both evaluated at the start-of-step state st, so derivatives and time
  // constants are held fixed over dt.
  auto f = compute_forces(model, in, st);
  if (!f) return std::move(f).failure();
  auto tau = inflow_taus(model, in, st);
  if (!tau) return std::move(tau).failure();
  std::vector<double> x = to_array(st);
  const std::vector<double> xd = to_array(f->second);
  // x, xd and tau all hold 2n entries, so every state is stepped.
  integrate_inflow(x, xd, *tau, dt, method);
  const std::size_t n = st.W.size();
  OyeRotorState next = st;
  std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), next.W_int.begin());
  std::copy(x.begin() + static_cast<std::ptrdiff_t>(n), x.end(), next.W.begin());
  return std::pair<AeroResult, OyeRotorState>{f->first, std::move(next)};
}

std::vector<double> to_array(const OyeRotorState& s) {
  std::vector<double> x;
  x.reserve(s.W_int.size() + s.W.size());
  x.insert(x.end(), s.W_int.begin(), s.W_int.end());
  x.insert(x.end(), s.W.begin(), s.W.end());
  return x;
}

Result<OyeRotorState> oye_state_from_array(std::span<const double> v) {
  // An odd length cannot split into equal W_int and W halves; an empty array gives an empty state.
  if (v.size() % 2 != 0)
    return value_error("OyeRotorState array length " + std::to_string(v.size()) + " invalid; expected 2*n_elements");
  const std::size_t n = v.size() / 2;
  return OyeRotorState{std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)),
                       std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(n), v.end())};
}

Result<OyeRotorState> make_oye_state(std::vector<double> W_int, std::vector<double> W) {
  if (W_int.size() != W.size()) return value_error("W_int and W must have equal length");
  return OyeRotorState{std::move(W_int), std::move(W)};
}

#define AELITH_INSTANTIATE_OYE(P)                                                                              \
  template OyeBEMModel<P> make_oye_bem_model(const RotorDefinition&, const P&, std::size_t, double);            \
  template Status check_state(const OyeBEMModel<P>&, const OyeRotorState&);                                     \
  template Result<std::pair<AeroResult, OyeRotorState>> compute_forces(const OyeBEMModel<P>&, const RotorInputs&, \
                                                                       const OyeRotorState&, ElementRecorder*); \
  template Result<std::vector<double>> inflow_taus(const OyeBEMModel<P>&, const RotorInputs&,                   \
                                                   const OyeRotorState&);                                       \
  template Result<std::pair<AeroResult, OyeRotorState>> step(const OyeBEMModel<P>&, const RotorInputs&,         \
                                                             const OyeRotorState&, double, IntegrationMethod);

// Explicit instantiations for the three polar types, the only ones for which these templates are
// compiled here.
AELITH_INSTANTIATE_OYE(LinearPolar)
AELITH_INSTANTIATE_OYE(TabulatedPolar)
AELITH_INSTANTIATE_OYE(ElementPolars)

}  // namespace aelith
