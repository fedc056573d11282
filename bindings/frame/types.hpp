// Declarative creation of the module's classes and functions.
#pragma once

#include <cstdint>

#include "frame/convert.hpp"
#include "frame/errors.hpp"
#include "frame/object.hpp"
#include "frame/python.hpp"

namespace aelith::py {

struct ClassSpec {
  const char* name;        // "aelith._aelith.RotorInputs": module and name
  const char* doc;         // text signature, e.g. "RotorInputs(a, b)\n--\n\n"; nullptr for none
  int basicsize;
  bool subclassable;
  newfunc tp_new;          // nullptr: "No constructor defined for {}"
  destructor tp_dealloc;
  reprfunc tp_repr = nullptr;
  PyGetSetDef* getset = nullptr;
  PyMethodDef* methods = nullptr;
};

// Creates the type object; new reference or nullptr.
PyTypeObject* create_class(const ClassSpec& spec);

// Registers the class for T (type_of<T>) and returns it as a new reference.
template <class T>
PyObject* register_class(ClassSpec spec) {
  spec.basicsize = static_cast<int>(sizeof(Object<T>));
  if (spec.tp_dealloc == nullptr) spec.tp_dealloc = &dealloc<T>;
  PyTypeObject* t = create_class(spec);
  if (t == nullptr) return nullptr;
  type_of<T> = t;
  Py_INCREF(reinterpret_cast<PyObject*>(t));  // type_of<T> keeps one reference for the life of the process
  return reinterpret_cast<PyObject*>(t);
}

// PyMethodDef stores every function as PyCFunction; the flags tell Python
// the real signature.
inline PyCFunction as_cfunction(FastcallKw f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}
inline PyCFunction as_cfunction(PyCFunction f) { return f; }

// A module-level function object for `def` (which must be static).
PyObject* create_function(PyMethodDef* def);

// Property helpers ---------------------------------------------------------

// Raised by every setter on `del obj.attr`.
int cannot_delete();

template <class T, double T::*M>
PyObject* get_f64(PyObject* self, void*) {
  Shared<T> s;
  if (!s.acquire(self)) return nullptr;
  return PyFloat_FromDouble((*s).*M);
}

template <class T, double T::*M>
int set_f64(PyObject* self, PyObject* value, void*) {
  if (value == nullptr) return cannot_delete();
  Exclusive<T> s;
  if (!s.acquire(self)) return -1;
  const double v = PyFloat_AsDouble(value);
  if (v == -1.0 && PyErr_Occurred()) return -1;
  (*s).*M = v;
  return 0;
}

template <class T, std::uint64_t T::*M>
PyObject* get_u64(PyObject* self, void*) {
  Shared<T> s;
  if (!s.acquire(self)) return nullptr;
  return PyLong_FromUnsignedLongLong((*s).*M);
}

template <class T, bool T::*M>
PyObject* get_flag(PyObject* self, void*) {
  Shared<T> s;
  if (!s.acquire(self)) return nullptr;
  return PyBool_FromLong((*s).*M ? 1 : 0);
}

template <class T, Vec3 T::*M>
PyObject* get_vec3(PyObject* self, void*) {
  Shared<T> s;
  if (!s.acquire(self)) return nullptr;
  return from_vec3((*s).*M);
}

template <class T, Mat3 T::*M>
PyObject* get_mat3(PyObject* self, void*) {
  Shared<T> s;
  if (!s.acquire(self)) return nullptr;
  return from_mat3((*s).*M);
}

// A read-only property computed from the value: F(const T&) -> PyObject*.
template <class T, auto F>
PyObject* get_with(PyObject* self, void*) {
  Shared<T> s;
  if (!s.acquire(self)) return nullptr;
  return guarded([&] { return F(*s); });
}

}  // namespace aelith::py
