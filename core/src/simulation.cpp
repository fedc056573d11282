/*
 * Validates a rotor description, builds one of three aerodynamic models from it, and wraps that
 * model in objects that step its inflow state. check_rotor turns a RotorDescription into a
 * RotorDefinition plus a checked polar, returning the first broken rule as a value error that
 * names the field. RotorModel::create runs check_rotor, and build picks the model factory.
 * RotorModel forwards loads, stepping, settling and stable-step queries to the active model, and
 * it rejects a state of the wrong kind. RotorSimulation holds the model and the current state and
 * caches the stable step limit, reassessing it when the inputs drift or time passes.
 */
#include "aelith/simulation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace aelith {

namespace {

// Station radii may lie this far (relative to R) outside the blade and are clipped onto it.
constexpr double kEdgeTolerance = 1e-9;
// Bound on n_elements, matching the [1, 255] in its error message.
constexpr std::uint64_t kMaxElements = 255;
// Bound on ModelSettings::n_psi, matching the [1, 3600] in its error message.
constexpr std::size_t kMaxAzimuthStations = 3600;

std::string num(double v) {
  char buf[40];
  // Seventeen significant digits print a double so that it reads back as the same value, so
  // messages show the exact number that was given.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

Failure field_error(const std::string& field, const std::string& rule) {
  // Prefixes the field with the type name, so field_error("radius_m", "must be ...") reads
  // "RotorDescription.radius_m must be ...".
  return value_error("RotorDescription." + field + " " + rule);
}

// The first index whose value is not finite, or n.
std::size_t first_non_finite(const std::vector<double>& v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i])) return i;
  }
  return v.size();
}

Status check_finite(const std::string& field, const std::vector<double>& v) {
  const std::size_t k = first_non_finite(v);
  if (k < v.size()) return field_error(field, "must be finite; value " + std::to_string(k) + " is " + num(v[k]));
  return Ok{};
}

Result<std::variant<LinearPolar, TabulatedPolar>> check_polar(const PolarDescription& p) {
  // Any non-empty column counts as a table, so a half-filled table is not mistaken for an absent
  // one and instead fails the checks below.
  const bool table = !(p.alpha_deg.empty() && p.cl.empty() && p.cd.empty());
  if (p.linear_parameters && table)
    return field_error("polar", "takes linear parameters or a table (alpha_deg, cl, cd), not both");
  if (p.linear_parameters) {
    const LinearPolarParameters& l = *p.linear_parameters;
    if (!std::isfinite(l.CL0)) return field_error("polar.cl0", "must be finite, got " + num(l.CL0));
    if (!(std::isfinite(l.CL_alpha_per_rad) && l.CL_alpha_per_rad > 0.0))
      return field_error("polar.cl_alpha_per_rad", "must be finite and > 0, got " + num(l.CL_alpha_per_rad));
    if (!(std::isfinite(l.CD0) && l.CD0 >= 0.0))
      return field_error("polar.cd0", "must be finite and >= 0, got " + num(l.CD0));
    // Written as a negated range so that a NaN stall angle also fails.
    if (!(l.alpha_stall_deg > 0.0 && l.alpha_stall_deg < 90.0))
      return field_error("polar.alpha_stall_deg", "must lie within (0, 90) deg, got " + num(l.alpha_stall_deg));
    return std::variant<LinearPolar, TabulatedPolar>(LinearPolar::from_parameters(l));
  }
  if (!table) return field_error("polar", "needs linear parameters or a table (PolarDescription::linear or ::table)");
  const std::size_t n = p.alpha_deg.size();
  if (n < 2) return field_error("polar.alpha_deg", "needs at least 2 rows, got " + std::to_string(n));
  if (p.cl.size() != n || p.cd.size() != n)
    return field_error("polar", "alpha_deg, cl and cd must have the same length, got " + std::to_string(n) + ", " +
                                    std::to_string(p.cl.size()) + " and " + std::to_string(p.cd.size()));
  for (const auto& [field, v] : {std::pair{"polar.alpha_deg", &p.alpha_deg}, std::pair{"polar.cl", &p.cl},
                                 std::pair{"polar.cd", &p.cd}}) {
    if (auto ok = check_finite(field, *v); !ok) return std::move(ok).failure();
  }
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (!(p.alpha_deg[k + 1] > p.alpha_deg[k]))
      return field_error("polar.alpha_deg", "must be strictly increasing; row " + std::to_string(k + 1) +
                                                " does not exceed row " + std::to_string(k));
  }
  // Because the rows strictly increase, checking only the first and last angles covers the whole
  // table.
  if (p.alpha_deg.front() < -180.0 || p.alpha_deg.back() > 180.0)
    return field_error("polar.alpha_deg", "must lie within [-180, 180] deg, got " + num(p.alpha_deg.front()) +
                                              " to " + num(p.alpha_deg.back()));
  for (std::size_t k = 0; k < n; ++k) {
    if (p.cd[k] < 0.0)
      return field_error("polar.cd", "must be >= 0; row " + std::to_string(k) + " has " + num(p.cd[k]));
  }
  std::vector<double> alpha_rad(n);
  // The table is stored in radians. TabulatedPolar::create can still refuse it, and its failure is
  // returned as is.
  for (std::size_t k = 0; k < n; ++k) alpha_rad[k] = p.alpha_deg[k] * DEG_TO_RAD;
  auto t = TabulatedPolar::create(std::move(alpha_rad), p.cl, p.cd);
  if (!t) return std::move(t).failure();
  return std::variant<LinearPolar, TabulatedPolar>(std::move(t).value());
}

