// Read access to the free wake carried by a VpmRotorState.
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "aelith/narrow.hpp"
#include "aelith/trim.hpp"
#include "aelith/vpm/rotor.hpp"
#include "frame/args.hpp"
#include "frame/convert.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"

namespace aelith::py {
namespace {

constexpr Param kParams[] = {{"state"}};
constexpr Signature kSig("wake_particles", kParams);

// Copies each particle's position, strength and core size into a new flat float64 array, seven
// values per particle. A zero count returns the empty array at once, so s->wake is read only when
// there is at least one particle.
PyObject* wake_particles(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[1];
  if (!parse_fastcall(kSig, args, nargs, kw, a)) return nullptr;
  Shared<vpm::VpmRotorState> s;
  if (!to_instance("state", a[0], s)) return nullptr;
  return guarded([&]() -> PyObject* {
    const std::size_t n = s->n_particles();
    double* out = nullptr;
    PyObject* arr = new_array_for(7 * n, out);
    if (arr == nullptr || n == 0) return arr;
    const vpm::ParticleSet& w = *s->wake;
    for (std::size_t i = 0; i < n; ++i) {
      // The float fields are widened to double; particle i fills out[7i] to out[7i+6], so particle
      // 2 takes out[14] to out[20].
      const float v[7] = {w.x[i], w.y[i], w.z[i], w.ax[i], w.ay[i], w.az[i], w.sg[i]};
      for (int k = 0; k < 7; ++k) out[7 * i + k] = v[k];
    }
    return arr;
  });
}

PyMethodDef kDef = {
    "wake_particles", as_cfunction(&wake_particles), METH_FASTCALL | METH_KEYWORDS,
    "wake_particles(state)\n--\n\n"
    "The particles of a VpmRotorState's wake: a new flat float64 array of 7 values\n"
    "per particle (x, y, z [m] in hub-frame coordinates, vector strength ax, ay, az\n"
    "[m^3/s], core size [m]), in wake order (oldest first unless merged)."};

// A restartable copy of a state: every field as flat float64 arrays.
constexpr Param kArraysParams[] = {{"state"}};
constexpr Signature kArraysSig("vpm_state_arrays", kArraysParams);

// An empty optional becomes a new reference to None, a filled one a float64 array of its values.
PyObject* optional_array(const std::optional<std::vector<double>>& v) {
  if (!v) Py_RETURN_NONE;
  return new_array(v->data(), v->size());
}

// Takes ownership of value: a null value, meaning a failed creation, returns false with that error
// set; otherwise the dict holds its own reference and ours is dropped whether or not the insert
// succeeded.
bool put(PyObject* dict, const char* key, PyObject* value) {
  if (value == nullptr) return false;
  const int rc = PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  return rc == 0;
}

// Gathers every field of the state into a new dict for vpm_state_from_arrays to rebuild from;
// Owned discards a partly filled dict on any failure.
PyObject* vpm_state_arrays(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[1];
  if (!parse_fastcall(kArraysSig, args, nargs, kw, a)) return nullptr;
  Shared<vpm::VpmRotorState> s;
  if (!to_instance("state", a[0], s)) return nullptr;
  return guarded([&]() -> PyObject* {
    const vpm::VpmRotorState& st = *s;
    Owned out(PyDict_New());
    if (!out) return nullptr;
    std::vector<double> wake;
    // Without a wake the wake array is empty and has_wake records the absence.
    if (st.wake) {
      const vpm::ParticleSet& w = *st.wake;
      wake.reserve(7 * w.size());
      for (std::size_t i = 0; i < w.size(); ++i) {
        for (float v : {w.x[i], w.y[i], w.z[i], w.ax[i], w.ay[i], w.az[i], w.sg[i]}) wake.push_back(v);
      }
    }
    std::optional<std::vector<double>> gamma;
    std::size_t gamma_blades = 0;
    // Circulations are flattened blade by blade, and gamma_blades keeps the count for splitting
    // them back: 3 blades of 20 give 60 values and gamma_blades 3. Without gamma_prev, gamma is
    // None and gamma_blades 0.
    if (st.gamma_prev) {
      gamma.emplace();
      gamma_blades = st.gamma_prev->size();
      for (const std::vector<double>& g : *st.gamma_prev) gamma->insert(gamma->end(), g.begin(), g.end());
    }
    std::optional<std::vector<double>> speeds;
    // The per-particle speeds are widened from float to double.
    if (st.wake_speed) speeds.emplace(st.wake_speed->begin(), st.wake_speed->end());
    // The || chain stops at the first failed insert, whose error is returned.
    if (!put(out.get(), "psi", PyFloat_FromDouble(st.psi)) ||
        !put(out.get(), "has_wake", PyBool_FromLong(st.wake ? 1 : 0)) ||
        !put(out.get(), "wake", new_array(wake.data(), wake.size())) ||
        !put(out.get(), "gamma", optional_array(gamma)) ||
        !put(out.get(), "gamma_blades", PyLong_FromSize_t(gamma_blades)) ||
        !put(out.get(), "beta", optional_array(st.beta)) || !put(out.get(), "beta_dot", optional_array(st.beta_dot)) ||
        !put(out.get(), "servo_theta", optional_array(st.servo_theta)) ||
        !put(out.get(), "servo_rate", optional_array(st.servo_rate)) ||
        !put(out.get(), "wake_speed", optional_array(speeds))) {
      return nullptr;
    }
    return out.release();
  });
}

// Only wake_speed has a default, None.
constexpr Param kFromParams[] = {{"psi"},         {"has_wake"},   {"wake"},       {"gamma"},
                                 {"gamma_blades"}, {"beta"},       {"beta_dot"},   {"servo_theta"},
                                 {"servo_rate"},   {"wake_speed", "None"}};
constexpr Signature kFromSig("vpm_state_from_arrays", kFromParams);

// None (or an absent argument) leaves `out` empty.
bool optional_values(const char* name, PyObject* o, std::optional<std::vector<double>>& out) {
  // to_state_values hands back a pointer and length into o's data, which are copied into out at
  // once.
  if (o == nullptr || o == Py_None) return true;
  const double* data = nullptr;
  std::size_t n = 0;
  if (!to_state_values(name, o, data, n)) return false;
  out.emplace(data, data + n);
  return true;
}

// Checks every argument before building anything: psi's range, the wake's length, and that
// wake_speed and gamma fit the wake and the blade count. It then builds the state field by field.
PyObject* vpm_state_from_arrays(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[10];
  if (!parse_fastcall(kFromSig, args, nargs, kw, a)) return nullptr;
  double psi = 0.0;
  bool has_wake = false;
  std::uint64_t gamma_blades = 0;
  const double* wake = nullptr;
  std::size_t n_wake = 0;
  std::optional<std::vector<double>> gamma, beta, beta_dot, servo_theta, servo_rate, speed;
  if (!to_f64("psi", a[0], psi) || !to_flag("has_wake", a[1], has_wake) ||
      !to_state_values("wake", a[2], wake, n_wake) || !optional_values("gamma", a[3], gamma) ||
      !to_u64("gamma_blades", a[4], gamma_blades) || !optional_values("beta", a[5], beta) ||
      !optional_values("beta_dot", a[6], beta_dot) || !optional_values("servo_theta", a[7], servo_theta) ||
      !optional_values("servo_rate", a[8], servo_rate) ||
      !optional_values("wake_speed", a[9], speed)) {
    return nullptr;
  }
  // The negated form also refuses NaN; 2 pi itself is out of range, as is any negative angle.
  if (!(psi >= 0.0 && psi < 2.0 * std::numbers::pi)) {
    PyErr_SetString(PyExc_ValueError, "psi must lie in [0, 2 pi)");
    return nullptr;
  }
  // For example, 14 values give 2 particles, 15 are refused, and 7 values with has_wake False are
  // refused.
  if (n_wake % 7 != 0 || (!has_wake && n_wake != 0)) {
    PyErr_SetString(PyExc_ValueError, "wake must hold 7 values per particle (none without a wake)");
    return nullptr;
  }
  // wake_speed needs a wake and one entry per particle: 14 wake values need exactly 2 speeds.
  if (speed && (!has_wake || speed->size() != n_wake / 7)) {
    PyErr_SetString(PyExc_ValueError, "wake_speed must hold one value per wake particle");
    return nullptr;
  }
  // Zero blades are refused before the division below. 60 values over 3 blades give 20 each, 60
  // over 7 are refused, and an empty gamma is refused for any blade count, since gamma_blades then
  // exceeds its size.
  if (gamma && (gamma_blades == 0 || gamma_blades > gamma->size() || gamma->size() % gamma_blades != 0)) {
    PyErr_SetString(PyExc_ValueError, "gamma must hold the same number of circulations for each of gamma_blades blades");
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    vpm::VpmRotorState st;
    st.psi = psi;
    if (has_wake) {
      vpm::ParticleSet w(n_wake / 7);
      for (std::size_t i = 0; i < n_wake; i += 7) {
        const double* p = wake + i;
        // Each double is narrowed to the float the particle set stores.
        w.push(narrow_to_float(p[0]), narrow_to_float(p[1]), narrow_to_float(p[2]), narrow_to_float(p[3]),
               narrow_to_float(p[4]), narrow_to_float(p[5]), narrow_to_float(p[6]));
      }
      st.wake = std::move(w);
    }
    if (gamma) {
      // Blade b takes the slice [b*n, (b+1)*n) of the flat values.
      const std::size_t n = gamma->size() / gamma_blades;
      std::vector<std::vector<double>> g(gamma_blades);
      for (std::size_t b = 0; b < gamma_blades; ++b) g[b].assign(gamma->begin() + b * n, gamma->begin() + (b + 1) * n);
      st.gamma_prev = std::move(g);
    }
    st.beta = std::move(beta);
    st.beta_dot = std::move(beta_dot);
    st.servo_theta = std::move(servo_theta);
    st.servo_rate = std::move(servo_rate);
    if (speed) {
      st.wake_speed.emplace(speed->size());
      // Speeds are stored as floats, narrowed one by one.
      for (std::size_t i = 0; i < speed->size(); ++i) (*st.wake_speed)[i] = narrow_to_float((*speed)[i]);
    }
    return new_object<vpm::VpmRotorState>(std::move(st));
  });
}

PyMethodDef kArraysDef = {
    "vpm_state_arrays", as_cfunction(&vpm_state_arrays), METH_FASTCALL | METH_KEYWORDS,
    "vpm_state_arrays(state)\n--\n\n"
    "Every field of a VpmRotorState as a dict of flat float64 arrays (psi, has_wake,\n"
    "wake: 7 values per particle, gamma with gamma_blades, beta, beta_dot,\n"
    "servo_theta, servo_rate, wake_speed: the induced speed [m/s] at each particle\n"
    "that the error-driven quadrupole keeps; None where the state has no such\n"
    "field)."};

PyMethodDef kFromDef = {
    "vpm_state_from_arrays", as_cfunction(&vpm_state_from_arrays), METH_FASTCALL | METH_KEYWORDS,
    "vpm_state_from_arrays(psi, has_wake, wake, gamma, gamma_blades, beta, beta_dot, servo_theta, servo_rate, "
    "wake_speed=None)\n"
    "--\n\n"
    "A new VpmRotorState from the fields vpm_state_arrays gives; the same state bit\n"
    "for bit when given back what it returned."};

}  // namespace

