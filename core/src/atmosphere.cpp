/*
 * Gives the standard-atmosphere state at an altitude: temperature falls linearly up to 11 km, then
 * stays constant while pressure decays exponentially; density, speed of sound and Sutherland
 * viscosity follow from temperature and pressure.
 */
#include "aelith/atmosphere.hpp"

#include <cmath>

namespace aelith {

Result<AtmosphereState> standard_atmosphere(double h) {
  // The negated range test also rejects NaN.
  if (!(h >= ISA_MIN_ALTITUDE_M && h <= ISA_MAX_ALTITUDE_M))
    return value_error("altitude must lie within [-610, 20000] m (the troposphere and lower stratosphere)");
  constexpr double g0 = 9.80665, R = 287.05287, T0 = 288.15, p0 = 101325.0, L = 0.0065, h11 = 11000.0;
  constexpr double T11 = T0 - L * h11;
  const double p11 = p0 * std::pow(T11 / T0, g0 / (R * L));
  AtmosphereState s;
  if (h <= h11) {
    s.temperature_K = T0 - L * h;
    s.pressure_Pa = p0 * std::pow(s.temperature_K / T0, g0 / (R * L));
  } else {
    s.temperature_K = T11;
    s.pressure_Pa = p11 * std::exp(-g0 * (h - h11) / (R * T11));
  }
  const double T = s.temperature_K;
  s.rho_kg_m3 = s.pressure_Pa / (R * T);
  s.speed_of_sound_m_s = std::sqrt(1.4 * R * T);
  s.dynamic_viscosity_Pa_s = 1.458e-6 * T * std::sqrt(T) / (T + 110.4);
  return s;
}

}  // namespace aelith
