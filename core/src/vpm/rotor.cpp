// Construction of the free-wake rotor: settings, swashplate law and the
// lifting-line discretisation.
#include "aelith/narrow.hpp"
#include "aelith/vpm/rotor.hpp"

#include <algorithm>
#include <cmath>

#include "aelith/blade.hpp"

namespace aelith::vpm {

LiftingLineGrid build_lifting_line_grid(const BladeGeometry& blade, const VpmConfig& config) {
  const std::size_t n = static_cast<std::size_t>(blade.n_elements);
  const double r0 = blade.root_cutout_m, R = blade.radius_m, span = R - r0;
  LiftingLineGrid g;
  g.r_edge.resize(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const double di = static_cast<double>(i), dn = static_cast<double>(n);
    // Cosine spacing crowds the edges towards root and tip, where the
    // circulation changes fastest.
    g.r_edge[i] = config.tip_clustering ? r0 + span * (1.0 - std::cos(3.141592653589793 * di / dn)) / 2.0
                                        : r0 + span * di / dn;
  }
  g.r_mid.resize(n);
  g.dr.resize(n);
  g.chord.resize(n);
  g.twist.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    g.r_mid[i] = (g.r_edge[i] + g.r_edge[i + 1]) / 2.0;
    g.dr[i] = g.r_edge[i + 1] - g.r_edge[i];
    g.chord[i] = chord_at(blade, g.r_mid[i]);
    g.twist[i] = twist_at(blade, g.r_mid[i]) * 0.017453292519943295;
  }
  g.dr_uniform = span / static_cast<double>(n);

  // Core sizes follow the local element width (half to one times sigma), so
  // narrow tip and root elements shed tighter cores.
  auto core = [&](double w) -> float {
    if (!config.local_core) return config.sigma;
    const double ratio = std::min(1.0, std::max(0.5, w / g.dr_uniform));
    return narrow_to_float(ratio) * config.sigma;
  };
  g.sigma_mid.resize(n);
  for (std::size_t i = 0; i < n; ++i) g.sigma_mid[i] = core(g.dr[i]);
  g.sigma_edge.resize(n + 1);
  for (std::size_t j = 0; j <= n; ++j) {
    const double w = j == 0 ? g.dr[0] : (j == n ? g.dr[n - 1] : (g.dr[j - 1] + g.dr[j]) / 2.0);
    g.sigma_edge[j] = core(w);
  }
  return g;
}

template <class Polar>
Result<VpmRotor<Polar>> make_vpm_rotor(const RotorDefinition& defn, const Polar& polar, const VpmConfig& config) {
  if (defn.blade.n_elements == 0) return value_error(kNoElementsMessage);
  if (!covers_elements(polar, static_cast<std::size_t>(defn.blade.n_elements))) return value_error(kElementPolarsMessage);
  double gain = 1.0, phase = 0.0;
  if (defn.control) {
    gain = defn.control->swashplate_pitch_gain_rad;
    if (defn.control->swashplate_phase_deg) phase = *defn.control->swashplate_phase_deg * DEG_TO_RAD;
  }
  VpmRotor<Polar> r{polar,
                    defn.blade.n_blades,
                    static_cast<std::size_t>(defn.blade.n_elements),
                    defn.flap,
                    defn.servoflap,
                    defn.servoflap.has_value(),
                    defn.airfoil.CL_alpha_per_rad,
                    gain,
                    phase,
                    build_lifting_line_grid(defn.blade, config),
                    0.0,
                    config};
  double s = 0.0;
  for (std::size_t i = 0; i < r.n_elements; ++i) s += r.grid.r_mid[i] * r.grid.r_mid[i] * r.grid.chord[i] * r.grid.dr[i];
  r.servo_stiffness_integral = s;
  return r;
}

Result<VpmRotorState> vpm_state_from_array(const VpmRotorState& state, std::size_t n) {
  if (n != 0) return value_error(kFromArrayMessage);
  return VpmRotorState(state);
}

template Result<VpmRotor<LinearPolar>> make_vpm_rotor(const RotorDefinition&, const LinearPolar&, const VpmConfig&);
template Result<VpmRotor<TabulatedPolar>> make_vpm_rotor(const RotorDefinition&, const TabulatedPolar&,
                                                         const VpmConfig&);
template Result<VpmRotor<ElementPolars>> make_vpm_rotor(const RotorDefinition&, const ElementPolars&,
                                                        const VpmConfig&);

}  // namespace aelith::vpm
