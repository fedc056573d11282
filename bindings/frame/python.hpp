// The one place that includes Python and NumPy headers for the extension.
// Everything is compiled against the stable ABI of CPython 3.11
// (Py_LIMITED_API is set by the build).
#pragma once

#ifndef Py_LIMITED_API
#error "the extension is built against the stable ABI; Py_LIMITED_API must be defined"
#endif

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// NumPy's C API table lives in numpy.cpp; every other file refers to it.
#define PY_ARRAY_UNIQUE_SYMBOL aelith_ARRAY_API
#ifndef AELITH_NUMPY_DEFINE_API
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace aelith::py {

// Vectorcall-style signature of METH_FASTCALL | METH_KEYWORDS functions.
using FastcallKw = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// An owned reference, released on scope exit.
class Owned {
 public:
  Owned() = default;
  explicit Owned(PyObject* o) : p_(o) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : p_(o.release()) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p_);
      p_ = o.release();
    }
    return *this;
  }
  ~Owned() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  PyObject* release() {
    PyObject* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

}  // namespace aelith::py
