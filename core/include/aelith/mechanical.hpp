// Rigid-body spin dynamics of the rotor about its shaft:
//
//   I dω/dt = Q_m − Q_a − F_s(ω)
//
// with the motor torque Q_m driving positive ω, the aerodynamic torque Q_a
// opposing positive ω (the Q_spin of an AeroResult) and a Coulomb bearing
// friction of magnitude F acting against the rotation. The models never change
// ω; the caller integrates it and passes the new value in the next inputs.
#pragma once

namespace aelith::mechanical {

// +F for ω > 0, −F for ω < 0, 0 when ω is exactly 0 or NaN. F keeps its sign.
double signed_bearing_friction(double omega, double bearing_friction_nm);

// Time constant of the aerodynamic damping, τ = I·ω / Q_a.
double spin_time_constant(double omega, double q_aero, double i_ode_kgm2);

// dω/dt = ((Q_m − Q_a) − F_s) / I.
double omega_derivative(double omega, double q_aero, double motor_torque_nm, double i_ode_kgm2,
                        double bearing_friction_nm);

// One semi-implicit step: the aerodynamic torque is treated as the linear
// damping (Q_a/ω)·ω with the coefficient frozen at the start of the step and
// integrated by backward Euler, which cannot overshoot however long the step.
// Where that model does not apply (|ω| < 1e-12, or τ not finite and positive:
// no aerodynamic torque, a driving one, or non-finite inputs) the step is
// explicit Euler. A step never reverses the rotation: it stops at exactly 0.
double step_omega(double omega, double q_aero, double motor_torque_nm, double i_ode_kgm2, double dt,
                  double bearing_friction_nm);

}  // namespace aelith::mechanical
