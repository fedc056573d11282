// The Python surface shared by the blade-element models: one template over
// the core model type, specialised per class by a ModelInfo record.
//
//   Model(defn, polar, n_psi_elements[, extra...])
//   .initial_rotor_state()
//   .compute_forces(inputs, state)        -> (AeroResult, state derivative)
//   .step(inputs, state, dt, integration_method=None) -> (AeroResult, new state)
//   .inflow_taus(inputs, state)           -> 1-D float64 array
//   .defn, .n_psi_elements
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "aelith/rotor.hpp"
#include "aelith/rotor_io.hpp"
#include "frame/args.hpp"
#include "frame/types.hpp"
#include "results.hpp"

namespace aelith::py {

// Signatures of one class, built once from its name.
struct ModelSignatures {
  std::string new_name, forces_name, step_name, taus_name;
  ModelSignatures(const char* cls)
      : new_name(std::string(cls) + ".__new__"),
        forces_name(std::string(cls) + ".compute_forces"),
        step_name(std::string(cls) + ".step"),
        taus_name(std::string(cls) + ".inflow_taus") {}
};

inline constexpr Param kInputsStateParams[] = {{"inputs"}, {"state"}};

// Constructor parameters of the models without extra settings.
inline constexpr Param kModelParams[] = {{"defn"}, {"polar"}, {"n_psi_elements"}};
inline constexpr PyGetSetDef kNoProperty = {nullptr, nullptr, nullptr, nullptr, nullptr};

// The common part of every ModelInfo: a model struct holding its record in
// `core`, constructed from (defn, polar, n_psi_elements) alone. A model with
// extra settings overrides Extra, ctor_params, convert_extra and build.
template <class M, class P, class S>
struct ModelInfoBase {
  using Model = M;
  using Polar = P;
  using State = S;
  struct Extra {};
  static constexpr const auto& ctor_params = kModelParams;
  static constexpr PyGetSetDef extra_property = kNoProperty;
  static bool convert_extra(PyObject**, Extra&) { return true; }
  static const BemModelCore<P>& core(const M& m) { return *m.core; }
};
inline constexpr Param kStepParams[] = {{"inputs"}, {"state"}, {"dt"}, {"integration_method", false}};

// Info must provide: Model, Polar, State; name, qualified_name, polar_name,
// state_name, doc; Info::build(defn, polar, n_psi, extra args) -> Model (may
// throw InternalError); Info::core(model) -> const BemModelCore<Polar>&;
// Info::ctor_params (the constructor's parameters, extra settings after the
// first three), Info::convert_extra(PyObject** slots, Extra&) for those, and
// Info::extra_property (one more property, or kNoProperty).
template <class Info>
struct ModelBinding {
  using Model = typename Info::Model;
  using Polar = typename Info::Polar;
  using State = typename Info::State;

  static const ModelSignatures& sigs() {
    static const ModelSignatures s(Info::name);
    return s;
  }

  // Borrows (inputs, state) from the two slots for the rest of the call: the
  // core reads them in place, nothing is copied.
  static bool inputs_and_state(PyObject** a, Shared<RotorInputs>& in, Shared<State>& st) {
    return to_instance("inputs", a[0], "RotorInputs", in) && to_instance("state", a[1], Info::state_name, st);
  }

  static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const Signature sig(sigs().new_name.c_str(), Info::ctor_params);
    PyObject* a[std::size(Info::ctor_params)];
    if (!parse_tuple(sig, args, kwargs, a)) return nullptr;
    return guarded([&]() -> PyObject* {
      Shared<RotorDefinition> defn;
      Shared<Polar> polar;
      std::uint64_t n_psi;
      typename Info::Extra extra{};
      if (!to_instance("defn", a[0], "RotorDefinition", defn) ||
          !to_instance("polar", a[1], Info::polar_name, polar) ||
          !to_u64("n_psi_elements", a[2], n_psi) || !Info::convert_extra(a + 3, extra)) {
        return nullptr;
      }
      return new_object<Model>(type, Info::build(*defn, *polar, static_cast<std::size_t>(n_psi), extra));
    });
  }

