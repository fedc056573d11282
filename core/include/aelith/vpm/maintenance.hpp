// Per-step ageing of the wake: viscous core spreading and strength decay.
#pragma once

#include "aelith/vpm/particles.hpp"

namespace aelith::vpm {

// Viscous core spreading: every core size becomes sqrt(sg^2 + 2 nu dt), so
// the squared core grows by 2 nu per second. Runs when nu > 0 and dt is not
// <= 0; otherwise nothing changes.
void spread_cores(ParticleSet& wake, double nu, double dt);

// The per-step strength factor exp(-omega dt / (2 pi tau_rev)) in single
// precision: the strength falls by e over tau_rev rotor revolutions.
float decay_factor(double tau_rev, double omega_rad_s, double dt);

// Multiplies every strength by decay_factor(...). Runs only when tau_rev > 0
// and the single-precision factor is neither 0 nor 1 (so a rotor that does
// not turn forward, or an extreme factor, leaves the strengths unchanged).
void decay_strengths(ParticleSet& wake, double tau_rev, double omega_rad_s, double dt);

}  // namespace aelith::vpm
