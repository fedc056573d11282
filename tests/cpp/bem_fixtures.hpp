// Shared rotor fixtures of the blade-element model tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "aelith/bem_common.hpp"
#include "aelith/quasi_static_bem.hpp"

namespace aelith::testing {

// Two blades, R = 1 m, r0 = 0.1 m, chord 0.05 m, untwisted, 20 elements.
inline RotorDefinition simple_rotor(std::uint64_t n_elements = 20, bool tip_loss = true) {
  RotorDefinition d;
  d.blade.n_blades = 2;
  d.blade.radius_m = 1.0;
  d.blade.root_cutout_m = 0.1;
  d.blade.chord_m = 0.05;
  d.blade.twist_deg = 0.0;
  d.blade.n_elements = n_elements;
  d.blade.tip_loss = tip_loss;
  d.airfoil = {0.0, 5.7, 0.01, 15.0};
  d.name = "test rotor";
  return d;
}

inline LinearPolar simple_polar() { return LinearPolar::from_parameters({0.0, 5.7, 0.01, 15.0}); }

// The element of simple_rotor() at radius r (width dr), turning at 100 rad/s in sea-level air.
inline BemElementContext simple_element(double r, double dr) {
  BemElementContext c;
  c.r = r;
  c.dr = dr;
  c.chord = 0.05;
  c.omega = 100.0;
  c.rho = 1.225;
  c.B = 2.0;
  c.R = 1.0;
  c.omega_R = 100.0;
  c.inv_omega_R = 0.01;
  c.x = r;
  c.x0 = 0.1;
  c.sigma = 2.0 * 0.05 / r / (2.0 * std::numbers::pi);
  return c;
}

// Hover at 100 rad/s, 8 deg collective, sea-level density, identity hub attitude.
inline RotorInputs hover_inputs(double collective_rad = 8.0 * DEG_TO_RAD) {
  RotorInputs in;
  in.collective_rad = collective_rad;
  in.omega_rad_s = 100.0;
  in.rho_kg_m3 = 1.225;
  return in;
}

// A proper rotation (about a skew axis) for frame tests.
inline Mat3 skew_rotation() {
  const double ax = 0.3, ay = -0.5, az = 0.8;
  const double n = std::sqrt(ax * ax + ay * ay + az * az);
  const double x = ax / n, y = ay / n, z = az / n, t = 0.7;
  const double c = std::cos(t), s = std::sin(t), C = 1.0 - c;
  return Mat3{{c + x * x * C, x * y * C - z * s, x * z * C + y * s,
               y * x * C + z * s, c + y * y * C, y * z * C - x * s,
               z * x * C - y * s, z * y * C + x * s, c + z * z * C}};
}

inline void expect_vec_near(const Vec3& a, const Vec3& b, double tol, const char* what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

}  // namespace aelith::testing
