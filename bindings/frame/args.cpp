/*
 * Turns the arguments of a Python call into one slot per parameter of a Signature, and sets a
 * TypeError worded the way Python words it when there are too many positionals, an unknown or
 * repeated keyword, or a missing required argument. The two parsers take either the fastcall form
 * (an argument array plus a tuple of keyword names) or the tuple-and-dict form. Each fills
 * positionals first, then keywords, then checks for gaps. The same Signature also gives the name
 * and text signature handed to Python, kept in storage that lasts as long as the process.
 */
#include "frame/args.hpp"

#include <deque>
#include <string>
#include <string_view>

namespace aelith::py {
namespace {

std::string quoted_list(const Signature& sig, const int* idx, int n) {
  // 'a'; 'a' and 'b'; 'a', 'b', and 'c' — as Python writes it.
  std::string s;
  for (int k = 0; k < n; ++k) {
    if (k > 0) s += (n == 2) ? " and " : (k == n - 1 ? ", and " : ", ");
    s += '\'';
    s += sig.params[idx[k]].name;
    s += '\'';
  }
  return s;
}

// Returns false every time, so a caller can return its result directly. The range counts only the
// required parameters among the positional ones: with 1 required out of 3, it reads "from 1 to 3
// positional arguments".
bool too_many_positional(const Signature& sig, Py_ssize_t given) {
  int n_req = 0;
  for (int i = 0; i < sig.n_positional; ++i) n_req += sig.params[i].required() ? 1 : 0;
  const int n_max = sig.n_positional;
  std::string takes;
  if (n_req == n_max) {
    takes = std::to_string(n_max) + (n_max == 1 ? " positional argument" : " positional arguments");
  } else {
    takes = "from " + std::to_string(n_req) + " to " + std::to_string(n_max) + " positional arguments";
  }
  PyErr_Format(PyExc_TypeError, "%s() takes %s but %zd %s given", sig.callable, takes.c_str(),
               given, given == 1 ? "was" : "were");
  return false;
}

bool missing(const Signature& sig, PyObject** out) {
  int idx[64];
  // Pass 0 checks the positional slots and pass 1 the keyword-only ones. Only the first group that
  // has a gap is reported, and at most 64 names are collected.
  for (int pass = 0; pass < 2; ++pass) {
    const int lo = pass == 0 ? 0 : sig.n_positional;
    const int hi = pass == 0 ? sig.n_positional : sig.n_params;
    int n = 0;
    for (int i = lo; i < hi && n < 64; ++i) {
      if (sig.params[i].required() && out[i] == nullptr) idx[n++] = i;
    }
    if (n > 0) {
      const std::string names = quoted_list(sig, idx, n);
      PyErr_Format(PyExc_TypeError, "%s() missing %d required %s%s: %s", sig.callable, n,
                   pass == 0 ? "positional argument" : "keyword-only argument", n == 1 ? "" : "s",
                   names.c_str());
      return false;
    }
  }
  return true;
}

// Places one keyword argument; false with an exception set on failure.
bool place_keyword(const Signature& sig, PyObject* key, PyObject* value, PyObject** out) {
  if (!PyUnicode_Check(key)) {
    PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", sig.callable);
    return false;
  }
  // A keyword that names a slot already filled by a positional argument fails the check below,
  // which gives Python's "multiple values" error.
  for (int i = 0; i < sig.n_params; ++i) {
    if (PyUnicode_CompareWithASCIIString(key, sig.params[i].name) == 0) {
      if (out[i] != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", sig.callable,
                     sig.params[i].name);
        return false;
      }
      out[i] = value;
      return true;
    }
  }
  PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", sig.callable, key);
  return false;
}

}  // namespace

bool parse_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** out) {
  // This check runs before `out` is filled, so `out` stays untouched on this error.
  if (nargs > sig.n_positional) return too_many_positional(sig, nargs);
  for (int i = 0; i < sig.n_params; ++i) out[i] = i < nargs ? args[i] : nullptr;
  if (kwnames != nullptr) {
    const Py_ssize_t nkw = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      // Keyword values follow the positionals in `args`, which puts keyword k at args[nargs + k].
      if (!place_keyword(sig, PyTuple_GetItem(kwnames, k), args[nargs + k], out)) return false;
    }
  }
  return missing(sig, out);
}

bool parse_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  const Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
  // PyTuple_Size returns -1 with an exception set when `args` is not a tuple.
  if (nargs < 0) return false;
  if (nargs > sig.n_positional) return too_many_positional(sig, nargs);
  for (int i = 0; i < sig.n_params; ++i) out[i] = i < nargs ? PyTuple_GetItem(args, i) : nullptr;
  if (kwargs != nullptr) {
    PyObject* key;
    PyObject* value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!place_keyword(sig, key, value, out)) return false;
    }
  }
  return missing(sig, out);
}

namespace {

// Text handed to Python that must outlive every use (names and docstrings of
// methods, functions and classes). Written at module initialisation only.
const char* keep(std::string s) {
  // A deque keeps its existing strings at the same addresses when more are appended, so every
  // pointer already handed out stays valid.
  static std::deque<std::string> texts;
  return texts.emplace_back(std::move(s)).c_str();
}

}  // namespace

const char* python_name(const Signature& sig) {
  std::string_view s(sig.callable);
  constexpr std::string_view kNew = ".__new__";
  // "pkg.Rotor.__new__" becomes "Rotor", and "pkg.mod.f" becomes "f".
  if (s.ends_with(kNew)) s.remove_suffix(kNew.size());
  const std::size_t dot = s.rfind('.');
  if (dot != std::string_view::npos) s.remove_prefix(dot + 1);
  return keep(std::string(s));
}

const char* text_signature(const Signature& sig, bool instance_method, const char* doc) {
  std::string s = python_name(sig);
  s += '(';
  bool first = true;
  auto separate = [&] {
    if (!first) s += ", ";
    first = false;
  };
  if (instance_method) {
    separate();
    s += "$self";
  }
  for (int i = 0; i < sig.n_params; ++i) {
    // A bare '*' goes before the first keyword-only parameter, as in Python, so the result reads
    // like "f($self, a, *, b=1)".
    if (i == sig.n_positional) {
      separate();
      s += '*';
    }
    separate();
    s += sig.params[i].name;
    if (!sig.params[i].required()) {
      s += '=';
      s += sig.params[i].default_text;
    }
  }
  // Following CPython's convention, the signature line plus a "--" line at the head of a docstring
  // becomes its __text_signature__.
  s += ")\n--\n\n";
  if (doc != nullptr) s += doc;
  return keep(std::move(s));
}

}  // namespace aelith::py
