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
  // The air's speed of sound and dynamic viscosity (sea-level standard air
  // unless set): the elements' Mach and Reynolds numbers.
  double speed_of_sound_m_s = 340.294;
  double dynamic_viscosity_Pa_s = 1.7894e-5;
};

struct AeroResult {
  Vec3 F_world{};      // force on the hub, world frame
  Vec3 m_hub_world{};  // disc moment about the hub x and y axes, world frame
  double Q_spin = 0.0; // aerodynamic torque about the shaft (opposes positive spin)
  Vec3 M_spin{};       // Q_spin times the shaft axis
};

// The relative wind of an operating point split along the shaft and in the
// disc plane.
struct HubWind {
  Vec3 n{};       // shaft axis, world frame: third column of R_hub
  Vec3 w{};       // relative wind = wind - v_hub, world frame
  double V_ax = 0.0;  // n . w, positive along +n
  Vec3 w_ip{};    // in-plane part w - V_ax n, world frame
  double u_x = 0.0, u_y = 0.0;  // in-plane part in hub-frame components
};

inline HubWind hub_wind(const RotorInputs& in) {
  HubWind h;
  h.n = in.R_hub * Vec3{0.0, 0.0, 1.0};
  h.w = in.wind_world - in.v_hub_world;
  h.V_ax = dot(h.n, h.w);
  h.w_ip = h.w - h.V_ax * h.n;
  const Vec3 ip_hub = mul_transpose(in.R_hub, h.w_ip);
  h.u_x = ip_hub.x;
  h.u_y = ip_hub.y;
  return h;
}

}  // namespace aelith
