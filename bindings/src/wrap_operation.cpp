// Rotor operation on the blade-element models: inflow relaxation
// (relax_inflow_py) and the cyclic trim solver (solve_trim_cyclic_py with its
// TrimResult).
#include <variant>

#include "aelith/relax.hpp"
#include "aelith/trim.hpp"
#include "frame/args.hpp"
#include "frame/types.hpp"
#include "operation_args.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

// Aero dispatch ---------------------------------------------------------------------

bool resolve_aero_model(PyObject* aero, std::optional<AeroModel>& out) {
  // Tries the six bound model classes in a fixed order. || stops at the first try_copy_model that
  // matches, and that call fills out with a copy of the model.
  const bool matched = try_copy_model<QuasiStaticBEM<LinearPolar>>(aero, out) ||
                       try_copy_model<QuasiStaticBEM<TabulatedPolar>>(aero, out) ||
                       try_copy_model<PittPetersModel<LinearPolar>>(aero, out) ||
                       try_copy_model<PittPetersModel<TabulatedPolar>>(aero, out) ||
                       try_copy_model<OyeBEMModel<LinearPolar>>(aero, out) ||
                       try_copy_model<OyeBEMModel<TabulatedPolar>>(aero, out);
  // A ValueError is set here only when no class matched. The return value is whether out was
  // filled, not the matched flag.
  if (!matched) {
    PyErr_SetString(PyExc_ValueError, "aero must be a QuasiStaticBEM, PittPetersModel, or OyeBEMModel instance");
  }
  return out.has_value();
}

// The state object must be an instance of S. Otherwise a TypeError names its actual type and the
// class the model expects. If PyType_GetName fails, its own error is left set instead.
template <class S>
bool copy_state(PyObject* state, const char* expected, InflowState& out) {
  if (!is_instance<S>(state)) {
    Owned tn(PyType_GetName(Py_TYPE(state)));
    if (tn) PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", tn.get(), expected);
    return false;
  }
  Shared<S> s;
  if (!s.acquire(state)) return false;
  // emplace<S> constructs the S alternative of out from *s. out therefore holds a copy, not the
  // Python object.
  out.emplace<S>(*s);
  return true;
}

// The state argument as the state class of the resolved model.
bool convert_state(const AeroModel& model, PyObject* state, InflowState& out) {
  // model.index() is the variant alternative position. Indices 0 and 1 take the quasi-static
  // state, 2 and 3 the Pitt-Peters state, and any higher index the Oye state. These cases must
  // follow the order of AeroModel's alternatives.
  const char* expected = state_class_name(model);
  switch (model.index()) {
    case 0:
    case 1: return copy_state<QuasiStaticRotorState>(state, expected, out);
    case 2:
    case 3: return copy_state<PittPetersRotorState>(state, expected, out);
    default: return copy_state<OyeRotorState>(state, expected, out);
  }
}

// relax_inflow_py ---------------------------------------------------------------------

constexpr Param kRelaxParams[] = {{"aero"}, {"state"}, {"inputs"}, {"n_steps", "200"}, {"dt", "0.005"}};
constexpr Signature kRelaxSig("relax_inflow_py", kRelaxParams);

// n_steps and dt start at 200 and 0.005, so omitted slots keep those values. inputs and the
// numbers are converted before the aero model and the state, so errors in them are reported first.
PyObject* relax_inflow_py(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[5];
  if (!parse_fastcall(kRelaxSig, args, nargs, kw, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    Shared<RotorInputs> in;
    std::uint64_t n_steps = 200;
    double dt = 0.005;
    if (!to_instance("inputs", a[2], in) || (a[3] && !to_u64("n_steps", a[3], n_steps)) ||
        (a[4] && !to_f64("dt", a[4], dt))) {
      return nullptr;
    }
    std::optional<AeroModel> model;
    InflowState state;
    if (!resolve_aero_model(a[0], model) || !convert_state(*model, a[1], state)) return nullptr;
    // n_steps is cast from 64 bits to size_t. relax_inflow returns a new InflowState, and
    // from_state turns it back into the matching Python state class.
    Result<InflowState> r = relax_inflow(*model, state, *in, static_cast<std::size_t>(n_steps), dt);
    if (!r.ok()) return raise(r.failure());
    return from_state(r.value());
  });
}

