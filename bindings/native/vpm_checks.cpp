// The checks of this module's free-wake steps (vpm_step, vpm_step_loads): the
// state must have been made for the rotor that steps it, and a step whose
// loads or new state are not finite raises aelith.NonFiniteLoadsError instead
// of handing back NaN.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <vector>

#include "native/step_args.hpp"

namespace aelith::py {
namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// An absent vector has no values, so it counts as finite.
bool finite(const std::optional<std::vector<double>>& v) {
  if (!v) return true;
  for (double x : *v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// The particle arrays hold floats, not doubles.
bool finite(const vpm::FloatArray& v) {
  for (float x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// What stopped being finite, or nullptr when everything is.
const char* non_finite_part(const AeroResult& r, const vpm::VpmRotorState& next) {
  // The checks run in a fixed order and the first failure names the part: loads, hub moments,
  // circulations, blade states, then wake.
  if (!finite(r.F_world) || !std::isfinite(r.Q_spin)) return "thrust, hub force or torque";
  if (!finite(r.m_hub_world)) return "hub moments";
  // A state without circulations or without a wake skips that check.
  if (next.gamma_prev) {
    for (const std::vector<double>& g : *next.gamma_prev) {
      for (double x : g) {
        if (!std::isfinite(x)) return "blade circulations";
      }
    }
  }
  if (!finite(next.beta) || !finite(next.beta_dot) || !finite(next.servo_theta) || !finite(next.servo_rate) ||
      !std::isfinite(next.psi)) {
    return "blade flap or torsion states";
  }
  if (next.wake) {
    const vpm::ParticleSet& w = *next.wake;
    if (!finite(w.x) || !finite(w.y) || !finite(w.z) || !finite(w.ax) || !finite(w.ay) || !finite(w.az) ||
        !finite(w.sg)) {
      return "wake";
    }
  }
  return nullptr;
}

}  // namespace

bool check_vpm_state_shape(const char* where, std::uint64_t n_blades, std::size_t n_elements,
                           const vpm::VpmRotorState& state) {
  // A state without circulations, new or loaded, fits every rotor.
  if (!state.gamma_prev) return true;
  const std::vector<std::vector<double>>& g = *state.gamma_prev;
  std::size_t values = 0;
  bool uniform = true;
  // Sums all values and checks every blade's length. For example, a rotor of 2 blades x 10
  // elements with state blades of 10 and 9 values gives 19 values and uniform false, so the error
  // reads "2 blades and 19 values".
  for (const std::vector<double>& blade : g) {
    values += blade.size();
    uniform = uniform && blade.size() == n_elements;
  }
  if (g.size() == n_blades && uniform) return true;
  PyErr_Format(PyExc_ValueError,
               "%s: state holds the circulations of %zu blades and %zu values, this rotor has %llu blades x "
               "%zu elements",
               where, g.size(), values, static_cast<unsigned long long>(n_blades), n_elements);
  return false;
}

bool check_vpm_step_finite(const AeroResult& result, const vpm::VpmRotorState& start,
                           const vpm::VpmRotorState& next, double dt) {
  const char* part = non_finite_part(result, next);
  if (part == nullptr) return true;
  char detail[160];
  // The start azimuth is converted from radians to degrees; snprintf truncates the text to 159
  // characters.
  std::snprintf(detail, sizeof detail, "(in a step of %.6g s from azimuth %.6g deg with %zu wake particles)", dt,
                start.psi * (180.0 / std::numbers::pi), start.n_particles());
  // The class is looked up on each failing step; a failed import or lookup returns false with that
  // Python error set instead.
  Owned module(PyImport_ImportModule("aelith.errors"));
  if (!module) return false;
  Owned cls(PyObject_GetAttrString(module.get(), "NonFiniteLoadsError"));
  if (!cls) return false;
  // The error is built from three strings: the model name, the part and the step detail.
  Owned error(PyObject_CallFunction(cls.get(), "sss", "FreeWake", part, detail));
  if (!error) return false;
  // The error is raised as this instance, and false tells the caller a Python error is set.
  PyErr_SetObject(cls.get(), error.get());
  return false;
}

}  // namespace aelith::py
