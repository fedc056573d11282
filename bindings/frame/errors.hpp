// Mapping of core failures to Python exceptions.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>

#include "aelith/error.hpp"
#include "frame/python.hpp"

namespace aelith::py {

// The internal-failure exception class (derives from BaseException, so an
// ordinary `except Exception` does not swallow a broken invariant). Created
// once per process by init_errors().
PyObject* internal_failure_type();
bool init_errors();
// A second extension module raises the same class: it adopts the one the
// first module created instead of creating its own.
bool adopt_errors(PyObject* internal_failure);

// Raise `f` as its Python exception; returns nullptr for convenience.
PyObject* raise(const Failure& f);
// Raise the internal-failure exception with `text`; returns nullptr.
PyObject* raise_internal(const char* text);

// Converts any C++ exception escaping `body` into a Python exception.
// `body` returns a new reference or nullptr with an exception set.
template <class F>
PyObject* guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const InternalError& e) {
    return raise_internal(e.what());
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::length_error&) {  // a container asked for more than it can hold
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    return raise_internal(e.what());
  } catch (...) {
    return raise_internal("unknown C++ exception");
  }
}

// Same for slots that return int (setters, init): -1 on failure.
template <class F>
int guarded_int(F&& body) noexcept {
  try {
    return body();
  } catch (const InternalError& e) {
    raise_internal(e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_internal(e.what());
  } catch (...) {
    raise_internal("unknown C++ exception");
  }
  return -1;
}

// Unwraps a Result into `out`, or raises its failure. Returns success.
template <class T>
bool unwrap(Result<T>&& r, T& out) {
  if (!r.ok()) {
    raise(r.failure());
    return false;
  }
  out = std::move(r).value();
  return true;
}

}  // namespace aelith::py
