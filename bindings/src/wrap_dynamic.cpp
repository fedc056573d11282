// The dynamic-inflow models: Pitt-Peters (three inflow states) and Oye
// (two filtered inflow states per element), with their state classes.
#include "aelith/oye.hpp"
#include "aelith/pitt_peters.hpp"
#include "model_binding.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

constexpr Param kArrParam[] = {{"arr"}};

// Pitt-Peters ------------------------------------------------------------------

template <class P>
struct PittPetersInfo : ModelInfoBase<PittPetersModel<P>, P, PittPetersRotorState> {
  static constexpr const char* state_name = "PittPetersRotorState";
  static PittPetersModel<P> build(const RotorDefinition& d, const P& p, std::size_t n_psi,
                                  const typename PittPetersInfo::Extra&) {
    return make_pitt_peters_model(d, p, n_psi);
  }
};

struct PpLinear : PittPetersInfo<LinearPolar> {
  static constexpr const char* name = "_PittPetersModelLinear";
  static constexpr const char* qualified_name = "aelith._aelith._PittPetersModelLinear";
  static constexpr const char* polar_name = "LinearPolar";
  static constexpr const char* doc = "_PittPetersModelLinear(defn, polar, n_psi_elements)\n--\n\n";
};

struct PpTabulated : PittPetersInfo<TabulatedPolar> {
  static constexpr const char* name = "_PittPetersModelTabulated";
  static constexpr const char* qualified_name = "aelith._aelith._PittPetersModelTabulated";
  static constexpr const char* polar_name = "TabulatedPolar";
  static constexpr const char* doc = "_PittPetersModelTabulated(defn, polar, n_psi_elements)\n--\n\n";
};

constexpr Param kPpStateParams[] = {{"lambda_0"}, {"lambda_c"}, {"lambda_s"}};
constexpr Signature kPpStateSig("PittPetersRotorState.__new__", kPpStateParams);
constexpr Signature kPpFromArraySig("PittPetersRotorState.from_array", kArrParam);

PyObject* pp_state_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[3];
  PittPetersRotorState s;
  if (!parse_tuple(kPpStateSig, args, kwargs, a) || !to_f64("lambda_0", a[0], s.lambda_0) ||
      !to_f64("lambda_c", a[1], s.lambda_c) || !to_f64("lambda_s", a[2], s.lambda_s)) {
    return nullptr;
  }
  return new_object<PittPetersRotorState>(type, std::move(s));
}

PyObject* pp_state_to_array(PyObject* self, PyObject*) {
  Shared<PittPetersRotorState> s;
  if (!s.acquire(self)) return nullptr;
  return array_result(to_array(*s));
}

PyObject* pp_state_from_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<PittPetersRotorState> s;
  if (!s.acquire(self)) return nullptr;
  PyObject* a[1];
  const double* data;
  std::size_t n;
  if (!parse_fastcall(kPpFromArraySig, args, nargs, kw, a) || !to_state_values("arr", a[0], data, n)) return nullptr;
  Result<PittPetersRotorState> r = pitt_peters_state_from_array({data, n});
  if (!r.ok()) return raise(r.failure());
  return new_object<PittPetersRotorState>(std::move(r).value());
}

