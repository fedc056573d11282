// Core spreading and strength decay of the wake particles.
#include "aelith/narrow.hpp"
#include "aelith/vpm/maintenance.hpp"

#include <cmath>

namespace aelith::vpm {

void spread_cores(ParticleSet& wake, double nu, double dt) {
  if (!(nu > 0.0) || dt <= 0.0) return;
  const float c = narrow_to_float((nu + nu) * dt);
  for (float& s : wake.sg) s = std::sqrt(s * s + c);
}

float decay_factor(double tau_rev, double omega_rad_s, double dt) {
  const double dpsi = omega_rad_s * dt;
  return narrow_to_float(std::exp(dpsi / -6.283185307179586 / tau_rev));
}

void decay_strengths(ParticleSet& wake, double tau_rev, double omega_rad_s, double dt) {
  if (!(tau_rev > 0.0)) return;
  const double f = std::exp(omega_rad_s * dt / -6.283185307179586 / tau_rev);
  // Strictly between 2^-150 and 1 - 2^-25: the single-precision factor is
  // neither 0 nor 1.
  if (!(f > 7.006492321624085e-46 && f < 0.9999999701976776)) return;
  const float ff = narrow_to_float(f);
  for (FloatArray* a : {&wake.ax, &wake.ay, &wake.az}) {
    for (float& v : *a) v *= ff;
  }
}

}  // namespace aelith::vpm
