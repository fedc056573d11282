// Argument parsing against a declared parameter list.
//
// A Signature names the callable as Python reports it ("f", "Class.method",
// "Class.__new__") and lists its parameters: positional-or-keyword ones first,
// then keyword-only ones. Parsing fills one borrowed slot per parameter
// (nullptr where an optional parameter was not given) without building tuples
// or dicts, and reports count and keyword errors in Python's own wording.
#pragma once

#include "frame/python.hpp"

namespace aelith::py {

struct Param {
  const char* name;
  bool required = true;
};

struct Signature {
  const char* callable;  // e.g. "omega_derivative", "RotorInputs.__new__"
  const Param* params;
  int n_params;
  int n_positional;      // params[n_positional..] are keyword-only

  template <int N>
  constexpr Signature(const char* callable_name, const Param (&p)[N], int n_pos = N)
      : callable(callable_name), params(p), n_params(N), n_positional(n_pos) {}
  constexpr Signature(const char* callable_name)  // no parameters
      : callable(callable_name), params(nullptr), n_params(0), n_positional(0) {}
};

// METH_FASTCALL | METH_KEYWORDS arguments. `out` has sig.n_params slots.
bool parse_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out);

// tp_new / tp_call style arguments (tuple and optional dict).
bool parse_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

}  // namespace aelith::py
