// Construction of the free-wake rotor: settings, swashplate law and the
// lifting-line discretisation.
#include "aelith/narrow.hpp"
#include "aelith/vpm/rotor.hpp"

#include <algorithm>
#include <cmath>

#include "aelith/blade.hpp"

namespace aelith::vpm {

namespace {

// Width that sets the core of edge j: its element's at root and tip, the mean
// of its two elements' between.
double edge_width(const LiftingLineGrid& g, std::size_t j) {
  const std::size_t n = g.dr.size();
  return j == 0 ? g.dr[0] : (j == n ? g.dr[n - 1] : (g.dr[j - 1] + g.dr[j]) / 2.0);
}

}  // namespace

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
  for (std::size_t j = 0; j <= n; ++j) g.sigma_edge[j] = core(edge_width(g, j));
  g.sigma_near = near_wake_cores(g, config.tip_relief.near_core_over_width);
  return g;
}

std::vector<double> near_wake_cores(const LiftingLineGrid& g, double k) {
  const std::size_t n = g.dr.size();
  std::vector<double> out(g.sigma_edge.begin(), g.sigma_edge.end());
  if (!(k > 0.0) || n == 0) return out;
  // The tip vortex gathers the vorticity trailed by the outer blade, which
  // takes the sharp cores; the inner quarter of the span keeps the wake's,
  // where the local speed is low and a sharp kernel would let the elements'
  // own trailers swamp it. Between a quarter and three quarters of the span
  // the core passes from one to the other geometrically.
  const double r0 = g.r_edge[0], span = g.r_edge[n] - r0;
  for (std::size_t j = 0; j <= n; ++j) {
    const double s = span > 0.0 ? (g.r_edge[j] - r0) / span : 1.0;
    const double t = std::min(1.0, std::max(0.0, 2.0 * s - 0.5));
    if (t <= 0.0) continue;
    const double sharp = k * edge_width(g, j);
    if (!(sharp < out[j])) continue;
    out[j] = t >= 1.0 ? sharp : std::exp((1.0 - t) * std::log(out[j]) + t * std::log(sharp));
  }
  return out;
}

template <class Polar>
Result<VpmRotor<Polar>> with_tip_relief(const VpmRotor<Polar>& rotor, const TipRelief& relief) {
  if (!(relief.near_core_over_width >= 0.0) || !std::isfinite(relief.near_core_over_width)) {
    return value_error(kTipReliefCoreMessage);
  }
  VpmRotor<Polar> out = rotor;
  out.config.tip_relief = relief;
  out.grid.sigma_near = near_wake_cores(out.grid, relief.near_core_over_width);
  return out;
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

template Result<VpmRotor<LinearPolar>> with_tip_relief(const VpmRotor<LinearPolar>&, const TipRelief&);
template Result<VpmRotor<TabulatedPolar>> with_tip_relief(const VpmRotor<TabulatedPolar>&, const TipRelief&);
template Result<VpmRotor<ElementPolars>> with_tip_relief(const VpmRotor<ElementPolars>&, const TipRelief&);
template Result<VpmRotor<LinearPolar>> make_vpm_rotor(const RotorDefinition&, const LinearPolar&, const VpmConfig&);
template Result<VpmRotor<TabulatedPolar>> make_vpm_rotor(const RotorDefinition&, const TabulatedPolar&,
                                                         const VpmConfig&);
template Result<VpmRotor<ElementPolars>> make_vpm_rotor(const RotorDefinition&, const ElementPolars&,
                                                        const VpmConfig&);

}  // namespace aelith::vpm
