#include "aelith/mechanical.hpp"

#include <cmath>

namespace aelith::mechanical {

double signed_bearing_friction(double omega, double bearing_friction_nm) {
  if (omega > 0.0) return bearing_friction_nm;
  if (omega < 0.0) return -bearing_friction_nm;
  return 0.0;
}

// Treating Q_a/ω as damping gives tau = I ω / Q_a. It is negative when the aerodynamic torque has
// the opposite sign to omega.
double spin_time_constant(double omega, double q_aero, double i_ode_kgm2) {
  return (i_ode_kgm2 * omega) / q_aero;
}

double omega_derivative(double omega, double q_aero, double motor_torque_nm, double i_ode_kgm2,
                        double bearing_friction_nm) {
  const double fs = signed_bearing_friction(omega, bearing_friction_nm);
  return ((motor_torque_nm - q_aero) - fs) / i_ode_kgm2;
}

double step_omega(double omega, double q_aero, double motor_torque_nm, double i_ode_kgm2, double dt,
                  double bearing_friction_nm) {
  const double fs = signed_bearing_friction(omega, bearing_friction_nm);
  double next;
  // Near rest tau is NaN, so the explicit step is taken. A non-positive or non-finite tau, such as
  // zero aerodynamic torque or one opposite in sign to omega, also falls back to explicit Euler.
  const double tau = std::fabs(omega) < 1e-12 ? NAN : spin_time_constant(omega, q_aero, i_ode_kgm2);
  if (std::isfinite(tau) && tau > 0.0) {
    // Backward Euler of I dω/dt = Q_m − F_s − (Q_a/ω)·ω, damping frozen.
    next = (omega + (dt * (motor_torque_nm - fs)) / i_ode_kgm2) / (dt / tau + 1.0);
  } else {
    next = omega + dt * (((motor_torque_nm - q_aero) - fs) / i_ode_kgm2);
  }
  // No reversal through zero; a step from rest is never clamped.
  if ((omega > 0.0 && next < 0.0) || (omega < 0.0 && next > 0.0)) next = 0.0;
  // After a clamp to 0, the next call starts from rest, where friction is zero and the explicit
  // branch applies.
  return next;
}

}  // namespace aelith::mechanical
