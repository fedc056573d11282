// Blades whose section changes along the span: ElementPolars (one table per
// blade element) and the model classes built on it. The blade-element models
// share _aelith's model surface (ModelBinding); the free-wake rotor takes its
// settings from a whole-blade free-wake rotor and its polars per element.
#include <string>

#include "aelith/oye.hpp"
#include "aelith/pitt_peters.hpp"
#include "aelith/quasi_static_bem.hpp"
#include "aelith/vpm/rotor.hpp"
#include "frame/args.hpp"
#include "frame/types.hpp"
#include "native/native.hpp"
#include "src/model_binding.hpp"

namespace aelith::py {
namespace {

// _ElementPolars ------------------------------------------------------------------

constexpr Param kPolarsParams[] = {{"tables"}};
constexpr Signature kPolarsSig("_ElementPolars.__new__", kPolarsParams);

PyObject* polars_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[1];
  if (!parse_tuple(kPolarsSig, args, kwargs, a)) return nullptr;
  if (!PyList_Check(a[0]) && !PyTuple_Check(a[0])) {
    wrong_type("tables", a[0], "list of TabulatedPolar");
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    Owned seq(PySequence_Tuple(a[0]));  // a snapshot: the list cannot change under the loop
    if (!seq) return nullptr;
    const Py_ssize_t n = PyTuple_Size(seq.get());
    std::vector<TabulatedPolar> tables;
    tables.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t k = 0; k < n; ++k) {
      PyObject* item = PyTuple_GetItem(seq.get(), k);
      if (!is_instance<TabulatedPolar>(item)) {
        Owned tn(PyType_GetName(Py_TYPE(item)));
        if (tn) PyErr_Format(PyExc_TypeError, "argument 'tables': item %zd is a '%U', not a TabulatedPolar", k, tn.get());
        return nullptr;
      }
      Shared<TabulatedPolar> t;
      if (!t.acquire(item)) return nullptr;
      tables.push_back(*t);
    }
    Result<ElementPolars> r = make_element_polars(std::move(tables));
    if (!r.ok()) return raise(r.failure());
    return new_object<ElementPolars>(type, std::move(r).value());
  });
}

PyObject* polars_count(const ElementPolars& p) { return PyLong_FromSize_t(p.tables.size()); }

PyObject* polars_tables(const ElementPolars& p) {
  Owned out(PyList_New(static_cast<Py_ssize_t>(p.tables.size())));
  if (!out) return nullptr;
  for (std::size_t k = 0; k < p.tables.size(); ++k) {
    PyObject* t = new_object<TabulatedPolar>(TabulatedPolar(p.tables[k]));
    if (t == nullptr) return nullptr;
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(k), t);
  }
  return out.release();
}