// Station values: one per station, or one value repeated.
Result<std::vector<double>> station_values(const char* field, const std::vector<double>& v, std::size_t n) {
  // Finiteness is checked before a single value is repeated, so an error names the index as it was
  // given. For example, chord {0.1} with n = 4 becomes four copies of 0.1.
  if (auto ok = check_finite(field, v); !ok) return std::move(ok).failure();
  if (v.size() == 1) return std::vector<double>(n, v[0]);
  if (v.size() != n)
    return field_error(field, "must have one value per station (" + std::to_string(n) + ") or one value, got " +
                                  std::to_string(v.size()));
  return v;
}

AeroModel build(ModelKind kind, const RotorDefinition& d, const std::variant<LinearPolar, TabulatedPolar>& polar,
                std::size_t n_psi) {
  return std::visit(
      [&](const auto& p) -> AeroModel {
        // The oye case breaks out to the call after the switch, so that call also serves any kind
        // value the switch does not list.
        switch (kind) {
          case ModelKind::quasi_static: return make_quasi_static_bem(d, p, n_psi);
          case ModelKind::pitt_peters:
            // The blade loads carry the rotor's tip loss, as the Python face's PittPeters does.
            return make_pitt_peters_model(
                d, p, n_psi, d.blade.tip_loss ? PittPetersTipLoss::prandtl_lift : PittPetersTipLoss::none);
          case ModelKind::oye: break;
        }
        return make_oye_bem_model(d, p, n_psi, 0.0);
      },
      polar);
}

template <class P> ModelKind kind_of(const QuasiStaticBEM<P>&) { return ModelKind::quasi_static; }
template <class P> ModelKind kind_of(const PittPetersModel<P>&) { return ModelKind::pitt_peters; }
template <class P> ModelKind kind_of(const OyeBEMModel<P>&) { return ModelKind::oye; }

// Used by RotorModel::initial_state. It wraps the active model's initial state in the InflowState
// alternative of that type.
InflowState initial_of(const AeroModel& model) {
  return std::visit([](const auto& m) { return InflowState(initial_rotor_state(m)); }, model);
}

}  // namespace

// Sets only the linear parameters. The table columns stay empty, so check_polar sees no conflict.
PolarDescription PolarDescription::linear(double cl0, double cl_alpha_per_rad, double cd0, double alpha_stall_deg) {
  PolarDescription p;
  p.linear_parameters = LinearPolarParameters{cl0, cl_alpha_per_rad, cd0, alpha_stall_deg};
  return p;
}

PolarDescription PolarDescription::table(std::vector<double> alpha_deg, std::vector<double> cl,
                                         std::vector<double> cd) {
  PolarDescription p;
  p.alpha_deg = std::move(alpha_deg);
  p.cl = std::move(cl);
  p.cd = std::move(cd);
  return p;
}

