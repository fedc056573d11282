// The Python surface shared by the rotor models: one template over a model
// family's Info record, instantiated once per polar.
//
//   Model(defn, polar, settings...)
//   .initial_rotor_state()
//   .compute_forces(inputs, state)        -> (AeroResult, state derivative)
//   .step(inputs, state, dt, integration_method=None) -> (AeroResult, new state)
//   .inflow_taus(inputs, state)           -> 1-D float64 array
//   .defn, .n_psi_elements (and the family's own settings)
//
// A time-marching family (the free wake) has no inflow_taus and no
// properties, and its compute_forces converts its arguments and refuses.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "aelith/bem_common.hpp"
#include "aelith/integration.hpp"
#include "aelith/rotor.hpp"
#include "aelith/rotor_io.hpp"
#include "frame/args.hpp"
#include "frame/types.hpp"
#include "results.hpp"

namespace aelith::py {

// The class-name suffix of each polar: a family "_OyeBEMModel" has the classes
// "_OyeBEMModelLinear" and "_OyeBEMModelTabulated".
template <class P>
inline constexpr const char* polar_suffix = nullptr;
template <>
inline constexpr const char* polar_suffix<LinearPolar> = "Linear";
template <>
inline constexpr const char* polar_suffix<TabulatedPolar> = "Tabulated";

// Names of one class and of its callables, built once from the family stem.
struct ModelNames {
  std::string name, qualified_name, new_name, forces_name, step_name, taus_name;
  ModelNames(const char* module, const char* stem, const char* suffix)
      : name(std::string(stem) + suffix),
        qualified_name(std::string(module) + "." + name),
        new_name(name + ".__new__"),
        forces_name(name + ".compute_forces"),
        step_name(name + ".step"),
        taus_name(name + ".inflow_taus") {}
};

inline constexpr Param kInputsStateParams[] = {{"inputs"}, {"state"}};
inline constexpr Param kStepParams[] = {{"inputs"}, {"state"}, {"dt"}, {"integration_method", "None"}};
// Constructor parameters of the blade-element models without extra settings.
inline constexpr Param kBemModelParams[] = {{"defn"}, {"polar"}, {"n_psi_elements"}};

// The common part of the blade-element families: a model struct holding its
// record in `core`, constructed from (defn, polar, n_psi_elements). A family
// with extra settings overrides Settings, ctor_params, convert_settings and
// extra_property.
template <class M, class P, class S>
struct BemModelInfo {
  using Model = M;
  using Polar = P;
  using State = S;
  static constexpr bool time_marching = false;
  struct Settings {
    std::uint64_t n_psi = 0;
  };
  static constexpr const auto& ctor_params = kBemModelParams;
  static constexpr const auto& forces_params = kInputsStateParams;
  static constexpr PyGetSetDef extra_property = kEndGetSet;
  // Settings from the constructor slots after (defn, polar), in order.
  static bool convert_settings(PyObject** a, Settings& s) { return to_u64("n_psi_elements", a[0], s.n_psi); }
  static const BemModelCore<P>& core(const M& m) { return *m.core; }
  static S initial(const M& m) { return initial_rotor_state(m); }
  static PyObject* forces(const M& m, const RotorInputs& in, const S& st) {
    return pair_result(compute_forces(m, in, st));
  }
  static auto advance(const M& m, const RotorInputs& in, const S& st, double dt, IntegrationMethod method) {
    return step(m, in, st, dt, method);
  }
  static PyObject* taus(const M& m, const RotorInputs& in, const S& st) {
    return array_result(inflow_taus(m, in, st));
  }
};

// Info provides: Model, Polar, State; stem (the class name without the polar
// suffix); time_marching; ctor_params (defn and polar first), Settings and
// convert_settings(slots after polar, Settings&); build(defn, polar, settings)
// -> Model or Result<Model> (may throw InternalError); forces_params;
// initial(model), forces(model, inputs, state) -> result object,
// advance(model, inputs, state, dt, method) -> pair or Result of pair; and,
// unless time_marching, taus(model, inputs, state), core(model) and
// extra_property (one more property, or kEndGetSet).
template <class Info>
struct ModelBinding {
  using Model = typename Info::Model;
  using Polar = typename Info::Polar;
  using State = typename Info::State;

  static const ModelNames& names() {
    static const ModelNames n(module(), Info::stem, polar_suffix<Polar>);
    return n;
  }
  // The module the class belongs to: aelith._aelith unless Info names another.
  static constexpr const char* module() {
    if constexpr (requires { Info::module; }) {
      return Info::module;
    } else {
      return "aelith._aelith";
    }
  }