// solve_trim_cyclic_py ----------------------------------------------------------------

constexpr Param kTrimParams[] = {
    {"aero"},
    {"state"},
    {"base_inputs"},
    {"target_moment", "..."},
    {"tilt_lon_init", "0.0"},
    {"tilt_lat_init", "0.0"},
    {"tilt_min", "..."},
    {"tilt_max", "0.2617993877991494"},
    {"tolerance_Nm", "0.02"},
    {"max_iterations", "50"},
    {"probe_rad", "0.008726646259971648"},
    {"dt_relax", "0.005"},
    {"n_inflow_relax", "100"},
    {"n_settle", "0"},
};
// Fourteen slots, in the order of kTrimParams.
constexpr Signature kTrimSig("solve_trim_cyclic_py", kTrimParams, 3);

// Each optional slot is converted only when present. An absent slot leaves the matching
// TrimSettings field at its initial value. The three counts go through to_count, and target_moment
// is split into target_Mx and target_My.
PyObject* solve_trim_cyclic_py(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[14];
  if (!parse_fastcall(kTrimSig, args, nargs, kw, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    Shared<RotorInputs> in;
    TrimSettings s;
    if (!to_instance("base_inputs", a[2], in) ||
        (a[3] && !to_moment_pair("target_moment", a[3], s.target_Mx, s.target_My)) ||
        (a[4] && !to_f64("tilt_lon_init", a[4], s.tilt_lon_init)) ||
        (a[5] && !to_f64("tilt_lat_init", a[5], s.tilt_lat_init)) ||
        (a[6] && !to_f64("tilt_min", a[6], s.tilt_min)) || (a[7] && !to_f64("tilt_max", a[7], s.tilt_max)) ||
        (a[8] && !to_f64("tolerance_Nm", a[8], s.tolerance_Nm)) ||
        (a[9] && !to_count("max_iterations", a[9], s.max_iterations)) ||
        (a[10] && !to_f64("probe_rad", a[10], s.probe_rad)) ||
        (a[11] && !to_f64("dt_relax", a[11], s.dt_relax)) ||
        (a[12] && !to_count("n_inflow_relax", a[12], s.n_inflow_relax)) ||
        (a[13] && !to_count("n_settle", a[13], s.n_settle))) {
      return nullptr;
    }
    std::optional<AeroModel> model;
    InflowState state;
    if (!resolve_aero_model(a[0], model) || !convert_state(*model, a[1], state)) return nullptr;
    // The model and the state are resolved exactly as in relax_inflow_py before the trim solver
    // runs.
    Result<TrimResult> r = solve_trim_cyclic(*model, state, *in, s);
    if (!r.ok()) return raise(r.failure());
    return new_object<TrimResult>(std::move(r).value());
  });
}

// TrimResult ------------------------------------------------------------------------------

PyObject* trim_final_state(const TrimResult& r) { return from_state(r.final_state); }
// iterations is a size_t, exposed through PyLong_FromSize_t.
PyObject* trim_iterations(const TrimResult& r) { return PyLong_FromSize_t(r.iterations); }

// Every property is read-only. final_state is converted through from_state on each read, so it
// comes back as the state class of the model that was trimmed.
PyGetSetDef kTrimResultGetSet[] = {
    computed<trim_final_state>("final_state"),
    readonly<&TrimResult::tilt_lon>("tilt_lon"),
    readonly<&TrimResult::tilt_lat>("tilt_lat"),
    readonly<&TrimResult::Mx_residual>("Mx_residual"),
    readonly<&TrimResult::My_residual>("My_residual"),
    computed<trim_iterations>("iterations"),
    readonly<&TrimResult::converged>("converged"),
    kEndGetSet};

}  // namespace

PyObject* make_relax_inflow_py() { return create_function(&relax_inflow_py, kRelaxSig); }
PyObject* make_solve_trim_cyclic_py() { return create_function(&solve_trim_cyclic_py, kTrimSig); }

// tp_new is null, so TrimResult has no Python constructor. In this code its instances come only
// from solve_trim_cyclic_py.
PyObject* make_TrimResult() {
  return register_class<TrimResult>({
      .name = "aelith._aelith.TrimResult",
      .doc = nullptr,
      .subclassable = false,
      .tp_new = nullptr,
      .getset = kTrimResultGetSet,
  });
}

}  // namespace aelith::py