  static PyObject* initial_rotor_state(PyObject* self, PyObject*) {
    Shared<Model> m;
    if (!m.acquire(self)) return nullptr;
    return guarded([&] { return new_object<State>(aelith::initial_rotor_state(*m)); });
  }

  // The (inputs, state) methods: converts self, then both arguments, and
  // calls fn(model, inputs, state).
  template <class Fn>
  static PyObject* with_inputs_state(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kw, Fn&& fn) {
    Shared<Model> m;
    if (!m.acquire(self)) return nullptr;
    PyObject* a[2];
    Shared<RotorInputs> in;
    Shared<State> st;
    if (!parse_fastcall(sig, args, nargs, kw, a) || !inputs_and_state(a, in, st)) return nullptr;
    return guarded([&] { return fn(*m, *in, *st); });
  }

  static PyObject* compute_forces(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Signature sig(sigs().forces_name.c_str(), kInputsStateParams);
    return with_inputs_state(sig, self, args, nargs, kw, [](const Model& m, const RotorInputs& in, const State& st) {
      return pair_result(aelith::compute_forces(m, in, st));
    });
  }

  static PyObject* step(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Signature sig(sigs().step_name.c_str(), kStepParams);
    Shared<Model> m;
    if (!m.acquire(self)) return nullptr;
    PyObject* a[4];
    Shared<RotorInputs> in;
    Shared<State> st;
    double dt;
    IntegrationMethod method;
    if (!parse_fastcall(sig, args, nargs, kw, a) || !inputs_and_state(a, in, st) || !to_f64("dt", a[2], dt) ||
        !to_integration_method("integration_method", a[3], method)) {
      return nullptr;
    }
    return guarded([&] { return pair_result(aelith::step(*m, *in, *st, dt, method)); });
  }

  static PyObject* inflow_taus(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Signature sig(sigs().taus_name.c_str(), kInputsStateParams);
    return with_inputs_state(sig, self, args, nargs, kw, [](const Model& m, const RotorInputs& in, const State& st) {
      return array_result(aelith::inflow_taus(m, in, st));
    });
  }

  static PyObject* get_defn(const Model& m) { return new_object(RotorDefinition(Info::core(m).definition)); }
  static PyObject* get_n_psi(const Model& m) {
    return PyLong_FromUnsignedLongLong(Info::core(m).n_psi_elements);
  }

  static PyObject* make() {
    static PyMethodDef methods[] = {
        {"initial_rotor_state", initial_rotor_state, METH_NOARGS, "initial_rotor_state($self)\n--\n\n"},
        {"compute_forces", as_cfunction(&compute_forces), METH_FASTCALL | METH_KEYWORDS,
         "compute_forces($self, inputs, state)\n--\n\n"},
        {"step", as_cfunction(&step), METH_FASTCALL | METH_KEYWORDS,
         "step($self, inputs, state, dt, integration_method=None)\n--\n\n"},
        {"inflow_taus", as_cfunction(&inflow_taus), METH_FASTCALL | METH_KEYWORDS,
         "inflow_taus($self, inputs, state)\n--\n\n"},
        {nullptr, nullptr, 0, nullptr}};
    static PyGetSetDef getset[] = {
        {"defn", get_with<Model, get_defn>, nullptr, nullptr, nullptr},
        {"n_psi_elements", get_with<Model, get_n_psi>, nullptr, nullptr, nullptr},
        Info::extra_property,
        {nullptr, nullptr, nullptr, nullptr, nullptr}};
    return register_class<Model>({
        .name = Info::qualified_name,
        .doc = Info::doc,
        .basicsize = 0,
        .subclassable = true,
        .tp_new = tp_new,
        .tp_dealloc = nullptr,
        .getset = getset,
        .methods = methods,
    });
  }
};



}  // namespace aelith::py
