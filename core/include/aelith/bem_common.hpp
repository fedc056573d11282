// Blade-element kernel shared by the quasi-static BEM, Pitt-Peters and Oye models.
//
// The kernel owns everything that does not depend on how the induced inflow is
// modelled: the model record (definition, radial grid, polar, azimuth table),
// hub-frame kinematics, swashplate and servo-flap pitch, element loads, the
// tip/root loss factor, the azimuth sweep, the quasi-static flap response and
// the assembly of the world-frame result. A model supplies only its element
// inflow (a callable given to azimuth_sweep) and its own targets.
//
// Geometry (hub frame): the blade at azimuth psi lies along (cos psi, -sin psi, 0)
// and moves along (-sin psi, -cos psi, 0); the rotor turns about -n for positive
// omega, thrust acts along -n, and positive inflow ratios mean air passing the
// disc along +n.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "aelith/error.hpp"
#include "aelith/polar.hpp"
#include "aelith/rotor.hpp"
#include "aelith/rotor_io.hpp"
#include "aelith/vec.hpp"

namespace aelith {

inline constexpr std::size_t MAX_BEM_ELEMENTS = 256;

// A heap-held value with deep-copy semantics: one allocation per model record,
// copied whole when the model is copied.
template <class T>
class Boxed {
 public:
  explicit Boxed(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& o) : p_(std::make_unique<T>(*o.p_)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) { if (this != &o) p_ = std::make_unique<T>(*o.p_); return *this; }
  Boxed& operator=(Boxed&&) noexcept = default;
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

// Radial elements of equal width; slots beyond n_r are 0.
struct ElementGrid {
  std::array<double, MAX_BEM_ELEMENTS> r_mid{};     // element midpoint radius [m]
  std::array<double, MAX_BEM_ELEMENTS> r_over_R{};  // r_mid / R (0 when R <= 0)
  std::array<double, MAX_BEM_ELEMENTS> chord{};     // chord at r_mid [m]
  std::array<double, MAX_BEM_ELEMENTS> twist{};     // twist at r_mid [rad]
  std::size_t n_r = 0;
  double dr = 0.0;
  double r0_over_R = 0.0;
};

// (cos psi_i, sin psi_i) for psi_i = (1/n)(2 pi i), i < n.
struct AzimuthTable {
  std::vector<double> cos_psi;
  std::vector<double> sin_psi;
};

// The record every blade-element model holds; read-only after construction.
template <class Polar>
struct BemModelCore {
  RotorDefinition definition;
  ElementGrid grid;
  Polar polar;
  AzimuthTable azimuth;
  std::size_t n_psi_elements = 0;
};

// Frame quantities of one evaluation.
struct HubKinematics {
  Vec3 n{};            // shaft axis, world frame
  Vec3 w{};            // relative wind = wind - v_hub
  double V_ax = 0.0;   // n . w
  Vec3 w_ip{};         // in-plane relative wind (world frame)
  double w_ip_norm = 0.0;
  double mu = 0.0;     // |w_ip| / max(omega R, 1e-6)
  double u_x = 0.0;    // in-plane wind, hub frame
  double u_y = 0.0;
  double lambda_c = 0.0;  // V_ax / (omega R), 0 when omega R <= 1e-6
  double omega = 0.0;
  double R = 0.0;
  double omega_R = 0.0;
};

// Blade pitch before twist: theta(psi) = theta_0 + theta_c cos psi + theta_s sin psi.
struct SwashplatePitch {
  double theta_0 = 0.0;
  double theta_c = 0.0;
  double theta_s = 0.0;
};

// Rotor totals: thrust along -n, drag torque, harmonic thrust moments, in-plane forces (hub frame).
struct RotorLoadSums {
  double T = 0.0, Q = 0.0, M_c = 0.0, M_s = 0.0, F_x = 0.0, F_y = 0.0;
};

// Loads of one element for all B blades: thrust along -n and drag torque, with
// what they were computed from: the velocities (U_P along +n, U_T along the
// blade's motion), the inflow angle phi = atan2(U_P, U_T) with its sine, and
// the section coefficients at the angle of attack (NaN where none were
// computed). Only dT and dQ enter the rotor loads. `settled` is false only
// where the quasi-static model found no physical momentum solution for the
// element (its loads are then those of the fixed point's last pass); every
// other element, and every element of the other models, has it true.
struct ElementLoad {
  double dT = 0.0;
  double dQ = 0.0;
  double U_P = 0.0;
  double U_T = 0.0;
  double phi = 0.0;
  double sin_phi = 0.0;
  double cl = 0.0;
  double cd = 0.0;
  bool settled = true;
};

// Receives the element loads of one model evaluation, in the order the model
// computes them: station i (0 for an axisymmetric evaluation), element j, the
// blade pitch before twist and the loads. A model given a recorder sets
// `resolved` (azimuth-resolved or axisymmetric) before its first record and
// records every loaded element; elements in reverse flow carry no load and are
// not recorded.
class ElementRecorder {
 public:
  bool resolved = false;
  virtual ~ElementRecorder() = default;
  virtual void record(std::size_t i, std::size_t j, double theta, const ElementLoad& e) = 0;
};

// A recorder that keeps every record.
class ElementSamples final : public ElementRecorder {
 public:
  struct Sample {
    std::size_t station = 0, element = 0;
    double theta = 0.0;
    ElementLoad load;
  };
  std::vector<Sample> samples;
  void record(std::size_t i, std::size_t j, double theta, const ElementLoad& e) override {
    samples.push_back({i, j, theta, e});
  }
};

// Grid from the blade; throws InternalError "assertion failed: n <= MAX_BEM_ELEMENTS".
ElementGrid build_element_grid(const BladeGeometry& blade);
// Azimuth stations; throws InternalError "assertion failed: n_psi > 0".
AzimuthTable build_azimuth_table(std::size_t n_psi);
// Copies the definition and polar and builds grid and azimuth table (may throw as above).
// An element polar must hold one table per element: InternalError
// "assertion failed: covers_elements(polar, n)" otherwise.
template <class Polar>
BemModelCore<Polar> build_model_core(const RotorDefinition& defn, const Polar& polar, std::size_t n_psi_elements) {
  AELITH_ASSERT(covers_elements(polar, static_cast<std::size_t>(defn.blade.n_elements)));
  RotorDefinition d = defn;
  ElementGrid grid = build_element_grid(d.blade);
  AzimuthTable az = build_azimuth_table(n_psi_elements);
  return BemModelCore<Polar>{std::move(d), grid, polar, std::move(az), n_psi_elements};
}

// Mach number of the advancing blade tip of radius R: (|omega| R + |in-plane
// relative wind|) / a, the speed of sound a of the inputs' air.
double advancing_tip_mach(const RotorInputs& in, double R);
// Shaft axis, relative wind, advance ratio and inflow ratio for rotor radius R.
HubKinematics hub_kinematics(const RotorInputs& in, double R);
// Collective and swashplate cyclic (the law of cyclic_coeffs).
SwashplatePitch swashplate_pitch(const RotorInputs& in, const RotorDefinition& defn);
// Steady once-per-rev pitch of a servo-flap blade for a commanded pitch; a = lift slope.
SwashplatePitch servo_flap_pitch(const ServoFlapActuation& sf, const SwashplatePitch& cmd, double rho,
                                 double omega, double mu, double R, double chord_m, double a);

// Commanded pitch and the pitch in force (after the servo-flap response when present).
struct PitchSet {
  SwashplatePitch command;
  SwashplatePitch blade;
};
PitchSet blade_pitch(const RotorDefinition& defn, const RotorInputs& in, const HubKinematics& hk);

// Prandtl tip x root factor times 4 (4 when tip loss is off); floor 4e-4.
double loss_factor(double B, double x, double x0, double sin_phi, bool tip_loss);

// loss_factor / 4 of many elements at once (the reported loss factor, in
// [1e-4, 1]; 1 when tip loss is off): F[k] for the radius ratio x[k % n_x] and
// the inflow angle's sine in F[k] on entry (station-major element arrays). A NaN
// sine (an element that was not evaluated) stays NaN. Within a few units in the
// last place of loss_factor (2e-15 relative where the factor is small, the arc
// cosine near 1 magnifying the rounding of the exponential).
void loss_factors(double B, double x0, bool tip_loss, std::span<const double> x, std::span<double> F);

// One Prandtl factor (2/pi) acos(min(exp(e), 1)) for the exponent e = -(B/2) d / (x s)
// (d the distance to the tip or root, x s the local radius times |sin phi|).
// Below e = PRANDTL_EXPONENT_FLOOR, exp(e) < 2^-55 and acos returns pi/2 rounded to
// double, so the factor is PRANDTL_FACTOR_SATURATED without calling either function.
// Away from the tip and the root the exponent is of order -100, so this skips most
// of the work of the loss factor.
inline constexpr double PRANDTL_EXPONENT_FLOOR = -40.0;
inline constexpr double PRANDTL_FACTOR_SATURATED = 0.6366197723675814 * 1.5707963267948966;
inline double prandtl_factor(double e) {
  if (e < PRANDTL_EXPONENT_FLOOR) return PRANDTL_FACTOR_SATURATED;
  return 0.6366197723675814 * std::acos(std::min(std::exp(e), 1.0));
}

// The air of an evaluation.
inline AirProperties air_properties(const RotorInputs& in) {
  return {in.rho_kg_m3, in.speed_of_sound_m_s, in.dynamic_viscosity_Pa_s};
}

// Element loads for axial velocity U_P (along +n) and tangential velocity U_T;
// a polar over the flow takes the element's Mach and Reynolds numbers.
template <class Polar>
inline ElementLoad element_loads(double U_P, double U_T, double theta, double twist, double chord, double r,
                                 double dr, const Polar& polar, const AirProperties& air, double B) {
  const double rho = air.rho_kg_m3;
  const double phi = std::atan2(U_P, U_T);
  const double alpha = theta + twist - phi;
  const ClCd c = section_coefficients(polar, alpha, U_P, U_T, chord, air);
  const double cphi = std::cos(phi), sphi = std::sin(phi);
  const double Cn = c.cl * cphi - c.cd * sphi;
  const double Ct = c.cl * sphi + c.cd * cphi;
  const double q = 0.5 * rho * (U_P * U_P + U_T * U_T) * chord * dr * B;
  return {q * Cn, q * Ct * r, U_P, U_T, phi, sphi, c.cl, c.cd};
}

// Wind part of the tangential velocity and blade pitch at the station (cos psi, sin psi).
struct StationKinematics {
  double U_Tw = 0.0;
  double theta = 0.0;
};
inline StationKinematics station_kinematics(const HubKinematics& hk, const SwashplatePitch& p, double cpsi,
                                            double spsi) {
  return {spsi * hk.u_x + cpsi * hk.u_y, p.theta_0 + p.theta_c * cpsi + p.theta_s * spsi};
}

// An element whose tangential velocity omega r + U_Tw is not positive (reverse flow) carries no load.
inline bool in_reverse_flow(double omega, double r, double U_Tw) {
  const double U_T = omega * r + U_Tw;
  return U_T <= 0.0;
}

// Azimuth-resolved sweep, station-outermost. For every station i and element j with
// U_T = omega r_j + U_Tw > 0, calls element(i, j, theta_psi, U_Tw) -> ElementLoad and
// accumulates the loads; every sum is averaged over the stations. A recorder, when
// given, receives every loaded element.
// Throws InternalError "assertion failed: n_r < MAX_BEM_ELEMENTS".
template <class Polar, class ElementFn>
RotorLoadSums azimuth_sweep(const BemModelCore<Polar>& core, const HubKinematics& hk, const SwashplatePitch& p,
                            ElementFn&& element, ElementRecorder* recorder = nullptr) {
  const ElementGrid& g = core.grid;
  const std::size_t n_r = g.n_r;
  AELITH_ASSERT(n_r < MAX_BEM_ELEMENTS);
  RotorLoadSums s;
  const std::size_t n_psi = core.azimuth.cos_psi.size();
  if (recorder) recorder->resolved = true;
  for (std::size_t i = 0; i < n_psi; ++i) {
    const double cpsi = core.azimuth.cos_psi[i], spsi = core.azimuth.sin_psi[i];
    const StationKinematics st = station_kinematics(hk, p, cpsi, spsi);
    double m_i = 0.0;
    for (std::size_t j = 0; j < n_r; ++j) {
      const double r = g.r_mid[j];
      if (in_reverse_flow(hk.omega, r, st.U_Tw)) continue;
      const ElementLoad e = element(i, j, st.theta, st.U_Tw);
      if (recorder) recorder->record(i, j, st.theta, e);
      s.T += e.dT;
      s.Q += e.dQ;
      const double f_ip = e.dQ / r;
      s.F_x += spsi * f_ip;
      s.F_y += cpsi * f_ip;
      m_i += r * e.dT;
    }
    s.M_c += cpsi * m_i;
    s.M_s += spsi * m_i;
  }
  const double inv = 1.0 / static_cast<double>(core.n_psi_elements);
  s.T *= inv;
  s.Q *= inv;
  s.M_c *= inv;
  s.M_s *= inv;
  s.F_x *= inv;
  s.F_y *= inv;
  return s;
}

// Uniform-inflow target of a rotor in the vortex-ring state, from the hover induced
// velocity v_h and the descent ratio r_d (the dynamic-inflow models).
inline double vortex_ring_inflow(double v_h, double r_d, double omega_R) {
  const double r2 = r_d * r_d;
  return v_h * (1.0 + 1.125 * r_d - 1.372 * r2 + 1.718 * (r2 * r_d) - 0.655 * (r2 * r2)) / omega_R;
}

// max(a, b) that returns a when the comparison is undefined (NaN).
inline double max_keep_first(double a, double b) { return b > a ? b : a; }

// Quasi-static flapping: hub moments become hinge-spring moments and the thrust tilts.
// Sums pass unchanged without flap properties, for |omega| < 1e-6 or I_beta <= 0.
RotorLoadSums flap_response(const RotorDefinition& defn, const ElementGrid& grid, double rho, double omega,
                            double B, RotorLoadSums sums);

// Hub-frame totals to the world-frame result.
AeroResult assemble_aero_result(const RotorLoadSums& sums, const RotorInputs& in);

}  // namespace aelith