  static PyObject* new_model(PyTypeObject* type, Model&& m) { return new_object<Model>(type, std::move(m)); }
  static PyObject* new_model(PyTypeObject* type, Result<Model>&& r) {
    if (!r.ok()) return raise(r.failure());
    return new_object<Model>(type, std::move(r).value());
  }

  static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* a[std::size(Info::ctor_params)];
    if (!parse_tuple(ctor_signature(), args, kwargs, a)) return nullptr;
    return guarded([&]() -> PyObject* {
      Shared<RotorDefinition> defn;
      Shared<Polar> polar;
      typename Info::Settings settings{};
      if (!to_instance("defn", a[0], defn) || !to_instance("polar", a[1], polar) ||
          !Info::convert_settings(a + 2, settings)) {
        return nullptr;
      }
      return new_model(type, Info::build(*defn, *polar, settings));
    });
  }

  static PyObject* initial_rotor_state(PyObject* self, PyObject*) {
    Shared<Model> m;
    if (!m.acquire(self)) return nullptr;
    return guarded([&] { return new_object<State>(Info::initial(*m)); });
  }

  // The (inputs, state) methods: converts self, then both arguments (borrowed
  // for the rest of the call: the core reads them in place), and calls
  // fn(model, inputs, state).
  template <class Fn>
  static PyObject* with_inputs_state(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kw, Fn&& fn) {
    Shared<Model> m;
    if (!m.acquire(self)) return nullptr;
    PyObject* a[2];
    Shared<RotorInputs> in;
    Shared<State> st;
    if (!parse_fastcall(sig, args, nargs, kw, a) || !to_instance(sig.params[0].name, a[0], in) ||
        !to_instance(sig.params[1].name, a[1], st)) {
      return nullptr;
    }
    return guarded([&] { return fn(*m, *in, *st); });
  }

  static PyObject* compute_forces(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return with_inputs_state(forces_signature(), self, args, nargs, kw, Info::forces);
  }

  static PyObject* step(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    Shared<Model> m;
    if (!m.acquire(self)) return nullptr;
    PyObject* a[4];
    Shared<RotorInputs> in;
    Shared<State> st;
    double dt;
    IntegrationMethod method;
    if (!parse_fastcall(step_signature(), args, nargs, kw, a) || !to_instance("inputs", a[0], in) ||
        !to_instance("state", a[1], st) || !to_f64("dt", a[2], dt) ||
        !to_integration_method("integration_method", a[3], method)) {
      return nullptr;
    }
    return guarded([&] { return pair_result(Info::advance(*m, *in, *st, dt, method)); });
  }

  static PyObject* inflow_taus(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    return with_inputs_state(taus_signature(), self, args, nargs, kw, Info::taus);
  }

  static PyObject* get_defn(const Model& m) { return new_object(RotorDefinition(Info::core(m).definition)); }
  static PyObject* get_n_psi(const Model& m) { return from_u64(Info::core(m).n_psi_elements); }

  static const Signature& ctor_signature() {
    static const Signature sig(names().new_name.c_str(), Info::ctor_params);
    return sig;
  }
  static const Signature& forces_signature() {
    static const Signature sig(names().forces_name.c_str(), Info::forces_params);
    return sig;
  }
  static const Signature& step_signature() {
    static const Signature sig(names().step_name.c_str(), kStepParams);
    return sig;
  }
  static const Signature& taus_signature() {
    static const Signature sig(names().taus_name.c_str(), kInputsStateParams);
    return sig;
  }

  // The method table (the free wake lists step before compute_forces) and
  // the properties (none for the free wake).
  static PyMethodDef* methods() {
    if constexpr (Info::time_marching) {
      static PyMethodDef rows[] = {noargs_row("initial_rotor_state", initial_rotor_state),
                                   method_row(&step, step_signature()),
                                   method_row(&compute_forces, forces_signature()), kEndMethods};
      return rows;
    } else {
      static PyMethodDef rows[] = {noargs_row("initial_rotor_state", initial_rotor_state),
                                   method_row(&compute_forces, forces_signature()),
                                   method_row(&step, step_signature()),
                                   method_row(&inflow_taus, taus_signature()), kEndMethods};
      return rows;
    }
  }
  static PyGetSetDef* properties() {
    if constexpr (Info::time_marching) {
      return nullptr;
    } else {
      static PyGetSetDef rows[] = {computed<get_defn>("defn"), computed<get_n_psi>("n_psi_elements"),
                                   Info::extra_property, kEndGetSet};
      return rows;
    }
  }

  static PyObject* make() {
    return register_class<Model>({
        .name = names().qualified_name.c_str(),
        .doc = text_signature(ctor_signature(), false),
        .subclassable = true,
        .tp_new = tp_new,
        .getset = properties(),
        .methods = methods(),
    });
  }
};

}  // namespace aelith::py
