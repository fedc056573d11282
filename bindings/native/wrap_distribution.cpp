// What happens along the blade: the element loads of one evaluation of a
// blade-element model (distribution), of one free-wake step (vpm_step_loads),
// and the lifting-line radii of a free-wake rotor.
//
// The derived quantities come from the recorded velocities with the kernel's
// own functions: phi = atan2(U_P, U_T), alpha = theta + twist - phi, cl and cd
// from the element's polar, the Prandtl tip x root factor at phi, the element
// loads per unit span and the bound circulation 1/2 W c cl of one blade.
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "aelith/oye.hpp"
#include "aelith/pitt_peters.hpp"
#include "aelith/quasi_static_bem.hpp"
#include "aelith/vpm/rotor.hpp"
#include "frame/args.hpp"
#include "frame/convert.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"
#include "src/results.hpp"

namespace aelith::py {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Named float64 arrays of equal shape, filled element by element.
struct Fields {
  static constexpr const char* kAngles[] = {"U_P", "U_T", "phi", "alpha", "cl", "cd", "inflow_ratio", "loss_factor"};
  static constexpr const char* kLoads[] = {"dT_dr", "dQ_dr", "circulation"};
  std::size_t n;
  std::vector<double> theta, values[8], loads[3];
  explicit Fields(std::size_t size) : n(size), theta(size, kNaN) {
    for (auto& v : values) v.assign(size, kNaN);
    for (auto& v : loads) v.assign(size, 0.0);
  }
  // One loaded element: velocities, blade pitch before twist, its geometry and polar.
  template <class P>
  void set(std::size_t k, double theta_k, double U_P, double U_T, double twist, double chord, double omega_R,
           const P& polar, double B, double x, double x0, bool tip_loss) {
    const double phi = std::atan2(U_P, U_T);
    const double alpha = theta_k + twist - phi;
    const ClCd c = polar.cl_cd(alpha);
    theta[k] = theta_k;
    const double W = std::sqrt(U_P * U_P + U_T * U_T);
    const double row[8] = {U_P, U_T, phi, alpha, c.cl, c.cd, omega_R > 0.0 ? U_P / omega_R : kNaN,
                           loss_factor(B, x, x0, std::sin(phi), tip_loss) / 4.0};
    for (int f = 0; f < 8; ++f) values[f][k] = row[f];
    loads[2][k] = 0.5 * W * chord * c.cl;
  }
  bool put_all(PyObject* dict) const {
    if (!put(dict, "theta", theta)) return false;
    for (int f = 0; f < 8; ++f)
      if (!put(dict, kAngles[f], values[f])) return false;
    for (int f = 0; f < 3; ++f)
      if (!put(dict, kLoads[f], loads[f])) return false;
    return true;
  }
  static bool put(PyObject* dict, const char* key, const std::vector<double>& v) {
    return put_object(dict, key, new_array(v.data(), v.size()));
  }
  static bool put_object(PyObject* dict, const char* key, PyObject* value) {
    if (value == nullptr) return false;
    const int rc = PyDict_SetItemString(dict, key, value);
    Py_DECREF(value);
    return rc == 0;
  }
};

// The element fields of a recorded blade-element evaluation.
template <class Polar>
PyObject* bem_fields(const BemModelCore<Polar>& core, const RotorInputs& in, const ElementRecorder& rec,
                     AeroResult&& result) {
  const ElementGrid& g = core.grid;
  const BladeGeometry& blade = core.definition.blade;
  const std::size_t n_r = g.n_r;
  const std::size_t n_az = rec.resolved ? core.azimuth.cos_psi.size() : 1;
  const double B = static_cast<double>(blade.n_blades);
  const double omega_R = in.omega_rad_s * blade.radius_m;
  Fields f(n_az * n_r);
  for (const ElementRecorder::Sample& s : rec.samples) {
    if (s.station >= n_az || s.element >= n_r) continue;  // cannot happen; never index out of range
    const std::size_t k = s.station * n_r + s.element, j = s.element;
    f.set(k, s.theta, s.load.U_P, s.load.U_T, g.twist[j], g.chord[j], omega_R, polar_at(core.polar, j), B,
          g.r_over_R[j], g.r0_over_R, blade.tip_loss);
    f.loads[0][k] = s.load.dT / g.dr;
    f.loads[1][k] = s.load.dQ / g.dr;
  }
  std::vector<double> r(g.r_mid.begin(), g.r_mid.begin() + static_cast<std::ptrdiff_t>(n_r));
  std::vector<double> chord(g.chord.begin(), g.chord.begin() + static_cast<std::ptrdiff_t>(n_r));
  std::vector<double> twist(g.twist.begin(), g.twist.begin() + static_cast<std::ptrdiff_t>(n_r));
  std::vector<double> dr(n_r, g.dr), psi(n_az, 0.0);
  const double inv = 1.0 / static_cast<double>(core.azimuth.cos_psi.size());
  for (std::size_t i = 0; i < n_az; ++i) psi[i] = inv * (2.0 * std::numbers::pi * static_cast<double>(i));
  Owned out(PyDict_New());
  if (!out || !Fields::put_object(out.get(), "result", new_object<AeroResult>(std::move(result))) ||
      !Fields::put_object(out.get(), "resolved", PyBool_FromLong(rec.resolved ? 1 : 0)) ||
      !Fields::put_object(out.get(), "n_blades", PyLong_FromUnsignedLongLong(blade.n_blades)) ||
      !Fields::put(out.get(), "r", r) || !Fields::put(out.get(), "dr", dr) || !Fields::put(out.get(), "chord", chord) ||
      !Fields::put(out.get(), "twist", twist) || !Fields::put(out.get(), "psi", psi) || !f.put_all(out.get())) {
    return nullptr;
  }
  return out.release();
}

// One evaluation of each kind of model, recorded.
template <class P>
PyObject* evaluate(const QuasiStaticBEM<P>& m, const RotorInputs& in, const QuasiStaticRotorState*) {
  ElementRecorder rec;
  AeroResult r = compute_forces(m, in, &rec);
  return bem_fields(*m.core, in, rec, std::move(r));
}
template <class P>
PyObject* evaluate(const PittPetersModel<P>& m, const RotorInputs& in, const PittPetersRotorState* st) {
  ElementRecorder rec;
  AeroResult r = compute_forces(m, in, st ? *st : initial_rotor_state(m), &rec).first;
  return bem_fields(*m.core, in, rec, std::move(r));
}
template <class P>
PyObject* evaluate(const OyeBEMModel<P>& m, const RotorInputs& in, const OyeRotorState* st) {
  ElementRecorder rec;
  auto r = compute_forces(m, in, st ? *st : initial_rotor_state(m), &rec);
  if (!r.ok()) return raise(r.failure());
  return bem_fields(*m.core, in, rec, std::move(r.value().first));
}

template <class M> struct StateOf;
template <class P> struct StateOf<QuasiStaticBEM<P>> {
  using type = QuasiStaticRotorState;
  static constexpr const char* name = "QuasiStaticRotorState";
};
template <class P> struct StateOf<PittPetersModel<P>> {
  using type = PittPetersRotorState;
  static constexpr const char* name = "PittPetersRotorState";
};
template <class P> struct StateOf<OyeBEMModel<P>> {
  using type = OyeRotorState;
  static constexpr const char* name = "OyeRotorState";
};

// The distribution of `model` when it is an M; nullopt when it is not one.
template <class M>
std::optional<PyObject*> try_distribution(PyObject* model, PyObject* inputs, PyObject* state) {
  if (!is_instance<M>(model)) return std::nullopt;
  using S = StateOf<M>;
  Shared<M> m;
  Shared<RotorInputs> in;
  Shared<typename S::type> st;
  if (!m.acquire(model) || !to_instance("inputs", inputs, "RotorInputs", in) ||
      !to_opt_instance("state", state, S::name, st)) {
    return nullptr;
  }
  return guarded([&] { return evaluate(*m, *in, st ? &*st : nullptr); });
}

constexpr Param kDistParams[] = {{"model"}, {"inputs"}, {"state", false}};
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
    "(U_P / (omega R)), 'loss_factor' (Prandtl tip x root at phi), 'dT_dr' [N/m] and\n"
    "'dQ_dr' [N m/m] of all blades, 'circulation' [m^2/s] of one blade. Elements in\n"
    "reverse flow carry no load: NaN angles and velocities, zero loads. state=None\n"
    "uses the model's initial state."};

