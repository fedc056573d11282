// Classes that are records of float fields, each field declared once: it is a
// constructor parameter (required, in declaration order), a property of the
// same name, and the name conversion errors report.
//
//   constexpr FloatField<FlapProperties> kFlapFields[] = {
//       {"I_blade_flap_kgm2", &FlapProperties::I_blade_flap_kgm2}, ...};
//   constexpr auto kFlapParams = params_of(kFlapFields);
//   constexpr Signature kFlapSig("FlapProperties.__new__", kFlapParams);
//   .tp_new = record_new<FlapProperties, kFlapFields, kFlapSig>,
//   .getset = properties_of<kFlapFields>(),
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "frame/args.hpp"
#include "frame/types.hpp"

namespace aelith::py {

template <class T>
struct FloatField {
  using owner = T;
  const char* name;
  double T::*member;
};

template <class T, std::size_t N>
constexpr std::array<Param, N> params_of(const FloatField<T> (&fields)[N]) {
  std::array<Param, N> p{};
  for (std::size_t i = 0; i < N; ++i) p[i] = Param{fields[i].name};
  return p;
}

// tp_new: every field converted in order from its argument.
template <class T, const auto& Fields, const Signature& Sig>
PyObject* record_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[std::size(Fields)];
  if (!parse_tuple(Sig, args, kwargs, a)) return nullptr;
  T value;
  for (std::size_t i = 0; i < std::size(Fields); ++i) {
    if (!to_f64(Fields[i].name, a[i], value.*(Fields[i].member))) return nullptr;
  }
  return new_object<T>(type, std::move(value));
}

// Property accessors of one field (the row's closure points at the field).
template <class T>
PyObject* get_field(PyObject* self, void* field) {
  Shared<T> s;
  if (!s.acquire(self)) return nullptr;
  return PyFloat_FromDouble((*s).*(static_cast<const FloatField<T>*>(field)->member));
}

template <class T>
int set_field(PyObject* self, PyObject* value, void* field) {
  if (value == nullptr) return cannot_delete();
  Exclusive<T> s;
  if (!s.acquire(self)) return -1;
  const double v = PyFloat_AsDouble(value);
  if (v == -1.0 && PyErr_Occurred()) return -1;
  (*s).*(static_cast<const FloatField<T>*>(field)->member) = v;
  return 0;
}

enum class Access { read_only, settable };

// The property table of the field list (with its end row), built once.
template <const auto& Fields, Access A = Access::read_only>
PyGetSetDef* properties_of() {
  using T = typename std::remove_cvref_t<decltype(Fields[0])>::owner;
  constexpr std::size_t N = std::size(Fields);
  static std::array<PyGetSetDef, N + 1> rows = [] {
    std::array<PyGetSetDef, N + 1> r{};
    for (std::size_t i = 0; i < N; ++i) {
      r[i] = {Fields[i].name, get_field<T>, A == Access::settable ? set_field<T> : nullptr, nullptr,
              const_cast<FloatField<T>*>(&Fields[i])};
    }
    r[N] = kEndGetSet;
    return r;
  }();
  return rows.data();
}

}  // namespace aelith::py