Result<CheckedRotor> check_rotor(const RotorDescription& d) {
  // The checks run in this order and the first broken rule is returned, so a description that
  // breaks several rules reports only the earliest.
  if (d.n_blades < 1) return field_error("n_blades", "must be >= 1, got 0");
  const double R = d.radius_m, hub = d.hub_radius_m;
  if (!(std::isfinite(R) && R > 0.0)) return field_error("radius_m", "must be finite and > 0, got " + num(R));
  if (!(std::isfinite(hub) && hub >= 0.0))
    return field_error("hub_radius_m", "must be finite and >= 0, got " + num(hub));
  if (!(hub < R)) return field_error("hub_radius_m", "must be < radius_m (" + num(R) + "), got " + num(hub));

  // Station radii come from exactly one of r_m and r_over_R. r_over_R values are checked for
  // finiteness before they are scaled by R, so an error reports the value as it was given.
  if (!d.r_m.empty() && !d.r_over_R.empty()) return field_error("r_m", "and r_over_R: give one of them, not both");
  std::vector<double> r;
  std::string r_field = "r_m";
  if (!d.r_m.empty()) {
    r = d.r_m;
  } else if (!d.r_over_R.empty()) {
    r_field = "r_over_R";
    if (auto ok = check_finite(r_field, d.r_over_R); !ok) return std::move(ok).failure();
    for (double x : d.r_over_R) r.push_back(x * R);
  } else {
    // With no radii, the stations default to hub and tip. This is allowed only when chord and
    // twist are single values.
    if (d.chord_m.size() > 1 || d.twist_deg.size() > 1)
      return field_error("r_m", "is needed: chord_m or twist_deg is given at stations, so give their radii");
    r = {hub, R};
  }
  // Repeated for all three paths. For r_over_R it catches products that overflow, such as 1e308
  // times R = 10.
  if (auto ok = check_finite(r_field, r); !ok) return std::move(ok).failure();
  if (r.size() < 2) return field_error(r_field, "needs at least 2 stations, got " + std::to_string(r.size()));
  // Radii up to 1e-9 R outside the blade pass and are clamped onto it. With R = 2 and hub = 0.2, a
  // radius of 2.000000001 lies within the 2e-9 slack of the tip and becomes 2.
  const double slack = kEdgeTolerance * R;
  const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
  if (*lo < hub - slack || *hi > R + slack)
    return field_error(r_field, "must lie within [hub_radius_m, radius_m] = [" + num(hub) + ", " + num(R) +
                                    "] m, got " + num(*lo) + " to " + num(*hi) + " m");
  for (double& x : r) x = std::min(std::max(x, hub), R);
  // The increase is checked after clamping, so two stations that were both clamped onto the tip
  // fail here.
  for (std::size_t k = 0; k + 1 < r.size(); ++k) {
    if (!(r[k + 1] > r[k]))
      return field_error(r_field, "must be strictly increasing; station " + std::to_string(k + 1) +
                                      " does not exceed station " + std::to_string(k));
  }
  const std::size_t n = r.size();
  // An empty chord or twist is caught here, because station_values would report it only as a size
  // mismatch.
  if (d.chord_m.empty()) return field_error("chord_m", "is needed (one value, or one per station)");
  if (d.twist_deg.empty()) return field_error("twist_deg", "is needed (one value, or one per station)");
  auto chord = station_values("chord_m", d.chord_m, n);
  if (!chord) return std::move(chord).failure();
  for (std::size_t k = 0; k < n; ++k) {
    // station_values has already refused non-finite chords; this check refuses zero and negative
    // ones.
    if (!((*chord)[k] > 0.0))
      return field_error("chord_m", "must be > 0 at every station; station " + std::to_string(k) + " has " +
                                        num((*chord)[k]));
  }
  auto twist = station_values("twist_deg", d.twist_deg, n);
  if (!twist) return std::move(twist).failure();
  for (std::size_t k = 0; k < n; ++k) {
    if (std::fabs((*twist)[k]) > 90.0)
      return field_error("twist_deg", "must lie within [-90, 90] deg; station " + std::to_string(k) + " has " +
                                          num((*twist)[k]));
  }
  auto polar = check_polar(d.polar);
  if (!polar) return std::move(polar).failure();
  if (d.n_elements < 1 || d.n_elements > kMaxElements)
    return field_error("n_elements", "must lie within [1, 255], got " + std::to_string(d.n_elements));

  RotorDefinition def;
  def.blade.n_blades = d.n_blades;
  def.blade.radius_m = R;
  def.blade.root_cutout_m = hub;
  def.blade.n_elements = d.n_elements;
  def.blade.r_stations_m = std::move(r);
  def.blade.chord_stations_m = std::move(chord).value();
  def.blade.twist_stations_deg = std::move(twist).value();
  def.blade.tip_loss = d.tip_loss;
  // The single chord and twist are taken at 0.75 R from the station data by chord_at and twist_at,
  // so the station vectors must already be in place.
  def.blade.chord_m = chord_at(def.blade, 0.75 * R);
  def.blade.twist_deg = twist_at(def.blade, 0.75 * R);
  if (d.polar.linear_parameters) {
    def.airfoil = *d.polar.linear_parameters;
  } else {
    // A table has no linear parameters, so they are derived: lift and drag at zero angle from the
    // table, a lift slope of 2π per radian, and the last table angle as the stall angle.
    const ClCd at_zero = std::get<TabulatedPolar>(*polar).cl_cd(0.0);
    def.airfoil = {at_zero.cl, 6.283185307179586, at_zero.cd, d.polar.alpha_deg.back()};
  }
  if (d.swashplate) {
    const SwashplateDescription& s = *d.swashplate;
    // The gain must be finite and non-zero and the phase must lie within ±360 deg. Both tests are
    // negated so that NaN fails them.
    if (!(std::isfinite(s.pitch_gain) && s.pitch_gain != 0.0))
      return field_error("swashplate.pitch_gain", "must be finite and not 0, got " + num(s.pitch_gain));
    if (!(s.phase_deg >= -360.0 && s.phase_deg <= 360.0))
      return field_error("swashplate.phase_deg", "must lie within [-360, 360] deg, got " + num(s.phase_deg));
    def.control = ControlProperties{s.pitch_gain, s.phase_deg};
  }
  if (d.flap) {
    const FlapDescription& f = *d.flap;
    if (!d.polar.linear_parameters)
      return field_error("flap", "needs a linear polar (the flap dynamics take its lift slope)");
    if (!(std::isfinite(f.inertia_kgm2) && f.inertia_kgm2 > 0.0))
      return field_error("flap.inertia_kgm2", "must be finite and > 0, got " + num(f.inertia_kgm2));
    if (!(std::isfinite(f.nonrotating_frequency_rad_s) && f.nonrotating_frequency_rad_s >= 0.0))
      return field_error("flap.nonrotating_frequency_rad_s",
                         "must be finite and >= 0, got " + num(f.nonrotating_frequency_rad_s));
    def.flap = FlapProperties{f.inertia_kgm2, f.nonrotating_frequency_rad_s};
  }
  def.name = d.name;
  def.description = d.description;
  return CheckedRotor{std::move(def), std::move(polar).value()};
}

