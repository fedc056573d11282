// The free-wake rotor classes and VpmRotorState.
//
// The rotor is a time-marching model family: seventeen settings after
// (defn, polar), a step that carries the wake in the state object, and a
// compute_forces that only converts its arguments and refuses.

#include "aelith/narrow.hpp"
#include "aelith/vpm/rotor.hpp"
#include "model_binding.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

using vpm::VpmConfig;
using vpm::VpmRotor;
using vpm::VpmRotorState;

// VpmRotorState ------------------------------------------------------------------

constexpr Signature kStateNewSig("VpmRotorState.__new__");
// n_elements is optional with default 0, so zeros() may be called with no argument.
constexpr Param kZerosParams[] = {{"n_elements", "0"}};
constexpr Signature kZerosSig("VpmRotorState.zeros", kZerosParams);
constexpr Param kArrParam[] = {{"arr"}};
constexpr Signature kFromArraySig("VpmRotorState.from_array", kArrParam);

// A new VpmRotorState is default-constructed and carries no wake particles yet.
PyObject* state_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (!parse_tuple(kStateNewSig, args, kwargs, nullptr)) return nullptr;
  return guarded([&] { return new_object<VpmRotorState>(type, VpmRotorState{}); });
}

PyObject* state_zeros(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  PyObject* a[1];
  std::uint64_t n = 0;
  if (!parse_fastcall(kZerosSig, args, nargs, kw, a) || (a[0] && !to_u64("n_elements", a[0], n))) return nullptr;
  return guarded([&] { return new_object<VpmRotorState>(VpmRotorState{}); });
}

// Always returns an empty array, as the to_array docstring in make_VpmRotorState states.
PyObject* state_to_array(PyObject* self, PyObject*) {
  Shared<VpmRotorState> s;
  if (!s.acquire(self)) return nullptr;
  return new_array(nullptr, 0);
}

// arr must be a 1-D array, and only its length reaches vpm_state_from_array, together with *s. The
// returned state is a new object built from self's state.
PyObject* state_from_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<VpmRotorState> s;
  if (!s.acquire(self)) return nullptr;
  PyObject* a[1];
  PyArrayObject* arr;
  if (!parse_fastcall(kFromArraySig, args, nargs, kw, a) || !to_array1("arr", a[0], arr)) return nullptr;
  const auto n = static_cast<std::size_t>(PyArray_DIM(arr, 0));
  return guarded([&]() -> PyObject* {
    Result<VpmRotorState> r = vpm::vpm_state_from_array(*s, n);
    if (!r.ok()) return raise(r.failure());
    return new_object<VpmRotorState>(std::move(r).value());
  });
}

// Computed getter: n_particles() is read on each access and returned through from_u64.
PyObject* state_n_particles(const VpmRotorState& s) { return from_u64(s.n_particles()); }

PyGetSetDef kStateGetSet[] = {
    computed<state_n_particles>("n_particles", "Number of wake particles currently carried (diagnostic)."),
    kEndGetSet};

// The rotors --------------------------------------------------------------------------

constexpr Param kRotorParams[] = {
    {"defn"},
    {"polar"},
    {"max_particles", "4800"},
    {"sigma", "0.18"},
    {"relax", "0.35"},
    {"nonlinear_lifting_line", "True"},
    {"tip_clustering", "True"},
    {"local_core", "True"},
    {"barnes_hut", "False"},
    {"bh_theta", "0.5"},
    {"bh_min_particles", "2048"},
    {"merge_wake", "False"},
    {"merge_every", "0"},
    {"merge_min_particles", "0"},
    {"merge_kappa", "0.7"},
    {"merge_chi_min", "0.9"},
    {"merge_region_dist", "0.0"},
    {"core_spread_nu", "0.0"},
    {"strength_decay_tau_rev", "0.0"},
};
// Parameter names for compute_forces, exposed to ModelBinding as forces_params.
constexpr Param kForcesParams[] = {{"_inputs"}, {"_state"}};

// Optional settings: the slot's value when given, the default otherwise.
bool opt_u64(const char* name, PyObject* o, std::uint64_t& out) { return o == nullptr || to_u64(name, o, out); }
bool opt_f64(const char* name, PyObject* o, double& out) { return o == nullptr || to_f64(name, o, out); }
bool opt_flag(const char* name, PyObject* o, bool& out) { return o == nullptr || to_flag(name, o, out); }
// Single-precision settings: converted as a float, held as single.
bool opt_f32(const char* name, PyObject* o, float& out) {
  // An absent slot keeps the VpmConfig default. A present value is converted as a double first,
  // then narrowed by narrow_to_float.
  if (o == nullptr) return true;
  double v;
  if (!to_f64(name, o, v)) return false;
  out = narrow_to_float(v);
  return true;
}

