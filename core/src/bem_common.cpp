/*
 * Shared pieces of the blade-element rotor models: the midpoint radial grid, an azimuth cos/sin
 * table, hub kinematics, swashplate and servo-flap pitch, tip and root loss, the first-harmonic
 * flap response and the world-frame assembly of load sums. blade_pitch chains swashplate_pitch
 * into servo_flap_pitch, and flap_response rewrites the sums that assemble_aero_result then
 * rotates.
 */
#include "aelith/bem_common.hpp"

#include <algorithm>
#include <numbers>

namespace aelith {

ElementGrid build_element_grid(const BladeGeometry& blade) {
  const std::uint64_t n = blade.n_elements;
  AELITH_ASSERT(n <= MAX_BEM_ELEMENTS);
  ElementGrid g;
  const double R = blade.radius_m, r0 = blade.root_cutout_m;
  g.n_r = static_cast<std::size_t>(n);
  g.dr = (R - r0) / static_cast<double>(n);
  g.r0_over_R = R > 0.0 ? r0 / R : 0.0;
  const bool stations = has_radial_stations(blade);
  for (std::size_t i = 0; i < g.n_r; ++i) {
    // Midpoints of equal-width elements: with R = 5, r0 = 1 and n = 4, dr = 1 and r_mid = 1.5,
    // 2.5, 3.5, 4.5.
    const double r = r0 + g.dr * (static_cast<double>(i) + 0.5);
    g.r_mid[i] = r;
    g.r_over_R[i] = R > 0.0 ? r / R : 0.0;
    // Radial stations, when present, give chord and twist by interpolation at the midpoint;
    // otherwise the blade's single chord and twist apply to every element.
    if (stations) {
      g.chord[i] = interpolate_station(r, blade.r_stations_m, blade.chord_stations_m);
      g.twist[i] = interpolate_station(r, blade.r_stations_m, blade.twist_stations_deg) * DEG_TO_RAD;
    } else {
      g.chord[i] = blade.chord_m;
      g.twist[i] = blade.twist_deg * DEG_TO_RAD;
    }
  }
  return g;
}

AzimuthTable build_azimuth_table(std::size_t n_psi) {
  AELITH_ASSERT(n_psi > 0);
  AzimuthTable t;
  t.cos_psi.resize(n_psi);
  t.sin_psi.resize(n_psi);
  const double inv = 1.0 / static_cast<double>(n_psi);
  for (std::size_t i = 0; i < n_psi; ++i) {
    // Evenly spaced azimuths 2 pi i / n_psi: n_psi = 4 gives 0, pi/2, pi, 3 pi/2.
    const double psi = inv * (2.0 * std::numbers::pi * static_cast<double>(i));
    t.cos_psi[i] = std::cos(psi);
    t.sin_psi[i] = std::sin(psi);
  }
  return t;
}

double advancing_tip_mach(const RotorInputs& in, double R) {
  const HubWind h = hub_wind(in);
  return (std::fabs(in.omega_rad_s) * R + norm(h.w_ip)) / in.speed_of_sound_m_s;
}

HubKinematics hub_kinematics(const RotorInputs& in, double R) {
  const HubWind h = hub_wind(in);
  HubKinematics k;
  k.n = h.n;
  k.w = h.w;
  k.V_ax = h.V_ax;
  k.w_ip = h.w_ip;
  k.w_ip_norm = norm(k.w_ip);
  k.omega = in.omega_rad_s;
  k.R = R;
  k.omega_R = k.omega * R;
  // The 1e-6 floor keeps mu finite when omega R is zero or negative; lambda_c is simply 0 then.
  k.mu = k.w_ip_norm / std::max(k.omega_R, 1e-6);
  k.u_x = h.u_x;
  k.u_y = h.u_y;
  k.lambda_c = k.omega_R > 1e-6 ? k.V_ax / k.omega_R : 0.0;
  return k;
}

SwashplatePitch swashplate_pitch(const RotorInputs& in, const RotorDefinition& defn) {
  const CyclicCoeffs c = cyclic_coeffs(in.tilt_lon, in.tilt_lat, defn.control);
  return {in.collective_rad, c.theta_1c, c.theta_1s};
}

SwashplatePitch servo_flap_pitch(const ServoFlapActuation& sf, const SwashplatePitch& cmd, double rho,
                                 double omega, double mu, double R, double c, double a) {
  if (omega < 1e-6) return {0.0, 0.0, 0.0};
  const double I = sf.I_theta_kgm2, d = sf.damper_Nms_per_rad, e = sf.ac_offset_m, C_AC = sf.blade_Cm_AC;
  const double C_delta = sf.flap.C_M_delta_per_rad, r_i = sf.flap.r_inner_m, r_o = sf.flap.r_outer_m;
  const double R3 = R * R * R;
  const double om2 = omega * omega;
  // Aerodynamic pitch stiffness from the offset of the aerodynamic centre: the
  // lift at the offset integrated along the span, K = int 1/2 rho (Omega r)^2 c a e dr.
  const double K = std::fabs(e) > 1e-9 ? 0.5 * rho * om2 * a * c * e * R3 / 3.0 : 0.0;
  const double zeta = d / (2.0 * I * omega);
  const double N = (1.0 + K / (I * om2)) - 1.0;  // natural-frequency ratio squared minus one
  // Flap span limited to the rotor radius; an undefined minimum keeps r_o.
  const double r_o_eff = (R < r_o) ? R : r_o;
  double E = 0.0, P = 0.0;
  // E is the flap moment per unit pitch over the flap span, P the advance-ratio cross term from 2
  // (Omega r)(mu Omega R); with r_i >= r_o_eff both stay 0.
  if (r_i < r_o_eff) {
    const double q = 0.5 * rho * om2 * C_delta * c;
    E = q * (r_o_eff * r_o_eff * r_o_eff - r_i * r_i * r_i) / 3.0;
    P = q * mu * R * (r_o_eff * r_o_eff - r_i * r_i);
  }
  double M_0 = E * cmd.theta_0;
  if (std::fabs(C_AC) > 1e-12) M_0 += 0.5 * rho * om2 * C_AC * c * R3 / 3.0;
  const double F_c = E * cmd.theta_c / (I * om2);
  const double F_s = (E * cmd.theta_s - P * cmd.theta_0) / (I * om2);
  // The cosine and sine responses solve N theta_c + 2 zeta theta_s = F_c and -2 zeta theta_c + N
  // theta_s = F_s, whose determinant is J; a near-zero J returns zero pitch.
  const double J = N * N + 4.0 * zeta * zeta;
  if (std::fabs(J) < 1e-30) return {0.0, 0.0, 0.0};
  const double theta_0 = std::fabs(K) > 1e-12 ? M_0 / K : cmd.theta_0;
  return {theta_0, (N * F_c - 2.0 * zeta * F_s) / J, (2.0 * zeta * F_c + N * F_s) / J};
}

PitchSet blade_pitch(const RotorDefinition& defn, const RotorInputs& in, const HubKinematics& hk) {
  PitchSet p;
  p.command = swashplate_pitch(in, defn);
  p.blade = p.command;
  if (defn.servoflap)
    p.blade = servo_flap_pitch(*defn.servoflap, p.command, in.rho_kg_m3, hk.omega, hk.mu, hk.R,
                               defn.blade.chord_m, defn.airfoil.CL_alpha_per_rad);
  return p;
}

double loss_factor(double B, double x, double x0, double sin_phi, bool tip_loss) {
  // Returns 4 times the combined Prandtl factor, floored at 1e-4 so it never reaches zero; without
  // tip loss it is 4 alone. Each factor stays 1 where sin phi is near zero or the station lies
  // outside its range.
  if (!tip_loss) return 4.0;
  const double s = std::fabs(sin_phi);
  double F_tip = 1.0;
  if (!(s < 1e-9 || x >= 1.0)) F_tip = prandtl_factor(-(B / 2.0) * (1.0 - x) / (x * s));
  double F_root = 1.0;
  if (!(s < 1e-9 || x0 <= 0.0 || x <= x0)) F_root = prandtl_factor(-(B / 2.0) * (x - x0) / (x0 * s));
  return 4.0 * std::max(F_tip * F_root, 1e-4);
}

RotorLoadSums flap_response(const RotorDefinition& defn, const ElementGrid& g, double rho, double omega, double B,
                            RotorLoadSums s) {
  if (!defn.flap) return s;
  const double I_b = defn.flap->I_blade_flap_kgm2;
  if (!(std::fabs(omega) >= 1e-6) || !(I_b > 0.0)) return s;
  double S4 = 0.0;
  for (std::size_t j = 0; j < g.n_r; ++j) {
    const double r = g.r_mid[j];
    S4 += g.dr * (r * r * r) * g.chord[j];
  }
  // K_b reduces to (omega_nr/omega)^2, e.g. 0.01 for a ratio of 0.1; with gam it forms the
  // determinant D of the first-harmonic flap equations.
  const double ratio = defn.flap->omega_nr_rad_s / omega;
  const double K_b = (1.0 + ratio * ratio) - 1.0;
  const double gam = 0.5 * rho * defn.airfoil.CL_alpha_per_rad * S4 / I_b;  // aerodynamic flap damping
  const double Mc1 = 2.0 * s.M_c / B, Ms1 = 2.0 * s.M_s / B;              // per-blade first harmonics
  const double om2 = omega * omega;
  const double D = om2 * I_b * (K_b * K_b + gam * gam);
  const double beta_c = (K_b * Mc1 - gam * Ms1) / D;
  const double beta_s = (K_b * Ms1 + gam * Mc1) / D;
  const double spring = 0.5 * B * I_b * om2 * K_b;
  s.M_c = spring * beta_c;
  s.M_s = spring * beta_s;
  // Tilting the thrust by the flap angles adds in-plane forces of half the thrust times each
  // angle.
  s.F_x += -0.5 * s.T * beta_c;
  s.F_y += 0.5 * s.T * beta_s;
  return s;
}

AeroResult assemble_aero_result(const RotorLoadSums& s, const RotorInputs& in) {
  AeroResult r;
  const Vec3 n = in.R_hub * Vec3{0.0, 0.0, 1.0};
  r.F_world = in.R_hub * Vec3{s.F_x, s.F_y, -s.T};
  // M_s goes to hub x and M_c to hub y before the rotation; the spin moment lies along the shaft
  // axis n.
  r.m_hub_world = in.R_hub * Vec3{s.M_s, s.M_c, 0.0};
  r.Q_spin = s.Q;
  r.M_spin = s.Q * n;
  return r;
}

}  // namespace aelith