HubLoads hub_loads(const AeroResult& r, const RotorInputs& in) {
  // The world-frame force and hub moment are brought into the hub frame by the transpose of R_hub.
  // The hub z force is negated, the torque is given both alone and multiplied by the spin rate,
  // and the hub z moment is not reported.
  const Vec3 f = mul_transpose(in.R_hub, r.F_world);
  const Vec3 m = mul_transpose(in.R_hub, r.m_hub_world);
  return {-f.z, r.Q_spin, r.Q_spin * in.omega_rad_s, f.x, f.y, m.x, m.y};
}

// RotorModel -----------------------------------------------------------------------

Result<RotorModel> RotorModel::create(ModelKind kind, const RotorDescription& description,
                                      const ModelSettings& settings) {
  if (settings.n_psi < 1 || settings.n_psi > kMaxAzimuthStations)
    return value_error("ModelSettings.n_psi must lie within [1, 3600], got " + std::to_string(settings.n_psi));
  auto rotor = check_rotor(description);
  if (!rotor) return std::move(rotor).failure();
  return RotorModel(build(kind, rotor->definition, rotor->polar, settings.n_psi));
}

RotorModel::RotorModel(AeroModel model) : model_(std::move(model)) {}

ModelKind RotorModel::kind() const noexcept {
  return std::visit([](const auto& m) { return kind_of(m); }, model_);
}

const char* RotorModel::name() const noexcept { return model_name(model_); }

const RotorDefinition& RotorModel::definition() const noexcept {
  return std::visit([](const auto& m) -> const RotorDefinition& { return m.core->definition; }, model_);
}

InflowState RotorModel::initial_state() const { return initial_of(model_); }

Result<AeroResult> RotorModel::loads(const RotorInputs& inputs, const InflowState& state) const {
  // Loads are a zero-length step whose new state is dropped, so they match what step reports for
  // the same state.
  auto r = step(inputs, state, 0.0);
  if (!r) return std::move(r).failure();
  return r->loads;
}

