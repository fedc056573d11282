// The simulator facade: a rotor described as the Python face describes it, a
// model of any kind built from it, stepping with a stable step, and loads in
// the hub frame.
//
// It keeps the core's value types: RotorInputs in, AeroResult out, the
// models' own state structs (held in an InflowState), RotorDefinition and the
// compiled polars underneath. Everything here can also be done with the
// model headers directly; this is the short way for a flight simulator:
//
//     aelith::RotorDescription d;                     // the fields of Python's Rotor
//     d.n_blades = 2; d.radius_m = 0.12; d.hub_radius_m = 0.006;
//     d.chord_m = {0.02}; d.twist_deg = {12.0};
//     d.polar = aelith::PolarDescription::linear(0.2, 5.7, 0.012, 12.0);
//     auto model = aelith::RotorModel::create(aelith::ModelKind::pitt_peters, d).value();
//     aelith::RotorInputs in{.omega_rad_s = 565.0, .rho_kg_m3 = 1.225};
//     aelith::RotorSimulation rotor(model, model.settle(in).value().state);
//     for (...) {                                   // 1 kHz
//       in.R_hub = body_attitude; in.v_hub_world = hub_velocity; in.omega_rad_s = omega;
//       aelith::AeroResult loads = rotor.advance(in, 1e-3).value();
//       aelith::HubLoads hub = aelith::hub_loads(loads, in);   // thrust, torque, ...
//     }
//
// Errors: every operation that can fail on its input returns a Result (see
// error.hpp) holding a Failure whose message names the field or the model and
// the rule; nothing here throws for bad input. InternalError is thrown only for
// a violated internal invariant (a bug).
//
// Threads: a RotorModel is immutable; all its const member functions may run
// concurrently from any number of threads. A RotorSimulation holds one rotor's
// state: use each from one thread at a time (one per rotor, or per thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "aelith/error.hpp"
#include "aelith/polar.hpp"
#include "aelith/relax.hpp"
#include "aelith/rotor.hpp"
#include "aelith/rotor_io.hpp"
#include "aelith/stepping.hpp"

namespace aelith {

// A section polar as the Python face's Polar takes it: linear parameters, or a
// table with the angle in degrees.
struct PolarDescription {
  std::optional<LinearPolarParameters> linear_parameters;  // set for a linear polar
  std::vector<double> alpha_deg, cl, cd;                   // the table otherwise
  std::string name;

  // Linear lift curve c_l = cl0 + a alpha below stall, constant drag cd0;
  // stall angle in (0, 90) deg.
  static PolarDescription linear(double cl0, double cl_alpha_per_rad, double cd0, double alpha_stall_deg);
  // Rows (alpha_deg strictly increasing within [-180, 180], cd >= 0),
  // interpolated linearly, end rows held beyond the table.
  static PolarDescription table(std::vector<double> alpha_deg, std::vector<double> cl, std::vector<double> cd);
};

// Swashplate control law (Python: Swashplate): gain from tilt to cyclic pitch,
// finite and not 0, and phase within [-360, 360] deg.
struct SwashplateDescription {
  double pitch_gain = 1.0;
  double phase_deg = 0.0;
};

// Quasi-static blade flapping (Python: BladeFlap): flap inertia about the hinge
// (> 0) and non-rotating natural flap frequency (>= 0). Needs a linear polar
// (the flap dynamics take its lift slope).
struct FlapDescription {
  double inertia_kgm2 = 0.0;
  double nonrotating_frequency_rad_s = 0.0;
};

// A rotor with the fields, units and rules of the Python face's Rotor (blades
// of one section polar; for section polars along the span or servo flaps,
// build the RotorDefinition and polars of the core directly).
struct RotorDescription {
  std::uint64_t n_blades = 0;     // >= 1
  double radius_m = 0.0;          // tip radius R > 0
  double hub_radius_m = 0.0;      // where the aerodynamic span begins, in [0, R)
  std::vector<double> r_m;        // station radii [m], >= 2, strictly increasing, within [hub, R]
  std::vector<double> r_over_R;   // or the same as fractions of R (give one of the two, or neither)
  std::vector<double> chord_m;    // chord at each station [m] > 0, or one value for all
  std::vector<double> twist_deg;  // twist at each station [deg] within [-90, 90], or one value
  PolarDescription polar;
  bool tip_loss = true;           // Prandtl tip and root losses (Pitt-Peters: on the element lift)
  std::uint64_t n_elements = 20;  // radial blade elements, 1 to 255
  std::optional<SwashplateDescription> swashplate;  // absent: gain 1, phase 0
  std::optional<FlapDescription> flap;              // absent: rigid blades
  std::string name;
  std::string description;
};

// The checked rotor: its definition and compiled polar, as the models take
// them. Without stations, they are the hub and the tip (chord and twist then
// single values). The blade's constant chord and twist hold the values at
// 0.75 R; for a table the definition's linear airfoil record (which feeds
// only the flap dynamics, which then need a linear polar) holds c_l and c_d
// at 0 deg and a slope of 2 pi per radian.
struct CheckedRotor {
  RotorDefinition definition;
  std::variant<LinearPolar, TabulatedPolar> polar;
};

// Checks the description; a broken rule fails with a value error naming the
// field ("RotorDescription.chord_m must be > 0 at every station; station 2 has -0.01").
Result<CheckedRotor> check_rotor(const RotorDescription& description);

// The blade-element models.
enum class ModelKind { quasi_static, pitt_peters, oye };

// Settings shared by the models.
struct ModelSettings {
  std::size_t n_psi = 36;  // azimuth stations of a revolution, 1 to 3600
};

// Loads in the hub frame of the inputs (R_hub^T applied to the world-frame
// result), with the signs of the Python face's Performance.
struct HubLoads {
  double thrust_N = 0.0;   // along hub -z
  double torque_Nm = 0.0;  // aerodynamic torque about the shaft, positive when it opposes the rotation
  double power_W = 0.0;    // torque times the rotor speed (absorbed when positive)
  double H_N = 0.0;        // in-plane force along hub x
  double Y_N = 0.0;        // in-plane force along hub y
  double Mx_Nm = 0.0;      // hub moment about hub x
  double My_Nm = 0.0;      // hub moment about hub y
};
HubLoads hub_loads(const AeroResult& result, const RotorInputs& inputs);

// Rotor speed in rad/s from rev/min.
constexpr double rpm_to_rad_s(double rpm) { return rpm * 0.10471975511965977; }

// One step's or one interval's result: loads at its start, state at its end.
using StepResult = Advanced<InflowState>;

// A blade-element model of any kind over its rotor. Immutable; copies share nothing.
class RotorModel {
 public:
  // Builds the model from a description (check_rotor's failures, or a value
  // error for n_psi outside 1 to 3600).
  static Result<RotorModel> create(ModelKind kind, const RotorDescription& description,
                                   const ModelSettings& settings = {});
  // Wraps a model built with the core's own make_* functions.
  explicit RotorModel(AeroModel model);

