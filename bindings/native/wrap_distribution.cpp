// What happens along the blade: the element loads of one evaluation of a
// blade-element model (distribution), of one free-wake step (vpm_step_loads),
// and the lifting-line radii of a free-wake rotor.
//
// Each element carries what the model computed its loads from (velocities,
// inflow angle phi = atan2(U_P, U_T), cl and cd from the element's polar); from
// these come alpha = theta + twist - phi, the Prandtl tip x root factor at phi
// (the kernel's loss_factor), the loads per unit span and the bound
// circulation 1/2 W c cl of one blade.
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "aelith/bem_common.hpp"
#include "aelith/oye.hpp"
#include "aelith/pitt_peters.hpp"
#include "aelith/quasi_static_bem.hpp"
#include "aelith/vpm/rotor.hpp"
#include "frame/args.hpp"
#include "frame/convert.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"
#include "native/step_args.hpp"
#include "src/results.hpp"

namespace aelith::py {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The key strings, made and interned once per name (the names are this file's
// literals, so their addresses identify them): building them per call cost more
// than the dict itself.
PyObject* key_string(const char* name) {
  static std::array<std::pair<const char*, PyObject*>, 40> made{};
  for (auto& [n, k] : made) {
    if (n == name) return k;
    if (n == nullptr) {
      PyObject* s = PyUnicode_InternFromString(name);
      if (s != nullptr) {
        n = name;
        k = s;  // kept for the life of the process
      }
      return s;
    }
  }
  return nullptr;  // the table is full: the caller makes the string
}

bool put_object(PyObject* dict, const char* key, PyObject* value) {
  if (value == nullptr) return false;
  PyObject* k = key_string(key);
  if (k == nullptr && PyErr_Occurred()) {
    Py_DECREF(value);
    return false;
  }
  const int rc = k != nullptr ? PyDict_SetItem(dict, k, value) : PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  return rc == 0;
}
bool put_values(PyObject* dict, const char* key, const double* v, std::size_t n) {
  return put_object(dict, key, new_array(v, n));
}

// The element fields: float64 arrays of equal length, written element by element
// (angles and velocities NaN and loads 0 where no element was written).
struct FieldArrays {
  static constexpr int kCount = 14, kLossFactor = 8, kMach = 9, kReynolds = 10, kFirstLoad = 11;
  static constexpr const char* kNames[kCount] = {"theta", "U_P",         "U_T",         "phi",  "alpha",
                                                 "cl",    "cd",          "inflow_ratio", "loss_factor",
                                                 "mach",  "reynolds",    "dT_dr",       "dQ_dr", "circulation"};
  Owned arrays[kCount];
  double* data[kCount] = {};
  std::size_t n = 0;
  std::vector<unsigned char> written;  // 1 where an element was set
  std::size_t n_written = 0;

  // The arrays of `size` elements; n stays 0 when one cannot be made.
  bool allocate(std::size_t size) {
    written.assign(size, 0);
    for (int f = 0; f < kCount; ++f) {
      arrays[f] = Owned(new_array_for(size, data[f]));
      if (!arrays[f]) return false;
    }
    n = size;
    return true;
  }
  // One loaded element: pitch before twist, velocities, inflow angle and
  // coefficients as the model computed them, the loss factor at that angle, the
  // element's geometry, its Mach and Reynolds numbers in `air` and loads per
  // unit span; the circulation 1/2 W c cl unless given.
  void set(std::size_t k, double theta, double U_P, double U_T, double phi, double cl, double cd, double F,
           double twist, double chord, double omega_R, const AirProperties& air, double dT_dr, double dQ_dr,
           double circulation = kNaN) {
    const double W = std::sqrt(U_P * U_P + U_T * U_T);
    const FlowNumbers fn = flow_numbers(U_P, U_T, chord, air);
    const double row[kCount] = {theta, U_P, U_T, phi, theta + twist - phi, cl, cd,
                                omega_R > 0.0 ? U_P / omega_R : kNaN, F, fn.mach, fn.reynolds,
                                dT_dr, dQ_dr, std::isnan(circulation) ? 0.5 * W * chord * cl : circulation};
    for (int f = 0; f < kCount; ++f) data[f][k] = row[f];
    n_written += written[k] == 0;
    written[k] = 1;
  }
  // NaN angles and velocities and zero loads where no element was written.
  void fill_unwritten() {
    if (n_written == n) return;
    for (std::size_t k = 0; k < n; ++k) {
      if (written[k]) continue;
      for (int f = 0; f < kCount; ++f) data[f][k] = f < kFirstLoad ? kNaN : 0.0;
    }
  }
  // Every array into `dict`.
  bool put_all(PyObject* dict) {
    fill_unwritten();
    for (int f = 0; f < kCount; ++f) {
      PyObject* v = arrays[f].release();
      if (!put_object(dict, kNames[f], v)) return false;
    }
    return true;
  }
};

// Keeps each element of a blade-element evaluation as the model computed it
// (station-major, room made at the first record, when the model has said
// whether it sweeps the azimuth), then turns them into the fields in one pass.
template <class Polar>
class FieldWriter final : public ElementRecorder {
 public:
  FieldWriter(const BemModelCore<Polar>& core, const RotorInputs& in)
      : n_psi_(core.azimuth.cos_psi.size()),
        g_(core.grid),
        tip_loss_(core.definition.blade.tip_loss),
        B_(static_cast<double>(core.definition.blade.n_blades)),
        omega_R_(in.omega_rad_s * core.definition.blade.radius_m),
        inv_dr_(1.0 / core.grid.dr),
        air_(air_properties(in)) {}
  void record(std::size_t i, std::size_t j, double theta, const ElementLoad& e) override {
    const std::size_t k = i * g_.n_r + j;
    if (n_ == 0) [[unlikely]] start();
    if (k >= n_ || j >= g_.n_r) [[unlikely]] return;  // never out of range
    double* s = kept_.get() + kKept * k;
    s[0] = theta;
    s[1] = e.U_P;
    s[2] = e.U_T;
    s[3] = e.phi;
    s[4] = e.sin_phi;
    s[5] = e.cl;
    s[6] = e.cd;
    s[7] = e.dT;
    s[8] = e.dQ;
    written_[k] = e.settled ? 1 : 2;
  }
  // The fields of the kept elements: angles and velocities NaN and loads 0 where
  // no element was kept (reverse flow), the loss factors last, all at once. False
  // with the Python error set when the arrays cannot be made.
  bool fill(FieldArrays& fields) {
    if (n_ == 0) start();  // an evaluation without records: its shape, nothing kept
    if (!fields.allocate(n_)) return false;
    double* const* d = fields.data;
    double *const theta_out = d[0], *const U_P_out = d[1], *const U_T_out = d[2], *const phi_out = d[3],
                  *const alpha = d[4], *const cl_out = d[5], *const cd = d[6], *const inflow = d[7],
                  *const F = d[FieldArrays::kLossFactor], *const mach = d[FieldArrays::kMach],
                  *const reynolds = d[FieldArrays::kReynolds], *const dT_dr = d[11], *const dQ_dr = d[12],
                  *const circulation = d[13];
    const double divisor = omega_R_ > 0.0 ? omega_R_ : kNaN;  // the inflow ratio NaN without rotation
    const std::size_t n_r = g_.n_r;
    const double *const twist = g_.twist.data(), *const chord = g_.chord.data();
    const double inv_dr = inv_dr_;
    const double* s = kept_.get();
    for (std::size_t row = 0; row < n_; row += n_r) {
      for (std::size_t j = 0; j < n_r; ++j, s += kKept) {
        const std::size_t k = row + j;
        if (!written_[k]) {
          for (int f = 0; f < FieldArrays::kCount; ++f) d[f][k] = f < FieldArrays::kFirstLoad ? kNaN : 0.0;
          continue;
        }
        const double theta = s[0], U_P = s[1], U_T = s[2], phi = s[3], cl = s[5];
        theta_out[k] = theta;
        U_P_out[k] = U_P;
        U_T_out[k] = U_T;
        phi_out[k] = phi;
        alpha[k] = theta + twist[j] - phi;
        cl_out[k] = cl;
        cd[k] = s[6];
        inflow[k] = U_P / divisor;
        F[k] = s[4];  // sin phi until loss_factors below
        dT_dr[k] = s[7] * inv_dr;
        dQ_dr[k] = s[8] * inv_dr;
        circulation[k] = 0.5 * std::sqrt(U_P * U_P + U_T * U_T) * chord[j] * cl;
        const FlowNumbers fn = flow_numbers(U_P, U_T, chord[j], air_);
        mach[k] = fn.mach;
        reynolds[k] = fn.reynolds;
      }
    }
    fields.n_written = n_;
    loss_factors(B_, g_.r0_over_R, tip_loss_, std::span<const double>(g_.r_over_R.data(), g_.n_r),
                 std::span<double>(d[FieldArrays::kLossFactor], n_));
    return true;
  }

 private:
  static constexpr std::size_t kKept = 9;  // theta, U_P, U_T, phi, sin phi, cl, cd, dT, dQ
  // Room for the evaluation's elements (uninitialised but for the flags); once
  // per evaluation, so kept out of record's path.
  [[gnu::noinline, gnu::cold]] void start() {
    const std::size_t n = (resolved ? n_psi_ : 1) * g_.n_r;
    kept_.reset(new double[kKept * n]);
    written_.reset(new unsigned char[n]());
    n_ = n;
  }
  // The flags of the kept elements as a new bool array: false where the element
  // was recorded unsettled (ElementLoad::settled), true elsewhere.
  friend PyObject* settled_flags(const FieldWriter& w) {
    unsigned char* flags = nullptr;
    PyObject* arr = new_flags_for(w.n_, flags);
    if (arr == nullptr) return nullptr;
    for (std::size_t k = 0; k < w.n_; ++k) flags[k] = w.written_[k] != 2;
    return arr;
  }
  std::size_t n_psi_;
  const ElementGrid& g_;
  bool tip_loss_;
  double B_, omega_R_, inv_dr_;
  AirProperties air_;
  std::size_t n_ = 0;
  std::unique_ptr<double[]> kept_;
  std::unique_ptr<unsigned char[]> written_;
};

// The fields and geometry of an evaluation recorded by a FieldWriter, with the
// element flags `settled` when given (a new reference, taken).
template <class Polar>
PyObject* bem_fields(const BemModelCore<Polar>& core, bool resolved, FieldArrays& fields, AeroResult&& result,
                     PyObject* settled) {
  Owned settled_owned(settled);
  const ElementGrid& g = core.grid;
  const std::size_t n_r = g.n_r;
  const std::size_t n_psi = core.azimuth.cos_psi.size();
  const std::size_t n_az = resolved ? n_psi : 1;
  std::vector<double> dr(n_r, g.dr), psi(n_az, 0.0);
  const double inv = 1.0 / static_cast<double>(n_psi);
  for (std::size_t i = 0; i < n_az; ++i) psi[i] = inv * (2.0 * std::numbers::pi * static_cast<double>(i));
  Owned out(PyDict_New());
  if (!out || !put_object(out.get(), "result", new_object<AeroResult>(std::move(result))) ||
      !put_object(out.get(), "resolved", PyBool_FromLong(resolved ? 1 : 0)) ||
      !put_object(out.get(), "n_blades", PyLong_FromUnsignedLongLong(core.definition.blade.n_blades)) ||
      !put_values(out.get(), "r", g.r_mid.data(), n_r) || !put_values(out.get(), "dr", dr.data(), n_r) ||
      !put_values(out.get(), "chord", g.chord.data(), n_r) || !put_values(out.get(), "twist", g.twist.data(), n_r) ||
      !put_values(out.get(), "psi", psi.data(), n_az) || !fields.put_all(out.get()) ||
      (settled_owned && !put_object(out.get(), "settled", settled_owned.release()))) {
    return nullptr;
  }
  return out.release();
}

// One evaluation of each kind of model, its elements written into the fields;
// with `settled`, the flags of the elements the quasi-static model solved.
template <class Model, class Evaluate>
PyObject* recorded(const Model& m, const RotorInputs& in, Evaluate&& evaluate, bool settled = false) {
  const auto& core = *m.core;
  FieldWriter writer(core, in);
  std::optional<AeroResult> result = evaluate(&writer);
  FieldArrays fields;
  if (!result || !writer.fill(fields)) return nullptr;
  PyObject* flags = nullptr;
  if (settled && (flags = settled_flags(writer)) == nullptr) return nullptr;
  return bem_fields(core, writer.resolved, fields, std::move(*result), flags);
}

template <class P>
PyObject* evaluate(const QuasiStaticBEM<P>& m, const RotorInputs& in, const QuasiStaticRotorState*) {
  return recorded(
      m, in, [&](ElementRecorder* rec) { return std::optional<AeroResult>(compute_forces(m, in, rec)); }, true);
}
template <class P>
PyObject* evaluate(const PittPetersModel<P>& m, const RotorInputs& in, const PittPetersRotorState* st) {
  return recorded(m, in, [&](ElementRecorder* rec) {
    return std::optional<AeroResult>(compute_forces(m, in, st ? *st : initial_rotor_state(m), rec).first);
  });
}
template <class P>
PyObject* evaluate(const OyeBEMModel<P>& m, const RotorInputs& in, const OyeRotorState* st) {
  return recorded(m, in, [&](ElementRecorder* rec) -> std::optional<AeroResult> {
    auto r = compute_forces(m, in, st ? *st : initial_rotor_state(m), rec);
    if (!r.ok()) {
      raise(r.failure());
      return std::nullopt;
    }
    return r.value().first;
  });
}

template <class M> struct StateOf;
template <class P> struct StateOf<QuasiStaticBEM<P>> {
  using type = QuasiStaticRotorState;
};
template <class P> struct StateOf<PittPetersModel<P>> {
  using type = PittPetersRotorState;
};
template <class P> struct StateOf<OyeBEMModel<P>> {
  using type = OyeRotorState;
};

// The distribution of `model` when it is an M; nullopt when it is not one.
template <class M>
std::optional<PyObject*> try_distribution(PyObject* model, PyObject* inputs, PyObject* state) {
  if (!is_instance<M>(model)) return std::nullopt;
  using S = StateOf<M>;
  Shared<M> m;
  Shared<RotorInputs> in;
  Shared<typename S::type> st;
  if (!m.acquire(model) || !to_instance("inputs", inputs, in) ||
      !to_opt_instance("state", state, st)) {
    return nullptr;
  }
  return guarded([&] { return evaluate(*m, *in, st ? &*st : nullptr); });
}

constexpr Param kDistParams[] = {{"model"}, {"inputs"}, {"state", "..."}};
constexpr Signature kDistSig("distribution", kDistParams);

PyObject* distribution(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[3];
  if (!parse_fastcall(kDistSig, args, nargs, kw, a)) return nullptr;
  for (auto attempt : {try_distribution<QuasiStaticBEM<LinearPolar>>, try_distribution<QuasiStaticBEM<TabulatedPolar>>,
                       try_distribution<QuasiStaticBEM<ElementPolars>>,
                       try_distribution<PittPetersModel<LinearPolar>>,
                       try_distribution<PittPetersModel<TabulatedPolar>>,
                       try_distribution<PittPetersModel<ElementPolars>>, try_distribution<OyeBEMModel<LinearPolar>>,
                       try_distribution<OyeBEMModel<TabulatedPolar>>, try_distribution<OyeBEMModel<ElementPolars>>}) {
    if (std::optional<PyObject*> r = attempt(a[0], a[1], a[2])) return *r;
  }
  wrong_type("model", a[0], "a quasi-static, Pitt-Peters or Oye model");
  return nullptr;
}

PyMethodDef kDistDef = {
    "distribution", as_cfunction(&distribution), METH_FASTCALL | METH_KEYWORDS,
    "distribution(model, inputs, state=None)\n--\n\n"
    "One evaluation of a blade-element model (any polar kind) with its element loads:\n"
    "a dict with 'result' (the AeroResult of that evaluation), 'resolved' (azimuth-\n"
    "resolved or axisymmetric), 'n_blades', per element 'r', 'dr', 'chord' [m] and\n"
    "'twist' [rad], per station 'psi' [rad] (one station, 0, when axisymmetric), and\n"
    "flat station-major arrays of n_psi x n_elements values: 'theta' (pitch before\n"
    "twist), 'U_P', 'U_T' [m/s], 'phi', 'alpha' [rad], 'cl', 'cd', 'inflow_ratio'\n"
    "(U_P / (omega R)), 'loss_factor' (Prandtl tip x root at phi), 'mach' and\n"
    "'reynolds' (the element's, from the inputs' air), 'dT_dr' [N/m] and\n"
    "'dQ_dr' [N m/m] of all blades, 'circulation' [m^2/s] of one blade; for the\n"
    "quasi-static model also 'settled' (bool, the same shape): false where the\n"
    "element has no physical momentum solution. Elements in reverse flow carry no\n"
    "load: NaN angles and velocities, zero loads (settled true). state=None uses\n"
    "the model's initial state."};

// Free wake ----------------------------------------------------------------------------

template <class P>
PyObject* vpm_fields(const vpm::VpmRotor<P>& rotor, const RotorInputs& in, const vpm::BladeLoadRecorder& rec,
                     std::pair<AeroResult, vpm::VpmRotorState>&& step_result) {
  const vpm::LiftingLineGrid& g = rotor.grid;
  const std::size_t n = rotor.n_elements, B = static_cast<std::size_t>(rotor.n_blades);
  const double R = g.r_edge.empty() ? 0.0 : g.r_edge.back(), r0 = g.r_edge.empty() ? 0.0 : g.r_edge.front();
  const double omega_R = in.omega_rad_s * R;
  const bool tip_loss = true;  // the loss factor of the free wake is a comparison only
  const AirProperties air = air_properties(in);
  FieldArrays f;
  if (!f.allocate(B * n)) return nullptr;
  std::vector<double> psi(B, kNaN);
  for (const vpm::BladeElementSample& s : rec.samples) {
    if (s.blade >= B || s.element >= n) continue;
    const std::size_t k = s.blade * n + s.element, j = s.element;
    psi[s.blade] = std::fmod(s.psi, 2.0 * std::numbers::pi);
    const double F = loss_factor(static_cast<double>(B), R > 0.0 ? g.r_mid[j] / R : 0.0, R > 0.0 ? r0 / R : 0.0,
                                 std::sin(s.phi), tip_loss) / 4.0;
    f.set(k, s.theta, s.U_P, s.U_T, s.phi, s.cl, s.cd, F, g.twist[j], g.chord[j], omega_R, air, s.dT / g.dr[j],
          s.dQ / g.dr[j], s.circulation);
  }
  Owned out(PyDict_New());
  PyObject* pair = pair_result(std::move(step_result));
  if (!out || pair == nullptr) {
    Py_XDECREF(pair);
    return nullptr;
  }
  if (!put_object(out.get(), "n_blades", PyLong_FromSize_t(B)) || !put_values(out.get(), "r", g.r_mid.data(), n) ||
      !put_values(out.get(), "dr", g.dr.data(), n) || !put_values(out.get(), "chord", g.chord.data(), n) ||
      !put_values(out.get(), "twist", g.twist.data(), n) || !put_values(out.get(), "psi", psi.data(), B) ||
      !f.put_all(out.get())) {
    Py_DECREF(pair);
    return nullptr;
  }
  PyObject* first = PyTuple_GetItem(pair, 0);
  PyObject* second = PyTuple_GetItem(pair, 1);
  PyObject* triple = PyTuple_Pack(3, first, second, out.get());
  Py_DECREF(pair);
  return triple;
}

constexpr Signature kVpmStepSig("vpm_step_loads", kVpmStepArgs, kVpmStepPositional);

PyObject* vpm_step_loads(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[8];
  if (!parse_fastcall(kVpmStepSig, args, nargs, kw, a)) return nullptr;
  return with_vpm_step_args(a, "free_wake_step", "a free-wake rotor", [](auto& s) {
    return guarded([&]() -> PyObject* {
      vpm::BladeLoadRecorder rec;
      auto r = vpm::step(*s.rotor, *s.inputs, *s.state, s.dt, s.method, s.far, &rec);
      if (!check_vpm_step_finite(r.first, *s.state, r.second, s.dt)) return nullptr;
      return vpm_fields(*s.rotor, *s.inputs, rec, std::move(r));
    });
  });
}

PyMethodDef kVpmStepDef = {
    "vpm_step_loads", as_cfunction(&vpm_step_loads), METH_FASTCALL | METH_KEYWORDS,
    "vpm_step_loads(rotor, inputs, state, dt, integration_method=None, *, far_field='tree', theta=None, tolerance=None)\n--\n\n"
    "rotor.step(inputs, state, dt) (vpm_step's, with far_field, theta and tolerance\n"
    "as it takes them) and the loads of every blade element in that step:\n"
    "(AeroResult, VpmRotorState, dict). The dict holds 'n_blades', per element 'r',\n"
    "'dr', 'chord' [m] and 'twist' [rad] of the lifting line, per blade 'psi' [rad],\n"
    "and flat blade-major arrays of n_blades x n_elements values: 'theta', 'U_P',\n"
    "'U_T', 'phi', 'alpha', 'cl', 'cd', 'inflow_ratio', 'mach', 'reynolds', 'loss_factor' (the Prandtl\n"
    "factor at phi, a comparison only: the wake itself makes the tip loss), 'dT_dr'\n"
    "and 'dQ_dr' of that blade, and its bound 'circulation' [m^2/s]. Checks the\n"
    "state and the step's results as vpm_step does."};

// The lifting-line element midpoints of a free-wake rotor.
constexpr Param kRadiiParams[] = {{"rotor"}};
constexpr Signature kRadiiSig("lifting_line_radii", kRadiiParams);

template <class P>
std::optional<PyObject*> try_radii(PyObject* o) {
  if (!is_instance<vpm::VpmRotor<P>>(o)) return std::nullopt;
  Shared<vpm::VpmRotor<P>> m;
  if (!m.acquire(o)) return nullptr;
  return guarded([&] { return new_array(m->grid.r_mid.data(), m->grid.r_mid.size()); });
}

PyObject* lifting_line_radii(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[1];
  if (!parse_fastcall(kRadiiSig, args, nargs, kw, a)) return nullptr;
  for (auto attempt : {try_radii<LinearPolar>, try_radii<TabulatedPolar>, try_radii<ElementPolars>}) {
    if (std::optional<PyObject*> r = attempt(a[0])) return *r;
  }
  wrong_type("rotor", a[0], "a free-wake rotor");
  return nullptr;
}

PyMethodDef kRadiiDef = {"lifting_line_radii", as_cfunction(&lifting_line_radii), METH_FASTCALL | METH_KEYWORDS,
                         "lifting_line_radii(rotor)\n--\n\n"
                         "The midpoint radii [m] of a free-wake rotor's lifting-line elements, root to tip."};

}  // namespace

PyObject* make_distribution() { return native_function(&kDistDef); }
PyObject* make_vpm_step_loads() { return native_function(&kVpmStepDef); }
PyObject* make_lifting_line_radii() { return native_function(&kRadiiDef); }

}  // namespace aelith::py