PyGetSetDef kPolarsGetSet[] = {
    {"n_elements", get_with<ElementPolars, polars_count>, nullptr, "Number of element tables.", nullptr},
    {"tables", get_with<ElementPolars, polars_tables>, nullptr, "Copies of the element tables, root to tip.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Whether `polar` serves `defn`'s blade; sets ValueError naming the argument otherwise.
bool polar_matches(const ElementPolars& polar, std::uint64_t n_elements) {
  if (covers_elements(polar, static_cast<std::size_t>(n_elements))) return true;
  PyErr_Format(PyExc_ValueError, "argument 'polar': holds %zu element tables, the blade has %llu elements",
               polar.tables.size(), static_cast<unsigned long long>(n_elements));
  return false;
}

// Blade-element models ------------------------------------------------------------

// ModelBinding's surface with a constructor that refuses element polars of the
// wrong count with a ValueError (before the core's own assertion).
template <class Info>
struct SectionBinding : ModelBinding<Info> {
  using Base = ModelBinding<Info>;
  using Model = typename Info::Model;

  static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const Signature sig(Base::sigs().new_name.c_str(), Info::ctor_params);
    PyObject* a[std::size(Info::ctor_params)];
    if (!parse_tuple(sig, args, kwargs, a)) return nullptr;
    return guarded([&]() -> PyObject* {
      Shared<RotorDefinition> defn;
      Shared<ElementPolars> polar;
      std::uint64_t n_psi;
      typename Info::Extra extra{};
      if (!to_instance("defn", a[0], "RotorDefinition", defn) || !to_instance("polar", a[1], "_ElementPolars", polar) ||
          !to_u64("n_psi_elements", a[2], n_psi) || !Info::convert_extra(a + 3, extra) ||
          !polar_matches(*polar, defn->blade.n_elements)) {
        return nullptr;
      }
      if (n_psi == 0) {
        PyErr_SetString(PyExc_ValueError, "argument 'n_psi_elements': must be >= 1");
        return nullptr;
      }
      return new_object<Model>(type, Info::build(*defn, *polar, static_cast<std::size_t>(n_psi), extra));
    });
  }

  static PyObject* make() {
    static PyMethodDef methods[] = {
        {"initial_rotor_state", Base::initial_rotor_state, METH_NOARGS, "initial_rotor_state($self)\n--\n\n"},
        {"compute_forces", as_cfunction(&Base::compute_forces), METH_FASTCALL | METH_KEYWORDS,
         "compute_forces($self, inputs, state)\n--\n\n"},
        {"step", as_cfunction(&Base::step), METH_FASTCALL | METH_KEYWORDS,
         "step($self, inputs, state, dt, integration_method=None)\n--\n\n"},
        {"inflow_taus", as_cfunction(&Base::inflow_taus), METH_FASTCALL | METH_KEYWORDS,
         "inflow_taus($self, inputs, state)\n--\n\n"},
        {nullptr, nullptr, 0, nullptr}};
    static PyGetSetDef getset[] = {
        {"defn", get_with<Model, Base::get_defn>, nullptr, nullptr, nullptr},
        {"n_psi_elements", get_with<Model, Base::get_n_psi>, nullptr, nullptr, nullptr},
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

struct QsSections : ModelInfoBase<QuasiStaticBEM<ElementPolars>, ElementPolars, QuasiStaticRotorState> {
  static constexpr const char* state_name = "QuasiStaticRotorState";
  static constexpr const char* name = "_QuasiStaticBEMSections";
  static constexpr const char* qualified_name = "aelith._native._QuasiStaticBEMSections";
  static constexpr const char* polar_name = "_ElementPolars";
  static constexpr const char* doc = "_QuasiStaticBEMSections(defn, polar, n_psi_elements)\n--\n\n";
  static QuasiStaticBEM<ElementPolars> build(const RotorDefinition& d, const ElementPolars& p, std::size_t n_psi,
                                             const Extra&) {
    return make_quasi_static_bem(d, p, n_psi);
  }
};

struct PpSections : ModelInfoBase<PittPetersModel<ElementPolars>, ElementPolars, PittPetersRotorState> {
  static constexpr const char* state_name = "PittPetersRotorState";
  static constexpr const char* name = "_PittPetersModelSections";
  static constexpr const char* qualified_name = "aelith._native._PittPetersModelSections";
  static constexpr const char* polar_name = "_ElementPolars";
  static constexpr const char* doc = "_PittPetersModelSections(defn, polar, n_psi_elements)\n--\n\n";
  static PittPetersModel<ElementPolars> build(const RotorDefinition& d, const ElementPolars& p, std::size_t n_psi,
                                              const Extra&) {
    return make_pitt_peters_model(d, p, n_psi);
  }
};

struct Coupling {
  double k = 0.0;
};
constexpr Param kOyeParams[] = {{"defn"}, {"polar"}, {"n_psi_elements"}, {"coupling_k"}};
PyObject* oye_coupling(const OyeBEMModel<ElementPolars>& m) { return PyFloat_FromDouble(m.coupling_k); }

struct OyeSections : ModelInfoBase<OyeBEMModel<ElementPolars>, ElementPolars, OyeRotorState> {
  using Extra = Coupling;
  static constexpr const char* state_name = "OyeRotorState";
  static constexpr const char* name = "_OyeBEMModelSections";
  static constexpr const char* qualified_name = "aelith._native._OyeBEMModelSections";
  static constexpr const char* polar_name = "_ElementPolars";
  static constexpr const char* doc = "_OyeBEMModelSections(defn, polar, n_psi_elements, coupling_k)\n--\n\n";
  static constexpr const auto& ctor_params = kOyeParams;
  static constexpr PyGetSetDef extra_property = {"coupling_k", get_with<OyeBEMModel<ElementPolars>, oye_coupling>,
                                                 nullptr, nullptr, nullptr};
  static bool convert_extra(PyObject** a, Extra& e) { return to_f64("coupling_k", a[0], e.k); }
  static OyeBEMModel<ElementPolars> build(const RotorDefinition& d, const ElementPolars& p, std::size_t n_psi,
                                          const Extra& e) {
    return make_oye_bem_model(d, p, n_psi, e.k);
  }
};

// Free wake ------------------------------------------------------------------------

using SectionRotor = vpm::VpmRotor<ElementPolars>;

constexpr Param kVpmParams[] = {{"rotor"}, {"polar"}};
constexpr Signature kVpmSig("_VpmRotorSections.__new__", kVpmParams);

// The settings, grid and blade dynamics of `base` with the element polars.
template <class P>
bool copy_rotor(PyObject* o, const ElementPolars& polar, std::optional<SectionRotor>& out) {
  if (!is_instance<vpm::VpmRotor<P>>(o)) return false;
  Shared<vpm::VpmRotor<P>> base;
  if (!base.acquire(o)) return true;
  const vpm::VpmRotor<P>& b = *base;
  out.emplace(SectionRotor{polar, b.n_blades, b.n_elements, b.flap, b.servoflap, b.servo_active, b.CL_alpha_per_rad,
                           b.swashplate_gain, b.swashplate_phase_rad, b.grid, b.servo_stiffness_integral, b.config});
  return true;
}

PyObject* vpm_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* a[2];
  if (!parse_tuple(kVpmSig, args, kwargs, a)) return nullptr;
  return guarded([&]() -> PyObject* {
    Shared<ElementPolars> polar;
    if (!to_instance("polar", a[1], "_ElementPolars", polar)) return nullptr;
    std::optional<SectionRotor> r;
    if (!copy_rotor<LinearPolar>(a[0], *polar, r) && !copy_rotor<TabulatedPolar>(a[0], *polar, r)) {
      wrong_type("rotor", a[0], "_VpmRotorLinear or _VpmRotorTabulated");
      return nullptr;
    }
    if (!r) return nullptr;
    if (!polar_matches(*polar, r->n_elements)) return nullptr;
    return new_object<SectionRotor>(type, std::move(*r));
  });
}

PyObject* vpm_initial_state(PyObject* self, PyObject*) {
  Shared<SectionRotor> m;
  if (!m.acquire(self)) return nullptr;
  return guarded([&] { return new_object<vpm::VpmRotorState>(vpm::VpmRotorState{}); });
}

constexpr Param kVpmForcesParams[] = {{"_inputs"}, {"_state"}};
constexpr Signature kVpmForcesSig("_VpmRotorSections.compute_forces", kVpmForcesParams);

PyObject* vpm_compute_forces(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<SectionRotor> m;
  if (!m.acquire(self)) return nullptr;
  PyObject* a[2];
  Shared<RotorInputs> in;
  Shared<vpm::VpmRotorState> st;
  if (!parse_fastcall(kVpmForcesSig, args, nargs, kw, a) || !to_instance("_inputs", a[0], "RotorInputs", in) ||
      !to_instance("_state", a[1], "VpmRotorState", st)) {
    return nullptr;
  }
  return guarded([] { return raise(runtime_error(vpm::kNoComputeForcesMessage)); });
}

constexpr Param kVpmStepParams[] = {{"inputs"}, {"state"}, {"dt"}, {"integration_method", false}};
constexpr Signature kVpmStepSig("_VpmRotorSections.step", kVpmStepParams);

PyObject* vpm_step(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  Shared<SectionRotor> m;
  if (!m.acquire(self)) return nullptr;
  PyObject* a[4];
  Shared<RotorInputs> in;
  Shared<vpm::VpmRotorState> st;
  double dt;
  IntegrationMethod method;
  if (!parse_fastcall(kVpmStepSig, args, nargs, kw, a) || !to_instance("inputs", a[0], "RotorInputs", in) ||
      !to_instance("state", a[1], "VpmRotorState", st) || !to_f64("dt", a[2], dt) ||
      !to_integration_method("integration_method", a[3], method)) {
    return nullptr;
  }
  return guarded([&] { return pair_result(vpm::step(*m, *in, *st, dt, method)); });
}

PyMethodDef kVpmMethods[] = {
    {"initial_rotor_state", vpm_initial_state, METH_NOARGS, "initial_rotor_state($self)\n--\n\n"},
    {"step", as_cfunction(&vpm_step), METH_FASTCALL | METH_KEYWORDS,
     "step($self, inputs, state, dt, integration_method=None)\n--\n\n"},
    {"compute_forces", as_cfunction(&vpm_compute_forces), METH_FASTCALL | METH_KEYWORDS,
     "compute_forces($self, _inputs, _state)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

PyObject* make_ElementPolars() {
  return register_class<ElementPolars>({
      .name = "aelith._native._ElementPolars",
      .doc = "_ElementPolars(tables)\n--\n\n"
             "One TabulatedPolar per blade element, root to tip (a copy of each).",
      .basicsize = 0,
      .subclassable = false,
      .tp_new = polars_new,
      .tp_dealloc = nullptr,
      .getset = kPolarsGetSet,
  });
}

PyObject* make_QuasiStaticBEMSections() { return SectionBinding<QsSections>::make(); }
PyObject* make_PittPetersModelSections() { return SectionBinding<PpSections>::make(); }
PyObject* make_OyeBEMModelSections() { return SectionBinding<OyeSections>::make(); }

PyObject* make_VpmRotorSections() {
  return register_class<SectionRotor>({
      .name = "aelith._native._VpmRotorSections",
      .doc = "_VpmRotorSections(rotor, polar)\n--\n\n"
             "The free-wake rotor `rotor` (its blade, settings and dynamics) with one polar\n"
             "per lifting-line element.",
      .basicsize = 0,
      .subclassable = true,
      .tp_new = vpm_new,
      .tp_dealloc = nullptr,
      .methods = kVpmMethods,
  });
}

}  // namespace aelith::py
