// The quasi-static BEM model classes and QuasiStaticRotorState.
#include "aelith/quasi_static_bem.hpp"
#include "model_binding.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

// Keeps the inherited Settings and constructor parameters and supplies only stem and build. n_psi
// is the one setting passed on.
template <class P>
struct QuasiStaticInfo : BemModelInfo<QuasiStaticBEM<P>, P, QuasiStaticRotorState> {
  static constexpr const char* stem = "_QuasiStaticBEM";
  static QuasiStaticBEM<P> build(const RotorDefinition& d, const P& p, const typename QuasiStaticInfo::Settings& s) {
    return make_quasi_static_bem(d, p, static_cast<std::size_t>(s.n_psi));
  }
};

// QuasiStaticRotorState -------------------------------------------------------------

constexpr Signature kStateNewSig("QuasiStaticRotorState.__new__");

// Takes no arguments, so a null slot array is passed to parse_tuple. Each instance is a
// default-constructed QuasiStaticRotorState.
PyObject* state_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (!parse_tuple(kStateNewSig, args, kwargs, nullptr)) return nullptr;
  return new_object<QuasiStaticRotorState>(type, QuasiStaticRotorState{});
}

PyObject* state_to_array(PyObject* self, PyObject*) {
  Shared<QuasiStaticRotorState> s;
  if (!s.acquire(self)) return nullptr;
  // The state carries no values to serialize, so to_array always returns an empty array.
  return new_array(nullptr, 0);
}

// This file has its own kArrParam. Each anonymous namespace is local to its file, so the same name
// in the other files does not clash.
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
    // Only the element count n reaches quasi_static_state_from_array, which decides whether that
    // length is accepted.
    Result<QuasiStaticRotorState> st = quasi_static_state_from_array(n);
    if (!st.ok()) return raise(st.failure());
    return new_object<QuasiStaticRotorState>(std::move(st).value());
  });
}

}  // namespace

// The class has no getset table; from_array and to_array are its only methods.
PyObject* make_QuasiStaticRotorState() {
  static PyMethodDef methods[] = {noargs_row("to_array", state_to_array),
                                  method_row(&state_from_array, kFromArraySig), kEndMethods};
  return register_class<QuasiStaticRotorState>({
      .name = "aelith._aelith.QuasiStaticRotorState",
      .doc = text_signature(kStateNewSig, false),
      .subclassable = false,
      .tp_new = state_new,
      .methods = methods,
  });
}

PyObject* make_QuasiStaticBEMLinear() { return ModelBinding<QuasiStaticInfo<LinearPolar>>::make(); }
PyObject* make_QuasiStaticBEMTabulated() { return ModelBinding<QuasiStaticInfo<TabulatedPolar>>::make(); }

}  // namespace aelith::py
