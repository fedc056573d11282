// Declarative creation of the module's classes and functions.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "frame/args.hpp"
#include "frame/convert.hpp"
#include "frame/errors.hpp"
#include "frame/object.hpp"
#include "frame/python.hpp"

namespace aelith::py {

struct ClassSpec {
  const char* name;        // "aelith._aelith.RotorInputs": module and name
  const char* doc;         // text signature, e.g. "RotorInputs(a, b)\n--\n\n"; nullptr for none
  bool subclassable;
  newfunc tp_new;          // nullptr: "No constructor defined for {}"
  destructor tp_dealloc = nullptr;  // nullptr: dealloc<T>
  reprfunc tp_repr = nullptr;
  PyGetSetDef* getset = nullptr;
  PyMethodDef* methods = nullptr;
  int basicsize = 0;       // set by register_class
};

// Creates the type object; new reference or nullptr.
PyTypeObject* create_class(const ClassSpec& spec);

// Registers the class for T (type_of<T>, name_of<T>) and returns it as a new
// reference. spec.name must live as long as the process.
template <class T>
PyObject* register_class(ClassSpec spec) {
  spec.basicsize = static_cast<int>(sizeof(Object<T>));
  if (spec.tp_dealloc == nullptr) spec.tp_dealloc = &dealloc<T>;
  PyTypeObject* t = create_class(spec);
  if (t == nullptr) return nullptr;
  type_of<T> = t;
  const char* dot = std::strrchr(spec.name, '.');
  name_of<T> = dot ? dot + 1 : spec.name;
  Py_INCREF(reinterpret_cast<PyObject*>(t));  // type_of<T> keeps one reference for the life of the process
  return reinterpret_cast<PyObject*>(t);
}

// PyMethodDef stores every function as PyCFunction; the flags tell Python
// the real signature.
inline PyCFunction as_cfunction(FastcallKw f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}
inline PyCFunction as_cfunction(PyCFunction f) { return f; }

// Method table rows, named and documented from their Signature (doc, when
// given, follows the text signature).
inline PyMethodDef method_row(FastcallKw f, const Signature& sig, const char* doc = nullptr) {
  return {python_name(sig), as_cfunction(f), METH_FASTCALL | METH_KEYWORDS, text_signature(sig, true, doc)};
}
inline PyMethodDef static_method_row(FastcallKw f, const Signature& sig, const char* doc = nullptr) {
  return {python_name(sig), as_cfunction(f), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
          text_signature(sig, false, doc)};
}
// A method without arguments, "name($self)".
PyMethodDef noargs_row(const char* name, PyCFunction f, const char* doc = nullptr);
inline constexpr PyMethodDef kEndMethods = {nullptr, nullptr, 0, nullptr};

// A module-level function object for the Signature's callable.
PyObject* create_function(FastcallKw f, const Signature& sig, const char* doc = nullptr);

// Property rows ------------------------------------------------------------

// Raised by every setter on `del obj.attr`.
int cannot_delete();

// Python values of the member types properties expose.
inline PyObject* to_python(double v) { return PyFloat_FromDouble(v); }
inline PyObject* to_python(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
inline PyObject* to_python(bool v) { return PyBool_FromLong(v ? 1 : 0); }
inline PyObject* to_python(const Vec3& v) { return from_vec3(v); }
inline PyObject* to_python(const Mat3& m) { return from_mat3(m); }

template <class M>
struct member_pointer;
template <class T, class V>
struct member_pointer<V T::*> {
  using owner = T;
  using value = V;
};

template <auto M>
PyObject* get_member(PyObject* self, void*) {
  Shared<typename member_pointer<decltype(M)>::owner> s;
  if (!s.acquire(self)) return nullptr;
  return to_python((*s).*M);
}

template <auto M>
int set_member(PyObject* self, PyObject* value, void*) {
  static_assert(std::is_same_v<typename member_pointer<decltype(M)>::value, double>);
  if (value == nullptr) return cannot_delete();
  Exclusive<typename member_pointer<decltype(M)>::owner> s;
  if (!s.acquire(self)) return -1;
  const double v = PyFloat_AsDouble(value);
  if (v == -1.0 && PyErr_Occurred()) return -1;
  (*s).*M = v;
  return 0;
}

template <class F>
struct computed_from;
template <class T>
struct computed_from<PyObject* (*)(const T&)> {
  using type = T;
};

// A read-only property computed from the value: F(const T&) -> PyObject*.
template <auto F>
PyObject* get_computed(PyObject* self, void*) {
  Shared<typename computed_from<decltype(F)>::type> s;
  if (!s.acquire(self)) return nullptr;
  return guarded([&] { return F(*s); });
}

// The member M as a read-only property.
template <auto M>
constexpr PyGetSetDef readonly(const char* name, const char* doc = nullptr) {
  return {name, get_member<M>, nullptr, doc, nullptr};
}
// The float member M as a property that can be set (not deleted).
template <auto M>
constexpr PyGetSetDef settable(const char* name, const char* doc = nullptr) {
  return {name, get_member<M>, set_member<M>, doc, nullptr};
}
// The result of F(const T&) as a read-only property.
template <auto F>
constexpr PyGetSetDef computed(const char* name, const char* doc = nullptr) {
  return {name, get_computed<F>, nullptr, doc, nullptr};
}
inline constexpr PyGetSetDef kEndGetSet = {nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace aelith::py