PyObject* make_wake_particles() { return native_function(&kDef); }
PyObject* make_vpm_state_arrays() { return native_function(&kArraysDef); }
PyObject* make_vpm_state_from_arrays() { return native_function(&kFromDef); }

namespace {

// Looks up a class of the given module by name, checks that it is a type, and records it and its
// name for T.
template <class T>
bool adopt(PyObject* module, const char* name) {
  Owned cls(PyObject_GetAttrString(module, name));
  if (!cls) return false;
  if (!PyType_Check(cls.get())) {
    PyErr_Format(PyExc_ImportError, "aelith._aelith.%s is not a class", name);
    return false;
  }
  // release hands the new reference from PyObject_GetAttrString to type_of<T> instead of dropping
  // it.
  type_of<T> = reinterpret_cast<PyTypeObject*>(cls.release());  // kept for the life of the process
  // Only the pointer is kept, so the name must stay valid for as long as T's class is used.
  name_of<T> = name;  // a string literal of the caller
  return true;
}

}  // namespace

// Adopts the classes in order and stops at the first failure, leaving the earlier ones adopted and
// that failure's error set.
bool adopt_classes(PyObject* aelith_module) {
  return adopt<vpm::VpmRotorState>(aelith_module, "VpmRotorState") &&
         adopt<RotorDefinition>(aelith_module, "RotorDefinition") &&
         adopt<LinearPolar>(aelith_module, "LinearPolar") &&
         adopt<TabulatedPolar>(aelith_module, "TabulatedPolar") &&
         adopt<RotorInputs>(aelith_module, "RotorInputs") && adopt<AeroResult>(aelith_module, "AeroResult") &&
         adopt<QuasiStaticRotorState>(aelith_module, "QuasiStaticRotorState") &&
         adopt<PittPetersRotorState>(aelith_module, "PittPetersRotorState") &&
         adopt<OyeRotorState>(aelith_module, "OyeRotorState") && adopt<TrimResult>(aelith_module, "TrimResult") &&
         adopt<QuasiStaticBEM<LinearPolar>>(aelith_module, "_QuasiStaticBEMLinear") &&
         adopt<QuasiStaticBEM<TabulatedPolar>>(aelith_module, "_QuasiStaticBEMTabulated") &&
         adopt<PittPetersModel<LinearPolar>>(aelith_module, "_PittPetersModelLinear") &&
         adopt<PittPetersModel<TabulatedPolar>>(aelith_module, "_PittPetersModelTabulated") &&
         adopt<OyeBEMModel<LinearPolar>>(aelith_module, "_OyeBEMModelLinear") &&
         adopt<OyeBEMModel<TabulatedPolar>>(aelith_module, "_OyeBEMModelTabulated") &&
         adopt<vpm::VpmRotor<LinearPolar>>(aelith_module, "_VpmRotorLinear") &&
         adopt<vpm::VpmRotor<TabulatedPolar>>(aelith_module, "_VpmRotorTabulated");
}

}  // namespace aelith::py
