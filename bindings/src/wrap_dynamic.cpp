// The dynamic-inflow models: Pitt-Peters (three inflow states) and Oye
// (two filtered inflow states per element), with their state classes.
#include "aelith/oye.hpp"
#include "aelith/pitt_peters.hpp"
#include "frame/record.hpp"
#include "model_binding.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

// One-name parameter list that both the Pitt-Peters and the Oye from_array signatures below use.
constexpr Param kArrParam[] = {{"arr"}};

// Pitt-Peters ------------------------------------------------------------------

template <class P>
struct PittPetersInfo : BemModelInfo<PittPetersModel<P>, P, PittPetersRotorState> {
  // Stem that ModelBinding reads from this info type. The Linear and Tabulated factories at the
  // end of the file each instantiate it with a different polar.
  static constexpr const char* stem = "_PittPetersModel";
  // The inherited Settings is kept here, and only its n_psi is read. That value is held as a
  // 64-bit integer and is cast to size_t for make_pitt_peters_model.
  static PittPetersModel<P> build(const RotorDefinition& d, const P& p, const typename PittPetersInfo::Settings& s) {
    return make_pitt_peters_model(d, p, static_cast<std::size_t>(s.n_psi));
  }
};

// The three inflow states as float fields. This one table drives the constructor signature,
// record_new and the settable properties in make_PittPetersRotorState. Its order therefore fixes
// the positional order lambda_0, lambda_c, lambda_s.
constexpr FloatField<PittPetersRotorState> kPpStateFields[] = {{"lambda_0", &PittPetersRotorState::lambda_0},
                                                              {"lambda_c", &PittPetersRotorState::lambda_c},
                                                              {"lambda_s", &PittPetersRotorState::lambda_s}};
// The signature parameters are derived from the field table, so the constructor signature and the
// fields cannot list different names.
constexpr auto kPpStateParams = params_of(kPpStateFields);
constexpr Signature kPpStateSig("PittPetersRotorState.__new__", kPpStateParams);
constexpr Signature kPpFromArraySig("PittPetersRotorState.from_array", kArrParam);

// Holds self through Shared while to_array reads it. A failed acquire returns nullptr with the
// Python error it set.
PyObject* pp_state_to_array(PyObject* self, PyObject*) {
  Shared<PittPetersRotorState> s;
  if (!s.acquire(self)) return nullptr;
  return array_result(to_array(*s));
}

// Parses the single arr argument and takes it as a run of doubles through to_state_values.
// pitt_peters_state_from_array then judges the length. A failed Result is raised instead of
// returning an object.
PyObject* pp_state_from_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<PittPetersRotorState> s;
  if (!s.acquire(self)) return nullptr;
  PyObject* a[1];
  const double* data;
  std::size_t n;
  if (!parse_fastcall(kPpFromArraySig, args, nargs, kw, a) || !to_state_values("arr", a[0], data, n)) return nullptr;
  Result<PittPetersRotorState> r = pitt_peters_state_from_array({data, n});
  if (!r.ok()) return raise(r.failure());
  // The result is a new PittPetersRotorState built from the array; self is left as it was.
  return new_object<PittPetersRotorState>(std::move(r).value());
}

// Oye -----------------------------------------------------------------------------

constexpr Param kOyeParams[] = {{"defn"}, {"polar"}, {"n_psi_elements"}, {"coupling_k"}};

// Oye replaces the inherited Settings with its own pair. It therefore also supplies ctor_params
// and convert_settings, so that coupling_k can be parsed.
template <class P>
struct OyeInfo : BemModelInfo<OyeBEMModel<P>, P, OyeRotorState> {
  struct Settings {
    std::uint64_t n_psi = 0;
    double coupling_k = 0.0;
  };
  static constexpr const char* stem = "_OyeBEMModel";
  // The constructor takes defn, polar, n_psi_elements and coupling_k. convert_settings gets the
  // slots after defn and polar, so a[0] is n_psi_elements and a[1] is coupling_k.
  static constexpr const auto& ctor_params = kOyeParams;
  // Adds a read-only coupling_k property to each Oye model class. It reads the value from the
  // built model.
  static constexpr PyGetSetDef extra_property = readonly<&OyeBEMModel<P>::coupling_k>("coupling_k");
  // The && chain stops at the first conversion that fails and leaves that conversion's Python
  // error set.
  static bool convert_settings(PyObject** a, Settings& s) {
    return to_u64("n_psi_elements", a[0], s.n_psi) && to_f64("coupling_k", a[1], s.coupling_k);
  }
  static OyeBEMModel<P> build(const RotorDefinition& d, const P& p, const Settings& s) {
    return make_oye_bem_model(d, p, static_cast<std::size_t>(s.n_psi), s.coupling_k);
  }
};

constexpr Param kOyeStateParams[] = {{"W_int"}, {"W"}};
constexpr Signature kOyeStateSig("OyeRotorState.__new__", kOyeStateParams);
constexpr Param kZerosParams[] = {{"n_elements"}};
constexpr Signature kOyeZerosSig("OyeRotorState.zeros", kZerosParams);
constexpr Signature kOyeFromArraySig("OyeRotorState.from_array", kArrParam);

