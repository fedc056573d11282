// Argument parsing against a declared parameter list.
//
// A Signature names the callable as Python reports it ("f", "Class.method",
// "Class.__new__") and lists its parameters: positional-or-keyword ones first,
// then keyword-only ones. Parsing fills one borrowed slot per parameter
// (nullptr where an optional parameter was not given) without building tuples
// or dicts, and reports count and keyword errors in Python's own wording.
//
// The same declaration gives the callable's text signature (the docstring
// head "f(a, b=0.0)\n--\n\n" from which Python builds __text_signature__).
#pragma once

#include <array>
#include <cstddef>

#include "frame/python.hpp"

namespace aelith::py {

struct Param {
  const char* name;
  // The default as the text signature shows it ("0.0", "None", "..." where
  // the default has no literal form); nullptr for a required parameter.
  const char* default_text = nullptr;
  constexpr bool required() const { return default_text == nullptr; }
};

struct Signature {
  const char* callable;  // e.g. "omega_derivative", "RotorInputs.__new__"
  const Param* params;
  int n_params;
  int n_positional;      // params[n_positional..] are keyword-only

  template <int N>
  constexpr Signature(const char* callable_name, const Param (&p)[N], int n_pos = N)
      : callable(callable_name), params(p), n_params(N), n_positional(n_pos) {}
  template <std::size_t N>
  constexpr Signature(const char* callable_name, const std::array<Param, N>& p)
      : callable(callable_name), params(p.data()), n_params(static_cast<int>(N)), n_positional(static_cast<int>(N)) {}
  constexpr Signature(const char* callable_name)  // no parameters
      : callable(callable_name), params(nullptr), n_params(0), n_positional(0) {}
};

// METH_FASTCALL | METH_KEYWORDS arguments. `out` has sig.n_params slots.
bool parse_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out);

// tp_new / tp_call style arguments (tuple and optional dict).
bool parse_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// The name Python gives the callable: the last dotted part of sig.callable,
// or the class for "Class.__new__".
const char* python_name(const Signature& sig);

// The docstring "name(a, b=0.0, *, c=None)\n--\n\n" + doc, with "$self" first
// for an instance method. The text lives as long as the process.
const char* text_signature(const Signature& sig, bool instance_method, const char* doc = nullptr);

}  // namespace aelith::py
