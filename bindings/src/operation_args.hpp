// Argument and result conversions of the rotor-operation functions (inflow
// relaxation, cyclic trim) that both extension modules offer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "aelith/relax.hpp"
#include "aelith/trim.hpp"
#include "frame/convert.hpp"
#include "frame/types.hpp"

namespace aelith::py {

// Copies `aero` into the AeroModel alternative M when it is an instance of M
// (Python subclasses included): true when it is (out empty if the copy failed,
// the error set), false when it is another class. The object itself is only read.
template <class M>
bool try_copy_model(PyObject* aero, std::optional<AeroModel>& out) {
  if (!is_instance<M>(aero)) return false;
  Shared<M> m;
  if (!m.acquire(aero)) return true;  // error set; out stays empty
  out.emplace(std::in_place_type<M>, *m);
  return true;
}

// The Python object of an inflow state of any kind.
inline PyObject* from_state(const InflowState& s) {
  return std::visit([](const auto& v) { return new_object(std::decay_t<decltype(v)>(v)); }, s);
}

// A tuple of exactly two numbers (a list is refused).
inline bool to_moment_pair(const char* name, PyObject* o, double& x, double& y) {
  if (!PyTuple_Check(o)) return wrong_type(name, o, "tuple");
  const Py_ssize_t n = PyTuple_Size(o);
  if (n != 2) {
    PyErr_Format(PyExc_TypeError, "argument '%s': expected a tuple of length 2, got a tuple of length %zd", name,
                 n);
    return false;
  }
  return to_f64(name, PyTuple_GetItem(o, 0), x) && to_f64(name, PyTuple_GetItem(o, 1), y);
}

// A count (an int >= 0).
inline bool to_count(const char* name, PyObject* o, std::size_t& out) {
  std::uint64_t v;
  if (!to_u64(name, o, v)) return false;
  out = static_cast<std::size_t>(v);
  return true;
}

}  // namespace aelith::py