// W_int and W may be any array-like. contiguous_view then needs each to be a contiguous run of
// doubles. Both are copied into vectors, and make_oye_state decides whether the pair forms a valid
// state.
PyObject* oye_state_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[2];
  PyArrayObject *w_int, *w;
  if (!parse_tuple(kOyeStateSig, args, kwargs, a) || !to_array_any("W_int", a[0], w_int) ||
      !to_array_any("W", a[1], w)) {
    return nullptr;
  }
  const double *d_int, *d_w;
  std::size_t n_int, n_w;
  if (!contiguous_view(w_int, d_int, n_int) || !contiguous_view(w, d_w, n_w)) return nullptr;
  return guarded([&]() -> PyObject* {
    Result<OyeRotorState> r = make_oye_state({d_int, d_int + n_int}, {d_w, d_w + n_w});
    if (!r.ok()) return raise(r.failure());
    return new_object<OyeRotorState>(type, std::move(r).value());
  });
}

// Static method. n_elements is parsed as an unsigned 64-bit value and cast to size_t before
// oye_state_zeros builds the state.
PyObject* oye_zeros(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[1];
  std::uint64_t n;
  if (!parse_fastcall(kOyeZerosSig, args, nargs, kw, a) || !to_u64("n_elements", a[0], n)) return nullptr;
  return guarded([&] { return new_object<OyeRotorState>(oye_state_zeros(static_cast<std::size_t>(n))); });
}

PyObject* oye_state_to_array(PyObject* self, PyObject*) {
  Shared<OyeRotorState> s;
  if (!s.acquire(self)) return nullptr;
  return guarded([&] { return array_result(to_array(*s)); });
}

// Same flow as the Pitt-Peters from_array, except that oye_state_from_array rebuilds an
// OyeRotorState from the flat vector.
PyObject* oye_from_array_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<OyeRotorState> s;
  if (!s.acquire(self)) return nullptr;
  PyObject* a[1];
  const double* data;
  std::size_t n;
  if (!parse_fastcall(kOyeFromArraySig, args, nargs, kw, a) || !to_state_values("arr", a[0], data, n)) return nullptr;
  return guarded([&]() -> PyObject* {
    Result<OyeRotorState> r = oye_state_from_array({data, n});
    if (!r.ok()) return raise(r.failure());
    return new_object<OyeRotorState>(std::move(r).value());
  });
}

// One getter template serves both vector members. The pointer-to-member M selects W_int or W, and
// array_result converts that vector on each read.
template <std::vector<double> OyeRotorState::*M>
PyObject* oye_values(const OyeRotorState& s) {
  return array_result(s.*M);
}

// Both properties are computed getters with no setter. W_int and W therefore change only when a
// new state is built.
PyGetSetDef kOyeStateGetSet[] = {
    computed<oye_values<&OyeRotorState::W_int>>("W_int"),
    computed<oye_values<&OyeRotorState::W>>("W"),
    kEndGetSet};

}  // namespace

// The method table is static because CPython keeps pointers into a type's PyMethodDef array for as
// long as the type lives.
PyObject* make_PittPetersRotorState() {
  static PyMethodDef methods[] = {noargs_row("to_array", pp_state_to_array),
                                  method_row(&pp_state_from_array, kPpFromArraySig), kEndMethods};
  // The class is not subclassable. Its constructor is the record_new generated from
  // kPpStateFields, so the three fields are both the constructor arguments and settable
  // properties.
  return register_class<PittPetersRotorState>({
      .name = "aelith._aelith.PittPetersRotorState",
      .doc = text_signature(kPpStateSig, false),
      .subclassable = false,
      .tp_new = record_new<PittPetersRotorState, kPpStateFields, kPpStateSig>,
      .getset = properties_of<kPpStateFields, Access::settable>(),
      .methods = methods,
  });
}

// zeros is registered as a static method. to_array and from_array are instance methods that read
// self.
PyObject* make_OyeRotorState() {
  static PyMethodDef methods[] = {static_method_row(&oye_zeros, kOyeZerosSig), noargs_row("to_array", oye_state_to_array),
                                  method_row(&oye_from_array_method, kOyeFromArraySig), kEndMethods};
  return register_class<OyeRotorState>({
      .name = "aelith._aelith.OyeRotorState",
      .doc = text_signature(kOyeStateSig, false),
      .subclassable = false,
      .tp_new = oye_state_new,
      .getset = kOyeStateGetSet,
      .methods = methods,
  });
}

// Each factory pairs a model family with a polar type through ModelBinding: Pitt-Peters or Oye,
// each with LinearPolar or TabulatedPolar.
PyObject* make_PittPetersModelLinear() { return ModelBinding<PittPetersInfo<LinearPolar>>::make(); }
PyObject* make_PittPetersModelTabulated() { return ModelBinding<PittPetersInfo<TabulatedPolar>>::make(); }
PyObject* make_OyeBEMModelLinear() { return ModelBinding<OyeInfo<LinearPolar>>::make(); }
PyObject* make_OyeBEMModelTabulated() { return ModelBinding<OyeInfo<TabulatedPolar>>::make(); }

}  // namespace aelith::py
