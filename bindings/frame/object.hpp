// Python objects that own one core value, with a borrow flag.
//
// Object<T> is the memory layout of every class of the module: the Python
// header, the borrow flag, and the core value T. Calls take a shared borrow of
// the objects they read and setters an exclusive one; a conflicting borrow
// (possible only when Python code runs inside a call, e.g. a __float__ that
// touches the object being set) raises RuntimeError instead of letting two
// accesses overlap.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "frame/python.hpp"

namespace aelith::py {

template <class T>
struct Object {
  PyObject_HEAD
  std::int32_t borrow;  // > 0: shared borrows; -1: exclusive; 0: free
  T value;
};

// The type object of each wrapped core type and its Python name
// ("RotorInputs"), set once at registration.
template <class T>
inline PyTypeObject* type_of = nullptr;
template <class T>
inline const char* name_of = nullptr;

template <class T>
Object<T>* as_object(PyObject* o) {
  return reinterpret_cast<Object<T>*>(o);
}

// Real-type check (never isinstance: __class__ may lie).
template <class T>
bool is_instance(PyObject* o) {
  return type_of<T> != nullptr && PyObject_TypeCheck(o, type_of<T>);
}

template <class T>
class Shared {
 public:
  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    if (obj_) --obj_->borrow;
  }
  // Takes a shared borrow of `o` (which must hold a T); false with
  // RuntimeError set when it is mutably borrowed.
  bool acquire(PyObject* o) {
    Object<T>* obj = as_object<T>(o);
    if (obj->borrow < 0) {
      PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
      return false;
    }
    ++obj->borrow;
    obj_ = obj;
    return true;
  }
  const T& operator*() const { return obj_->value; }
  const T* operator->() const { return &obj_->value; }
  explicit operator bool() const { return obj_ != nullptr; }

 private:
  Object<T>* obj_ = nullptr;
};

template <class T>
class Exclusive {
 public:
  Exclusive() = default;
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;
  ~Exclusive() {
    if (obj_) obj_->borrow = 0;
  }
  bool acquire(PyObject* o) {
    Object<T>* obj = as_object<T>(o);
    if (obj->borrow != 0) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
      return false;
    }
    obj->borrow = -1;
    obj_ = obj;
    return true;
  }
  T& operator*() const { return obj_->value; }
  T* operator->() const { return &obj_->value; }

 private:
  Object<T>* obj_ = nullptr;
};

// Allocates an instance of `type` (T's type or a Python subclass of it) that
// takes ownership of `value`.
template <class T>
PyObject* new_object(PyTypeObject* type, T&& value) {
  static_assert(std::is_nothrow_move_constructible_v<T>);
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* o = alloc(type, 0);
  if (o == nullptr) return nullptr;
  Object<T>* obj = as_object<T>(o);
  obj->borrow = 0;
  new (&obj->value) T(std::move(value));
  return o;
}

template <class T>
PyObject* new_object(T&& value) {
  return new_object<T>(type_of<T>, std::forward<T>(value));
}

template <class T>
void dealloc(PyObject* self) {
  as_object<T>(self)->value.~T();
  PyTypeObject* tp = Py_TYPE(self);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(reinterpret_cast<PyObject*>(tp));
}

}  // namespace aelith::py
