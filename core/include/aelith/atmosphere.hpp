// The standard atmosphere (ISA, ICAO 1993) in the troposphere and the lower
// stratosphere: temperature, pressure, density, speed of sound and dynamic
// viscosity at a geopotential altitude.
#pragma once

#include "aelith/error.hpp"

namespace aelith {

struct AtmosphereState {
  double temperature_K = 0.0;
  double pressure_Pa = 0.0;
  double rho_kg_m3 = 0.0;
  double speed_of_sound_m_s = 0.0;
  double dynamic_viscosity_Pa_s = 0.0;
};

// Lowest and highest altitude [m] of the model: the ISA tables start at
// -610 m; above 20 km the temperature rises again (not modelled).
inline constexpr double ISA_MIN_ALTITUDE_M = -610.0;
inline constexpr double ISA_MAX_ALTITUDE_M = 20000.0;

// The air at geopotential altitude h [m]: T = 288.15 K - 6.5 K/km h up to
// 11 km, 216.65 K above; hydrostatic pressure from 101325 Pa; rho = p/(R T)
// with R = 287.05287 J/(kg K); a = sqrt(1.4 R T); Sutherland's viscosity
// 1.458e-6 T^1.5/(T + 110.4). Fails with a value error outside
// [ISA_MIN_ALTITUDE_M, ISA_MAX_ALTITUDE_M] or for NaN.
Result<AtmosphereState> standard_atmosphere(double altitude_m);

}  // namespace aelith
