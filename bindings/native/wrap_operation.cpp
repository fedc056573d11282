// Inflow relaxation and cyclic trim for every blade-element model class, the
// element-polar ones included (relax_inflow, solve_trim_cyclic): the same core
// functions and arguments as _aelith's relax_inflow_py and solve_trim_cyclic_py.
#include <variant>

#include "aelith/relax.hpp"
#include "aelith/trim.hpp"
#include "frame/args.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"
#include "src/operation_args.hpp"

namespace aelith::py {
namespace {

// Exposes inflow relaxation and cyclic trim to Python for nine blade-element model classes: three
// inflow models, each over three polar kinds. Each entry parses its arguments by signature and
// converts the scalar and input arguments first. It then copies the model into an AeroModel and
// the state into an InflowState and calls the core, raising a failed Result as an exception and
// wrapping a good one in a new Python object. Every conversion failure leaves a Python exception
// set and returns nullptr. Here the nine classes are tried in order and the first match copies
// into out; the result is whether a model was copied, so a class that matched but could not be
// copied also gives false.
bool resolve_aero_model(PyObject* aero, std::optional<AeroModel>& out) {
  const bool matched = try_copy_model<QuasiStaticBEM<LinearPolar>>(aero, out) ||
                       try_copy_model<QuasiStaticBEM<TabulatedPolar>>(aero, out) ||
                       try_copy_model<QuasiStaticBEM<ElementPolars>>(aero, out) ||
                       try_copy_model<PittPetersModel<LinearPolar>>(aero, out) ||
                       try_copy_model<PittPetersModel<TabulatedPolar>>(aero, out) ||
                       try_copy_model<PittPetersModel<ElementPolars>>(aero, out) ||
                       try_copy_model<OyeBEMModel<LinearPolar>>(aero, out) ||
                       try_copy_model<OyeBEMModel<TabulatedPolar>>(aero, out) ||
                       try_copy_model<OyeBEMModel<ElementPolars>>(aero, out);
  if (!matched) wrong_type("aero", aero, "a quasi-static, Pitt-Peters or Oye model");
  return out.has_value();
}

// The state argument as an InflowState of whichever kind it is; the core checks
// that it is the model's kind.
bool convert_state(PyObject* state, InflowState& out) {
  // Copies whichever state class S the tag pointer names; a failed acquire returns false with its
  // error left set, otherwise the variant takes a copy of *s.
  auto copy = [&]<class S>(S*) -> bool {
    Shared<S> s;
    if (!s.acquire(state)) return false;
    out.emplace<S>(*s);
    return true;
  };
  // The null pointers only carry the type to the lambda's template parameter and are never
  // dereferenced.
  if (is_instance<QuasiStaticRotorState>(state)) return copy(static_cast<QuasiStaticRotorState*>(nullptr));
  if (is_instance<PittPetersRotorState>(state)) return copy(static_cast<PittPetersRotorState*>(nullptr));
  if (is_instance<OyeRotorState>(state)) return copy(static_cast<OyeRotorState*>(nullptr));
  // Any other object is reported through wrong_type under the name 'state', and its result becomes
  // the return value.
  return wrong_type("state", state, "QuasiStaticRotorState, PittPetersRotorState or OyeRotorState");
}

// relax_inflow ------------------------------------------------------------------

constexpr Param kRelaxParams[] = {{"aero"}, {"state"}, {"inputs"}, {"n_steps", "..."}, {"dt", "..."}};
constexpr Signature kRelaxSig("relax_inflow", kRelaxParams);

PyObject* relax(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[5];
  // Optional arguments the caller leaves out stay nullptr in a, which is why each one below is
  // converted only when present.
  if (!parse_fastcall(kRelaxSig, args, nargs, kw, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    Shared<RotorInputs> in;
    // These defaults must agree with the text signature in kRelaxDef's docstring, which is what
    // Python shows as the defaults.
    std::size_t n_steps = 200;
    double dt = 0.005;
    if (!to_instance("inputs", a[2], in) || (a[3] && !to_count("n_steps", a[3], n_steps)) ||
        (a[4] && !to_f64("dt", a[4], dt))) {
      return nullptr;
    }
    std::optional<AeroModel> model;
    InflowState state;
    // The model and state are copied only after every cheaper argument has converted.
    if (!resolve_aero_model(a[0], model) || !convert_state(a[1], state)) return nullptr;
    Result<InflowState> r = relax_inflow(*model, state, *in, n_steps, dt);
    if (!r.ok()) return raise(r.failure());
    return from_state(r.value());
  });
}

PyMethodDef kRelaxDef = {
    "relax_inflow", as_cfunction(&relax), METH_FASTCALL | METH_KEYWORDS,
    "relax_inflow(aero, state, inputs, n_steps=200, dt=0.005)\n--\n\n"
    "n_steps semi-implicit inflow updates of dt [s] at fixed inputs, for any\n"
    "blade-element model class (element-polar ones included); a new state."};

// solve_trim_cyclic --------------------------------------------------------------

constexpr Param kTrimParams[] = {
    {"aero"},           {"state"},           {"base_inputs"},    {"target_moment", "..."},
    {"tilt_lon_init", "..."}, {"tilt_lat_init", "..."}, {"tilt_min", "..."}, {"tilt_max", "..."},
    {"tolerance_Nm", "..."},  {"max_iterations", "..."}, {"probe_rad", "..."}, {"dt_relax", "..."},
    {"n_inflow_relax", "..."}, {"n_settle", "..."},
};
// The 3 matches the three leading parameters that come before the '*' in the docstring's
// signature.
constexpr Signature kTrimSig("solve_trim_cyclic", kTrimParams, 3);

PyObject* trim(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[14];
  if (!parse_fastcall(kTrimSig, args, nargs, kw, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    Shared<RotorInputs> in;
    // TrimSettings' own initial values serve every argument left out, so they must agree with the
    // defaults in kTrimDef's docstring.
    TrimSettings s;
    if (!to_instance("base_inputs", a[2], in) ||
        (a[3] && !to_moment_pair("target_moment", a[3], s.target_Mx, s.target_My)) ||
        (a[4] && !to_f64("tilt_lon_init", a[4], s.tilt_lon_init)) ||
        (a[5] && !to_f64("tilt_lat_init", a[5], s.tilt_lat_init)) ||
        (a[6] && !to_f64("tilt_min", a[6], s.tilt_min)) || (a[7] && !to_f64("tilt_max", a[7], s.tilt_max)) ||
        (a[8] && !to_f64("tolerance_Nm", a[8], s.tolerance_Nm)) ||
        (a[9] && !to_count("max_iterations", a[9], s.max_iterations)) ||
        (a[10] && !to_f64("probe_rad", a[10], s.probe_rad)) || (a[11] && !to_f64("dt_relax", a[11], s.dt_relax)) ||
        (a[12] && !to_count("n_inflow_relax", a[12], s.n_inflow_relax)) ||
        (a[13] && !to_count("n_settle", a[13], s.n_settle))) {
      return nullptr;
    }
    // Written as a negated <= so that a NaN bound, for which every comparison is false, is refused
    // too: tilt_min=NaN gives false here and raises ValueError before any model is copied.
    if (!(s.tilt_min <= s.tilt_max)) {
      PyErr_SetString(PyExc_ValueError, "tilt_min must be <= tilt_max (neither NaN)");
      return nullptr;
    }
    std::optional<AeroModel> model;
    InflowState state;
    if (!resolve_aero_model(a[0], model) || !convert_state(a[1], state)) return nullptr;
    Result<TrimResult> r = solve_trim_cyclic(*model, state, *in, s);
    if (!r.ok()) return raise(r.failure());
    // The trim result is moved out of the Result into the new TrimResult object.
    return new_object<TrimResult>(std::move(r).value());
  });
}

PyMethodDef kTrimDef = {
    "solve_trim_cyclic", as_cfunction(&trim), METH_FASTCALL | METH_KEYWORDS,
    "solve_trim_cyclic(aero, state, base_inputs, *, target_moment=(0.0, 0.0), tilt_lon_init=0.0, "
    "tilt_lat_init=0.0, tilt_min=-0.2617993877991494, tilt_max=0.2617993877991494, tolerance_Nm=0.02, "
    "max_iterations=50, probe_rad=0.008726646259971648, dt_relax=0.005, n_inflow_relax=100, n_settle=0)\n--\n\n"
    "The cyclic trim of _aelith's solve_trim_cyclic_py for any blade-element model\n"
    "class (element-polar ones included)."};

}  // namespace

PyObject* make_relax_inflow() { return native_function(&kRelaxDef); }
PyObject* make_solve_trim_cyclic() { return native_function(&kTrimDef); }

}  // namespace aelith::py