PyMethodDef kPpStateMethods[] = {
    {"to_array", pp_state_to_array, METH_NOARGS, "to_array($self)\n--\n\n"},
    {"from_array", as_cfunction(&pp_state_from_array), METH_FASTCALL | METH_KEYWORDS,
     "from_array($self, arr)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef kPpStateGetSet[] = {
    {"lambda_0", get_f64<PittPetersRotorState, &PittPetersRotorState::lambda_0>,
     set_f64<PittPetersRotorState, &PittPetersRotorState::lambda_0>, nullptr, nullptr},
    {"lambda_c", get_f64<PittPetersRotorState, &PittPetersRotorState::lambda_c>,
     set_f64<PittPetersRotorState, &PittPetersRotorState::lambda_c>, nullptr, nullptr},
    {"lambda_s", get_f64<PittPetersRotorState, &PittPetersRotorState::lambda_s>,
     set_f64<PittPetersRotorState, &PittPetersRotorState::lambda_s>, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Oye -----------------------------------------------------------------------------

struct Coupling {
  double k = 0.0;
};
constexpr Param kOyeParams[] = {{"defn"}, {"polar"}, {"n_psi_elements"}, {"coupling_k"}};

template <class P>
PyObject* oye_coupling(const OyeBEMModel<P>& m) {
  return PyFloat_FromDouble(m.coupling_k);
}

template <class P>
struct OyeInfo : ModelInfoBase<OyeBEMModel<P>, P, OyeRotorState> {
  using Extra = Coupling;
  static constexpr const char* state_name = "OyeRotorState";
  static constexpr const auto& ctor_params = kOyeParams;
  static constexpr PyGetSetDef extra_property = {"coupling_k", get_with<OyeBEMModel<P>, oye_coupling<P>>,
                                                 nullptr, nullptr, nullptr};
  static bool convert_extra(PyObject** a, Extra& e) { return to_f64("coupling_k", a[0], e.k); }
  static OyeBEMModel<P> build(const RotorDefinition& d, const P& p, std::size_t n_psi, const Extra& e) {
    return make_oye_bem_model(d, p, n_psi, e.k);
  }
};

struct OyeLinear : OyeInfo<LinearPolar> {
  static constexpr const char* name = "_OyeBEMModelLinear";
  static constexpr const char* qualified_name = "aelith._aelith._OyeBEMModelLinear";
  static constexpr const char* polar_name = "LinearPolar";
  static constexpr const char* doc = "_OyeBEMModelLinear(defn, polar, n_psi_elements, coupling_k)\n--\n\n";
};

struct OyeTabulated : OyeInfo<TabulatedPolar> {
  static constexpr const char* name = "_OyeBEMModelTabulated";
  static constexpr const char* qualified_name = "aelith._aelith._OyeBEMModelTabulated";
  static constexpr const char* polar_name = "TabulatedPolar";
  static constexpr const char* doc = "_OyeBEMModelTabulated(defn, polar, n_psi_elements, coupling_k)\n--\n\n";
};

constexpr Param kOyeStateParams[] = {{"W_int"}, {"W"}};
constexpr Signature kOyeStateSig("OyeRotorState.__new__", kOyeStateParams);
constexpr Param kZerosParams[] = {{"n_elements"}};
constexpr Signature kOyeZerosSig("OyeRotorState.zeros", kZerosParams);
constexpr Signature kOyeFromArraySig("OyeRotorState.from_array", kArrParam);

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

template <std::vector<double> OyeRotorState::*M>
PyObject* oye_values(const OyeRotorState& s) {
  return array_result(s.*M);
}

PyMethodDef kOyeStateMethods[] = {
    {"zeros", as_cfunction(&oye_zeros), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "zeros(n_elements)\n--\n\n"},
    {"to_array", oye_state_to_array, METH_NOARGS, "to_array($self)\n--\n\n"},
    {"from_array", as_cfunction(&oye_from_array_method), METH_FASTCALL | METH_KEYWORDS,
     "from_array($self, arr)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef kOyeStateGetSet[] = {
    {"W_int", get_with<OyeRotorState, oye_values<&OyeRotorState::W_int>>, nullptr, nullptr, nullptr},
    {"W", get_with<OyeRotorState, oye_values<&OyeRotorState::W>>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

}  // namespace

PyObject* make_PittPetersRotorState() {
  return register_class<PittPetersRotorState>({
      .name = "aelith._aelith.PittPetersRotorState",
      .doc = "PittPetersRotorState(lambda_0, lambda_c, lambda_s)\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = pp_state_new,
      .tp_dealloc = nullptr,
      .getset = kPpStateGetSet,
      .methods = kPpStateMethods,
  });
}

PyObject* make_OyeRotorState() {
  return register_class<OyeRotorState>({
      .name = "aelith._aelith.OyeRotorState",
      .doc = "OyeRotorState(W_int, W)\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = oye_state_new,
      .tp_dealloc = nullptr,
      .getset = kOyeStateGetSet,
      .methods = kOyeStateMethods,
  });
}

PyObject* make_PittPetersModelLinear() { return ModelBinding<PpLinear>::make(); }
PyObject* make_PittPetersModelTabulated() { return ModelBinding<PpTabulated>::make(); }
PyObject* make_OyeBEMModelLinear() { return ModelBinding<OyeLinear>::make(); }
PyObject* make_OyeBEMModelTabulated() { return ModelBinding<OyeTabulated>::make(); }

}  // namespace aelith::py
