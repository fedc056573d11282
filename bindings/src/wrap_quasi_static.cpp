// The quasi-static BEM model classes and QuasiStaticRotorState.
#include "aelith/quasi_static_bem.hpp"
#include "model_binding.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

template <class P>
struct QuasiStaticInfo : ModelInfoBase<QuasiStaticBEM<P>, P, QuasiStaticRotorState> {
  static constexpr const char* state_name = "QuasiStaticRotorState";
  static QuasiStaticBEM<P> build(const RotorDefinition& d, const P& p, std::size_t n_psi,
                                 const typename QuasiStaticInfo::Extra&) {
    return make_quasi_static_bem(d, p, n_psi);
  }
};

struct QsLinear : QuasiStaticInfo<LinearPolar> {
  static constexpr const char* name = "_QuasiStaticBEMLinear";
  static constexpr const char* qualified_name = "aelith._aelith._QuasiStaticBEMLinear";
  static constexpr const char* polar_name = "LinearPolar";
  static constexpr const char* doc = "_QuasiStaticBEMLinear(defn, polar, n_psi_elements)\n--\n\n";
};

struct QsTabulated : QuasiStaticInfo<TabulatedPolar> {
  static constexpr const char* name = "_QuasiStaticBEMTabulated";
  static constexpr const char* qualified_name = "aelith._aelith._QuasiStaticBEMTabulated";
  static constexpr const char* polar_name = "TabulatedPolar";
  static constexpr const char* doc = "_QuasiStaticBEMTabulated(defn, polar, n_psi_elements)\n--\n\n";
};

// QuasiStaticRotorState -------------------------------------------------------------

constexpr Signature kStateNewSig("QuasiStaticRotorState.__new__");

PyObject* state_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (!parse_tuple(kStateNewSig, args, kwargs, nullptr)) return nullptr;
  return new_object<QuasiStaticRotorState>(type, QuasiStaticRotorState{});
}

PyObject* state_to_array(PyObject* self, PyObject*) {
  Shared<QuasiStaticRotorState> s;
  if (!s.acquire(self)) return nullptr;
  return new_array(nullptr, 0);
}

constexpr Param kArrParam[] = {{"arr"}};
constexpr Signature kFromArraySig("QuasiStaticRotorState.from_array", kArrParam);

PyObject* state_from_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<QuasiStaticRotorState> s;
  if (!s.acquire(self)) return nullptr;
  PyObject* a[1];
  const double* data;
  std::size_t n;
  if (!parse_fastcall(kFromArraySig, args, nargs, kw, a) || !to_state_values("arr", a[0], data, n)) return nullptr;
  return guarded([&]() -> PyObject* {
    Result<QuasiStaticRotorState> st = quasi_static_state_from_array(n);
    if (!st.ok()) return raise(st.failure());
    return new_object<QuasiStaticRotorState>(std::move(st).value());
  });
}

PyMethodDef kStateMethods[] = {
    {"to_array", state_to_array, METH_NOARGS, "to_array($self)\n--\n\n"},
    {"from_array", as_cfunction(&state_from_array), METH_FASTCALL | METH_KEYWORDS,
     "from_array($self, arr)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

PyObject* make_QuasiStaticRotorState() {
  return register_class<QuasiStaticRotorState>({
      .name = "aelith._aelith.QuasiStaticRotorState",
      .doc = "QuasiStaticRotorState()\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = state_new,
      .tp_dealloc = nullptr,
      .methods = kStateMethods,
  });
}

PyObject* make_QuasiStaticBEMLinear() { return ModelBinding<QsLinear>::make(); }
PyObject* make_QuasiStaticBEMTabulated() { return ModelBinding<QsTabulated>::make(); }

}  // namespace aelith::py
