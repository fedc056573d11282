// The free-wake rotor classes and VpmRotorState.
//
// The rotor has its own surface: seventeen settings after (defn, polar), a
// step that carries the wake in the state object, and a compute_forces that
// only converts its arguments and refuses.
#include <string>
#include <string_view>

#include "aelith/narrow.hpp"
#include "aelith/vpm/rotor.hpp"
#include "frame/args.hpp"
#include "frame/types.hpp"
#include "results.hpp"
#include "wrappers.hpp"

namespace aelith::py {
namespace {

using vpm::VpmConfig;
using vpm::VpmRotor;
using vpm::VpmRotorState;

// VpmRotorState ------------------------------------------------------------------

constexpr Signature kStateNewSig("VpmRotorState.__new__");
constexpr Param kZerosParams[] = {{"n_elements", false}};
constexpr Signature kZerosSig("VpmRotorState.zeros", kZerosParams);
constexpr Param kArrParam[] = {{"arr"}};
constexpr Signature kFromArraySig("VpmRotorState.from_array", kArrParam);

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

PyObject* state_to_array(PyObject* self, PyObject*) {
  Shared<VpmRotorState> s;
  if (!s.acquire(self)) return nullptr;
  return new_array(nullptr, 0);
}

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

PyObject* state_n_particles(const VpmRotorState& s) { return from_u64(s.n_particles()); }

PyMethodDef kStateMethods[] = {
    {"zeros", as_cfunction(&state_zeros), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "zeros(n_elements=0)\n--\n\n"},
    {"to_array", state_to_array, METH_NOARGS,
     "to_array($self)\n--\n\nInflow serialization. VPM carries no scalar inflow DOFs (the free wake\n"
     "lives on this object), so the inflow vector is always empty."},
    {"from_array", as_cfunction(&state_from_array), METH_FASTCALL | METH_KEYWORDS,
     "from_array($self, arr)\n--\n\nRound-trip the inflow vector (which must be empty for VPM). The wake is\n"
     "preserved -- pass the state object itself back into `step` to continue\n"
     "the wake; array serialization only ever covers scalar inflow DOFs."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef kStateGetSet[] = {
    {"n_particles", get_with<VpmRotorState, state_n_particles>, nullptr,
     "Number of wake particles currently carried (diagnostic).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// The rotors --------------------------------------------------------------------------

constexpr Param kRotorParams[] = {
    {"defn"},
    {"polar"},
    {"max_particles", false},
    {"sigma", false},
    {"relax", false},
    {"nonlinear_lifting_line", false},
    {"tip_clustering", false},
    {"local_core", false},
    {"barnes_hut", false},
    {"bh_theta", false},
    {"bh_min_particles", false},
    {"merge_wake", false},
    {"merge_every", false},
    {"merge_min_particles", false},
    {"merge_kappa", false},
    {"merge_chi_min", false},
    {"merge_region_dist", false},
    {"core_spread_nu", false},
    {"strength_decay_tau_rev", false},
};
constexpr Param kForcesParams[] = {{"_inputs"}, {"_state"}};

#define AELITH_VPM_SIGNATURE                                                                                      \
  "(defn, polar, max_particles=4800, sigma=0.18, relax=0.35, nonlinear_lifting_line=True, tip_clustering=True, " \
  "local_core=True, barnes_hut=False, bh_theta=0.5, bh_min_particles=2048, merge_wake=False, merge_every=0, "   \
  "merge_min_particles=0, merge_kappa=0.7, merge_chi_min=0.9, merge_region_dist=0.0, core_spread_nu=0.0, "       \
  "strength_decay_tau_rev=0.0)\n--\n\n"

// Optional settings: the slot's value when given, the default otherwise.
bool opt_u64(const char* name, PyObject* o, std::uint64_t& out) { return o == nullptr || to_u64(name, o, out); }
bool opt_f64(const char* name, PyObject* o, double& out) { return o == nullptr || to_f64(name, o, out); }
bool opt_flag(const char* name, PyObject* o, bool& out) { return o == nullptr || to_flag(name, o, out); }
// Single-precision settings: converted as a float, held as single.
bool opt_f32(const char* name, PyObject* o, float& out) {
  if (o == nullptr) return true;
  double v;
  if (!to_f64(name, o, v)) return false;
  out = narrow_to_float(v);
  return true;
}

// Settings from slots 2.. of the constructor, in signature order.
bool convert_config(PyObject** a, VpmConfig& c) {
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

constexpr Param kStepParams[] = {{"inputs"}, {"state"}, {"dt"}, {"integration_method", false}};

// Python's names of one class's callables, built once.
struct RotorSignatures {
  std::string new_name, forces_name, step_name;
  explicit RotorSignatures(const char* cls)
      : new_name(std::string(cls) + ".__new__"),
        forces_name(std::string(cls) + ".compute_forces"),
        step_name(std::string(cls) + ".step") {}
};

template <class Info>
struct RotorBinding {
  using Polar = typename Info::Polar;
  using Rotor = VpmRotor<Polar>;

  static const RotorSignatures& sigs() {
    static const RotorSignatures s(Info::name);
    return s;
  }

  static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const Signature sig(sigs().new_name.c_str(), kRotorParams);
    PyObject* a[std::size(kRotorParams)];
    if (!parse_tuple(sig, args, kwargs, a)) return nullptr;
    Shared<RotorDefinition> defn;
    Shared<Polar> polar;
    VpmConfig cfg;
    if (!to_instance("defn", a[0], "RotorDefinition", defn) || !to_instance("polar", a[1], Info::polar_name, polar) ||
        !convert_config(a + 2, cfg)) {
      return nullptr;
    }
    return guarded([&]() -> PyObject* {
      Result<Rotor> r = vpm::make_vpm_rotor(*defn, *polar, cfg);
      if (!r.ok()) return raise(r.failure());
      return new_object<Rotor>(type, std::move(r).value());
    });
  }

  static PyObject* initial_rotor_state(PyObject* self, PyObject*) {
    Shared<Rotor> m;
    if (!m.acquire(self)) return nullptr;
    return guarded([&] { return new_object<VpmRotorState>(VpmRotorState{}); });
  }

  static PyObject* compute_forces(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Signature sig(sigs().forces_name.c_str(), kForcesParams);
    Shared<Rotor> m;
    if (!m.acquire(self)) return nullptr;
    PyObject* a[2];
    Shared<RotorInputs> in;
    Shared<VpmRotorState> st;
    if (!parse_fastcall(sig, args, nargs, kw, a) || !to_instance("_inputs", a[0], "RotorInputs", in) ||
        !to_instance("_state", a[1], "VpmRotorState", st)) {
      return nullptr;
    }
    return guarded([] { return raise(runtime_error(vpm::kNoComputeForcesMessage)); });
  }

  static PyObject* step(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static const Signature sig(sigs().step_name.c_str(), kStepParams);
    Shared<Rotor> m;
    if (!m.acquire(self)) return nullptr;
    PyObject* a[4];
    Shared<RotorInputs> in;
    Shared<VpmRotorState> st;  // read in place: the march copies what it keeps
    double dt;
    std::optional<std::string> method;
    if (!parse_fastcall(sig, args, nargs, kw, a) || !to_instance("inputs", a[0], "RotorInputs", in) ||
        !to_instance("state", a[1], "VpmRotorState", st) || !to_f64("dt", a[2], dt) ||
        !to_opt_text("integration_method", a[3], method)) {
      return nullptr;
    }
    return guarded([&] { return pair_result(vpm::step(*m, *in, *st, dt, view_of(method))); });
  }

  static PyObject* make() {
    static PyMethodDef methods[] = {
        {"initial_rotor_state", initial_rotor_state, METH_NOARGS, "initial_rotor_state($self)\n--\n\n"},
        {"step", as_cfunction(&step), METH_FASTCALL | METH_KEYWORDS,
         "step($self, inputs, state, dt, integration_method=None)\n--\n\n"},
        {"compute_forces", as_cfunction(&compute_forces), METH_FASTCALL | METH_KEYWORDS,
         "compute_forces($self, _inputs, _state)\n--\n\n"},
        {nullptr, nullptr, 0, nullptr}};
    return register_class<Rotor>({
        .name = Info::qualified_name,
        .doc = Info::doc,
        .basicsize = 0,
        .subclassable = true,
        .tp_new = tp_new,
        .tp_dealloc = nullptr,
        .methods = methods,
    });
  }
};

struct VpmLinear {
  using Polar = LinearPolar;
  static constexpr const char* name = "_VpmRotorLinear";
  static constexpr const char* qualified_name = "aelith._aelith._VpmRotorLinear";
  static constexpr const char* polar_name = "LinearPolar";
  static constexpr const char* doc = "_VpmRotorLinear" AELITH_VPM_SIGNATURE;
};

struct VpmTabulated {
  using Polar = TabulatedPolar;
  static constexpr const char* name = "_VpmRotorTabulated";
  static constexpr const char* qualified_name = "aelith._aelith._VpmRotorTabulated";
  static constexpr const char* polar_name = "TabulatedPolar";
  static constexpr const char* doc = "_VpmRotorTabulated" AELITH_VPM_SIGNATURE;
};

}  // namespace

PyObject* make_VpmRotorState() {
  return register_class<VpmRotorState>({
      .name = "aelith._aelith.VpmRotorState",
      .doc = "VpmRotorState()\n--\n\n",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = state_new,
      .tp_dealloc = nullptr,
      .getset = kStateGetSet,
      .methods = kStateMethods,
  });
}

PyObject* make_VpmRotorLinear() { return RotorBinding<VpmLinear>::make(); }
PyObject* make_VpmRotorTabulated() { return RotorBinding<VpmTabulated>::make(); }

}  // namespace aelith::py
