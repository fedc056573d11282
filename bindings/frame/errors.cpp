/*
 * Holds the process-wide internal-failure exception class and maps core Failure kinds onto
 * built-in Python exceptions. The class comes from init_errors, which creates it, or adopt_errors,
 * which takes one made elsewhere. Whichever call runs first wins, and any later call of either
 * returns true without changing it.
 */
#include "frame/errors.hpp"

namespace aelith::py {
namespace {
PyObject* g_internal_failure = nullptr;  // created once per process, never freed
}

bool init_errors() {
  if (g_internal_failure != nullptr) return true;
  g_internal_failure = PyErr_NewExceptionWithDoc(
      "aelith.InternalFailure",
      "A violated internal invariant of the aelith core. Derives from BaseException: an\n"
      "ordinary `except Exception` does not catch it. The call that raised it was\n"
      "abandoned and changed none of its arguments.",
      PyExc_BaseException, nullptr);
  return g_internal_failure != nullptr;
}

bool adopt_errors(PyObject* internal_failure) {
  // Once a class is set, adopting is a no-op even when a different class is passed.
  if (g_internal_failure != nullptr) return true;
  if (internal_failure == nullptr || !PyType_Check(internal_failure) ||
      !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(internal_failure),
                        reinterpret_cast<PyTypeObject*>(PyExc_BaseException))) {
    PyErr_SetString(PyExc_ImportError, "aelith: the internal-failure class is not available");
    return false;
  }
  // The extra reference is held for the life of the process.
  Py_INCREF(internal_failure);
  g_internal_failure = internal_failure;
  return true;
}

PyObject* internal_failure_type() { return g_internal_failure; }

PyObject* raise_internal(const char* text) {
  // Before either setup call has run, SystemError is raised instead.
  PyErr_SetString(g_internal_failure ? g_internal_failure : PyExc_SystemError, text);
  return nullptr;
}

PyObject* raise(const Failure& f) {
  // ValueError stays the result for any kind the switch does not list.
  PyObject* type = PyExc_ValueError;
  switch (f.kind) {
    case ErrorKind::Value: type = PyExc_ValueError; break;
    case ErrorKind::Type: type = PyExc_TypeError; break;
    case ErrorKind::Index: type = PyExc_IndexError; break;
    case ErrorKind::Runtime: type = PyExc_RuntimeError; break;
  }
  PyErr_SetString(type, f.message.c_str());
  return nullptr;
}

}  // namespace aelith::py

// Lets the Python package reach the exception class without adding a name to
// the module (the package re-exports it as aelith.InternalFailure).
extern "C" __attribute__((visibility("default"))) PyObject* aelith_internal_failure_type(void) {
  PyObject* t = aelith::py::internal_failure_type();
  if (t == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "aelith._aelith is not initialised");
    return nullptr;
  }
  // The caller receives a new reference.
  Py_INCREF(t);
  return t;
}
