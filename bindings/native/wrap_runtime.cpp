// The process-wide worker pool's size and the internal-failure class.
#include <algorithm>
#include <cstdint>

#include "aelith/parallel.hpp"
#include "frame/args.hpp"
#include "frame/convert.hpp"
#include "frame/errors.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"

namespace aelith::py {
namespace {

constexpr Param kSetParams[] = {{"n"}};
constexpr Signature kSetSig("set_num_threads", kSetParams);

PyObject* set_num_threads(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[1];
  if (!parse_fastcall(kSetSig, args, nargs, kw, a)) return nullptr;
  // Zero is what None becomes, which the docstring calls the default of one thread per logical
  // processor.
  int n = 0;
  if (a[0] != Py_None) {
    // bool is an int subclass in Python, so True and False are refused here explicitly.
    if (!PyLong_Check(a[0]) || PyBool_Check(a[0])) {
      wrong_type("n", a[0], "int");
      return nullptr;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(a[0], &overflow);
    // On overflow this call returns -1 without setting an error, so only a true conversion failure
    // returns here; overflow is handled by the flag below.
    if (v == -1 && PyErr_Occurred()) return nullptr;
    // Beyond the pool's limit means "as many as it allows"; below 1, the default.
    n = overflow > 0 ? 1024 : overflow < 0 ? 0 : static_cast<int>(std::clamp<long long>(v, 0, 1024));
  }
  // Worked values: n=8 passes 8, n=5000 or 2**70 passes 1024, and n=-3 or -2**70 passes 0.
  parallel::set_num_threads(n);
  Py_RETURN_NONE;
}

constexpr Signature kGetSig("get_num_threads");

// Takes no arguments; a null slot array is enough because the signature declares none.
PyObject* get_num_threads(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  if (!parse_fastcall(kGetSig, args, nargs, kw, nullptr)) return nullptr;
  return PyLong_FromLong(parallel::num_threads());
}

PyMethodDef kSetDef = {
    "set_num_threads", as_cfunction(&set_num_threads), METH_FASTCALL | METH_KEYWORDS,
    "set_num_threads(n)\n--\n\n"
    "Use n threads (the calling thread included) for parallel evaluations; None or\n"
    "n < 1 restores the default of one per logical processor. Results do not\n"
    "depend on the number."};

PyMethodDef kGetDef = {
    "get_num_threads", as_cfunction(&get_num_threads), METH_FASTCALL | METH_KEYWORDS,
    "get_num_threads()\n--\n\n"
    "The number of threads parallel evaluations use (the calling thread included)."};

}  // namespace

PyObject* make_set_num_threads() { return native_function(&kSetDef); }
PyObject* make_get_num_threads() { return native_function(&kGetDef); }

// Returns a new reference to the internal-failure type; Py_XINCREF tolerates a null type, which is
// then returned as is.
PyObject* make_InternalFailure() {
  PyObject* t = internal_failure_type();
  Py_XINCREF(t);
  return t;
}

}  // namespace aelith::py