// Unlike the BEM info types, this one does not derive from BemModelInfo. It spells out every
// member ModelBinding reads: VpmConfig as Settings, a Result-returning build, an empty initial
// state, a forces that refuses, and advance.
template <class P>
struct VpmInfo {
  using Model = VpmRotor<P>;
  using Polar = P;
  using State = VpmRotorState;
  using Settings = VpmConfig;
  static constexpr const char* stem = "_VpmRotor";
  // time_marching is true, so the binding is told this family advances through step with a carried
  // state.
  static constexpr bool time_marching = true;
  static constexpr const auto& ctor_params = kRotorParams;
  static constexpr const auto& forces_params = kForcesParams;

  // Settings from the constructor slots after (defn, polar), in order.
  static bool convert_settings(PyObject** a, VpmConfig& c) {
    // Slot a[k] is entry k+2 of kRotorParams, so this chain must keep that order. Each absent slot
    // leaves the VpmConfig default. sigma, bh_theta and the merge_kappa, merge_chi_min and
    // merge_region_dist settings are float members and go through opt_f32.
    return opt_u64("max_particles", a[0], c.max_particles) && opt_f32("sigma", a[1], c.sigma) &&
           opt_f64("relax", a[2], c.relax) && opt_flag("nonlinear_lifting_line", a[3], c.nonlinear_lifting_line) &&
           opt_flag("tip_clustering", a[4], c.tip_clustering) && opt_flag("local_core", a[5], c.local_core) &&
           opt_flag("barnes_hut", a[6], c.barnes_hut) && opt_f32("bh_theta", a[7], c.bh_theta) &&
           opt_u64("bh_min_particles", a[8], c.bh_min_particles) && opt_flag("merge_wake", a[9], c.merge_wake) &&
           opt_u64("merge_every", a[10], c.merge_every) &&
           opt_u64("merge_min_particles", a[11], c.merge_min_particles) &&
           opt_f32("merge_kappa", a[12], c.merge_kappa) && opt_f32("merge_chi_min", a[13], c.merge_chi_min) &&
           opt_f32("merge_region_dist", a[14], c.merge_region_dist) &&
           opt_f64("core_spread_nu", a[15], c.core_spread_nu) &&
           opt_f64("strength_decay_tau_rev", a[16], c.strength_decay_tau_rev);
  }
  // build returns a Result, unlike the BEM builds, so a configuration that make_vpm_rotor rejects
  // becomes a raised error.
  static Result<Model> build(const RotorDefinition& d, const P& p, const VpmConfig& c) {
    return vpm::make_vpm_rotor(d, p, c);
  }
  static VpmRotorState initial(const Model&) { return VpmRotorState{}; }
  // Arguments converted, then refused: the wake exists only as a time march.
  static PyObject* forces(const Model&, const RotorInputs&, const VpmRotorState&) {
    // The inputs and state have already been converted by the caller. Every call raises a
    // runtime_error carrying kNoComputeForcesMessage.
    return raise(runtime_error(vpm::kNoComputeForcesMessage));
  }
  // The state is read in place: the march copies what it keeps.
  static auto advance(const Model& m, const RotorInputs& in, const VpmRotorState& st, double dt,
                      IntegrationMethod method) {
    // dt and the integration method go straight to vpm::step. Its return type passes through
    // unchanged because advance is declared auto.
    return vpm::step(m, in, st, dt, method);
  }
};

}  // namespace

// The to_array and from_array docstrings state the contract: the inflow vector is empty, and the
// wake continues only when the state object itself is passed back to step.
PyObject* make_VpmRotorState() {
  static PyMethodDef methods[] = {
      static_method_row(&state_zeros, kZerosSig),
      noargs_row("to_array", state_to_array,
                 "Inflow serialization. VPM carries no scalar inflow DOFs (the free wake\n"
                 "lives on this object), so the inflow vector is always empty."),
      method_row(&state_from_array, kFromArraySig,
                 "Round-trip the inflow vector (which must be empty for VPM). The wake is\n"
                 "preserved -- pass the state object itself back into `step` to continue\n"
                 "the wake; array serialization only ever covers scalar inflow DOFs."),
      kEndMethods};
  // The class is not subclassable. n_particles is its only property.
  return register_class<VpmRotorState>({
      .name = "aelith._aelith.VpmRotorState",
      .doc = text_signature(kStateNewSig, false),
      .subclassable = false,
      .tp_new = state_new,
      .getset = kStateGetSet,
      .methods = methods,
  });
}

// One factory per polar type, built by ModelBinding from VpmInfo.
PyObject* make_VpmRotorLinear() { return ModelBinding<VpmInfo<LinearPolar>>::make(); }
PyObject* make_VpmRotorTabulated() { return ModelBinding<VpmInfo<TabulatedPolar>>::make(); }

}  // namespace aelith::py