// Free wake ----------------------------------------------------------------------------

template <class P>
PyObject* vpm_fields(const vpm::VpmRotor<P>& rotor, const RotorInputs& in, const vpm::BladeLoadRecorder& rec,
                     std::pair<AeroResult, vpm::VpmRotorState>&& step_result, const BladeGeometry* blade_info) {
  const vpm::LiftingLineGrid& g = rotor.grid;
  const std::size_t n = rotor.n_elements, B = static_cast<std::size_t>(rotor.n_blades);
  const double R = g.r_edge.empty() ? 0.0 : g.r_edge.back(), r0 = g.r_edge.empty() ? 0.0 : g.r_edge.front();
  const double omega_R = in.omega_rad_s * R;
  const bool tip_loss = blade_info ? blade_info->tip_loss : true;
  Fields f(B * n);
  std::vector<double> psi(B, kNaN), theta(B, kNaN);
  for (const vpm::BladeElementSample& s : rec.samples) {
    if (s.blade >= B || s.element >= n) continue;
    const std::size_t k = s.blade * n + s.element, j = s.element;
    psi[s.blade] = s.psi;
    theta[s.blade] = s.theta;
    f.set(k, s.theta, s.U_P, s.U_T, g.twist[j], g.chord[j], omega_R, polar_at(rotor.polar, j),
          static_cast<double>(B), R > 0.0 ? g.r_mid[j] / R : 0.0, R > 0.0 ? r0 / R : 0.0, tip_loss);
    f.loads[0][k] = s.dT / g.dr[j];
    f.loads[1][k] = s.dQ / g.dr[j];
    f.loads[2][k] = s.circulation;
  }
  for (std::size_t b = 0; b < B; ++b) psi[b] = std::fmod(psi[b], 2.0 * std::numbers::pi);
  Owned out(PyDict_New());
  PyObject* pair = pair_result(std::move(step_result));
  if (!out || pair == nullptr) {
    Py_XDECREF(pair);
    return nullptr;
  }
  if (!Fields::put_object(out.get(), "n_blades", PyLong_FromSize_t(B)) || !Fields::put(out.get(), "r", g.r_mid) ||
      !Fields::put(out.get(), "dr", g.dr) || !Fields::put(out.get(), "chord", g.chord) ||
      !Fields::put(out.get(), "twist", g.twist) || !Fields::put(out.get(), "psi", psi) || !f.put_all(out.get())) {
    Py_DECREF(pair);
    return nullptr;
  }
  PyObject* first = PyTuple_GetItem(pair, 0);
  PyObject* second = PyTuple_GetItem(pair, 1);
  PyObject* triple = PyTuple_Pack(3, first, second, out.get());
  Py_DECREF(pair);
  return triple;
}

