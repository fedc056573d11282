// The free-wake step with a chosen far field of the tree evaluation
// (vpm_step), and the velocity a wake induces at its own particles by each
// evaluation, the direct sum included (wake_velocity), against which the
// choices are measured.
//
// Far-field names: "tree" is the rotor's own evaluation (the step of the
// rotor class, bit for bit, at the rotor's bh_theta); "monopole" and
// "quadrupole" are the opt-in far fields of aelith/vpm/far_field.hpp.
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aelith/vpm/advection.hpp"
#include "aelith/vpm/far_field.hpp"
#include "aelith/vpm/rotor.hpp"
#include "aelith/vpm/velocity.hpp"
#include "frame/args.hpp"
#include "frame/convert.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"
#include "native/step_args.hpp"
#include "src/results.hpp"

namespace aelith::py {
namespace {

// Largest opening parameter accepted (FreeWake's rule for bh_theta); the
// quadrupole needs theta < 1, below which no node is expanded at a target
// that lies among its particles. The messages below spell both out.
constexpr double kMaxTheta = 10.0;

enum class Choice { direct, tree, monopole, quadrupole };
constexpr const char* kNames[] = {"direct", "tree", "monopole", "quadrupole"};

// The far field named by `o` (a str); `allow_direct` admits "direct". Sets a
// TypeError or ValueError naming the argument otherwise.
bool to_choice(const char* name, PyObject* o, bool allow_direct, Choice& out) {
  std::string text;
  if (!to_text(name, o, text)) return false;
  const std::string_view t = text;
  if (t == "tree") out = Choice::tree;
  else if (t == "monopole") out = Choice::monopole;
  else if (t == "quadrupole") out = Choice::quadrupole;
  else if (t == "direct" && allow_direct) out = Choice::direct;
  else {
    PyErr_Format(PyExc_ValueError, "argument '%s': must be %s'tree', 'monopole' or 'quadrupole', got %R", name,
                 allow_direct ? "'direct', " : "", o);
    return false;
  }
  return true;
}

// The opening parameter `o` (None or absent: `fallback`, the rotor's own,
// taken as it is but for the quadrupole's bound): finite, > 0, at most
// kMaxTheta, and below 1 for the quadrupole; unused (not checked) with the
// direct sum.
bool to_theta(const char* name, PyObject* o, double fallback, Choice choice, float& out) {
  std::optional<double> given;
  if (!to_opt_f64(name, o, given)) return false;
  const double v = given ? *given : fallback;
  if (choice == Choice::direct || (!given && choice != Choice::quadrupole)) {
    out = static_cast<float>(v);
    return true;
  }
  const double top = choice == Choice::quadrupole ? 1.0 : kMaxTheta;
  const bool ok = std::isfinite(v) && v > 0.0 && (choice == Choice::quadrupole ? v < top : v <= top);
  if (!ok) {
    Owned value(PyFloat_FromDouble(v));
    if (!value) return false;
    PyErr_Format(PyExc_ValueError, "argument '%s': must be finite, > 0 and %s for far_field '%s', got %R", name,
                 choice == Choice::quadrupole ? "< 1" : "<= 10", kNames[static_cast<int>(choice)], value.get());
    return false;
  }
  out = static_cast<float>(v);
  return true;
}

// The tolerance of the error-driven acceptance, `o` (None or absent: 0):
// finite, >= 0 and at most kMaxTolerance, and 0 unless the far field is the
// quadrupole.
constexpr double kMaxTolerance = 10.0;

bool to_tolerance(PyObject* o, Choice choice, float& out) {
  std::optional<double> given;
  if (!to_opt_f64("tolerance", o, given)) return false;
  const double v = given ? *given : 0.0;
  if (!(std::isfinite(v) && v >= 0.0 && v <= kMaxTolerance)) {
    Owned value(PyFloat_FromDouble(v));
    if (!value) return false;
    PyErr_Format(PyExc_ValueError, "argument 'tolerance': must be finite, >= 0 and <= 10, got %R", value.get());
    return false;
  }
  if (v > 0.0 && choice != Choice::quadrupole) {
    PyErr_Format(PyExc_ValueError, "argument 'tolerance': applies to far_field 'quadrupole' only, not '%s'",
                 kNames[static_cast<int>(choice)]);
    return false;
  }
  out = static_cast<float>(v);
  return true;
}

vpm::FarField kind_of(Choice c) {
  switch (c) {
    case Choice::monopole: return vpm::FarField::monopole;
    case Choice::quadrupole: return vpm::FarField::quadrupole;
    default: return vpm::FarField::lists;
  }
}

}  // namespace

bool to_far_field(PyObject* far_field, PyObject* theta, PyObject* tolerance, float rotor_theta,
                  vpm::FarFieldOptions& out) {
  Choice choice = Choice::tree;
  float t = 0.0f, tol = 0.0f;
  if ((far_field != nullptr && !to_choice("far_field", far_field, false, choice)) ||
      !to_theta("theta", theta, rotor_theta, choice, t) || !to_tolerance(tolerance, choice, tol)) {
    return false;
  }
  out = {kind_of(choice), t, tol};
  return true;
}

namespace {

// vpm_step ---------------------------------------------------------------------------

constexpr Signature kStepSig("vpm_step", kVpmStepArgs, kVpmStepPositional);

PyObject* vpm_step(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[8];
  if (!parse_fastcall(kStepSig, args, nargs, kw, a)) return nullptr;
  return with_vpm_step_args(a, "FreeWake.step",
                            "a free-wake rotor (_VpmRotorLinear, _VpmRotorTabulated or _VpmRotorSections)",
                            [](auto& s) {
                              return guarded([&]() -> PyObject* {
                                auto r = vpm::step(*s.rotor, *s.inputs, *s.state, s.dt, s.method, s.far);
                                if (!check_vpm_step_finite(r.first, *s.state, r.second, s.dt)) return nullptr;
                                return pair_result(std::move(r));
                              });
                            });
}

PyMethodDef kStepDef = {
    "vpm_step", as_cfunction(&vpm_step), METH_FASTCALL | METH_KEYWORDS,
    "vpm_step(rotor, inputs, state, dt, integration_method=None, *, far_field='tree', theta=None, tolerance=None)\n--\n\n"
    "rotor.step(inputs, state, dt) with the chosen far field wherever the rotor's\n"
    "settings use the tree (barnes_hut on and at least bh_min_particles\n"
    "particles): (AeroResult, VpmRotorState). far_field 'tree' is the rotor's own\n"
    "evaluation ('tree' with theta None is rotor.step bit for bit); 'monopole'\n"
    "sums the same monopoles per target as the walk meets them (differs by\n"
    "rounding, about 1e-7 relative); 'quadrupole' expands each node to second\n"
    "order with the regularised kernel. theta is the opening parameter (-),\n"
    "finite and > 0, at most 10 (below 1 for 'quadrupole'); None takes the rotor's\n"
    "bh_theta. tolerance (-, quadrupole only, 0 to 10; None or 0: off) turns on\n"
    "the error-driven acceptance for the wake's advection: a node is taken when\n"
    "its truncation estimate is below tolerance times the targets' induced speed,\n"
    "estimated by the first stage for the second and by the state's last step for\n"
    "the first; the new state carries its speeds for the next step. Results do\n"
    "not depend on the number of threads. Refuses (ValueError) a state whose\n"
    "circulations were made for another rotor; raises aelith.NonFiniteLoadsError,\n"
    "naming the step, when the loads or the new state are not finite."};

// wake_velocity ----------------------------------------------------------------------

constexpr Param kVelParams[] = {{"state"}, {"far_field", "'direct'"}, {"theta", "0.5"}, {"tolerance", "None"}};
constexpr Signature kVelSig("wake_velocity", kVelParams, 1);

PyObject* wake_velocity(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[4];
  if (!parse_fastcall(kVelSig, args, nargs, kw, a)) return nullptr;
  Shared<vpm::VpmRotorState> s;
  Choice choice = Choice::direct;
  float theta = 0.0f, tol = 0.0f;
  if (!to_instance("state", a[0], s) || (a[1] != nullptr && !to_choice("far_field", a[1], true, choice)) ||
      !to_theta("theta", a[2], 0.5, choice, theta) || !to_tolerance(a[3], choice, tol)) {
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    const std::size_t n = s->n_particles();
    double* out = nullptr;
    PyObject* arr = new_array_for(3 * n, out);
    if (arr == nullptr || n == 0) return arr;
    const vpm::ParticleSet& w = *s->wake;
    // The wake's own position arrays as targets: the tree choices walk them in
    // tree order, as the march does.
    const std::span<const float> x(w.x.data(), n), y(w.y.data(), n), z(w.z.data(), n);
    const vpm::FarFieldOptions opt{kind_of(choice), theta, tol};
    // The speed estimates: the state's own, else a pass at theta alone.
    std::vector<float> first_pass;
    std::span<const float> speed;
    if (opt.error_driven()) {
      if (s->wake_speed && s->wake_speed->size() == n) {
        speed = *s->wake_speed;
      } else {
        first_pass = vpm::induced_speeds(vpm::induced_velocity_far_field(w, x, y, z, {opt.kind, theta}));
        speed = first_pass;
      }
    }
    const std::vector<vpm::Velocity3f> u =
        choice == Choice::direct ? vpm::induced_velocity_direct(w, x, y, z)
                                 : vpm::induced_velocity_far_field(w, x, y, z, opt, vpm::KernelPath::dispatched,
                                                                   nullptr, speed);
    for (std::size_t i = 0; i < n; ++i) {
      out[3 * i] = u[i].u;
      out[3 * i + 1] = u[i].v;
      out[3 * i + 2] = u[i].w;
    }
    return arr;
  });
}

PyMethodDef kVelDef = {
    "wake_velocity", as_cfunction(&wake_velocity), METH_FASTCALL | METH_KEYWORDS,
    "wake_velocity(state, *, far_field='direct', theta=0.5, tolerance=None)\n--\n\n"
    "The velocity a VpmRotorState's wake induces at its own particles [m/s]: a new\n"
    "flat float64 array of 3 values (u, v, w, hub-frame axes) per particle in wake\n"
    "order, by the direct sum ('direct', theta unused) or by the tree evaluation\n"
    "with far field 'tree', 'monopole' or 'quadrupole' and opening parameter theta\n"
    "(-), as vpm_step takes them. With a tolerance (quadrupole), the acceptance is\n"
    "error-driven from the state's own speeds when it carries them, else from a\n"
    "first evaluation at theta."};

}  // namespace

PyObject* make_vpm_step() { return native_function(&kStepDef); }
PyObject* make_wake_velocity() { return native_function(&kVelDef); }

}  // namespace aelith::py
