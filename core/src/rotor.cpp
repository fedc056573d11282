/*
 * Turns swashplate tilts into cyclic pitch coefficients, using the rotor's gain and phase when
 * control properties exist; without them, gain 1 and phase 0 apply.
 */
#include "aelith/rotor.hpp"

#include <cmath>

namespace aelith {

CyclicCoeffs cyclic_coeffs(double tilt_lon, double tilt_lat, const ControlProperties* control) {
  double g = 1.0, phi = 0.0;
  if (control) {
    g = control->swashplate_pitch_gain_rad;
    if (control->swashplate_phase_deg) phi = *control->swashplate_phase_deg * 0.017453292519943295;
  }
  return swashplate_law(tilt_lon, tilt_lat, g, phi);
}

CyclicCoeffs swashplate_law(double tilt_lon, double tilt_lat, double gain, double phase_rad) {
  const double c = std::cos(phase_rad), s = std::sin(phase_rad);
  // The tilt pair is rotated by the phase and scaled by the gain: phase 0 with gain 1 gives
  // (-tilt_lon, tilt_lat).
  return {gain * (-tilt_lon * c - tilt_lat * s), gain * (tilt_lat * c - tilt_lon * s)};
}

CyclicCoeffs cyclic_coeffs(double tilt_lon, double tilt_lat, const std::optional<ControlProperties>& control) {
  return cyclic_coeffs(tilt_lon, tilt_lat, control ? &*control : nullptr);
}

}  // namespace aelith
