// Python results from the core's results, which are either plain values or
// Result<> values carrying a failure.
#pragma once

#include <utility>

#include "aelith/error.hpp"
#include "aelith/rotor_io.hpp"
#include "frame/convert.hpp"
#include "frame/errors.hpp"

namespace aelith::py {

template <class Container>
PyObject* array_result(const Container& v) {
  return new_array(v.data(), v.size());
}
template <class T>
PyObject* array_result(const Result<T>& r) {
  if (!r.ok()) return raise(r.failure());
  return array_result(r.value());
}

template <class State>
PyObject* pair_result(std::pair<AeroResult, State>&& r) {
  return steal_pair(new_object<AeroResult>(std::move(r.first)), new_object<State>(std::move(r.second)));
}
template <class State>
PyObject* pair_result(Result<std::pair<AeroResult, State>>&& r) {
  if (!r.ok()) return raise(r.failure());
  return pair_result(std::move(r).value());
}

}  // namespace aelith::py
