// The rotor of the examples: a 9.4-inch two-blade drone propeller (tapered,
// twisted blade, one linear section polar), described with the fields of the
// Python face's Rotor.
#pragma once

#include <aelith/simulation.hpp>

inline aelith::RotorDescription propeller() {
  aelith::RotorDescription d;
  d.name = "9.4-inch propeller";
  d.n_blades = 2;
  d.radius_m = 0.12;
  d.hub_radius_m = 0.00624;
  d.r_m = {0.00624, 0.03, 0.06, 0.09, 0.12};
  d.chord_m = {0.012, 0.026, 0.024, 0.018, 0.01};
  d.twist_deg = {20.0, 21.0, 15.0, 11.0, 8.5};
  d.polar = aelith::PolarDescription::linear(0.3, 5.7, 0.02, 12.0);  // cl0, slope /rad, cd0, stall deg
  d.n_elements = 30;
  return d;
}