constexpr Param kVpmStepParams[] = {{"rotor"}, {"inputs"}, {"state"}, {"dt"}, {"integration_method", false}};
constexpr Signature kVpmStepSig("vpm_step_loads", kVpmStepParams);

template <class P>
std::optional<PyObject*> try_vpm_step(PyObject* const* a) {
  using Rotor = vpm::VpmRotor<P>;
  if (!is_instance<Rotor>(a[0])) return std::nullopt;
  Shared<Rotor> m;
  Shared<RotorInputs> in;
  Shared<vpm::VpmRotorState> st;
  double dt;
  IntegrationMethod method;
  if (!m.acquire(a[0]) || !to_instance("inputs", a[1], "RotorInputs", in) ||
      !to_instance("state", a[2], "VpmRotorState", st) || !to_f64("dt", a[3], dt) ||
      !to_integration_method("integration_method", a[4], method)) {
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    vpm::BladeLoadRecorder rec;
    auto r = vpm::step(*m, *in, *st, dt, method, &rec);
    return vpm_fields(*m, *in, rec, std::move(r), nullptr);
  });
}

PyObject* vpm_step_loads(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[5];
  if (!parse_fastcall(kVpmStepSig, args, nargs, kw, a)) return nullptr;
  for (auto attempt : {try_vpm_step<LinearPolar>, try_vpm_step<TabulatedPolar>, try_vpm_step<ElementPolars>}) {
    if (std::optional<PyObject*> r = attempt(a)) return *r;
  }
  wrong_type("rotor", a[0], "a free-wake rotor");
  return nullptr;
}

PyMethodDef kVpmStepDef = {
    "vpm_step_loads", as_cfunction(&vpm_step_loads), METH_FASTCALL | METH_KEYWORDS,
    "vpm_step_loads(rotor, inputs, state, dt, integration_method=None)\n--\n\n"
    "rotor.step(inputs, state, dt) and the loads of every blade element in that step:\n"
    "(AeroResult, VpmRotorState, dict). The dict holds 'n_blades', per element 'r',\n"
    "'dr', 'chord' [m] and 'twist' [rad] of the lifting line, per blade 'psi' [rad],\n"
    "and flat blade-major arrays of n_blades x n_elements values: 'theta', 'U_P',\n"
    "'U_T', 'phi', 'alpha', 'cl', 'cd', 'inflow_ratio', 'loss_factor' (the Prandtl\n"
    "factor at phi, a comparison only: the wake itself makes the tip loss), 'dT_dr'\n"
    "and 'dQ_dr' of that blade, and its bound 'circulation' [m^2/s]."};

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

PyObject* make_distribution() { return create_function(&kDistDef); }
PyObject* make_vpm_step_loads() { return create_function(&kVpmStepDef); }
PyObject* make_lifting_line_radii() { return create_function(&kRadiiDef); }

}  // namespace aelith::py