Result<StepResult> RotorModel::step(const RotorInputs& inputs, const InflowState& state, double dt) const {
  return std::visit(
      [&](const auto& m) -> Result<StepResult> {
        using S = decltype(initial_rotor_state(m));
        const S* s = std::get_if<S>(&state);
        if (!s)
          return type_error(std::string("'") + state_class_name(state) + "' object cannot be converted to '" +
                            state_class_name(model_) + "'");
        // Only the Oye step can fail; the other models return their loads and new state directly.
        // Each result carries 1 and the given dt alongside the loads and state.
        if constexpr (std::is_same_v<S, OyeRotorState>) {
          auto r = aelith::step(m, inputs, *s, dt, IntegrationMethod::SemiImplicit);
          if (!r) return std::move(r).failure();
          return StepResult{r->first, InflowState(std::move(r->second)), 1, dt};
        } else {
          auto r = aelith::step(m, inputs, *s, dt, IntegrationMethod::SemiImplicit);
          return StepResult{r.first, InflowState(r.second), 1, dt};
        }
      },
      model_);
}

Result<StepResult> RotorModel::advance(const RotorInputs& inputs, const InflowState& state, double dt,
                                       double max_dt) const {
  return aelith::advance(model_, inputs, state, dt, max_dt);
}

Result<double> RotorModel::max_stable_dt(const RotorInputs& inputs, const InflowState& state) const {
  return aelith::max_stable_dt(model_, inputs, state);
}

Result<Settled<InflowState>> RotorModel::settle(const RotorInputs& inputs, const SettleOptions& options) const {
  return aelith::settle(model_, inputs, initial_state(), options);
}

Result<Settled<InflowState>> RotorModel::settle(const RotorInputs& inputs, const InflowState& start,
                                                const SettleOptions& options) const {
  return aelith::settle(model_, inputs, start, options);
}

// RotorSimulation ----------------------------------------------------------------------

RotorSimulation::RotorSimulation(RotorModel model, InflowState state)
    : model_(std::move(model)), state_(std::move(state)) {}

void RotorSimulation::set_state(InflowState state) {
  state_ = std::move(state);
  // A zero limit forces the next advance to reassess the stable step for the new state.
  limit_ = 0.0;
}

// Reports drift when, since the last assessment, any of these has changed: spin rate by more than
// 5% of max(|omega|, 1); relative wind by more than 5% of max(tip speed, 1) m/s; a control angle
// or the shaft axis by more than 1 deg; or density at all. With omega 40 rad/s and R 5 m, the tip
// speed is 200 m/s, so the wind may move 10 m/s.
bool RotorSimulation::drifted(const RotorInputs& in) const {
  const RotorInputs& a = assessed_at_;
  const double tip = std::fabs(a.omega_rad_s) * model_.definition().blade.radius_m;
  const double omega_ref = std::max(std::fabs(a.omega_rad_s), 1.0);
  if (std::fabs(in.omega_rad_s - a.omega_rad_s) > 0.05 * omega_ref) return true;
  const Vec3 dw = (in.wind_world - in.v_hub_world) - (a.wind_world - a.v_hub_world);
  if (norm(dw) > 0.05 * std::max(tip, 1.0)) return true;
  constexpr double kAngle = 1.0 * DEG_TO_RAD;
  if (std::fabs(in.collective_rad - a.collective_rad) > kAngle || std::fabs(in.tilt_lon - a.tilt_lon) > kAngle ||
      std::fabs(in.tilt_lat - a.tilt_lat) > kAngle)
    return true;
  // The shaft axis (third column of R_hub) turning changes the axial wind.
  if (norm(in.R_hub.column(2) - a.R_hub.column(2)) > kAngle) return true;
  // Written as a negated equality so that a NaN density always counts as drift.
  return !(in.rho_kg_m3 == a.rho_kg_m3);
}

Result<AeroResult> RotorSimulation::advance(const RotorInputs& inputs, double dt) {
  // The limit is reassessed before the first advance, after set_state, after at least 1 s of
  // simulated time since the last assessment, or when the inputs drift. A failed assessment
  // returns before anything changes.
  if (limit_ == 0.0 || since_assessed_s_ >= 1.0 || drifted(inputs)) {
    auto l = model_.max_stable_dt(inputs, state_);
    if (!l) return std::move(l).failure();
    limit_ = *l;
    assessed_at_ = inputs;
    since_assessed_s_ = 0.0;
  }
  // A failed advance leaves the state, the clock and the sub-step count as they were. Only success
  // adds dt and stores the new state.
  auto r = model_.advance(inputs, state_, dt, limit_);
  if (!r) return std::move(r).failure();
  since_assessed_s_ += dt;
  last_sub_steps_ = r->sub_steps;
  state_ = std::move(r->state);
  return r->loads;
}

}  // namespace aelith
