/*
 * Defining the macro before the include makes this file hold NumPy's API table, which ensure_numpy
 * fills on its first call.
 */
#define AELITH_NUMPY_DEFINE_API
#include "frame/numpy.hpp"

#include <string>

#include "frame/errors.hpp"
#include "frame/python.hpp"

namespace aelith::py {

bool ensure_numpy() {
  static bool loaded = false;  // the API table is process-wide; loaded once under the GIL
  if (loaded) return true;
  // On failure NumPy's message is appended to the text, and its exception is replaced by the
  // internal failure. loaded stays false, so the next call tries again.
  if (_import_array() < 0) {
    std::string why = "NumPy's C API could not be loaded";
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (value != nullptr) {
      if (PyObject* s = PyObject_Str(value)) {
        if (const char* c = PyUnicode_AsUTF8AndSize(s, nullptr)) why += std::string(": ") + c;
        Py_DECREF(s);
      }
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    PyErr_Clear();
    raise_internal(why.c_str());
    return false;
  }
  loaded = true;
  return true;
}

}  // namespace aelith::py
