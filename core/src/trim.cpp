/*
 * Finds the longitudinal and lateral hub tilts that bring the hub-axes moments Mx and My to the
 * target values in TrimSettings, for any of the three rotor model kinds paired with its own inflow
 * state. The loads and relax overloads give those model kinds one common call shape. trim first
 * relaxes the inflow at the start tilts. It then loops: probe each tilt by a forward difference at
 * frozen inflow, take a clamped half Newton step, relax the inflow at the new tilts and
 * re-evaluate the residual. solve_trim_cyclic checks that the state matches the model and
 * dispatches both variants to trim.
 */
#include "aelith/trim.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "aelith/float_text.hpp"

namespace aelith {

namespace {

// Loads of any model kind at (inputs, state); the state kind is known to match.
template <class P>
Result<AeroResult> loads(const QuasiStaticBEM<P>& m, const RotorInputs& in, const QuasiStaticRotorState&) {
  return compute_forces(m, in);
}
template <class P>
Result<AeroResult> loads(const PittPetersModel<P>& m, const RotorInputs& in, const PittPetersRotorState& s) {
  return compute_forces(m, in, s).first;
}
template <class P>
Result<AeroResult> loads(const OyeBEMModel<P>& m, const RotorInputs& in, const OyeRotorState& s) {
  auto r = compute_forces(m, in, s);
  // Oye's compute_forces yields a result holding a pair, so a failure is passed on before the
  // loads in its first member are taken.
  if (!r) return std::move(r).failure();
  return r->first;
}

template <class P>
Result<QuasiStaticRotorState> relax(const QuasiStaticBEM<P>& m, const QuasiStaticRotorState& s, const RotorInputs& in,
                                    std::size_t n, double dt) {
  return relax_inflow(m, s, in, n, dt);
}
template <class P>
Result<PittPetersRotorState> relax(const PittPetersModel<P>& m, const PittPetersRotorState& s, const RotorInputs& in,
                                   std::size_t n, double dt) {
  return relax_inflow(m, s, in, n, dt);
}
template <class P>
Result<OyeRotorState> relax(const OyeBEMModel<P>& m, const OyeRotorState& s, const RotorInputs& in, std::size_t n,
                            double dt) {
  return relax_inflow(m, s, in, n, dt);
}

struct Residual {
  double x = 0.0, y = 0.0;
};

// Returns the last tilts and residual whether or not they converged; ok tells which, and any model
// failure is returned at once.
template <class Model, class State>
Result<TrimResult> trim(const Model& model, const State& state0, const RotorInputs& base, const TrimSettings& cfg) {
  const double lo = cfg.tilt_min, hi = cfg.tilt_max;
  const Mat3& R = base.R_hub;
  auto inputs_at = [&](double lon, double lat) {
    RotorInputs in = base;
    in.tilt_lon = lon;
    in.tilt_lat = lat;
    return in;
  };
  // Hub-axes moment residual at the given tilts and state.
  auto residual = [&](double lon, double lat, const State& s) -> Result<Residual> {
    auto f = loads(model, inputs_at(lon, lat), s);
    if (!f) return std::move(f).failure();
    const Vec3 m = f->m_hub_world;
    const double Mx = R.m[0] * m.x + R.m[3] * m.y + R.m[6] * m.z;
    const double My = R.m[1] * m.x + R.m[4] * m.y + R.m[7] * m.z;
    return Residual{Mx - cfg.target_Mx, My - cfg.target_My};
  };
  auto within = [&](const Residual& r) { return std::fabs(r.x) < cfg.tolerance_Nm && std::fabs(r.y) < cfg.tolerance_Nm; };

  // Start tilts outside [tilt_min, tilt_max] are clamped, so every evaluated tilt stays in range
  // apart from the probes at +delta.
  double lon = std::clamp(cfg.tilt_lon_init, lo, hi);
  double lat = std::clamp(cfg.tilt_lat_init, lo, hi);
  State s = state0;
  if (cfg.n_settle > 0) {
    auto r = relax(model, s, inputs_at(lon, lat), cfg.n_settle, cfg.dt_relax);
    if (!r) return std::move(r).failure();
    s = std::move(*r);
  }
  {
    // Runs even when n_settle is zero, so the first residual always sees an inflow relaxed at the
    // start tilts.
    auto r = relax(model, s, inputs_at(lon, lat), cfg.n_inflow_relax, cfg.dt_relax);
    if (!r) return std::move(r).failure();
    s = std::move(*r);
  }
  auto r0 = residual(lon, lat, s);
  if (!r0) return std::move(r0).failure();
  Residual res = *r0;
  bool ok = within(res);

  const double delta = cfg.probe_rad;
  for (std::size_t k = 1; k <= cfg.max_iterations; ++k) {
    // The reported count is k, so a start already within tolerance reports 1, and a result that
    // converges after k updates reports k + 1.
    if (ok) return TrimResult{InflowState{std::move(s)}, lon, lat, res.x, res.y, k, true};
    // Forward-difference slopes at the frozen inflow, each from the tilts before this update.
    auto p_lon = residual(lon + delta, lat, s);
    if (!p_lon) return std::move(p_lon).failure();
    auto p_lat = residual(lon, lat + delta, s);
    if (!p_lat) return std::move(p_lat).failure();
    const double J_lon = (p_lon->y - res.y) / delta;
    const double J_lat = (p_lat->x - res.x) / delta;
    // Lateral tilt is driven only by the Mx residual and longitudinal only by My, each with half
    // the Newton step. For example, res.y = 100 Nm and J_lon = 2000 Nm/rad move lon by -0.025 rad.
    // A slope at or below 1e-6 leaves that tilt unchanged.
    if (std::fabs(J_lon) > 1e-6) lon = std::clamp(lon + (-0.5 * res.y) / J_lon, lo, hi);
    if (std::fabs(J_lat) > 1e-6) lat = std::clamp(lat + (-0.5 * res.x) / J_lat, lo, hi);
    auto rs = relax(model, s, inputs_at(lon, lat), cfg.n_inflow_relax, cfg.dt_relax);
    if (!rs) return std::move(rs).failure();
    s = std::move(*rs);
    auto rn = residual(lon, lat, s);
    if (!rn) return std::move(rn).failure();
    res = *rn;
    ok = within(res);
  }
  // With max_iterations zero, the loop is skipped and the start residual is returned with a count
  // of 0.
  return TrimResult{InflowState{std::move(s)}, lon, lat, res.x, res.y, cfg.max_iterations, ok};
}

}  // namespace

Result<TrimResult> solve_trim_cyclic(const AeroModel& model, const InflowState& state, const RotorInputs& base,
                                     const TrimSettings& cfg) {
  const std::string expected = state_class_name(model), given = state_class_name(state);
  if (expected != given) return type_error("'" + given + "' object cannot be converted to '" + expected + "'");
  // Written as a negation so that a NaN bound fails too.
  if (!(cfg.tilt_min <= cfg.tilt_max)) {
    const std::string msg = "min > max, or either was NaN. min = " + format_debug(cfg.tilt_min) +
                            ", max = " + format_debug(cfg.tilt_max);
    assertion_failed(msg.c_str());
  }
  return std::visit(
      [&](const auto& m) -> Result<TrimResult> {
        return std::visit(
            [&](const auto& s) -> Result<TrimResult> {
              // A loads overload exists only for a matching model and state pair, so other pairs
              // fall to the type error.
              if constexpr (requires { loads(m, base, s); }) {
                return trim(m, s, base, cfg);
              } else {
                return type_error("'" + given + "' object cannot be converted to '" + expected + "'");
              }
            },
            state);
      },
      model);
}

}  // namespace aelith
