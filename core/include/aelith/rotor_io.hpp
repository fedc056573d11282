// The operating point of one evaluation and the loads it returns.
#pragma once

#include "aelith/vec.hpp"

namespace aelith {

struct RotorInputs {
  double collective_rad = 0.0;  // collective pitch theta_0
  double tilt_lon = 0.0;        // longitudinal swashplate tilt
  double tilt_lat = 0.0;        // lateral swashplate tilt
  Mat3 R_hub = Mat3::identity();  // hub-to-world rotation
  Vec3 v_hub_world{};           // hub velocity, world frame
  Vec3 wind_world{};            // wind velocity, world frame
  double omega_rad_s = 0.0;     // spin rate
  double rho_kg_m3 = 0.0;       // air density
};

struct AeroResult {
  Vec3 F_world{};      // force on the hub, world frame
  Vec3 m_hub_world{};  // disc moment about the hub x and y axes, world frame
  double Q_spin = 0.0; // aerodynamic torque about the shaft (opposes positive spin)
  Vec3 M_spin{};       // Q_spin times the shaft axis
};

}  // namespace aelith