  ModelKind kind() const noexcept;
  // "QuasiStaticBEM", "PittPeters" or "Oye", as in Python.
  const char* name() const noexcept;
  const RotorDefinition& definition() const noexcept;
  // The model of the core (for relax_inflow, solve_trim_cyclic and the typed functions).
  const AeroModel& core() const noexcept { return model_; }

  // The state a simulation starts from (zero inflow).
  InflowState initial_state() const;

  // Loads at this state without advancing it.
  Result<AeroResult> loads(const RotorInputs& inputs, const InflowState& state) const;
  // One semi-implicit step of dt (the model's own step, no sub-steps).
  Result<StepResult> step(const RotorInputs& inputs, const InflowState& state, double dt) const;
  // dt cut into equal stable sub-steps (stepping.hpp's advance); max_dt = 0
  // assesses the stable step from the state (a few extra evaluations).
  Result<StepResult> advance(const RotorInputs& inputs, const InflowState& state, double dt,
                             double max_dt = 0.0) const;
  // The stable step at this point and state [s] (+inf: no limit).
  Result<double> max_stable_dt(const RotorInputs& inputs, const InflowState& state) const;
  // The settled inflow at fixed inputs, from rest or from `start`.
  Result<Settled<InflowState>> settle(const RotorInputs& inputs, const SettleOptions& options = {}) const;
  Result<Settled<InflowState>> settle(const RotorInputs& inputs, const InflowState& start,
                                      const SettleOptions& options = {}) const;

 private:
  AeroModel model_;
};

// One rotor in a time-stepping simulation: its model, its inflow state and
// the stable step it advances with. advance() cuts each interval into equal
// sub-steps no longer than that step, which it assesses at the first call and
// again when the operating point has drifted since (the rotor speed by more
// than 5 %, the relative wind by more than 5 % of the tip speed, or a control
// angle by more than 1 deg) or every second of simulated time; between
// assessments a call costs the model's own steps and nothing more.
class RotorSimulation {
 public:
  RotorSimulation(RotorModel model, InflowState state);

  // Advances the state by dt [s] and returns the loads at the start of the
  // interval. On failure the state is left as it was.
  Result<AeroResult> advance(const RotorInputs& inputs, double dt);

  const RotorModel& model() const noexcept { return model_; }
  const InflowState& state() const noexcept { return state_; }
  // Replaces the state (it must be of the model's kind; the next advance
  // checks); the stable step is assessed again at the next call.
  void set_state(InflowState state);
  // The sub-step limit in use [s] (0 before the first advance).
  double stable_dt() const noexcept { return limit_; }
  // Sub-steps taken by the last advance.
  std::size_t last_sub_steps() const noexcept { return last_sub_steps_; }

 private:
  bool drifted(const RotorInputs& inputs) const;

  RotorModel model_;
  InflowState state_;
  double limit_ = 0.0;
  RotorInputs assessed_at_{};
  double since_assessed_s_ = 0.0;
  std::size_t last_sub_steps_ = 0;
};

}  // namespace aelith
