// Rotor definition (blade, airfoil, control law, optional servo flaps and
// flapping) and the swashplate control law mapping tilts to cyclic pitch.
#pragma once

#include <optional>
#include <string>

#include "aelith/blade.hpp"
#include "aelith/polar.hpp"

namespace aelith {

// Swashplate control law: gain from tilt to cyclic pitch and phase angle.
struct ControlProperties {
  double swashplate_pitch_gain_rad = 1.0;
  std::optional<double> swashplate_phase_deg;  // absent means 0
};

// Quasi-static flapping of a blade about its flap hinge.
struct FlapProperties {
  double I_blade_flap_kgm2 = 0.0;
  double omega_nr_rad_s = 0.0;  // non-rotating natural flap frequency
};

// Trailing-edge servo flap on each blade.
struct ServoFlapGeometry {
  double C_M_delta_per_rad = 0.0;
  double r_inner_m = 0.0;
  double r_outer_m = 0.0;
};

// Torsional dynamics of a blade driven by its servo flap.
struct ServoFlapActuation {
  double I_theta_kgm2 = 0.0;
  double damper_Nms_per_rad = 0.0;
  ServoFlapGeometry flap{};
  double ac_offset_m = 0.0;
  double blade_Cm_AC = 0.0;
};

struct RotorDefinition {
  BladeGeometry blade;
  LinearPolarParameters airfoil;              // CL_alpha_per_rad drives flap and servo dynamics
  std::optional<ControlProperties> control;   // absent: gain 1, phase 0
  std::string name;
  std::string description;
  std::optional<ServoFlapActuation> servoflap;  // present: servo-flap pitch control
  std::optional<FlapProperties> flap;           // present: quasi-static flapping
};

struct CyclicCoeffs {
  double theta_1c = 0.0;  // cosine cyclic pitch [rad]
  double theta_1s = 0.0;  // sine cyclic pitch [rad]
};

// Swashplate law: (-tilt_lon, tilt_lat) rotated by the phase and scaled by the gain.
CyclicCoeffs cyclic_coeffs(double tilt_lon, double tilt_lat, const std::optional<ControlProperties>& control);
// The law for a gain and a phase already in radians.
CyclicCoeffs swashplate_law(double tilt_lon, double tilt_lat, double gain, double phase_rad);
// Same; a null control means gain 1 and phase 0.
CyclicCoeffs cyclic_coeffs(double tilt_lon, double tilt_lat, const ControlProperties* control);

}  // namespace aelith
